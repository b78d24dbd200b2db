// InChild: runs a part of a test in a forked child process, as another user (to see what an
// ordinary user meets) or in a mount namespace of its own holding a bind mount (which goes
// away with the child, whatever the test does). The part's answer comes back as text.
// For tests that run single-threaded (GoogleTest); the part must not depend on other threads.
#pragma once

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace in_child {

inline constexpr int kNobody = 65534;

struct Setup {
    int uid = -1;          // run as this user and group (needs root), -1: stay
    std::string bindFrom;  // host folder bound onto bindOnto in the child's own namespace
    std::string bindOnto;
};

// The part's answer; nullopt with `why` set when the child could not be set up as asked
// (no mount namespaces or bind mounts here, or no way to become the user), so the caller
// can skip with that reason.
inline std::optional<std::string> Run(const Setup& setup, const std::function<std::string()>& part,
                                      std::string& why) {
    if (setup.uid >= 0 && ::geteuid() != 0) {
        why = "needs root to run as another user";
        return std::nullopt;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = "no fork";
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!setup.bindFrom.empty()) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(setup.bindFrom.c_str(), setup.bindOnto.c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(3);
        }
        if (setup.uid >= 0) {
            const auto id = static_cast<uid_t>(setup.uid);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0)
                ::_exit(4);
        }
        const std::string answer = part();
        std::size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = ::write(pipeFds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) ::_exit(5);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        why = "bind mounts in a mount namespace of its own are not permitted here";
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4) {
        why = "cannot become user " + std::to_string(setup.uid);
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed with status " + std::to_string(status) + ": " + answer;
    return answer;
}

}  // namespace in_child
