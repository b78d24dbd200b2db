#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/File.h"
#include "platform/FileFind.h"
#include "platform/FolderPath.h"
#include "platform/TextStream.h"

namespace {

std::wstring Wide(const std::string& s) { return std::filesystem::path(s).wstring(); }

// A fresh folder under the system's temporary folder, removed with all it holds.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        for (unsigned n = GetCurrentProcessId();; ++n) {
            const std::filesystem::path p =
                std::filesystem::path(temp) / ("vomarel-win32-" + std::to_string(n));
            if (CreateDirectoryW(p.c_str(), nullptr)) {
                root_ = p.string() + "\\";
                break;
            }
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        }
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(root_, ec);
    }
    std::string Write(const std::string& rel, const std::string& bytes) {
        const std::filesystem::path p = std::filesystem::path(root_ + rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return root_ + rel;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Listed(const std::string& folder) {
        CFileFind find;
        std::vector<std::string> names;
        bool more = find.FindFile(folder + "*.*");
        while (more) {
            more = find.FindNextFile();
            names.push_back(find.GetFileName());
        }
        return names;
    }
    std::string root_;
};

using Win32File = TempFolder;

// A file another program holds open without sharing, or with read sharing only, cannot be
// opened exclusively: the cause is the sharing violation, with its own sentence.
TEST_F(Win32File, AFileOpenElsewhereGivesTheSharingViolation) {
    const std::string path = Write("HELD.EXE", "MZ");
    struct Case {
        const char* name;
        DWORD share;
        unsigned flags;
        bool opens;
    } cases[] = {
        {"held without sharing, opened exclusively", 0, CFile::modeRead | CFile::shareExclusive, false},
        {"held without sharing, opened sharing", 0, CFile::modeRead, false},
        {"held sharing reading, opened exclusively", FILE_SHARE_READ, CFile::modeRead | CFile::shareExclusive,
         false},
        {"held sharing everything, opened exclusively",
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CFile::modeRead | CFile::shareExclusive,
         false},
        {"held sharing everything, opened sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         CFile::modeRead, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE other =
            CreateFileW(Wide(path).c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        CFile file;
        CFileException error;
        EXPECT_EQ(file.Open(path, c.flags, &error), c.opens);
        if (!c.opens) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
            EXPECT_EQ(error.GetErrorMessage(), "The file is in use by another program.");
        }
        file.Abort();
        CloseHandle(other);
    }
    // Two exclusive opens of this program exclude each other too.
    CFile first;
    CFile second;
    ASSERT_TRUE(first.Open(path, CFile::modeRead | CFile::shareExclusive));
    CFileException error;
    EXPECT_FALSE(second.Open(path, CFile::modeRead | CFile::shareExclusive, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
}

// Entries come in the order FindFirstFileW/FindNextFileW give them (here case-insensitive),
// "." and ".." first, and nothing is sorted by bytes as on Linux.
TEST_F(Win32File, TheListingKeepsTheFileSystemsOwnOrder) {
    for (const char* name : {"b.com", "A.EXE", "a2.exe", "B1.COM", "sub\\x.exe"}) Write(name, "x");
    std::vector<std::string> system;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW(Wide(root_ + "*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        const std::string name = std::filesystem::path(data.cFileName).string();
        if (name != "." && name != "..") system.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    ASSERT_EQ(system.size(), 5u);
    ASSERT_NE(system, (std::vector<std::string>{"A.EXE", "B1.COM", "a2.exe", "b.com", "sub"}))
        << "the system sorts by bytes here, so the order cannot tell";
    std::vector<std::string> expected{".", ".."};
    expected.insert(expected.end(), system.begin(), system.end());
    EXPECT_EQ(Listed(root_), expected);
}

// The drive list is the system's logical drives, in letter order, each its own root.
TEST(Win32Drives, TheDriveListIsTheLogicalDrives) {
    std::vector<Drive> expected;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((mask & (1u << i)) != 0)
            expected.push_back(
                Drive{static_cast<char>('a' + i), std::string(1, static_cast<char>('A' + i)) + ":\\"});
    }
    ASSERT_FALSE(expected.empty());
    const std::vector<Drive>& drives = DriveTable::Get().Drives();
    ASSERT_EQ(drives.size(), expected.size());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].letter, expected[i].letter);
        EXPECT_EQ(drives[i].hostRoot, expected[i].hostRoot);
    }
    // A Windows path is its own host path; one of no drive has none.
    const std::string inside = std::string(1, expected[0].letter) + ":/GAMES\\RUN.EXE";
    EXPECT_EQ(DriveTable::Get().ToHost(inside), std::string(1, expected[0].letter) + ":\\GAMES\\RUN.EXE");
    char missing = 0;
    for (char c = 'z'; c >= 'a' && missing == 0; --c) {
        if ((mask & (1u << (c - 'a'))) == 0) missing = c;
    }
    ASSERT_NE(missing, 0);
    EXPECT_EQ(DriveTable::Get().ToHost(std::string(1, missing) + ":\\RUN.EXE"), std::nullopt);
}

// The scan log's stream stores each line end as CR LF, and "a" appends to what is there.
TEST_F(Win32File, TheLogStreamWritesCrLfAndAppends) {
    const std::string path = root_ + "SCAN.LOG";
    FILE* log = OpenTextStream(path, "w");
    ASSERT_NE(log, nullptr);
    std::fputs("Skan started\nC:\\A.EXE\n", log);
    ASSERT_EQ(std::fclose(log), 0);
    log = OpenTextStream(path, "a");
    ASSERT_NE(log, nullptr);
    std::fputs("done\n", log);
    ASSERT_EQ(std::fclose(log), 0);
    EXPECT_EQ(Read(path), "Skan started\r\nC:\\A.EXE\r\ndone\r\n");
    // A read-only file is never opened for the log.
    ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OpenTextStream(path, "a"), nullptr);
}

// While a cure holds the folder chain, no folder of it can be renamed (so none can be swapped
// for another); once it lets go, it can. A folder swapped before the chain is opened is
// refused, as is one that is not a folder.
TEST_F(Win32File, NoFolderOfTheHeldChainCanBeSwapped) {
    Write("outer\\inner\\RUN.EXE", "MZ");
    FileId outerId;
    FileId innerId;
    FileStatus status;
    ASSERT_TRUE(CFile::GetStatus(root_ + "outer", status, false));
    outerId = status.id;
    ASSERT_TRUE(CFile::GetStatus(root_ + "outer\\inner", status, false));
    innerId = status.id;
    const std::vector<FileId> walked{outerId, innerId};
    {
        FolderOpen open = OpenFolderOf(root_ + "outer\\inner\\RUN.EXE", walked);
        ASSERT_TRUE(open.Open()) << open.refusal << " " << open.error;
        EXPECT_EQ(open.name, "RUN.EXE");
        EXPECT_EQ(open.folder.WindowsPath(), root_ + "outer\\inner\\");
        for (const char* folder : {"outer", "outer\\inner"}) {
            SCOPED_TRACE(folder);
            EXPECT_FALSE(MoveFileExW(Wide(root_ + folder).c_str(), Wide(root_ + "moved").c_str(), 0));
        }
        CFile file;
        EXPECT_TRUE(file.OpenAt(open.folder, open.name, CFile::modeRead | CFile::shareExclusive));
    }
    // Let go: the swap now goes through, and the chain no longer matches what was walked.
    ASSERT_TRUE(MoveFileExW(Wide(root_ + "outer\\inner").c_str(), Wide(root_ + "moved").c_str(), 0));
    Write("outer\\inner\\RUN.EXE", "MZ");
    EXPECT_EQ(OpenFolderOf(root_ + "outer\\inner\\RUN.EXE", walked).refusal,
              "a folder on its path is not the folder the scan walked");
    Write("file", "x");
    EXPECT_EQ(OpenFolderOf(root_ + "file\\RUN.EXE", {}).refusal, "a folder on its path is not a folder");
    EXPECT_EQ(OpenFolderOf(root_ + "gone\\RUN.EXE", {}).error, ENOENT);
}

// A repaired copy is moved over the original that the cure still holds open: the file is
// then exactly the copy, and the folder holds nothing else.
TEST_F(Win32File, ACopyReplacesTheFileTheCureHolds) {
    const std::string path = Write("cure\\RUN.EXE", "MZ infected bytes");
    FolderOpen open = OpenFolderOf(path, {});
    ASSERT_TRUE(open.Open());
    CFile original;
    ASSERT_TRUE(original.OpenAt(open.folder, open.name, CFile::modeReadWrite | CFile::shareExclusive));
    CFile copy = CFile::CreateCopyIn(open.folder, original, original);
    const std::string healed = "MZ healed";
    copy.Write(healed.data(), static_cast<std::uint32_t>(healed.size()));
    copy.Flush();
    copy.LinkCopy();
    copy.Close();
    copy.InstallCopyOver(open.name);
    original.Abort();
    EXPECT_EQ(Read(path), healed);
    EXPECT_EQ(Listed(root_ + "cure\\"), (std::vector<std::string>{".", "..", "RUN.EXE"}));
}

// A copy that cannot replace its target (here a read-only file) leaves the target as it was
// and still held by the cure, and the copy can be discarded.
TEST_F(Win32File, ACopyThatCannotReplaceItsTargetLeavesItHeld) {
    const std::string path = Write("cure\\RUN.EXE", "MZ infected");
    FolderOpen open = OpenFolderOf(path, {});
    ASSERT_TRUE(open.Open());
    CFile original;
    ASSERT_TRUE(original.OpenAt(open.folder, open.name, CFile::modeRead | CFile::shareExclusive));
    CFile copy = CFile::CreateCopyIn(open.folder, original, original);
    copy.Write("MZ", 2);
    copy.Close();
    const HANDLE other = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "the cure holds the file";
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(copy.InstallCopyOver(open.name), CFileException);
    copy.DiscardCopy();
    char bytes[16] = {};
    original.Seek(0);
    EXPECT_EQ(original.Read(bytes, sizeof bytes), 11u);
    EXPECT_EQ(std::string(bytes, 11), "MZ infected");
    EXPECT_FALSE(CFile().Open(path, CFile::modeRead)) << "the cure holds the file again";
    original.Abort();
    EXPECT_EQ(Read(path), "MZ infected");
    EXPECT_EQ(Listed(root_ + "cure\\"), (std::vector<std::string>{".", "..", "RUN.EXE"}));
}

// A process that has ended: its number and its start time, as a tag names them.
struct EndedProcess {
    unsigned long pid = 0;
    unsigned long long start = 0;
};

EndedProcess RunAndEnd() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    wchar_t command[] = L"cmd.exe /c exit 0";
    EndedProcess ended;
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi))
        return ended;
    WaitForSingleObject(pi.hProcess, INFINITE);
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user);
    ended.pid = pi.dwProcessId;
    ended.start = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ended;
}

