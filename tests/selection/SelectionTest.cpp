// The folder tree and the tri-state selection, driven through the real dialog's widgets:
// listing order and filtering, opening folders by double-click, Space and right-click marks
// with their propagation, the selection list's entries, and drive changes.
#include <QtTest>

#include "app/CaptionTicker.h"
#include "app/StateImageList.h"
#include "platform/qt/ControlWidgets.h"
#include "selection/Selection.h"
#include "tests/selection/DialogHarness.h"

using namespace harness;
using Names = std::vector<std::string>;
using Entries = std::vector<std::string>;

namespace {

// The work folder's sign.dat: one signature, so that the dialog starts without a message.
constexpr char kOneSignature[] = "1\nTrojan 4 DE AD BE EF\n";

// c: holds the A/B/F.EXE/G.EXE tree, a listing folder L, an empty folder E and a folder M
// with contents; d: stands for a drive with nothing behind it.
struct Fixture {
    TempDir root;
    TempDir work;
    Fixture() {
        const fs::path c = root.path() / "c";
        WriteBytes(c / "A" / "B" / "F.EXE", "f");
        WriteBytes(c / "A" / "B" / "G.EXE", "g");
        fs::create_directories(c / "E");
        WriteBytes(c / "L" / "B" / "inner.exe", "i");
        fs::create_directories(c / "L" / ".hdir");
        fs::create_directories(c / "L" / "Tool.exe");
        for (const char* name : {"X.EXE", "Y.TXT", "Z.COM", "Setup.Exe", "sitcom", ".hidden.com"})
            WriteBytes(c / "L" / name, name);
        WriteBytes(c / "M" / "N" / "deep.com", "d");
        WriteBytes(c / "M" / "P.EXE", "p");
        WriteBytes(c / "top.com", "t");
        WriteBytes(c / "notes.txt", "n");
        WriteBytes(work.path() / "sign.dat", kOneSignature);
    }
    std::vector<Drive> Drives() const {
        return {{'c', (root.path() / "c").string()}, {'d', (root.path() / "missing").string()}};
    }
};

// The fixture's dialog, run in its work folder, with drive c: chosen.
struct OnDriveC {
    Fixture fx;
    CurrentDir cwd{fx.work.path()};
    Dialog d{fx.Drives()};
    OnDriveC() { d.ChooseDrive(0); }
};

}  // namespace

class SelectionTest : public QObject {
    Q_OBJECT

private slots:
    void startShowsSecondDriveWithNothingBehindIt();
    void listingOrderAndFiltering();
    void abfgSequence();
    void rightClickTogglesTheCurrentItem();
    void otherKeysChangeNoMark();
    void markedClosedFolderOpenedForTheFirstTime();
    void emptyFolderOpenedTwiceIsSearchedEachTime();
    void openAndCloseByDoubleClick();
    void driveChangeDropsEveryMark();
    void picturesAreTheStateIcons();
    void driveListWithoutCurrentEntry();
    void fileUnmarkedInsideAClosedMarkedFolder();
    void namesDifferingOnlyInCaseKeepTheirOwnEntries();
    void removalMatchesTheWholePathOfTheSameItem();
    void splitOrderAndRelistOfAPartialSibling();
};

void SelectionTest::startShowsSecondDriveWithNothingBehindIt() {
    Fixture fx;
    CurrentDir cwd(fx.work.path());
    ResetTickerState();
    Dialog d(fx.Drives());
    QCOMPARE(d.Drives()->count(), 2);
    QCOMPARE(d.Drives()->itemText(0), QString("[-c-]"));
    QCOMPARE(d.Drives()->currentIndex(), 1);
    QCOMPARE(d.Children({}), Names{});
    // No message: the ticker never started.
    QVERIFY(!d.dlg.IsTimerRunning(TICKER_TIMER_ID));
    QCOMPARE(GetTickerState().message, std::string());

    // Choosing the empty drive again: still nothing, still no message.
    d.ChooseDrive(0);
    QVERIFY(!d.Children({}).empty());
    d.ChooseDrive(1);
    QCOMPARE(d.Children({}), Names{});
    QCOMPARE(d.Tree()->topLevelItemCount(), 0);
    QVERIFY(!d.dlg.IsTimerRunning(TICKER_TIMER_ID));
}

