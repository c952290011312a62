// The line side of the simulator: the pseudo-terminal, its I/O thread, pacing, the log and faults.
#include "sim/module_simulator.h"

#include "sim/sim_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace {

// Both times must match to the nanosecond for Stop to treat a link as still the one LinkAs made.
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

[[noreturn]] void ThrowErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Setting fd to -1 makes a second close, as CloseLine and Start's error path may do, a no-op.
void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Makes fd non-blocking and close-on-exec; returns false if any of the three fcntl calls fails.
bool SetFlags(int fd)
{
    int status = fcntl(fd, F_GETFL);
    return status >= 0 && fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Loops until every byte is out, retrying after EINTR and returning quietly on any other failure
// or on a zero-byte write.
void WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Looks like the start of a radio text reply but never ends.
std::string OverlongFrame()
{
    // Fills up to kOverlongBytes from a 27-character cycle indexed by position and never adds a
    // CR, so a reader keeps collecting until its own limit.
    std::string frame = "*1,8,0,";
    while (frame.size() < CModuleSimulator::kOverlongBytes)
        frame += "ABCDEFGHIJKLMNOPQRSTUVWXYZ "[frame.size() % 27];
    return frame;
}

// When byte number `bytes` of a paced run may go out; rounded up, so that at that time
// WriteLine is sure to let it go.
std::int64_t DueNs(std::uint64_t bytes)
{
    // Computes ceil(bytes * 1e9 / kLineBytesPerSecond). If the rate were 3840, byte 1 would be due
    // at 260417 ns and byte 0 at once.
    return static_cast<std::int64_t>((bytes * 1000000000ull + CModuleSimulator::kLineBytesPerSecond - 1)
                                     / CModuleSimulator::kLineBytesPerSecond);
}

} // namespace

CModuleSimulator::CModuleSimulator(CSimulatorOptions opts)
    : options(std::move(opts)),
      module(options.services, options.errorRules),
      noise(options.noiseSeed)
{
}

CModuleSimulator::~CModuleSimulator() { Stop(); }

void CModuleSimulator::Start()
{
    // One run per object: a joinable thread or an open master refuses a second Start.
    if (thread.joinable() || masterFd >= 0) throw std::logic_error("the simulator runs already");
    try {
        masterFd = posix_openpt(O_RDWR | O_NOCTTY);
        if (masterFd < 0) ThrowErrno("posix_openpt");
        if (!SetFlags(masterFd)) ThrowErrno("fcntl on the pty master");
        if (grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) ThrowErrno("grantpt/unlockpt");
        char name[256];
        if (ptsname_r(masterFd, name, sizeof name) != 0) ThrowErrno("ptsname_r");

        // Raw before the panel ever sees it, so nothing is echoed or translated.
        keeperFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (keeperFd < 0) ThrowErrno(std::string("open ") + name);
        termios tio{};
        if (tcgetattr(keeperFd, &tio) != 0) ThrowErrno("tcgetattr");
        cfmakeraw(&tio);
        // CLOCAL ignores the modem control lines and CREAD enables receiving; the byte pacing
        // itself is done by WriteLine.
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        if (tcsetattr(keeperFd, TCSANOW, &tio) != 0) ThrowErrno("tcsetattr");

        // A pty keeps the slave's exclusive flag while the master lives, where a serial port
        // drops it at the last close; watching opens and closes lets us drop it too.
        watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // keeperFd was opened before this watch, so its own open is never counted. A failed watch
        // is only reported. With watchFd at -1, the simulator neither tracks panel closes nor
        // withholds answers from a closed device.
        if (watchFd >= 0
            && inotify_add_watch(watchFd, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            Report(std::string("cannot watch ") + name + ": " + std::strerror(errno));
            CloseFd(watchFd);
        }

        // Other threads write a byte here to break the I/O thread out of poll.
        int wake[2];
        if (pipe(wake) != 0) ThrowErrno("pipe");
        wakeRead = wake[0];
        wakeWrite = wake[1];
        if (!SetFlags(wakeRead) || !SetFlags(wakeWrite)) ThrowErrno("fcntl on the wake pipe");

        if (!options.logPath.empty()) {
            logFd = ::open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (logFd < 0) ThrowErrno("open " + options.logPath);
        }

        // slavePath and running are set under the mutex before the thread starts, so SlavePath and
        // IsRunning see them at once.
        std::lock_guard lock(mutex);
        slavePath = name;
        running = true;
        thread = std::thread(&CModuleSimulator::Run, this);
    } catch (...) {
        // Any failure closes whatever was opened so far and rethrows.
        CloseFd(masterFd);
        CloseFd(keeperFd);
        CloseFd(watchFd);
        CloseFd(wakeRead);
        CloseFd(wakeWrite);
        CloseFd(logFd);
        throw;
    }
}

// Asks Run to stop, wakes it out of poll and joins it before closing its descriptors, so none is
// closed under a live poll.
void CModuleSimulator::Stop()
{
    {
        std::lock_guard lock(mutex);
        stopRequested = true;
    }
    Wake();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex);
    CloseLine();
    CloseFd(wakeRead);
    CloseFd(wakeWrite);
    CloseFd(logFd);
    for (const MadeLink& link : links) {
        // Only our own link: another simulator may have put its own in its place since.
        struct stat now {};
        // lstat inspects the link itself rather than the pty it points to; device, inode and both
        // times must all match the record.
        if (::lstat(link.path.c_str(), &now) == 0 && now.st_dev == link.device && now.st_ino == link.inode
            && SameTime(now.st_mtim, link.modified) && SameTime(now.st_ctim, link.changed))
            ::unlink(link.path.c_str());
    }
    links.clear();
}

