// Hands complete frames from the receive thread to the user-interface thread, in arrival order,
// and after them the news that the device went away. One queued call drains everything that
// has arrived, so a burst costs one wake-up.
#pragma once

#include "serial/receive_thread.h"
#include "ui_thread.h"
#include "wintypes.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CReplyQueue : public CFrameSink {
public:
    // `apply` and `lost` run on the thread that constructs the queue (the user-interface
    // thread); `apply` gets every frame that has arrived since it last ran, in order, and may
    // take them; `lost` gets the device that went away and the error its read failed with.
    explicit CReplyQueue(std::function<void(std::vector<std::string>&)> apply,
                         std::function<void(HANDLE, int)> lost = {});
    ~CReplyQueue();

    // Any thread. Takes the frames, leaving `frames` empty.
    void Push(std::vector<std::string>& frames) override;
    // Any thread. Reported after the frames pushed before it.
    void PushLost(HANDLE device, int error) override;
    // Drops what is queued and everything pushed later.
    void Close();

private:
    void Drain();

    void Schedule();

    std::function<void(std::vector<std::string>&)> m_apply;
    std::function<void(HANDLE, int)> m_lost;
    HANDLE m_lostDevice = nullptr;
    int m_lostError = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_pending;
    std::vector<std::string> m_batch; // the user-interface thread's; keeps its capacity
    bool m_scheduled = false;
    bool m_closed = false;
    // "Frames are waiting": carries nothing, so nothing crosses threads but what the mutex guards.
    CUiThreadWake m_wake{[this] { Drain(); }};
};
