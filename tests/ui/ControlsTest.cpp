// The controls of the layer on real widgets: template geometry, radio groups, mirrored state
// read and written from another thread, the 64-bit progress bar, list rows, the tree's
// byte-exact items and notifications, and the combo box.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/qt/QtAccess.h"
#include "platform/ui/Controls.h"
#include "tests/ui/TestDialog.h"

using namespace testtmpl;

namespace {
// Null when the control's widget is not a QTreeWidget.
QTreeWidget* TreeWidgetOf(CWnd* tree) { return qobject_cast<QTreeWidget*>(WidgetOf(tree)); }
}  // namespace

// Qt Test runs each private slot as a test of its own, with init() before and cleanup() after it.
// Every test therefore starts with a new dialog, and nothing it puts in a control or in the
// dialog's records reaches the next one.
class ControlsTest : public QObject {
    Q_OBJECT

private:
    TestDialog* dlg = nullptr;

private slots:
    void init() {
        dlg = new TestDialog();
        QVERIFY(dlg->Create());
    }
    void cleanup() {
        delete dlg;
        // Leaves no dangling pointer between two tests.
        dlg = nullptr;
    }

    void templateGeometryInPixels() {
        // 1.5 pixels per horizontal unit, 1.625 per vertical unit, rounded.
        struct Case {
            int id;
            QRect expected;
        };
        // By these ratios 5 units across are 7.5 pixels and round to 8, 50 units are 75, and 14
        // units down are 22.75 and round to 23.
        const Case cases[] = {
            {kButton, QRect(8, 8, 75, 23)},
            {kEdit, QRect(90, 8, 90, 20)},
            {kTree, QRect(8, 130, 150, 130)},
            {kProgress, QRect(323, 130, 15, 130)},
        };
        for (const Case& c : cases) QCOMPARE(WidgetOf(dlg->GetDlgItem(c.id))->geometry(), c.expected);
        // The combo box keeps its closed height; the template's includes the dropped list.
        QWidget* combo = WidgetOf(dlg->GetDlgItem(kCombo));
        QCOMPARE(combo->pos(), QPoint(188, 8));
        QVERIFY(combo->height() < DialogUnitsToPixelsY(60));
        // The client area is the template's size.
        QCOMPARE(WidgetOf(dlg)->size(), QSize(360, 276));
    }

    void controlsHaveTheirClass() {
        // GetDlgItem gives a plain CWnd*, so dynamic_cast shows the real class. The static_casts
        // in the tests below depend on these results.
        QVERIFY(dynamic_cast<CButton*>(dlg->GetDlgItem(kButton)) != nullptr);
        QVERIFY(dynamic_cast<CTreeCtrl*>(dlg->GetDlgItem(kTree)) != nullptr);
        QVERIFY(dynamic_cast<CListCtrl*>(dlg->GetDlgItem(kList)) != nullptr);
        QVERIFY(dynamic_cast<CProgressCtrl*>(dlg->GetDlgItem(kProgress)) != nullptr);
        QVERIFY(dynamic_cast<CComboBox*>(dlg->GetDlgItem(kCombo)) != nullptr);
        QCOMPARE(dlg->GetDlgItem(kButton)->GetDlgCtrlID(), kButton);
        // An id that no control has must give null rather than some other control.
        QVERIFY(dlg->GetDlgItem(4711) == nullptr);
        // Qt turns autoDefault on for push buttons in a dialog, which would let Enter press
        // whichever one has the focus.
        QVERIFY(!qobject_cast<QPushButton*>(WidgetOf(dlg->GetDlgItem(kOk)))->autoDefault());
    }

