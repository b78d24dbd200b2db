// The main dialog as it starts, its template's layout in pixels, the About box through the
// system menu, and the ends of the modal run by Enter, Escape and the close command.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <thread>

#include "app/AboutBox.h"
#include "app/StateImageList.h"
#include "platform/DriveTable.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/UiThread.h"
#include "scan/dialog/ResultRows.h"
#include "signatures/SignatureList.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/support/ModalWatch.h"

namespace {
QString TextOf(CWnd& dlg, int id) {
    return qobject_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(id)))->text();
}
}  // namespace

class MainDialogTest : public QObject {
    Q_OBJECT
    DialogFixture fx;

private slots:
    void initTestCase() { fx.SetUpDrives(); }
    void cleanup() { fx.CloseDialog(); }

    void startState() {
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        QWidget* w = WidgetOf(d);
        QCOMPARE(w->frameGeometry().size(), QSize(346, 400));
        QCOMPARE(d->GetWindowRect().Width(), 346);
        QCOMPARE(w->windowTitle(), QString("Vomarel"));
        QVERIFY(!w->windowIcon().isNull());
        // Captions, read back from the widgets and from the controls.
        QCOMPARE(TextOf(*d, IDC_GO), QString("Go"));
        QCOMPARE(TextOf(*d, IDC_EXIT), QString("Exit"));
        QCOMPARE(TextOf(*d, IDC_OPTIONS), QString("Options  -->"));
        QCOMPARE(d->m_go.GetWindowText(), std::string("Go"));
        // Checked and disabled controls.
        for (int id : {IDC_CURABLE_HEAL, IDC_INCURABLE_KILL, IDC_OVERWRITE}) {
            QVERIFY2(d->IsDlgButtonChecked(id), qPrintable(QString::number(id)));
            QVERIFY(qobject_cast<QAbstractButton*>(WidgetOf(d->GetDlgItem(id)))->isChecked());
        }
        for (int id : {IDC_CURABLE_NONE, IDC_CURABLE_KILL, IDC_INCURABLE_NONE, IDC_APPEND, IDC_MAKE_LOG})
            QVERIFY2(!d->IsDlgButtonChecked(id), qPrintable(QString::number(id)));
        for (int id : {IDC_LOG_NAME, IDC_APPEND, IDC_OVERWRITE}) {
            QVERIFY(!d->GetDlgItem(id)->IsWindowEnabled());
            QVERIFY(!WidgetOf(d->GetDlgItem(id))->isEnabled());
        }
        QVERIFY(WidgetOf(d->GetDlgItem(IDC_MAKE_LOG))->isEnabled());
        QCOMPARE(qobject_cast<QLineEdit*>(WidgetOf(d->GetDlgItem(IDC_LOG_NAME)))->text(), QString());
        // The system menu ends with a separator and the About item.
        CMenu* menu = d->GetSystemMenu(false);
        const int n = menu->GetMenuItemCount();
        QCOMPARE(menu->GetMenuState(n - 2), MF_SEPARATOR);
        QCOMPARE(menu->GetMenuString(n - 1), std::string("&About Vomarel..."));
        QCOMPARE(menu->GetMenuItemID(n - 1), IDM_ABOUT);
        // The drive list from the drive table, entry 1 chosen, and d:'s top level in the tree.
        QCOMPARE(d->m_drive.GetCount(), 2);
        QCOMPARE(d->m_drive.GetLBText(0), std::string("[-c-]"));
        QCOMPARE(d->m_drive.GetLBText(1), std::string("[-d-]"));
        QCOMPARE(d->m_drive.GetCurSel(), 1);
        // The columns; the selection list hidden; the state images on tree and selection list.
        QCOMPARE(d->m_results.GetColumnCount(), 2);
        QCOMPARE(d->m_results.GetColumnCaption(0), std::string("FileName"));
        QCOMPARE(d->m_results.GetColumnWidth(0), 190);
        QCOMPARE(d->m_results.GetColumnCaption(1), std::string("Event"));
        QCOMPARE(d->m_results.GetColumnWidth(1), 129);
        QCOMPARE(d->m_selection.GetColumnCount(), 1);
        QCOMPARE(d->m_selection.GetColumnWidth(0), 159);
        QVERIFY(!WidgetOf(d->m_selection)->isVisible());
        QCOMPARE(TheStateImageList().GetImageCount(), 7);
        QCOMPARE(d->m_tree.GetImageList(TVSIL_NORMAL), &TheStateImageList());
        QCOMPARE(d->m_selection.GetImageList(LVSIL_SMALL), &TheStateImageList());
        QVERIFY(d->m_results.GetImageList(LVSIL_SMALL) == nullptr);
        // With sign.dat present, no ticker message.
        QCOMPARE(GetTickerState().message, std::string());
        QVERIFY(!d->IsTimerRunning(TICKER_TIMER_ID));
        // The focus goes to Exit.
        QApplication::setActiveWindow(w);
        QTRY_COMPARE(QApplication::focusWidget(), WidgetOf(d->m_exit));
    }