void SelectionTest::listingOrderAndFiltering() {
    OnDriveC on;
    Dialog& d = on.d;
    // Top level: folders first, then executable files; notes.txt is not listed.
    QCOMPARE(d.Children({}), (Names{"A", "E", "L", "M", "top.com"}));

    d.DoubleClick({"L"});
    // Folders (hidden ones too, and one named like an executable, listed once) in the
    // search's order, then the executable files: Y.TXT and Setup.Exe are not listed,
    // sitcom is.
    QCOMPARE(d.Children({"L"}), (Names{".hdir", "B", "Tool.exe", ".hidden.com", "X.EXE", "Z.COM", "sitcom"}));
    const std::vector<int> expected{FolderClosed,   FolderClosed,   FolderClosed,  FileUnselected,
                                    FileUnselected, FileUnselected, FileUnselected};
    const Names children = d.Children({"L"});
    for (std::size_t i = 0; i < children.size(); ++i) QCOMPARE(d.State({"L", children[i]}), expected[i]);
    QCOMPARE(d.State({"L"}), int{FolderOpen});
    QVERIFY(d.Expanded({"L"}));
    // The widget shows the same rows, text byte for byte.
    QCOMPARE(d.WidgetItem({"L"})->childCount(), 7);
    QCOMPARE(d.WidgetItem({"L"})->child(6)->text(0), QString("sitcom"));
}

// The A/B/F.EXE/G.EXE cases in one table: each step is a key or click on an item and the
// states of A, B, F.EXE and G.EXE and the selection list after it. A step with `fresh`
// starts again from A and B opened, nothing marked.
void SelectionTest::abfgSequence() {
    struct Step {
        bool fresh;
        const char* action;  // "space" on the target, or "rclick" on the target
        Names target;
        int a, b, f, g;
        Entries list;
    };
    const Names A{"A"}, B{"A", "B"}, F{"A", "B", "F.EXE"}, G{"A", "B", "G.EXE"};
    const std::string cA = "c:\\A\\", cF = "c:\\A\\B\\F.EXE", cG = "c:\\A\\B\\G.EXE";
    const std::vector<Step> steps{
        {true, "space", A, 3, 3, 6, 6, {cA}},
        {false, "space", F, 4, 4, 5, 6, {cG}},
        {false, "space", F, 4, 4, 6, 6, {cG, cF}},
        {false, "space", A, 2, 2, 5, 5, {}},
        {true, "space", F, 2, 4, 6, 5, {cF}},
        {false, "space", F, 2, 4, 5, 5, {}},
        {true, "space", F, 2, 4, 6, 5, {cF}},
        {false, "space", A, 3, 3, 6, 6, {cF, cA}},
        {false, "space", G, 4, 4, 6, 5, {cF, cF}},
        {false, "space", F, 4, 4, 5, 5, {cF}},
        // A toggle of a FolderPartial folder clears what is below it; the stale copy stays.
        {false, "space", A, 2, 2, 5, 5, {cF}},
        // Marking A again: mark mode removes the entry of each unmarked item it marks, so the
        // stale copy goes and A's entry alone stands.
        {false, "space", A, 3, 3, 6, 6, {cA}},
        // The right-click path is the same toggle; marking B makes its open parent partial.
        {true, "rclick", B, 4, 3, 6, 6, {"c:\\A\\B\\"}},
        {false, "rclick", G, 4, 4, 6, 5, {cF}},
    };

    Fixture fx;
    CurrentDir cwd(fx.work.path());
    Dialog d(fx.Drives());
    int number = 0;
    for (const Step& s : steps) {
        ++number;
        if (s.fresh) {
            d.ChooseDrive(0);
            d.DoubleClick(A);
            d.DoubleClick(B);
            QCOMPARE(d.State(A), int{FolderOpen});
            QCOMPARE(d.State(B), int{FolderOpen});
        }
        if (std::string(s.action) == "space") {
            d.SpaceOn(s.target);
        } else {
            d.Click(s.target);
            d.RightClick(s.target);
        }
        const QString where = QString("step %1").arg(number);
        QVERIFY2(d.State(A) == s.a, qPrintable(where + " A"));
        QVERIFY2(d.State(B) == s.b, qPrintable(where + " B"));
        QVERIFY2(d.State(F) == s.f, qPrintable(where + " F.EXE"));
        QVERIFY2(d.State(G) == s.g, qPrintable(where + " G.EXE"));
        QVERIFY2(d.SelectionEntries() == s.list, qPrintable(where + " list"));
    }
}

