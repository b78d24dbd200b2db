// dialog_scenario_run: the dialog scenario of tests/win32_ui/dialog-scenario.sh, played on the
// Linux dialog's real widgets (offscreen), so that its scan log and the files it heals can be
// compared with those of the same scenario played by xdotool on vomarel.exe under Wine.
//
//   dialog_scenario_run DRIVE_C DRIVE_D WORK LOG
//
// In WORK (where sign.dat is), over the drives c: = DRIVE_C and d: = DRIVE_D: choose c: and
// then d: in the drive list, double-click GAMES, Space on GAMES\SUB, a left and then a right
// click on RUN.EXE, Options, Make log file with the name LOG (Overwrite), Go, and once the
// scan has ended Heal. Prints the selection entries and the result rows; exit status 0 when
// the scan ended with results and Heal emptied them.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

#include "tests/selection/DialogHarness.h"

namespace {

// Runs the event loop until the Go caption reads `caption`; false after two minutes.
bool WaitForGo(harness::Dialog& d, const char* caption) {
    QElapsedTimer clock;
    clock.start();
    while (d.Caption(IDC_GO) != caption) {
        if (clock.elapsed() > 120000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: dialog_scenario_run DRIVE_C DRIVE_D WORK LOG\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    harness::CurrentDir here(argv[3]);
    harness::Dialog d({{'c', argv[1]}, {'d', argv[2]}});
    d.ChooseDrive(0);
    d.ChooseDrive(1);
    d.DoubleClick({"GAMES"});
    d.SpaceOn({"GAMES", "SUB"});
    d.Click({"RUN.EXE"});
    d.RightClick({"RUN.EXE"});
    d.ClickButton(IDC_OPTIONS);
    d.ClickButton(IDC_MAKE_LOG);
    auto* edit = qobject_cast<QLineEdit*>(WidgetOf(d.dlg.GetDlgItem(IDC_LOG_NAME)));
    if (edit == nullptr) return 1;
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromLocal8Bit(argv[4]));
    d.ClickButton(IDC_GO);
    if (!WaitForGo(d, "Heal")) {
        std::fprintf(stderr, "dialog_scenario_run: the scan did not end with results (Go reads \"%s\")\n",
                     d.Caption(IDC_GO).c_str());
        return 1;
    }
    for (const std::string& entry : d.SelectionEntries()) std::printf("selected %s\n", entry.c_str());
    for (int row = 0; row < d.dlg.m_results.GetItemCount(); ++row)
        std::printf("result %s | %s\n", d.dlg.m_results.GetItemText(row, 0).c_str(),
                    d.dlg.m_results.GetItemText(row, 1).c_str());
    d.ClickButton(IDC_GO);
    if (!WaitForGo(d, "Go") || d.dlg.m_results.GetItemCount() != 0) {
        std::fprintf(stderr, "dialog_scenario_run: Heal did not end with an empty results list\n");
        return 1;
    }
    return 0;
}
