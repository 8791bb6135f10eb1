#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "components/utils/LargeAllocator.h"

namespace tkw {

// Every node of the loaded-backup tree, whether the tree widget shows it yet or not: a backup of a
// million files has a million nodes, of which the window makes widgets only for those under the
// folders the user opens. A node here is a few dozen bytes: its label lies in one shared buffer,
// its children are a linked list, and a (parent, label) lookup finds it. Ticks are kept here for
// every node, so that ticking a folder reaches everything below it.
class LoadedNodes {
public:
    using Id = std::uint32_t;
    static constexpr Id kRoot = 0;  // the invisible parent of the top-level nodes
    static constexpr Id kNone = UINT32_MAX;

    LoadedNodes();
    // Only the root is left.
    void Clear();
    std::size_t Count() const { return m_nodes.size(); }
    // Room for `count` nodes in all.
    void Reserve(std::size_t count);

    // The child `label` of `parent`; made with `image` when missing (`made` tells which).
    Id Child(Id parent, std::string_view label, int image, bool& made);
    Id FindChild(Id parent, std::string_view label) const;

    Id Parent(Id node) const { return m_nodes[node].parent; }
    std::string_view Label(Id node) const;
    int Image(Id node) const { return m_nodes[node].image; }
    bool HasChildren(Id node) const { return m_nodes[node].firstChild != kNone; }
    // The children in the tree's order (engine/TreeOrder.h).
    std::vector<Id> SortedChildren(Id node) const;

    // The archive item a node stands for (a file, or a folder stored as an item of its own).
    void SetItem(Id node, int index);
    bool HoldsItem(Id node) const { return (m_nodes[node].flags & kHoldsItem) != 0; }
    int Item(Id node) const { return m_nodes[node].item; }

    bool Checked(Id node) const { return (m_nodes[node].flags & kChecked) != 0; }
    void SetChecked(Id node, bool checked);
    // The node and everything below it.
    void SetSubtreeChecked(Id node, bool checked);
    bool AnyChecked() const;

    // Depth first in the tree's order, a node before its children, from the top-level nodes.
    template <typename Visit>
    void WalkInOrder(Visit&& visit) const {
        // Without recursion: a tree may be thousands of folders deep.
        std::vector<std::pair<std::vector<Id>, std::size_t>> stack;
        stack.emplace_back(SortedChildren(kRoot), 0);
        while (!stack.empty()) {
            auto& [children, next] = stack.back();
            if (next == children.size()) {
                stack.pop_back();
                continue;
            }
            const Id node = children[next++];
            visit(node);
            if (HasChildren(node)) {
                stack.emplace_back(SortedChildren(node), 0);
            }
        }
    }

private:
    static constexpr std::uint8_t kHoldsItem = 1;
    static constexpr std::uint8_t kChecked = 2;
    struct Node {
        std::uint64_t labelStart;
        std::uint32_t labelLength;
        Id parent;
        Id firstChild;
        Id lastChild;
        Id nextSibling;
        std::int32_t image;
        std::int32_t item;
        std::uint8_t flags;
    };
    struct Slot {
        std::uint32_t hash;
        Id node;
    };

    static std::uint32_t HashOf(Id parent, std::string_view label);
    // The slot of (parent, label), or the empty one where it would go.
    std::size_t SlotOf(Id parent, std::string_view label, std::uint32_t hash) const;
    // Doubles the lookup until it holds `count` nodes at most half full.
    void GrowSlots(std::size_t count);

    std::vector<Node, LargeAllocator<Node>> m_nodes;
    std::vector<char, LargeAllocator<char>> m_labels;
    std::vector<Slot, LargeAllocator<Slot>> m_slots;  // a power of two in size, at most half full
};

}  // namespace tkw