void SelectionTest::rightClickTogglesTheCurrentItem() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"A"});
    d.DoubleClick({"A", "B"});
    d.Click({"A", "B", "F.EXE"});
    d.RightClick({"A", "B", "G.EXE"});
    QCOMPARE(d.State({"A", "B", "F.EXE"}), int{FileSelected});
    QCOMPARE(d.State({"A", "B", "G.EXE"}), int{FileUnselected});
    QCOMPARE(d.SelectionEntries(), Entries{"c:\\A\\B\\F.EXE"});
    // The click did not make G.EXE current.
    QCOMPARE(d.dlg.m_tree.GetSelectedItem(), d.Item({"A", "B", "F.EXE"}));
}

void SelectionTest::otherKeysChangeNoMark() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"A"});
    d.DoubleClick({"A", "B"});
    d.Click({"A", "B", "F.EXE"});
    // A typed letter does not search the tree: G would otherwise move to G.EXE.
    d.Key(Qt::Key_G);
    d.Key(Qt::Key_Return);
    QCOMPARE(d.dlg.m_tree.GetSelectedItem(), d.Item({"A", "B", "F.EXE"}));
    // Arrow keys still move.
    d.Key(Qt::Key_Down);
    QCOMPARE(d.dlg.m_tree.GetSelectedItem(), d.Item({"A", "B", "G.EXE"}));
    for (const Names& n : {Names{"A"}, Names{"A", "B"}}) QCOMPARE(d.State(n), int{FolderOpen});
    QCOMPARE(d.State({"A", "B", "F.EXE"}), int{FileUnselected});
    QCOMPARE(d.SelectionEntries(), Entries{});
    // Space on the item the arrow reached marks that one.
    d.Space();
    QCOMPARE(d.SelectionEntries(), Entries{"c:\\A\\B\\G.EXE"});
}

void SelectionTest::markedClosedFolderOpenedForTheFirstTime() {
    OnDriveC on;
    Dialog& d = on.d;
    d.SpaceOn({"M"});
    QCOMPARE(d.State({"M"}), int{FolderClosedSelected});
    QCOMPARE(d.SelectionEntries(), Entries{"c:\\M\\"});

    d.DoubleClick({"M"});
    QCOMPARE(d.Children({"M"}), (Names{"N", "P.EXE"}));
    QCOMPARE(d.State({"M", "N"}), int{FolderClosedSelected});
    QCOMPARE(d.State({"M", "P.EXE"}), int{FileSelected});
    QCOMPARE(d.State({"M"}), int{FolderOpenSelected});
    QVERIFY(d.Expanded({"M"}));
    // The folder's own entry covers the new items.
    QCOMPARE(d.SelectionEntries(), Entries{"c:\\M\\"});

    // Opening the marked sub-folder marks its contents as well.
    d.DoubleClick({"M", "N"});
    QCOMPARE(d.State({"M", "N", "deep.com"}), int{FileSelected});
    QCOMPARE(d.State({"M", "N"}), int{FolderOpenSelected});
    QCOMPARE(d.SelectionEntries(), Entries{"c:\\M\\"});
}

void SelectionTest::emptyFolderOpenedTwiceIsSearchedEachTime() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"E"});
    QCOMPARE(d.State({"E"}), int{FolderOpen});
    QCOMPARE(d.Children({"E"}), Names{});
    d.DoubleClick({"E"});
    QCOMPARE(d.State({"E"}), int{FolderOpen});
    QCOMPARE(d.Children({"E"}), Names{});

    // A folder without children is searched again at every double-click; what has appeared
    // meanwhile is listed, unmarked even under a marked folder.
    d.SpaceOn({"E"});
    QCOMPARE(d.State({"E"}), int{FolderOpenSelected});
    WriteBytes(on.fx.root.path() / "c" / "E" / "new.exe", "n");
    d.DoubleClick({"E"});
    QCOMPARE(d.Children({"E"}), Names{"new.exe"});
    QCOMPARE(d.State({"E", "new.exe"}), int{FileUnselected});
    QCOMPARE(d.State({"E"}), int{FolderOpenSelected});
    QCOMPARE(d.SelectionEntries(), Entries{"c:\\E\\"});
}

