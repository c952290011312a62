// The receive thread's procedure and the little it knows of its owner: the port it reads, the
// flag that stops it, and the sink that takes complete frames and the news of a failed line.
#pragma once

#include "wintypes.h"

#include <atomic>
#include <string>
#include <vector>

class CSerialPort;

// Where the receive thread puts what it read: complete frames, in order, and after them the
// news that the device went away. Called on the receive thread.
class CFrameSink {
public:
    // Takes the frames, leaving `frames` empty.
    virtual void Push(std::vector<std::string>& frames) = 0;
    // The device whose read failed, and the system's error; reported after the frames before it.
    virtual void PushLost(HANDLE device, int error) = 0;

protected:
    ~CFrameSink() = default;
};

// The owner's side as the receive thread sees it (the panel is one).
class CReceiveSide {
public:
    virtual CSerialPort& ReceivePort() = 0;
    virtual std::atomic<bool>& ReceiveStop() = 0;
    virtual CFrameSink& ReceivedFrames() = 0;

protected:
    ~CReceiveSide() = default;
};

// The thread's procedure; `side` is the owner as a CReceiveSide*. Runs until the stop flag is
// set and the port's waiters are woken.
DWORD ReceiveThreadProc(LPVOID side);
