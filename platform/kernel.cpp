// Kernel services on POSIX: serial devices opened as "comN", threads, sleeping and the
// program's folder. Every object lives in one handle table; a handle carries its id, and ids
// only ever grow, so a stale handle can never reach a newer object.
#include "kernel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Common base so the table holds devices and threads alike and dynamic casts tell them apart.
struct Object {
    virtual ~Object() = default;
};

struct Device final : Object {
    int fd = -1;
    // CloseDevice writes to this eventfd once and nothing reads it, so it stays readable and wakes
    // every later poll on it.
    int wakeFd = -1; // becomes readable for good once the handle is closed

    // Calls in progress on this device; CloseHandle waits for them before releasing the fd,
    // so no call ever touches a closed (or reused) descriptor.
    std::mutex useMutex;
    std::condition_variable idle;
    // Counted under useMutex together with closing: once closing is set, no new user is counted.
    int users = 0;
    std::atomic<bool> closing{false};

    std::mutex timeoutsMutex;
    COMMTIMEOUTS timeouts{};

    // Readers queue up behind each other; writers have their own lock so that a write
    // goes out while a read is waiting.
    std::mutex readMutex;
    // The bytes head to tail are read but not yet handed out; readMutex guards them.
    unsigned char input[4096];
    size_t head = 0;
    size_t tail = 0;

    std::mutex writeMutex;

    // Also releases a device dropped without CloseHandle; Release sets each descriptor to -1, so a
    // second call does nothing.
    ~Device() override { Release(); }

    void Release()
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
};

struct Thread final : Object {
    std::mutex mutex;
    std::condition_variable finished;
    // Set by the thread itself after its routine returns, under mutex, and signalled on finished.
    bool done = false;
    std::thread thread;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<Object>> objects;
    // Incremented for each insert and never reused, so a handle whose object is gone can never
    // match a later one.
    std::uint64_t lastId = 0;
};

// Never destroyed: detached threads may still run while the process exits.
Table& Handles()
{
    static Table* table = new Table;
    return *table;
}

// The id sits above four zero bits, so no handle is null or INVALID_HANDLE_VALUE.
constexpr int kIdShift = 4;

// The first object gets id 1 and the handle value 16, the second 32, and so on.
HANDLE Insert(std::shared_ptr<Object> object)
{
    Table& table = Handles();
    std::lock_guard lock(table.mutex);
    const std::uint64_t id = ++table.lastId;
    table.objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id << kIdShift));
}

std::optional<std::uint64_t> IdOf(HANDLE handle)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // Refuses null and any value with one of the low four bits set, so INVALID_HANDLE_VALUE (all
    // bits set) and 17 fail, while 32 gives id 2.
    if (value == 0 || (value & ((std::uintptr_t{1} << kIdShift) - 1)) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(value >> kIdShift);
}

template <typename T>
std::shared_ptr<T> Find(HANDLE handle)
{
    const auto id = IdOf(handle);
    if (!id) return nullptr;
    Table& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(*id);
    if (it == table.objects.end()) return nullptr;
    // A handle of the other kind yields null, so ReadFile on a thread handle fails with EBADF.
    return std::dynamic_pointer_cast<T>(it->second);
}

