/*
 * Keeps every node of the loaded backup in LoadedNodes and makes widget items only where the user
 * can see them. Items exist for the top level, and a folder's children are made when it is
 * expanded or when a path is found through it. Two lists indexed by node id link the store and the
 * widget: m_items holds each node's item or nullptr, and m_childrenMade records which folders are
 * filled. Ticks are written to the store on every item change, and items copy the stored tick when
 * they are made. This lets checks, Expand All and the list of checked indexes reach nodes that
 * were never shown. CChildView shows the tree, or a placeholder text while the tree is empty.
 */
#include "ui/TreeCtrlLoaded.h"

#include <QMenu>
#include <QPainter>

#include "engine/TreeOrder.h"
#include "ui/NodeIcons.h"

namespace tkw {

CTreeCtrlLoaded::CTreeCtrlLoaded(QWidget* parent) : CTreeCtrlBase(parent) {
    setObjectName(QStringLiteral("LoadedBackupTree"));
    m_images.append(FolderIcon());
    // Entry 0 of both by-node lists belongs to kRoot. Its item stays nullptr, which stands for the
    // top level, and its children count as made.
    m_items.assign(1, nullptr);
    m_childrenMade.assign(1, true);  // the top level is made as it grows
    // Expanding is what makes a folder's children, lazily on the first expand.
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { MakeChildren(NodeOf(item)); });
    // Mirrors any tick change from a click, the space bar or ApplyToItems into the store, which is
    // the reference for unmade nodes.
    connect(this, &QTreeWidget::itemChanged, this, &CTreeCtrlLoaded::KeepTick);
}

CTreeCtrlLoaded::NodeId CTreeCtrlLoaded::NodeOf(const QTreeWidgetItem* item) {
    return item->data(0, kNodeRole).value<NodeId>();
}

void CTreeCtrlLoaded::KeepTick(QTreeWidgetItem* item) {
    m_nodes.SetChecked(NodeOf(item), IsChecked(item));
}

int CTreeCtrlLoaded::ItemData(const QTreeWidgetItem* node) {
    // Gives 0 for a node without an item; HoldsItem tells that apart from a real index 0.
    return node->data(0, Qt::UserRole).toInt();
}

bool CTreeCtrlLoaded::HoldsItem(const QTreeWidgetItem* node) {
    return node->data(0, kHoldsItemRole).toBool();
}

bool CTreeCtrlLoaded::HasChildren(const QTreeWidgetItem* node) const {
    return m_nodes.HasChildren(NodeOf(node));
}

void CTreeCtrlLoaded::SetItemData(NodeId node, int index) {
    m_nodes.SetItem(node, index);
    // An item not made yet picks up the index later in MakeItem, from the store.
    if (QTreeWidgetItem* item = m_items[node]) {
        item->setData(0, Qt::UserRole, index);
        item->setData(0, kHoldsItemRole, true);
    }
}

int CTreeCtrlLoaded::AppendImage(const QIcon& icon) {
    m_images.append(icon);
    return LastImagePosition();
}

void CTreeCtrlLoaded::ResetAll() {
    clear();
    // Given back, not kept: a backup of millions of items is often followed by a small one.
    m_nodes.Clear();
    // Swapping with fresh vectors gives the memory back, which clear() would keep. Each list is
    // set back to its single root entry.
    std::vector<QTreeWidgetItem*>(1, nullptr).swap(m_items);
    std::vector<bool>(1, true).swap(m_childrenMade);
    m_images = {FolderIcon()};
    // Lets CChildView hide the now-empty tree and draw the placeholder.
    emit nodesChanged();
}

void CTreeCtrlLoaded::Reserve(std::size_t items) {
    // Growing a list of a million nodes step by step copies it and stalls the window each time.
    const std::size_t nodes = m_nodes.Count() + items + items / 8;  // folders, about
    m_nodes.Reserve(nodes);
    m_items.reserve(nodes);
    m_childrenMade.reserve(nodes);
    // One icon per item, matching AppendImage.
    m_images.reserve(static_cast<qsizetype>(m_images.size() + items));
}

