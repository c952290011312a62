// The serial line on Windows. The port is opened for overlapped I/O: on a synchronous handle
// Windows makes a write wait behind a read that waits for bytes, and closing a handle does not
// end a read waiting on it (under Wine it ends at its time-out), while an overlapped read ends
// at once when cancelled. A read takes what is queued, or waits for one byte and then takes
// what came with it: Wine returns a longer read only at its time-out, one byte as it arrives.
// A line whose port went away (the device watcher tells) is ended as a driver ends the reads of a
// device pulled out: its transfers fail, and the reader hands the loss on.
#include "kernel.h"

#include "com_ports.h"
#include "utf16.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// The lines open now, each with the transfers in progress on it. Closing waits until they
// have left before the handle goes, so no transfer ever reaches a closed (or reused) handle.
struct LineUse {
    int users = 0;
    bool closing = false;
    bool removed = false; // its port went away: no transfer reaches the handle any more
    int port = 0;         // its com number
    bool listed = false;  // the port map listed the port when the line opened
};
std::mutex g_mutex;
std::condition_variable g_left;
std::unordered_map<HANDLE, LineUse> g_lines;
std::map<int, int> g_openFailures; // com number -> why the last attempt to open it failed

// Whether a transfer may go on: the line is open (ERROR_INVALID_HANDLE otherwise) and its port
// still there (ERROR_DEVICE_REMOVED otherwise).
DWORD Enter(HANDLE line)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_lines.find(line);
    if (it == g_lines.end() || it->second.closing) return ERROR_INVALID_HANDLE;
    if (it->second.removed) return ERROR_DEVICE_REMOVED;
    ++it->second.users;
    return ERROR_SUCCESS;
}

// Leaves, and says why the transfer failed with `error`: a transfer cancelled because the line
// is closing ends as one through a closed handle; any transfer on a line whose port went away
// fails as removed (a read cancelled by a driver whose device went keeps the driver's error).
DWORD Leave(HANDLE line, BOOL ok, DWORD error)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_lines.find(line);
    if (it == g_lines.end()) return ok ? ERROR_SUCCESS : error;
    if (--it->second.users == 0) g_left.notify_all();
    if (it->second.removed) return ERROR_DEVICE_REMOVED;
    if (ok) return ERROR_SUCCESS;
    if (error == ERROR_OPERATION_ABORTED && it->second.closing) return ERROR_INVALID_HANDLE;
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// The calling thread's event for its transfers, made on its first and closed when it ends.
// Making and closing one for every transfer would cost two more calls into the system (under
// Wine, trips to its server) on each read. ReadFile and WriteFile reset it as they begin.
HANDLE TransferEvent()
{
    struct Event {
        HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~Event()
        {
            if (handle) CloseHandle(handle);
        }
    };
    thread_local Event event;
    return event.handle;
}

// One overlapped read or write, waited for to its end, or for at most `limitMs` (then it is
// cancelled, and what it had done is what it did); the last error tells why it failed.
BOOL Transfer(HANDLE line, bool reading, void* buffer, DWORD size, DWORD* done, DWORD limitMs = INFINITE)
{
    *done = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = TransferEvent();
    if (!overlapped.hEvent) return FALSE;
    BOOL ok = reading ? ReadFile(line, buffer, size, nullptr, &overlapped)
                      : WriteFile(line, buffer, size, nullptr, &overlapped);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return FALSE;
    const bool late = limitMs != INFINITE && WaitForSingleObject(overlapped.hEvent, limitMs) == WAIT_TIMEOUT;
    if (late) CancelIoEx(line, &overlapped);
    ok = GetOverlappedResult(line, &overlapped, done, TRUE);
    if (!ok && late && GetLastError() == ERROR_OPERATION_ABORTED) return TRUE; // nothing came in time
    return ok;
}

// How long a read waits for its first byte: the constant of the line's "first byte, then what
// is there" time-outs. Wine never ends such a read on a pseudo-terminal by itself, so the wait
// is the program's own.
DWORD FirstByteLimit(HANDLE line)
{
    COMMTIMEOUTS t{};
    if (!GetCommTimeouts(line, &t) || t.ReadIntervalTimeout != MAXDWORD
        || t.ReadTotalTimeoutMultiplier != MAXDWORD || t.ReadTotalTimeoutConstant == 0
        || t.ReadTotalTimeoutConstant == MAXDWORD)
        return INFINITE;
    return t.ReadTotalTimeoutConstant;
}

