// The scan's task: runs on a thread of its own, one at a time, a burst of starts folded into
// one more run, results handed to the owner's thread in order and never after the task ends.
#include "background_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Pumps the owner's events until `done` holds; false after 10 s.
template <typename Done> bool PumpUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A gate a job waits at until the test opens it.
class Gate {
public:
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void WaitUntilSomeoneWaits()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_open = false;
};

TEST(BackgroundTask, ABurstOfStartsDuringARunGivesOneRunMore)
{
    Gate gate;
    std::atomic<int> runs{0};
    CBackgroundTask task([&](CBackgroundTask&) {
        if (runs++ == 0) gate.Wait();
    });
    task.Start();
    gate.WaitUntilSomeoneWaits();
    for (int i = 0; i < 100; ++i) task.Start(); // a burst of hot-plug events
    EXPECT_TRUE(task.Busy());
    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return !task.Busy(); }));
    EXPECT_EQ(runs.load(), 2);
}

TEST(BackgroundTask, ResultsRunOnTheOwnersThreadInTheOrderPosted)
{
    std::vector<int> applied;
    std::vector<std::thread::id> threads;
    std::thread::id worker;
    CBackgroundTask task([&](CBackgroundTask& self) {
        worker = std::this_thread::get_id();
        for (int i = 0; i < 3; ++i)
            self.Post([&, i] {
                applied.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    task.Start();
    ASSERT_TRUE(PumpUntil([&] { return !task.Busy(); }));
    EXPECT_EQ(applied, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(BackgroundTask, ARunThatKnowsItIsSupersededMayStopAndNothingOfItIsLost)
{
    Gate gate;
    std::vector<int> applied;
    std::atomic<int> runs{0};
    CBackgroundTask task([&](CBackgroundTask& self) {
        const int run = runs++;
        if (run == 0) gate.Wait();
        if (self.Superseded()) return; // a newer run follows with a newer result
        self.Post([&, run] { applied.push_back(run); });
    });
    task.Start();
    gate.WaitUntilSomeoneWaits();
    task.Start();
    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return !task.Busy(); }));
    EXPECT_EQ(applied, std::vector<int>{1});
}

TEST(BackgroundTask, ResultsNotYetShownWhenTheTaskEndsAreDropped)
{
    std::atomic<bool> posted{false};
    bool applied = false;
    {
        CBackgroundTask task([&](CBackgroundTask& self) {
            self.Post([&] { applied = true; });
            posted = true;
        });
        task.Start();
        while (!posted) std::this_thread::yield();
    } // waits for the run, drops what it posted
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

} // namespace