void SelectionTest::openAndCloseByDoubleClick() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"A"});
    QCOMPARE(d.State({"A"}), int{FolderOpen});
    QVERIFY(d.Expanded({"A"}));
    // A folder with children: the picture and the expansion toggle, nothing is listed again.
    d.DoubleClick({"A"});
    QCOMPARE(d.State({"A"}), int{FolderClosed});
    QVERIFY(!d.Expanded({"A"}));
    QCOMPARE(d.Children({"A"}), Names{"B"});
    d.DoubleClick({"A"});
    QCOMPARE(d.State({"A"}), int{FolderOpen});
    QVERIFY(d.Expanded({"A"}));

    // A FolderPartial folder keeps its picture; its expansion still toggles.
    d.DoubleClick({"A", "B"});
    d.SpaceOn({"A", "B", "F.EXE"});
    QCOMPARE(d.State({"A", "B"}), int{FolderPartial});
    d.DoubleClick({"A", "B"});
    QCOMPARE(d.State({"A", "B"}), int{FolderPartial});
    QVERIFY(!d.Expanded({"A", "B"}));

    // A double-click on a file changes nothing.
    d.DoubleClick({"top.com"});
    QCOMPARE(d.State({"top.com"}), int{FileUnselected});
    QCOMPARE(d.Children({"top.com"}), Names{});
}

void SelectionTest::driveChangeDropsEveryMark() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"A"});
    d.SpaceOn({"A", "B"});
    d.SpaceOn({"top.com"});
    QCOMPARE(d.SelectionEntries(), (Entries{"c:\\A\\B\\", "c:\\top.com"}));
    d.ChooseDrive(1);
    QCOMPARE(d.Children({}), Names{});
    QCOMPARE(d.SelectionEntries(), Entries{});
    d.ChooseDrive(0);
    QCOMPARE(d.Children({}), (Names{"A", "E", "L", "M", "top.com"}));
    for (const Names& n : {Names{"A"}, Names{"E"}, Names{"L"}, Names{"M"}})
        QCOMPARE(d.State(n), int{FolderClosed});
    QCOMPARE(d.State({"top.com"}), int{FileUnselected});
    QCOMPARE(d.SelectionEntries(), Entries{});
}

void SelectionTest::picturesAreTheStateIcons() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"A"});
    d.DoubleClick({"A", "B"});
    d.SpaceOn({"A", "B", "F.EXE"});
    d.SpaceOn({"M"});
    d.DoubleClick({"M"});
    d.DoubleClick({"L"});
    d.SpaceOn({"L", "B"});
    // One item in each of the seven states; each shows the state image list's icon k.
    const std::vector<std::pair<Names, int>> items{
        {{"E"}, FolderClosed},
        {{"L", "B"}, FolderClosedSelected},
        {{"A"}, FolderOpen},
        {{"M"}, FolderOpenSelected},
        {{"A", "B"}, FolderPartial},
        {{"A", "B", "G.EXE"}, FileUnselected},
        {{"A", "B", "F.EXE"}, FileSelected},
    };
    QCOMPARE(TheStateImageList().GetImageCount(), 7);
    for (const auto& [names, state] : items) {
        QCOMPARE(d.State(names), state);
        const QImage shown = d.WidgetItem(names)->icon(0).pixmap(16, 16).toImage();
        const QImage expected = QIconOf(TheStateImageList().GetIcon(state)).pixmap(16, 16).toImage();
        QVERIFY(!expected.isNull());
        QVERIFY2(shown == expected, names.back().c_str());
    }
    // The seven pictures differ from each other.
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j)
            QVERIFY(QIconOf(TheStateImageList().GetIcon(i)).pixmap(16, 16).toImage() !=
                    QIconOf(TheStateImageList().GetIcon(j)).pixmap(16, 16).toImage());
}