bool CModuleSimulator::IsRunning() const
{
    std::lock_guard lock(mutex);
    return running;
}

// Returns true once Run has cleared running after its loop, and false on timeout.
bool CModuleSimulator::WaitUntilStopped(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return !running; });
}

bool CModuleSimulator::HasHungUp() const
{
    std::lock_guard lock(mutex);
    return hungUp;
}

std::string CModuleSimulator::SlavePath() const
{
    std::lock_guard lock(mutex);
    return slavePath;
}

// Points <home>/devices/comN at the pty, taking home from the argument or else TQ5M_HOME; it fails
// before Start. The link's identity is recorded so that Stop removes it only while unchanged.
std::string CModuleSimulator::LinkAs(int n, const std::string& home)
{
    std::string base = home;
    if (base.empty()) {
        const char* env = std::getenv("TQ5M_HOME");
        base = env ? env : "";
    }
    if (base.empty()) throw std::runtime_error("TQ5M_HOME is not set");
    if (n < 0) throw std::invalid_argument("negative device number");
    std::string slave = SlavePath();
    if (slave.empty()) throw std::logic_error("the simulator has not been started");

    std::string dir = base + "/devices";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) throw std::runtime_error("cannot create " + dir + ": " + error.message());
    std::string link = dir + "/com" + std::to_string(n);
    // Made aside and renamed over, so the name never dangles or goes missing.
    std::string temp = dir + "/.com" + std::to_string(n) + ".tmp" + std::to_string(getpid());
    ::unlink(temp.c_str());
    // The temporary name carries the process id, so two processes linking the same number don't
    // clash. rename then replaces any existing comN in a single step.
    if (::symlink(slave.c_str(), temp.c_str()) != 0)
        throw std::runtime_error("cannot create " + temp + ": " + std::strerror(errno));
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot create " + link + ": " + std::strerror(saved));
    }
    struct stat made {};
    if (::lstat(link.c_str(), &made) != 0)
        throw std::runtime_error("cannot look at " + link + ": " + std::strerror(errno));
    std::lock_guard lock(mutex);
    links.push_back({link, made.st_dev, made.st_ino, made.st_mtim, made.st_ctim});
    return link;
}

size_t CModuleSimulator::PanelCloses() const
{
    std::lock_guard lock(mutex);
    return panelCloses;
}

