// Threads behind kernel handles, waiting for them, sleeping, and the local time.
#include "handles.h"
#include "kernel.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

using namespace kernel_handles;

namespace {

// The handle table and the running routine's lambda share ownership, so the object outlives
// CloseHandle while the routine still runs. done is read and written only under mutex.
struct Thread final : Object {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;

    // Joins only once the routine has finished and never from the thread itself, where join would
    // throw. Otherwise it detaches, so closing never blocks.
    BOOL Close() override
    {
        std::lock_guard lock(mutex);
        if (thread.joinable()) {
            if (done && thread.get_id() != std::this_thread::get_id())
                thread.join();
            else
                thread.detach();
        }
        return TRUE;
    }
};

} // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES* /*security*/, size_t /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD /*creationFlags*/, DWORD* threadId)
{
    // Zeroed first so that every failure leaves 0.
    if (threadId) *threadId = 0;
    if (!start) {
        errno = EINVAL;
        return nullptr;
    }
    std::shared_ptr<Thread> thread;
    HANDLE handle = nullptr;
    try {
        thread = std::make_shared<Thread>();
        handle = Insert(thread);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
    try {
        // Held while starting so the new thread cannot report before `thread` is set.
        std::lock_guard lock(thread->mutex);
        // The captured shared_ptr keeps the Thread alive until the routine has returned and done
        // has been set.
        thread->thread = std::thread([thread, start, parameter] {
            start(parameter);
            std::lock_guard doneLock(thread->mutex);
            thread->done = true;
            thread->finished.notify_all();
        });
    } catch (const std::system_error& error) {
        Remove(handle);
        // A system_error with code 0 is reported as EAGAIN.
        errno = error.code().value() ? error.code().value() : EAGAIN;
        return nullptr;
    }
    if (threadId) *threadId = static_cast<DWORD>(*IdOf(handle));
    return handle;
}

// Works only on thread handles; any other handle fails with EBADF. The timed wait gives
// WAIT_TIMEOUT when done is still false at the deadline. INFINITE waits without a limit.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    const auto thread = Find<Thread>(handle);
    if (!thread) {
        errno = EBADF;
        return WAIT_FAILED;
    }
    std::unique_lock lock(thread->mutex);
    const auto finished = [&] { return thread->done; };
    if (milliseconds == INFINITE)
        thread->finished.wait(lock, finished);
    else if (!thread->finished.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
        return WAIT_TIMEOUT;
    // The routine has returned; joining only collects the thread.
    if (thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id())
        thread->thread.join();
    return WAIT_OBJECT_0;
}

// Uses reentrant localtime_r, so threads calling this at once do not share a result buffer.
bool LocalTimeOf(std::time_t time, std::tm* local) { return localtime_r(&time, local) != nullptr; }

void Sleep(DWORD milliseconds)
{
    // Splits milliseconds, so that 2500 becomes 2 s and 500 000 000 ns. When a signal interrupts
    // the sleep, it resumes with the time that was left.
    timespec wanted{static_cast<time_t>(milliseconds / 1000),
                    static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec left{};
    while (::nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}
