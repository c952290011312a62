// The kernel's Win32 names, built on POSIX: serial devices named "comN", threads, sleeping.
// Handles are opaque and never reused within a process. Callers include kernel.h.
#pragma once

#include "wintypes.h"

#include <string>

// ---- Files and devices -------------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

// Opens the serial device named "comN" (see ComDevicePath) exclusively, in raw mode.
// Returns INVALID_HANDLE_VALUE on failure; LastSystemError() keeps the reason.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD creation,
                   DWORD flags, HANDLE templateFile);
// Releases the handle. A thread blocked in ReadFile on it is woken first and has left the
// read before CloseHandle returns.
BOOL CloseHandle(HANDLE handle);
// Reads as the handle's COMMTIMEOUTS say. A null, closed or unknown handle fails at once
// with *read = 0 and errno EBADF. A device that hung up or went away (its other end closed,
// the adapter pulled out) gives what was received before; then every read fails at once
// with errno EIO, ENXIO or ENODEV.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped);

// Default devices: com numbers first..last lead to prefix0, prefix1, ...
struct ComDeviceRange {
    int first;
    int last;
    const char* prefix;
};
inline constexpr ComDeviceRange kComDeviceRanges[] = {
    {1, 32, "/dev/ttyS"},
    {33, 64, "/dev/ttyUSB"},
    {65, 96, "/dev/ttyACM"},
};

// ---- Line settings -----------------------------------------------------------------------
constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE TWOSTOPBITS = 2;

struct DCB {
    DWORD DCBlength = 0;
    DWORD BaudRate = 0;
    DWORD flags = 0; // the packed bit fields, see DCB_f* (kernel.h)
    WORD wReserved = 0;
    WORD XonLim = 0;
    WORD XoffLim = 0;
    BYTE ByteSize = 0;
    BYTE Parity = 0;
    BYTE StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    WORD wReserved1 = 0;
};
static_assert(sizeof(DCB) == 28, "DCBlength holds the structure's size, which callers pass as it is");

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

BOOL GetCommState(HANDLE handle, DCB* dcb);
BOOL SetCommState(HANDLE handle, const DCB* dcb);
BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts);

constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;
BOOL EscapeCommFunction(HANDLE handle, DWORD function);

struct COMSTAT;
BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* status);

// ---- Threads -----------------------------------------------------------------------------
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
constexpr DWORD INFINITE = MAXDWORD;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = MAXDWORD;

// Starts a thread at once. Returns null when the thread cannot be created.
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
// Waits for a thread handle to finish; a thread handle is released with CloseHandle.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
void Sleep(DWORD milliseconds);
