// One thread, made at the first release and left to run until the process ends; its state is
// never destroyed, so that the program's end does not pull it from under the thread.
#include "background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Releaser {
    std::mutex mutex;
    std::condition_variable due, done;
    std::deque<std::function<void()>> waiting;
    bool started = false;
    bool releasing = false;

    void Loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            due.wait(lock, [this] { return !waiting.empty(); });
            std::function<void()> release = std::move(waiting.front());
            waiting.pop_front();
            releasing = true;
            lock.unlock();
            release();
            release = nullptr; // what the job held goes here, off the lock
            lock.lock();
            releasing = false;
            if (waiting.empty()) done.notify_all();
        }
    }
};

Releaser& TheReleaser()
{
    static Releaser* releaser = new Releaser; // lives as long as the process, as its thread does
    return *releaser;
}

} // namespace

void RunReleaseInBackground(std::function<void()> release)
{
    Releaser& r = TheReleaser();
    {
        std::lock_guard lock(r.mutex);
        r.waiting.push_back(std::move(release));
        if (!r.started) {
            r.started = true;
            std::thread([&r] { r.Loop(); }).detach();
        }
    }
    r.due.notify_one();
}

void FinishReleases()
{
    Releaser& r = TheReleaser();
    std::unique_lock lock(r.mutex);
    r.done.wait(lock, [&r] { return r.waiting.empty() && !r.releasing; });
}
