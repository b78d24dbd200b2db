// The command line's parts where the host's paths are POSIX ones: a record shown under its
// root's spelling with a host folder as drive c:, and a relative name made absolute against
// the current folder (and one removed under the process).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Captured.h"
#include "cli/Printers.h"
#include "cli/ScanRoots.h"
#include "platform/DriveTable.h"
#include "scan/ScanSink.h"
#include "tests/support/TempTree.h"

TEST(Printers, EachRecordOfTheScanIsShownUnderItsRootsSpelling) {
    // The argument "s/" over the folder /srv/t as drive c:, and a file named through a link.
    const std::vector<Drive> before = DriveTable::Get().Drives();
    DriveTable::Get().Replace({Drive{'c', "/srv/t"}});
    ScanRoot folder;
    folder.argument = "s/";
    folder.hostPath = "/srv/t";
    folder.entry = "c:\\";
    folder.folder = true;
    ScanRoot file;
    file.argument = "run.exe";
    file.hostPath = "/srv/t/x/y.bin";
    file.entry = "c:\\x\\y.bin";
    file.link = true;
    const std::vector<ScanRoot> roots{folder, file};
    const struct {
        ScanRecord record;
        std::string line;
    } cases[] = {
        {{"c:\\a\\B.EXE", "COM", {}, 1, std::nullopt, {}, 0, true}, "s/a/B.EXE --- Infected by COM"},
        {{"c:\\x\\y.bin", "COM", {}, 1, std::nullopt, {}, 1, true}, "run.exe --- Infected by COM"},
        {{"c:\\d\\", "", {}, 0, std::nullopt, {}, 0, false, false, CFileException::none, EACCES},
         "s/d/ --- Error: Can't read folder: Access denied"},
        {{"c:\\d\\e\\", "", {}, 0, std::nullopt, {}, 0, false, false, CFileException::none, EIO},
         "s/d/e/ --- Error: Can't read folder: Input/output error"},
        {{"c:\\r.com", "", {}, 0, std::nullopt, {}, 0, true, true, CFileException::hardIO, EIO},
         "s/r.com --- Error: Error while reading from file: A hardware error occurred while working on the "
         "file."},
    };
    for (const auto& c : cases) {
        const std::string out = Captured([&](std::FILE* o) {
            LinePrinter p(o, o, roots);
            if (c.record.path.back() == '\\')
                p.FolderNotRead(c.record);
            else if (c.record.Infected())
                p.FileInfected(c.record);
            else
                p.FileNotScanned(c.record);
        });
        EXPECT_EQ(out, c.line + "\n") << c.record.path;
    }
    DriveTable::Get().Replace(before);
}

TEST(AbsoluteHostPath, RelativeNamesTakeTheCurrentFolderAndNeverTheRoot) {
    EXPECT_EQ(AbsoluteHostPath("/srv/sign.dat"), "/srv/sign.dat");
    const support::TempTree tree;
    const std::string folder = tree.Root();
    const std::filesystem::path before = std::filesystem::current_path();
    ASSERT_EQ(chdir(folder.c_str()), 0);
    EXPECT_EQ(AbsoluteHostPath("sign.dat"), folder + "/sign.dat");
    // The current folder removed under the process: the name is not taken as /sign.dat.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    EXPECT_EQ(AbsoluteHostPath("sign.dat"), "sign.dat");
    std::filesystem::current_path(before);
}
