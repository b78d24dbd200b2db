// MatchFile and ScanPath with the dialog's real controls: the Go button's caption as the stop
// request, the progress bar's steps, the results list's rows, the scan log's lines and the
// caption ticker's messages, read back byte for byte.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cli/ScanJob.h"
#include "cli/ScanLogSink.h"
#include "cli/ScanRoots.h"
#include "platform/DriveTable.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/TextStream.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "res/Resource.h"
#include "scan/TheSignatureMatcher.h"
#include "scan/dialog/MatchFile.h"
#include "scan/dialog/ResultCount.h"
#include "scan/dialog/ResultRows.h"
#include "scan/dialog/ScanMessages.h"
#include "scan/dialog/ScanPath.h"
#include "signatures/SignatureList.h"
#include "tests/support/DriveTree.h"
#include "tests/support/Signatures.h"

namespace {

using support::Bytes;

// Signature bytes are 0x80..0xFF, filler 0x00..0x7F, so no signature occurs by chance.
Bytes SigBytes(std::size_t n, unsigned seed) { return support::SignatureBytes(n, seed); }
Bytes Filler(std::size_t n) { return support::FillerBytes(n, 11); }

// Takes the file by value and overwrites in place, so the length stays the same. The caller keeps
// at + sig.size() within the file: With(Filler(30), kCom, 22) fills bytes 22 to 29, exactly the
// last eight.
Bytes With(Bytes file, const Bytes& sig, std::size_t at) {
    std::copy(sig.begin(), sig.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// The lengths matter to the cases below: eight bytes fit into the 50 bytes of the step back, while
// the 120 of kWin do not, so kWin can test a match that the step back alone would not cover.
const Bytes kCom = SigBytes(8, 1);
const Bytes kParasitic = SigBytes(8, 2);
const Bytes kWin = SigBytes(120, 3);

std::string ReadAll(const std::string& host) { return support::ReadFile(host); }

// The Go button starts with the caption "Stop", the state of a running scan. A caption of "Go" is
// what the tests use as the request to stop.
const DialogItemTemplate kItems[] = {
    {ControlKind::PushButton, IDC_GO, "Stop", 10, 10, 50, 14, ts::TabStop},
    {ControlKind::PushButton, IDC_EXIT, "Exit", 10, 30, 50, 14, ts::TabStop},
    {ControlKind::Progress, IDC_PROGRESS, "", 70, 10, 10, 100, ts::Vertical | ts::Smooth | ts::Border},
    {ControlKind::ListView, IDC_RESULTS, "", 90, 10, 200, 60, ts::ReportView | ts::Border | ts::TabStop},
};
const DialogTemplate kTemplate{IDD_MAIN,        "Vomarel", 300,   120, ws::Caption | ws::SysMenu | ws::Popup,
                               "MS Sans Serif", 8,         kItems};

// A fault hook that runs a test's function on every read and every step of a folder listing.
class ReadHook : public FileFaultHook {
public:
    // Returning 0 lets the read go ahead and an errno value makes it fail; part then says how many
    // bytes arrive before the failure. With no function set, reads are left alone.
    std::function<int(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t&)> onRead;
    // An empty name stands for the reading of the folder itself, any other name for the
    // examination of that entry. The folder arrives as a drive path with a closing backslash, such
    // as c:\k\p\.
    std::function<int(std::string_view, std::string_view)> onListFolder;
    int OnRead(std::string_view p, std::uint64_t o, std::uint32_t s, std::uint32_t& part) override {
        return onRead ? onRead(p, o, s, part) : 0;
    }
    int OnListFolder(std::string_view folder, std::string_view name) override {
        return onListFolder ? onListFolder(folder, name) : 0;
    }
};

// This thread in a mount namespace of its own with `from` bound onto `onto`, for the scope's
// life; the thread goes back to its namespace afterwards. Only this thread sees the mount.
class ThreadBindMount {
public:
    ThreadBindMount(const std::string& from, const std::string& onto) : onto_(onto) {
        // The descriptor of the old namespace has to be taken before unshare, since afterwards the
        // same path leads to the new one and there would be no way back.
        original_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || ::unshare(CLONE_NEWNS) != 0) return;
        unshared_ = true;
        // Mounts are first made private throughout the new namespace. Where the system shares
        // mount events between namespaces, the bind would otherwise spread to the original one and
        // be seen by other processes.
        mounted_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    // Undone in reverse: the unmount needs the thread to be still in the new namespace, and the
    // descriptor is closed only after setns has used it. Each step checks its own flag, so a
    // constructor that gave up halfway is cleaned up just as far as it got.
    ~ThreadBindMount() {
        if (mounted_) ::umount2(onto_.c_str(), MNT_DETACH);
        if (unshared_) ::setns(original_, CLONE_NEWNS);
        if (original_ >= 0) ::close(original_);
    }
    // A copy would unmount and close the same descriptor a second time.
    ThreadBindMount(const ThreadBindMount&) = delete;
    ThreadBindMount& operator=(const ThreadBindMount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    std::string onto_;
    int original_ = -1;
    bool unshared_ = false;
    bool mounted_ = false;
};

}  // namespace

// One folder tree, one compiled matcher and one dialog serve all the tests; init() and cleanup()
// reset the controls, messages and hooks between them. Files are not removed in between, so each
// test writes under top folders of its own (m, n, busy, s and so on) and scans only those. A new
// test needs an unused folder name, or its rows will mix with another's.
class ScanDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<support::DriveTree> tree_;
    CWinApp app_{"Vomarel"};
    std::unique_ptr<CDialog> dialog_;
    // These three are looked up in dialog_ once it is created and are never deleted here; they are
    // of no use after DestroyWindow.
    CButton* go_ = nullptr;
    CProgressCtrl* progress_ = nullptr;
    CListCtrl* results_ = nullptr;
    std::vector<std::string> messages_;
    // A member, because its address stays registered from initTestCase() to cleanupTestCase().
    // Tests exchange the functions inside it and leave the registration alone.
    ReadHook hook_;

    std::string Host(const std::string& rel) const { return tree_->Host(rel); }
    static std::string Win(const std::string& rel) { return support::DriveTree::Win(rel); }
    // Returns the drive path of the file just written, ready to hand to the scan: "s/a.exe" gives
    // c:\s\a.exe.
    std::string Write(const std::string& rel, const Bytes& bytes) {
        tree_->Write(rel, bytes);
        return Win(rel);
    }
    std::vector<std::pair<std::string, std::string>> Rows() const {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < results_->GetItemCount(); ++i)
            rows.emplace_back(results_->GetItemText(i, 0), results_->GetItemText(i, 1));
        return rows;
    }
    // The rows as the widget shows them.
    std::vector<std::pair<std::string, std::string>> ShownRows() const {
        // The widget may lag behind the control, so waiting changes are carried over before its
        // model is read. Comparing this list with Rows() shows that both hold the same text in the
        // same order.
        FlushWidgetRefresh();
        std::vector<std::pair<std::string, std::string>> rows;
        auto* view = qobject_cast<QAbstractItemView*>(WidgetOf(results_));
        if (view == nullptr || view->model() == nullptr) return rows;
        const QAbstractItemModel* m = view->model();
        for (int i = 0; i < m->rowCount(); ++i)
            rows.emplace_back(m->index(i, 0).data().toString().toStdString(),
                              m->index(i, 1).data().toString().toStdString());
        return rows;
    }

private slots:
    void initTestCase() {
        tree_ = std::make_unique<support::DriveTree>();

        // Before the compile the matcher has no records.
        QCOMPARE(TheSignatureMatcher().RecordCount(), 0);
        support::WriteSignatureFile(Host("sign.dat"),
                                    {{"COM", kCom}, {"Parasitic", kParasitic}, {"Windows_9x", kWin}});
        QCOMPARE(LoadSignatureFile(Host("sign.dat").c_str(), TheSignatureList()), 0);
        QCOMPARE(TheSignatureList().count, 3);
        // The order is fixed: the file is loaded into the list first, and the matcher gets its
        // three records only from this compile. A scan before it would have nothing to match.
        CompileTheSignatureMatcher();
        QCOMPARE(TheSignatureMatcher().RecordCount(), 3);

        dialog_ = std::make_unique<CDialog>(kTemplate);
        QVERIFY(dialog_->Create());
        // The tests pass neither the dialog nor the Go button to MatchFile and ScanPath, so the
        // dialog is made the application's main window before any scan starts.
        app_.m_pMainWnd = dialog_.get();
        // The cast gives null both for a missing control and for one of the wrong kind, so the
        // single check below covers the two.
        go_ = dynamic_cast<CButton*>(dialog_->GetDlgItem(IDC_GO));
        progress_ = dynamic_cast<CProgressCtrl*>(dialog_->GetDlgItem(IDC_PROGRESS));
        results_ = dynamic_cast<CListCtrl*>(dialog_->GetDlgItem(IDC_RESULTS));
        QVERIFY(go_ != nullptr && progress_ != nullptr && results_ != nullptr);
        results_->InsertColumn(0, "File", 200);
        results_->InsertColumn(1, "Category", 100);
        // The handler captures this object, so it has to be replaced before the object goes;
        // cleanupTestCase() does that.
        SetScanMessageHandler([this](const std::string& m) { messages_.push_back(m); });
        SetFileFaultHook(&hook_);
    }

    // The hook and the handler point into this object and are taken out first. The main window
    // pointer is cleared before the window it names is destroyed, and the folder tree goes last.
    void cleanupTestCase() {
        SetFileFaultHook(nullptr);
        SetScanMessageHandler({});
        app_.m_pMainWnd = nullptr;
        dialog_->DestroyWindow();
        tree_.reset();
    }

    // QtTest calls this before each test, and the tests that loop over cases call it again by hand
    // for each case. It leaves onListFolder alone on purpose of use: the unreadable folder test
    // calls it with that function set and still needs it.
    void init() {
        ClearResults(results_);
        messages_.clear();
        hook_.onRead = nullptr;
        // A test that asks for a stop leaves "Go" here, and the next scan would then end before
        // its first read.
        go_->SetWindowText("Stop");
        // The upper end of 2^40 lies far above any file size used here, so the position is never
        // cut off and can be compared with an exact byte sum.
        progress_->SetRange64(0, int64_t{1} << 40);
        progress_->SetPos(0);
    }

    // Runs after a failed test as well. The functions often capture locals of the test by
    // reference, so they must not outlive it.
    void cleanup() {
        hook_.onRead = nullptr;
        hook_.onListFolder = nullptr;
    }

    void matchFile() {
        // Every case runs at three chunk sizes, and its file sizes and expected progress are
        // written in terms of C. The odd 251 moves the chunk edges away from round offsets.
        for (int32_t C : {100000, 4096, 251}) {
            const auto c = static_cast<std::size_t>(C);
            const std::string readFail = "Error while reading from file";
            const std::string openFail = "Error while opening file";
            // Category starts as "keep" in each run, which tells three outcomes apart: still
            // "keep" when the file was not judged, empty when nothing was found or the file would
            // not open, and a name when a signature matched. The expected progress counts bytes
            // read, including those read twice after a step back.
            const struct {
                const char* name;
                std::string file;  // relative host path
                Bytes content;
                int failRead;  // index of the read to fail after 10 bytes, -1 none
                bool goReadsGo;
                int result;
                std::string category;  // "keep": left as it was
                int64_t progress;
                std::vector<std::string> messages;
            } cases[] = {
                {"not executable by name",
                 "m/readme.txt",
                 With(Filler(100), kCom, 0),
                 -1,
                 false,
                 0,
                 "keep",
                 0,
                 {}},
                {"Setup.Exe is not executable",
                 "m/Setup.Exe",
                 With(Filler(100), kCom, 0),
                 -1,
                 false,
                 0,
                 "keep",
                 0,
                 {}},
                {"empty file", "m/empty.exe", {}, -1, false, 0, "", 0, {}},
                {"30 bytes holding a signature",
                 "m/thirty.com",
                 With(Filler(30), kCom, 22),
                 -1,
                 false,
                 0,
                 "COM",
                 30,
                 {}},
                // The step back is 50 bytes, though the longest signature has 120.
                {"one chunk, clean: chunk + step back",
                 "m/clean.exe",
                 Filler(c),
                 -1,
                 false,
                 0,
                 "",
                 C + 50,
                 {}},
                {"one chunk, found: chunk",
                 "m/found.exe",
                 With(Filler(c), kParasitic, 0),
                 -1,
                 false,
                 0,
                 "Parasitic",
                 C,
                 {}},
                // Found across the boundary, in the second chunk.
                {"long signature straddling the first chunk's end",
                 "m/long.EXE",
                 With(Filler(2 * c), kWin, c - 60),
                 -1,
                 false,
                 0,
                 "Windows_9x",
                 2 * C + 50,
                 {}},
                {"partial read then failure", "m/bad.exe", Filler(3 * c), 1, false, 2, "keep", C, {readFail}},
                {"found, then the read fails",
                 "m/badfound.exe",
                 With(Filler(3 * c), kCom, 5),
                 1,
                 false,
                 2,
                 "COM",
                 C,
                 {readFail}},
                {"Go already reads Go", "m/stop.exe", With(Filler(100), kCom, 0), -1, true, 1, "keep", 0, {}},
                {"no read permission",
                 "m/locked.exe",
                 With(Filler(100), kCom, 0),
                 -1,
                 false,
                 0,
                 "",
                 0,
                 {openFail}},
                {"missing file", "", {}, -1, false, 0, "", 0, {openFail}},
            };
            // The straddling case, traced at C = 251: the signature fills bytes 191 to 310 of 502.
            // The first read brings 251 bytes, the step back of 50 puts the second at 201, and it
            // brings 251 more. The match is complete there, and the last 50 bytes make 552, which
            // is 2 * 251 + 50. The second read starts ten bytes after the signature does, so the
            // match has to carry over from the first chunk.
            for (const auto& k : cases) {
                const QByteArray what = (std::string(k.name) + " at " + std::to_string(C)).c_str();
                // Has to come before the hook and the Go caption are set, because it resets both.
                init();
                // An empty file name marks the missing file case: nothing is written and the path
                // leads nowhere.
                const std::string path = k.file.empty() ? Win("m/missing.exe") : Write(k.file, k.content);
                if (k.file == "m/locked.exe") ::chmod(Host(k.file).c_str(), 0);
                int reads = 0;
                // Reads are counted from 0, so failRead 1 hits the second one and -1 matches none.
                // The count also serves the later check that a stopped call read nothing.
                hook_.onRead = [&](std::string_view, std::uint64_t, std::uint32_t size, std::uint32_t& part) {
                    if (reads++ != k.failRead) return 0;
                    // The part delivered may not exceed what was asked for, so a request under ten
                    // bytes is given whole before the error.
                    part = size < 10 ? size : 10;
                    return EIO;
                };
                if (k.goReadsGo) go_->SetWindowText("Go");
                std::string category = "keep";
                const int result = MatchFile(path, C, category, progress_);
                QVERIFY2(result == k.result, what);
                QVERIFY2(category == k.category, what + " category " + category.c_str());
                // A read that fails adds nothing, not even its ten delivered bytes: with the
                // second read failing the bar stays at C.
                QVERIFY2(progress_->GetPos() == k.progress,
                         what + " progress " + QByteArray::number(progress_->GetPos()));
                QVERIFY2(messages_ == k.messages, what);
                // The caption is looked at before the first read, so a stop already asked for
                // costs no file access.
                if (k.goReadsGo) QCOMPARE(reads, 0);
                // The file is closed again on every return: an exclusive open succeeds.
                if (!k.file.empty() && k.file != "m/locked.exe") {
                    CFile again;
                    QVERIFY2(again.Open(path, CFile::modeRead | CFile::shareExclusive), what);
                }
            }
        }
    }

    void matchFileReadFailingBeforeAnyByteWithBytesLeft() {
        // The chunk whose read fails holds the signature: the file is not clean, it is unread.
        for (int32_t C : {100000, 251}) {
            init();
            const auto c = static_cast<std::size_t>(C);
            const std::string path = Write("n/hole.exe", With(Filler(3 * c), kCom, c + 5));
            int reads = 0;
            // Only the second read fails, and it delivers no byte at all, which could be taken for
            // the end of the file. At C = 251 the file has 753 bytes and the signature sits at 256
            // to 263, outside the first read.
            hook_.onRead = [&](std::string_view, std::uint64_t, std::uint32_t, std::uint32_t& part) {
                if (reads++ != 1) return 0;
                part = 0;
                return EIO;
            };
            std::string category = "keep";
            QCOMPARE(MatchFile(path, C, category, progress_), 2);
            // An empty category would report the file as clean. It must stay "keep", together with
            // the result 2.
            QCOMPARE(category, std::string("keep"));
            QCOMPARE(progress_->GetPos(), int64_t{C});
            QCOMPARE(messages_, std::vector<std::string>{"Error while reading from file"});
        }
    }

    void matchFileBusyFileIsNotSilent() {
        const std::string path = Write("busy/held.exe", With(Filler(100), kCom, 0));
        CFile holder;
        QVERIFY(holder.Open(path, CFile::modeRead | CFile::shareExclusive));
        std::string category = "keep";
        // The exclusive open held above makes this open fail. The result is still 0, so a walk
        // goes on to the next file, and the message is the only sign that this one was not
        // scanned.
        QCOMPARE(MatchFile(path, 100000, category, progress_), 0);
        QCOMPARE(category, std::string());
        QCOMPARE(messages_, std::vector<std::string>{"Error while opening file"});
    }

    void scanPathRowsLogAndCount() {
        // The files cover the walk's choices: b.txt holds a signature but has the wrong extension,
        // dir.exe is a folder and has to be entered, z.EXE tests the upper case extension with its
        // signature in the very last eight bytes, and e.exe has one over bytes 99940 to 100059,
        // across offset 100000.
        Write("s/a.exe", With(Filler(300), kCom, 100));
        Write("s/b.txt", With(Filler(300), kCom, 100));
        Write("s/dir.exe/c.com", With(Filler(50), kParasitic, 0));
        Write("s/sub/clean.exe", Filler(200000));
        Write("s/sub/deep/e.exe", With(Filler(250000), kWin, 99940));
        Write("s/z.EXE", With(Filler(100), kCom, 92));
        FILE* log = OpenTextStream(Host("scan.txt"), "w");
        QVERIFY(log != nullptr);
        QCOMPARE(ScanPath(Win("s/"), log, progress_, results_), 0);
        // A second entry appends after the rows already there.
        QCOMPARE(ScanPath(Win("s/a.exe"), log, progress_, results_), 0);
        // The log goes through a buffered stream, so it is closed before the file is read back.
        std::fclose(log);

        // Folders and files come in one common order by name, so the contents of dir.exe and sub
        // stand between a.exe and z.EXE. The last row is the second entry's a.exe: a file reached
        // twice is listed twice.
        const std::vector<std::pair<std::string, std::string>> want{
            {"c:\\s\\a.exe", "Infected by COM"},
            {"c:\\s\\dir.exe\\c.com", "Infected by Parasitic"},
            {"c:\\s\\sub\\deep\\e.exe", "Infected by Windows_9x"},
            {"c:\\s\\z.EXE", "Infected by COM"},
            {"c:\\s\\a.exe", "Infected by COM"},
        };
        QCOMPARE(Rows(), want);
        QCOMPARE(ShownRows(), want);
        QCOMPARE(TheResultCount().load(), 5);
        QCOMPARE(ReadAll(Host("scan.txt")),
                 std::string("c:\\s\\a.exe --- Infected by COM\r\n"
                             "c:\\s\\dir.exe\\c.com --- Infected by Parasitic\r\n"
                             "c:\\s\\sub\\deep\\e.exe --- Infected by Windows_9x\r\n"
                             "c:\\s\\z.EXE --- Infected by COM\r\n"
                             "c:\\s\\a.exe --- Infected by COM\r\n"));
        QVERIFY(messages_.empty());

        // The rows' scan facts, in row order.
        const std::vector<ResultRowFacts> facts = ResultRowsSnapshot();
        QCOMPARE(facts.size(), std::size_t{5});
        FileStatus st;
        QVERIFY(CFile::GetStatus("c:\\s\\sub\\deep\\e.exe", st, false));
        QCOMPARE(facts[2].path, std::string("c:\\s\\sub\\deep\\e.exe"));
        QCOMPARE(facts[2].category, std::string("Windows_9x"));
        // The stored identity is compared with a fresh look at the file. Rows 0 and 4 are the same
        // file found by two entries, so their identities must agree too.
        QVERIFY(facts[2].id == st.id);
        QCOMPARE(facts[2].size, std::uint64_t{250000});
        QVERIFY(facts[0].id == facts[4].id);
        // Five rows have the indexes 0 to 4; one past the end gives an empty optional.
        QVERIFY(ResultRowAt(4).has_value());
        QVERIFY(!ResultRowAt(5).has_value());

        // Reset, the cure pass and a new run empty all three together.
        ClearResults(results_);
        QCOMPARE(results_->GetItemCount(), 0);
        QCOMPARE(ShownRows().size(), std::size_t{0});
        QCOMPARE(TheResultCount().load(), 0);
        QVERIFY(ResultRowsSnapshot().empty());
    }

    void scanPathGivesTheRowsAndLogOfTheCommandLinesScanWithManyJobs() {
        // One tree with infected files deep and shallow, a file found before its read fails,
        // one whose read fails with nothing found, a folder listed in part and a name that is
        // not executable.
        Write("e/a.exe", With(Filler(300), kCom, 100));
        Write("e/b.txt", With(Filler(300), kCom, 100));
        Write("e/dir.exe/c.com", With(Filler(50), kParasitic, 0));
        for (int i = 0; i < 30; ++i)
            Write("e/many/f" + std::to_string(i) + ".exe",
                  i % 4 == 0 ? With(Filler(200), kParasitic, 7) : Filler(200));
        Write("e/sub/deep/d.exe", With(Filler(250000), kWin, 99940));
        Write("e/sub/found-then-fails.exe", With(Filler(250000), kCom, 5));
        Write("e/sub/fails.exe", Filler(250000));
        Write("e/part/in.exe", With(Filler(40), kCom, 0));
        Write("e/part/hidden.exe", With(Filler(40), kCom, 0));
        // The ending matches both fails.exe and found-then-fails.exe. Reads below offset 100000
        // succeed, so the signature at byte 5 of the latter is found before its error. The
        // function captures nothing, so the eight jobs below can call it at once without sharing
        // state.
        hook_.onRead = [](std::string_view path, std::uint64_t offset, std::uint32_t, std::uint32_t& part) {
            if (!path.ends_with("fails.exe") || offset < 100000) return 0;
            part = 7;
            return EIO;
        };
        // Only hidden.exe fails to be examined; in.exe beside it must still be reported.
        hook_.onListFolder = [](std::string_view folder, std::string_view name) {
            return folder == "c:\\e\\part\\" && name == "hidden.exe" ? EIO : 0;
        };

        FILE* log = OpenTextStream(Host("dialog.txt"), "w");
        QVERIFY(log != nullptr);
        QCOMPARE(ScanPath(Win("e/"), log, progress_, results_), 0);
        std::fclose(log);

        std::vector<RootProblem> problems;
        // This side is given the host path where ScanPath was given c:\e\, yet both have to report
        // the same drive paths.
        const std::vector<ScanRoot> roots = ResolveScanRoots({Host("e")}, problems);
        QVERIFY(problems.empty());
        FILE* cliLog = OpenTextStream(Host("cli.txt"), "w");
        QVERIFY(cliLog != nullptr);
        ScanLogSink sink(cliLog, "cli.txt", stderr);
        ScanJobSettings settings;
        // Eight jobs finish files in no fixed order, so equal rows and logs show that the records
        // are put back into the order of the dialog's single walk.
        settings.jobs = 8;
        const ScanJobResult job = RunScanJob(roots, TheSignatureMatcher(), settings, sink);
        // Closed before cli.txt is read back for the comparison.
        sink.Close();

        std::vector<std::pair<std::string, std::string>> jobRows;
        for (const ScanRecord& r : job.infected) jobRows.emplace_back(r.path, "Infected by " + r.category);
        // A guard that the tree holds what it is meant to.
        QCOMPARE(jobRows.size(), std::size_t{13});
        // The 13 rows are a.exe, c.com, the eight files of many whose number divides by four (0 to
        // 28), d.exe, found-then-fails.exe and in.exe. The three errors are the two failing reads
        // and hidden.exe, so found-then-fails.exe counts on both sides.
        QCOMPARE(job.errors, std::uint64_t{3});
        QCOMPARE(Rows(), jobRows);
        QCOMPARE(ShownRows(), jobRows);
        QCOMPARE(ReadAll(Host("dialog.txt")), ReadAll(Host("cli.txt")));
        QVERIFY(
            ReadAll(Host("dialog.txt")).find("c:\\e\\sub\\found-then-fails.exe --- Infected by COM\r\n") !=
            std::string::npos);
        // The rows keep the same facts as the command line's records.
        const std::vector<ResultRowFacts> facts = ResultRowsSnapshot();
        QCOMPARE(facts.size(), job.infected.size());
        // Indexing both lists is sound only because their sizes were compared first; a failed
        // QCOMPARE leaves the test.
        for (std::size_t i = 0; i < facts.size(); ++i) {
            QVERIFY(facts[i].id == job.infected[i].id);
            QVERIFY(facts[i].stamp == job.infected[i].stamp);
            QVERIFY(facts[i].folders == job.infected[i].folders);
            QCOMPARE(facts[i].size, job.infected[i].size);
        }
    }

    void scanPathEntryForms() {
        Write("f/one.exe", With(Filler(40), kCom, 0));
        Write("f/sub/two.com", With(Filler(40), kParasitic, 0));
        const struct {
            std::string entry;
            std::vector<std::string> paths;
        } cases[] = {
            {"c:\\f\\", {"c:\\f\\one.exe", "c:\\f\\sub\\two.com"}},
            {"c:\\f", {"c:\\f\\one.exe", "c:\\f\\sub\\two.com"}},
            {"c:\\f\\sub\\two.com", {"c:\\f\\sub\\two.com"}},
            {"c:\\f\\nothing\\", {}},
        };
        for (const auto& k : cases) {
            init();
            // A folder may be named with or without its closing backslash, an entry may be a
            // single file, and a folder that does not exist gives no rows and still returns 0. No
            // log is needed: null is passed for it.
            QCOMPARE(ScanPath(k.entry, nullptr, progress_, results_), 0);
            std::vector<std::string> paths;
            for (const auto& r : Rows()) paths.push_back(r.first);
            QVERIFY2(paths == k.paths, k.entry.c_str());
        }
    }

    void scanPathStopDeepInTheWalk() {
        Write("t/a.exe", With(Filler(40), kCom, 0));
        Write("t/sub/deep/b.exe", With(Filler(40), kParasitic, 0));
        Write("t/sub/deep/c.exe", With(Filler(40), kCom, 0));
        Write("t/z.exe", With(Filler(40), kCom, 0));
        std::vector<std::string> read;
        // Each read adds its path, so the list shows the files touched and also that a file of 40
        // bytes takes a single read.
        hook_.onRead = [&](std::string_view path, std::uint64_t, std::uint32_t, std::uint32_t&) {
            read.emplace_back(path);
            // The user presses Stop while b.exe is read.
            if (path.ends_with("b.exe")) go_->SetWindowText("Go");
            return 0;
        };
        // The stop is noticed two folders down, and the 1 has to pass up through deep, sub and t
        // without any of them going on to c.exe or z.exe. The row of b.exe is still added, as its
        // match was complete.
        QCOMPARE(ScanPath(Win("t/"), nullptr, progress_, results_), 1);
        // b.exe was read to its end before the next check; nothing after it is read or reported.
        QCOMPARE(read, (std::vector<std::string>{"c:\\t\\a.exe", "c:\\t\\sub\\deep\\b.exe"}));
        QCOMPARE(Rows(), (std::vector<std::pair<std::string, std::string>>{
                             {"c:\\t\\a.exe", "Infected by COM"},
                             {"c:\\t\\sub\\deep\\b.exe", "Infected by Parasitic"}}));
        QCOMPARE(TheResultCount().load(), 2);
    }

    void scanPathFilesThatCannotBeScanned() {
        Write("u/a.exe", With(Filler(100), kCom, 0));
        ::chmod(Host("u/a.exe").c_str(), 0);
        Write("u/b.exe", With(Filler(250000), kParasitic, 10));
        Write("u/c.exe", Filler(250000));
        Write("u/d.exe", With(Filler(100), kCom, 0));
        // Both files pass their first 100000 bytes and then fail. The signature of b.exe lies at
        // byte 10, so it is reported in spite of the error, while c.exe gives only a message.
        hook_.onRead = [&](std::string_view path, std::uint64_t offset, std::uint32_t, std::uint32_t& part) {
            if ((path.ends_with("b.exe") || path.ends_with("c.exe")) && offset >= 100000) {
                part = 7;
                return EIO;
            }
            return 0;
        };
        FILE* log = OpenTextStream(Host("u.txt"), "w");
        QVERIFY(log != nullptr);
        QCOMPARE(ScanPath(Win("u/"), log, progress_, results_), 0);
        std::fclose(log);
        // Errors of single files are told each time, in walk order: a.exe will not open, then
        // b.exe and c.exe fail to read. d.exe is still scanned after all three.
        QCOMPARE(messages_,
                 (std::vector<std::string>{"Error while opening file", "Error while reading from file",
                                           "Error while reading from file"}));
        QCOMPARE(Rows(),
                 (std::vector<std::pair<std::string, std::string>>{{"c:\\u\\b.exe", "Infected by Parasitic"},
                                                                   {"c:\\u\\d.exe", "Infected by COM"}}));
        QCOMPARE(ReadAll(Host("u.txt")), std::string("c:\\u\\b.exe --- Infected by Parasitic\r\n"
                                                     "c:\\u\\d.exe --- Infected by COM\r\n"));
    }

    void scanPathFoldersThatCannotBeReadAreToldOncePerRun() {
        Write("k/a.exe", With(Filler(40), kCom, 0));
        Write("k/p/b.exe", With(Filler(40), kCom, 0));
        Write("k/q/c.exe", With(Filler(40), kParasitic, 0));
        Write("k/r/d.exe", With(Filler(40), kCom, 0));
        // k\p\ fails at its first read, in k\q\ c.exe cannot be examined; k\r\ is whole.
        hook_.onListFolder = [](std::string_view folder, std::string_view name) {
            if (folder == "c:\\k\\p\\" && name.empty()) return EIO;
            if (folder == "c:\\k\\q\\" && name == "c.exe") return EACCES;
            return 0;
        };
        const std::vector<std::pair<std::string, std::string>> want{{"c:\\k\\a.exe", "Infected by COM"},
                                                                    {"c:\\k\\r\\d.exe", "Infected by COM"}};
        for (int run = 0; run < 2; ++run) {
            init();
            // Starts a new run for the message that is told once. Without it the second pass of
            // the loop would stay silent, since init() empties only the list collected here.
            BeginScanRunMessages();
            // Two entries of one run, each with a folder that cannot be read: one message.
            QCOMPARE(ScanPath(Win("k/"), nullptr, progress_, results_), 0);
            QCOMPARE(ScanPath(Win("k/q"), nullptr, progress_, results_), 0);
            QCOMPARE(messages_, std::vector<std::string>{"Error while reading folder"});
            // The second entry adds no row because c.exe, the only file in k\q\, cannot be
            // examined.
            QCOMPARE(Rows(), want);
        }
        // Without a fault nothing is told.
        hook_.onListFolder = nullptr;
        init();
        BeginScanRunMessages();
        QCOMPARE(ScanPath(Win("k/"), nullptr, progress_, results_), 0);
        QVERIFY(messages_.empty());
        // With the fault gone all four files are found, which shows that the missing rows above
        // came from the hook and not from the tree.
        QCOMPARE(results_->GetItemCount(), 4);
    }

    void scanPathDoesNotEnterABindMount() {
        Write("bm/in.exe", With(Filler(40), kCom, 0));
        std::filesystem::create_directories(Host("bm/mnt"));
        Write("outside/o.exe", With(Filler(40), kParasitic, 0));
        ThreadBindMount mount(Host("outside"), Host("bm/mnt"));
        // A new mount namespace needs rights that many build machines and containers withhold, so
        // the test is skipped there and not failed.
        if (!mount.Mounted()) QSKIP("bind mounts in a mount namespace of its own are not permitted here");
        // Proves that o.exe can be reached through the mount point; otherwise its missing row
        // would show nothing. Both folders lie in the same tree, and a bind mount keeps the device
        // number of its source, so comparing device numbers would not reveal this one.
        QVERIFY(std::filesystem::exists(Host("bm/mnt/o.exe")));
        QCOMPARE(ScanPath(Win("bm/"), nullptr, progress_, results_), 0);
        QCOMPARE(Rows(),
                 (std::vector<std::pair<std::string, std::string>>{{"c:\\bm\\in.exe", "Infected by COM"}}));
        // Leaving a mount out is not an error and is not told as one.
        QVERIFY(messages_.empty());
    }

    void scanPathBringsEachRowIntoView() {
        // Counting from 100 gives every name three digits, so the order by name is the order of
        // creation and f139.exe ends up in row 39. Forty rows are more than the list's small
        // height can show at once.
        for (int i = 0; i < 40; ++i)
            Write("v/f" + std::to_string(100 + i) + ".exe", With(Filler(20), kCom, 0));
        QCOMPARE(ScanPath(Win("v/"), nullptr, progress_, results_), 0);
        QCOMPARE(results_->GetItemCount(), 40);
        // Row positions are only meaningful once the widget has caught up with the control.
        FlushWidgetRefresh();
        auto* view = qobject_cast<QAbstractItemView*>(WidgetOf(results_));
        QVERIFY(view != nullptr);
        const QRect last = view->visualRect(view->model()->index(39, 0));
        // visualRect gives viewport coordinates, so the last row counts as in view only when its
        // whole rectangle lies inside.
        QVERIFY(view->viewport()->rect().contains(last));
    }
};

// Supplies main() with the application object that widgets need before they are created. The
// include below brings in the code moc generates for a Q_OBJECT class declared in a source file.
QTEST_MAIN(ScanDialogTest)
#include "ScanDialogTest.moc"
