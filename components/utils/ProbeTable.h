#pragma once

#include <algorithm>
#include <cstddef>

namespace tkw {

// Grows `slots`, an open-addressing table whose slots each carry the `hash` of what they hold and
// are probed linearly from `hash & (size - 1)`, to a power of two of at least 16 slots and twice
// `count`, so that it is at most half full; every held slot is put in its place again. `empty` is
// the value of a free slot, told apart by `isEmpty`. Nothing changes when the table is large
// enough already. What the table holds is all different: the first free slot from its place is
// its own.
template <typename Table, typename IsEmpty>
void GrowProbeTable(Table& slots, std::size_t count, const typename Table::value_type& empty,
                    IsEmpty isEmpty) {
    std::size_t size = std::max<std::size_t>(16, slots.size());
    while (size < 2 * count) {
        size *= 2;
    }
    if (size == slots.size()) {
        return;
    }
    Table old(size, empty);
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (const auto& held : old) {
        if (isEmpty(held)) {
            continue;
        }
        std::size_t slot = held.hash & mask;
        while (!isEmpty(slots[slot])) {
            slot = (slot + 1) & mask;
        }
        slots[slot] = held;
    }
}

}  // namespace tkw
