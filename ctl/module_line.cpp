// The tool's line to the module.
#include "module_line.h"

#include "kernel.h"
#include "serial/open_failure.h"

#include <algorithm>

bool CModuleLine::OpenSerial(const std::string& name, std::string& why)
{
    // Set before the open, so a failure message can name the line.
    m_name = name;
    if (m_port.Open(name.c_str())) return true;
    why = OpenFailureReason(name.c_str(), m_port.openError).str();
    return false;
}

bool CModuleLine::OpenTcp(const std::string& hostPort, int timeoutMs, std::string& why)
{
    m_name = hostPort;
    // Set even when the connect fails. From here on, Send and Read go to the TCP line.
    m_isTcp = true;
    return m_tcp.Connect(hostPort, timeoutMs, why);
}

bool CModuleLine::Send(const std::string& frame)
{
    if (m_isTcp) return m_tcp.Write(frame);
    // A port that is not open has a null handle, and the send then fails without writing.
    HANDLE device = m_port.handle.load();
    DWORD written = 0;
    // A short write counts as a failed line.
    return device && WriteSerialLine(device, frame.data(), static_cast<DWORD>(frame.size()), &written)
           && written == frame.size();
}

bool CModuleLine::Read(std::string& bytes, int timeoutMs, std::string& why)
{
    if (m_isTcp) return m_tcp.Read(bytes, timeoutMs, why);
    HANDLE device = m_port.handle.load();
    // The wait for the first byte is the line's read time-out; a read returns what has come.
    COMMTIMEOUTS timeouts{};
    GetCommTimeouts(device, &timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    // At least 1 ms: with both MAXDWORD fields above, Win32 only waits for the first byte when
    // this constant is above zero.
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max(timeoutMs, 1));
    char buffer[4096];
    DWORD read = 0;
    // Either call failing gives the reason from the last system error.
    if (!SetCommTimeouts(device, &timeouts) || !ReadSerialLine(device, buffer, sizeof buffer, &read)) {
        why = SystemErrorText(LastSystemError());
        return false;
    }
    // A read that timed out returns 0 bytes and still succeeds.
    bytes.append(buffer, read);
    return true;
}

int CModuleLine::Collect(Clock::duration first, Clock::duration quiet, Clock::duration longest,
                         const std::function<bool(const std::string&)>& frame, std::string& why)
{
    const Clock::time_point start = Clock::now();
    // The deadline starts as the wait for the first frame and moves to quiet after each frame.
    // With first 3 s, quiet 0.3 s and longest 60 s, frames at 1 s and 1.2 s end the answer at 1.5
    // s.
    Clock::time_point until = start + first;
    int frames = 0;
    bool complete = false;
    std::string bytes;
    while (!complete) {
        const Clock::time_point now = Clock::now();
        // Never later than start + longest, however often frames keep the deadline moving.
        const Clock::time_point end = std::min(until, start + longest);
        if (now >= end) break;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Cleared each pass. Bytes of an unfinished frame stay in m_framer, across reads and
        // across Collect calls.
        bytes.clear();
        if (!Read(bytes, static_cast<int>(std::max<long long>(wait, 1)), why)) return -1;
        for (char byte : bytes)
            m_framer.Push(byte, [&](std::string&& text) {
                text.pop_back(); // the CR
                ++frames;
                // Once a frame says complete, the answer stays complete. The remaining bytes of
                // this read are still framed and counted.
                complete = frame(text) || complete;
                until = Clock::now() + quiet;
            });
    }
    return frames;
}
