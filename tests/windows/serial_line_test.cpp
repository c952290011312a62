// The Windows build's serial line against a pseudo-terminal that echoes what it receives,
// mapped into Wine as COM12 by serial_line_wine.sh: COM10 and above open only through the
// device namespace, a reply comes as it arrives, a write goes out while a read waits,
// closing ends a waiting read at once, and a thread's next read after that waits again for
// its bytes. Every read below would otherwise take the line's 3 s read time-out, so the 1 s
// bounds tell the behaviours apart. A port that another handle holds is refused and shown as
// held; a port that went away ends the reads on it at once, and the receive thread reads the
// port again once it is opened anew.
#include "com_ports.h"
#include "kernel.h"
#include "serial/open_failure.h"
#include "serial/receive_thread.h"
#include "serial/serial_port.h"
#include "serial_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWellBeforeTheTimeOut = std::chrono::milliseconds(1000);

// Opened and set up as the panel sets up its port.
HANDLE OpenConfigured(const char* name)
{
    const HANDLE line = OpenSerialLine(name);
    if (line == INVALID_HANDLE_VALUE) return line;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(line, &dcb);
    dcb.BaudRate = 38400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetDcbFlags(dcb, DCB_fBinary | DCB_fTXContinueOnXoff);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 3000;
    if (!SetCommState(line, &dcb) || !SetCommTimeouts(line, &timeouts)) {
        CloseSerialLine(line);
        return INVALID_HANDLE_VALUE;
    }
    return line;
}

// Reads until `count` bytes have come or a read fails or returns nothing (a time-out).
std::string ReadBytes(HANDLE line, size_t count)
{
    std::string text;
    char buffer[4096];
    while (text.size() < count) {
        DWORD got = 0;
        if (!ReadSerialLine(line, buffer, sizeof buffer, &got) || got == 0) break;
        text.append(buffer, got);
    }
    return text;
}

// Reads a silent line in a thread of its own until a read fails, as the receive thread does:
// each read waits for its time-out until one fails.
class ReadingUntilFailure {
public:
    explicit ReadingUntilFailure(HANDLE line)
        : m_thread([this, line] {
              char buffer[64];
              DWORD got = 0;
              reading = true;
              while ((lastOk = ReadSerialLine(line, buffer, sizeof buffer, &got))) {}
              lastError = LastSystemError();
              ended = true;
          })
    {
        while (!reading) std::this_thread::yield();
    }
    ~ReadingUntilFailure() { Join(); }
    void Join()
    {
        if (m_thread.joinable()) m_thread.join();
    }

    std::atomic<bool> reading{false};
    std::atomic<bool> ended{false};
    BOOL lastOk = TRUE;
    int lastError = 0;

private:
    std::thread m_thread;
};

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        line = OpenConfigured("com12");
        ASSERT_NE(line, INVALID_HANDLE_VALUE) << "com12: " << SystemErrorText(LastSystemError());
    }
    void TearDown() override
    {
        if (line != INVALID_HANDLE_VALUE && !closed) CloseSerialLine(line);
    }

    HANDLE line = INVALID_HANDLE_VALUE;
    bool closed = false;
};

} // namespace

