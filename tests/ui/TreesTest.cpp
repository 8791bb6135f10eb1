// The trees, driven as a user drives them: real clicks on check boxes, expansion, menus.
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "engine/TreeOrder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowHarness.h"
#include "ui/DirTreeCtrlEx.h"
#include "ui/OutputList.h"
#include "ui/TreeCtrlLoaded.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;

// Clicks the check box of a node with the mouse.
void ClickCheckBox(QTreeWidget* tree, QTreeWidgetItem* node) {
    tree->scrollToItem(node);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(node);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                       QStyleOptionViewItem::HasDecoration;
    option.text = node->text(0);
    option.icon = node->icon(0);
    option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(16, 16);
    const QRect box =
        tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

using test::ChildNamed;

QStringList ChildTexts(QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i) {
        texts.append(node->child(i)->text(0));
    }
    return texts;
}

}  // namespace

class TreesTest : public QObject {
    Q_OBJECT

private:
    // The local tree opened down to a fresh folder holding `files` (relative paths).
    QTreeWidgetItem* OpenFolder(CDirTreeCtrlEx& tree, const test::TempDir& temp) {
        tree.ReloadDrives();
        QTreeWidgetItem* folder = test::OpenLocalFolder(tree, temp.path());
        if (folder != nullptr) {
            folder->setExpanded(true);
        }
        return folder;
    }

    static void Make(const test::TempDir& temp, const std::string& relative) {
        fs::create_directories((temp / relative).parent_path());
        test::WriteFileBytes(temp / relative, "x");
    }

private slots:
    void listsFoldersFirstEachSortedWithoutCase() {
        test::TempDir temp;
        for (const char* name : {"b/f", "A/f", "z.txt", "C.txt", "a.txt"}) {
            Make(temp, name);
        }
        fs::create_directories(temp / "only-hidden");
        test::WriteFileBytes(temp / "only-hidden" / ".secret", "x");
        CDirTreeCtrlEx tree;
        QTreeWidgetItem* folder = OpenFolder(tree, temp);
        QVERIFY(folder);
        QCOMPARE(ChildTexts(folder),
                 (QStringList{QStringLiteral("A"), QStringLiteral("b"),
                              QStringLiteral("only-hidden"), QStringLiteral("a.txt"),
                              QStringLiteral("C.txt"), QStringLiteral("z.txt")}));
        QCOMPARE(ChildNamed(folder, QStringLiteral("only-hidden"))->childCount(), 0);
        // A placeholder until expanded.
        QCOMPARE(ChildNamed(folder, QStringLiteral("A"))->childCount(), 1);
        QCOMPARE(tree.NodeFullPath(ChildNamed(folder, QStringLiteral("z.txt"))),
                 QByteArray::fromStdString((temp / "z.txt").native()));
    }

    void namesThatAreNotUtf8KeepTheirBytesThoughTheyShowAlike() {
        test::TempDir temp;
        // Latin-1 names: both show as "caf" and a replacement character.
        for (const char* name : {"caf\xE9/menu", "caf\xE8/menu", "caf\xC3\xA9/menu"}) {
            Make(temp, name);
        }
        CDirTreeCtrlEx tree;
        QTreeWidgetItem* folder = OpenFolder(tree, temp);
        QVERIFY(folder);
        QCOMPARE(folder->childCount(), 3);
        const QByteArray base = QByteArray::fromStdString(temp.path().native()) + '/';
        // In the order of the bytes, as everywhere else.
        const QList<QByteArray> names = {"caf\xC3\xA9", "caf\xE8", "caf\xE9"};
        for (int i = 0; i < 3; ++i) {
            QTreeWidgetItem* node = folder->child(i);
            QCOMPARE(CTreeCtrlBase::NativeName(node), names[i]);
            QCOMPARE(tree.NodeFullPath(node), base + names[i]);
            node->setExpanded(true);
            QCOMPARE(tree.NodeFullPath(node->child(0)), base + names[i] + "/menu");
        }
        QCOMPARE(folder->child(1)->text(0), folder->child(2)->text(0));
        folder->child(2)->setCheckState(0, Qt::Checked);
        folder->child(2)->child(0)->setCheckState(0, Qt::Checked);
        QCOMPARE(tree.BuildSelectionList(), QList<QByteArray>{base + "caf\xE9/menu"});
    }

    void theSelectionListFollowsWhatWasListed() {
        test::TempDir temp;
        for (const char* name : {"data/one", "data/two", "data/sub/three"}) {
            Make(temp, name);
        }
        CDirTreeCtrlEx tree;
        tree.resize(600, 800);
        tree.show();
        QTreeWidgetItem* folder = OpenFolder(tree, temp);
        QTreeWidgetItem* data = ChildNamed(folder, QStringLiteral("data"));
        const QByteArray dataPath = QByteArray::fromStdString((temp / "data").native());

        // A folder never listed stands for itself.
        ClickCheckBox(&tree, data);
        QVERIFY(CTreeCtrlBase::IsChecked(data));
        QCOMPARE(tree.BuildSelectionList(), QList<QByteArray>{dataPath});

        // Listed, its ticked children stand for it.
        data->setExpanded(true);
        QCOMPARE(tree.BuildSelectionList(),
                 (QList<QByteArray>{dataPath + "/sub", dataPath + "/one", dataPath + "/two"}));

        // Unticking one file leaves it out; the folder stays ticked.
        ClickCheckBox(&tree, ChildNamed(data, QStringLiteral("one")));
        QVERIFY(CTreeCtrlBase::IsChecked(data));
        QCOMPARE(tree.BuildSelectionList(),
                 (QList<QByteArray>{dataPath + "/sub", dataPath + "/two"}));
    }

