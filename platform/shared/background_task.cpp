// The task's thread waits on a condition variable; results cross back through one wake of the
// user-interface thread that runs everything waiting, as the reply queue does.
#include "background_task.h"

CBackgroundTask::CBackgroundTask(std::function<void(CBackgroundTask&)> job)
    : m_job(std::move(job)),
      m_wake(std::make_unique<CUiThreadWake>([this] { Deliver(); }))
{
}

CBackgroundTask::~CBackgroundTask()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_due = false;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_wake.reset(); // a wake still on its way goes with it
}

void CBackgroundTask::Start()
{
    {
        std::lock_guard lock(m_mutex);
        m_due = true;
        if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
    }
    m_changed.notify_all();
}

void CBackgroundTask::Loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_due || m_quit; });
        if (m_quit) return;
        m_due = false;
        m_running = true;
        lock.unlock();
        m_job(*this);
        lock.lock();
        m_running = false;
        // Tells Busy the run is over even when it posted nothing.
        WakeLocked();
    }
}

void CBackgroundTask::Post(std::function<void()> apply)
{
    std::lock_guard lock(m_mutex);
    if (m_quit) return;
    m_results.push_back(std::move(apply));
    WakeLocked();
}

void CBackgroundTask::WakeLocked()
{
    if (m_wakePending) return;
    m_wakePending = true;
    m_wake->Wake();
}

void CBackgroundTask::Deliver()
{
    std::vector<std::function<void()>> results;
    {
        std::lock_guard lock(m_mutex);
        results.swap(m_results);
        m_wakePending = false;
    }
    for (auto& apply : results) apply();
}

bool CBackgroundTask::Superseded() const
{
    std::lock_guard lock(m_mutex);
    return m_due || m_quit;
}

bool CBackgroundTask::Busy() const
{
    std::lock_guard lock(m_mutex);
    return m_due || m_running || m_wakePending;
}
