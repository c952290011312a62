/*
 * Forks a process that opens the device, tries a non-blocking exclusive flock, closes it again
 * unless asked to keep it, reports the outcome as one byte over a pipe, and then pauses until it
 * is killed.
 */
#include "device_holder.h"

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t HoldInChild(const std::string& device, bool keep)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only what it opens itself: descriptors inherited from the test would hold the device.
        ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0u, 0);
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!keep && fd >= 0) ::close(fd);
        const char answer = locked ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // This blocks until the child answers. Because the parent's write end is already closed, a
    // child that exits without writing gives end-of-file, which counts as failure, as does a
    // failed fork.
    const bool told = child > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    if (!told && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return told ? child : -1;
}
