// The system's errors on POSIX: errno and its words.
#include "kernel.h"

#include <cerrno>
#include <cstring>

int LastSystemError() { return errno; }

std::string SystemErrorText(int error) { return std::strerror(error); }

// Several errno values share one kind, such as ENOENT, ENODEV and ENXIO, which are all Missing, so
// this map cannot be undone exactly.
SystemErrorKind KindOfSystemError(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return SystemErrorKind::Missing;
    case EACCES:
    case EPERM: return SystemErrorKind::Refused;
    case EBUSY:
    case EWOULDBLOCK: return SystemErrorKind::Busy;
    case ENOTTY: return SystemErrorKind::NotSerial;
    case EEXIST: return SystemErrorKind::Exists;
    case EBADF: return SystemErrorKind::HandleClosed;
    default: return SystemErrorKind::Other;
    }
}

// Gives one errno for each kind, so a round trip can change the number: ENXIO becomes Missing and
// then ENOENT. Other, and any value outside the listed kinds, comes back as EIO.
int SystemErrorOfKind(SystemErrorKind kind)
{
    switch (kind) {
    case SystemErrorKind::Missing: return ENOENT;
    case SystemErrorKind::Refused: return EACCES;
    case SystemErrorKind::Busy: return EBUSY;
    case SystemErrorKind::NotSerial: return ENOTTY;
    case SystemErrorKind::Exists: return EEXIST;
    case SystemErrorKind::HandleClosed: return EBADF;
    case SystemErrorKind::Other: break;
    }
    return EIO;
}
