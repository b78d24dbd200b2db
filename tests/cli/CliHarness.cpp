/*
 * Runs the scanner as a child process and collects its output. The constructor of Child builds
 * arguments, environment and failure texts, then forks; the child rewires its descriptors, may
 * switch user, and replaces itself with the scanner. The parent keeps the reading ends, and the
 * waiting methods and Finish call Pump, which appends what arrives to two buffers until the
 * streams end or a deadline passes. Finish reaps the child and clears its process number, so it is
 * called once and last; a child not finished is killed by the destructor.
 */
#include "CliHarness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Cuts to whole milliseconds, so less than 1 ms left already counts as expired. The floor at 0
// matters because poll takes a negative timeout as a wait without end.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The start of the line a child that cannot go on writes on its stderr, made before the fork.
std::string ChildFailure(const std::string& text) { return "cli harness: " + text + ": "; }

// A write may take only part of the text, so the loop goes on from where it stopped. A failed
// write ends it quietly, as the child has nowhere else to report.
void WriteAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// In the forked child: the prepared text, the error's description, a line feed; only
// async-signal-safe calls.
[[noreturn]] void ChildExit(const std::string& prepared, int status) {
    // Saved first, because the writes below may change errno.
    const int error = errno;
    WriteAll(2, prepared.data(), prepared.size());
    const char* reason = strerrordesc_np(error);
    if (reason == nullptr) reason = "unknown error";
    WriteAll(2, reason, std::strlen(reason));
    WriteAll(2, "\n", 1);
    _exit(status);
}

}  // namespace

std::string ScannerPath() { return VOMAREL_SCAN_BINARY; }

// A cross-built scanner runs through the build's emulator: its words, split at '|', go
// before the scanner's path (none in a native build).
std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
#ifdef VOMAREL_SCAN_EMULATOR
    std::istringstream in(VOMAREL_SCAN_EMULATOR);
    // Empty words are dropped, so "a||b" gives "a" and "b".
    for (std::string word; std::getline(in, word, '|');)
        if (!word.empty()) words.push_back(word);
#endif
    return words;
}

std::string ScannerPathFor(int uid) {
    if (uid < 0) return ScannerPath();
    // The static runs its initialiser once, so one copy serves all user numbers. If it throws, the
    // next call tries again.
    static const std::string copy = [] {
        // Never destroyed: it goes with this process's folders when the process exits.
        const std::string path =
            (new support::TempTree(support::TempTree::Access::anyUser))->Path("vomarel-scan");
        std::filesystem::copy_file(ScannerPath(), path);
        // The copy takes over the bits of the built file, which may shut other users out; these
        // let everyone read and run it.
        if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("cannot set the bits of " + path);
        return path;
    }();
    return copy;
}

std::string DefaultQuarantine(int uid) {
    // Every user may make its own store in it (the bits of /tmp).
    static const std::string stores = [] {
        const std::string folder = (new support::TempTree(support::TempTree::Access::anyUser))->Root();
        if (chmod(folder.c_str(), 01777) != 0) throw std::runtime_error("cannot set the bits of " + folder);
        return folder;
    }();
    // With no user given the effective one is used, so in a test run by root both -1 and 0 lead to
    // "uid-0".
    return stores + "/uid-" + std::to_string(uid >= 0 ? uid : static_cast<int>(geteuid()));
}

// The suffix makes this a sibling of the quarantine folder, not a folder inside it.
std::string DefaultMatcherCache(int uid) { return DefaultQuarantine(uid) + "-matcher-cache"; }

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& cwd, bool stderrTerminal, bool stdoutGone, int uid, const ChildSetup& setup) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the original descriptors out of the scanner; the copies dup2 makes on 1
    // and 2 lack that flag and survive.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (stdoutGone) {
        // Closed before the fork, so no process holds the reading end: every write fails.
        close(out[0]);
        // With -1 the parent treats stdout as already ended: poll skips it and Finish does not
        // wait for it.
        out[0] = -1;
    }
    if (stderrTerminal) {
        if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        fcntl(err[0], F_SETFD, FD_CLOEXEC);
        fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }

    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    std::vector<std::string> argStore = EmulatorWords();
    argStore.push_back(ScannerPathFor(uid));
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& mine : env) {
            const auto eq = mine.find('=');
            // The comparison includes the '=': "HOME=/x" replaces "HOME=/root" but not
            // "HOMEDIR=/y". Each entry of env must contain one, or the compared prefix is empty
            // and matches every inherited variable.
            replaced = replaced || entry.compare(0, eq + 1, mine, 0, eq + 1) == 0;
        }
        // Inherited VOMAREL_ variables are dropped, so the scanner sees only those the test names
        // and the two defaults added below.
        if (!replaced && entry.rfind("VOMAREL_", 0) != 0) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    // A cure keeps its originals in a quarantine of this test process's own, one per user,
    // unless the test names one: never in the user's real state folder.
    bool storeNamed = false;
    for (const auto& mine : env) storeNamed = storeNamed || mine.rfind("VOMAREL_QUARANTINE=", 0) == 0;
    if (!storeNamed) envStore.push_back("VOMAREL_QUARANTINE=" + DefaultQuarantine(uid));
    // The same for the matcher's cache: a folder of this test process's own, one per user,
    // never the user's real cache.
    bool cacheNamed = false;
    for (const auto& mine : env) cacheNamed = cacheNamed || mine.rfind("VOMAREL_CACHE_DIR=", 0) == 0;
    if (!cacheNamed) envStore.push_back("VOMAREL_CACHE_DIR=" + DefaultMatcherCache(uid));
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string asUser = uid >= 0 ? " as user " + std::to_string(uid) : std::string();
    const std::string userFailure = ChildFailure("cannot become user " + std::to_string(uid));
    const std::string cwdFailure = ChildFailure("cannot enter " + cwd + asUser);
    const std::string execFailure = ChildFailure("cannot run " + argStore[0] + asUser);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (uid >= 0) {
            const auto id = static_cast<uid_t>(uid);
            // The order is fixed: once setresuid has given up root, the group calls would be
            // refused. Setting the real, effective and saved numbers leaves no way back to root.
            if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0)
                ChildExit(userFailure, 125);
        }
        // Entered after the user switch, so the folder's permissions are checked against the new
        // user; a private folder ends the child with 126.
        if (chdir(cwd.c_str()) != 0) ChildExit(cwdFailure, 126);
        if (!setup.stdoutFile.empty()) {
            // A relative name is resolved in the new current folder, with the new user's rights.
            // Nothing is created, so the file must exist.
            const int fd = open(setup.stdoutFile.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || dup2(fd, 1) != 1) _exit(124);
        }
        if (setup.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                               static_cast<rlim_t>(setup.fileSizeLimit)};
            // An ignored signal stays ignored across execve, so this reaches the scanner; by
            // default SIGXFSZ would kill it instead of letting the write fail.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        if (setup.hangupIgnored) signal(SIGHUP, SIG_IGN);
        // Done last, so the steps above can still report on stderr. If 2 is closed here, a failed
        // execve shows only as status 127.
        if (setup.closeFd >= 0) close(setup.closeFd);
        execve(argv[0], argv.data(), envp.data());
        ChildExit(execFailure, 127);
    }
    // While the parent held a writing end itself, its reads would never see the end of the output.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

