// The compact item list of an open archive: what it gives back, and which item a name finds.
#include "components/archive/ItemTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tkw::archive {
namespace {

// A kind value that, as the cases below show, Find does not count as a known kind.
constexpr auto kLaterKind = static_cast<ItemKind>(40);

// Only the name and kind are set; every other field keeps ItemInfo's defaults.
ItemInfo Item(std::string name, ItemKind kind = ItemKind::RegularFile) {
    ItemInfo item;
    item.name = std::move(name);
    item.kind = kind;
    return item;
}

TEST(ItemTable, ANameFindsItsNewestItemOfAKnownKindElseTheNewestOfAnother) {
    struct Case {
        const char* what;
        std::vector<ItemKind> kinds;  // of items that all have one name, in order
        int found;
    };
    // `found` counts among the items that share the name. A later kind after a file finds the file
    // (0), while a file after a later kind finds the file (1). Later kinds alone find the newest
    // of them, and a lone attributes item is still found.
    const Case cases[] = {
        {"one file", {ItemKind::RegularFile}, 0},
        {"stored again", {ItemKind::RegularFile, ItemKind::RegularFile}, 1},
        {"a file, then a folder", {ItemKind::RegularFile, ItemKind::Folder}, 1},
        {"a later kind after a file", {ItemKind::RegularFile, kLaterKind}, 0},
        {"a file after a later kind", {kLaterKind, ItemKind::RegularFile}, 1},
        {"later kinds alone", {kLaterKind, kLaterKind}, 1},
        {"attributes, then their item", {ItemKind::Attributes, ItemKind::Folder}, 1},
        {"attributes alone", {ItemKind::Attributes}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemTable table;
        table.Append(Item("/before"));
        for (const ItemKind kind : c.kinds) {
            table.Append(Item("/home/a", kind));
        }
        table.Append(Item("/after"));
        // Plus one for "/before" at index 0.
        EXPECT_EQ(table.Find("/home/a"), c.found + 1);
        EXPECT_EQ(table.Find("/before"), 0);
        EXPECT_EQ(table.Find("/after"), static_cast<int>(c.kinds.size()) + 1);
        // Find matches whole names only: neither a prefix nor the name with a trailing slash finds
        // anything.
        EXPECT_EQ(table.Find("/home"), -1);
        EXPECT_EQ(table.Find("/home/a/"), -1);
    }
}

TEST(ItemTable, EveryItemComesBackWhole) {
    ItemTable table;
    EXPECT_EQ(table.Find("/x"), -1);
    constexpr int kItems = 5000;  // the lookup grows several times on the way
    const auto name = [](int n) {
        // Names that share long beginnings, and bytes that are not UTF-8.
        return "/srv/\xff\xfe/" + std::string(static_cast<std::size_t>(n % 300), 'd') + "/" +
               std::to_string(n);
    };
    for (int n = 0; n < kItems; ++n) {
        ItemInfo item = Item(name(n), n % 2 ? ItemKind::Folder : ItemKind::SymbolicLink);
        item.mode = 07777;
        // Each field sits near the edge of its range: a negative mtime, the largest nanoseconds, a
        // uid near 2^32, and a size and offset past 32 bits.
        item.mtimeSeconds = -(std::int64_t{1} << 40) + n;
        item.mtimeNanoseconds = 999'999'999;
        item.uid = 0xFFFFFFFEu - static_cast<std::uint32_t>(n);
        item.gid = static_cast<std::uint32_t>(n);
        item.size = (std::uint64_t{1} << 50) + static_cast<std::uint64_t>(n);
        item.recordOffset = (std::uint64_t{5} << 32) + static_cast<std::uint64_t>(n) * 200;
        item.recordLength = 150;
        table.Append(item);
    }
    ASSERT_EQ(table.Size(), static_cast<std::size_t>(kItems));
    // 299 and 300 are where the run of 'd's wraps from 299 back to none.
    for (const int n : {0, 1, 299, 300, 2500, kItems - 1}) {
        SCOPED_TRACE(n);
        const ItemInfo item = table.At(static_cast<std::size_t>(n));
        EXPECT_EQ(item.name, name(n));
        EXPECT_EQ(table.NameAt(static_cast<std::size_t>(n)), name(n));
        EXPECT_EQ(item.kind, n % 2 ? ItemKind::Folder : ItemKind::SymbolicLink);
        EXPECT_EQ(item.mode, 07777u);
        EXPECT_EQ(item.mtimeSeconds, -(std::int64_t{1} << 40) + n);
        EXPECT_EQ(item.mtimeNanoseconds, 999'999'999u);
        EXPECT_EQ(item.uid, 0xFFFFFFFEu - static_cast<std::uint32_t>(n));
        EXPECT_EQ(item.gid, static_cast<std::uint32_t>(n));
        EXPECT_EQ(item.size, (std::uint64_t{1} << 50) + static_cast<std::uint64_t>(n));
        EXPECT_EQ(item.recordOffset,
                  (std::uint64_t{5} << 32) + static_cast<std::uint64_t>(n) * 200);
        // RecordEndAt is the offset plus the record length of 150.
        EXPECT_EQ(table.RecordEndAt(static_cast<std::size_t>(n)), item.recordOffset + 150);
    }
    // Every name finds its own index, so none of these 5000 distinct names is confused with
    // another in the lookup.
    for (int n = 0; n < kItems; ++n) {
        ASSERT_EQ(table.Find(name(n)), n);
    }
    // After Clear the table is empty and no earlier name is found.
    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Find(name(0)), -1);
}

}  // namespace
}  // namespace tkw::archive
