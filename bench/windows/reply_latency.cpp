// Reply latency on Windows: how soon after a reply's last byte left the other end of the line
// the user-interface thread holds the frame, which is where the panel's HandleReply takes it.
// The port, the receive thread and the reply queue are the panel's own.
// Usage: reply_latency.exe comN COUNT. Writes "*0\r" once it reads, then prints for each of
// COUNT frames "TEXT MICROSECONDS" (the system's clock, microseconds since 1970) as the
// user-interface thread takes it.
#include "kernel.h"
#include "panel/reply_queue.h"
#include "serial/receive_thread.h"
#include "serial/serial_port.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long long NowMicroseconds()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (ticks - 116444736000000000LL) / 10; // 100 ns from 1601 to microseconds from 1970
}

class Line : public CReceiveSide {
public:
    explicit Line(int count)
        : m_left(count)
    {
    }

    CSerialPort port;
    std::atomic<bool> stop{false};
    CReplyQueue queue{[this](std::vector<std::string>& frames) {
        const long long now = NowMicroseconds();
        for (const std::string& frame : frames) std::printf("%s %lld\n", frame.c_str(), now);
        std::fflush(stdout);
        m_left -= static_cast<int>(frames.size());
        if (m_left <= 0) PostQuitMessage(0);
    }};

    CSerialPort& ReceivePort() override { return port; }
    std::atomic<bool>& ReceiveStop() override { return stop; }
    CFrameSink& ReceivedFrames() override { return queue; }

private:
    int m_left;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: reply_latency comN COUNT\n");
        return 2;
    }
    Line line(std::atoi(argv[2]));
    if (!line.port.Open(argv[1])) {
        std::fprintf(stderr, "reply_latency: cannot open %s: %s\n", argv[1],
                     SystemErrorText(line.port.openError).c_str());
        return 1;
    }
    HANDLE thread =
        CreateThread(nullptr, 0, ReceiveThreadProc, static_cast<CReceiveSide*>(&line), 0, nullptr);
    line.port.WriteString("*0\r");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    line.stop = true;
    line.port.Close();
    line.port.WakeWaiters();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return 0;
}