TEST(SerialLineNames, ComPortsOpenByTheirNamesAndOthersAreMissing)
{
    EXPECT_EQ(ComDevicePath("com12"), "\\\\.\\com12");
    for (const char* name : {"com13", "com0", "lpt1", "com1x", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OpenSerialLine(name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(KindOfSystemError(LastSystemError()), SystemErrorKind::Missing)
            << SystemErrorText(LastSystemError());
    }
}

TEST_F(SerialLine, RepliesComeWholeAsTheyArrive)
{
    // Short frames as the panel sends them, and one longer than a single read of the pty.
    std::vector<double> roundTrips;
    for (int i = 0; i < 20; ++i) {
        const std::string frame = i == 0 ? std::string(3000, 'x') + "\r" : "*0,6\r";
        const auto start = Clock::now();
        DWORD written = 0;
        ASSERT_TRUE(WriteSerialLine(line, frame.data(), static_cast<DWORD>(frame.size()), &written));
        ASSERT_EQ(written, frame.size());
        EXPECT_EQ(ReadBytes(line, frame.size()), frame);
        const auto took = Clock::now() - start;
        EXPECT_LT(took, kWellBeforeTheTimeOut);
        if (i > 0) roundTrips.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    const double median = roundTrips[roundTrips.size() / 2];
    RecordProperty("median_round_trip_us", static_cast<int>(median * 1000));
    std::printf("serial line round trip under this system: median %.2f ms\n", median);
}

TEST_F(SerialLine, AWriteGoesOutWhileAReadWaits)
{
    std::atomic<bool> reading{false};
    std::string echoed;
    std::thread reader([&] {
        reading = true;
        echoed = ReadBytes(line, 5);
    });
    while (!reading) std::this_thread::yield();
    const auto start = Clock::now();
    DWORD written = 0;
    EXPECT_TRUE(WriteSerialLine(line, "ping\r", 5, &written));
    reader.join();
    EXPECT_LT(Clock::now() - start, kWellBeforeTheTimeOut);
    EXPECT_EQ(echoed, "ping\r");
}

// "Wait for the first byte, then take what is there": on a quiet line the read ends at the
// time-out's constant with nothing, and the line reads on after it.
TEST_F(SerialLine, AReadOnAQuietLineEndsAtItsTimeOutWithNothing)
{
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(line, &timeouts));
    timeouts.ReadTotalTimeoutConstant = 300;
    ASSERT_TRUE(SetCommTimeouts(line, &timeouts));
    char buffer[64];
    DWORD got = 1;
    const auto start = Clock::now();
    EXPECT_TRUE(ReadSerialLine(line, buffer, sizeof buffer, &got)) << SystemErrorText(LastSystemError());
    EXPECT_EQ(got, 0u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    DWORD written = 0;
    EXPECT_TRUE(WriteSerialLine(line, "ping\r", 5, &written));
    EXPECT_EQ(ReadBytes(line, 5), "ping\r");
}

TEST_F(SerialLine, ClosingEndsAWaitingReadAtOnce)
{
    ReadingUntilFailure reader(line);
    const auto start = Clock::now();
    EXPECT_TRUE(CloseSerialLine(line));
    closed = true;
    reader.Join();
    EXPECT_LT(Clock::now() - start, kWellBeforeTheTimeOut);
    EXPECT_FALSE(reader.lastOk);
    EXPECT_EQ(KindOfSystemError(reader.lastError), SystemErrorKind::HandleClosed)
        << SystemErrorText(reader.lastError);

    // A closed line takes no more calls.
    DWORD count = 0;
    char byte = 0;
    EXPECT_FALSE(ReadSerialLine(line, &byte, 1, &count));
    EXPECT_FALSE(WriteSerialLine(line, "x", 1, &count));
    EXPECT_FALSE(CloseSerialLine(line));
}

// A port that Windows refuses with "access denied", as it refuses one another program holds: the
// error box and the port list tell it as held by another program. (Wine lets a second handle
// open a port that one holds already, so com14 stands in: serial_line_wine.sh maps it to a
// folder, which Wine refuses with that error.)
TEST(SerialLineNames, APortRefusedWithAccessDeniedIsToldAsHeldByAnotherProgram)
{
    ASSERT_EQ(OpenSerialLine("com14"), INVALID_HANDLE_VALUE);
    const int error = LastSystemError();
    EXPECT_EQ(error, ERROR_ACCESS_DENIED) << SystemErrorText(error);
    EXPECT_EQ(OpenFailureReason("com14", error).str(),
              "com14 is in use by another program: the system refused it ("
                  + SystemErrorText(ERROR_ACCESS_DENIED)
                  + "). Close that program, then choose the port again under Settings.");
    EXPECT_EQ(LastOpenFailure(14), error);

    std::vector<SerialDevice> ports = ScanSerialDevices(DeviceTree::System());
    AddDeviceHolders(ports);
    const auto com14 =
        std::find_if(ports.begin(), ports.end(), [](const SerialDevice& d) { return d.comNumber == 14; });
    ASSERT_NE(com14, ports.end());
    EXPECT_EQ(com14->problemInShort, "in use by another program");
    EXPECT_EQ(com14->problem, "Another program held COM14 when this program last tried to open it ("
                                  + SystemErrorText(ERROR_ACCESS_DENIED) + ").");
    for (const SerialDevice& d : ports)
        if (d.comNumber != 14) {
            EXPECT_EQ(d.problem, "") << d.path << ": only the port refused is held";
        }
}

// The port list: every port Windows maps, with what it is where the system says.
TEST_F(SerialLine, ThePortListNamesTheMappedPortWithWhatItIs)
{
    const std::vector<SerialDevice> ports = ScanSerialDevices(DeviceTree::System());
    const auto com12 =
        std::find_if(ports.begin(), ports.end(), [](const SerialDevice& d) { return d.comNumber == 12; });
    ASSERT_NE(com12, ports.end());
    EXPECT_EQ(com12->path, "COM12");
    EXPECT_FALSE(com12->description.empty());
    std::printf("the port list under this system:\n");
    for (const SerialDevice& d : ports)
        std::printf("  com%d  %s  (%s)%s\n", d.comNumber, d.description.c_str(), d.node.c_str(),
                    d.usbAdapter ? " USB" : "");
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const SerialDevice& a, const SerialDevice& b) {
        return a.comNumber < b.comNumber;
    }));
}

