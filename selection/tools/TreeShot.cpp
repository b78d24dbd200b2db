// vomarel-tree-shot DIR OUT.png: lays out a small drive under DIR, runs the main dialog over
// it, opens and marks items as a user would (double-clicks and Space in the tree), so that
// the tree shows marked, partially marked and unmarked folders and files, and saves the
// window, frame included. scripts/screenshot-tree.sh runs it under Xvfb.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ScannerDialog.h"
#include "platform/DriveTable.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/UiThread.h"

namespace fs = std::filesystem;

namespace {

// Keeps the event loop running for at least `ms` milliseconds, so that timers and repaints go on
// during the wait; the short sleep keeps the loop from spinning when no events are pending.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "MZ";
}

struct TreeUser {
    QTreeWidget* tree;
    // Descends one level per name, taking the first child whose column 0 text matches exactly.
    // Null when a level lacks the name, as happens while a folder's children are not yet in the
    // tree; an empty list gives the invisible root.
    QTreeWidgetItem* Find(const std::vector<std::string>& names) const {
        QTreeWidgetItem* parent = tree->invisibleRootItem();
        for (const std::string& name : names) {
            QTreeWidgetItem* found = nullptr;
            for (int i = 0; i < parent->childCount() && found == nullptr; ++i)
                if (parent->child(i)->text(0) == QString::fromStdString(name)) found = parent->child(i);
            if (found == nullptr) return nullptr;
            parent = found;
        }
        return parent;
    }
    // Scrolls first, because the item's rectangle is in viewport coordinates and depends on the
    // scroll position. The names must lead to an existing item.
    QPoint At(const std::vector<std::string>& names) const {
        QTreeWidgetItem* item = Find(names);
        tree->scrollToItem(item);
        return tree->visualItemRect(item).center();
    }
    void Click(const std::vector<std::string>& names) const {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, At(names));
    }
    // The position is worked out anew for the second event, as the first click may have scrolled
    // or changed the tree.
    void DoubleClick(const std::vector<std::string>& names) const {
        Click(names);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, At(names));
    }
    // The click makes the item current, which the key press then acts on; the key goes to the tree
    // itself, while mouse events go to its viewport.
    void Space(const std::vector<std::string>& names) const {
        Click(names);
        QTest::keyClick(tree, Qt::Key_Space);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR OUT.png\n", argv[0]);
        return 2;
    }
    // Made absolute before the working directory changes below, or a relative DIR would then point
    // elsewhere.
    const fs::path dir = fs::absolute(argv[1]);
    const fs::path drive = dir / "c";
    // Deletes all of DIR/c, so that files left by an earlier run cannot show up in the tree.
    fs::remove_all(drive);
    for (const char* file :
         {"GAMES/DOOM/DOOM.EXE", "GAMES/RUN.EXE", "GAMES/SETUP.EXE", "TOOLS/ARJ.EXE", "TOOLS/PKZIP.EXE",
          "DOS/EDIT.COM", "WINDOWS/WIN.COM", "COMMAND.COM", "README.TXT"})
        Touch(drive / file);
    // Touch creates only the parents of files, so the empty folder needs its own call.
    fs::create_directories(drive / "GAMES" / "SAVES");
    fs::create_directories(dir / "work");
    std::ofstream(dir / "work" / "sign.dat") << "0\n";
    // LoadSignatures opens "sign.dat" by its relative name, so the working directory must be the
    // one holding the file; its count of 0 announces no signatures.
    fs::current_path(dir / "work");
    DriveTable::Get().Replace({Drive{'c', drive.string()}});

    CWinApp winApp("Vomarel");
    CScannerDialog dialog;
    winApp.m_pMainWnd = &dialog;
    if (!dialog.Create()) {
        std::fprintf(stderr, "vomarel-tree-shot: the dialog could not be created\n");
        return 1;
    }
    Settle(1500);
    TreeUser user{qobject_cast<QTreeWidget*>(WidgetOf(dialog.m_tree))};
    // GAMES has to be opened before its children can be found and marked.
    user.DoubleClick({"GAMES"});
    user.Space({"GAMES", "DOOM"});         // a marked closed folder: its parent shows partial
    user.Space({"GAMES", "RUN.EXE"});      // a marked file
    user.DoubleClick({"GAMES", "SAVES"});  // an opened, empty folder
    user.DoubleClick({"TOOLS"});
    user.Space({"TOOLS"});  // a marked open folder: everything under it marked
    user.Click({"COMMAND.COM"});
    FlushWidgetRefresh();
    Settle(500);

    const CRect r = dialog.GetWindowRect();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabs from the screen by the window's rectangle, since a grab of the widget would lack the
    // frame. Without a screen the pixmap is null, and the run ends in the error branch.
    const QPixmap shot =
        screen != nullptr ? screen->grabWindow(0, r.left, r.top, r.Width(), r.Height()) : QPixmap();
    const bool ok = !shot.isNull() && shot.save(QString::fromLocal8Bit(argv[2]), "PNG");
    if (ok)
        std::printf("%s: %d x %d\n", argv[2], shot.width(), shot.height());
    else
        std::fprintf(stderr, "vomarel-tree-shot: cannot write %s\n", argv[2]);
    dialog.DestroyWindow();
    // The dialog is declared after winApp and so is destroyed first; clearing the pointer keeps
    // winApp from holding a dangling one.
    winApp.m_pMainWnd = nullptr;
    EndUiThreadCalls();
    return ok ? 0 : 1;
}
