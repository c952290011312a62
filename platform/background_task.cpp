// The task's thread waits on a condition variable; results cross back as one posted event
// that drains everything waiting, as the reply queue does.
#include "background_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {
// Runs the delivery callback for each custom event it receives, on the thread that constructed the
// task, so results are applied there and not on the worker.
class Target : public QObject {
public:
    explicit Target(std::function<void()> deliver)
        : m_deliver(std::move(deliver))
    {
    }

protected:
    void customEvent(QEvent*) override { m_deliver(); }

private:
    std::function<void()> m_deliver;
};
} // namespace

CBackgroundTask::CBackgroundTask(std::function<void(CBackgroundTask&)> job)
    : m_job(std::move(job)),
      m_target(std::make_unique<Target>([this] { Deliver(); }))
{
}

CBackgroundTask::~CBackgroundTask()
{
    {
        std::lock_guard lock(m_mutex);
        // With m_quit set, Post drops further results and the loop returns at its next wait;
        // clearing m_due cancels a queued rerun.
        m_quit = true;
        m_due = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_target.reset(); // its pending event goes with it
}

void CBackgroundTask::Start()
{
    {
        std::lock_guard lock(m_mutex);
        m_due = true;
        // The worker thread starts on the first Start only; a Start during a run just sets m_due,
        // and several of them fold into one more run.
        if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
    }
    m_wake.notify_all();
}

void CBackgroundTask::Loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_due || m_quit; });
        if (m_quit) return;
        // Cleared before the job runs, so a Start arriving mid-run sets it again, which Superseded
        // reports and the loop answers with another run.
        m_due = false;
        m_running = true;
        lock.unlock();
        m_job(*this);
        lock.lock();
        m_running = false;
        // Tells Busy the run is over even when it posted nothing.
        if (!m_deliveryPosted) {
            m_deliveryPosted = true;
            QCoreApplication::postEvent(m_target.get(), new QEvent(QEvent::User));
        }
    }
}

void CBackgroundTask::Post(std::function<void()> apply)
{
    std::lock_guard lock(m_mutex);
    if (m_quit) return;
    m_results.push_back(std::move(apply));
    // At most one event is in flight; Deliver clears the flag under the lock, so a result posted
    // after its swap gets a fresh event.
    if (!m_deliveryPosted) {
        m_deliveryPosted = true;
        QCoreApplication::postEvent(m_target.get(), new QEvent(QEvent::User));
    }
}

void CBackgroundTask::Deliver()
{
    std::vector<std::function<void()>> results;
    {
        std::lock_guard lock(m_mutex);
        results.swap(m_results);
        m_deliveryPosted = false;
    }
    // Applied outside the lock, so a result may call Start, Post or Busy without deadlocking.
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
    return m_due || m_running || m_deliveryPosted;
}
