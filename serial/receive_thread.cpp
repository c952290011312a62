// The receive thread: reads what the port has received, cuts frames and hands each one to the
// user-interface thread, where the reply interpreter runs.
#include "framer.h"
#include "open_failure.h"
#include "panel/ControlPanelDlg.h"
#include "platform/kernel.h"

#include <cerrno>
#include <string>
#include <vector>

namespace {
DWORD ReceiveThreadProc(LPVOID parameter)
{
    auto* panel = static_cast<CControlPanelDlg*>(parameter);
    CReplyFramer framer;
    std::vector<std::string> frames; // those one read completed, handed on together
    auto collect = [&frames](std::string&& frame) { frames.push_back(std::move(frame)); };
    HANDLE gone = nullptr; // a device whose reads failed: not read again
    while (!panel->receiveStop.load()) {
        // With no device open the thread sleeps until one is; it never polls.
        HANDLE device = panel->serialPort.WaitForDevice(panel->receiveStop, gone);
        if (!device) continue;
        // A read returns at once with what has arrived, or waits for the first byte; taking
        // what is there in one call keeps a fast line from costing a call per byte.
        char bytes[4096];
        DWORD count = 0;
        const BOOL ok = ReadFile(device, bytes, sizeof bytes, &count, nullptr);
        const int error = errno;
        // No byte means the line was silent for the read time-out: the read itself has waited.
        for (DWORD i = 0; i < count; ++i) framer.Push(bytes[i], collect);
        if (!frames.empty()) panel->replyQueue.Push(frames);
        // A failed read through a handle that is still open means the device hung up or
        // went away; closing it is the user-interface thread's business. The framer keeps
        // its state: a frame begun here may be ended by the next device.
        if (!ok && error != EBADF) {
            gone = device;
            panel->replyQueue.PushLost(device, error);
        }
    }
    return 0;
}
} // namespace

int CControlPanelDlg::StartReceiveThread()
{
    if (receiveThread) return 1;
    receiveStop = false;
    receiveThread = CreateThread(nullptr, 0, ReceiveThreadProc, this, 0, nullptr);
    return receiveThread != nullptr;
}

int CControlPanelDlg::ConnectPort(CString name)
{
    ChoosePortToWatch(name);
    serialPort.Close();
    if (!serialPort.Open(name)) {
        CString text = FormatString("ERROR :: Unable to open serial port - %s", static_cast<const char*>(name));
        text += "\n\n";
        text += OpenFailureReason(name, serialPort.openError);
        MessageBox(text, "ERROR", MB_OK);
        WatchChosenPort();
        return 0;
    }
    WatchChosenPort();
    if (!StartReceiveThread()) {
        MessageBox("ERROR: Unable to create the read thread", nullptr, MB_OK);
        return 0;
    }
    return 1;
}
