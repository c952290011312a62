// The Windows build's serial line against a pseudo-terminal that echoes what it receives,
// mapped into Wine as COM12 by serial_line_wine.sh: COM10 and above open only through the
// device namespace, a reply comes as it arrives, a write goes out while a read waits,
// closing ends a waiting read at once, and a thread's next read after that waits again for
// its bytes. Every read below would otherwise take the line's 3 s read time-out, so the 1 s
// bounds tell the behaviours apart.
#include "kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

TEST_F(SerialLine, ClosingEndsAWaitingReadAtOnce)
{
    std::atomic<bool> reading{false};
    BOOL lastOk = TRUE;
    int lastError = 0;
    std::thread reader([&] {
        char buffer[64];
        DWORD got = 0;
        reading = true;
        // The line is silent: each read waits for its time-out until one fails.
        while ((lastOk = ReadSerialLine(line, buffer, sizeof buffer, &got))) {}
        lastError = LastSystemError();
    });
    while (!reading) std::this_thread::yield();
    const auto start = Clock::now();
    EXPECT_TRUE(CloseSerialLine(line));
    closed = true;
    reader.join();
    EXPECT_LT(Clock::now() - start, kWellBeforeTheTimeOut);
    EXPECT_FALSE(lastOk);
    EXPECT_EQ(KindOfSystemError(lastError), SystemErrorKind::HandleClosed) << SystemErrorText(lastError);

    // A closed line takes no more calls.
    DWORD count = 0;
    char byte = 0;
    EXPECT_FALSE(ReadSerialLine(line, &byte, 1, &count));
    EXPECT_FALSE(WriteSerialLine(line, "x", 1, &count));
    EXPECT_FALSE(CloseSerialLine(line));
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
