// Opening, configuring, writing and closing the serial device.
#include "serial_port.h"

#include "device_facts.h"
#include "kernel.h"

CSerialPort::~CSerialPort() = default;

void CSerialPort::Publish(HANDLE value)
{
    {
        std::lock_guard lock(m_mutex);
        handle.store(value);
        if (value) ++m_openings;
    }
    m_changed.notify_all();
}

int CSerialPort::Open(CString name)
{
    HANDLE device = OpenSerialLine(name);
    if (device == INVALID_HANDLE_VALUE) {
        openError = LastSystemError();
        return 0;
    }
    portName = name;

    DCB dcb;
    dcb.DCBlength = sizeof(DCB);
    GetCommState(device, &dcb);
    dcb.BaudRate = 38400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // Binary, continue on XOFF; no parity check, no flow control of any kind, no character
    // replacement, no abort on error. Bits the layer does not name are kept as they were.
    constexpr DWORD kCleared = DCB_fParity | DCB_fOutxCtsFlow | DCB_fOutxDsrFlow | DCB_fDtrControlMask
                               | DCB_fDsrSensitivity | DCB_fOutX | DCB_fInX | DCB_fErrorChar | DCB_fNull
                               | DCB_fRtsControlMask | DCB_fAbortOnError;
    SetDcbFlags(dcb, (DcbFlags(dcb) & ~kCleared) | DCB_fBinary | DCB_fTXContinueOnXoff);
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
        openError = LastSystemError();
        CloseSerialLine(device);
        return 0;
    }
    openError = 0;
    devicePath = ResolvedPath(ComDevicePath(name));
    // The receive thread sees the device only once it is fully configured.
    Publish(device);
    SetControlLines(1, 1);
    return 1;
}

int CSerialPort::Close()
{
    HANDLE device = handle.load();
    if (!device) return 0;
    // Null first, so the receive thread never takes the value again; closing then wakes a
    // read in progress and waits until it has left.
    Publish(nullptr);
    CloseSerialLine(device);
    portName.Empty();
    devicePath.clear();
    return 1;
}

void CSerialPort::WriteString(CString text)
{
    HANDLE device = handle.load();
    if (!device) return;
    ClearCommError(device, nullptr, nullptr);
    DWORD written = 0;
    WriteSerialLine(device, static_cast<const char*>(text), static_cast<DWORD>(text.GetLength()), &written);
}

void CSerialPort::SetControlLines(int rts, int dtr)
{
    HANDLE device = handle.load();
    if (!device) return;
    EscapeCommFunction(device, rts ? SETRTS : CLRRTS);
    EscapeCommFunction(device, dtr ? SETDTR : CLRDTR);
}

HANDLE CSerialPort::WaitForDevice(const std::atomic<bool>& stop, unsigned gone, unsigned* opening)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return stop.load() || (handle.load() != nullptr && m_openings != gone); });
    *opening = m_openings;
    return stop.load() ? nullptr : handle.load();
}

void CSerialPort::WakeWaiters()
{
    {
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}
