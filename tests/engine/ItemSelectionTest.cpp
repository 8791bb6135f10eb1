/*
 * Tests that ItemPathOf makes a typed path absolute against a working folder, dropping trailing
 * slashes only, and that SelectItemsByPath takes every item named by a path or lying below it, in
 * tree order, and reports the paths that match nothing.
 */
#include "engine/ItemSelection.h"

#include <gtest/gtest.h>

namespace tkw {
namespace {

TEST(ItemPathOf, MakesThePathAbsoluteWithoutTrailingSlashesAndChangesNothingElse) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"/home/a", "/home/a"},
        {"/home/a/", "/home/a"},
        {"/home/a//", "/home/a"},
        {"/", "/"},
        {"//", "/"},
        {"docs", "/work/docs"},
        {"docs/../x", "/work/docs/../x"},  // names are compared as they are
        {"caf\xE9", "/work/caf\xE9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemPathOf(c.text, "/work"), c.expected) << c.text;
    }
    // A working folder of "/" gives "/docs", with no doubled slash.
    EXPECT_EQ(ItemPathOf("docs", "/"), "/docs");
}

TEST(SelectItemsByPath, TakesTheNamedItemsAndThoseBelowThemInTreeOrder) {
    const std::vector<std::string> names = {
        "/home/a/docs/z.txt",  // 0
        "/home/a/docs",        // 1: the folder's own item
        "/home/a/docs2",       // 2: a sibling that only starts alike
        "/home/a/docs/B.txt",  // 3
        "/home/a/caf\xE9",     // 4
        "/etc/fstab",          // 5
        "/home/a/docs/z.txt",  // 6: a second copy of a name
    };
    // For "/home/a/docs" the folder's own item comes first, then B.txt before both copies of
    // z.txt; docs2 is left out because a match must end at a whole folder name.
    const struct {
        std::vector<std::string> paths;
        std::vector<int> indexes;
        std::vector<std::string> unmatched;
    } cases[] = {
        {{"/home/a/docs"}, {1, 3, 0, 6}, {}},
        {{"/home/a/docs/z.txt"}, {0, 6}, {}},
        {{"/home/a/caf\xE9"}, {4}, {}},
        {{"/home/a/caf\xC3\xA9"}, {}, {"/home/a/caf\xC3\xA9"}},  // byte for byte
        {{"/home/a/doc"}, {}, {"/home/a/doc"}},
        {{"/etc/fstab", "/nowhere", "/home/a/docs2"}, {5, 2}, {"/nowhere"}},
        {{"/home/a/docs", "/home/a/docs/B.txt"}, {1, 3, 0, 6}, {}},  // each item once
        {{"/"}, {5, 4, 1, 3, 0, 6, 2}, {}},
    };
    for (const auto& c : cases) {
        const ItemsByPath selection = SelectItemsByPath(names, c.paths);
        // The first path labels a failing case.
        EXPECT_EQ(selection.indexes, c.indexes) << c.paths.front();
        EXPECT_EQ(selection.unmatched, c.unmatched) << c.paths.front();
    }
}

}  // namespace
}  // namespace tkw