// With no current entry the drive list's first entry names the drive; with no entries at
// all the tree is empty and nothing can be marked.
void SelectionTest::driveListWithoutCurrentEntry() {
    Fixture fx;
    CurrentDir cwd(fx.work.path());
    {
        Dialog d({{'c', (fx.root.path() / "c").string()}});
        QCOMPARE(d.Drives()->currentIndex(), 0);
        QCOMPARE(d.Children({}), (Names{"A", "E", "L", "M", "top.com"}));
        d.dlg.m_drive.SetCurSel(-1);
        d.DoubleClick({"A"});
        QCOMPARE(d.Children({"A"}), Names{"B"});
        d.SpaceOn({"A", "B"});
        QCOMPARE(d.SelectionEntries(), Entries{"c:\\A\\B\\"});
        QCOMPARE(CurrentDrivePrefix(), std::string("c:\\"));
        d.SpaceOn({"A", "B"});
        QCOMPARE(d.SelectionEntries(), Entries{});
    }
    {
        Dialog d({});
        QCOMPARE(d.Drives()->count(), 0);
        QCOMPARE(d.Tree()->topLevelItemCount(), 0);
        QCOMPARE(DrivePrefixOfDriveList(d.dlg.m_drive), std::string());
        QTest::keyClick(d.Tree(), Qt::Key_Space);
        QCOMPARE(d.SelectionEntries(), Entries{});
    }
}

// A FolderClosedSelected folder opened with the tree's own keys: unmarking a file inside it
// leaves the folder marked and its entry in place.
void SelectionTest::fileUnmarkedInsideAClosedMarkedFolder() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"M"});
    d.SpaceOn({"M"});
    d.DoubleClick({"M"});
    QCOMPARE(d.State({"M"}), int{FolderClosedSelected});
    QVERIFY(!d.Expanded({"M"}));
    d.Key(Qt::Key_Right);  // the tree's keyboard command expands it, the picture stays
    QVERIFY(d.Expanded({"M"}));
    QCOMPARE(d.State({"M"}), int{FolderClosedSelected});
    d.SpaceOn({"M", "P.EXE"});
    QCOMPARE(d.State({"M", "P.EXE"}), int{FileUnselected});
    QCOMPARE(d.State({"M"}), int{FolderClosedSelected});
    QCOMPARE(d.State({"M", "N"}), int{FolderClosedSelected});
    QCOMPARE(d.SelectionEntries(), Entries{"c:\\M\\"});
}

// The host's names are case-sensitive: folders Foo and FOO, and files x.exe and X.EXE in one
// folder, are different items, and unmarking one takes away its own entry, never the other's
// (which would leave an item that shows marked unscanned, and one that shows unmarked scanned).
void SelectionTest::namesDifferingOnlyInCaseKeepTheirOwnEntries() {
    TempDir root;
    TempDir work;
    CurrentDir cwd(work.path());
    WriteBytes(work.path() / "sign.dat", kOneSignature);
    const fs::path c = root.path() / "c";
    WriteBytes(c / "Foo" / "f.exe", "f");
    WriteBytes(c / "FOO" / "g.exe", "g");
    WriteBytes(c / "P" / "x.exe", "x");
    WriteBytes(c / "P" / "X.EXE", "X");
    Dialog d({{'c', c.string()}});
    d.DoubleClick({"P"});

    struct Step {
        Names target;
        int foo, FOO, p, x, X;
        Entries list;
    };
    const std::string cFoo = "c:\\Foo\\", cFOO = "c:\\FOO\\", cP = "c:\\P\\", cx = "c:\\P\\x.exe";
    const std::vector<Step> steps{
        {{"Foo"}, 1, 0, 2, 5, 5, {cFoo}},
        {{"FOO"}, 1, 1, 2, 5, 5, {cFoo, cFOO}},
        {{"FOO"}, 1, 0, 2, 5, 5, {cFoo}},
        {{"P"}, 1, 0, 3, 6, 6, {cFoo, cP}},
        // The split gives x.exe an entry of its own; X.EXE has none to lose.
        {{"P", "X.EXE"}, 1, 0, 4, 6, 5, {cFoo, cx}},
        {{"P", "x.exe"}, 1, 0, 4, 5, 5, {cFoo}},
    };
    int number = 0;
    for (const Step& s : steps) {
        ++number;
        d.SpaceOn(s.target);
        const QString where = QString("step %1").arg(number);
        QVERIFY2(d.State({"Foo"}) == s.foo, qPrintable(where + " Foo"));
        QVERIFY2(d.State({"FOO"}) == s.FOO, qPrintable(where + " FOO"));
        QVERIFY2(d.State({"P"}) == s.p, qPrintable(where + " P"));
        QVERIFY2(d.State({"P", "x.exe"}) == s.x, qPrintable(where + " x.exe"));
        QVERIFY2(d.State({"P", "X.EXE"}) == s.X, qPrintable(where + " X.EXE"));
        QVERIFY2(d.SelectionEntries() == s.list, qPrintable(where + " list"));
    }
}