QTreeWidgetItem* CTreeCtrlLoaded::MakeItem(NodeId node) {
    const std::string_view label = m_nodes.Label(node);
    auto* item = new QTreeWidgetItem();
    SetNativeName(item, QByteArray(label.data(), static_cast<qsizetype>(label.size())));
    // An image position outside the list falls back to the folder icon at 0.
    item->setIcon(0, m_images.value(m_nodes.Image(node), m_images.front()));
    MakeCheckable(item);
    // The tick comes from the store, so the children of a folder ticked while collapsed appear
    // ticked.
    item->setCheckState(0, m_nodes.Checked(node) ? Qt::Checked : Qt::Unchecked);
    item->setData(0, kNodeRole, QVariant::fromValue(node));
    item->setData(0, Qt::UserRole, m_nodes.HoldsItem(node) ? m_nodes.Item(node) : 0);
    item->setData(0, kHoldsItemRole, m_nodes.HoldsItem(node));
    if (m_nodes.HasChildren(node)) {
        // Shows the expand arrow even though the children have no items yet; expanding triggers
        // MakeChildren.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    // Recorded so that later children, SetItemData and FindItemByPath can reach this item.
    m_items[node] = item;
    return item;
}

void CTreeCtrlLoaded::InsertSorted(QTreeWidgetItem* parent, QTreeWidgetItem* item) {
    const QByteArray name = NativeName(item);
    // After every sibling that does not sort after the new node; siblings are sorted, so a binary
    // search finds the place.
    int low = 0;
    // A null parent stands for the top level; the root's entry in m_items is nullptr.
    int high = parent ? parent->childCount() : topLevelItemCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        const QTreeWidgetItem* sibling = parent ? parent->child(middle) : topLevelItem(middle);
        // Worked example: with siblings a, c, e and a new c, the search checks c (equal, so low
        // becomes 2), then e (c sorts first, so high becomes 2), and the new c goes after the old
        // one.
        if (CompareNativeNames(name, NativeName(sibling)) < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    if (parent) {
        parent->insertChild(low, item);
    } else {
        insertTopLevelItem(low, item);
    }
}

void CTreeCtrlLoaded::ShowNew(NodeId node) {
    // Grows both by-node lists by one entry for the new node, not yet made and with no children
    // made.
    m_items.push_back(nullptr);
    m_childrenMade.push_back(false);
    const NodeId parent = m_nodes.Parent(node);
    // The item is made only where the parent's children are already shown. Otherwise it is made
    // later, together with its siblings, when the parent is expanded.
    if (m_childrenMade[parent]) {
        InsertSorted(m_items[parent], MakeItem(node));
    } else if (QTreeWidgetItem* above = m_items[parent]) {
        // The parent is shown but closed, so it needs only the arrow; a parent with no item shows
        // nothing yet.
        above->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
}

void CTreeCtrlLoaded::MakeChildren(NodeId node) {
    // Calling this again would add a second copy of every child.
    if (m_childrenMade[node]) {
        return;
    }
    m_childrenMade[node] = true;
    QList<QTreeWidgetItem*> children;
    for (const NodeId child : m_nodes.SortedChildren(node)) {
        children.append(MakeItem(child));
    }
    // This item exists because the node's parent had its children made first, or because the node
    // is the root, which has returned above.
    QTreeWidgetItem* item = m_items[node];
    const QSignalBlocker quiet(this);  // the new items carry their ticks already
    item->addChildren(children);
    // The arrow now follows the real children, since they exist.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CTreeCtrlLoaded::MakeSubtree(NodeId node) {
    // Without recursion: a tree may be thousands of folders deep.
    std::vector<NodeId> pending{node};
    // Works from the last pending node first. Each node's item was made by its parent's
    // MakeChildren before the node was taken, so MakeChildren always finds it.
    while (!pending.empty()) {
        const NodeId at = pending.back();
        pending.pop_back();
        MakeChildren(at);
        for (const NodeId child : m_nodes.SortedChildren(at)) {
            // Leaves have no children to make, so only folders are queued.
            if (m_nodes.HasChildren(child)) {
                pending.push_back(child);
            }
        }
    }
}

CTreeCtrlLoaded::NodeId CTreeCtrlLoaded::AddItemPath(std::string_view itemName, int image, int) {
    const std::vector<std::string> labels = NodeLabels(itemName);
    if (labels.empty()) {
        return LoadedNodes::kNone;
    }
    const bool wasEmpty = topLevelItemCount() == 0;
    NodeId node = LoadedNodes::kRoot;
    bool made = false;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const bool last = i + 1 == labels.size();
        // Folders made on the way get image 0, the folder image. An existing node keeps its image,
        // and no widget item is made again for it.
        node = m_nodes.Child(node, labels[i], last ? image : 0, made);
        if (made) {
            ShowNew(node);
        }
    }
    // Signals only the change from an empty tree to a non-empty one, not every addition.
    if (wasEmpty && topLevelItemCount() > 0) {
        emit nodesChanged();  // the view shows the tree from now on
    }
    return node;
}

QTreeWidgetItem* CTreeCtrlLoaded::FindItemByPath(std::string_view itemName) {
    NodeId node = LoadedNodes::kRoot;
    for (const std::string& label : NodeLabels(itemName)) {
        // Making each level's children on the way makes sure the node found at the end has a
        // widget item; for kRoot this returns at once.
        MakeChildren(node);
        node = m_nodes.FindChild(node, label);
        if (node == LoadedNodes::kNone) {
            return nullptr;
        }
    }
    // A name with no component leaves the node at kRoot, which has no item.
    return node == LoadedNodes::kRoot ? nullptr : m_items[node];
}

std::string CTreeCtrlLoaded::GetItemPath(const QTreeWidgetItem* node) const {
    std::string path = NativeName(node).toStdString();
    for (const QTreeWidgetItem* parent = node->parent(); parent; parent = parent->parent()) {
        const std::string name = NativeName(parent).toStdString();
        // A top-level node named "/" adds nothing before its separator. Worked example: "/", then
        // "etc", then "hosts" gives "etc/hosts", then "/etc/hosts", not "//etc/hosts".
        path = (name == "/" ? std::string() : name) + '/' + path;
    }
    return path;
}

std::vector<int> CTreeCtrlLoaded::GetCheckedItemIndexes() const {
    std::vector<int> indexes;
    // Walks the store, not the widget, so ticked nodes inside folders never opened are included.
    m_nodes.WalkInOrder([&](NodeId node) {
        // A folder stored as an item of its own is restored with what it holds.
        if (m_nodes.Checked(node) && (m_nodes.HoldsItem(node) || !m_nodes.HasChildren(node))) {
            indexes.push_back(m_nodes.HoldsItem(node) ? m_nodes.Item(node) : 0);
        }
    });
    return indexes;
}

bool CTreeCtrlLoaded::IsAnyChecked() const {
    return m_nodes.AnyChecked();
}

void CTreeCtrlLoaded::ApplyToSubtree(QTreeWidgetItem* node, Action action) {
    if (action == Action::Check || action == Action::Uncheck) {
        // Writes to the store first, so nodes without items take the tick as well.
        m_nodes.SetSubtreeChecked(NodeOf(node), action == Action::Check);
    } else if (action == Action::Expand) {
        // Items must exist before ApplyToItems can expand them. Collapse needs no such step, since
        // unmade nodes are not shown.
        MakeSubtree(NodeOf(node));
    }
    // Also updates the shown items; their itemChanged signals write the same ticks back through
    // KeepTick.
    ApplyToItems(node, action);
}

QMenu* CTreeCtrlLoaded::CreateContextMenu(QTreeWidgetItem* node) {
    QMenu* menu = StartContextMenu();
    connect(menu->addAction(QStringLiteral("Expand All")), &QAction::triggered, this,
            &CTreeCtrlLoaded::ExpandAll);
    connect(menu->addAction(QStringLiteral("Collapse All")), &QAction::triggered, this,
            &CTreeCtrlLoaded::CollapseAll);
    menu->addSeparator();
    if (node != nullptr) {
        // Makes the right-clicked node current, so the menu visibly refers to it.
        setCurrentItem(node);
        // Asks the store, so a folder whose children are not made yet still counts.
        if (HasChildren(node)) {  // a folder node
            AddExpandOrCollapseOnly(menu, node);
        }
    }
    return menu;
}

CChildView::CChildView(QWidget* parent) : QWidget(parent), m_tree(new CTreeCtrlLoaded(this)) {
    setObjectName(QStringLiteral("ChildView"));
    // The empty view looks like the tree it stands in for.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    connect(m_tree, &CTreeCtrlLoaded::nodesChanged, this, &CChildView::UpdateVisibility);
    // Run once at construction, since the tree starts empty and no signal has come yet.
    UpdateVisibility();
}

void CChildView::UpdateVisibility() {
    // While the tree is hidden, the view's own paintEvent draws the placeholder.
    m_tree->setVisible(m_tree->topLevelItemCount() > 0);
    update();
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The tree always fills the whole view.
    m_tree->setGeometry(rect());
}

void CChildView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_tree->topLevelItemCount() > 0) {
        return;
    }
    QPainter painter(this);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(28);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    // Soft, but legible in every look.
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Worked example: in a 600 by 300 view, the text starts at x = 60, with its baseline at 100
    // plus the ascent, so its top sits at a third of the height.
    painter.drawText(QPoint(width() / 10, height() / 3 + QFontMetrics(font).ascent()),
                     QStringLiteral("Backup files zone"));
}

}  // namespace tkw
