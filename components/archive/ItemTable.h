#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "components/archive/Format.h"
#include "components/utils/LargeAllocator.h"

namespace tkw::archive {

// The items of an open archive, in the order of their records, and the lookup of a name. A backup
// may hold millions of items, so nothing here is a heap object per item: the fixed fields lie in
// one array, the names one after another in another, and the name lookup is an open-addressing
// table of item positions, each with part of its name's hash so that a probe rarely reads a name.
// The lookup is built at the first Find: listing or restoring by index never pays for it.
//
// Reading (Find included) from several threads at once is safe while nothing is appended.
class ItemTable {
public:
    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    void Clear();
    // Room for `count` items whose names take `nameBytes` together, when known in advance.
    void Reserve(std::size_t count, std::size_t nameBytes);

    // Appends the item; it becomes the one its name finds when it stands for that name (see Find).
    void Append(const ItemInfo& item);

    // The item at `position` (< Size()), its name copied.
    ItemInfo At(std::size_t position) const;
    ItemKind KindAt(std::size_t position) const { return m_entries[position].kind; }
    // Valid until the next Append or Clear.
    std::string_view NameAt(std::size_t position) const;
    // The end of the item's record in the file.
    std::uint64_t RecordEndAt(std::size_t position) const {
        return m_entries[position].recordOffset + m_entries[position].recordLength;
    }
    std::uint64_t RecordOffsetAt(std::size_t position) const {
        return m_entries[position].recordOffset;
    }
    // ItemInfo::member of the item.
    std::uint32_t MemberAt(std::size_t position) const { return m_entries[position].member; }

    // The position of the item a name stands for, -1 when none has it: the newest item of a kind
    // this version knows, or, when only items of other kinds have the name, the newest of those.
    // A later version may store an item of a new kind beside a file of the same name.
    int Find(std::string_view name) const;

private:
    struct Entry {
        std::uint64_t recordOffset;
        std::uint64_t recordLength;
        std::uint64_t size;
        std::int64_t mtimeSeconds;
        std::uint64_t nameEnd;  // in m_names; the name starts where the previous one ends
        std::uint32_t mtimeNanoseconds;
        std::uint32_t uid;
        std::uint32_t gid;
        std::uint32_t mode;
        std::uint32_t member;  // ItemInfo::member
        ItemKind kind;
    };
    struct Slot {
        std::uint32_t hash;  // the low bits of the name's hash
        std::int32_t position;
    };
    static constexpr std::int32_t kEmptySlot = -1;

    std::uint64_t NameStart(std::size_t position) const {
        return position == 0 ? 0 : m_entries[position - 1].nameEnd;
    }
    static std::uint32_t HashOf(std::string_view name);
    // The slot that holds an item named `name`, or the empty slot where one would go.
    std::size_t SlotOf(std::string_view name, std::uint32_t hash) const;
    // Builds the lookup of every item so far, once.
    void BuildLookup() const;
    void IndexName(std::int32_t position) const;
    // Makes room for `count` names, the table at most half full.
    void GrowSlots(std::size_t count) const;

    std::vector<Entry, LargeAllocator<Entry>> m_entries;
    std::vector<char, LargeAllocator<char>> m_names;
    // The lookup, built by the first Find and kept up by Append from then on.
    mutable std::mutex m_lookupMutex;
    mutable std::atomic<bool> m_lookupBuilt{false};
    mutable std::vector<Slot, LargeAllocator<Slot>>
        m_slots;                     // a power of two in size, at most half full
    mutable std::size_t m_used = 0;  // slots holding a position
};

}  // namespace tkw::archive
