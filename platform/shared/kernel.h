// Kernel services under one name for both builds: the Win32 kernel calls (system_api.h of the
// build's kernel half: our own over POSIX, or Windows' own), serial devices named "comN", the
// system's errors, and who the program is and where it keeps its files.
#pragma once

#include "system_api.h"

#include <string>

// ---- Serial devices named "comN" ---------------------------------------------------------
// The device path that "comN" names: ComLinksFolder()/comN when that link exists (even when
// it leads nowhere), else the system's default device for that number. Empty for any other name.
std::string ComDevicePath(const char* name);
// The folder of links that give com numbers devices of their own: WindowsDirectory()/devices.
std::string ComLinksFolder();

// Which devices com numbers without a link of their own lead to, in words ("com1-com32 lead to
// /dev/ttyS0-/dev/ttyS31, ...").
std::string DefaultComDevicesText();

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

// ---- Who the program is and where it keeps its files -------------------------------------
// The program's own facts, handed over by the program at start-up before anything here is
// used: its name (a message box without a caption of its own shows it), the name its lines on
// standard error begin with, the environment variable that names its folder outright, that
// folder's name in the user's configuration folder, and the name of its desktop entry (how a
// desktop ties the window to its menu entry and icon).
struct ProgramIdentity {
    const char* name;
    const char* command;
    const char* homeVariable;
    const char* folderName;
    const char* desktopId;
};
// `identity` must live as long as the program (a constant).
void SetProgramIdentity(const ProgramIdentity* identity);
// What the program handed over; empty texts until it has.
const ProgramIdentity& GetProgramIdentity();
// $<homeVariable> when set, else ${XDG_CONFIG_HOME:-$HOME/.config}/<folderName>.
std::string WindowsDirectory();
