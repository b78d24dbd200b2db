// TempTree: a fresh folder for one test's files, removed with everything in it at the end.
//
// Every tree lives in a folder of this test process's own ("vomarel-test-*": one in the
// temporary folder, one under /tmp for trees another user must reach), removed when the
// process exits. Each such folder holds a lock that the process keeps while it lives, so
// that the folders of a process that crashed are removed by the next test process that
// starts. A child forked from the test that exits leaves them alone: only the process that
// made a folder removes it.
#pragma once

#include <sys/types.h>

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/Bytes.h"

namespace support {

// The start of the name of each test process's own folder.
inline constexpr char kSessionPrefix[] = "vomarel-test-";

// Writes a file (folders on the way are created) with mode `mode`; throws when it cannot.
void WriteFile(const std::string& hostPath, std::string_view bytes, mode_t mode = 0644);
void WriteFile(const std::string& hostPath, std::span<const std::uint8_t> bytes, mode_t mode = 0644);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& hostPath);

// Removes a tree after giving back the bits that removal needs (tests take them away);
// links are removed, never followed.
void RemoveTree(const std::string& root);

// Removes the "vomarel-test-*" folders in `base` that belong to test processes that have
// ended (by the lock each holds). Run on the temporary folder and on /tmp when this process
// makes its first folder there.
void RemoveLeftoverFolders(const std::string& base);

// A fresh folder, without links on its path (so that a drive rooted here covers every path
// the system resolves). With Access::owner its root is mode 0700 in a folder only this user
// may enter; with Access::anyUser its root is mode 0755 in a folder under /tmp that every
// user can enter, so that a part of the test run as another user reaches the tree (the bits
// of what is written inside are the ones the test gives).
class TempTree {
public:
    enum class Access { owner, anyUser };
    explicit TempTree(Access access = Access::owner);
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    // The host path of a "/"-separated name relative to the root.
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Writes a file (folders on the way are created) and returns its host path.
    std::string Write(const std::string& relative, std::string_view bytes, mode_t mode = 0644) const;
    std::string Write(const std::string& relative, std::span<const std::uint8_t> bytes,
                      mode_t mode = 0644) const;
    void MakeDir(const std::string& relative) const;
    std::string Read(const std::string& relative) const;
    Bytes ReadBytes(const std::string& relative) const;
    bool Exists(const std::string& relative) const;  // the name itself, a link not followed
    mode_t Mode(const std::string& relative) const;  // the permission bits, 0 when it is missing
    // Every name in the folder (hidden ones too), to see that no copy is left behind.
    std::set<std::string> Names(const std::string& relative = "") const;

private:
    std::string root_;
};

}  // namespace support
