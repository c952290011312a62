/*
 * Talks to a simulator from the panel's side of its line. CTestLine opens the slave device raw and
 * non-blocking, writes with retries, and reads until a condition holds or kTimeout passes.
 * Transact ends each exchange with the sentinel, so the reply stops at a known point. CRig opens
 * the line only after starting the simulator, and SimLine's SetUp loads the known state and then
 * asserts that the line opened.
 */
#include "tests/support/sim_line.h"

#include "protocol/protocol_numbers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

CTestLine::CTestLine(const std::string& path)
{
    // Non-blocking, so Write and ReadWhile wait in poll rather than in read or write. On failure
    // fd stays -1, which IsOpen reports.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    // Raw mode, with CLOCAL so the modem lines are ignored, and 38400 baud both ways.
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    tcsetattr(fd, TCSANOW, &tio);
}

void CTestLine::Close()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool CTestLine::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A full or interrupted line waits up to 100 ms for room and tries again. A write of zero
        // bytes, or any other error, gives false.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

template <typename Done> std::string CTestLine::ReadWhile(Done done)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    // done is checked before each read, so an end that is already met returns at once. The 50 ms
    // polls keep the deadline checked, and end of file or a hard error stops the loop early.
    while (!done(got) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

std::string CTestLine::ReadCount(size_t count)
{
    // Reads come in blocks of up to 4096 bytes, so the result can run past count.
    return ReadWhile([&](const std::string& got) { return got.size() >= count; });
}

std::string CTestLine::ReadUntil(const std::string& end)
{
    return ReadWhile([&](const std::string& got) { return got.find(end) != std::string::npos; });
}

std::string CTestLine::Transact(const std::string& frames)
{
    // A failed write or a missing sentinel reply is reported in the returned text. Bytes after the
    // sentinel's reply fail the test, but the answer is still returned.
    if (!Write(frames + kSentinel)) return "<write failed>";
    std::string got = ReadUntil(kSentinelReply);
    size_t at = got.find(kSentinelReply);
    if (at == std::string::npos) return "<no sentinel reply> " + got;
    EXPECT_EQ(at + std::strlen(kSentinelReply), got.size()) << "bytes after the sentinel reply";
    return got.substr(0, at);
}

CRig::CRig(CSimulatorOptions options)
    : sim(std::move(options))
{
    sim.Start();
    // The line opens the slave path only after Start.
    line = std::make_unique<CTestLine>(sim.SlavePath());
}

void SetKnownState(CModuleSimulator& sim)
{
    sim.SetModuleVersion("TQ5MD 9.87");
    sim.SetServices({{40001, "Zeta"}, {40002, "alpha"}, {40003, "Mid, with comma"}});
    // The two tuners differ in mode and in every settings field, so replies from the two cannot be
    // mistaken for each other.
    sim.SetTuner(1, {.mode = kModeDab,
                     .firmwareVersion = "DAB 1.2.3",
                     .serviceLabel = "alpha",
                     .serviceNumbers = {7, 8, 9},
                     .radioText = "Text one, with a comma",
                     .signalNumber = 11,
                     .frequencyKhz = 227360,
                     .signalLevel = 8,
                     .settings = {.lock = 1,
                                  .monitorDls = 1,
                                  .logDls = 0,
                                  .rfDebounceSec = 5,
                                  .serviceId = 40002,
                                  .monitorDlsSec = 20}});
    sim.SetTuner(2, {.mode = kModeFm,
                     .firmwareVersion = "DAB 1.2.3,FM 4.5",
                     .serviceLabel = "FM Label",
                     .serviceNumbers = {0, 1, 2},
                     .radioText = "Text two",
                     .signalNumber = 12,
                     .frequencyKhz = 101700,
                     .signalLevel = 3,
                     .settings = {.lock = 0,
                                  .monitorDls = 0,
                                  .logDls = 1,
                                  .rfDebounceSec = 9,
                                  .serviceId = 40003,
                                  .monitorDlsSec = 45}});
}

void SimLine::SetUp()
{
    SetKnownState(rig.sim);
    ASSERT_TRUE(rig.line->IsOpen()) << rig.sim.SlavePath() << ": " << std::strerror(errno);
}
