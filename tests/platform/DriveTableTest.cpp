// The drive table: building it from a drive list or the mount table, and translating paths.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/DriveTable.h"

namespace {

// Flattens a drive list into "letter=root;" pieces in the vector's own order, so a single string
// comparison checks the number of drives, their order, the case of the letters and the spelling of
// the roots. An empty list gives "".
std::string Describe(const std::vector<Drive>& drives) {
    std::string out;
    for (const Drive& d : drives) out += std::string(1, d.letter) + "=" + d.hostRoot + ";";
    return out;
}

TEST(DriveTable, ParsesADriveList) {
    struct {
        const char* list;
        const char* table;
    } cases[] = {
        {"c=/srv/share;d=/media/usb", "c=/srv/share;d=/media/usb;"},
        {"d=/media/usb;C=/srv/share/", "c=/srv/share;d=/media/usb;"},  // letter order, lower case
        {" c=/a ; e:=/b ", "c=/a;e=/b;"},                              // blanks and "x:=" accepted
        {"c=/a;c=/b", "c=/b;"},                                        // a later entry wins
        {"c=relative;1=/x;d;=/y;;e=/e", "e=/e;"},                      // malformed entries skipped
        {"c=/a//b/./c/..", "c=/a/b;"},
        {"", ""},
    };
    // The trace prints the input list on a failure, since the rows share one expectation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(Describe(DriveTable::ParseDriveList(c.list)), c.table);
    }
}

// Letters follow the sorted mount points, not the order of the lines: "/" takes c, then /boot d,
// the USB stick e and /srv/data f, although /srv/data is listed before the other two. The octal
// \040 becomes a blank, and /boot, mounted twice, gets one letter.
TEST(DriveTable, BuildsTheDefaultFromTheMountTable) {
    const std::string mountinfo =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 28 8:17 / /srv/data rw shared:5 - xfs /dev/sdb1 rw\n"
        "41 28 8:33 / /media/usb\\040stick rw - vfat /dev/sdc1 rw\n"
        "42 28 0:40 / /tmp rw - tmpfs tmpfs rw\n"
        "43 28 0:41 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
        "44 28 254:0 /etc/hostname /etc/hostname rw - ext4 /dev/vda rw\n"
        "45 28 8:49 / /boot rw - ext4 /dev/sdd1 rw\n"
        "46 28 0:50 / /run/user/0 rw - tmpfs tmpfs rw\n"
        "47 28 8:65 / /dev/hugepages rw - ext4 /dev/sde1 rw\n"
        "48 45 8:66 / /boot rw - ext4 /dev/sde2 rw\n"
        "garbage line\n";
    // Answers from the path alone, so the mount points in the text need not exist on the machine
    // running the test.
    const auto isDirectory = [](const std::string& p) { return p != "/etc/hostname"; };
    EXPECT_EQ(Describe(DriveTable::FromMountInfo(mountinfo, isDirectory)),
              "c=/;d=/boot;e=/media/usb stick;f=/srv/data;");
    // With no usable line at all the table still has a drive c for the root.
    EXPECT_EQ(Describe(DriveTable::FromMountInfo("")), "c=/;");
}

