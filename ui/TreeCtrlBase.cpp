/*
 * Gives every tree a check box on each item and applies an action to one subtree or to the whole
 * tree. The action is a tick, an untick, an expand or a collapse. Ticks spread only after a left
 * click has changed a box. The state before the click is compared with the state after Qt's
 * handling. A new tick then reaches the ancestors and the subtree, and an untick reaches only the
 * subtree. Items keep their raw name bytes in a data role, for paths and ordering, and show a
 * decoded copy. Whole-tree actions go through the virtual ApplyToSubtree, so a subclass can reach
 * nodes that have no widget item.
 */
#include "ui/TreeCtrlBase.h"

#include <QFile>
#include <QMenu>
#include <QMouseEvent>

#include "components/utils/StringUtils.h"
#include "engine/TreeOrder.h"

namespace tkw {

CTreeCtrlBase::CTreeCtrlBase(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CTreeCtrlBase::ShowContextMenu);
}

QMenu* CTreeCtrlBase::StartContextMenu() {
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Check All")), &QAction::triggered, this,
            &CTreeCtrlBase::CheckAll);
    connect(menu->addAction(QStringLiteral("Uncheck All")), &QAction::triggered, this,
            &CTreeCtrlBase::UncheckAll);
    menu->addSeparator();
    return menu;
}

void CTreeCtrlBase::AddExpandOrCollapseOnly(QMenu* menu, QTreeWidgetItem* node) {
    const bool expanded = node->isExpanded();
    const QString quoted = QString::fromStdString(INTRE_GHILIMELE(node->text(0).toStdString()));
    QAction* only = menu->addAction(
        (expanded ? QStringLiteral("Collapse Only ") : QStringLiteral("Expand Only ")) + quoted);
    // The lambda captures the item pointer. The menu is deleted as soon as exec returns, so the
    // action can only fire while the item is still shown.
    connect(only, &QAction::triggered, this, [node, expanded] { node->setExpanded(!expanded); });
}

void CTreeCtrlBase::ShowContextMenu(const QPoint& position) {
    QMenu* menu = CreateContextMenu(itemAt(position));
    menu->exec(viewport()->mapToGlobal(position));
    // CreateContextMenu hands over ownership, so the menu is deleted here once exec has returned.
    delete menu;
}

QByteArray CTreeCtrlBase::NativeName(const QTreeWidgetItem* node) {
    return node->data(0, kNativeNameRole).toByteArray();
}

void CTreeCtrlBase::SetNativeName(QTreeWidgetItem* node, const QByteArray& name) {
    node->setData(0, kNativeNameRole, name);
    // The shown text may lose bytes in decoding, which is why the raw bytes are stored in their
    // own role.
    node->setText(0, QFile::decodeName(name));
}

int CTreeCtrlBase::CompareNativeNames(const QByteArray& a, const QByteArray& b) {
    return CompareNodeLabels({a.constData(), static_cast<std::size_t>(a.size())},
                             {b.constData(), static_cast<std::size_t>(b.size())});
}

void CTreeCtrlBase::MakeCheckable(QTreeWidgetItem* node) {
    // Without auto-tristate, Qt does not derive a parent's box from its children, so this class's
    // own spreading is the only propagation.
    node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
    node->setCheckState(0, Qt::Unchecked);
}

void CTreeCtrlBase::CollectSubtree(std::vector<QTreeWidgetItem*>& list, QTreeWidgetItem* node) {
    if (node == nullptr) {
        return;
    }
    list.push_back(node);
    // Recursion depth equals the depth of the widget's items.
    for (int i = 0; i < node->childCount(); ++i) {
        CollectSubtree(list, node->child(i));
    }
}

void CTreeCtrlBase::ListAllNodes(std::vector<QTreeWidgetItem*>& list) const {
    list.clear();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        CollectSubtree(list, topLevelItem(i));
    }
}

void CTreeCtrlBase::ApplyToSubtree(QTreeWidgetItem* node, Action action) {
    ApplyToItems(node, action);
}

void CTreeCtrlBase::ApplyToItems(QTreeWidgetItem* node, Action action) {
    if (action == Action::Check || action == Action::Uncheck) {
        node->setCheckState(0, action == Action::Check ? Qt::Checked : Qt::Unchecked);
    }
    // A leaf gets a tick but is never expanded or collapsed, because it has nothing to show.
    if (node->childCount() == 0) {
        return;
    }
    if (action == Action::Expand || action == Action::Collapse) {
        node->setExpanded(action == Action::Expand);
    }
    for (int i = 0; i < node->childCount(); ++i) {
        ApplyToItems(node->child(i), action);
    }
}

void CTreeCtrlBase::CheckAncestors(QTreeWidgetItem* node) {
    for (QTreeWidgetItem* parent = node->parent(); parent != nullptr; parent = parent->parent()) {
        // Every ancestor up to the top level is ticked, even when it was ticked already.
        parent->setCheckState(0, Qt::Checked);
    }
}

bool CTreeCtrlBase::IsAnyChecked() const {
    std::vector<QTreeWidgetItem*> nodes;
    ListAllNodes(nodes);
    // Only items that exist in the widget are seen here; subclasses with unmade nodes override
    // this.
    return std::any_of(nodes.begin(), nodes.end(), [](auto* node) { return IsChecked(node); });
}

void CTreeCtrlBase::ApplyToAll(Action action) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // Goes through the virtual ApplyToSubtree so an override can also reach nodes the widget
        // does not hold.
        ApplyToSubtree(topLevelItem(i), action);
    }
}

void CTreeCtrlBase::CheckAll() {
    ApplyToAll(Action::Check);
}
void CTreeCtrlBase::UncheckAll() {
    ApplyToAll(Action::Uncheck);
}
void CTreeCtrlBase::ExpandAll() {
    ApplyToAll(Action::Expand);
}
void CTreeCtrlBase::CollapseAll() {
    ApplyToAll(Action::Collapse);
}

void CTreeCtrlBase::SpreadAfterClick(QTreeWidgetItem* node, Qt::CheckState before) {
    // If the state is unchanged, the click hit the row and not the box, so nothing spreads.
    if (node == nullptr || node->checkState(0) == before) {
        return;  // the click was not on the check box
    }
    if (IsChecked(node)) {
        // Ticking a node also ticks its ancestors, while unticking leaves them ticked, so sibling
        // ticks are never lost.
        CheckAncestors(node);
        ApplyToSubtree(node, Action::Check);
    } else {
        ApplyToSubtree(node, Action::Uncheck);
    }
}

void CTreeCtrlBase::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidgetItem* node = itemAt(event->position().toPoint());
    // The state must be read before the base handler runs, because that handler does the toggling;
    // with no item, the before-state is Unchecked and the later check returns early.
    const Qt::CheckState before = node ? node->checkState(0) : Qt::Unchecked;
    QTreeWidget::mouseReleaseEvent(event);  // a click on the check box toggles it here
    if (event->button() == Qt::LeftButton) {
        SpreadAfterClick(node, before);
    }
}

void CTreeCtrlBase::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidgetItem* node = itemAt(event->position().toPoint());
    const Qt::CheckState before = node ? node->checkState(0) : Qt::Unchecked;
    // Goes through the same comparison as a single click, so a double-click that toggled the box
    // also spreads.
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        SpreadAfterClick(node, before);
    }
}

}  // namespace tkw