// Bytes received and not yet read.
DWORD Queued(HANDLE line)
{
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(line, &errors, &status) ? status.cbInQue : 0;
}

} // namespace

HANDLE OpenSerialLine(LPCSTR name)
{
    const std::string path = ComDevicePath(name);
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const int port = ComNumberOf(std::string_view(name));
    const HANDLE line = CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (line == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        {
            std::lock_guard lock(g_mutex);
            g_openFailures[port] = static_cast<int>(error);
        }
        SetLastError(error);
        return line;
    }
    bool listed = false;
    for (const auto& [number, device] : ListedComPorts()) listed = listed || number == port;
    std::lock_guard lock(g_mutex);
    g_openFailures.erase(port);
    g_lines[line] = {0, false, false, port, listed};
    return line;
}

BOOL ReadSerialLine(HANDLE line, void* buffer, DWORD size, DWORD* read)
{
    *read = 0;
    if (const DWORD refused = Enter(line); refused != ERROR_SUCCESS) {
        SetLastError(refused);
        return FALSE;
    }
    auto* bytes = static_cast<char*>(buffer);
    DWORD got = 0;
    BOOL ok = TRUE;
    DWORD queued = Queued(line);
    if (queued == 0 && size > 0) {
        ok = Transfer(line, true, bytes, 1, &got, FirstByteLimit(line));
        if (ok && got) queued = Queued(line);
    }
    if (ok && queued > 0 && got < size) {
        DWORD more = 0;
        ok = Transfer(line, true, bytes + got, std::min(queued, size - got), &more);
        got += more;
    }
    *read = got;
    const DWORD error = Leave(line, ok, GetLastError());
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

BOOL WriteSerialLine(HANDLE line, const void* bytes, DWORD size, DWORD* written)
{
    *written = 0;
    if (const DWORD refused = Enter(line); refused != ERROR_SUCCESS) {
        SetLastError(refused);
        return FALSE;
    }
    const BOOL ok = Transfer(line, false, const_cast<void*>(bytes), size, written);
    const DWORD error = Leave(line, ok, GetLastError());
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

BOOL CloseSerialLine(HANDLE line)
{
    std::unique_lock lock(g_mutex);
    const auto it = g_lines.find(line);
    if (it == g_lines.end() || it->second.closing) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    it->second.closing = true;
    // A transfer may begin between a cancel and the wait: cancel again until all have left.
    while (g_lines[line].users > 0) {
        CancelIoEx(line, nullptr);
        g_left.wait_for(lock, std::chrono::milliseconds(10));
    }
    g_lines.erase(line);
    lock.unlock();
    return CloseHandle(line);
}

int LastOpenFailure(int number)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_openFailures.find(number);
    return it == g_openFailures.end() ? 0 : it->second;
}

void EndLinesOfRemovedPorts(int number)
{
    std::vector<int> listed;
    if (number == 0)
        for (const auto& [port, device] : ListedComPorts()) listed.push_back(port);
    std::lock_guard lock(g_mutex);
    for (auto& [line, use] : g_lines) {
        const bool gone =
            number != 0 ? use.port == number
                        : use.listed && std::find(listed.begin(), listed.end(), use.port) == listed.end();
        if (!gone || use.removed || use.closing) continue;
        use.removed = true;
        // A read waiting for its first byte ends now, not at its time-out (one that has not
        // reached the system yet still ends at its time-out, and fails then).
        CancelIoEx(line, nullptr);
    }
}

// Windows keeps the DCB's flags as bit fields in the DWORD after the baud rate.
DWORD DcbFlags(const DCB& dcb)
{
    DWORD flags = 0;
    std::memcpy(&flags, reinterpret_cast<const char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof(DWORD),
                sizeof flags);
    return flags;
}

void SetDcbFlags(DCB& dcb, DWORD flags)
{
    std::memcpy(reinterpret_cast<char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof(DWORD), &flags,
                sizeof flags);
}
