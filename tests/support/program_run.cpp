// A program run to its end with its output collected.
#include "program_run.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The child gets this environment, so it sees variables the test has set, such as those TempHome
// sets.
extern char** environ;

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, std::chrono::milliseconds limit)
{
    ProgramResult result;
    int in[2], out[2], err[2];
    // With O_CLOEXEC on every end, the child keeps only the copies dup2 places on descriptors 0, 1
    // and 2, because those copies do not inherit the flag. On failure the result keeps status -1
    // and empty texts.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // argv points into these copies, so they must outlive posix_spawn. argv[0] is the program's
    // path, and the list ends with a null pointer.
    std::vector<std::string> store{program};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The child's ends must be closed here. While the parent holds a write end of out or err,
    // reads on it never reach end of file, and the loop below would run to the limit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        result.err = "could not start " + program;
        return result;
    }
    // Standard input all at once, then closed: what fits the pipe, which is all tests give.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) result.err = "input not written";
    ::close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        // This is the time left of the whole limit, not a per-poll time. With a 20 s limit and
        // 19.5 s gone, poll waits at most 500 ms.
        const auto left = limit - (std::chrono::steady_clock::now() - start);
        const int wait =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        if (wait <= 0 || ::poll(fds, 2, wait) == 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR count too, so a closed end is read once more, gives 0, and is
            // closed. poll skips descriptors set to -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A child killed at the limit, or ended by any signal, reports -1. Only a normal exit gives
    // its own status.
    result.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
