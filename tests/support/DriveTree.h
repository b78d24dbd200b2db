// DriveTree: a TempTree that is drive c: for its life (the drive table replaced), with the
// Windows-style names of what is in it. Whoever includes it links vomarel_platform_fs.
//
// By default it lies in a folder that every user can enter, so that a part of a test run as
// another user reaches it; its root itself is 0700, as a fresh temporary folder is, and a
// test that lets that user in opens it (0755) itself. With Access::owner it lies in this
// user's own temporary folder (TMPDIR), as a fuzzer's does.
#pragma once

#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "platform/DriveTable.h"
#include "tests/support/TempTree.h"

namespace support {

class DriveTree : public TempTree {
public:
    explicit DriveTree(Access access = Access::anyUser) : TempTree(access) {
        if (::chmod(Root().c_str(), 0700) != 0) throw std::runtime_error("cannot set the bits of " + Root());
        DriveTable::Get().Replace({Drive{'c', Root()}});
    }
    // The host path of a "/"-separated name relative to the root.
    std::string Host(const std::string& relative) const { return TempTree::Path(relative); }
    // Its Windows-style path ("sub/X.EXE" -> c:\sub\X.EXE).
    static std::string Win(std::string relative) {
        for (char& ch : relative) {
            if (ch == '/') ch = '\\';
        }
        return "c:\\" + relative;
    }
};

}  // namespace support