// A port that went away (the device watcher tells of it) ends the read waiting on its line at
// once, and the reader sees a device gone, not a line closed, so the loss is handed on.
TEST_F(SerialLine, ARemovedPortEndsAWaitingReadAsTheDeviceGone)
{
    ReadingUntilFailure reader(line);
    EndLinesOfRemovedPorts(13); // another port
    EndLinesOfRemovedPorts(0);  // the map lists com12 as it did at opening
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(reader.ended) << "a read ended by another port's removal: "
                               << SystemErrorText(reader.lastError);
    const auto start = Clock::now();
    EndLinesOfRemovedPorts(12);
    reader.Join();
    EXPECT_LT(Clock::now() - start, kWellBeforeTheTimeOut);
    EXPECT_FALSE(reader.lastOk);
    EXPECT_EQ(reader.lastError, ERROR_DEVICE_REMOVED) << SystemErrorText(reader.lastError);
    EXPECT_EQ(KindOfSystemError(reader.lastError), SystemErrorKind::Missing);

    // Nothing reaches the line any more; closing it is still the owner's.
    DWORD count = 0;
    char byte = 0;
    EXPECT_FALSE(ReadSerialLine(line, &byte, 1, &count));
    EXPECT_EQ(LastSystemError(), ERROR_DEVICE_REMOVED);
    EXPECT_FALSE(WriteSerialLine(line, "x", 1, &count));
    EXPECT_EQ(LastSystemError(), ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(CloseSerialLine(line));
    closed = true;
}

TEST_F(SerialLine, AReadAfterACancelledOneWaitsForItsBytes)
{
    // One thread reads a line closed under it, then the line opened again: the end of the
    // cancelled read must not cut the next one short, which waits, silent, for its bytes.
    std::atomic<bool> reading{false};
    std::atomic<bool> firstEnded{false};
    std::atomic<HANDLE> reopened{INVALID_HANDLE_VALUE};
    int emptyReads = 0;
    std::string text;
    std::thread reader([&] {
        char buffer[64];
        DWORD got = 0;
        reading = true;
        while (ReadSerialLine(line, buffer, sizeof buffer, &got)) {}
        firstEnded = true;
        while (reopened.load() == INVALID_HANDLE_VALUE) std::this_thread::yield();
        while (text.size() < 5 && ReadSerialLine(reopened.load(), buffer, sizeof buffer, &got)) {
            if (got == 0) ++emptyReads;
            text.append(buffer, got);
        }
    });
    while (!reading) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(CloseSerialLine(line));
    closed = true;
    while (!firstEnded) std::this_thread::yield();
    const HANDLE again = OpenConfigured("com12");
    ASSERT_NE(again, INVALID_HANDLE_VALUE) << "com12: " << SystemErrorText(LastSystemError());
    reopened = again;
    // Well within the read time-out: a read that waits has nothing to return meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    DWORD written = 0;
    EXPECT_TRUE(WriteSerialLine(again, "pong\r", 5, &written));
    reader.join();
    EXPECT_EQ(text, "pong\r");
    EXPECT_EQ(emptyReads, 0);
    CloseSerialLine(again);
}

namespace {
// The owner's side of a receive thread: the panel's port, what the thread hands on, kept.
class ReceivingPort : public CReceiveSide, public CFrameSink {
public:
    CSerialPort& ReceivePort() override { return port; }
    std::atomic<bool>& ReceiveStop() override { return stop; }
    CFrameSink& ReceivedFrames() override { return *this; }
    void Push(std::vector<std::string>& frames) override
    {
        std::lock_guard lock(m_mutex);
        for (std::string& frame : frames) m_frames.push_back(std::move(frame));
        frames.clear();
        m_changed.notify_all();
    }
    void PushLost(HANDLE device, int) override
    {
        std::lock_guard lock(m_mutex);
        m_lost.push_back(device);
        m_changed.notify_all();
    }
    // Waits up to `limit` for `done` to hold over the frames and losses so far.
    template <typename Done> bool WaitFor(Done done, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_frames, m_lost); });
    }

    CSerialPort port;
    std::atomic<bool> stop{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_frames;
    std::vector<HANDLE> m_lost;
};
} // namespace

