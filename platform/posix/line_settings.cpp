// A serial device's line settings: speed, frame, flow control and modem lines on termios,
// and the read timeouts kept beside the device.
#include "serial_device.h"

#include <cerrno>
#include <optional>

#include <sys/ioctl.h>

using namespace kernel_handles;

namespace {

// Pairs a DCB baud number with the termios speed constant that stands for it; the table is
// searched in both directions.
struct Rate {
    DWORD baud;
    speed_t speed;
};

// Rates past 230400 are listed only when the platform defines their constants, so the same baud
// can be accepted on one system and refused on another.
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

// Linear search by baud; a rate with no entry, such as 14400, gives nullopt, and SetCommState then
// fails with EINVAL before touching the device.
std::optional<speed_t> SpeedFor(DWORD baud)
{
    for (const Rate& rate : kRates)
        if (rate.baud == baud) return rate.speed;
    return std::nullopt;
}

// Reverse lookup; a speed with no entry (B0, for one) gives 0, which GetCommState reports as the
// baud rate.
DWORD BaudFor(speed_t speed)
{
    for (const Rate& rate : kRates)
        if (rate.speed == speed) return rate.baud;
    return 0;
}

// Bits placed in, or compared against, the DCB flags word for DTR and RTS control.
constexpr DWORD kDtrControlEnable = 0x0010;
constexpr DWORD kRtsControlEnable = 0x1000;
constexpr DWORD kRtsControlHandshake = 0x2000;

} // namespace

// Starts from raw mode and clears hardware and software flow control and input parity checking, so
// a caller switches on only what it asks for; CLOCAL ignores modem lines, and VMIN 1 with VTIME 0
// makes a read wait for at least one byte.
void kernel_handles::MakeRaw(termios& tio)
{
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

BOOL GetCommState(HANDLE handle, DCB* dcb)
{
    DeviceUse device(handle);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    if (!dcb) {
        errno = EINVAL;
        return FALSE;
    }
    termios tio{};
    if (::tcgetattr(device->fd, &tio) != 0) return FALSE;

    DCB state{};
    state.DCBlength = sizeof(DCB);
    // Only the output speed is read; input is assumed to match, as SetCommState sets both.
    state.BaudRate = BaudFor(cfgetospeed(&tio));
    // CS8 and any other value fall to the default, so the size is always between 5 and 8.
    switch (tio.c_cflag & CSIZE) {
    case CS5: state.ByteSize = 5; break;
    case CS6: state.ByteSize = 6; break;
    case CS7: state.ByteSize = 7; break;
    default: state.ByteSize = 8; break;
    }
    state.Parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY) : NOPARITY;
    state.StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    // termios keeps no DTR setting, so DTR is always reported as enabled and binary mode as on.
    state.flags = DCB_fBinary | kDtrControlEnable;
    if (tio.c_iflag & INPCK) state.flags |= DCB_fParity;
    // CRTSCTS covers both directions, so it is reported as CTS output flow plus RTS handshake;
    // without it RTS reads as enabled.
    if (tio.c_cflag & CRTSCTS)
        state.flags |= DCB_fOutxCtsFlow | kRtsControlHandshake;
    else
        state.flags |= kRtsControlEnable;
    if (tio.c_iflag & IXON) state.flags |= DCB_fOutX;
    if (tio.c_iflag & IXOFF) state.flags |= DCB_fInX;
    state.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    state.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    *dcb = state;
    return TRUE;
}

BOOL SetCommState(HANDLE handle, const DCB* dcb)
{
    DeviceUse device(handle);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    if (!dcb) {
        errno = EINVAL;
        return FALSE;
    }
    // Every field is checked before tcgetattr, so a refused DCB leaves the device as it was.
    const std::optional<speed_t> speed = SpeedFor(dcb->BaudRate);
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8}; // CS5 is 0, so it cannot mark "unknown"
    const bool sizeKnown = dcb->ByteSize >= 5 && dcb->ByteSize <= 8;
    const bool parityKnown = dcb->Parity == NOPARITY || dcb->Parity == ODDPARITY || dcb->Parity == EVENPARITY;
    const bool stopKnown = dcb->StopBits == ONESTOPBIT || dcb->StopBits == TWOSTOPBITS;
    if (!speed || !sizeKnown || !parityKnown || !stopKnown) {
        errno = EINVAL;
        return FALSE;
    }

    termios tio{};
    if (::tcgetattr(device->fd, &tio) != 0) return FALSE;
    // Flags the DCB leaves out end up cleared, since MakeRaw drops flow control and parity
    // checking first.
    MakeRaw(tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    // ByteSize 7 gives index 2, which is CS7.
    tio.c_cflag |= kSizes[dcb->ByteSize - 5];
    if (dcb->Parity != NOPARITY) {
        tio.c_cflag |= PARENB;
        if (dcb->Parity == ODDPARITY) tio.c_cflag |= PARODD;
        // Input parity checking is only turned on together with parity; fParity with NOPARITY has
        // no effect.
        if (dcb->flags & DCB_fParity) tio.c_iflag |= INPCK;
    }
    if (dcb->StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    const bool handshake =
        (dcb->flags & DCB_fOutxCtsFlow) || (dcb->flags & DCB_fRtsControlMask) == kRtsControlHandshake;
    if (handshake) tio.c_cflag |= CRTSCTS;
    if (dcb->flags & DCB_fOutX) tio.c_iflag |= IXON;
    if (dcb->flags & DCB_fInX) tio.c_iflag |= IXOFF;
    // A zero character keeps the device's current start or stop character.
    if (dcb->XonChar) tio.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
    if (dcb->XoffChar) tio.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
    if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return FALSE;
    return ::tcsetattr(device->fd, TCSANOW, &tio) == 0 ? TRUE : FALSE;
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts)
{
    DeviceUse device(handle);
    if (!device || !timeouts) {
        // A bad handle wins over a null pointer when choosing errno.
        errno = device ? EINVAL : EBADF;
        return FALSE;
    }
    // Timeouts live on the device object under its mutex; no system call is made.
    std::lock_guard lock(device->timeoutsMutex);
    *timeouts = device->timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts)
{
    DeviceUse device(handle);
    if (!device || !timeouts) {
        errno = device ? EINVAL : EBADF;
        return FALSE;
    }
    std::lock_guard lock(device->timeoutsMutex);
    device->timeouts = *timeouts;
    return TRUE;
}

BOOL EscapeCommFunction(HANDLE handle, DWORD function)
{
    DeviceUse device(handle);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    int bits = 0;
    unsigned long request = 0;
    // Each function sets or clears a single modem bit with TIOCMBIS or TIOCMBIC.
    switch (function) {
    case SETRTS:
        bits = TIOCM_RTS;
        request = TIOCMBIS;
        break;
    case CLRRTS:
        bits = TIOCM_RTS;
        request = TIOCMBIC;
        break;
    case SETDTR:
        bits = TIOCM_DTR;
        request = TIOCMBIS;
        break;
    case CLRDTR:
        bits = TIOCM_DTR;
        request = TIOCMBIC;
        break;
    default: errno = EINVAL; return FALSE;
    }
    // Pseudo-terminals have no modem lines and refuse this.
    return ::ioctl(device->fd, request, &bits) == 0 ? TRUE : FALSE;
}

// Checks only the handle: no errors are ever reported and the status is left untouched.
BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* /*status*/)
{
    DeviceUse device(handle);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    if (errors) *errors = 0;
    return TRUE;
}

DWORD DcbFlags(const DCB& dcb) { return dcb.flags; }

void SetDcbFlags(DCB& dcb, DWORD flags) { dcb.flags = flags; }
