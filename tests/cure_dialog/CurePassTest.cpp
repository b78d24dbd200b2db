// The cure pass in the real main dialog (offscreen): rows as a scan leaves them, the Heal
// button clicked, the files, rows, captions and message boxes read back; and the whole way
// from marking a folder of samples to a rescan that finds nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "app/ScannerApp.h"
#include "cure/Quarantine.h"
#include "app/ScannerDialog.h"
#include "platform/File.h"
#include "platform/qt/QtAccess.h"
#include "res/Resource.h"
#include "samples/DemoSignatures.h"
#include "samples/Samples.h"
#include "scan/dialog/ResultCount.h"
#include "scan/dialog/ResultRows.h"
#include "tests/cure/CureDir.h"
#include "tests/cure/DemoMatcher.h"
#include "tests/support/TempTree.h"

namespace {

const Sample& SampleOf(const std::string& category) {
    for (const Sample& s : Samples()) {
        if (s.category == category) return s;
    }
    throw std::logic_error("no sample");
}

// Made-up bytes holding a signature of `category`, so that the cure finds it when it reads
// the file again.
Bytes Infected(std::size_t size, std::uint8_t seed, const std::string& category) {
    Bytes bytes = Pattern(size, seed);
    return Plant(bytes, category, 10);
}

// Answers every message box that opens, keeping its text and whether it had the stop icon.
class BoxCatcher : public QObject {
public:
    BoxCatcher() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            texts.push_back(box->text().toStdString());
            captions.push_back(box->windowTitle().toStdString());
            stopIcons.push_back(box->icon() == QMessageBox::Critical);
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }
    void Clear() {
        texts.clear();
        captions.clear();
        stopIcons.clear();
    }
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::vector<bool> stopIcons;

private:
    QTimer timer_;
};

}  // namespace

class CurePassTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CureDir> dir_;
    std::unique_ptr<CScannerDialog> dialog_;
    std::unique_ptr<BoxCatcher> boxes_;  // answers every box, so that none can hang a test
    std::unique_ptr<support::TempTree> home_;

    CScannerDialog& Dialog() { return *dialog_; }

    // A row as the scan walk adds it: the path, "Infected by " + category, the scan facts.
    void AddRow(const std::string& rel, const std::string& category) {
        const std::string path = CureDir::Path(rel);
        ResultRowFacts facts{path, category, {}, 0, std::nullopt, {}};
        FileStatus status;
        if (CFile::GetStatus(path, status, false)) {
            facts.id = status.id;
            facts.size = status.size;
        }
        AppendResultRow(&Dialog().m_results, facts);
        Dialog().m_exit.SetWindowText("Reset");
        Dialog().m_go.SetWindowText("Heal");
    }

    void Check(int id) {
        const int first = id <= IDC_CURABLE_KILL ? IDC_CURABLE_NONE : IDC_INCURABLE_NONE;
        const int last = id <= IDC_CURABLE_KILL ? IDC_CURABLE_KILL : IDC_INCURABLE_KILL;
        Dialog().CheckRadioButton(first, last, id);
    }

    void ClickGo() { QTest::mouseClick(WidgetOf(Dialog().m_go), Qt::LeftButton); }

    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < Dialog().m_results.GetItemCount(); ++i)
            rows.push_back(Dialog().m_results.GetItemText(i, 0));
        return rows;
    }

    void ExpectState(const char* go, const char* exit, int rows) {
        QCOMPARE(Dialog().m_go.GetWindowText(), std::string(go));
        QCOMPARE(Dialog().m_exit.GetWindowText(), std::string(exit));
        QCOMPARE(Dialog().m_results.GetItemCount(), rows);
        QCOMPARE(TheResultCount().load(), rows);
        QCOMPARE(static_cast<int>(ResultRowsSnapshot().size()), rows);
    }

    void WriteSample(const Sample& sample, const std::string& folder = "") {
        for (const SampleFile& f : sample.infected) dir_->Write(folder + f.name, f.bytes);
    }

