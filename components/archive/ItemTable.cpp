/*
 * Holds an archive's item index compactly: fixed-size entries, with all names concatenated in one
 * buffer and each entry recording where its name ends. A hash lookup of names (slots holding a
 * 32-bit hash and a position, probed linearly) is built lazily on the first Find, under a mutex,
 * with an atomic flag published by release. Once it is built, Append keeps it current. A repeated
 * name resolves to its newest item, except that an item of a kind this version does not know never
 * displaces one it knows.
 */
#include "components/archive/ItemTable.h"

#include <xxhash.h>

#include <algorithm>

#include "components/utils/ProbeTable.h"

namespace tkw::archive {

void ItemTable::Clear() {
    // Given back, not kept: an archive of millions of items is followed by small ones.
    decltype(m_entries)().swap(m_entries);
    decltype(m_names)().swap(m_names);
    decltype(m_slots)().swap(m_slots);
    m_used = 0;
    // The lookup is rebuilt from scratch on the next Find.
    m_lookupBuilt = false;
}

void ItemTable::Reserve(std::size_t count, std::size_t nameBytes) {
    m_entries.reserve(count);
    m_names.reserve(nameBytes);
}

void ItemTable::Append(const ItemInfo& item) {
    m_names.insert(m_names.end(), item.name.begin(), item.name.end());
    // nameEnd is the buffer size just after the name was appended, so the name ends there.
    m_entries.push_back({item.recordOffset, item.recordLength, item.size, item.mtimeSeconds,
                         m_names.size(), item.mtimeNanoseconds, item.uid, item.gid, item.mode,
                         item.member, item.kind});
    // Before the lookup exists, entries are only stored; BuildLookup indexes them all at once
    // later.
    if (m_lookupBuilt.load(std::memory_order_relaxed)) {
        IndexName(static_cast<std::int32_t>(m_entries.size() - 1));
    }
}

std::string_view ItemTable::NameAt(std::size_t position) const {
    const std::uint64_t start = NameStart(position);
    return {m_names.data() + start, static_cast<std::size_t>(m_entries[position].nameEnd - start)};
}

ItemInfo ItemTable::At(std::size_t position) const {
    const Entry& entry = m_entries[position];
    ItemInfo item;
    item.name = NameAt(position);
    item.kind = entry.kind;
    item.mode = entry.mode;
    item.mtimeSeconds = entry.mtimeSeconds;
    item.mtimeNanoseconds = entry.mtimeNanoseconds;
    item.uid = entry.uid;
    item.gid = entry.gid;
    item.size = entry.size;
    item.recordOffset = entry.recordOffset;
    item.recordLength = entry.recordLength;
    item.member = entry.member;
    return item;
}

std::uint32_t ItemTable::HashOf(std::string_view name) {
    // Keeps the low 32 bits of the 64-bit hash; slots store them so most mismatches skip comparing
    // names.
    return static_cast<std::uint32_t>(XXH3_64bits(name.data(), name.size()));
}

std::size_t ItemTable::SlotOf(std::string_view name, std::uint32_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    // Probes linearly from hash & mask, wrapping around; with 16 slots, a hash of 0x1234 starts at
    // slot 4. The loop ends only because IndexName keeps at least half the slots empty.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = m_slots[slot];
        if (held.position == kEmptySlot ||
            (held.hash == hash && NameAt(static_cast<std::size_t>(held.position)) == name)) {
            return slot;
        }
    }
}

int ItemTable::Find(std::string_view name) const {
    if (!m_lookupBuilt.load(std::memory_order_acquire)) {
        BuildLookup();
    }
    // The slot found holds the item's position, or kEmptySlot when the name is absent; an empty
    // table gives -1.
    return m_slots.empty() ? -1 : m_slots[SlotOf(name, HashOf(name))].position;
}

void ItemTable::BuildLookup() const {
    const std::lock_guard lock(m_lookupMutex);
    // Checked again under the lock, so concurrent first Finds build the lookup only once.
    if (m_lookupBuilt.load(std::memory_order_relaxed)) {
        return;  // another reader built it meanwhile
    }
    // Sized for every entry up front, so indexing rarely needs to grow.
    GrowSlots(m_entries.size());
    for (std::size_t position = 0; position < m_entries.size(); ++position) {
        IndexName(static_cast<std::int32_t>(position));
    }
    m_lookupBuilt.store(true, std::memory_order_release);
}

void ItemTable::IndexName(std::int32_t position) const {
    // Grows before a slot would make the table more than half full: with 8 slots and 4 used, 2 × 5
    // > 8 triggers growth.
    if (2 * (m_used + 1) > m_slots.size()) {
        GrowSlots(m_used + 1);
    }
    const std::string_view name = NameAt(static_cast<std::size_t>(position));
    const std::uint32_t hash = HashOf(name);
    Slot& slot = m_slots[SlotOf(name, hash)];
    if (slot.position == kEmptySlot) {
        slot = {hash, position};
        ++m_used;
    } else if (NamesAnItem(KindAt(static_cast<std::size_t>(position))) ||
               !NamesAnItem(KindAt(static_cast<std::size_t>(slot.position)))) {
        // A name stored again stands for its newest item; an item of a kind this version does not
        // know never takes a name from one it knows.
        slot.position = position;
    }
}

void ItemTable::GrowSlots(std::size_t count) const {
    // Empty slots are marked and recognised by the kEmptySlot position.
    GrowProbeTable(m_slots, count, Slot{0, kEmptySlot},
                   [](const Slot& slot) { return slot.position == kEmptySlot; });
}

}  // namespace tkw::archive
