// DialogHarness: the real main dialog, created offscreen over a drive table of temporary
// folders, with the user's actions on its widgets (clicks, keys, double- and right-clicks,
// drive changes) and the readings of its state (item states, pictures, selection entries,
// captions). Shared by the selection, command and scan-run tests.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/ScannerDialog.h"
#include "platform/DriveTable.h"
#include "platform/qt/QtAccess.h"
#include "res/Resource.h"
#include "selection/ItemPath.h"
#include "selection/ItemState.h"
#include "tests/support/TempTree.h"

namespace harness {

namespace fs = std::filesystem;

// A fresh temporary folder, removed with everything in it at the end.
class TempDir : public support::TempTree {
public:
    fs::path path() const { return Root(); }
};

inline void WriteBytes(const fs::path& file, const std::string& bytes) { support::WriteFile(file, bytes); }
inline std::string ReadBytes(const fs::path& file) { return support::ReadFile(file); }

// Runs in `dir` (where sign.dat is looked for) and restores the old current folder.
class CurrentDir {
public:
    explicit CurrentDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CurrentDir() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }

private:
    fs::path old_;
};

// The main dialog, shown offscreen, over the given drives.
class Dialog {
public:
    explicit Dialog(std::vector<Drive> drives) {
        DriveTable::Get().Replace(std::move(drives));
        // The main window, as the application's start makes it: the scan's stop check and
        // the repairs reach the dialog through it.
        app.m_pMainWnd = &dlg;
        dlg.Create();
        QApplication::processEvents();
    }
    ~Dialog() {
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }

    CWinApp app{"Vomarel"};
    CScannerDialog dlg;

    QTreeWidget* Tree() const { return qobject_cast<QTreeWidget*>(WidgetOf(dlg.m_tree)); }
    QComboBox* Drives() const { return qobject_cast<QComboBox*>(WidgetOf(dlg.m_drive)); }
    QAbstractButton* Button(int id) const {
        return qobject_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(id)));
    }

    // The item reached from the top level by the names given.
    HTREEITEM Item(const std::vector<std::string>& names) const {
        HTREEITEM parent = TVI_ROOT;
        HTREEITEM found = nullptr;
        for (const std::string& name : names) {
            found = nullptr;
            for (HTREEITEM c = dlg.m_tree.GetChildItem(parent); c != nullptr;
                 c = dlg.m_tree.GetNextSiblingItem(c)) {
                if (dlg.m_tree.GetItemText(c) == name) {
                    found = c;
                    break;
                }
            }
            if (found == nullptr) return nullptr;
            parent = found;
        }
        return found;
    }

    // The texts of the children of `names` (the top level for an empty list), in order.
    std::vector<std::string> Children(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        HTREEITEM parent = names.empty() ? TVI_ROOT : Item(names);
        for (HTREEITEM c = dlg.m_tree.GetChildItem(parent); c != nullptr;
             c = dlg.m_tree.GetNextSiblingItem(c))
            out.push_back(dlg.m_tree.GetItemText(c));
        return out;
    }

    int State(const std::vector<std::string>& names) const {
        HTREEITEM item = Item(names);
        if (item == nullptr) return -1;
        int image = -1;
        int selected = -1;
        dlg.m_tree.GetItemImage(item, image, selected);
        return image == selected ? image : -100 - image;  // both pictures always agree
    }

    std::vector<std::string> SelectionEntries() const {
        std::vector<std::string> out;
        for (int row = 0; row < dlg.m_selection.GetItemCount(); ++row)
            out.push_back(dlg.m_selection.GetItemText(row, 0));
        return out;
    }

    // The widget item of a tree item: the one at the same place in the widget's tree.
    QTreeWidgetItem* WidgetItem(const std::vector<std::string>& names) const {
        QTreeWidget* tree = Tree();
        QTreeWidgetItem* parent = tree->invisibleRootItem();
        QTreeWidgetItem* found = nullptr;
        for (const std::string& name : names) {
            found = nullptr;
            for (int i = 0; i < parent->childCount(); ++i) {
                if (parent->child(i)->text(0) == QString::fromStdString(name)) {
                    found = parent->child(i);
                    break;
                }
            }
            if (found == nullptr) return nullptr;
            parent = found;
        }
        return found;
    }

    QPoint ItemCentre(const std::vector<std::string>& names) const {
        QTreeWidgetItem* item = WidgetItem(names);
        Tree()->scrollToItem(item);
        return Tree()->visualItemRect(item).center();
    }

    // A left click on the item: it becomes the current item.
    void Click(const std::vector<std::string>& names) {
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, ItemCentre(names));
        QApplication::processEvents();
    }
    void Space() {
        QTest::keyClick(Tree(), Qt::Key_Space);
        QApplication::processEvents();
    }
    void Key(Qt::Key key) {
        QTest::keyClick(Tree(), key);
        QApplication::processEvents();
    }
    // Click the item, then press Space on it.
    void SpaceOn(const std::vector<std::string>& names) {
        Click(names);
        Space();
    }
    // A right-click on the item, sent through the window as the window system delivers it
    // (the press, the context-menu event that the platform raises with it, the release).
    void RightClick(const std::vector<std::string>& names) {
        const QPoint at = ItemCentre(names);
        QWidget* viewport = Tree()->viewport();
        QWindow* window = viewport->window()->windowHandle();
        const QPoint inWindow = viewport->mapTo(viewport->window(), at);
        QTest::mouseClick(window, Qt::RightButton, {}, inWindow);
        QApplication::processEvents();
    }
    // A double-click on the item: the first click makes it current, the second opens it.
    void DoubleClick(const std::vector<std::string>& names) {
        const QPoint at = ItemCentre(names);
        QWidget* viewport = Tree()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    bool Expanded(const std::vector<std::string>& names) const { return WidgetItem(names)->isExpanded(); }

    // The user picks entry `index` of the drive list with the arrow keys (each step of a
    // closed drop-down list chooses the entry it reaches). Choosing the entry that is
    // already current goes away from it and back.
    void ChooseDrive(int index) {
        QComboBox* combo = Drives();
        combo->setFocus();
        if (combo->currentIndex() == index) QTest::keyClick(combo, index > 0 ? Qt::Key_Up : Qt::Key_Down);
        while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
        QApplication::processEvents();
    }

    void ClickButton(int id) {
        QTest::mouseClick(Button(id), Qt::LeftButton);
        QApplication::processEvents();
    }
    std::string Caption(int id) const { return dlg.GetDlgItem(id)->GetWindowText(); }
};

}  // namespace harness
