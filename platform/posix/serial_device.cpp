// Serial devices opened as "comN": where a name leads, opening, reading and writing, and
// closing the device while another thread may still be inside a call on it.
#include "serial_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kernel_handles;

namespace kernel_handles {

void Device::Release()
{
    if (fd >= 0) {
        ::ioctl(fd, TIOCNXCL); // a pty keeps the flag while its master lives
        ::close(fd);           // also drops the flock
        fd = -1;
    }
    if (wakeFd >= 0) {
        ::close(wakeFd);
        wakeFd = -1;
    }
}

BOOL Device::Close()
{
    {
        std::lock_guard lock(useMutex);
        closing.store(true);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd, &one, sizeof one);
    {
        std::unique_lock lock(useMutex);
        idle.wait(lock, [&] { return users == 0; });
    }
    Release();
    return TRUE;
}

} // namespace kernel_handles

namespace {

using Clock = std::chrono::steady_clock;

// ---- Reading -----------------------------------------------------------------------------

enum class Fill { Data, Nothing, HungUp };

// Refills the (empty) input buffer with whatever the device has, in one read. On a hang-up
// `lostError` says how the device went.
Fill FillInput(Device& device, int& lostError)
{
    for (;;) {
        const ssize_t n = ::read(device.fd, device.input, sizeof device.input);
        if (n > 0) {
            device.head = 0;
            device.tail = static_cast<size_t>(n);
            return Fill::Data;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::Nothing;
        // End of file after a hang-up, EIO from a pseudo-terminal whose other end closed,
        // ENXIO or ENODEV from an adapter that was pulled out.
        lostError = (n < 0 && (errno == ENXIO || errno == ENODEV)) ? errno : EIO;
        return Fill::HungUp;
    }
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Sleeps until input may be there, the deadline passes or the handle is closed. Returns
// false when the device reports a hang-up or an error with nothing to read.
bool WaitForInput(Device& device, std::optional<Clock::time_point> deadline)
{
    pollfd fds[2] = {{device.wakeFd, POLLIN, 0}, {device.fd, POLLIN, 0}};
    const int timeout = deadline ? MillisecondsUntil(*deadline) : -1;
    if (::poll(fds, 2, timeout) <= 0) return true;
    return (fds[1].revents & POLLIN) || !(fds[1].revents & (POLLHUP | POLLERR | POLLNVAL));
}

// Totals beyond this are waits nobody could tell from no limit at all; they would overflow
// the clock.
constexpr std::uint64_t kLongestWaitMs = std::uint64_t{1} << 40;

} // namespace

// ---- Files and devices -------------------------------------------------------------------

std::string ComLinksFolder() { return WindowsDirectory() + "/devices"; }

std::string DefaultComDevicesText()
{
    std::string text;
    for (const ComDeviceRange& range : kComDeviceRanges) {
        if (!text.empty()) text += ", ";
        text += "com" + std::to_string(range.first) + "-com" + std::to_string(range.last) + " lead to "
                + range.prefix + "0-" + range.prefix + std::to_string(range.last - range.first);
    }
    return text;
}

std::string ComDevicePath(const char* name)
{
    if (name && name[0] == '/') return name; // a device named by its path
    if (!name || std::strncmp(name, "com", 3) != 0) return {};
    const char* digits = name + 3;
    if (*digits < '1' || *digits > '9') return {};
    std::uint64_t number = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return {};
        number = number * 10 + static_cast<std::uint64_t>(*p - '0');
        if (number > static_cast<std::uint64_t>(INT32_MAX)) return {};
    }
    const std::string link = ComLinksFolder() + "/com" + std::to_string(number);
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) return link; // even dangling: the user chose it
    for (const ComDeviceRange& range : kComDeviceRanges)
        if (static_cast<int>(number) >= range.first && static_cast<int>(number) <= range.last)
            return range.prefix + std::to_string(number - static_cast<std::uint64_t>(range.first));
    return {};
}