    void aClickSpreadsTicksButTheSpaceBarDoesNot() {
        test::TempDir temp;
        Make(temp, "deep/er/file");
        CDirTreeCtrlEx tree;
        tree.resize(600, 800);
        tree.show();
        QTreeWidgetItem* folder = OpenFolder(tree, temp);
        QTreeWidgetItem* deep = ChildNamed(folder, QStringLiteral("deep"));
        deep->setExpanded(true);
        QTreeWidgetItem* er = ChildNamed(deep, QStringLiteral("er"));
        er->setExpanded(true);
        QTreeWidgetItem* file = ChildNamed(er, QStringLiteral("file"));

        ClickCheckBox(&tree, file);
        for (QTreeWidgetItem* node = file; node; node = node->parent()) {
            QVERIFY2(CTreeCtrlBase::IsChecked(node), qPrintable(node->text(0)));
        }
        QCOMPARE(tree.BuildSelectionList(),
                 QList<QByteArray>{QByteArray::fromStdString((temp / "deep/er/file").native())});

        ClickCheckBox(&tree, file);
        QVERIFY(!CTreeCtrlBase::IsChecked(file));
        QVERIFY2(CTreeCtrlBase::IsChecked(er), "ancestors keep their ticks");

        tree.setCurrentItem(deep);
        QTest::keyClick(&tree, Qt::Key_Space);
        QVERIFY(!CTreeCtrlBase::IsChecked(deep));
        QVERIFY2(CTreeCtrlBase::IsChecked(er), "the space bar changes one node");

        tree.UncheckAll();
        QVERIFY(!tree.IsAnyChecked());
    }

