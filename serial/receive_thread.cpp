// The receive thread: reads what the port has received, cuts frames and hands each one to the
// user-interface thread, where the reply interpreter runs.
#include "framer.h"
#include "panel/ControlPanelDlg.h"
#include "platform/kernel.h"

#include <string>
#include <vector>

namespace {
DWORD ReceiveThreadProc(LPVOID parameter)
{
    auto* panel = static_cast<CControlPanelDlg*>(parameter);
    CReplyFramer framer;
    std::vector<std::string> frames; // those one read completed, handed on together
    auto collect = [&frames](std::string&& frame) { frames.push_back(std::move(frame)); };
    while (!panel->receiveStop.load()) {
        // With no device open the thread sleeps until one is; it never polls.
        HANDLE device = panel->serialPort.WaitForDevice(panel->receiveStop);
        if (!device) continue;
        // A read returns at once with what has arrived, or waits for the first byte; taking
        // what is there in one call keeps a fast line from costing a call per byte.
        char bytes[4096];
        DWORD count = 0;
        ReadFile(device, bytes, sizeof bytes, &count, nullptr);
        // No byte means the line was silent for the read time-out (or the device went away,
        // which reads as silence too): the read itself has already waited.
        for (DWORD i = 0; i < count; ++i) framer.Push(bytes[i], collect);
        if (!frames.empty()) panel->replyQueue.Push(frames);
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
    serialPort.Close();
    if (!serialPort.Open(name)) {
        MessageBox(FormatString("ERROR :: Unable to open serial port - %s", static_cast<const char*>(name)), "ERROR",
                   MB_OK);
        return 0;
    }
    if (!StartReceiveThread()) {
        MessageBox("ERROR: Unable to create the read thread", nullptr, MB_OK);
        return 0;
    }
    return 1;
}