// Which entry a removal deletes: the first one, from the top, whose whole text is the item's
// path under the current drive prefix; the drive letter in either case, the names as the
// host spells them (see the case test above). A row per case, on the real tree and list.
void SelectionTest::removalMatchesTheWholePathOfTheSameItem() {
    OnDriveC on;
    Dialog& d = on.d;
    d.DoubleClick({"A"});
    d.DoubleClick({"A", "B"});
    QCOMPARE(d.Children({"A", "B"}), (Names{"F.EXE", "G.EXE"}));

    struct Case {
        const char* what;
        Names item;
        std::string prefix;  // the current drive prefix
        Entries before, after;
    };
    const std::string b = "c:\\A\\B\\", f = "c:\\A\\B\\F.EXE";
    const std::vector<Case> cases{
        {"same folder path", {"A", "B"}, "c:\\", {b}, {}},
        {"same file path", {"A", "B", "F.EXE"}, "c:\\", {f}, {}},
        {"drive letter in the other case", {"A", "B"}, "c:\\", {"C:\\A\\B\\"}, {}},
        {"names in another case",
         {"A", "B"},
         "c:\\",
         {"c:\\a\\b\\", "c:\\A\\b\\"},
         {"c:\\a\\b\\", "c:\\A\\b\\"}},
        {"file name in another case", {"A", "B", "F.EXE"}, "c:\\", {"c:\\A\\B\\f.exe"}, {"c:\\A\\B\\f.exe"}},
        {"the entry is a prefix of the path",
         {"A", "B"},
         "c:\\",
         {"c:\\A\\", "c:\\A\\B"},
         {"c:\\A\\", "c:\\A\\B"}},
        {"the path is a prefix of the entry", {"A", "B"}, "c:\\", {f, "c:\\A\\B\\x\\"}, {f, "c:\\A\\B\\x\\"}},
        {"folder against a file's entry", {"A", "B"}, "c:\\", {"c:\\A\\B"}, {"c:\\A\\B"}},
        {"file against a folder's entry", {"A", "B", "F.EXE"}, "c:\\", {f + "\\"}, {f + "\\"}},
        {"first match from the top only", {"A", "B"}, "c:\\", {"c:\\E\\", b, f, b}, {"c:\\E\\", f, b}},
        {"no entry matches", {"A", "B"}, "c:\\", {}, {}},
        {"another drive's entry", {"A", "B"}, "c:\\", {"d:\\A\\B\\"}, {"d:\\A\\B\\"}},
        {"the current drive prefix, not the drive list", {"A", "B"}, "d:\\", {b, "d:\\A\\B\\"}, {b}},
    };
    for (const Case& c : cases) {
        d.dlg.m_selection.DeleteAllItems();
        for (std::size_t i = 0; i < c.before.size(); ++i)
            d.dlg.m_selection.InsertItem(static_cast<int>(i), c.before[i]);
        SetCurrentDrivePrefix(c.prefix);
        HTREEITEM item = d.Item(c.item);
        QVERIFY2(item != nullptr, c.what);
        RemoveFromSelection(d.dlg.m_selection, d.dlg.m_tree, item);
        QVERIFY2(d.SelectionEntries() == c.after, c.what);
    }
}

