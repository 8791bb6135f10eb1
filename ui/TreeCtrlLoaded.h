#pragma once

#include <QIcon>
#include <QList>
#include <string>
#include <string_view>
#include <vector>

#include "ui/LoadedNodes.h"
#include "ui/TreeCtrlBase.h"

class QMenu;

namespace tkw {

// The tree of the loaded backup: one node per folder level and per item name, siblings in the
// tree's alphabetical order, file nodes carrying their archive index. Its image list holds the
// folder image at 0 and one icon per item added after it.
//
// Every node lives in LoadedNodes; the widget holds items only for the top level and for the
// children of folders that were opened (expanded, or reached by FindItemByPath): a folder's
// children are made when it is first expanded. Ticks, restores and "Expand All" reach every node.
class CTreeCtrlLoaded : public CTreeCtrlBase {
    Q_OBJECT
public:
    using NodeId = LoadedNodes::Id;

    explicit CTreeCtrlLoaded(QWidget* parent = nullptr);

    // The node for an item name (the archive's bytes), made (with its folders) when missing; an
    // existing node is returned unchanged. LoadedNodes::kNone for a name with no component.
    NodeId AddItemPath(std::string_view itemName, int image, int selectedImage);
    // The archive item the node stands for.
    void SetItemData(NodeId node, int index);
    // The widget's item for the node of a name, made with the folders above it when missing;
    // nullptr when no node has that name.
    QTreeWidgetItem* FindItemByPath(std::string_view itemName);
    std::string GetItemPath(const QTreeWidgetItem* node) const;
    // The archive indexes of the ticked nodes that stand for items (files, and folders stored as
    // items of their own), in tree order.
    std::vector<int> GetCheckedItemIndexes() const;
    bool IsAnyChecked() const override;
    void ApplyToSubtree(QTreeWidgetItem* node, Action action) override;

    static int ItemData(const QTreeWidgetItem* node);
    // Whether the node stands for an archive item.
    static bool HoldsItem(const QTreeWidgetItem* node);
    // Whether the node has children, made in the widget or not yet.
    bool HasChildren(const QTreeWidgetItem* node) const;

    // The image list: appends an item's icon, its position.
    int AppendImage(const QIcon& icon);
    int LastImagePosition() const { return static_cast<int>(m_images.size()) - 1; }
    // Deletes every node and resets the image list to the folder image alone.
    void ResetAll();
    // Makes room for about `items` more items (and their folders) at once.
    void Reserve(std::size_t items);

    // Check All, Uncheck All, Expand All, Collapse All, and for a folder node Collapse Only or
    // Expand Only.
    QMenu* CreateContextMenu(QTreeWidgetItem* node) override;

signals:
    void nodesChanged();

private:
    static constexpr int kHoldsItemRole = Qt::UserRole + 2;  // the base keeps the name at + 1
    static constexpr int kNodeRole = Qt::UserRole + 3;

    static NodeId NodeOf(const QTreeWidgetItem* item);
    // Makes the widget's item of a new node when its parent's children are made already.
    void ShowNew(NodeId node);
    QTreeWidgetItem* MakeItem(NodeId node);
    // Makes the widget's items of the node's children (kRoot: the top level), once.
    void MakeChildren(NodeId node);
    // The same for every folder below the node.
    void MakeSubtree(NodeId node);
    void InsertSorted(QTreeWidgetItem* parent, QTreeWidgetItem* item);
    void KeepTick(QTreeWidgetItem* item);

    LoadedNodes m_nodes;
    std::vector<QTreeWidgetItem*> m_items;  // by node; nullptr while not made
    std::vector<bool> m_childrenMade;       // by node
    QList<QIcon> m_images;
};

// The client area: the loaded-backup tree, or the words "Backup files zone" while it is empty.
class CChildView : public QWidget {
    Q_OBJECT
public:
    explicit CChildView(QWidget* parent = nullptr);
    CTreeCtrlLoaded* Tree() const { return m_tree; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateVisibility();

    CTreeCtrlLoaded* m_tree;
};

}  // namespace tkw
