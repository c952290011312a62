// Wakes the user-interface thread from any other thread: each Wake makes the thread that
// constructed the waker run its callback once, later, from its event loop. No call runs after
// the waker is destroyed (user-interface thread only).
#pragma once

#include <functional>
#include <memory>

class CUiThreadWake {
public:
    explicit CUiThreadWake(std::function<void()> run);
    ~CUiThreadWake();
    CUiThreadWake(const CUiThreadWake&) = delete;
    CUiThreadWake& operator=(const CUiThreadWake&) = delete;

    // Any thread.
    void Wake();

    struct Receiver; // the user-interface half's own

private:
    std::unique_ptr<Receiver> m_receiver;
};
