/*
 * Gives tests a pseudo-terminal pair and small probes of this process. PtyPeer opens a master and
 * its slave, makes the slave raw and the master non-blocking, and then writes and reads the master
 * against deadlines while other code opens the slave's path. Hangup closes the master; after it,
 * writes throw and reads return nothing. The free functions read and write whole files, count the
 * bytes waiting on a device this process has open, list a folder, and measure CPU share and
 * resident memory. Errors raised through Fail become std::system_error carrying errno.
 */
#include "tests/support/test_env.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

using Clock = std::chrono::steady_clock;

// Rounds up, so a deadline 0.3 ms away gives 1 and poll still waits instead of reporting a timeout
// at once. A passed deadline gives 0.
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// ---- PtyPeer -----------------------------------------------------------------------------

PtyPeer::PtyPeer()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) Fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) Fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) Fail("ptsname_r");
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) Fail("open " + m_slavePath);
    // Raw from the start: an echoing slave would bounce our own writes back to the master.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0) Fail("tcgetattr");
    cfmakeraw(&tio);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0) Fail("tcsetattr");
    // Only the master is non-blocking: its reads and writes wait in poll against a deadline, while
    // the slave keeps its blocking mode.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
}

PtyPeer::~PtyPeer()
{
    Hangup();
    if (m_slave >= 0) ::close(m_slave);
}

termios PtyPeer::SlaveSettings() const
{
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0) Fail("tcgetattr " + m_slavePath);
    return tio;
}

void PtyPeer::SetSlaveSettings(const termios& settings)
{
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0) Fail("tcsetattr " + m_slavePath);
}

namespace {
// Bytes waiting in the input queue of the terminal open at `fd`. Bytes written to a
// pseudo-terminal's master reach that queue a moment later; a poll moves them there first,
// so bytes already written are never missed.
size_t InputQueued(int fd, const std::string& path)
{
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 0);
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) != 0) Fail("FIONREAD " + path);
    return static_cast<size_t>(pending);
}
} // namespace

size_t PtyPeer::SlavePending() const { return InputQueued(m_slave, m_slavePath); }

void PtyPeer::Write(std::string_view bytes)
{
    // A master that stays full for 10 s throws with ETIMEDOUT instead of hanging the test.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!bytes.empty()) {
        if (m_master < 0) {
            errno = EBADF;
            Fail("write after hang-up");
        }
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) Fail("write to pty master");
        pollfd pfd{m_master, POLLOUT, 0};
        const int left = MsLeft(deadline);
        if (left == 0 || ::poll(&pfd, 1, left) == 0) {
            errno = ETIMEDOUT;
            Fail("write to pty master");
        }
    }
}

// The count is one no read can reach, so only the timeout, end of input or an error stops the
// read.
std::string PtyPeer::ReadFor(int ms) { return ReadUntil(static_cast<size_t>(-1), ms); }

std::string PtyPeer::ReadUntil(size_t count, int timeoutMs)
{
    std::string got;
    if (m_master < 0) return got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char block[4096];
    while (got.size() < count) {
        // Never asks for more than is still wanted, so a counted read leaves the rest queued.
        const ssize_t n = ::read(m_master, block, std::min(sizeof block, count - got.size()));
        if (n > 0) {
            got.append(block, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) break; // EIO: no slave left
        const int left = MsLeft(deadline);
        if (left == 0) break;
        pollfd pfd{m_master, POLLIN, 0};
        // Any poll result other than readable data ends the read with what has arrived so far.
        if (::poll(&pfd, 1, left) <= 0 || !(pfd.revents & POLLIN)) break;
    }
    return got;
}

void PtyPeer::Hangup()
{
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

bool UnderWine() { return false; }

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Any earlier contents are truncated, and a failed write or flush throws.
    if (!(out << bytes) || !out.flush()) Fail("write " + path);
}

size_t PendingInput(const std::string& device)
{
    std::error_code error;
    // Both sides are resolved paths, so a device named through a symlink matches the descriptor
    // opened on its target.
    const std::filesystem::path target = std::filesystem::canonical(device, error);
    if (error) Fail("canonical " + device);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable; // descriptors may close while the folder is read
        if (std::filesystem::read_symlink(entry.path(), unreadable) != target) continue;
        // The first descriptor found open on the device answers, through the same poll and
        // FIONREAD as SlavePending.
        return InputQueued(std::stoi(entry.path().filename().string()), device);
    }
    errno = ENOENT;
    Fail("no descriptor open on " + device);
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // Sorted because directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

double CpuShareWhileIdle(std::chrono::milliseconds wall)
{
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(wall);
    // The share of one core used while this thread sleeps: 0.05 s of CPU over 500 ms gives 0.1.
    // Other threads' work counts too, since the usage covers the whole process.
    return (ProcessCpuSeconds() - before) / (wall.count() / 1000.0);
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
