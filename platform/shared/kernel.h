// Kernel services under one name for both builds: the Win32 kernel calls (system_api.h of the
// build's kernel half: our own over POSIX, or Windows' own), serial devices named "comN", the
// system's errors, and who the program is and where it keeps its files.
#pragma once

#include "system_api.h"

#include <ctime>
#include <string>

// ---- Serial devices named "comN" ---------------------------------------------------------
// The device path that "comN" names: ComLinksFolder()/comN when that link exists (even when
// it leads nowhere), else the system's default device for that number. On Linux a name that is
// an absolute path names that device itself. Empty for any other name.
std::string ComDevicePath(const char* name);
// The folder of links that give com numbers devices of their own: WindowsDirectory()/devices.
std::string ComLinksFolder();

// Which devices com numbers without a link of their own lead to, in words ("com1-com32 lead to
// /dev/ttyS0-/dev/ttyS31, ...").
std::string DefaultComDevicesText();

// ---- Serial lines ------------------------------------------------------------------------
// The program's serial line is opened, read, written and closed through these, so that each
// system gives it what it needs: a read waiting for bytes never holds up a write, a read
// returns what has arrived as soon as it has, and closing ends a waiting read at once. The
// line's settings, time-outs, errors and control lines are Win32's calls on the handle.

// Opens "comN" exclusively for reading and writing; INVALID_HANDLE_VALUE on failure, with
// LastSystemError() saying why. The name stays as given (for titles and settings).
HANDLE OpenSerialLine(LPCSTR name);
// Returns what has arrived, up to `size` bytes; with the line's time-outs (read interval and
// multiplier MAXDWORD, a constant) waits up to the constant for the first byte when nothing
// has. Fails at once through a closed line (SystemErrorKind::HandleClosed).
BOOL ReadSerialLine(HANDLE line, void* buffer, DWORD size, DWORD* read);
BOOL WriteSerialLine(HANDLE line, const void* bytes, DWORD size, DWORD* written);
// Closes the line. A read waiting on it ends at once and has left before this returns.
BOOL CloseSerialLine(HANDLE line);
#ifndef _WIN32
// The descriptor that poll() finds readable when the line has bytes or has hung up, for a
// program that waits on many lines in one loop and reads each until a read comes back short;
// -1 for a handle that is not an open line. Valid until the line is closed.
int SerialLineDescriptor(HANDLE line);
// Writes what the line takes now without waiting for room (*written may be short, even 0);
// fails only when the line has failed. For the same loop, where a stuck line must not stop it.
BOOL WriteSerialLineNow(HANDLE line, const void* bytes, DWORD size, DWORD* written);
#endif

// The flag bits of a DCB, packed as Windows packs its bit fields, read and written whole.
constexpr DWORD DCB_fBinary = 0x0001;
constexpr DWORD DCB_fParity = 0x0002;
constexpr DWORD DCB_fOutxCtsFlow = 0x0004;
constexpr DWORD DCB_fOutxDsrFlow = 0x0008;
constexpr DWORD DCB_fDtrControlMask = 0x0030;
constexpr DWORD DCB_fDsrSensitivity = 0x0040;
constexpr DWORD DCB_fTXContinueOnXoff = 0x0080;
constexpr DWORD DCB_fOutX = 0x0100;
constexpr DWORD DCB_fInX = 0x0200;
constexpr DWORD DCB_fErrorChar = 0x0400;
constexpr DWORD DCB_fNull = 0x0800;
constexpr DWORD DCB_fRtsControlMask = 0x3000;
constexpr DWORD DCB_fAbortOnError = 0x4000;

DWORD DcbFlags(const DCB& dcb);
void SetDcbFlags(DCB& dcb, DWORD flags);

// ---- The system's errors -----------------------------------------------------------------
// The reason the calling thread's last failed system call gave.
int LastSystemError();
// The system's words for an error, without a full stop.
std::string SystemErrorText(int error);

// What an error means to the program, whatever number the system gives it.
enum class SystemErrorKind {
    Missing,      // no such device or file, or it went away
    Refused,      // not allowed
    Busy,         // in use by another program
    NotSerial,    // a device or file that is not a serial line
    Exists,       // a name that is taken already
    HandleClosed, // a call through a handle that is closed or unknown
    Other,
};
SystemErrorKind KindOfSystemError(int error);
// The system's number for a kind (its most common one).
int SystemErrorOfKind(SystemErrorKind kind);

// ---- Time -------------------------------------------------------------------------------
// `time` in the local time zone; false when the system cannot tell. Any thread.
bool LocalTimeOf(std::time_t time, std::tm* local);

// ---- Who the program is and where it keeps its files -------------------------------------
// The program's own facts, handed over by the program at start-up before anything here is
// used: its name (a message box without a caption of its own shows it), the name its lines on
// standard error begin with, the environment variable that names its folder outright, that
// folder's name in the user's configuration folder, the name of its desktop entry (how a
// desktop ties the window to its menu entry and icon), the environment variable that names a
// made-up device tree (serial_devices.h), and the ASCII prefix of its window classes' names on
// Windows.
struct ProgramIdentity {
    const char* name;
    const char* command;
    const char* homeVariable;
    const char* folderName;
    const char* desktopId;
    const char* deviceTreeVariable;
    const char* windowClassPrefix;
};
// `identity` must live as long as the program (a constant).
void SetProgramIdentity(const ProgramIdentity* identity);
// What the program handed over; empty texts until it has.
const ProgramIdentity& GetProgramIdentity();
// $<homeVariable> when set, else ${XDG_CONFIG_HOME:-$HOME/.config}/<folderName>.
std::string WindowsDirectory();
