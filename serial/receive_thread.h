// The receive thread's procedure and the little it knows of its owner: the port it reads, the
// flag that stops it, and the queue that takes complete frames and the news of a failed line.
#pragma once

#include "wintypes.h"

#include <atomic>

class CSerialPort;
class CReplyQueue;

// The owner's side as the receive thread sees it (the panel is one).
class CReceiveSide {
public:
    virtual CSerialPort& ReceivePort() = 0;
    virtual std::atomic<bool>& ReceiveStop() = 0;
    virtual CReplyQueue& ReceivedFrames() = 0;

protected:
    ~CReceiveSide() = default;
};

// The thread's procedure; `side` is the owner as a CReceiveSide*. Runs until the stop flag is
// set and the port's waiters are woken.
DWORD ReceiveThreadProc(LPVOID side);