// The order of the entries a split adds: the levels from the top-level ancestor down, and at
// each level the siblings after the unmarked item from the next one on, then those before it
// from the nearest one back; a FolderPartial sibling re-lists
// what is marked inside it, the items inside a marked folder before the folder itself.
void SelectionTest::splitOrderAndRelistOfAPartialSibling() {
    TempDir root;
    TempDir work;
    CurrentDir cwd(work.path());
    WriteBytes(work.path() / "sign.dat", kOneSignature);
    const fs::path c = root.path() / "c";
    for (const char* name : {"a.exe", "b.exe", "c.exe", "d.exe"}) WriteBytes(c / "R" / name, name);
    fs::create_directories(c / "E");
    WriteBytes(c / "T" / "U" / "u.exe", "u");
    WriteBytes(c / "T" / "U" / "v.exe", "v");
    WriteBytes(c / "T" / "t.exe", "t");
    Dialog d({{'c', c.string()}});

    // Two levels split, from the top-level ancestor down: T's other items first, then U's.
    d.DoubleClick({"T"});
    d.DoubleClick({"T", "U"});
    d.SpaceOn({"T"});
    d.SpaceOn({"T", "U", "u.exe"});
    QCOMPARE(d.State({"T"}), int{FolderPartial});
    QCOMPARE(d.State({"T", "U"}), int{FolderPartial});
    QCOMPARE(d.SelectionEntries(), (Entries{"c:\\T\\t.exe", "c:\\T\\U\\v.exe"}));
    d.SpaceOn({"T"});  // a toggle of FolderPartial clears T again
    QCOMPARE(d.SelectionEntries(), Entries{});

    // R marked, then c.exe unmarked: d.exe, then b.exe and a.exe.
    d.DoubleClick({"R"});
    d.SpaceOn({"R"});
    d.SpaceOn({"R", "c.exe"});
    QCOMPARE(d.State({"R"}), int{FolderPartial});
    QCOMPARE(d.SelectionEntries(), (Entries{"c:\\R\\d.exe", "c:\\R\\b.exe", "c:\\R\\a.exe"}));

    // A FolderPartial folder Q inside the marked folder E: E is marked while empty, then
    // Q and s.exe appear in it and are listed unmarked; inside Q the folder M is marked.
    d.DoubleClick({"E"});
    d.SpaceOn({"E"});
    WriteBytes(c / "E" / "Q" / "M" / "m.exe", "m");
    WriteBytes(c / "E" / "Q" / "q.exe", "q");
    WriteBytes(c / "E" / "s.exe", "s");
    d.DoubleClick({"E"});
    d.DoubleClick({"E", "Q"});
    d.DoubleClick({"E", "Q", "M"});
    d.SpaceOn({"E", "s.exe"});
    d.SpaceOn({"E", "Q", "M"});
    QCOMPARE(d.State({"E"}), int{FolderOpenSelected});
    QCOMPARE(d.State({"E", "Q"}), int{FolderPartial});
    const std::string cE = "c:\\E\\", cM = "c:\\E\\Q\\M\\", cm = "c:\\E\\Q\\M\\m.exe", cs = "c:\\E\\s.exe";
    const Entries r{"c:\\R\\d.exe", "c:\\R\\b.exe", "c:\\R\\a.exe"};
    Entries before = r;
    before.insert(before.end(), {cE, cs, cM});
    QCOMPARE(d.SelectionEntries(), before);

    // Unmarking s.exe splits E: Q re-lists m.exe and then M (M now listed twice), E's entry
    // goes, then s.exe's own.
    d.SpaceOn({"E", "s.exe"});
    Entries after = r;
    after.insert(after.end(), {cM, cm, cM});
    QCOMPARE(d.SelectionEntries(), after);
    QCOMPARE(d.State({"E"}), int{FolderPartial});
    QCOMPARE(d.State({"E", "Q"}), int{FolderPartial});
    QCOMPARE(d.State({"E", "Q", "M"}), int{FolderOpenSelected});
    QCOMPARE(d.State({"E", "Q", "M", "m.exe"}), int{FileSelected});
    QCOMPARE(d.State({"E", "Q", "q.exe"}), int{FileUnselected});
    QCOMPARE(d.State({"E", "s.exe"}), int{FileUnselected});
}

QTEST_MAIN(SelectionTest)
#include "SelectionTest.moc"
