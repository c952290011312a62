// The process's threads as the kernel reports them under /proc/self/task: for tests that wait
// until a thread is blocked, or bound what one thread costs while nothing happens.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <sys/types.h>

// The calling thread's kernel id.
pid_t ThisThreadId();
// The kernel ids of the process's threads, in ascending order.
std::vector<pid_t> ThreadIds();
// The one thread `start` created; fails the test, and gives 0, unless exactly one appeared.
pid_t ThreadStartedBy(const std::function<void()>& start);

// Polls `done` until it holds or `timeout` passes; returns `done()`.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits until thread `tid` is blocked in a system call (a read waiting for input, say);
// false when it is not within `timeout`.
bool WaitUntilBlocked(pid_t tid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Share of one core that thread `tid` uses while the calling thread sleeps for `wall`.
double ThreadCpuShareWhileIdle(pid_t tid, std::chrono::milliseconds wall);