HANDLE CreateFileA(LPCSTR name, DWORD /*access*/, DWORD /*shareMode*/, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD creation, DWORD /*flags*/, HANDLE /*templateFile*/)
{
    if (!name || creation != OPEN_EXISTING) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = ComDevicePath(name);
    if (path.empty()) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return INVALID_HANDLE_VALUE;
    };

    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISCHR(st.st_mode) || !::isatty(fd)) return fail(ENOTTY);
    // flock keeps out every other opener, root included; TIOCEXCL adds the tty's own guard.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail(errno);
    MakeRaw(tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno);

    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return fail(errno);

    try {
        auto device = std::make_shared<Device>();
        device->fd = fd;
        device->wakeFd = wakeFd;
        ::ioctl(fd, TIOCEXCL); // best effort; Release clears it again
        return Insert(std::move(device));
    } catch (const std::bad_alloc&) {
        ::close(wakeFd);
        ::ioctl(fd, TIOCNXCL);
        return fail(ENOMEM);
    }
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* /*overlapped*/)
{
    if (read) *read = 0;
    DeviceUse device(handle);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    if (!buffer && toRead > 0) {
        errno = EFAULT;
        return FALSE;
    }
    std::lock_guard readLock(device->readMutex);
    COMMTIMEOUTS t;
    {
        std::lock_guard lock(device->timeoutsMutex);
        t = device->timeouts;
    }

    auto* out = static_cast<unsigned char*>(buffer);
    const size_t want = toRead;
    size_t done = 0;
    Clock::time_point lastByte{};
    auto take = [&] {
        const size_t count = std::min(device->tail - device->head, want - done);
        if (count == 0) return;
        std::memcpy(out + done, device->input + device->head, count);
        device->head += count;
        done += count;
        lastByte = Clock::now();
    };

    // "Return what is there" and "wait for the first byte, then return what is there" are
    // the two special combinations; everything else waits for the whole count.
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0
                           && t.ReadTotalTimeoutConstant == 0;
    const bool firstByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD
                           && t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
    std::optional<Clock::time_point> deadline;
    Clock::duration interval = Clock::duration::zero();
    const auto start = Clock::now();
    if (firstByte) {
        deadline = start + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
    } else if (!immediate) {
        const std::uint64_t total =
            std::uint64_t{t.ReadTotalTimeoutMultiplier} * want + t.ReadTotalTimeoutConstant;
        if (total > 0 && total < kLongestWaitMs) deadline = start + std::chrono::milliseconds(total);
        if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD)
            interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
    }

    // Once the device has hung up, what was read before still comes out; after that every
    // read fails at once, so a reader learns that the device is gone instead of waiting.
    int lostError = EIO;
    auto hungUp = [&] {
        if (read) *read = static_cast<DWORD>(done);
        if (done > 0) return TRUE;
        errno = lostError;
        return FALSE;
    };
    for (;;) {
        if (device->closing.load()) {
            errno = EBADF;
            return FALSE; // *read stays 0: the handle is gone, and so is its input
        }
        take();
        if (done == want) break;
        const Fill fill = FillInput(*device, lostError);
        if (fill == Fill::Data) continue;
        if (fill == Fill::HungUp) return hungUp();
        if (immediate || (firstByte && done > 0)) break;
        std::optional<Clock::time_point> limit = deadline;
        if (interval != Clock::duration::zero() && done > 0) {
            const auto intervalEnd = lastByte + interval;
            if (!limit || intervalEnd < *limit) limit = intervalEnd;
        }
        if (limit && Clock::now() >= *limit) break;
        if (!WaitForInput(*device, limit)) {
            if (FillInput(*device, lostError) == Fill::Data) continue;
            return hungUp();
        }
    }
    if (read) *read = static_cast<DWORD>(done);
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* /*overlapped*/)
{
    if (written) *written = 0;
    DeviceUse device(handle);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    if (!buffer && toWrite > 0) {
        errno = EFAULT;
        return FALSE;
    }
    std::lock_guard writeLock(device->writeMutex);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    BOOL ok = TRUE;
    while (done < toWrite) {
        if (device->closing.load()) {
            errno = EBADF;
            ok = FALSE;
            break;
        }
        const ssize_t n = ::write(device->fd, bytes + done, toWrite - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A hang-up shows as POLLHUP here and as EIO from the next write.
            pollfd fds[2] = {{device->wakeFd, POLLIN, 0}, {device->fd, POLLOUT, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                ok = FALSE;
                break;
            }
            continue;
        }
        if (n == 0) errno = EIO;
        ok = FALSE;
        break;
    }
    if (written) *written = static_cast<DWORD>(done);
    return ok;
}

// A handle of this half already gives a serial device all that the line needs.
HANDLE OpenSerialLine(LPCSTR name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL ReadSerialLine(HANDLE line, void* buffer, DWORD size, DWORD* read)
{
    return ReadFile(line, buffer, size, read, nullptr);
}

BOOL WriteSerialLine(HANDLE line, const void* bytes, DWORD size, DWORD* written)
{
    return WriteFile(line, bytes, size, written, nullptr);
}

BOOL CloseSerialLine(HANDLE line) { return CloseHandle(line); }

BOOL WriteSerialLineNow(HANDLE line, const void* bytes, DWORD size, DWORD* written)
{
    *written = 0;
    DeviceUse device(line);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    std::lock_guard writeLock(device->writeMutex);
    for (;;) {
        const ssize_t n = ::write(device->fd, bytes, size);
        if (n >= 0) {
            *written = static_cast<DWORD>(n);
            return TRUE;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return TRUE;
        if (errno != EINTR) return FALSE;
    }
}

int SerialLineDescriptor(HANDLE line)
{
    DeviceUse device(line);
    return device ? device->fd : -1;
}