    void radioGroupsFollowTheTemplatesGroupFlags() {
        // Group B is set first so that the clicks in group A have something to disturb: Qt by
        // default makes all radio buttons with the same parent exclude each other.
        dlg->CheckRadioButton(kRadioB1, kRadioB2, kRadioB2);
        // Two clicks are needed: the second has to clear the first button as well as set its own.
        QTest::mouseClick(WidgetOf(dlg->GetDlgItem(kRadioA1)), Qt::LeftButton);
        QTest::mouseClick(WidgetOf(dlg->GetDlgItem(kRadioA2)), Qt::LeftButton);
        QVERIFY(dlg->IsDlgButtonChecked(kRadioA2));
        QVERIFY(!dlg->IsDlgButtonChecked(kRadioA1));
        QVERIFY(dlg->IsDlgButtonChecked(kRadioB2));  // the other group is untouched
        QCOMPARE(dlg->GetCheckedRadioButton(kRadioA1, kRadioA2), kRadioA2);
        // From code: the widgets follow, and a radio button can be unchecked.
        dlg->CheckRadioButton(kRadioA1, kRadioA2, kRadioA1);
        QVERIFY(qobject_cast<QRadioButton*>(WidgetOf(dlg->GetDlgItem(kRadioA1)))->isChecked());
        QVERIFY(!qobject_cast<QRadioButton*>(WidgetOf(dlg->GetDlgItem(kRadioA2)))->isChecked());
        // An exclusive group in Qt refuses to uncheck its checked button, so this call has to get
        // round that rule for the widget to follow.
        dlg->CheckDlgButton(kRadioA1, false);
        QVERIFY(!qobject_cast<QRadioButton*>(WidgetOf(dlg->GetDlgItem(kRadioA1)))->isChecked());
        // 0 stands for no checked button in the range.
        QCOMPARE(dlg->GetCheckedRadioButton(kRadioA1, kRadioA2), 0);
    }

    void userInputReachesTheMirror() {
        QTest::mouseClick(WidgetOf(dlg->GetDlgItem(kCheck)), Qt::LeftButton);
        QVERIFY(dlg->IsDlgButtonChecked(kCheck));
        // Comparing the whole list also shows that one click notifies once.
        QCOMPARE(dlg->events, std::vector<std::string>{"Check"});
        QTest::keyClicks(WidgetOf(dlg->GetDlgItem(kEdit)), "log.txt");
        QCOMPARE(dlg->GetDlgItemText(kEdit), std::string("log.txt"));
        // The other direction: text set from code has to be in the widget at once, as no events
        // are processed before the check.
        dlg->SetDlgItemText(kEdit, "other");
        QCOMPARE(qobject_cast<QLineEdit*>(WidgetOf(dlg->GetDlgItem(kEdit)))->text(), QString("other"));
        // Both sides are checked, since the widget and the control's own state could disagree.
        dlg->GetDlgItem(kEdit)->EnableWindow(false);
        QVERIFY(!WidgetOf(dlg->GetDlgItem(kEdit))->isEnabled());
        QVERIFY(!dlg->GetDlgItem(kEdit)->IsWindowEnabled());
    }

    void anotherThreadReadsAndWritesAtOnceAndTheWidgetFollows() {
        CWnd* button = dlg->GetDlgItem(kButton);
        auto* progress = static_cast<CProgressCtrl*>(dlg->GetDlgItem(kProgress));
        auto* list = static_cast<CListCtrl*>(dlg->GetDlgItem(kList));
        list->InsertColumn(0, "FileName", 100);
        // The worker writes these plain variables and this thread reads them only after join(), so
        // they need no lock.
        std::string seen;
        bool checkSeen = false;
        dlg->CheckDlgButton(kCheck, true);
        std::thread worker([&] {
            button->SetWindowText("Stop");
            seen = button->GetWindowText();  // the write is visible to the writer at once
            checkSeen = dlg->IsDlgButtonChecked(kCheck);
            progress->SetRange32(0, 1000);
            // 100 steps of 5 end at 500, half of the range, so no step is cut off at the end.
            for (int i = 0; i < 100; ++i) progress->DeltaPos(5);
            for (int i = 0; i < 50; ++i) list->InsertItem(i, "row " + std::to_string(i));
        });
        // This thread runs no event loop while it joins. A worker call that waited for it would
        // hang the test here.
        worker.join();  // the worker never waited for this thread
        QCOMPARE(seen, std::string("Stop"));
        QVERIFY(checkSeen);
        // The controls' own state is complete as soon as the worker ends, so these two checks do
        // not wait.
        QCOMPARE(progress->GetPos(), std::int64_t{500});
        QCOMPARE(list->GetItemCount(), 50);
        auto* bar = qobject_cast<QProgressBar*>(WidgetOf(progress));
        auto* view = qobject_cast<QTreeView*>(WidgetOf(list));
        // The widgets catch up only when events are processed, which QTRY_COMPARE does while it
        // repeats the comparison.
        QTRY_COMPARE(qobject_cast<QPushButton*>(WidgetOf(button))->text(), QString("Stop"));
        QTRY_COMPARE(bar->value(), 500);
        QTRY_COMPARE(view->model()->rowCount(), 50);
        // No waiting here: the row count above has already been reached.
        QCOMPARE(view->model()->index(49, 0).data().toString(), QString("row 49"));
    }

