// Runs test work with an ordinary user's rights, so that file permissions count even when
// the suite runs as root (as CI does).
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace halvane::testing {

// The account the work runs as when the suite is root.
constexpr uid_t kNobody = 65534;

// Runs `work` in this process when it is not root, else in a child that gave up root
// for "nobody". The answer is work's, or -1 when the rights could not be dropped.
inline int RunUnprivileged(const std::function<int()>& work) {
    if (::geteuid() != 0) return work();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
    return WEXITSTATUS(status);
}

}  // namespace halvane::testing