bool CModuleSimulator::WaitForPanelCloses(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return panelCloses >= count; });
}

std::vector<std::string> CModuleSimulator::ReceivedFrames() const
{
    std::lock_guard lock(mutex);
    return received;
}

// Counts every frame HandleFrame recorded, whether it was answered or not.
bool CModuleSimulator::WaitForFrames(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return received.size() >= count; });
}

std::string CModuleSimulator::ModuleVersion() const
{
    std::lock_guard lock(mutex);
    return module.state.moduleVersion;
}

void CModuleSimulator::SetModuleVersion(const std::string& version)
{
    std::lock_guard lock(mutex);
    module.state.moduleVersion = version;
}

std::vector<CSimService> CModuleSimulator::Services() const
{
    std::lock_guard lock(mutex);
    return module.state.services;
}

void CModuleSimulator::SetServices(const std::vector<CSimService>& services)
{
    std::lock_guard lock(mutex);
    module.state.services = services;
}

// Each accessor takes the mutex, so none runs in the middle of HandleFrame on the I/O thread. A
// tuner other than 1 or 2 throws std::out_of_range from module.Tuner, and the lock guard releases
// the mutex as the exception leaves.
CSimTunerState CModuleSimulator::Tuner(int tuner) const
{
    std::lock_guard lock(mutex);
    return module.Tuner(tuner);
}

void CModuleSimulator::SetTuner(int tuner, const CSimTunerState& tunerState)
{
    std::lock_guard lock(mutex);
    module.Tuner(tuner) = tunerState;
}

TunerSettings CModuleSimulator::Settings(int tuner) const
{
    std::lock_guard lock(mutex);
    return module.Tuner(tuner).settings;
}

void CModuleSimulator::SetSettings(int tuner, const TunerSettings& settings)
{
    std::lock_guard lock(mutex);
    module.Tuner(tuner).settings = settings;
}

void CModuleSimulator::SetMode(int tuner, int mode)
{
    std::lock_guard lock(mutex);
    module.Tuner(tuner).mode = mode;
}

void CModuleSimulator::SetSignal(int tuner, int frequencyKhz, int level)
{
    std::lock_guard lock(mutex);
    CSimTunerState& t = module.Tuner(tuner);
    t.frequencyKhz = frequencyKhz;
    t.signalLevel = level;
}

// Answer checks rules before anything else, so a new rule applies from the next frame handled.
void CModuleSimulator::AddErrorRule(const CErrorRule& rule)
{
    std::lock_guard lock(mutex);
    module.errorRules.push_back(rule);
}

void CModuleSimulator::ClearErrorRules()
{
    std::lock_guard lock(mutex);
    module.errorRules.clear();
}

// The bytes are queued under the mutex; Wake takes the mutex itself, so it comes after the block
// has released it.
void CModuleSimulator::SendRaw(const std::string& bytes)
{
    {
        std::lock_guard lock(mutex);
        Enqueue(bytes);
    }
    Wake();
}

void CModuleSimulator::SendNoise(int count)
{
    {
        std::lock_guard lock(mutex);
        Enqueue(NoiseBytes(count));
    }
    Wake();
}

void CModuleSimulator::SendOverlong() { SendRaw(OverlongFrame()); }

// This only requests the hang-up; on its next turn Run closes the line, sets hungUp and ends.
void CModuleSimulator::HangUp()
{
    {
        std::lock_guard lock(mutex);
        hangUpRequested = true;
    }
    Wake();
}

void CModuleSimulator::Wake()
{
    std::lock_guard lock(mutex);
    if (wakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1); // a full pipe wakes anyway
    }
}

void CModuleSimulator::Report(const std::string& what)
{
    if (options.reportToStderr) std::fprintf(stderr, "tq5md-sim: %s\n", what.c_str());
}

// ---- The I/O thread ----------------------------------------------------------------------