private slots:
    void initTestCase() {
        // The dialog loads sign.dat from the current directory: the bundled one.
        home_ = std::make_unique<support::TempTree>();
        home_->Write("sign.dat", DemoSignatureFileText());
        QVERIFY(::chdir(home_->Root().c_str()) == 0);
    }
    void cleanupTestCase() { home_.reset(); }

    void init() {
        dir_ = std::make_unique<CureDir>();
        dialog_ = std::make_unique<CScannerDialog>();
        QVERIFY(dialog_->Create());
        theApp.m_pMainWnd = dialog_.get();
        ClearResults(&Dialog().m_results);
        boxes_ = std::make_unique<BoxCatcher>();
    }
    void cleanup() {
        boxes_.reset();
        ClearResults(&Dialog().m_results);
        theApp.m_pMainWnd = nullptr;
        dialog_->DestroyWindow();
        dialog_.reset();
        dir_.reset();
    }

    // Buttons as the dialog starts them: Heal and Kill.
    void healsOneAndKillsTheOther() {
        const Sample& pe = SampleOf("Windows_9x");
        const Sample& over = SampleOf("Overwrite1");
        WriteSample(pe);
        WriteSample(over);
        AddRow("WIN9X.EXE", "Windows_9x");
        AddRow("OVER1.COM", "Overwrite1");
        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        QCOMPARE(dir_->Read("WIN9X.EXE"), pe.healed[0].bytes);
        QVERIFY(!dir_->Exists("OVER1.COM"));
        QVERIFY(boxes.texts.empty());
        ExpectState("Go", "Exit", 0);
    }

    // With a quarantine, every file the pass heals or deletes is kept silently (the pass looks
    // as it always does) and can be put back exactly: bytes, bits and modification time.
    void keepsEveryTreatedFileSoThatItCanBeRestored_data() {
        QTest::addColumn<int>("curable");
        QTest::addColumn<int>("kept");  // rows in the manifest: Heal keeps a Companion's host too
        QTest::newRow("Heal") << IDC_CURABLE_HEAL << 8;
        QTest::newRow("Kill") << IDC_CURABLE_KILL << 7;
    }
    void keepsEveryTreatedFileSoThatItCanBeRestored() {
        QFETCH(int, curable);
        QFETCH(int, kept);
        const std::string store = dir_->Host("store");
        ::setenv("VOMAREL_QUARANTINE", store.c_str(), 1);
        struct Was {
            std::string name;
            Bytes bytes;
            struct stat st;
        };
        std::vector<Was> was;
        int n = 0;
        for (const Sample& sample : Samples()) {
            WriteSample(sample);
            for (const SampleFile& f : sample.infected) {
                ::chmod(dir_->Host(f.name).c_str(), static_cast<mode_t>(0600 + n));
                const struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {1100000000 + n, 5000 + n}};
                ::utimensat(AT_FDCWD, dir_->Host(f.name).c_str(), times, 0);
                struct stat st {};
                ::stat(dir_->Host(f.name).c_str(), &st);
                was.push_back(Was{f.name, f.bytes, st});
                ++n;
            }
            AddRow(sample.infected[0].name, sample.category);
        }
        Check(curable);
        Check(IDC_INCURABLE_KILL);
        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        QVERIFY(boxes.texts.empty());
        ExpectState("Go", "Exit", 0);

        auto q = Quarantine::Open(store);
        const auto rows = q->List();
        QCOMPARE(static_cast<int>(rows.size()), kept);
        for (const KeptFile& k : rows) QCOMPARE(q->Restore(k.id, true), std::string());
        for (const Was& w : was) {
            QCOMPARE(dir_->Read(w.name), w.bytes);
            struct stat st {};
            QCOMPARE(::stat(dir_->Host(w.name).c_str(), &st), 0);
            QCOMPARE(st.st_mode, w.st.st_mode);
            QCOMPARE(st.st_mtim.tv_sec, w.st.st_mtim.tv_sec);
            QCOMPARE(st.st_mtim.tv_nsec, w.st.st_mtim.tv_nsec);
        }
        ::setenv("VOMAREL_QUARANTINE", "off", 1);
    }

    // A file whose original cannot be kept is not treated: it stays listed with the reason.
    void aFileWhoseCopyCannotBeKeptStaysListedWithTheReason() {
        const Sample& sample = SampleOf("Parasitic");
        WriteSample(sample);
        dir_->Write("not-a-folder", Bytes{1});
        ::setenv("VOMAREL_QUARANTINE", dir_->Host("not-a-folder").c_str(), 1);
        AddRow(sample.infected[0].name, sample.category);
        Check(IDC_CURABLE_HEAL);
        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        ::setenv("VOMAREL_QUARANTINE", "off", 1);
        QCOMPARE(boxes.texts,
                 std::vector<std::string>{"These files were left as they were and stay in the list:\n\n"
                                          "c:\\PARASIT.EXE: the quarantine could not keep a copy."});
        ExpectState("Heal", "Reset", 1);
        QCOMPARE(dir_->Read("PARASIT.EXE"), sample.infected[0].bytes);
    }

    // The action of each group, read when its routine runs; None or no button leaves the file.
    void actionsOfTheGroups_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("curable");     // the button checked in 1048..1050, 0: none
        QTest::addColumn<int>("incurable");   // the button checked in 1051..1052, 0: none
        QTest::addColumn<QString>("expect");  // "healed", "deleted" or "untouched"
        QTest::newRow("COM Kill") << "COM" << IDC_CURABLE_KILL << IDC_INCURABLE_NONE << "deleted";
        QTest::newRow("Parasitic Kill") << "Parasitic" << IDC_CURABLE_KILL << IDC_INCURABLE_NONE << "deleted";
        QTest::newRow("Companion None")
            << "Companion" << IDC_CURABLE_NONE << IDC_INCURABLE_KILL << "untouched";
        QTest::newRow("Windows_9x no button") << "Windows_9x" << 0 << IDC_INCURABLE_KILL << "untouched";
        QTest::newRow("Companion Heal") << "Companion" << IDC_CURABLE_HEAL << IDC_INCURABLE_NONE << "healed";
        QTest::newRow("Overwrite2 None")
            << "Overwrite2" << IDC_CURABLE_KILL << IDC_INCURABLE_NONE << "untouched";
        QTest::newRow("Overwrite1 no button") << "Overwrite1" << IDC_CURABLE_KILL << 0 << "untouched";
        QTest::newRow("Overwrite2 Kill, curable None")
            << "Overwrite2" << IDC_CURABLE_NONE << IDC_INCURABLE_KILL << "deleted";
        QTest::newRow("Overwrite1 Kill, curable Heal")
            << "Overwrite1" << IDC_CURABLE_HEAL << IDC_INCURABLE_KILL << "deleted";
    }
    void actionsOfTheGroups() {
        QFETCH(QString, category);
        QFETCH(int, curable);
        QFETCH(int, incurable);
        QFETCH(QString, expect);
        const Sample& sample = SampleOf(category.toStdString());
        WriteSample(sample);
        for (int id = IDC_CURABLE_NONE; id <= IDC_INCURABLE_KILL; ++id) Dialog().CheckDlgButton(id, false);
        if (curable != 0) Check(curable);
        if (incurable != 0) Check(incurable);
        AddRow(sample.infected[0].name, sample.category);
        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        const std::string name = sample.infected[0].name;
        if (expect == "healed") {
            QCOMPARE(dir_->Read(name), sample.healed[0].bytes);
        } else if (expect == "deleted") {
            QVERIFY(!dir_->Exists(name));
        } else {
            QCOMPARE(dir_->Read(name), sample.infected[0].bytes);
        }
        if (sample.infected.size() > 1 && expect != "healed")
            QCOMPARE(dir_->Read(sample.infected[1].name), sample.infected[1].bytes);
        QVERIFY(boxes.texts.empty());
        ExpectState("Go", "Exit", 0);  // the row goes whatever the action was
    }

    void unknownCategoryDoesNothingAndItsRowGoes() {
        const Sample& com = SampleOf("COM");
        WriteSample(com);
        AddRow("HOST.COM", "com");
        ClickGo();
        QVERIFY(boxes_->texts.empty());
        QCOMPARE(dir_->Read("HOST.COM"), com.infected[0].bytes);
        ExpectState("Go", "Exit", 0);
    }

    void fourthDeleteFailingStopsThePass() {
        Check(IDC_CURABLE_KILL);
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "F" + std::to_string(i) + ".COM";
            dir_->Write(name, Infected(800, static_cast<std::uint8_t>(i), "COM"), i == 4 ? 0444 : 0644);
            AddRow(name, "COM");
        }
        {
            BoxCatcher& boxes = *boxes_;
            boxes.Clear();
            ClickGo();
            QCOMPARE(boxes.texts, std::vector<std::string>{"Access to the file was denied."});
            QCOMPARE(boxes.captions, std::vector<std::string>{"Vomarel"});
            QCOMPARE(boxes.stopIcons, std::vector<bool>{true});
        }
        for (int i = 1; i <= 3; ++i) QVERIFY(!dir_->Exists("F" + std::to_string(i) + ".COM"));
        QVERIFY(dir_->Exists("F4.COM"));
        QCOMPARE(dir_->Read("F5.COM"), Infected(800, 5, "COM"));
        ExpectState("Heal", "Reset", 5);

        // A second Heal passes over the rows already treated: the same failure, not a
        // file-not-found for the first row.
        {
            BoxCatcher& boxes = *boxes_;
            boxes.Clear();
            ClickGo();
            QCOMPARE(boxes.texts, std::vector<std::string>{"Access to the file was denied."});
        }
        ExpectState("Heal", "Reset", 5);

        // Once the file may be deleted, the second Heal finishes the list.
        ::chmod(dir_->Host("F4.COM").c_str(), 0644);
        {
            BoxCatcher& boxes = *boxes_;
            boxes.Clear();
            ClickGo();
            QVERIFY(boxes.texts.empty());
        }
        QVERIFY(!dir_->Exists("F4.COM"));
        QVERIFY(!dir_->Exists("F5.COM"));
        ExpectState("Go", "Exit", 0);
    }

    void aSecondHealNeverRepairsAFileTwice() {
        const Sample& com = SampleOf("COM");
        const Sample& pe = SampleOf("Windows_9x");
        WriteSample(com);
        WriteSample(pe);
        dir_->Write("RO.EXE", Infected(100, 1, "Overwrite2"), 0444);
        AddRow("HOST.COM", "COM");
        AddRow("RO.EXE", "Overwrite2");  // its delete fails: the pass stops here
        AddRow("WIN9X.EXE", "Windows_9x");
        {
            BoxCatcher& boxes = *boxes_;
            boxes.Clear();
            ClickGo();
            QCOMPARE(boxes.texts.size(), std::size_t{1});
        }
        QCOMPARE(dir_->Read("HOST.COM"), com.healed[0].bytes);
        QCOMPARE(dir_->Read("WIN9X.EXE"), pe.infected[0].bytes);
        ExpectState("Heal", "Reset", 3);
        ::chmod(dir_->Host("RO.EXE").c_str(), 0644);
        boxes_->Clear();
        ClickGo();
        QVERIFY(boxes_->texts.empty());
        QCOMPARE(dir_->Read("HOST.COM"), com.healed[0].bytes);  // not healed a second time
        QCOMPARE(dir_->Read("WIN9X.EXE"), pe.healed[0].bytes);
        QVERIFY(!dir_->Exists("RO.EXE"));
        ExpectState("Go", "Exit", 0);
    }

    // A file put back under a treated row's name after the pass stopped is not passed over
    // as treated: here it is not the scanned file, so it stays listed and the user is told.
    void aFilePutBackAfterAStoppedPassIsNotPassedOver() {
        Check(IDC_CURABLE_KILL);
        dir_->Write("F1.COM", Infected(800, 1, "COM"));
        dir_->Write("F2.COM", Infected(800, 2, "COM"), 0444);
        AddRow("F1.COM", "COM");
        AddRow("F2.COM", "COM");
        ClickGo();
        QCOMPARE(boxes_->texts, std::vector<std::string>{"Access to the file was denied."});
        QVERIFY(!dir_->Exists("F1.COM"));
        dir_->Write("F1.COM", Pattern(900, 1));
        ::chmod(dir_->Host("F2.COM").c_str(), 0644);
        boxes_->Clear();
        ClickGo();
        QCOMPARE(boxes_->texts.size(), std::size_t{1});
        // Another inode, or the same one reused with other bytes and times.
        QVERIFY2(
            boxes_->texts[0].find("c:\\F1.COM: it has been replaced since the scan.") != std::string::npos ||
                boxes_->texts[0].find("c:\\F1.COM: changed since the scan.") != std::string::npos,
            boxes_->texts[0].c_str());
        QCOMPARE(dir_->Read("F1.COM"), Pattern(900, 1));
        QVERIFY(!dir_->Exists("F2.COM"));
        QCOMPARE(Rows(), std::vector<std::string>{"c:\\F1.COM"});
        ExpectState("Heal", "Reset", 1);
    }

    // A row that no scan listed (no scan facts beside it) is never acted on.
    void aRowWithoutScanFactsIsLeftAlone() {
        const Sample& com = SampleOf("COM");
        WriteSample(com);
        Dialog().m_results.InsertItem(0, "c:\\HOST.COM");
        Dialog().m_results.SetItemText(0, 1, "Infected by COM");
        TheResultCount().store(1);
        Dialog().m_go.SetWindowText("Heal");
        Dialog().m_exit.SetWindowText("Reset");
        ClickGo();
        QCOMPARE(boxes_->texts.size(), std::size_t{1});
        QCOMPARE(dir_->Read("HOST.COM"), com.infected[0].bytes);
        QCOMPARE(Rows(), std::vector<std::string>{"c:\\HOST.COM"});
        ExpectState("Heal", "Reset", 1);
    }

    void aPathListedTwiceIsTreatedOnce() {
        const Sample& com = SampleOf("COM");
        WriteSample(com);
        AddRow("HOST.COM", "COM");
        AddRow("HOST.COM", "COM");
        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        QCOMPARE(dir_->Read("HOST.COM"), com.healed[0].bytes);
        QVERIFY(boxes.texts.empty());
        ExpectState("Go", "Exit", 0);
    }

    // Files that could not be treated keep their rows, and one box says which and why.
    void untreatedFilesStayListedAndTheUserIsTold() {
        const Sample& com = SampleOf("COM");
        const Sample& companion = SampleOf("Companion");
        const Sample& pe = SampleOf("Windows_9x");
        dir_->Write("SHORT.COM", Infected(100, 1, "COM"));
        dir_->Write("RO.COM", com.infected[0].bytes, 0444);
        dir_->Write("RUN.EXE", companion.infected[0].bytes);  // its host is missing
        WriteSample(pe);
        dir_->MakeDir("real");
        dir_->Write("real/LINK.COM", com.infected[0].bytes);
        AddRow("SHORT.COM", "COM");
        AddRow("RO.COM", "COM");
        AddRow("RUN.EXE", "Companion");
        AddRow("WIN9X.EXE", "Windows_9x");
        AddRow("LINK.COM", "COM");
        ::unlink(dir_->Host("LINK.COM").c_str());  // a link planted after the scan
        QVERIFY(::symlink(dir_->Host("real/LINK.COM").c_str(), dir_->Host("LINK.COM").c_str()) == 0);
        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        QCOMPARE(boxes.texts.size(), std::size_t{1});
        QVERIFY(boxes.stopIcons[0]);
        const std::string& text = boxes.texts[0];
        for (const char* part :
             {"c:\\SHORT.COM: it is shorter than the 733 bytes", "c:\\RO.COM: it could not be opened",
              "c:\\RUN.EXE: its host c:\\RUN.ovl is missing", "c:\\LINK.COM: "}) {
            QVERIFY2(text.find(part) != std::string::npos, text.c_str());
        }
        QVERIFY(text.find("WIN9X") == std::string::npos);
        QVERIFY2(text.find("c:\\RO.COM: it could not be opened: Access to the file was denied.\n") !=
                     std::string::npos,
                 text.c_str());
        QCOMPARE(dir_->Read("SHORT.COM"), Infected(100, 1, "COM"));
        QCOMPARE(dir_->Read("RO.COM"), com.infected[0].bytes);
        QCOMPARE(dir_->Read("RUN.EXE"), companion.infected[0].bytes);
        QCOMPARE(dir_->Read("real/LINK.COM"), com.infected[0].bytes);
        QCOMPARE(dir_->Read("WIN9X.EXE"), pe.healed[0].bytes);
        QCOMPARE(Rows(),
                 (std::vector<std::string>{"c:\\SHORT.COM", "c:\\RO.COM", "c:\\RUN.EXE", "c:\\LINK.COM"}));
        QCOMPARE(Dialog().m_results.GetItemText(2, 1), std::string("Infected by Companion"));
        ExpectState("Heal", "Reset", 4);
        // Reset clears them untreated.
        QTest::mouseClick(WidgetOf(Dialog().m_exit), Qt::LeftButton);
        ExpectState("Go", "Exit", 0);
    }

    // The user's way: a folder of samples marked in the tree, Go, Heal, Go again.
    void samplesHealEndToEnd() {
        ScanSamples();
        if (QTest::currentTestFailed()) return;

        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        QVERIFY(boxes.texts.empty());
        ExpectState("Go", "Exit", 0);
        for (const Sample& s : Samples()) {
            for (const SampleFile& f : s.healed) QCOMPARE(dir_->Read("samples/" + f.name), f.bytes);
            if (s.healed.empty()) QVERIFY(!dir_->Exists("samples/" + s.infected[0].name));
        }
        QVERIFY(!dir_->Exists("samples/RUN.ovl"));

        ClickGo();  // the same selection again
        QTRY_COMPARE_WITH_TIMEOUT(Dialog().m_go.GetWindowText(), std::string("Go"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!ScanRunning(), 20000);
        ExpectState("Go", "Exit", 0);
        QVERIFY(boxes_->texts.empty());
    }

private:
    // Writes the samples to "samples", marks that folder in the tree and scans it with Go.
    void ScanSamples() {
        std::string error;
        QVERIFY2(WriteSamples(dir_->Host("samples"), error), error.c_str());
        Dialog().m_drive.SetCurSel(0);
        Dialog().OnSelchangeDrive();
        HTREEITEM item = Dialog().m_tree.GetRootItem();
        while (item != nullptr && Dialog().m_tree.GetItemText(item) != "samples")
            item = Dialog().m_tree.GetNextSiblingItem(item);
        QVERIFY(item != nullptr);
        Dialog().m_tree.SelectItem(item);
        auto* tree = WidgetOf(Dialog().m_tree);
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(Dialog().m_selection.GetItemCount(), 1);

        ClickGo();
        QTRY_COMPARE_WITH_TIMEOUT(Dialog().m_go.GetWindowText(), std::string("Heal"), 20000);
        QCOMPARE(Dialog().m_results.GetItemCount(), static_cast<int>(Samples().size()));
    }

private slots:
    // The scan records each file's size and times: a file rewritten in place after the scan,
    // still infected and of the same size, is not healed, and the user is told.
    void aFileRewrittenAfterTheScanIsNotHealed() {
        ScanSamples();
        if (QTest::currentTestFailed()) return;
        Bytes rewritten = SampleOf("COM").infected[0].bytes;
        rewritten[500] ^= 0x55;  // away from the signature and from what the repair reads
        dir_->Write("samples/HOST.COM", rewritten);
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, dir_->Host("samples/HOST.COM").c_str(), past, 0) == 0);

        BoxCatcher& boxes = *boxes_;
        boxes.Clear();
        ClickGo();
        QCOMPARE(boxes.texts.size(), std::size_t{1});
        QVERIFY2(boxes.texts[0].find("c:\\samples\\HOST.COM: changed since the scan.") != std::string::npos,
                 boxes.texts[0].c_str());
        QCOMPARE(dir_->Read("samples/HOST.COM"), rewritten);
        QCOMPARE(Rows(), std::vector<std::string>{"c:\\samples\\HOST.COM"});
        for (const Sample& s : Samples()) {
            if (s.category == "COM") continue;
            for (const SampleFile& f : s.healed) QCOMPARE(dir_->Read("samples/" + f.name), f.bytes);
        }
    }

private:
    static bool ScanRunning();
};

#include "scan/dialog/ScanRun.h"
bool CurePassTest::ScanRunning() { return ScanRunActive(); }

QTEST_MAIN(CurePassTest)
#include "CurePassTest.moc"