std::shared_ptr<Object> Remove(HANDLE handle)
{
    const auto id = IdOf(handle);
    if (!id) return nullptr;
    Table& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(*id);
    if (it == table.objects.end()) return nullptr;
    // Once erased, Find no longer sees the id, so new calls on the handle fail even while the
    // close still waits.
    auto object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

// Holds a device for the length of one call; empty when the handle is unknown or closing.
class DeviceUse {
public:
    explicit DeviceUse(HANDLE handle)
    {
        auto device = Find<Device>(handle);
        if (!device) return;
        // closing is tested under the same lock CloseDevice sets it under, so a call is either
        // counted before the close waits or sees closing and stays empty.
        std::lock_guard lock(device->useMutex);
        if (device->closing.load()) return;
        ++device->users;
        device_ = std::move(device);
    }
    ~DeviceUse()
    {
        if (!device_) return;
        std::lock_guard lock(device_->useMutex);
        // The last user wakes a CloseDevice waiting for the count to reach zero.
        if (--device_->users == 0) device_->idle.notify_all();
    }
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

    explicit operator bool() const { return device_ != nullptr; }
    Device* operator->() const { return device_.get(); }
    Device& operator*() const { return *device_; }

private:
    std::shared_ptr<Device> device_;
};

BOOL CloseDevice(Device& device)
{
    {
        std::lock_guard lock(device.useMutex);
        // The order matters: mark closing so no new call starts, wake every poll through the
        // eventfd, wait for the running calls, and only then close the descriptor. Without the
        // wake, a read waiting with no deadline would keep users above zero forever.
        device.closing.store(true);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(device.wakeFd, &one, sizeof one);
    {
        std::unique_lock lock(device.useMutex);
        device.idle.wait(lock, [&] { return device.users == 0; });
    }
    device.Release();
    return TRUE;
}

BOOL CloseThread(Thread& thread)
{
    std::lock_guard lock(thread.mutex);
    // Joins only a finished thread other than the caller; a running thread is detached, so closing
    // its handle does not block, and its lambda keeps the Thread alive.
    if (thread.thread.joinable()) {
        if (thread.done && thread.thread.get_id() != std::this_thread::get_id())
            thread.thread.join();
        else
            thread.thread.detach();
    }
    return TRUE;
}

// ---- Line settings -----------------------------------------------------------------------

struct Rate {
    DWORD baud;
    speed_t speed;
};

// Rates past 230400 are listed only where the platform defines their speed constants.
constexpr Rate kRates[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

std::optional<speed_t> SpeedFor(DWORD baud)
{
    for (const Rate& rate : kRates)
        if (rate.baud == baud) return rate.speed;
    // A rate not in the table gives nullopt, which SetCommState turns into EINVAL; BaudFor gives 0
    // for an unlisted speed.
    return std::nullopt;
}

DWORD BaudFor(speed_t speed)
{
    for (const Rate& rate : kRates)
        if (rate.speed == speed) return rate.baud;
    return 0;
}

// Bits in the DCB flags that GetCommState sets and SetCommState tests for DTR and RTS control.
constexpr DWORD kDtrControlEnable = 0x0010;
constexpr DWORD kRtsControlEnable = 0x1000;
constexpr DWORD kRtsControlHandshake = 0x2000;

// Raw bytes in and out, receiver on, modem status lines ignored, no flow control.
void MakeRaw(termios& tio)
{
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // The descriptor is opened non-blocking, so read never waits here; ReadFile does its waiting
    // with poll.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

// ---- Reading -----------------------------------------------------------------------------

enum class Fill { Data, Nothing, HungUp };

// Refills the (empty) input buffer with whatever the device has, in one read. On a hang-up
// `lostError` says how the device went.
Fill FillInput(Device& device, int& lostError)
{
    for (;;) {
        // Called only when take has emptied the buffer, so one read refills it from the start.
        const ssize_t n = ::read(device.fd, device.input, sizeof device.input);
        if (n > 0) {
            device.head = 0;
            device.tail = static_cast<size_t>(n);
            return Fill::Data;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing there yet: the caller decides whether to wait.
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
    // Rounded up, so 0.3 ms left gives 1 and poll does not wake early and spin; very long waits
    // are cut to INT_MAX.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Sleeps until input may be there, the deadline passes or the handle is closed. Returns
// false when the device reports a hang-up or an error with nothing to read.
bool WaitForInput(Device& device, std::optional<Clock::time_point> deadline)
{
    pollfd fds[2] = {{device.wakeFd, POLLIN, 0}, {device.fd, POLLIN, 0}};
    const int timeout = deadline ? MillisecondsUntil(*deadline) : -1;
    // A timeout or a failed poll returns true; the caller loops and rechecks closing, its limits
    // and the device itself.
    if (::poll(fds, 2, timeout) <= 0) return true;
    // false only when the device flags a hang-up or error and has no input, which the caller
    // confirms with one last read.
    return (fds[1].revents & POLLIN) || !(fds[1].revents & (POLLHUP | POLLERR | POLLNVAL));
}

// Totals beyond this are waits nobody could tell from no limit at all; they would overflow
// the clock.
constexpr std::uint64_t kLongestWaitMs = std::uint64_t{1} << 40;

} // namespace

// ---- Files and devices -------------------------------------------------------------------

std::string WindowsDirectory()
{
    // Tried in order: TQ5M_HOME as given, XDG_CONFIG_HOME/tq5m, HOME/.config/tq5m, the home folder
    // in the password database, and last a relative .config/tq5m. Empty values are skipped.
    if (const char* home = std::getenv("TQ5M_HOME"); home && *home) return home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/tq5m";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/tq5m";
    passwd entry{};
    passwd* found = nullptr;
    char text[4096];
    if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return std::string(found->pw_dir) + "/.config/tq5m";
    return ".config/tq5m";
}

// Where user-made links named comN point at serial devices.
std::string ComLinksFolder() { return WindowsDirectory() + "/devices"; }

std::string ComDevicePath(const char* name)
{
    // The name must be "com" and a number without leading zero: "com0", "com01" and "com" alone
    // give an empty path.
    if (!name || std::strncmp(name, "com", 3) != 0) return {};
    const char* digits = name + 3;
    if (*digits < '1' || *digits > '9') return {};
    std::uint64_t number = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return {};
        number = number * 10 + static_cast<std::uint64_t>(*p - '0');
        // Checked at each digit, so a long number is refused before it can overflow.
        if (number > static_cast<std::uint64_t>(INT32_MAX)) return {};
    }
    const std::string link = ComLinksFolder() + "/com" + std::to_string(number);
    struct stat st{};
    if (::lstat(link.c_str(), &st) == 0) return link; // even dangling: the user chose it
    // Without a link, a number inside a range maps to the range's prefix plus its offset: in a
    // range starting at 1, com1 gives the prefix followed by 0.
    for (const ComDeviceRange& range : kComDeviceRanges)
        if (static_cast<int>(number) >= range.first && static_cast<int>(number) <= range.last)
            return range.prefix + std::to_string(number - static_cast<std::uint64_t>(range.first));
    return {};
}

HANDLE CreateFileA(LPCSTR name, DWORD /*access*/, DWORD /*shareMode*/, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD creation, DWORD /*flags*/, HANDLE /*templateFile*/)
{
    // Only opening an existing device is supported; access, sharing and flag arguments are
    // ignored.
    if (!name || creation != OPEN_EXISTING) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = ComDevicePath(name);
    if (path.empty()) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK keeps reads and
    // writes from blocking, since ReadFile and WriteFile wait with poll.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // Closes the descriptor and sets errno for every failure from here on.
    auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return INVALID_HANDLE_VALUE;
    };

    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISCHR(st.st_mode) || !::isatty(fd)) return fail(ENOTTY);
    // flock keeps out every other opener, root included; TIOCEXCL adds the tty's own guard.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail(errno);
    MakeRaw(tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno);

    // The eventfd CloseDevice uses to wake calls blocked in poll.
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

BOOL CloseHandle(HANDLE handle)
{
    // Taken out of the table first, so no new call can find it; then the close fits the object's
    // kind. An unknown or already closed handle gives EBADF.
    const std::shared_ptr<Object> object = Remove(handle);
    if (!object) {
        errno = EBADF;
        return FALSE;
    }
    if (auto* device = dynamic_cast<Device*>(object.get())) return CloseDevice(*device);
    if (auto* thread = dynamic_cast<Thread*>(object.get())) return CloseThread(*thread);
    return TRUE;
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
    // Readers wait for each other here. The timeouts are copied once, so SetCommTimeouts only
    // affects later reads.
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
    // Hands out buffered bytes up to what is still wanted and notes when the last came, which
    // starts the interval timer.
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
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                           t.ReadTotalTimeoutConstant == 0;
    const bool firstByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                           t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
    std::optional<Clock::time_point> deadline;
    Clock::duration interval = Clock::duration::zero();
    const auto start = Clock::now();
    if (firstByte) {
        deadline = start + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
    } else if (!immediate) {
        // Example: multiplier 10, 5 bytes and constant 100 give a 150 ms deadline. A total of 0
        // sets none, so the read waits for the full count unless an interval ends it.
        const std::uint64_t total =
            std::uint64_t{t.ReadTotalTimeoutMultiplier} * want + t.ReadTotalTimeoutConstant;
        if (total > 0 && total < kLongestWaitMs) deadline = start + std::chrono::milliseconds(total);
        // MAXDWORD as an interval outside the two special cases sets no interval timer.
        if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD)
            interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
    }

    // Once the device has hung up, what was read before still comes out; after that every
    // read fails at once, so a reader learns that the device is gone instead of waiting.
    int lostError = EIO;
    // A hang-up after some bytes still returns them as a success; only a read with nothing gives
    // FALSE with the device's error.
    auto hungUp = [&] {
        if (read) *read = static_cast<DWORD>(done);
        if (done > 0) return TRUE;
        errno = lostError;
        return FALSE;
    };
    for (;;) {
        // Checked every pass, so the wake from CloseHandle ends a waiting read with EBADF.
        if (device->closing.load()) {
            errno = EBADF;
            return FALSE; // *read stays 0: the handle is gone, and so is its input
        }
        take();
        if (done == want) break;
        const Fill fill = FillInput(*device, lostError);
        if (fill == Fill::Data) continue;
        if (fill == Fill::HungUp) return hungUp();
        // "Return what is there" stops at the first empty buffer; "first byte" stops as soon as at
        // least one byte came.
        if (immediate || (firstByte && done > 0)) break;
        std::optional<Clock::time_point> limit = deadline;
        // The interval timer only runs after the first byte, and the sooner of it and the deadline
        // wins: with a 150 ms deadline, a 20 ms interval and a byte at 40 ms, the limit is 60 ms.
        if (interval != Clock::duration::zero() && done > 0) {
            const auto intervalEnd = lastByte + interval;
            if (!limit || intervalEnd < *limit) limit = intervalEnd;
        }
        if (limit && Clock::now() >= *limit) break;
        if (!WaitForInput(*device, limit)) {
            // One more read picks up bytes that arrived together with the hang-up before giving
            // up.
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
    // A lock of its own for writers, so a write is not held up by a read waiting for input.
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
        // A short write leaves the rest for the next pass; *written reports how much went out even
        // when the loop stops on an error.
        const ssize_t n = ::write(device->fd, bytes + done, toWrite - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A hang-up shows as POLLHUP here and as EIO from the next write.
            pollfd fds[2] = {{device->wakeFd, POLLIN, 0}, {device->fd, POLLOUT, 0}};
            // Waits with no limit until the device can take more, hangs up or the handle closes;
            // an interrupted poll just retries.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                ok = FALSE;
                break;
            }
            continue;
        }
        // A write of 0 bytes is reported as EIO.
        if (n == 0) errno = EIO;
        ok = FALSE;
        break;
    }
    if (written) *written = static_cast<DWORD>(done);
    return ok;
}

// ---- Line settings -----------------------------------------------------------------------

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
    // A speed not in the table reads back as 0.
    state.BaudRate = BaudFor(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5: state.ByteSize = 5; break;
    case CS6: state.ByteSize = 6; break;
    case CS7: state.ByteSize = 7; break;
    default: state.ByteSize = 8; break;
    }
    state.Parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY) : NOPARITY;
    state.StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    // DTR always reads back as enabled; RTS reads back as handshake when CRTSCTS is on and as
    // enabled otherwise.
    state.flags = DCB_fBinary | kDtrControlEnable;
    if (tio.c_iflag & INPCK) state.flags |= DCB_fParity;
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
    const std::optional<speed_t> speed = SpeedFor(dcb->BaudRate);
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8}; // CS5 is 0, so it cannot mark "unknown"
    const bool sizeKnown = dcb->ByteSize >= 5 && dcb->ByteSize <= 8;
    const bool parityKnown = dcb->Parity == NOPARITY || dcb->Parity == ODDPARITY || dcb->Parity == EVENPARITY;
    const bool stopKnown = dcb->StopBits == ONESTOPBIT || dcb->StopBits == TWOSTOPBITS;
    // Every field is checked before the device is touched, so a bad DCB leaves the line as it was.
    if (!speed || !sizeKnown || !parityKnown || !stopKnown) {
        errno = EINVAL;
        return FALSE;
    }

    termios tio{};
    if (::tcgetattr(device->fd, &tio) != 0) return FALSE;
    // Starts from raw mode, so flow control or parity checking set before and not asked for now is
    // dropped.
    MakeRaw(tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    // ByteSize 5 to 8 indexes 0 to 3: 8 gives CS8.
    tio.c_cflag |= kSizes[dcb->ByteSize - 5];
    if (dcb->Parity != NOPARITY) {
        tio.c_cflag |= PARENB;
        if (dcb->Parity == ODDPARITY) tio.c_cflag |= PARODD;
        // Input parity checking is turned on only when parity is on and the DCB asks for it.
        if (dcb->flags & DCB_fParity) tio.c_iflag |= INPCK;
    }
    if (dcb->StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    // Either CTS output flow or RTS handshake turns on hardware flow control, which covers both
    // directions.
    const bool handshake = (dcb->flags & DCB_fOutxCtsFlow) || (dcb->flags & DCB_fRtsControlMask) == kRtsControlHandshake;
    if (handshake) tio.c_cflag |= CRTSCTS;
    if (dcb->flags & DCB_fOutX) tio.c_iflag |= IXON;
    if (dcb->flags & DCB_fInX) tio.c_iflag |= IXOFF;
    // A zero character keeps the terminal's current start or stop character.
    if (dcb->XonChar) tio.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
    if (dcb->XoffChar) tio.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
    // Input and output always get the same speed.
    if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return FALSE;
    return ::tcsetattr(device->fd, TCSANOW, &tio) == 0 ? TRUE : FALSE;
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts)
{
    DeviceUse device(handle);
    if (!device || !timeouts) {
        // An unknown handle gives EBADF before a null pointer gives EINVAL.
        errno = device ? EINVAL : EBADF;
        return FALSE;
    }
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
    // Only stored: ReadFile copies them at the start of each read.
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
    // Only raising or lowering RTS and DTR are supported; any other function gives EINVAL.
    switch (function) {
    case SETRTS: bits = TIOCM_RTS; request = TIOCMBIS; break;
    case CLRRTS: bits = TIOCM_RTS; request = TIOCMBIC; break;
    case SETDTR: bits = TIOCM_DTR; request = TIOCMBIS; break;
    case CLRDTR: bits = TIOCM_DTR; request = TIOCMBIC; break;
    default: errno = EINVAL; return FALSE;
    }
    // Pseudo-terminals have no modem lines and refuse this.
    return ::ioctl(device->fd, request, &bits) == 0 ? TRUE : FALSE;
}

BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* /*status*/)
{
    DeviceUse device(handle);
    if (!device) {
        errno = EBADF;
        return FALSE;
    }
    // Always reports no errors; the status is never filled.
    if (errors) *errors = 0;
    return TRUE;
}

// ---- Threads -----------------------------------------------------------------------------

HANDLE CreateThread(SECURITY_ATTRIBUTES* /*security*/, size_t /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD /*creationFlags*/, DWORD* threadId)
{
    // Failure returns null, not INVALID_HANDLE_VALUE, with errno set.
    if (threadId) *threadId = 0;
    if (!start) {
        errno = EINVAL;
        return nullptr;
    }
    std::shared_ptr<Thread> thread;
    HANDLE handle = nullptr;
    try {
        thread = std::make_shared<Thread>();
        handle = Insert(thread);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
    try {
        // Held while starting so the new thread cannot report before `thread` is set.
        std::lock_guard lock(thread->mutex);
        // The lambda holds its own reference to the Thread, so closing the handle while the
        // routine runs leaves it valid.
        thread->thread = std::thread([thread, start, parameter] {
            start(parameter);
            std::lock_guard doneLock(thread->mutex);
            thread->done = true;
            thread->finished.notify_all();
        });
    } catch (const std::system_error& error) {
        // The handle was already in the table, so it is taken out again when the thread cannot
        // start.
        Remove(handle);
        errno = error.code().value() ? error.code().value() : EAGAIN;
        return nullptr;
    }
    // The thread id is the handle's table id, cut to a DWORD.
    if (threadId) *threadId = static_cast<DWORD>(*IdOf(handle));
    return handle;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // Only thread handles can be waited on; a device handle gives WAIT_FAILED with EBADF.
    const auto thread = Find<Thread>(handle);
    if (!thread) {
        errno = EBADF;
        return WAIT_FAILED;
    }
    std::unique_lock lock(thread->mutex);
    const auto finished = [&] { return thread->done; };
    if (milliseconds == INFINITE)
        thread->finished.wait(lock, finished);
    else if (!thread->finished.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
        return WAIT_TIMEOUT;
    // The routine has returned; joining only collects the thread.
    if (thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id()) thread->thread.join();
    return WAIT_OBJECT_0;
}

void Sleep(DWORD milliseconds)
{
    // Split into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns; after a signal the
    // sleep goes on with the time still left.
    timespec wanted{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec left{};
    while (::nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}