void CModuleSimulator::Run()
{
    // Each turn collects panel opens and closes, checks for stop and hang-up requests, polls,
    // drains the wake pipe, reads and then writes. When both are pending, stop wins over hang-up.
    for (;;) {
        WatchPanelOpens();
        short masterEvents = POLLIN;
        int timeout = -1;
        {
            std::lock_guard lock(mutex);
            if (stopRequested) break;
            if (hangUpRequested) {
                CloseLine();
                hungUp = true;
                break;
            }
            timeout = PollTimeoutMs();
            // POLLOUT is asked for only when bytes wait and pacing lets one out now; otherwise
            // poll sleeps at most until the next byte is due.
            if (!outQueue.empty() && timeout < 0) masterEvents |= POLLOUT;
        }
        pollfd fds[3] = {{wakeRead, POLLIN, 0}, {watchFd, POLLIN, 0}, {masterFd, masterEvents, 0}};
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            Report(std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (fds[0].revents & POLLIN) {
            // The pipe is non-blocking, so this reads until it is empty, and one wake-up covers
            // any number of Wake calls.
            char drain[64];
            while (::read(wakeRead, drain, sizeof drain) > 0) {}
        }
        if (fds[2].revents & POLLIN) {
            // Opens and closes the panel made before writing these bytes are queued by now.
            WatchPanelOpens();
            ReadLine();
        } else if (fds[2].revents & (POLLHUP | POLLERR)) {
            // Not expected while keeperFd holds the slave; avoid spinning on it.
            poll(nullptr, 0, 20);
        }
        // Runs every turn, whatever woke poll; WriteLine decides for itself how much pacing lets
        // out.
        WriteLine();
    }
    // Closing again after a hang-up does nothing; clearing running wakes callers of
    // WaitUntilStopped.
    std::lock_guard lock(mutex);
    CloseLine();
    running = false;
    changed.notify_all();
}

void CModuleSimulator::WatchPanelOpens()
{
    // Reads every pending event without blocking. Each event is a header followed by len bytes of
    // name, hence the variable step.
    if (watchFd < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = ::read(watchFd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_OPEN) {
                ++panelOpens;
            } else if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                // The line work happens only when the count of opens falls to zero.
                if (--panelOpens > 0) continue;
                panelOpens = 0;
                // What a serial port does at its last close: the next open is not
                // refused as exclusive and finds no stale input.
                ioctl(keeperFd, TIOCNXCL);
                tcflush(keeperFd, TCIFLUSH);
                std::lock_guard lock(mutex);
                // Replies not yet written are dropped too, so nothing from the last session
                // reaches the next opener.
                outQueue.clear();
                ++panelCloses;
                changed.notify_all();
            }
        }
    }
}

void CModuleSimulator::ReadLine()
{
    // One read a turn: bytes read later may come from a panel that opened the device since
    // WatchPanelOpens last looked.
    char buffer[4096];
    ssize_t n = ::read(masterFd, buffer, sizeof buffer);
    if (n <= 0) return;
    std::vector<std::string> frames;
    size_t droppedBefore = splitter.DroppedFrames();
    splitter.Feed(std::string_view(buffer, static_cast<size_t>(n)), frames);
    if (splitter.DroppedFrames() != droppedBefore) Report("dropped a damaged or overlong frame");
    for (const std::string& frame : frames) {
        HandleFrame(frame);
        std::lock_guard lock(mutex);
        // Once a frame reaches hangUpAfter, the frames after it in this read are neither recorded
        // nor answered.
        if (hangUpRequested) return;
    }
}

// Called with the mutex held. Returns -1 when nothing waits or the next byte is already due;
// otherwise returns the time until it is due in milliseconds, rounded up, so 260417 ns left gives
// 1.
int CModuleSimulator::PollTimeoutMs()
{
    if (outQueue.empty() || !options.pace) return -1;
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(CClock::now() - paceStart).count();
    std::int64_t dueNs = DueNs(pacedBytes);
    if (elapsed >= dueNs) return -1;
    return static_cast<int>((dueNs - elapsed + 999999) / 1000000);
}