// A process's tag tells a running process from one that has ended, or whose number another
// process has taken since.
TEST(Win32Processes, ATagTellsWhetherItsProcessStillRuns) {
    const std::string mine = ProcessTag();
    EXPECT_TRUE(ProcessRuns(mine));
    const std::string pid = mine.substr(0, mine.find('-'));
    EXPECT_FALSE(ProcessRuns(pid + "-1")) << "the number is this process's, the start time is not";
    const EndedProcess ended = RunAndEnd();
    ASSERT_NE(ended.pid, 0u);
    EXPECT_FALSE(ProcessRuns(std::to_string(ended.pid) + "-" + std::to_string(ended.start)));
}

// The local application data folder (the quarantine's and the matcher cache's base) is the
// variable as UTF-8, and empty when it is not set.
TEST(Win32Folders, TheLocalAppDataFolderIsTheVariableAsUtf8) {
    const wchar_t* was = _wgetenv(L"LOCALAPPDATA");
    const std::wstring saved = was != nullptr ? std::wstring(L"LOCALAPPDATA=") + was : L"LOCALAPPDATA=";
    ASSERT_EQ(_wputenv(L"LOCALAPPDATA=C:\\Users\\Zo\u00eb\\AppData\\Local"), 0);
    EXPECT_EQ(LocalAppDataFolder(), "C:\\Users\\Zo\xC3\xAB\\AppData\\Local");
    ASSERT_EQ(_wputenv(L"LOCALAPPDATA="), 0);
    EXPECT_EQ(LocalAppDataFolder(), "");
    _wputenv(saved.c_str());
}