    void theLoadedTreeSortsAndKeepsOneNodePerName() {
        CTreeCtrlLoaded tree;
        const auto add = [&](const char* name, int index) {
            const CTreeCtrlLoaded::NodeId node = tree.AddItemPath(name, tree.AppendImage({}), 0);
            tree.SetItemData(node, index);
            return node;
        };
        add("/data/b.txt", 0);
        add("/data/A/x.txt", 1);
        add("/data/a/x.txt", 2);
        const CTreeCtrlLoaded::NodeId first = add("/data/c.txt", 3);
        QCOMPARE(add("/data/c.txt", 4), first);
        QTreeWidgetItem* c = tree.FindItemByPath("/data/c.txt");
        QTreeWidgetItem* data = c->parent();
        QCOMPARE(ChildTexts(data), (QStringList{QStringLiteral("A"), QStringLiteral("a"),
                                                QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
        QCOMPARE(tree.GetItemPath(c), std::string("/data/c.txt"));
        QCOMPARE(tree.FindItemByPath("/data/a/x.txt")->text(0), QStringLiteral("x.txt"));
        QCOMPARE(tree.FindItemByPath("/data/a/y.txt"), nullptr);

        // Ticking everything gives the file nodes in tree order; a name added twice has its later
        // index.
        tree.CheckAll();
        QCOMPARE(tree.GetCheckedItemIndexes(), (std::vector<int>{1, 2, 0, 4}));
        // A folder ticked with its files unticked gives nothing, though something is ticked.
        tree.UncheckAll();
        data->child(0)->setCheckState(0, Qt::Checked);
        QVERIFY(tree.IsAnyChecked());
        QVERIFY(tree.GetCheckedItemIndexes() == std::vector<int>{});
    }

    // A folder's children are made in the widget when it is opened; ticks, restores and "Expand
    // All" reach the nodes not made yet all the same.
    void theLoadedTreeMakesAFoldersNodesWhenItIsOpened() {
        CTreeCtrlLoaded tree;
        tree.resize(600, 800);
        tree.show();
        const std::vector<std::string> names = {"/a/b/c/f1", "/a/b/g2", "/x/y", "/a/b/c/f0"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            tree.SetItemData(tree.AddItemPath(names[i], 0, 0), static_cast<int>(i));
        }
        QCOMPARE(tree.topLevelItemCount(), 1);
        QTreeWidgetItem* top = tree.topLevelItem(0);
        QCOMPARE(top->childCount(), 0);
        QCOMPARE(top->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

        // A click on the top node ticks every node below it, made or not.
        ClickCheckBox(&tree, top);
        QCOMPARE(tree.GetCheckedItemIndexes(), (std::vector<int>{3, 0, 1, 2}));
        top->setExpanded(true);
        QCOMPARE(ChildTexts(top), (QStringList{QStringLiteral("a"), QStringLiteral("x")}));
        QVERIFY(CTreeCtrlBase::IsChecked(top->child(0)));

        // Unticking a folder whose children are not made unticks them too.
        QTreeWidgetItem* b = tree.FindItemByPath("/a/b");
        QCOMPARE(b->childCount(), 0);
        ClickCheckBox(&tree, b);
        QCOMPARE(tree.GetCheckedItemIndexes(), (std::vector<int>{2}));

        // A name added under a folder not opened yet waits for it, in its place.
        tree.SetItemData(tree.AddItemPath("/a/b/c/f2", 0, 0), 4);
        QCOMPARE(b->childCount(), 0);
        tree.ExpandAll();
        QTreeWidgetItem* c = tree.FindItemByPath("/a/b/c");
        QVERIFY(c->isExpanded());
        QCOMPARE(ChildTexts(c),
                 (QStringList{QStringLiteral("f0"), QStringLiteral("f1"), QStringLiteral("f2")}));
        std::vector<QTreeWidgetItem*> all;
        tree.ListAllNodes(all);
        QCOMPARE(all.size(), std::size_t{10});  // /, a, b, c, f0, f1, f2, g2, x, y

        tree.ResetAll();
        QCOMPARE(tree.topLevelItemCount(), 0);
        QVERIFY(!tree.IsAnyChecked());
        QCOMPARE(tree.FindItemByPath("/x/y"), nullptr);
    }

    // A folder stored as an item of its own is restored with what it holds, even as item 0; a
    // folder node that only groups its items is not an item.
    void aFolderStoredAsAnItemIsAnItemOfTheTreeToo() {
        CTreeCtrlLoaded tree;
        for (const auto& [name, index] : std::vector<std::pair<const char*, int>>{
                 {"/data", 0}, {"/data/x", 1}, {"/other/y", 2}, {"/data/empty", 3}}) {
            tree.SetItemData(tree.AddItemPath(name, 0, 0), index);
        }
        tree.CheckAll();
        QCOMPARE(tree.GetCheckedItemIndexes(), (std::vector<int>{0, 3, 1, 2}));
        tree.UncheckAll();
        tree.FindItemByPath("/data")->setCheckState(0, Qt::Checked);
        tree.FindItemByPath("/other")->setCheckState(0, Qt::Checked);
        QCOMPARE(tree.GetCheckedItemIndexes(), (std::vector<int>{0}));
    }

    void theLoadedTreeOrdersItsNodesAsTheCommandLineToolDoes() {
        // Beyond U+FFFF and from U+E000 to U+FFFF, UTF-16 units and UTF-8 bytes sort differently.
        const std::vector<std::string> names = {
            "/d/\xF0\x9F\x98\x80.txt",  // U+1F600
            "/d/\xEF\xBC\xA1.txt",      // U+FF21
            "/d/\xEE\x80\x80",          // U+E000
            "/d/\xF0\x90\x80\x80/x",    // U+10000, a folder
            "/d/B.txt",
            "/d/a.txt",
            "/d/\xC3\xA9.txt",  // U+00E9
            "/d/Z/y",
            "/d/caf\xE9",  // not UTF-8: shown as the next one is, yet another item
            "/d/caf\xE8",
        };
        CTreeCtrlLoaded tree;
        for (std::size_t i = 0; i < names.size(); ++i) {
            tree.SetItemData(tree.AddItemPath(names[i], 0, 0), static_cast<int>(i));
        }
        tree.CheckAll();
        QCOMPARE(tree.GetCheckedItemIndexes(), ItemsInTreeOrder(names));
        QCOMPARE(tree.GetItemPath(tree.FindItemByPath(names.back())), names.back());
    }

    void menusOfferExpandOnlyForFolders() {
        CTreeCtrlLoaded tree;
        tree.AddItemPath("/Photos/a.jpg", 0, 0);
        tree.topLevelItem(0)->setExpanded(true);
        QTreeWidgetItem* photos = tree.topLevelItem(0)->child(0);
        std::unique_ptr<QMenu> folderMenu(tree.CreateContextMenu(photos));
        QCOMPARE(folderMenu->actions().last()->text(), QStringLiteral("Expand Only \"Photos\""));
        std::unique_ptr<QMenu> fileMenu(
            tree.CreateContextMenu(tree.FindItemByPath("/Photos/a.jpg")));
        // Four commands and two separators.
        QCOMPARE(fileMenu->actions().size(), 6);
    }

    void theLogPaneAppendsAndClears() {
        COutputWnd pane;
        COutputList* list = pane.List();
        for (const char* line : {"one", "two", "three"}) {
            list->AppendLine(QString::fromLatin1(line));
        }
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->text(), QStringLiteral("three"));
        list->ClearAll();
        QCOMPARE(list->count(), 0);
        list->AppendLine(QStringLiteral("four"));
        QCOMPARE(list->item(0)->text(), QStringLiteral("four"));
    }
};

}  // namespace tkw

QTEST_MAIN(tkw::TreesTest)
#include "TreesTest.moc"