// A port pulled out and plugged in again, as the panel lives it: the loss is handed on, the
// owner closes the port and opens it anew, and the receive thread reads the new handle. Windows
// (Wine alike) gives the new handle the value of the one just closed, which the thread must not
// take for the device that failed.
TEST(SerialLineReturn, TheReceiveThreadReadsThePortOpenedAgainAfterItsRemoval)
{
    ReceivingPort side;
    ASSERT_TRUE(side.port.Open("com12")) << "com12: " << SystemErrorText(side.port.openError);
    const HANDLE first = side.port.handle.load();
    std::thread receiver(ReceiveThreadProc, static_cast<CReceiveSide*>(&side));
    using Frames = std::vector<std::string>;
    using Lost = std::vector<HANDLE>;
    const auto framesAre = [](Frames expected) {
        return [expected](const Frames& f, const Lost&) { return f == expected; };
    };
    side.port.WriteString("*0,6\r"); // echoed: the reply the thread reads
    EXPECT_TRUE(side.WaitFor(framesAre({"0,6\r"}), std::chrono::seconds(2)));

    EndLinesOfRemovedPorts(12);
    // A read that had not reached the system yet when the port went fails at its time-out.
    EXPECT_TRUE(side.WaitFor([&](const Frames&, const Lost& lost) { return lost == Lost{first}; },
                             std::chrono::seconds(4)));
    side.port.Close();
    ASSERT_TRUE(side.port.Open("com12")) << "com12: " << SystemErrorText(side.port.openError);
    const bool sameValue = side.port.handle.load() == first;
    RecordProperty("handle_value_reused", sameValue ? "yes" : "no");
    std::printf("the port opened again has %s handle value as the one removed\n",
                sameValue ? "the same" : "another");
    side.port.WriteString("*0,1\r");
    EXPECT_TRUE(side.WaitFor(framesAre({"0,6\r", "0,1\r"}), std::chrono::seconds(2)))
        << "the receive thread did not read the port opened again";

    side.stop = true;
    side.port.WakeWaiters();
    side.port.Close();
    receiver.join();
}
