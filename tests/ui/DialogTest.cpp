// Dialog windows of the layer: Enter, Escape and the close command, the system menu
// stand-in, window timers, the outer size, a file exception escaping a handler, the modal
// run's result, and calls from another thread around the end of the main window's run.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <future>
#include <thread>

#include "platform/File.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/Controls.h"
#include "tests/ui/TestDialog.h"
#include "tests/support/ModalWatch.h"

using namespace testtmpl;

// A dialog with a bound member and an exchanged text.
class BoundDialog : public CDialog {
public:
    // Built from the template object itself, so no registration in the template table is needed.
    BoundDialog() : CDialog(testtmpl::kDialog) {}
    CButton m_button;
    // Travels through both runs of the exchange test: "first" fills the edit in run 0, and what is
    // typed there fills it in run 1.
    std::string m_text = "first";

protected:
    // The same two lines serve both directions: at the start of a run the edit receives m_text, at
    // OK m_text receives what the edit holds.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, testtmpl::kButton, m_button);
        DDX_Text(pDX, testtmpl::kEdit, m_text);
    }
};

// Each slot builds its own dialog, drives it with Qt events or queued calls, and then reads the
// lists that TestDialog filled. Those lists start empty in every slot, so they can be compared as
// a whole, which also catches a handler that ran twice.
class DialogTest : public QObject {
    Q_OBJECT

private slots:
    // "how" selects the branch of the switch in the test, "event" is the name TestDialog records,
    // and "result" is the end result: 1 for OK, 2 for Cancel.
    void keysAndTheCloseCommandEndTheDialog_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter in the tree") << 0 << "OK" << 1;
        QTest::newRow("Escape") << 1 << "Cancel" << 2;
        QTest::newRow("close command") << 2 << "Cancel" << 2;
        QTest::newRow("close from the system menu") << 3 << "Cancel" << 2;
    }
    void keysAndTheCloseCommandEndTheDialog() {
        QFETCH(int, how);
        QFETCH(QString, event);
        QFETCH(int, result);
        TestDialog dlg;
        // Create shows the dialog without a modal run, so its end is read from IsEnded and
        // GetEndResult and not from a return value.
        QVERIFY(dlg.Create());
        QWidget* tree = WidgetOf(dlg.GetDlgItem(kTree));
        // The tree has to hold the focus, because Return on a focused push button clicks that
        // button and does not end the dialog.
        tree->setFocus();
        switch (how) {
            case 0:
                QTest::keyClick(tree, Qt::Key_Return);
                break;
            case 1:
                QTest::keyClick(tree, Qt::Key_Escape);
                break;
            case 2:
                WidgetOf(dlg)->close();
                break;
            case 3: {
                CMenu* menu = dlg.GetSystemMenu(false);
                // Choose takes the position of an item, not its number, so the loop first looks up
                // where SC_CLOSE stands.
                int close = -1;
                for (int i = 0; i < menu->GetMenuItemCount(); ++i)
                    if (menu->GetMenuItemID(i) == SC_CLOSE) close = i;
                QVERIFY(menu->Choose(close));
                break;
            }
        }
        // The whole list is compared: closing must reach OnOK or OnCancel exactly once, with
        // nothing else recorded.
        QCOMPARE(dlg.events, std::vector<std::string>{event.toStdString()});
        QVERIFY(dlg.IsEnded());
        QCOMPARE(dlg.GetEndResult(), result);
        QVERIFY(!WidgetOf(dlg)->isVisible());
    }

    void enterOnAFocusedPushButtonClicksIt() {
        TestDialog dlg;
        QVERIFY(dlg.Create());
        QWidget* button = WidgetOf(dlg.GetDlgItem(kButton));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        // A single "Button" and no "OK" shows that the key was used up by the button and did not
        // reach the default action as well.
        QCOMPARE(dlg.events, std::vector<std::string>{"Button"});
        QVERIFY(!dlg.IsEnded());
    }

    void initialFocusGoesToTheFirstTabStop() {
        TestDialog dlg;
        QVERIFY(dlg.Create());
        // Qt reports a focus widget only inside the active window, so the dialog is activated
        // first. kButton is expected because it is the first item of the template with a tab stop.
        QApplication::setActiveWindow(WidgetOf(dlg));
        QTRY_COMPARE(QApplication::focusWidget(), WidgetOf(dlg.GetDlgItem(kButton)));
    }

    void systemMenuStandInOpensAndRoutesCommands() {
        TestDialog dlg;
        QVERIFY(dlg.Create());
        CMenu* menu = dlg.GetSystemMenu(false);
        QVERIFY(menu != nullptr);
        // The number of entries the menu starts with is read, not assumed. The two appended items
        // then stand at positions standard and standard + 1.
        const int standard = menu->GetMenuItemCount();
        QVERIFY(menu->AppendMenu(MF_SEPARATOR));
        QVERIFY(menu->AppendMenu(MF_STRING, 0x40, "&Extra"));
        QCOMPARE(menu->GetMenuItemCount(), standard + 2);
        QCOMPARE(menu->GetMenuState(standard), MF_SEPARATOR);
        QCOMPARE(menu->GetMenuString(standard + 1), std::string("&Extra"));
        QCOMPARE(menu->GetMenuItemID(standard + 1), 0x40u);
        QMenu* qmenu = QMenuOf(*menu);
        // The Qt menu has to follow the CMenu entry by entry; the separator counts as an action
        // too.
        QCOMPARE(qmenu->actions().size(), standard + 2);
        // A right-click on the free area opens it, one on a control does not.
        QWidget* w = WidgetOf(dlg);
        // Three pixels inside the lower right corner. The controls end at 225 by 160 of the
        // template's 240 by 170 units, so nothing covers this point.
        const QPoint free(w->width() - 3, w->height() - 3);
        QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(10, 10), w->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(WidgetOf(dlg.GetDlgItem(kButton)), &onButton);
        QVERIFY(!qmenu->isVisible());
        QContextMenuEvent onFree(QContextMenuEvent::Mouse, free, w->mapToGlobal(free));
        QApplication::sendEvent(w, &onFree);
        QTRY_VERIFY(qmenu->isVisible());
        // Hidden again so that the next wait cannot succeed on the menu left open by the
        // right-click.
        qmenu->hide();
        // So does Shift+F10, from wherever the focus is.
        QApplication::setActiveWindow(w);
        WidgetOf(dlg.GetDlgItem(kTree))->setFocus();
        QTest::keyClick(WidgetOf(dlg.GetDlgItem(kTree)), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(qmenu->isVisible());
        // Choosing an item sends its number to the window's OnSysCommand.
        qmenu->actions().last()->trigger();
        // The last action is the appended "&Extra" item, so exactly its number 0x40 has to arrive,
        // and only once.
        QTRY_COMPARE(dlg.sysCommands, std::vector<unsigned>{0x40u});
        qmenu->hide();
    }

    void timersTickByNumberAndRestart() {
        TestDialog dlg;
        QVERIFY(dlg.Create());
        QCOMPARE(dlg.SetTimer(7, 5), 7u);
        QVERIFY(dlg.IsTimerRunning(7));
        // Waiting for two ticks shows that the timer repeats and does not stop after the first
        // one.
        QTRY_VERIFY(dlg.timers.size() >= 2);
        QCOMPARE(dlg.timers.front(), 7u);
        QCOMPARE(dlg.SetTimer(7, 5), 7u);  // set again while running: still one timer 7
        QVERIFY(dlg.KillTimer(7));
        QVERIFY(!dlg.IsTimerRunning(7));
        // Stopping a timer that is no longer running answers false.
        QVERIFY(!dlg.KillTimer(7));
        const std::size_t ticks = dlg.timers.size();
        // Thirty milliseconds are six periods of the 5 ms timer. A second timer 7 left over from
        // the repeated SetTimer would add ticks here.
        QTest::qWait(30);
        QCOMPARE(dlg.timers.size(), ticks);
    }

    void outerSizeIncludesTheFrame() {
        TestDialog dlg;
        QVERIFY(dlg.Create());
        // The size given is that of the window with its frame, so the widget itself gets 346 - 4 =
        // 342 by 400 - 4 = 396.
        dlg.SetOuterSize(346, 400);
        QCOMPARE(WidgetOf(dlg)->frameGeometry().size(), QSize(346, 400));
        const CRect r = dlg.GetWindowRect();
        QCOMPARE(r.Width(), 346);
        QCOMPARE(r.Height(), 400);
        // The offscreen platform's frame is 2 pixels on each side.
        QCOMPARE(WidgetOf(dlg)->size(), QSize(342, 396));
        // The main thread sits in join() meanwhile and processes no events, so GetWindowRect has
        // to answer a worker without waiting for that thread.
        std::thread([&] {
            const CRect fromWorker = dlg.GetWindowRect();
            QCOMPARE(fromWorker.Width(), 346);
        }).join();
    }

    void fileExceptionInAHandlerIsShownInAMessageBox() {
        TestDialog dlg;
        QVERIFY(dlg.Create());
        const CFileException thrown(CFileException::accessDenied, 13);
        dlg.onButton = [&] { throw thrown; };
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Arranged before the click, because the modal box keeps the click from returning until
        // its OK button is pressed.
        WhenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(WidgetOf(dlg.GetDlgItem(kButton)), Qt::LeftButton);
        QCOMPARE(title, QString("Vomarel"));
        // The box must show the exception's own message, so the expected text is taken from the
        // same object that the handler throws.
        QCOMPARE(text.toStdString(), thrown.GetErrorMessage());
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(!dlg.IsEnded());  // the click counts as handled
    }

    void modalRunReturnsTheEndResult() {
        TestDialog dlg;
        // A zero timer fires only once events are processed, which happens inside DoModal.
        // EndDialog therefore meets a dialog that is already running.
        QTimer::singleShot(0, [&] { dlg.EndDialog(42); });
        QCOMPARE(dlg.DoModal(), 42);
        QVERIFY(WidgetOf(dlg) == nullptr);  // the window is gone, the handles stay
        QCOMPARE(dlg.GetDlgItem(kButton)->GetWindowText(), std::string("Push"));
    }

    // The window of one run is gone before the next, so m_button has to be bound again each time.
    // The text goes from "first" to "typed 0" in run 0, and from "typed 0" to "typed 1" in run 1.
    void dataExchangeBindsMembersForEachRun() {
        BoundDialog dlg;
        for (int run = 0; run < 2; ++run) {
            // Queued before DoModal and run inside it. Return in the tree then ends the run
            // through OnOK, which gives the result 1 below.
            QTimer::singleShot(0, [&] {
                QCOMPARE(WidgetOf(dlg.m_button), WidgetOf(dlg.GetDlgItem(kButton)));
                QCOMPARE(dlg.GetDlgItemText(kEdit), dlg.m_text);  // towards the controls at start
                dlg.SetDlgItemText(kEdit, "typed " + std::to_string(run));
                QWidget* tree = WidgetOf(dlg.GetDlgItem(kTree));
                tree->setFocus();
                QTest::keyClick(tree, Qt::Key_Return);  // OnOK
            });
            QCOMPARE(dlg.DoModal(), 1);
            QCOMPARE(dlg.m_text, "typed " + std::to_string(run));  // from the controls at OK
        }
    }

    // A worker keeps making blocking calls while the main window's run is going on, ending and
    // over. None of them may wait forever for a thread that has stopped processing events.
    void blockingCallsFromAWorkerNeverDeadlockAtTheMainWindowsEnd() {
        CWinApp app("Vomarel");
        TestDialog dlg;
        // Being the main window is what makes the end of this dialog's run the point after which
        // calls are refused.
        app.m_pMainWnd = &dlg;
        std::atomic<bool> stop{false};
        std::atomic<int> ran{0};
        std::promise<int> refused;
        auto done = refused.get_future();
        // The worker starts from inside the run, so its first calls meet a thread that still
        // answers them.
        QTimer::singleShot(0, [&] {
            AfxBeginThread(
                [](void* p) -> unsigned {
                    // The thread function takes a single pointer, so its arguments travel in a
                    // tuple on the heap, which the worker deletes after copying them out. They
                    // point at locals of the test, which must stay alive until the worker has set
                    // its result.
                    auto* ctx = static_cast<
                        std::tuple<std::atomic<bool>*, std::atomic<int>*, std::promise<int>*, CWnd*>*>(p);
                    std::atomic<bool>* stopFlag = std::get<0>(*ctx);
                    std::atomic<int>* counter = std::get<1>(*ctx);
                    std::promise<int>* result = std::get<2>(*ctx);
                    CWnd* wnd = std::get<3>(*ctx);
                    delete ctx;
                    int refusedCalls = 0;
                    // Sent-message calls while the dialog runs, ends and after it has ended.
                    while (!stopFlag->load() || refusedCalls == 0) {
                        // A false answer means the call was refused. The loop needs one such
                        // answer even after stop is set, so the worker is bound to go on past the
                        // end of the run.
                        if (!RunOnUiThread([counter] { counter->fetch_add(1); })) ++refusedCalls;
                        // The answers of these two calls are not used; what matters is that they
                        // return at all.
                        wnd->GetClientRect();
                        wnd->GetDlgItem(testtmpl::kTree)->SendMessage(LVM_GETITEMCOUNT);
                    }
                    result->set_value(refusedCalls);
                    return 0;
                },
                new std::tuple<std::atomic<bool>*, std::atomic<int>*, std::promise<int>*, CWnd*>(
                    &stop, &ran, &refused, &dlg));
        });
        QTimer::singleShot(50, [&] {
            // Set before EndDialog; the worker still continues until it has met a refusal.
            stop = true;
            dlg.EndDialog(IDOK_ANSWER);
        });
        dlg.DoModal();
        // The user-interface thread no longer processes events; the worker must get through.
        QCOMPARE(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        QVERIFY(done.get() > 0);
        // At least one call must have been carried out, or the worker would have tested only
        // refusals.
        QVERIFY(ran.load() > 0);
        QVERIFY(!UiThreadTakesCalls());
        // The refusal outlasts the run, as the check above shows, so it is lifted here and not
        // left to whatever runs next in this process.
        ResumeUiThreadCalls();
        // dlg is declared after app and so destroyed before it; app must not keep a pointer to it.
        app.m_pMainWnd = nullptr;
    }
};

QTEST_MAIN(DialogTest)
#include "DialogTest.moc"
