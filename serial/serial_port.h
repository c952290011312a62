// CSerialPort: the one serial device through which the panel talks to the module.
#pragma once

#include "c_string.h"
#include "wintypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class CSerialPort {
public:
    CSerialPort() = default;
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens and configures the device: 38400 8N1, no flow control, RTS then DTR raised.
    int Open(CString name);
    // Releases the device; 0 when none was open.
    int Close();
    // Writes the text in one write; nothing when no device is open.
    void WriteString(CString text);
    void SetControlLines(int rts, int dtr);
    // Why the last Open failed (an errno value); 0 after one that succeeded.
    int openError = 0;

    // For the receive thread: the open device and which opening of a device it is (counted
    // from 1), waiting without spinning while there is none or while it is still the opening
    // `gone` (one whose reads failed, until the port lets it go). Openings, not handle values,
    // tell a device apart from the one that failed: Windows hands a closed handle's value to
    // the next handle made. Returns null once `stop` is set (see WakeWaiters).
    HANDLE WaitForDevice(const std::atomic<bool>& stop, unsigned gone, unsigned* opening);
    void WakeWaiters();

    CString portName;
    // The device the open handle reaches, links followed, as the file system named it when it
    // opened; empty while none is open. It names a device that has gone away.
    std::string devicePath;
    // Null or an open handle, never anything else: the receive thread reads it without a lock.
    std::atomic<HANDLE> handle{nullptr};

private:
    void Publish(HANDLE value);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_openings = 0; // devices published so far
};
