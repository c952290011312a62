// A forked child that drops root, with its answer sent back through a pipe.
#include "tests/support/unprivileged.h"

#include <cerrno>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

std::optional<std::string> RunAsUnprivileged(const std::function<std::string()>& body)
{
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe out of any program the body might exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            const gid_t group = kUnprivilegedId;
            // Groups are dropped before the user, because once the uid is no longer root the
            // process cannot change groups. A failure exits with 125, which the parent turns into
            // empty.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0
                || ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 || ::geteuid() == 0)
                ::_exit(125);
        }
        const std::string answer = body();
        // The loop handles partial writes and EINTR. A failed write exits with 124.
        for (size_t done = 0; done < answer.size();) {
            const ssize_t n = ::write(pipeFds[1], answer.data() + done, answer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(124);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    // The read ends at end of file, when the child's write end closes as it exits. The parent
    // closed its own copy first, or the read would never see the end.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // A signal or any nonzero status discards even an answer already read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}