TEST(DriveTable, TranslatesPathsBothWays) {
    DriveTable& table = DriveTable::Get();
    // The root of e lies inside the root of d, which lets the second half of the test check that
    // the longer root is preferred.
    table.Replace({Drive{'c', "/"}, Drive{'d', "/media/usb"}, Drive{'e', "/media/usb/inner"}});

    // An escaped byte is the character U+F700 plus that byte, in UTF-8: EF 9D 9C is U+F75C, so 5C,
    // a backslash. The literals are split after such a sequence because a hex escape swallows
    // following hex digits, and "b" or the "e" of "etc" would be taken as one.
    struct {
        const char* windows;
        const char* host;  // nullptr: no host path
    } toHost[] = {
        {"c:\\GAMES\\RUN.EXE", "/GAMES/RUN.EXE"},
        {"C:\\GAMES\\RUN.EXE", "/GAMES/RUN.EXE"},
        {"c:\\", "/"},
        {"c:\\GAMES\\", "/GAMES/"},
        {"d:\\a\\b.com", "/media/usb/a/b.com"},
        {"d:\\", "/media/usb/"},
        {"d:\\..\\..\\etc\\passwd", "/media/usb/etc/passwd"},  // never above the drive's root
        {"d:\\a\\.\\b\\..\\c", "/media/usb/a/c"},
        {"c:\\a\xEF\x9D\x9C"
         "b",
         "/a\\b"},  // an escaped name component
        {"c:\\a\xEF\x9C\xAF..\xEF\x9C\xAF"
         "etc",
         nullptr},                                       // an escaped "/": no such name
        {"d:\\\xEF\x9C\xAE\xEF\x9C\xAE\\etc", nullptr},  // an escaped ".."
        {"c:\\a\xEF\x9C\x80"
         "b",
         nullptr},  // an escaped NUL
        {"x:\\nothing", nullptr},
        {"c:GAMES", nullptr},
        {"\\GAMES", nullptr},
        {"", nullptr},
    };
    for (const auto& c : toHost) {
        SCOPED_TRACE(c.windows);
        const auto host = table.ToHost(c.windows);
        if (c.host == nullptr) {
            EXPECT_FALSE(host.has_value());
        } else {
            // value_or turns a missing result into a plain mismatch instead of an exception that
            // would end the loop.
            EXPECT_EQ(host.value_or("<none>"), c.host);
        }
    }

    struct {
        const char* host;
        const char* windows;
    } toWindows[] = {
        {"/GAMES/RUN.EXE", "c:\\GAMES\\RUN.EXE"},
        {"/", "c:\\"},
        {"/media/usb", "d:\\"},
        {"/media/usb/a/b.com", "d:\\a\\b.com"},
        {"/media/usb/inner/x", "e:\\x"},                  // the longest root wins
        {"/media/usbstick/x", "c:\\media\\usbstick\\x"},  // a root matches whole components only
        {"/a\\b/\xFF",
         "c:\\a\xEF\x9D\x9C"
         "b\\\xEF\x9F\xBF"},
    };
    for (const auto& c : toWindows) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(table.ToWindows(c.host).value_or("<none>"), c.windows);
        // Each result is translated back to prove the round trip. One row differs: "/media/usb"
        // becomes "d:\", and a drive's root comes back with its slash, as "/media/usb/".
        EXPECT_EQ(table.ToHost(c.windows).value_or("<none>"),
                  std::string(c.host) == "/media/usb" ? "/media/usb/" : c.host);
    }
    EXPECT_FALSE(table.ToWindows("relative/path").has_value());

    // Replace drops the former drives instead of merging: c is gone, and "/etc" lies under no
    // remaining root.
    table.Replace({Drive{'d', "/media/usb"}});
    EXPECT_FALSE(table.ToWindows("/etc").has_value());
    EXPECT_FALSE(table.ToHost("c:\\etc").has_value());
}

TEST(DriveTable, ResolvesNamesTheUserTyped) {
    DriveTable::Get().Replace({Drive{'c', "/srv/share"}});
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The working directory "/" already ends in a slash; adding another would make the expected
    // names start with "//".
    const std::string here = std::string(cwd) == "/" ? "/" : std::string(cwd) + "/";
    EXPECT_EQ(ResolveUserPath("c:\\logs\\scan.txt"), "/srv/share/logs/scan.txt");
    EXPECT_EQ(ResolveUserPath("C:/logs/scan.txt"), "/srv/share/logs/scan.txt");
    EXPECT_EQ(ResolveUserPath("q:\\scan.txt"), "");
    EXPECT_EQ(ResolveUserPath("/var/log/scan.txt"), "/var/log/scan.txt");
    // Names without a drive letter or leading slash are taken from the working directory. A
    // leading backslash names no drive, so it counts as relative too.
    EXPECT_EQ(ResolveUserPath("scan.txt"), here + "scan.txt");
    EXPECT_EQ(ResolveUserPath("logs\\scan.txt"), here + "logs/scan.txt");
    EXPECT_EQ(ResolveUserPath("\\logs\\scan.txt"), here + "logs/scan.txt");
    EXPECT_EQ(ResolveUserPath(""), "");
}

}  // namespace

namespace {

// Run only in a fresh process started by the test below, with VOMAREL_DRIVES set.
TEST(DriveTableFreshProcess, DISABLED_BuiltFromTheEnvironment) {
    // The variable lists d before c, yet the table comes out in letter order.
    const auto& drives = DriveTable::Get().Drives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].letter, 'c');
    EXPECT_EQ(drives[0].hostRoot, "/srv/share");
    EXPECT_EQ(drives[1].letter, 'd');
    EXPECT_EQ(drives[1].hostRoot, "/media/usb");
}

// DriveTable::Get() hands out one shared table that other tests replace, so its first use can't be
// observed here. The child sets the variable for itself alone and starts this same binary again.
// The filter names the suite above, so the two must be renamed together.
TEST(DriveTable, FirstUseReadsTheEnvironment) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("VOMAREL_DRIVES", "d=/media/usb;c=/srv/share", 1);
        ::execl("/proc/self/exe", "platform_fs_tests", "--gtest_filter=DriveTableFreshProcess.*",
                "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit: 0 if the test passed, 127 if the
    // binary could not be started.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
