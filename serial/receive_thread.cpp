// The receive thread: reads what the port has received, cuts frames and hands each one to the
// user-interface thread through the reply queue.
#include "receive_thread.h"

#include "framer.h"
#include "kernel.h"
#include "serial_port.h"

#include <string>
#include <vector>

DWORD ReceiveThreadProc(LPVOID side)
{
    CReceiveSide& owner = *static_cast<CReceiveSide*>(side);
    CSerialPort& port = owner.ReceivePort();
    std::atomic<bool>& stop = owner.ReceiveStop();
    CFrameSink& replies = owner.ReceivedFrames();
    CReplyFramer framer;
    std::vector<std::string> frames; // those one read completed, handed on together
    auto collect = [&frames](std::string&& frame) { frames.push_back(std::move(frame)); };
    unsigned gone = 0; // the opening whose reads failed: not read again
    while (!stop.load()) {
        // With no device open the thread sleeps until one is; it never polls.
        unsigned opening = 0;
        HANDLE device = port.WaitForDevice(stop, gone, &opening);
        if (!device) continue;
        // A read returns at once with what has arrived, or waits for the first byte; taking
        // what is there in one call keeps a fast line from costing a call per byte.
        char bytes[4096];
        DWORD count = 0;
        const BOOL ok = ReadSerialLine(device, bytes, sizeof bytes, &count);
        const int error = LastSystemError();
        // No byte means the line was silent for the read time-out: the read itself has waited.
        for (DWORD i = 0; i < count; ++i) framer.Push(bytes[i], collect);
        if (!frames.empty()) replies.Push(frames);
        // A failed read through a handle that is still open means the device hung up or
        // went away; closing it is the user-interface thread's business. What it left
        // unfinished is dropped. (A port the operator closes or switches fails as a closed
        // handle and keeps the framer's state, so a frame begun there may be ended by the next.)
        if (!ok && KindOfSystemError(error) != SystemErrorKind::HandleClosed) {
            framer.DropUnfinished();
            gone = opening;
            replies.PushLost(device, error);
        }
    }
    return 0;
}
