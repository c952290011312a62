// A job that runs on a thread of its own, away from the user-interface thread, and hands what
// it finds back to the thread that made the task. One run at a time: a Start while a run is
// going asks for one more run after it, so a burst of Starts gives one run beyond the current
// one, and results arrive in the order they were made.
#pragma once

#include "ui_thread.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CBackgroundTask {
public:
    // `job` runs on the task's thread; it hands results over with Post.
    explicit CBackgroundTask(std::function<void(CBackgroundTask&)> job);
    // Waits for a run in progress; results it posts afterwards are dropped.
    ~CBackgroundTask();
    CBackgroundTask(const CBackgroundTask&) = delete;
    CBackgroundTask& operator=(const CBackgroundTask&) = delete;

    // Owner's thread: runs the job once more (at once when idle, else after the current run).
    void Start();
    // The job's thread: `apply` runs on the owner's thread, after the results posted before it.
    void Post(std::function<void()> apply);
    // Any thread: whether a Start came that a later run will answer; a run may end early then.
    bool Superseded() const;
    // Owner's thread: whether a run is going or due.
    bool Busy() const;

private:
    void Loop();
    void WakeLocked(); // m_mutex held
    void Deliver();

    std::function<void(CBackgroundTask&)> m_job;
    std::unique_ptr<CUiThreadWake> m_wake;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_due = false;     // a run is asked for
    bool m_running = false; // a run is going
    bool m_quit = false;
    std::vector<std::function<void()>> m_results;
    bool m_wakePending = false; // a wake is on its way to the user-interface thread
    std::thread m_thread;       // made at the first Start
};