Child::~Child() {
    // After Finish the number is -1, so a process already reaped is not signalled. Otherwise the
    // wait after the kill keeps a zombie from staying behind.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

// Does one poll and at most one read per stream, so callers loop and check their own condition and
// deadline. Both streams are drained whichever one is awaited, or the child could block on a full
// pipe.
void Child::Pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // Zero is a timeout and a negative result an error such as an interrupting signal; either way
    // the caller looks at its deadline again.
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        // A hangup can come without POLLIN once a pipe is empty. It must still lead to a read,
        // which finds the end and closes the descriptor; otherwise poll would return at once again
        // and again.
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        } else {
            // Both end of file and a read error end the stream; a pseudo-terminal reports EIO when
            // its other side has closed.
            close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

bool Child::WaitForLine(std::string& line, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        // With "ab\ncd" buffered, the first call returns "ab" and sets taken_ to 3; "cd" waits for
        // its line feed. Text stays in out_, so Finish still returns all of it.
        const auto end = out_.find('\n', taken_);
        if (end != std::string::npos) {
            line = out_.substr(taken_, end - taken_);
            taken_ = end + 1;
            return true;
        }
        // Checked after the search, so a line already buffered is returned even when no time is
        // left.
        if (outFd_ < 0 || RemainingMs(deadline) == 0) return false;
        Pump(RemainingMs(deadline));
    }
}

bool Child::WaitForError(const std::string& text, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Searches everything received so far and takes nothing away, so asking again for the same
    // text succeeds at once.
    while (err_.find(text) == std::string::npos) {
        if (errFd_ < 0 || RemainingMs(deadline) == 0) return false;
        Pump(RemainingMs(deadline));
    }
    return true;
}

void Child::Signal(int signal) {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) kill(pid_, signal);
}

namespace {

// What a child that did not end in time was doing: each thread's name, state and the kernel
// function it waits in, from /proc.
std::string ThreadStates(int pid) {
    std::string out = "\n[cli harness] the child did not end in time; its threads (name, state, wait):\n";
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    try {
        // A folder that cannot be opened gives an empty loop through the error code, but a failure
        // while stepping on still throws, hence the catch.
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            auto read = [&](const char* name) {
                std::ifstream in(task.path() / name);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                while (!text.empty() && text.back() == '\n') text.pop_back();
                return text;
            };
            const std::string stat = read("stat");
            // A thread's name may itself contain ')', so the last one is sought: in "7 (a) b) S 1"
            // it is at 7, and the state "S" at 9.
            const auto close = stat.rfind(')');
            const std::string state =
                close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
            out += "  " + task.path().filename().string() + " " + read("comm") + " " + state + " " +
                   read("wchan") + "\n";
        }
    } catch (const std::filesystem::filesystem_error&) {
        out += "  (the child's threads could not be read)\n";  // it ended meanwhile
    }
    return out;
}

}  // namespace

RunResult Child::Finish(double seconds) {
    RunResult result;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while ((outFd_ >= 0 || errFd_ >= 0) && RemainingMs(deadline) > 0) Pump(RemainingMs(deadline));
    // A stream still open here means the time ran out.
    if (outFd_ >= 0 || errFd_ >= 0) {
        result.timedOut = true;
        err_ += ThreadStates(pid_);  // before the kill: where a hang was, for the failure's message
        kill(pid_, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child killed by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = out_;
    result.err = err_;
    return result;
}

RunResult RunScanner(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& extraEnv, int uid) {
    Child child(args, extraEnv, cwd, false, false, uid);
    return child.Finish(60);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    std::string line;
    // A last line without a line feed is kept too: "a\n\nb" gives "a" and "b".
    while (std::getline(s, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}