void CModuleSimulator::WriteLine()
{
    std::lock_guard lock(mutex);
    if (outQueue.empty() || masterFd < 0) return;
    size_t count = outQueue.size();
    if (options.pace) {
        // Pace by bytes sent against time since the line got busy, so no drift builds up.
        auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(CClock::now() - paceStart).count();
        // The +1 lets the first byte go at elapsed 0. At a rate of 3840 with 1 ms elapsed, 3 + 1 =
        // 4 bytes are allowed since paceStart, less the pacedBytes already sent.
        auto allowed = static_cast<std::uint64_t>(elapsed) * kLineBytesPerSecond / 1000000000ull + 1;
        if (allowed <= pacedBytes) return;
        count = std::min<std::uint64_t>(count, allowed - pacedBytes);
    }
    // After a partial write, the rest stays queued for the next turn.
    ssize_t n = ::write(masterFd, outQueue.data(), count);
    if (n <= 0) return;
    outQueue.erase(0, static_cast<size_t>(n));
    pacedBytes += static_cast<std::uint64_t>(n);
}

void CModuleSimulator::Enqueue(const std::string& bytes)
{
    // Empty input must not restart the pacing count below.
    if (bytes.empty()) return;
    if (outQueue.empty() && options.pace) {
        // An idle line starts a new count; time spent idle is no credit for a burst.
        if (CClock::now() - paceStart >= std::chrono::nanoseconds(DueNs(pacedBytes))) {
            paceStart = CClock::now();
            pacedBytes = 0;
        }
    }
    outQueue += bytes;
}

std::string CModuleSimulator::NoiseBytes(int count)
{
    // Draws 0..254 and moves every value from '*' upward up by one, so any byte except '*' can
    // come out: 42 becomes 43 and 254 becomes 255.
    std::uniform_int_distribution<int> byte(0, 254);
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        int b = byte(noise);
        bytes += static_cast<char>(b >= '*' ? b + 1 : b); // anything but a frame start
    }
    return bytes;
}

void CModuleSimulator::CloseLine()
{
    // The master first: closing it is what the panel sees as the hang-up.
    CloseFd(masterFd);
    // With watchFd closed, WatchPanelOpens returns at once from then on.
    CloseFd(keeperFd);
    CloseFd(watchFd);
}

void CModuleSimulator::HandleFrame(const std::string& text)
{
    // The mutex is held throughout, so the module state and the replies queued for one frame never
    // interleave with the setters.
    std::lock_guard lock(mutex);
    received.push_back(text);
    changed.notify_all();
    // The log gets the frame with '*' before it and CR after it.
    if (logFd >= 0) WriteAll(logFd, "*" + text + "\r");
    // The frame that reaches hangUpAfter is recorded and logged but not answered.
    if (options.hangUpAfter > 0 && received.size() >= static_cast<size_t>(options.hangUpAfter)) {
        hangUpRequested = true;
        return;
    }
    if (watchFd >= 0 && panelOpens == 0) {
        // Sent just before the panel closed the device; a closed port hears no answer.
        Report("no answer to *" + Printable(text) + "\\r: the device is closed");
        return;
    }
    std::vector<std::string> replies;
    if (!module.Answer(text, replies)) {
        Report("ignored frame *" + Printable(text) + "\\r");
        return;
    }
    Emit(replies);
}

void CModuleSimulator::Emit(const std::vector<std::string>& replies)
{
    for (const std::string& text : replies) {
        // With overlong set, a single overlong frame goes out just before the first reply and
        // never again for this object.
        if (options.overlong && !overlongSent) {
            overlongSent = true;
            Enqueue(OverlongFrame());
        }
        ++replyFrames;
        std::string bytes = "*" + text;
        // replyFrames counts across the whole run, so with cutEvery 3, replies 3, 6, 9 and so on
        // lose their CR. Every reply is then followed by noiseBytes of noise.
        if (options.cutEvery <= 0 || replyFrames % static_cast<size_t>(options.cutEvery) != 0) bytes += '\r';
        bytes += NoiseBytes(options.noiseBytes);
        Enqueue(bytes);
    }
}
