/*
 * Stores a tree of labelled nodes in flat arrays. The nodes sit by index with their parent, child
 * and sibling links, and all labels are packed into one byte buffer. An open-addressing table
 * finds a child by its parent and label. Child finds or appends a node and grows the table before
 * it is half full; index 0 is the root, so real nodes start at 1.
 */
#include "ui/LoadedNodes.h"

#include <algorithm>
#include <functional>

#include "components/utils/ProbeTable.h"
#include "engine/TreeOrder.h"

namespace tkw {

LoadedNodes::LoadedNodes() {
    Clear();
}

void LoadedNodes::Clear() {
    // Swapping with empty containers frees their memory, not just their contents.
    decltype(m_nodes)().swap(m_nodes);
    decltype(m_labels)().swap(m_labels);
    // 16 slots, a power of two, as the mask in SlotOf needs.
    m_slots.assign(16, Slot{0, kNone});
    m_nodes.push_back({0, 0, kNone, kNone, kNone, kNone, 0, 0, 0});
}

std::string_view LoadedNodes::Label(Id node) const {
    return {m_labels.data() + m_nodes[node].labelStart, m_nodes[node].labelLength};
}

std::uint32_t LoadedNodes::HashOf(Id parent, std::string_view label) {
    // Mixing the parent into the label's hash sends the same label under different parents to
    // different slots.
    const std::size_t hash =
        std::hash<std::string_view>{}(label) ^ (parent * 0x9E3779B97F4A7C15ull);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t LoadedNodes::SlotOf(Id parent, std::string_view label, std::uint32_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    // Linear probing, which ends at an empty slot or a match; Child's growth keeps empty slots
    // available.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = m_slots[slot];
        if (held.node == kNone || (held.hash == hash && m_nodes[held.node].parent == parent &&
                                   Label(held.node) == label)) {
            return slot;
        }
    }
}

LoadedNodes::Id LoadedNodes::FindChild(Id parent, std::string_view label) const {
    return m_slots[SlotOf(parent, label, HashOf(parent, label))].node;
}

LoadedNodes::Id LoadedNodes::Child(Id parent, std::string_view label, int image, bool& made) {
    const std::uint32_t hash = HashOf(parent, label);
    std::size_t slot = SlotOf(parent, label, hash);
    made = m_slots[slot].node == kNone;
    if (!made) {
        return m_slots[slot].node;
    }
    const Id node = static_cast<Id>(m_nodes.size());
    m_nodes.push_back({m_labels.size(), static_cast<std::uint32_t>(label.size()), parent, kNone,
                       kNone, kNone, image, 0, 0});
    m_labels.insert(m_labels.end(), label.begin(), label.end());
    Node& above = m_nodes[parent];
    // Appending through lastChild keeps the children in the order they were added, at constant
    // cost.
    if (above.lastChild == kNone) {
        above.firstChild = node;
    } else {
        m_nodes[above.lastChild].nextSibling = node;
    }
    above.lastChild = node;
    m_slots[slot] = {hash, node};
    // Example: with 16 slots, the node count reaching 8 gives 2 * 9 = 18 > 16, so the table grows
    // for 9 nodes.
    if (2 * (m_nodes.size() + 1) > m_slots.size()) {
        GrowSlots(m_nodes.size() + 1);
    }
    return node;
}

void LoadedNodes::Reserve(std::size_t count) {
    m_nodes.reserve(count);
    // Sets aside 16 label bytes per node not yet made: count 1000 with 200 nodes adds room for
    // 12,800.
    m_labels.reserve(m_labels.size() + 16 * (count - std::min(count, m_nodes.size())));
    GrowSlots(count);
}

void LoadedNodes::GrowSlots(std::size_t count) {
    GrowProbeTable(m_slots, count, Slot{0, kNone},
                   [](const Slot& slot) { return slot.node == kNone; });
}

std::vector<LoadedNodes::Id> LoadedNodes::SortedChildren(Id node) const {
    std::vector<Id> children;
    for (Id child = m_nodes[node].firstChild; child != kNone; child = m_nodes[child].nextSibling) {
        children.push_back(child);
    }
    // Names equal but for case keep the order in which they were added.
    std::stable_sort(children.begin(), children.end(),
                     [&](Id a, Id b) { return CompareNodeLabels(Label(a), Label(b)) < 0; });
    return children;
}

void LoadedNodes::SetItem(Id node, int index) {
    m_nodes[node].item = index;
    m_nodes[node].flags |= kHoldsItem;
}

void LoadedNodes::SetChecked(Id node, bool checked) {
    if (checked) {
        m_nodes[node].flags |= kChecked;
    } else {
        m_nodes[node].flags &= static_cast<std::uint8_t>(~kChecked);
    }
}

void LoadedNodes::SetSubtreeChecked(Id node, bool checked) {
    // Without recursion: a tree may be thousands of folders deep.
    SetChecked(node, checked);
    // Depth-first walk that descends where it can, otherwise climbs until a node has a next
    // sibling, and stops on getting back to node.
    for (Id at = m_nodes[node].firstChild; at != kNone;) {
        SetChecked(at, checked);
        if (m_nodes[at].firstChild != kNone) {
            at = m_nodes[at].firstChild;
            continue;
        }
        while (at != node && m_nodes[at].nextSibling == kNone) {
            at = m_nodes[at].parent;
        }
        at = at == node ? kNone : m_nodes[at].nextSibling;
    }
}

bool LoadedNodes::AnyChecked() const {
    // Starts at 1 to skip the root.
    return std::any_of(m_nodes.begin() + 1, m_nodes.end(),
                       [](const Node& node) { return (node.flags & kChecked) != 0; });
}

}  // namespace tkw
