// Opening, configuring, writing and closing the serial device.
#include "SerialPort.h"

#include "platform/kernel.h"

#include <cerrno>

CSerialPort::~CSerialPort() = default;

void CSerialPort::Publish(HANDLE value)
{
    {
        std::lock_guard lock(m_mutex);
        handle.store(value);
    }
    m_changed.notify_all();
}

int CSerialPort::Open(CString name)
{
    HANDLE device = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        openError = errno;
        return 0;
    }
    portName = name;

    DCB dcb;
    dcb.DCBlength = 28;
    GetCommState(device, &dcb);
    dcb.BaudRate = 38400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.flags = (dcb.flags & 0xFFFF8081u) | 0x81u; // binary, continue on XOFF, no flow control
    COMMTIMEOUTS timeouts;
    bool configured = SetCommState(device, &dcb);
    if (configured) {
        GetCommTimeouts(device, &timeouts);
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = 3000;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = 0;
        configured = SetCommTimeouts(device, &timeouts);
    }
    if (!configured) {
        openError = errno;
        CloseHandle(device);
        return 0;
    }
    openError = 0;
    // The receive thread sees the device only once it is fully configured.
    Publish(device);
    SetControlLines(1, 1);
    return 1;
}

int CSerialPort::Close()
{
    HANDLE device = handle.load();
    if (!device) return 0;
    // Null first, so the receive thread never takes the value again; CloseHandle then wakes a
    // read in progress and waits until it has left.
    Publish(nullptr);
    CloseHandle(device);
    portName.Empty();
    return 1;
}

void CSerialPort::WriteString(CString text)
{
    HANDLE device = handle.load();
    if (!device) return;
    ClearCommError(device, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(device, static_cast<const char*>(text), static_cast<DWORD>(text.GetLength()), &written, nullptr);
}

void CSerialPort::SetControlLines(int rts, int dtr)
{
    HANDLE device = handle.load();
    if (!device) return;
    EscapeCommFunction(device, rts ? SETRTS : CLRRTS);
    EscapeCommFunction(device, dtr ? SETDTR : CLRDTR);
}

HANDLE CSerialPort::WaitForDevice(const std::atomic<bool>& stop, HANDLE gone)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        const HANDLE now = handle.load();
        return stop.load() || (now != nullptr && now != gone);
    });
    return stop.load() ? nullptr : handle.load();
}

void CSerialPort::WakeWaiters()
{
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}