// A repaired copy left by a cure whose process has ended is removed when the next copy is
// made in its folder; one of a process that runs is not.
TEST_F(Win32File, CopiesOfEndedCuresAreRemovedByTheNext) {
    const std::string path = Write("cure\\RUN.EXE", "MZ");
    const EndedProcess ended = RunAndEnd();
    ASSERT_NE(ended.pid, 0u);
    const std::string stale =
        ".vomarel-copy-" + std::to_string(ended.pid) + "-" + std::to_string(ended.start) + "-00000000abcd";
    const std::string live = ".vomarel-copy-" + ProcessTag() + "-00000000abcd";
    Write("cure\\" + stale, "left");
    Write("cure\\" + live, "in use");
    FolderOpen open = OpenFolderOf(path, {});
    ASSERT_TRUE(open.Open());
    CFile original;
    ASSERT_TRUE(original.OpenAt(open.folder, open.name, CFile::modeRead | CFile::shareExclusive));
    CFile copy = CFile::CreateCopyIn(open.folder, original, original);
    copy.DiscardCopy();
    original.Abort();
    EXPECT_EQ(Listed(root_ + "cure\\"), (std::vector<std::string>{".", "..", live, "RUN.EXE"}));
}

// The quarantine's private folder: made with its missing parents and held open; a file in its
// place is refused.
TEST_F(Win32File, ThePrivateFolderIsMadeAndHeld) {
    std::string why;
    {
        OpenFolder store = OpenPrivateFolder(root_ + "state\\vomarel\\quarantine", why);
        ASSERT_TRUE(store.IsOpen()) << why;
        EXPECT_EQ(store.WindowsPath(), root_ + "state\\vomarel\\quarantine\\");
        CFile kept = CFile::CreateIn(store, "1", 0600);
        kept.Write("MZ", 2);
        kept.Close();
        EXPECT_EQ(NamesIn(store), std::vector<std::string>{"1"});
        EXPECT_FALSE(MoveFileExW(Wide(root_ + "state").c_str(), Wide(root_ + "moved").c_str(), 0));
        RemoveOwnFile(store, "1");
        EXPECT_TRUE(NamesIn(store).empty());
    }
    Write("other\\quarantine", "a file");
    const OpenFolder refused = OpenPrivateFolder(root_ + "other\\quarantine", why);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(why, root_ + "other\\quarantine cannot be opened: Not a directory");
}

}  // namespace
