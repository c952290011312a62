#include "tests/support/threads_seen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string TaskFile(pid_t tid, const char* name)
{
    return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// Nanoseconds the thread has run on a processor, as the scheduler counts them.
std::uint64_t RunNanoseconds(pid_t tid)
{
    std::ifstream in(TaskFile(tid, "schedstat"));
    std::uint64_t ns = 0;
    if (!(in >> ns)) ADD_FAILURE() << "no schedstat for thread " << tid;
    return ns;
}

} // namespace

pid_t ThisThreadId() { return ::gettid(); }

std::vector<pid_t> ThreadIds()
{
    std::vector<pid_t> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    std::sort(ids.begin(), ids.end());
    return ids;
}

pid_t ThreadStartedBy(const std::function<void()>& start)
{
    // A sanitizer's runtime starts a helper thread of its own with the process's first new
    // thread; one started and ended here leaves only `start`'s thread to appear below.
    std::thread([] {}).join();
    const std::vector<pid_t> before = ThreadIds();
    start();
    const std::vector<pid_t> after = ThreadIds();
    std::vector<pid_t> started;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(started));
    if (started.size() != 1) {
        ADD_FAILURE() << started.size() << " threads started where one was expected";
        return 0;
    }
    return started.front();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitUntilBlocked(pid_t tid, std::chrono::milliseconds timeout)
{
    // The file names the system call a blocked thread sits in, and says "running" otherwise.
    return WaitUntil(
        [tid] {
            std::ifstream in(TaskFile(tid, "syscall"));
            std::string first;
            return (in >> first) && first != "running" && first != "-1";
        },
        timeout);
}

double ThreadCpuShareWhileIdle(pid_t tid, std::chrono::milliseconds wall)
{
    const std::uint64_t before = RunNanoseconds(tid);
    std::this_thread::sleep_for(wall);
    return static_cast<double>(RunNanoseconds(tid) - before) / 1e9 / (wall.count() / 1000.0);
}
