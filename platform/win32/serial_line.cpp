// The serial line on Windows. The port is opened for overlapped I/O: on a synchronous handle
// Windows makes a write wait behind a read that waits for bytes, and closing a handle does not
// end a read waiting on it (under Wine it ends at its time-out), while an overlapped read ends
// at once when cancelled. A read takes what is queued, or waits for one byte and then takes
// what came with it: Wine returns a longer read only at its time-out, one byte as it arrives.
#include "kernel.h"

#include "utf16.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The lines open now, each with the transfers in progress on it. Closing waits until they
// have left before the handle goes, so no transfer ever reaches a closed (or reused) handle.
struct LineUse {
    int users = 0;
    bool closing = false;
};
std::mutex g_mutex;
std::condition_variable g_left;
std::unordered_map<HANDLE, LineUse> g_lines;

// False when the line is not open (or closing): the call must not touch the handle.
bool Enter(HANDLE line)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_lines.find(line);
    if (it == g_lines.end() || it->second.closing) return false;
    ++it->second.users;
    return true;
}

void Leave(HANDLE line)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_lines.find(line);
    if (it != g_lines.end() && --it->second.users == 0) g_left.notify_all();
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

// One overlapped read or write, waited for to its end; the last error tells why it failed.
BOOL Transfer(HANDLE line, bool reading, void* buffer, DWORD size, DWORD* done)
{
    *done = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = TransferEvent();
    if (!overlapped.hEvent) return FALSE;
    BOOL ok = reading ? ReadFile(line, buffer, size, nullptr, &overlapped)
                      : WriteFile(line, buffer, size, nullptr, &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(line, &overlapped, done, TRUE);
    return ok;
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
    const HANDLE line = CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (line == INVALID_HANDLE_VALUE) return line;
    std::lock_guard lock(g_mutex);
    g_lines[line] = {};
    return line;
}

BOOL ReadSerialLine(HANDLE line, void* buffer, DWORD size, DWORD* read)
{
    *read = 0;
    if (!Enter(line)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* bytes = static_cast<char*>(buffer);
    DWORD got = 0;
    BOOL ok = TRUE;
    DWORD queued = Queued(line);
    if (queued == 0 && size > 0) {
        ok = Transfer(line, true, bytes, 1, &got);
        if (ok && got) queued = Queued(line);
    }
    if (ok && queued > 0 && got < size) {
        DWORD more = 0;
        ok = Transfer(line, true, bytes + got, std::min(queued, size - got), &more);
        got += more;
    }
    *read = got;
    const DWORD error = GetLastError();
    Leave(line);
    SetLastError(error);
    return ok;
}

BOOL WriteSerialLine(HANDLE line, const void* bytes, DWORD size, DWORD* written)
{
    *written = 0;
    if (!Enter(line)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const BOOL ok = Transfer(line, false, const_cast<void*>(bytes), size, written);
    const DWORD error = GetLastError();
    Leave(line);
    SetLastError(error);
    return ok;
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