    void progressKeepsSixtyFourBitsAndStaysInRange() {
        auto* progress = static_cast<CProgressCtrl*>(dlg->GetDlgItem(kProgress));
        auto* bar = qobject_cast<QProgressBar*>(WidgetOf(progress));
        // 3 GiB is 3,221,225,472, more than the 2,147,483,647 that the int of a QProgressBar can
        // hold. The bar therefore has to show a scaled value while the control keeps the exact
        // one.
        const std::int64_t gib = std::int64_t{1} << 30;
        // A run of 3 GiB in 100,000-byte steps ends at the end of the bar.
        progress->SendMessage(PBM_SETRANGE32, 0, 3 * gib);
        // PBM_SETPOS answers the position before the call.
        QCOMPARE(progress->SendMessage(PBM_SETPOS, 0, 0), LRESULT{0});
        std::int64_t done = 0;
        while (done < 3 * gib) {
            // The last step is shorter: 32,212 full steps leave 25,472 bytes, and the sum then
            // meets the end exactly without help from the clamping that is tested further down.
            const std::int64_t step = std::min<std::int64_t>(100000, 3 * gib - done);
            progress->SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(step), 0);
            done += step;
        }
        QCOMPARE(progress->GetPos(), 3 * gib);
        // Compared with the bar's own maximum, so the test does not depend on the scale chosen for
        // the widget.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->maximum() > 0);
        // Half way shows half the bar.
        progress->SetPos(3 * gib / 2);
        // On the dialog's thread the widget follows at once, so no QTRY_COMPARE is needed.
        QCOMPARE(bar->value(), bar->maximum() / 2);
        // DELTAPOS answers the previous position; a step past the end stops at the end,
        // one before the start at the start.
        QCOMPARE(progress->SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(4 * gib), 0), LRESULT{3 * gib / 2});
        QCOMPARE(progress->GetPos(), 3 * gib);
        // From 3 GiB this would lead to -2 GiB, so the position stops at 0.
        progress->DeltaPos(-5 * gib);
        QCOMPARE(progress->GetPos(), std::int64_t{0});
        // An empty range leaves an empty bar.
        progress->SetRange32(0, 0);
        // With a range of length 0, scaling has nothing to divide by, and the step has nowhere to
        // go.
        progress->DeltaPos(100);
        QCOMPARE(progress->GetPos(), std::int64_t{0});
        QCOMPARE(bar->value(), 0);
    }

    void listRowsColumnsAndNextRow() {
        auto* list = static_cast<CListCtrl*>(dlg->GetDlgItem(kList));
        auto* view = qobject_cast<QTreeView*>(WidgetOf(list));
        // InsertColumn answers the index of the new column.
        QCOMPARE(list->InsertColumn(0, "FileName", 190), 0);
        QCOMPARE(list->InsertColumn(1, "Event", 129), 1);
        QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QString("Event"));
        QCOMPARE(view->columnWidth(0), 190);
        QCOMPARE(list->InsertItem(0, "c:\\a.exe"), 0);
        QCOMPARE(list->InsertItem(5, "c:\\c.exe"), 1);  // clamped to the end
        // The row that was at 1 moves down, so c.exe is now row 2. The texts read below confirm
        // the order.
        QCOMPARE(list->InsertItem(1, "c:\\b.exe"), 1);  // before the last
        QVERIFY(list->SetItemText(1, 1, "Infected by COM"));
        // Three rows and two columns exist, so row 3 and column 2 are each the first index out of
        // range.
        QVERIFY(!list->SetItemText(3, 1, "no such row"));
        QVERIFY(!list->SetItemText(0, 2, "no such column"));
        QCOMPARE(list->GetItemText(0, 0), std::string("c:\\a.exe"));
        QCOMPARE(list->GetItemText(1, 0), std::string("c:\\b.exe"));
        QCOMPARE(list->GetItemText(2, 0), std::string("c:\\c.exe"));
        QCOMPARE(list->GetItemText(1, 1), std::string("Infected by COM"));
        // A cell that was never set and a row that does not exist both read as empty, so the text
        // alone cannot tell them apart.
        QCOMPARE(list->GetItemText(0, 1), std::string());
        QCOMPARE(list->GetItemText(7, 0), std::string());
        QCOMPARE(view->model()->rowCount(), 3);
        QCOMPARE(view->model()->index(1, 1).data().toString(), QString("Infected by COM"));
        // The next-row walk, also by message.
        QCOMPARE(list->GetNextItem(-1, LVNI_ALL), 0);
        QCOMPARE(list->GetNextItem(0, LVNI_ALL), 1);
        QCOMPARE(list->GetNextItem(2, LVNI_ALL), -1);
        // The -1 travels through an unsigned WPARAM and has to arrive as -1 again.
        QCOMPARE(list->SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_ALL), LRESULT{0});
        QCOMPARE(list->SendMessage(LVM_GETITEMCOUNT), LRESULT{3});
        // Ensure-visible fails only for a row that does not exist.
        QCOMPARE(list->SendMessage(LVM_ENSUREVISIBLE, 2, 0), LRESULT{1});
        QCOMPARE(list->SendMessage(LVM_ENSUREVISIBLE, 3, 0), LRESULT{0});
        QVERIFY(!list->EnsureVisible(-1, false));
        QCOMPARE(list->SendMessage(LVM_SCROLL, 0, 1), LRESULT{1});
        QVERIFY(list->DeleteItem(0));
        // The rows below a deleted one move up, so the old row 1 now answers as row 0.
        QCOMPARE(list->GetItemText(0, 0), std::string("c:\\b.exe"));
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(list->SendMessage(LVM_DELETEALLITEMS), LRESULT{1});
        QCOMPARE(list->GetItemCount(), 0);
        QCOMPARE(view->model()->rowCount(), 0);
        // On an empty list the walk ends at its first step.
        QCOMPARE(list->GetNextItem(-1, LVNI_ALL), -1);
    }

    void manyRowsFromAnotherThreadArriveInBulk() {
        auto* list = static_cast<CListCtrl*>(dlg->GetDlgItem(kList));
        auto* view = qobject_cast<QTreeView*>(WidgetOf(list));
        list->InsertColumn(0, "FileName", 100);
        std::thread worker([&] {
            // Each row is appended at its own index, so the text of the last row also shows that
            // the order was kept.
            for (int i = 0; i < 100000; ++i) list->InsertItem(i, std::to_string(i));
        });
        worker.join();
        // The rows pile up while this thread joins. QTRY_COMPARE gives up after five seconds by
        // default, so the model has to take in all 100,000 within that time.
        QTRY_COMPARE(view->model()->rowCount(), 100000);
        QCOMPARE(view->model()->index(99999, 0).data().toString(), QString("99999"));
    }

    void treeKeepsTextBytesAndWalks() {
        auto* tree = static_cast<CTreeCtrl*>(dlg->GetDlgItem(kTree));
        // Text bytes as the file layer's escape gives them, invalid UTF-8 included.
        const std::string odd(
            "\xff\xfe"
            "a\\b.exe",
            9);
        // Without a parent and a position an item goes to the end of the top level. After all five
        // inserts the top level reads AAA, GAMES, BETWEEN, the odd name, and RUN.EXE is below
        // GAMES.
        HTREEITEM games = tree->InsertItem("GAMES", 0, 0);
        HTREEITEM file = tree->InsertItem(odd, 5, 5);
        HTREEITEM run = tree->InsertItem("RUN.EXE", 5, 5, games);
        HTREEITEM first = tree->InsertItem("AAA", 0, 0, TVI_ROOT, TVI_FIRST);
        HTREEITEM after = tree->InsertItem("BETWEEN", 0, 0, TVI_ROOT, games);
        QVERIFY(games && file && run && first && after);
        QCOMPARE(tree->GetItemText(file), odd);
        // The count takes in every level: four top-level items and one child.
        QCOMPARE(tree->GetCount(), 5u);
        QCOMPARE(tree->GetChildItem(TVI_ROOT), first);
        QCOMPARE(tree->GetNextSiblingItem(first), games);
        QCOMPARE(tree->GetNextSiblingItem(games), after);
        QCOMPARE(tree->GetNextSiblingItem(after), file);
        QVERIFY(tree->GetNextSiblingItem(file) == nullptr);
        QCOMPARE(tree->GetPrevSiblingItem(games), first);
        QCOMPARE(tree->GetParentItem(run), games);
        // A top-level item answers null and not TVI_ROOT, which the random test below has to allow
        // for when it inserts beside one.
        QVERIFY(tree->GetParentItem(games) == nullptr);
        QCOMPARE(tree->GetChildItem(games), run);
        QVERIFY(tree->ItemHasChildren(games));
        QVERIFY(!tree->ItemHasChildren(run));
        // -1 is no image of these items, so the values checked below must have come from the
        // calls.
        int image = -1, selected = -1;
        QVERIFY(tree->GetItemImage(run, image, selected));
        QCOMPARE(image, 5);
        QVERIFY(tree->SetItemImage(games, 2, 3));
        QVERIFY(tree->GetItemImage(games, image, selected));
        QCOMPARE(image, 2);
        QCOMPARE(selected, 3);
        QVERIFY(tree->SelectItem(run));
        QCOMPARE(tree->GetSelectedItem(), run);
        // A handle of an item that is gone is refused, not followed.
        QVERIFY(tree->DeleteAllItems());
        QCOMPARE(tree->GetCount(), 0u);
        // `run` now points to a deleted item. Each of these calls has to recognise that without
        // reading through the pointer, and answer with its empty or failing result.
        QCOMPARE(tree->GetItemText(run), std::string());
        QVERIFY(!tree->GetItemImage(run, image, selected));
        QVERIFY(tree->InsertItem("x", 0, 0, run) == nullptr);
        QVERIFY(tree->GetSelectedItem() == nullptr);
    }

    // Sibling steps answer from the position found last; inserts, deletions, walks of other
    // levels and stale handles between two steps must never make them answer wrongly.
    void treeSiblingStepsStayRightWhileTheTreeChanges() {
        auto* tree = static_cast<CTreeCtrl*>(dlg->GetDlgItem(kTree));
        QTreeWidget* w = TreeWidgetOf(tree);
        std::vector<HTREEITEM> folders;
        // Four folders, each given 30 files below, make 124 live items on two levels.
        for (int i = 0; i < 4; ++i) folders.push_back(tree->InsertItem("D" + std::to_string(i), 0, 0));
        std::vector<HTREEITEM> live = folders;
        std::vector<HTREEITEM> dead;
        for (HTREEITEM f : folders)
            for (int i = 0; i < 30; ++i) live.push_back(tree->InsertItem("F" + std::to_string(i), 5, 5, f));
        // A handle is the address of its QTreeWidgetItem, which lets the test ask Qt about the
        // same item.
        auto itemOf = [](HTREEITEM h) { return reinterpret_cast<QTreeWidgetItem*>(h); };
        auto handleOf = [](QTreeWidgetItem* i) { return reinterpret_cast<HTREEITEM>(i); };
        // What the neighbour is, by Qt's own search.
        auto truth = [&](HTREEITEM h, int delta) -> HTREEITEM {
            QTreeWidgetItem* i = itemOf(h);
            QTreeWidgetItem* p = i->parent();
            // Searches for the index afresh at each call, so it cannot be out of date. Top-level
            // items have no parent item and are searched in the widget itself.
            const int at = (p ? p->indexOfChild(i) : w->indexOfTopLevelItem(i)) + delta;
            const int count = p ? p->childCount() : w->topLevelItemCount();
            if (at < 0 || at >= count) return nullptr;
            return handleOf(p ? p->child(at) : w->topLevelItem(at));
        };
        // A fixed seed gives the same sequence in every run, so a failing step can be repeated.
        std::uint32_t seed = 12345;
        auto next = [&](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped before the remainder is taken.
            return (seed >> 8) % n;
        };
        HTREEITEM walker = tree->GetChildItem(folders[1]);
        for (int step = 0; step < 3000; ++step) {
            // Values 0 to 3 each pick one kind of disturbance. The other six, and a 1 or 2 whose
            // condition does not hold, move the walker, so most steps use the remembered position.
            const std::uint32_t what = next(10);
            HTREEITEM any = live[next(static_cast<std::uint32_t>(live.size()))];
            if (what == 0) {  // an insert before the walker's position or after any item
                HTREEITEM parent = tree->GetParentItem(any);
                HTREEITEM made =
                    tree->InsertItem("N", 5, 5, parent ? parent : TVI_ROOT, next(2) ? any : TVI_FIRST);
                QVERIFY(made != nullptr);
                QCOMPARE(tree->GetPrevSiblingItem(made), truth(made, -1));
                live.push_back(made);
            } else if (what == 1 && live.size() > folders.size() + 10) {  // a deletion of a file
                const std::size_t at = next(static_cast<std::uint32_t>(live.size()));
                HTREEITEM gone = live[at];
                // Deleting an item also deletes its children, whose handles would stay in `live`
                // as if they were valid.
                if (tree->ItemHasChildren(gone)) continue;
                QVERIFY(tree->DeleteItem(gone));
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                dead.push_back(gone);
                // The walker must stand on a live item. It moves to a folder's first child, or to
                // folder 0 itself if that folder has none.
                if (gone == walker) walker = tree->GetChildItem(folders[next(4)]);
                if (walker == nullptr) walker = folders[0];
            } else if (what == 2 && !dead.empty()) {  // a stale handle is refused
                HTREEITEM gone = dead[next(static_cast<std::uint32_t>(dead.size()))];
                // A new item can be allocated where a deleted one stood; the old handle is then
                // valid again and says nothing about refusal.
                if (std::find(live.begin(), live.end(), gone) != live.end()) continue;  // address reused
                QVERIFY(tree->GetNextSiblingItem(gone) == nullptr);
                QVERIFY(tree->GetPrevSiblingItem(gone) == nullptr);
            } else if (what == 3) {  // a step from any item, of any level
                QCOMPARE(tree->GetNextSiblingItem(any), truth(any, 1));
                QCOMPARE(tree->GetPrevSiblingItem(any), truth(any, -1));
            } else {  // the walker's next step, turning round at either end
                // The direction changes every 400 steps: steps 0 to 399 go forward, 400 to 799
                // back.
                const int delta = (step / 400) % 2 == 0 ? 1 : -1;
                HTREEITEM expected = truth(walker, delta);
                HTREEITEM got =
                    delta > 0 ? tree->GetNextSiblingItem(walker) : tree->GetPrevSiblingItem(walker);
                QCOMPARE(got, expected);
                // At an end the answer is null and the walker stays there, asking again until the
                // direction changes.
                if (got != nullptr) walker = got;
            }
        }
    }

    void treeAnswersAnotherThreadToo() {
        auto* tree = static_cast<CTreeCtrl*>(dlg->GetDlgItem(kTree));
        HTREEITEM item = tree->InsertItem("ONE", 0, 0);
        std::string text;
        std::atomic<bool> answered{false};  // the text is read only once the worker says so
        std::thread worker([&] {
            text = tree->GetItemText(item);
            answered.store(true);
        });
        // Joining first would deadlock: the worker waits for this event loop, and this thread
        // would wait for the worker. QTRY_VERIFY runs the loop meanwhile.
        QTRY_VERIFY(answered.load());  // the call waits for this thread's event loop
        worker.join();
        QCOMPARE(text, std::string("ONE"));
    }

    void treeKeysNotifyWithTheirVirtualKeyAndDoNotSearch() {
        auto* tree = static_cast<CTreeCtrl*>(dlg->GetDlgItem(kTree));
        QTreeWidget* w = TreeWidgetOf(tree);
        HTREEITEM a = tree->InsertItem("ALPHA", 0, 0);
        HTREEITEM b = tree->InsertItem("BETA", 0, 0);
        tree->SelectItem(a);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Space);
        QCOMPARE(tree->GetSelectedItem(), a);
        // Qt's own item views jump to the next item that starts with a typed letter, which here
        // would be BETA.
        QTest::keyClick(w, Qt::Key_B);  // no search by typing
        QCOMPARE(tree->GetSelectedItem(), a);
        QTest::keyClick(w, Qt::Key_Down);  // arrows still move
        QCOMPARE(tree->GetSelectedItem(), b);
        // The keys arrive in the order typed. A letter's virtual key is its capital, whatever the
        // shift state.
        QCOMPARE(dlg->keys, (std::vector<unsigned short>{VK_SPACE, 'B', VK_DOWN}));
    }

    void rightClickNotifiesAndKeepsTheCurrentItem() {
        auto* tree = static_cast<CTreeCtrl*>(dlg->GetDlgItem(kTree));
        QTreeWidget* w = TreeWidgetOf(tree);
        HTREEITEM a = tree->InsertItem("ALPHA", 0, 0);
        tree->InsertItem("BETA", 0, 0);
        tree->SelectItem(a);
        // The rectangle is in viewport coordinates, which is why the events are sent to the
        // viewport and not to the tree widget.
        const QPoint onBeta = w->visualItemRect(w->topLevelItem(1)).center();
        // By mouse buttons on the viewport ...
        QTest::mouseClick(w->viewport(), Qt::RightButton, {}, onBeta);
        QCOMPARE(dlg->events, std::vector<std::string>{"Rclick"});
        // The click landed on BETA, yet ALPHA stays selected.
        QCOMPARE(tree->GetSelectedItem(), a);
        // ... and by the context-menu event a real right-click raises.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, onBeta, w->viewport()->mapToGlobal(onBeta));
        QApplication::sendEvent(w->viewport(), &menu);
        // Exactly one more entry, so each way of asking notifies once.
        QCOMPARE(dlg->events, (std::vector<std::string>{"Rclick", "Rclick"}));
        QCOMPARE(tree->GetSelectedItem(), a);
    }

    void doubleClickNotifiesThenToggles() {
        auto* tree = static_cast<CTreeCtrl*>(dlg->GetDlgItem(kTree));
        QTreeWidget* w = TreeWidgetOf(tree);
        HTREEITEM folder = tree->InsertItem("FOLDER", 0, 0);
        tree->InsertItem("CHILD.EXE", 5, 5, folder);
        const QPoint at = w->visualItemRect(w->topLevelItem(0)).center();
        // A first click precedes the double click, as with a real mouse, and it is what selects
        // the folder.
        auto doubleClick = [&] {
            QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, at);
        };
        doubleClick();
        QCOMPARE(dlg->events, std::vector<std::string>{"Dblclk"});
        QCOMPARE(tree->GetSelectedItem(), folder);
        // The folder has a child, so there is something to expand.
        QVERIFY(tree->IsExpanded(folder));
        doubleClick();
        QVERIFY(!tree->IsExpanded(folder));
        // A handler that sets a non-zero result keeps the tree from toggling.
        dlg->dblclkResult = 1;
        doubleClick();
        QCOMPARE(dlg->events.size(), std::size_t{3});
        // The folder was closed before, so an ordinary double click would have opened it. The
        // third entry shows that the handler did run.
        QVERIFY(!tree->IsExpanded(folder));
    }

    void comboNotifiesOnTheUsersChoiceOnly() {
        auto* combo = static_cast<CComboBox*>(dlg->GetDlgItem(kCombo));
        auto* w = qobject_cast<QComboBox*>(WidgetOf(combo));
        QCOMPARE(combo->GetCount(), 2);  // the template's entries
        combo->ResetContent();
        // CB_ERR here means that nothing is selected.
        QCOMPARE(combo->GetCurSel(), CB_ERR);
        QCOMPARE(combo->AddString("[-c-]"), 0);
        QCOMPARE(combo->AddString("[-d-]"), 1);
        QCOMPARE(combo->SetCurSel(1), 1);
        QCOMPARE(combo->GetLBText(1), std::string("[-d-]"));
        QCOMPARE(combo->GetLBText(2), std::string());
        QCOMPARE(combo->SetCurSel(5), CB_ERR);
        // All the changes up to here came from code, and none may have notified.
        QVERIFY(dlg->events.empty());
        w->setFocus();
        // Entry 1 is the last of two, so Down could not move on from there. The event expected
        // below therefore also needs the refused SetCurSel(5) to have cleared the selection.
        QTest::keyClick(w, Qt::Key_Down);  // the user moves to the next entry
        QCOMPARE(dlg->events, std::vector<std::string>{"Combo"});
    }
};

// Supplies a main() that creates the QApplication these widgets need and runs the slots.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