    // What each state icon shows, read from its pixels: a closed folder (yellow, with only a
    // thin olive line), an open one (its olive back showing above the yellow front) or a page
    // (white), and its mark: a red dot for marked, a blue one for partly marked.
    void stateIconsShowTheirState() {
        enum Shape { closedFolder, openFolder, page };
        enum Mark { none, red, blue };
        struct Case {
            int id;
            Shape shape;
            Mark mark;
        };
        const Case cases[] = {
            {132, closedFolder, none}, {133, closedFolder, red}, {134, openFolder, none},
            {135, openFolder, red},    {136, openFolder, blue},  {137, page, none},
            {138, page, red},
        };
        for (const Case& c : cases) {
            const QImage image(QStringLiteral(":/icons/%1.png").arg(c.id));
            QVERIFY2(!image.isNull(), qPrintable(QString::number(c.id)));
            QCOMPARE(image.size(), QSize(16, 16));
            int yellow = 0, olive = 0, white = 0, redPixels = 0, bluePixels = 0, green = 0;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const QColor px = image.pixelColor(x, y);
                    if (px.alpha() == 0) continue;
                    const QRgb rgb = px.rgb() & 0xffffff;
                    yellow += rgb == 0xffff00;
                    olive += rgb == 0x808000;
                    white += rgb == 0xffffff;
                    redPixels += rgb == 0xff0000;
                    bluePixels += rgb == 0x0000ff;
                    green += px.green() > 0 && px.red() == 0 && px.blue() == 0;
                }
            }
            const Shape shape = white > 40 ? page : olive > 20 ? openFolder : closedFolder;
            const Mark mark = redPixels >= 8 ? red : bluePixels >= 8 ? blue : none;
            QVERIFY2(shape == c.shape, qPrintable(QStringLiteral("%1: shape %2").arg(c.id).arg(shape)));
            QVERIFY2(mark == c.mark, qPrintable(QStringLiteral("%1: mark %2").arg(c.id).arg(mark)));
            QVERIFY2(redPixels == 0 || bluePixels == 0, qPrintable(QString::number(c.id)));  // one mark only
            QCOMPARE(green, 0);
            if (shape != page)
                QVERIFY2(
                    yellow > 30,
                    qPrintable(QStringLiteral("%1: yellow %2 olive %3").arg(c.id).arg(yellow).arg(olive)));
        }
    }

    void boundMembersAndTheLogNameExchange() {
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        const std::pair<CWnd*, int> bound[] = {
            {&d->m_exit, IDC_EXIT},   {&d->m_results, IDC_RESULTS}, {&d->m_progress, IDC_PROGRESS},
            {&d->m_drive, IDC_DRIVE}, {&d->m_tree, IDC_TREE},       {&d->m_selection, IDC_SELECTION},
            {&d->m_go, IDC_GO},       {&d->m_options, IDC_OPTIONS}};
        for (const auto& [member, id] : bound) {
            QCOMPARE(member->GetDlgCtrlID(), id);
            QCOMPARE(WidgetOf(member), WidgetOf(d->GetDlgItem(id)));
        }
        d->SetDlgItemText(IDC_LOG_NAME, "c:\\scan.log");
        QVERIFY(d->UpdateData(true));
        QCOMPARE(d->m_logName, std::string("c:\\scan.log"));
        QVERIFY(d->m_hIcon != nullptr);
        QCOMPARE(d->OnQueryDragIcon(), d->m_hIcon);
    }

    // The results list's columns are wider than the list, so once the rows overflow it shows
    // a horizontal scroll bar as well: each new row, added as the scan reports it (on the
    // worker thread, or on this one), must still lie wholly inside the visible area, above
    // that bar.
    void newestResultRowLiesWhollyAboveTheScrollBar_data() {
        QTest::addColumn<bool>("fromWorker");
        QTest::newRow("worker thread") << true;
        QTest::newRow("user-interface thread") << false;
    }
    void newestResultRowLiesWhollyAboveTheScrollBar() {
        QFETCH(bool, fromWorker);
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        ClearResults(&d->m_results);
        auto* view = qobject_cast<QTreeView*>(WidgetOf(d->m_results));
        QVERIFY(view != nullptr);
        for (int i = 0; i < 12; ++i) {
            const ResultRowFacts facts{
                "c:\\GAMES\\RUN" + std::to_string(i) + ".EXE", "COM", {}, 0, std::nullopt, {}};
            if (fromWorker) {
                std::thread worker([&] { AppendResultRow(&d->m_results, facts); });
                worker.join();
            } else {
                AppendResultRow(&d->m_results, facts);
            }
            FlushWidgetRefresh();
            QApplication::processEvents();
            QCOMPARE(view->model()->rowCount(), i + 1);
            const QRect row = view->visualRect(view->model()->index(i, 0));
            QVERIFY2(view->viewport()->rect().contains(row),
                     qPrintable(QStringLiteral("row %1 at %2..%3, viewport height %4")
                                    .arg(i)
                                    .arg(row.top())
                                    .arg(row.bottom())
                                    .arg(view->viewport()->height())));
        }
        // The case the test is about did arise: both scroll bars show.
        QVERIFY(view->horizontalScrollBar()->isVisible());
        QVERIFY(view->verticalScrollBar()->isVisible());
        ClearResults(&d->m_results);
    }

    // The template has a minimize box and no maximize box: the window asks for no Maximize
    // button, and a maximise or full-screen request of the window system (some window
    // managers offer one for every resizable window) leaves it where it was, as large as it was.
    void windowOffersNoMaximize_data() {
        QTest::addColumn<int>("request");
        QTest::newRow("maximise") << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    }
    void windowOffersNoMaximize() {
        QFETCH(int, request);
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        QWidget* w = WidgetOf(d);
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowFullscreenButtonHint));
        for (Qt::WindowType wanted : {Qt::WindowMinimizeButtonHint, Qt::WindowSystemMenuHint,
                                      Qt::WindowCloseButtonHint, Qt::WindowTitleHint})
            QVERIFY2(flags.testFlag(wanted), qPrintable(QString::number(int(wanted), 16)));
        // The frame stays resizable by hand (Options decides by the current width).
        QVERIFY(w->minimumSize() != w->maximumSize());

        const QRect before = w->frameGeometry();
        QWindow* window = w->windowHandle();
        QVERIFY(window != nullptr);
        window->setWindowState(static_cast<Qt::WindowState>(request));  // as the window system asks
        QApplication::processEvents();
        QCOMPARE(int(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)), 0);
        QCOMPARE(w->frameGeometry(), before);
        QCOMPARE(d->GetWindowRect().Width(), 346);
        // Minimising is offered and works.
        window->setWindowState(Qt::WindowMinimized);
        QApplication::processEvents();
        QVERIFY(d->IsIconic());
    }

    // Each entry of the drive list names the host folder behind its letter as its tooltip;
    // the closed box shows the current entry's.
    void driveListTooltipsNameTheHostFolders() {
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        auto* combo = qobject_cast<QComboBox*>(WidgetOf(d->m_drive));
        QVERIFY(combo != nullptr);
        const std::vector<Drive> drives = DriveTable::Get().Drives();
        QCOMPARE(combo->count(), static_cast<int>(drives.size()));
        for (int i = 0; i < combo->count(); ++i) {
            const QString root = QString::fromStdString(drives[static_cast<std::size_t>(i)].hostRoot);
            QVERIFY(root.startsWith('/'));
            QCOMPARE(combo->itemData(i, Qt::ToolTipRole).toString(), root);
            QCOMPARE(d->m_drive.GetItemTip(i), root.toStdString());
        }
        QCOMPARE(combo->toolTip(), QString::fromStdString(drives[1].hostRoot));
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Up);  // the user chooses c:
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->toolTip(), QString::fromStdString(drives[0].hostRoot));
        QVERIFY(!d->m_drive.SetItemTip(2, "/nowhere"));
    }

    // A results cell whose column cuts its text shows the whole text as its tooltip; one that
    // fits shows none. Widening the column by hand takes the tooltip away.
    void resultRowTooltipShowsTheWholePathWhenCut() {
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        ClearResults(&d->m_results);
        auto* view = qobject_cast<QTreeView*>(WidgetOf(d->m_results));
        QVERIFY(view != nullptr);
        const std::string shortPath = "c:\\RUN.EXE";
        const std::string longPath =
            "c:\\GAMES\\" + std::string(60, 'X') + "\\DEEPER\\FOLDERS\\STILL\\RUN.EXE";
        AppendResultRow(&d->m_results, {shortPath, "COM", {}, 0, std::nullopt, {}});
        AppendResultRow(&d->m_results, {longPath, "Companion", {}, 0, std::nullopt, {}});
        QCOMPARE(view->model()->rowCount(), 2);
        auto tip = [&](int row, int column) {
            return view->model()->index(row, column).data(Qt::ToolTipRole);
        };
        QVERIFY(!tip(0, 0).isValid());
        QCOMPARE(tip(1, 0).toString(), QString::fromStdString(longPath));
        QVERIFY(!tip(1, 1).isValid());  // "Infected by Companion" fits its column
        view->header()->resizeSection(0, 2000);
        QVERIFY(!tip(1, 0).isValid());
        ClearResults(&d->m_results);
    }

    void fewerThanTwoDrivesSelectTheFirstOrNone() {
        fx.EnterWorkFolder(true);
        const std::vector<Drive> two = DriveTable::Get().Drives();
        QCOMPARE(two.size(), std::size_t{2});
        struct Case {
            std::vector<Drive> drives;
            int count, selected, treeItems;
        };
        const Case cases[] = {
            {{two[1]}, 1, 0, 2},  // d: alone: its GAMES and RUN.EXE
            {{}, 0, CB_ERR, 0},
        };
        for (const Case& c : cases) {
            DriveTable::Get().Replace(c.drives);
            CScannerDialog* d = fx.OpenDialog();
            QVERIFY(d != nullptr);
            QCOMPARE(d->m_drive.GetCount(), c.count);
            QCOMPARE(d->m_drive.GetCurSel(), c.selected);
            QCOMPARE(static_cast<int>(d->m_tree.GetCount()), c.treeItems);
            fx.CloseDialog();
        }
        DriveTable::Get().Replace(two);
    }

    void missingSignatureFileStartsTheTicker() {
        fx.EnterWorkFolder(false);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        QCOMPARE(GetTickerState().message, std::string("Error while opening signature-file"));
        QVERIFY(d->IsTimerRunning(TICKER_TIMER_ID));
        QCOMPARE(d->m_drive.GetCount(), 2);  // initialisation went on
    }

    // A file that opens but loads no signature would let every scan call every file clean:
    // the ticker says so at start. A good file behind a UTF-8 byte-order mark loads.
    void signatureFileThatLoadsNothingIsReported_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("caption");
        const QString none = "No signatures in signature-file";
        QTest::newRow("empty") << QByteArray() << 0 << none;
        QTest::newRow("garbage") << QByteArray(
                                        "\x7F"
                                        "ELF\x02\x01 binary\n")
                                 << 0 << none;
        QTest::newRow("count of zero") << QByteArray("0\nCOM 1 E9\n") << 0 << none;
        QTest::newRow("byte-order mark") << QByteArray(
                                                "\xEF\xBB\xBF"
                                                "1\r\nCOM 1 E9\r\n")
                                         << 1 << QString("Vomarel");
    }
    void signatureFileThatLoadsNothingIsReported() {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QFETCH(QString, caption);
        fx.EnterWorkFolderWithSignatures("loads-" + QString::number(qHash(text)), text);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        QCOMPARE(TheSignatureList().count, count);
        // The animation run to its end, tick by tick; then the caption holds the message.
        for (int i = 0; i < 200 && d->IsTimerRunning(TICKER_TIMER_ID); ++i) d->OnTimer(TICKER_TIMER_ID);
        QVERIFY(!d->IsTimerRunning(TICKER_TIMER_ID));
        QCOMPARE(WidgetOf(d)->windowTitle(), caption);
    }

    // A signature as long as the scan's chunk, or longer, can never be relied on to be found:
    // the ticker says so once the file is loaded. One byte shorter is fine.
    void signatureTooLongForTheScanIsReported_data() {
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<QString>("message");
        QTest::newRow("chunk size") << 100000 << QString("Signature too long for the scan");
        QTest::newRow("longer") << 100001 << QString("Signature too long for the scan");
        QTest::newRow("one byte shorter") << 99999 << QString();
    }
    void signatureTooLongForTheScanIsReported() {
        QFETCH(int, byteCount);
        QFETCH(QString, message);
        QByteArray text = "2/n\nShort 3 01 02 03 /n\nLong " + QByteArray::number(byteCount) + " ";
        for (int i = 0; i < byteCount; ++i) text += "A5 ";
        text += "/n\n";
        fx.EnterWorkFolderWithSignatures("long-" + QString::number(byteCount), text);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        QCOMPARE(TheSignatureList().count, 2);  // both loaded
        QCOMPARE(QString::fromStdString(GetTickerState().message), message);
        QCOMPARE(d->IsTimerRunning(TICKER_TIMER_ID), !message.isEmpty());
    }

    void templateLaysOutTheTwoHalves() {
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        struct Case {
            int id;
            QRect pixels;
        };
        const Case cases[] = {
            {IDC_EXIT, QRect(8, 8, 75, 23)},         {IDC_GO, QRect(90, 8, 75, 23)},
            {IDC_OPTIONS, QRect(255, 8, 75, 23)},    {IDC_TREE, QRect(8, 41, 293, 211)},
            {IDC_PROGRESS, QRect(308, 41, 23, 215)}, {IDC_RESULTS, QRect(8, 260, 323, 98)},
            {IDC_LOG_NAME, QRect(353, 81, 180, 20)}, {IDC_SELECTION, QRect(8, 341, 38, 16)},
        };
        for (const Case& c : cases) QCOMPARE(WidgetOf(d->GetDlgItem(c.id))->geometry(), c.pixels);
        // Narrow, the client ends between the halves: the left half (up to x = 220 units)
        // shows whole, the options panel (from x = 230) lies outside.
        const int clientWidth = WidgetOf(d)->width();
        const DialogTemplate* t = d->GetTemplate();
        for (const DialogItemTemplate& item : t->items) {
            const int left = DialogUnitsToPixelsX(item.x);
            const int right = left + DialogUnitsToPixelsX(item.w);
            if (item.x >= 230) QVERIFY2(left >= clientWidth, item.caption);
            if (item.x + item.w <= 220) QVERIFY2(right <= clientWidth, item.caption);
        }
        // The group boxes lie under the controls they frame: a click on a radio button in
        // "Curable files" reaches the button.
        d->SetOuterSize(556, 400);
        QTest::mouseClick(WidgetOf(d->GetDlgItem(IDC_CURABLE_KILL)), Qt::LeftButton);
        QVERIFY(d->IsDlgButtonChecked(IDC_CURABLE_KILL));
        QVERIFY(!d->IsDlgButtonChecked(IDC_CURABLE_HEAL));
        QVERIFY(d->IsDlgButtonChecked(IDC_INCURABLE_KILL));
    }

    void aboutBoxOpensFromTheSystemMenuAndCloses_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("OK") << false;
        QTest::newRow("Escape") << true;
    }
    void aboutBoxOpensFromTheSystemMenuAndCloses() {
        QFETCH(bool, byEscape);
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        QString title, text;
        bool hadOk = false;
        bool modalOverMain = false;
        QPoint centre, mainCentre = WidgetOf(d)->frameGeometry().center();
        WhenModalShows([&](QWidget* modal) {
            title = modal->windowTitle();
            modalOverMain = modal->isModal() && modal->parentWidget() == WidgetOf(d);
            centre = modal->frameGeometry().center();
            for (QLabel* label : modal->findChildren<QLabel*>())
                if (!label->text().isEmpty()) text = label->text();
            QPushButton* ok = nullptr;
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->text() == "OK") ok = b;
            hadOk = ok != nullptr;
            if (byEscape || ok == nullptr)
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        CMenu* menu = d->GetSystemMenu(false);
        QVERIFY(menu->Choose(menu->GetMenuItemCount() - 1));  // returns once the box has closed
        QCOMPARE(title, QString("About Vomarel"));
        QVERIFY(modalOverMain);
        QVERIFY((centre - mainCentre).manhattanLength() <= 2);  // centred over the main dialog
        QCOMPARE(text, QString("Vomarel Version 1.0"));
        QVERIFY(hadOk);
        QVERIFY(!d->IsEnded());
        QVERIFY(WidgetOf(d)->isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void applicationRunsTheDialogAndItsControlsOutliveTheRun() {
        fx.EnterWorkFolder(true);
        ResetTickerState();
        QTimer::singleShot(0, [] {
            auto* main = static_cast<CDialog*>(AfxGetMainWnd());
            QVERIFY(main != nullptr && WidgetOf(main) != nullptr && WidgetOf(main)->isVisible());
            main->EndDialog(IDCANCEL);
        });
        QVERIFY(!theApp.InitInstance());
        auto* main = static_cast<CScannerDialog*>(AfxGetMainWnd());
        QVERIFY(main != nullptr);
        QVERIFY(WidgetOf(main) == nullptr);  // the window went with the run
        // A scan run's worker still at work reads and writes the controls safely.
        std::string caption;
        std::thread worker([&] {
            main->m_results.InsertItem(0, "c:\\RUN.EXE");
            main->m_progress.DeltaPos(10);
            caption = main->m_go.GetWindowText();
        });
        worker.join();
        QCOMPARE(caption, std::string("Go"));
        QCOMPARE(main->m_results.GetItemCount(), 1);
        ResumeUiThreadCalls();
        theApp.m_pMainWnd = nullptr;
    }

    void otherSystemCommandsGetTheDefaultHandling() {
        fx.EnterWorkFolder(true);
        CScannerDialog* d = fx.OpenDialog();
        QVERIFY(d != nullptr);
        CMenu* menu = d->GetSystemMenu(false);
        int minimise = -1;
        for (int i = 0; i < menu->GetMenuItemCount(); ++i)
            if (menu->GetMenuItemID(i) == SC_MINIMIZE) minimise = i;
        QVERIFY(menu->Choose(minimise));
        QVERIFY(d->IsIconic());
        QVERIFY(QApplication::activeModalWidget() == nullptr);  // no About box for it
        d->OnPaint();  // minimised, outside a paint: nothing to draw on, nothing breaks
        d->ShowWindow(SW_RESTORE);
        QVERIFY(!d->IsIconic());
        QVERIFY(!d->IsEnded());
    }

    void enterEscapeAndCloseEndTheModalRun_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter in the tree") << 0 << IDOK;
        QTest::newRow("Escape") << 1 << IDCANCEL;
        QTest::newRow("close command") << 2 << IDCANCEL;
    }
    void enterEscapeAndCloseEndTheModalRun() {
        QFETCH(int, how);
        QFETCH(int, result);
        fx.EnterWorkFolder(true);
        ResetTickerState();
        CScannerDialog d;
        theApp.m_pMainWnd = &d;
        QTimer::singleShot(0, [&] {
            QWidget* tree = WidgetOf(d.m_tree);
            tree->setFocus();
            if (how == 0) QTest::keyClick(tree, Qt::Key_Return);
            if (how == 1) QTest::keyClick(tree, Qt::Key_Escape);
            if (how == 2) WidgetOf(d)->close();
        });
        QCOMPARE(d.DoModal(), result);
        theApp.m_pMainWnd = nullptr;
    }
};

QTEST_MAIN(MainDialogTest)
#include "MainDialogTest.moc"
