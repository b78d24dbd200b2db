// Test harness for the command-line scanner: runs the built vomarel-scan in a child process
// with its own arguments, environment and current folder, on small fixture trees (TempTree).
//
// Everything it creates lives in trees of this test process's own, removed when the process
// exits (and by the next test process, when this one crashed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/TempTree.h"

using support::Filled;
using support::TempTree;

struct RunResult {
    int exitCode = -1;  // the exit status, or 128 + signal when the child was killed
    std::string out;
    std::string err;
    bool timedOut = false;  // the child was killed after the time limit
};

// What a child changes of its own descriptors and limits just before it runs the scanner.
struct ChildSetup {
    int closeFd = -1;              // a descriptor (0, 1 or 2) that it starts with closed
    std::string stdoutFile;        // a file opened as stdout instead of the pipe (e.g. /dev/full)
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE, with SIGXFSZ ignored: writes past it fail (EFBIG)
    bool hangupIgnored = false;    // started with SIGHUP ignored, as nohup starts a program
};

// A running child with pipes on stdout and stderr (stdin is /dev/null); with
// `stderrTerminal` its stderr is a pseudo-terminal instead, as when run from a shell; with
// `stdoutGone` its stdout is a pipe whose reader has already gone, as in `... | head -0`;
// with `uid` >= 0 the child runs as that user and group (the test must run as root), from a
// copy of the scanner that every user can reach (ScannerPathFor), so that a clone under a
// folder that user cannot enter works too. A child that cannot start says why on its stderr.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd,
          bool stderrTerminal = false, bool stdoutGone = false, int uid = -1, const ChildSetup& setup = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads stdout until it holds a whole line after what was already taken; false at the
    // end of the output or after `seconds`.
    bool WaitForLine(std::string& line, double seconds);
    // Reads stderr until it holds `text`; false after `seconds` or at its end.
    bool WaitForError(const std::string& text, double seconds);
    void Signal(int signal);
    int Pid() const { return pid_; }
    // Collects the rest of both outputs and the exit status; kills the child after `seconds`.
    RunResult Finish(double seconds);

private:
    void Pump(int timeoutMs);
    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t taken_ = 0;  // bytes of out_ already returned by WaitForLine
};

// Runs vomarel-scan to its end (killed after 60 s: a hang shows as timedOut); as user `uid`
// when it is 0 or more.
RunResult RunScanner(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& extraEnv = {}, int uid = -1);

// The quarantine a run as `uid` (-1: this process's user) uses when the test names none: a
// folder of this test process's own that the run creates, one per user.
std::string DefaultQuarantine(int uid = -1);

// The matcher's cache a run as `uid` uses when the test names none (VOMAREL_CACHE_DIR): as the
// quarantine, a folder of this test process's own that the run creates, one per user.
std::string DefaultMatcherCache(int uid = -1);

// The built binary.
std::string ScannerPath();

// The binary to run as user `uid`: the built one for uid < 0; otherwise a copy made once per
// test process in a fresh mode-0755 folder under /tmp, which every user can reach.
std::string ScannerPathFor(int uid);

// The non-empty lines of a text, in order.
std::vector<std::string> Lines(const std::string& text);
