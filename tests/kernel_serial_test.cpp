// Serial devices, handles and threads of the kernel layer, against pseudo-terminals.
#include "kernel.h"
#include "tests/support/test_env.h"
#include "tests/support/threads_seen.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the steady clock since start. duration_cast truncates, so 59.9 ms
// counts as 59, and wall-clock changes cannot skew the timings the tests check.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Opens a port name for reading and writing with share mode 0 and OPEN_EXISTING. A failure comes
// back as INVALID_HANDLE_VALUE with errno set, which several tests print or compare.
HANDLE OpenCom(const std::string& name)
{
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Builds the port name from a number, so OpenCom(3) opens "com3".
HANDLE OpenCom(int n) { return OpenCom("com" + std::to_string(n)); }

// Every DCB field not set below stays zero. The flags default to binary mode only, so no flow
// control is asked for unless a caller passes those bits.
DCB Line(DWORD baud, BYTE size, BYTE parity, BYTE stopBits, DWORD flags = DCB_fBinary)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baud;
    dcb.ByteSize = size;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.flags = flags;
    return dcb;
}

// Outcome of one timed ReadFile: its return value, the bytes it reported and how long the call
// took.
struct ReadResult {
    BOOL ok = FALSE;
    std::string bytes;
    long long ms = 0;
};

// Reads up to count bytes through ReadFile and times only that call. The bytes kept are exactly as
// many as ReadFile reported.
ReadResult Read(HANDLE h, DWORD count)
{
    ReadResult result;
    std::string buffer(count, '\0');
    // If ReadFile never writes got, this value is above every count these tests ask for (16 at
    // most), so the resize below keeps nothing instead of stale buffer bytes.
    DWORD got = 12345;
    const auto start = Clock::now();
    result.ok = ReadFile(h, buffer.data(), count, &got, nullptr);
    result.ms = MsSince(start);
    // A reported count above the request is treated as no bytes rather than as a size past what
    // was asked.
    buffer.resize(got <= count ? got : 0);
    result.bytes = buffer;
    return result;
}

// Runs `body` on a thread of its own; construction returns once that thread is blocked in
// the kernel (in the read it makes, in these tests).
class BlockedThread {
public:
    // The body is moved into the thread's lambda. The constructor then waits for the new thread to
    // publish its id and for WaitUntilBlocked to see it blocked, and fails the test otherwise.
    explicit BlockedThread(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              // Published before body runs, so the constructor knows which thread to watch; zero
              // means not started yet.
              id_ = ThisThreadId();
              body();
          })
    {
        EXPECT_TRUE(WaitUntil([&] { return id_.load() != 0; }) && WaitUntilBlocked(id_.load()))
            << "the thread never blocked";
    }
    // Joining here means a body that captured locals by reference has finished before those locals
    // go, even if the test never calls Join.
    ~BlockedThread() { Join(); }
    void Join()
    {
        // The joinable() check lets a test call Join itself and the destructor call it again
        // without a second join.
        if (thread_.joinable()) thread_.join();
    }

private:
    // Declared before thread_, so it is zero before the thread starts and writes to it.
    std::atomic<pid_t> id_{0};
    std::thread thread_;
};

// Saves an environment variable and puts it back when the scope ends.
class SavedEnv {
public:
    // Remembers the current value, or that the variable is unset, so the destructor can restore
    // exactly that state.
    explicit SavedEnv(const char* name)
        : name_(name)
    {
        if (const char* value = std::getenv(name)) value_ = value;
    }
    ~SavedEnv()
    {
        // A variable that had no value at construction is removed rather than set to an empty
        // string.
        if (value_)
            ::setenv(name_, value_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> value_;
};

// ---- Names -------------------------------------------------------------------------------

TEST(ComDevicePath, MapsNamesToDevices)
{
    TempHome home; // an empty devices/ folder, so no link interferes
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"com1", "/dev/ttyS0"},
        {"com32", "/dev/ttyS31"},
        {"com33", "/dev/ttyUSB0"},
        {"com64", "/dev/ttyUSB31"},
        {"com65", "/dev/ttyACM0"},
        {"com96", "/dev/ttyACM31"},
        {"com97", ""},
        {"com2147483647", ""},
        {"com2147483648", ""},
        {"com99999999999999999999", ""},
        {"COM1", ""},
        {"Com1", ""},
        {"com01", ""},
        {"com0", ""},
        {"com-1", ""},
        {"com+1", ""},
        {"com", ""},
        {"", ""},
        {"com1x", ""},
        {" com1", ""},
        {"com1 ", ""},
        {"ttyS0", ""},
    };
    // Default mapping under test: com1..com32 go to ttyS0..ttyS31, com33..com64 to ttyUSB0..31 and
    // com65..com96 to ttyACM0..31, so com33 gives ttyUSB(33-33) = ttyUSB0. Anything else yields an
    // empty path, including other letter case, leading zeros, signs, spaces and numbers too large
    // for an int.
    for (const auto& c : cases) EXPECT_EQ(ComDevicePath(c.name), c.path) << "name \"" << c.name << "\"";
    // A null name is refused with an empty path.
    EXPECT_EQ(ComDevicePath(nullptr), "");
}

TEST(ComDevicePath, LinkInDevicesFolderWins)
{
    TempHome home;
    home.LinkDevice(1, home.path() + "/not-there"); // dangling still counts: the open then fails
    // The number 500 lies outside the default table, yet its link is still used.
    home.LinkDevice(500, "/whatever");
    EXPECT_EQ(ComDevicePath("com1"), home.devices() + "/com1");
    EXPECT_EQ(ComDevicePath("com500"), home.devices() + "/com500");
    // com2 has no link, so it falls back to its default device.
    EXPECT_EQ(ComDevicePath("com2"), "/dev/ttyS1");
    EXPECT_EQ(ComDevicePath("com01"), "") << "a link does not make a bad name good";
}

TEST(WindowsDirectory, FollowsTheEnvironment)
{
    // Both variables are restored when the test ends, whatever this test sets them to.
    SavedEnv savedXdg("XDG_CONFIG_HOME");
    SavedEnv savedHome("HOME");
    {
        TempHome home;
        // While a TempHome lives, the directory is expected to be its path.
        EXPECT_EQ(WindowsDirectory(), home.path());
    }
    // Saved only after the inner scope, so it restores the value that held before this test set
    // it.
    SavedEnv savedTq("TQ5M_HOME");
    ::setenv("TQ5M_HOME", "", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // An empty TQ5M_HOME is expected to be ignored, so XDG_CONFIG_HOME decides and "tq5m" is
    // appended to it.
    EXPECT_EQ(WindowsDirectory(), "/cfg/tq5m");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    // With neither of the other two set, the directory falls back to HOME plus .config/tq5m.
    EXPECT_EQ(WindowsDirectory(), "/home/someone/.config/tq5m");
}

// ---- Opening -----------------------------------------------------------------------------

class SerialTest : public ::testing::Test {
protected:
    // Tests that close h themselves reset it to INVALID_HANDLE_VALUE, so this close runs only for
    // a handle still open, and it must succeed.
    void TearDown() override
    {
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
    }

    // Opens com3 -> the peer's slave and sets 38400 8N1 without flow control.
    void OpenLine()
    {
        // The link makes com3 reach this test's pseudo-terminal instead of the default device.
        home.LinkDevice(3, peer.slavePath());
        h = OpenCom(3);
        // An ASSERT inside a helper leaves only the helper, so callers wrap OpenLine in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::strerror(errno);
        const DCB dcb = Line(38400, 8, NOPARITY, ONESTOPBIT);
        ASSERT_TRUE(SetCommState(h, &dcb));
    }

    // The write time-outs stay zero; only the three read values are set.
    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant)
    {
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = interval;
        t.ReadTotalTimeoutMultiplier = multiplier;
        t.ReadTotalTimeoutConstant = constant;
        ASSERT_TRUE(SetCommTimeouts(h, &t));
    }
    // Wait up to ms for the first byte, then return what is there.
    void FirstByteTimeout(DWORD ms) { SetTimeouts(MAXDWORD, MAXDWORD, ms); }

    // Declared before peer and h, so the home exists before the terminal is made and is destroyed
    // after it.
    TempHome home;
    PtyPeer peer;
    HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(SerialTest, OpenMakesTheLineRawAndSettingsReachTheDevice)
{
    // The slave is put into cooked mode first, so the checks below show that opening clears these
    // flags rather than finding them already off.
    termios cooked = peer.SlaveSettings();
    cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_oflag |= OPOST | ONLCR;
    peer.SetSlaveSettings(cooked);

    home.LinkDevice(3, peer.slavePath());
    h = OpenCom(3);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::strerror(errno);
    termios tio = peer.SlaveSettings();
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // The open must also set CLOCAL and CREAD.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));

    // Everything on, then the panel's line: each setting must be undone, not only added.
    // (A pseudo-terminal always carries 8 bits without parity, so those two cannot be seen.)
    const DCB busy =
        Line(9600, 8, NOPARITY, TWOSTOPBITS, DCB_fBinary | DCB_fOutxCtsFlow | DCB_fOutX | DCB_fInX);
    // Expected mapping: fOutxCtsFlow turns on CRTSCTS, fOutX and fInX turn on IXON and IXOFF, and
    // TWOSTOPBITS sets CSTOPB.
    ASSERT_TRUE(SetCommState(h, &busy));
    tio = peer.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), tcflag_t(CSTOPB | CRTSCTS));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    // Reading the state back must report the same flow flags and stop bits that were set.
    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.flags & (DCB_fOutxCtsFlow | DCB_fOutX | DCB_fInX),
              DCB_fOutxCtsFlow | DCB_fOutX | DCB_fInX);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);

    // RTS handshake alone asks for hardware flow control as well.
    const DCB rtsHandshake = Line(9600, 8, NOPARITY, ONESTOPBIT, DCB_fBinary | 0x2000u);
    ASSERT_TRUE(SetCommState(h, &rtsHandshake));
    tio = peer.SlaveSettings();
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);

    const DCB panel = Line(38400, 8, NOPARITY, ONESTOPBIT);
    // Setting the panel line afterwards must clear every bit that the two lines before it set.
    ASSERT_TRUE(SetCommState(h, &panel));
    tio = peer.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B38400));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B38400));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);

    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.BaudRate, 38400u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.flags & (DCB_fOutxCtsFlow | DCB_fOutX | DCB_fInX), 0u);
    // The RTS control field must no longer hold the value set by rtsHandshake.
    EXPECT_NE(back.flags & DCB_fRtsControlMask, 0x2000u) << "RTS handshake still on";
}

TEST_F(SerialTest, LineSettingsReadBackAsSet)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // A pseudo-terminal only ever carries 8 bits without parity (it refuses or ignores
    // anything else), so only speed and stop bits can be checked here.
    const struct {
        DWORD baud;
        speed_t speed;
        BYTE stop;
    } cases[] = {
        {300, B300, ONESTOPBIT},        {1200, B1200, TWOSTOPBITS},    {9600, B9600, ONESTOPBIT},
        {19200, B19200, TWOSTOPBITS},   {38400, B38400, ONESTOPBIT},   {57600, B57600, ONESTOPBIT},
        {115200, B115200, TWOSTOPBITS}, {230400, B230400, ONESTOPBIT},
    };
    // Each case sets one speed and stop-bit count, then checks both the DCB read back and the
    // speed the terminal carries; for example 115200 must become B115200.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        const DCB set = Line(c.baud, 8, NOPARITY, c.stop);
        ASSERT_TRUE(SetCommState(h, &set));
        DCB got{};
        ASSERT_TRUE(GetCommState(h, &got));
        EXPECT_EQ(got.BaudRate, c.baud);
        EXPECT_EQ(got.ByteSize, 8);
        EXPECT_EQ(got.Parity, NOPARITY);
        EXPECT_EQ(got.StopBits, c.stop);
        const termios tio = peer.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
    }
}

TEST_F(SerialTest, BadLineSettingsAreRefusedAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // Each of these has one field SetCommState must refuse: rate 12345, rate 0, byte sizes 9 and
    // 4, parity 7 and stop bits 1.
    const DCB bad[] = {
        Line(12345, 8, NOPARITY, ONESTOPBIT), Line(0, 8, NOPARITY, ONESTOPBIT),
        Line(38400, 9, NOPARITY, ONESTOPBIT), Line(38400, 4, NOPARITY, ONESTOPBIT),
        Line(38400, 8, 7, ONESTOPBIT),        Line(38400, 8, NOPARITY, 1),
    };
    // After each refusal the terminal must still hold the 38400 8N1 line from OpenLine, so a
    // refused call must not apply part of its settings.
    for (const DCB& dcb : bad) {
        // The byte fields are cast to int so they print as numbers, not characters.
        SCOPED_TRACE(testing::Message()
                     << dcb.BaudRate << " " << int(dcb.ByteSize) << int(dcb.Parity) << int(dcb.StopBits));
        EXPECT_FALSE(SetCommState(h, &dcb));
        const termios tio = peer.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&tio), speed_t(B38400));
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    }
    const DCB good = Line(38400, 8, NOPARITY, ONESTOPBIT);
    DCB out{};
    // Null and invalid handles are refused.
    EXPECT_FALSE(SetCommState(nullptr, &good));
    EXPECT_FALSE(GetCommState(nullptr, &out));
    EXPECT_FALSE(SetCommState(INVALID_HANDLE_VALUE, &good));
}

TEST_F(SerialTest, TimeoutsAreKeptPerHandle)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // Fields in declaration order: read interval, read multiplier, read constant, write
    // multiplier, write constant. The distinct write values show that those two are stored as
    // well.
    const COMMTIMEOUTS set{MAXDWORD, MAXDWORD, 3000, 7, 9};
    ASSERT_TRUE(SetCommTimeouts(h, &set));
    COMMTIMEOUTS got{};
    ASSERT_TRUE(GetCommTimeouts(h, &got));
    EXPECT_EQ(got.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(got.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 3000u);
    EXPECT_EQ(got.WriteTotalTimeoutMultiplier, 7u);
    EXPECT_EQ(got.WriteTotalTimeoutConstant, 9u);
    EXPECT_FALSE(GetCommTimeouts(nullptr, &got));
    EXPECT_FALSE(SetCommTimeouts(nullptr, &set));
}

TEST_F(SerialTest, ModemLinesAndErrorsOnAPseudoTerminal)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // A pseudo-terminal has no modem lines; the call says so instead of pretending.
    for (DWORD f : {SETRTS, CLRRTS, SETDTR, CLRDTR}) EXPECT_FALSE(EscapeCommFunction(h, f)) << f;
    // Code 99 is not among the requests above and must fail too.
    EXPECT_FALSE(EscapeCommFunction(h, 99));
    EXPECT_FALSE(EscapeCommFunction(nullptr, SETRTS));
    DWORD errors = 99;
    // A fresh line reports no errors; the 99 preset catches a call that leaves the value alone.
    EXPECT_TRUE(ClearCommError(h, &errors, nullptr));
    EXPECT_EQ(errors, 0u);
    // A null errors pointer is accepted.
    EXPECT_TRUE(ClearCommError(h, nullptr, nullptr));
    errors = 99;
    EXPECT_FALSE(ClearCommError(nullptr, &errors, nullptr));
    EXPECT_FALSE(ClearCommError(INVALID_HANDLE_VALUE, &errors, nullptr));
}

TEST(CreateFileA, RefusesWhatIsNotAnOpenableTerminal)
{
    TempHome home;
    // Each target below exists but is not a terminal that can be opened.
    const std::string file = home.path() + "/plain";
    std::ofstream(file) << "not a tty";
    const std::string folder = home.path() + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string fifo = home.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* what;
        const char* name;
        std::string target; // linked as com4 when not empty
        int error;
    } cases[] = {
        {"missing link target", "com4", home.path() + "/missing", ENOENT},
        {"regular file", "com4", file, ENOTTY},
        {"directory", "com4", folder, EISDIR},
        {"fifo", "com4", fifo, ENOTTY},
        {"number without a device", "com97", "", ENOENT},
        {"upper case", "COM4", "", ENOENT},
        {"leading zero", "com04", "", ENOENT},
        {"empty", "", "", ENOENT},
    };
    // Each case relinks com4 to its target when it has one, then expects the open to fail with
    // that errno.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.target.empty()) home.LinkDevice(4, c.target);
        // Cleared first, so an errno left by an earlier call cannot satisfy the check.
        errno = 0;
        const HANDLE h = OpenCom(c.name);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        // Runs only if the open wrongly succeeded, so that handle is not left open.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // A null name fails as well.
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(CreateFileA, RefusesADeviceWithoutPermission)
{
    TempHome home;
    PtyPeer peer;
    // Mode 0 leaves the slave with no permission bits, so an unprivileged process is refused.
    ASSERT_EQ(::chmod(peer.slavePath().c_str(), 0), 0) << std::strerror(errno);
    // The unprivileged child must reach the link; the default device is never its way out.
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0) << std::strerror(errno);
    home.LinkDevice(4, peer.slavePath());
    // The routine runs in a child without privileges. It reports strerror text, or "opened" if the
    // device opened.
    const auto error = RunAsUnprivileged([] {
        errno = 0;
        const HANDLE h = OpenCom(4);
        if (h == INVALID_HANDLE_VALUE) return std::string(std::strerror(errno));
        CloseHandle(h);
        return std::string("opened");
    });
    // An empty result means the child could not run unprivileged, and that fails the test rather
    // than passing it.
    ASSERT_TRUE(error.has_value()) << "the child could not run unprivileged";
    EXPECT_EQ(*error, std::strerror(EACCES));
}

TEST_F(SerialTest, OpenIsExclusive)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    errno = 0;
    // A second open from the same process while h is open must fail with EBUSY.
    EXPECT_EQ(OpenCom(3), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, EBUSY);

    // Another process is kept out as well.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child uses _exit, so it skips the atexit handlers and static destructors of the test
    // process. Exit code 0 means its open was refused.
    if (child == 0) ::_exit(OpenCom(3) == INVALID_HANDLE_VALUE ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process opened the device";

    // Once the first handle is closed, the device opens again; the new handle goes into h so
    // TearDown closes it.
    ASSERT_TRUE(CloseHandle(h));
    h = OpenCom(3);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << std::strerror(errno);
}

// ---- Reading -----------------------------------------------------------------------------

TEST_F(SerialTest, BytesAlreadyThereAreReturnedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(3000));
    // The bytes are queued before the read starts.
    peer.Write("AB");
    const ReadResult r = Read(h, 16);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "AB");
    // The limit is half the 3000 ms time-out, so a read that sat out its time-out fails the check.
    EXPECT_LT(r.ms, 1500) << "the read waited for its time-out although bytes were there";
}

TEST_F(SerialTest, ALateByteEndsTheWait)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(3000));
    // Taken on this thread, which makes the read below, so the writer can wait for exactly this
    // thread to block.
    const pid_t reader = ThisThreadId();
    std::thread writer([&] {
        // Writing only after the reader blocks shows that a byte arriving during the wait wakes
        // it.
        EXPECT_TRUE(WaitUntilBlocked(reader)) << "the read never waited";
        peer.Write("Z");
    });
    const ReadResult r = Read(h, 16);
    writer.join();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "Z");
    EXPECT_LT(r.ms, 2000) << "the byte did not end the wait";
}

TEST_F(SerialTest, SilenceReturnsNothingAfterTheTimeout)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // With nothing written, the read must last about its 200 ms and then succeed with no bytes;
    // 150 and 2500 are the accepted bounds.
    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(200));
    const ReadResult r = Read(h, 16);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "");
    EXPECT_GE(r.ms, 150) << "the read did not wait";
    EXPECT_LT(r.ms, 2500);
}

TEST_F(SerialTest, ImmediateReadsReturnWhatIsThere)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // With interval MAXDWORD and both totals zero, a read returns at once with whatever is
    // buffered, even nothing.
    ASSERT_NO_FATAL_FAILURE(SetTimeouts(MAXDWORD, 0, 0));
    ReadResult r = Read(h, 16);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "");
    EXPECT_LT(r.ms, 1000);

    peer.Write("hello");
    ASSERT_TRUE(
        WaitUntil([&] { return peer.SlavePending() == 5; })); // the pty hands bytes over asynchronously
    r = Read(h, 16);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "hello");
}

TEST_F(SerialTest, TotalTimeoutWaitsForTheWholeCount)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // No interval limit and a 5000 ms total: the read waits until all 5 bytes arrive or 5000 ms
    // pass.
    ASSERT_NO_FATAL_FAILURE(SetTimeouts(0, 0, 5000));
    std::thread writer([&] {
        peer.Write("hel");
        // The read has taken the first part and waits for the rest.
        EXPECT_TRUE(WaitUntil([&] { return peer.SlavePending() == 0; }));
        // "lo!" is one byte more than the read still needs.
        peer.Write("lo!");
    });
    const ReadResult r = Read(h, 5);
    writer.join();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "hello");
    // Only one byte follows, so this read, with the same time-outs, can end only on its 5000 ms
    // total and returns that byte.
    EXPECT_EQ(Read(h, 5).bytes, "!") << "the byte after the count stays for the next read";
}

TEST_F(SerialTest, TotalTimeoutReturnsWhatCameInTime)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ASSERT_NO_FATAL_FAILURE(SetTimeouts(0, 10, 250)); // 10 * 5 + 250 ms
    peer.Write("abc");
    const ReadResult r = Read(h, 5);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "abc");
    // For a count of 5 the total limit is 300 ms. Only three bytes come, so the read must last at
    // least the 250 ms constant before returning them.
    EXPECT_GE(r.ms, 250) << "the read gave up before its time-out";
}

TEST_F(SerialTest, IntervalTimeoutEndsAReadAfterAGap)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ASSERT_NO_FATAL_FAILURE(SetTimeouts(100, 0, 0)); // no total limit: only the gap ends it
    peer.Write("abc");
    // Ten bytes are asked for but only three come, so only the 100 ms gap after the third can end
    // the read.
    const ReadResult r = Read(h, 10);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "abc");
}

TEST_F(SerialTest, OneByteReadsTakeInputInBlocks)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    std::string sent;
    // 100 bytes cycling through 43 values, '0' up to '0'+42.
    for (int i = 0; i < 100; ++i) sent += static_cast<char>('0' + i % 43);
    peer.Write(sent);
    // Waiting until all 100 are queued at the slave gives meaning to the drain check below.
    ASSERT_TRUE(WaitUntil([&] { return peer.SlavePending() == sent.size(); }));

    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(1000));
    // One byte is asked for, but the read must pull all 100 off the terminal into the handle's
    // buffer.
    std::string got = Read(h, 1).bytes;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(peer.SlavePending(), 0u) << "a one-byte read should take everything waiting in one go";

    ASSERT_NO_FATAL_FAILURE(SetTimeouts(MAXDWORD, 0, 0)); // from here only the buffer can answer
    // The other 99 bytes must come one per read from that buffer, in the order sent.
    for (size_t i = 1; i < sent.size(); ++i) {
        const ReadResult r = Read(h, 1);
        ASSERT_EQ(r.bytes.size(), 1u) << "at byte " << i;
        got += r.bytes;
    }
    EXPECT_EQ(got, sent);
}

TEST_F(SerialTest, ManyBytesReadOneAtATimeArriveInOrder)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(3000));
    std::string sent;
    // 50000 bytes cycling through 251 values.
    for (int i = 0; i < 50000; ++i) sent += static_cast<char>((i * 7) % 251);
    // Written from another thread, so the write can go on while the reads below drain the
    // terminal.
    std::thread writer([&] { peer.Write(sent); });
    std::string got;
    while (got.size() < sent.size()) {
        const ReadResult r = Read(h, 1);
        // A failed read, or 3000 ms without a byte, ends the loop; the size check below then shows
        // the shortfall.
        if (!r.ok || r.bytes.empty()) break;
        got += r.bytes;
    }
    writer.join();
    EXPECT_EQ(got.size(), sent.size());
    // Compared with ==, so a failure prints only the message, not both strings.
    EXPECT_TRUE(got == sent) << "bytes were lost or reordered";
}

// ---- Closing -----------------------------------------------------------------------------

TEST_F(SerialTest, CloseWakesABlockedReaderAndKillsTheHandle)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(3000));
    ReadResult r;
    // 77 is a sentinel; the read ended by the close must report zero bytes.
    DWORD got = 77;
    BlockedThread reader([&] {
        std::string buffer(16, '\0');
        const auto start = Clock::now();
        r.ok = ReadFile(h, buffer.data(), 16, &got, nullptr);
        r.ms = MsSince(start);
    });
    // Closes from this thread while the reader waits inside ReadFile on the same handle.
    EXPECT_TRUE(CloseHandle(h));
    reader.Join();
    EXPECT_EQ(got, 0u);
    EXPECT_LT(r.ms, 2000) << "the reader was not woken by the close";

    // The value is kept to probe the dead handle, and h is reset so TearDown does not close it a
    // second time.
    const HANDLE closed = h;
    h = INVALID_HANDLE_VALUE;
    char byte = 'x';
    // Counts are preset to 5, so each failing call must reset them to zero.
    DWORD count = 5;
    EXPECT_FALSE(ReadFile(closed, &byte, 1, &count, nullptr));
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_FALSE(WriteFile(closed, &byte, 1, &count, nullptr));
    EXPECT_EQ(count, 0u);
    DCB dcb{};
    EXPECT_FALSE(GetCommState(closed, &dcb));
    EXPECT_FALSE(CloseHandle(closed));
    // Listens 50 ms on the master side; any byte received would mean the write went out.
    EXPECT_EQ(peer.ReadFor(50), "") << "a write on a closed handle went out";
}

TEST_F(SerialTest, CloseRacesWithBusyReadersAndWriters)
{
    home.LinkDevice(3, peer.slavePath());
    // 50 rounds, each with a fresh handle and fresh threads.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const HANDLE line = OpenCom(3);
        ASSERT_NE(line, INVALID_HANDLE_VALUE) << std::strerror(errno);
        // A read waits at most 50 ms for a first byte, so the reader keeps looping instead of
        // blocking long.
        const COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 50, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(line, &t));
        // Each loop ends only when its calls start failing, i.e. once the handle is gone.
        std::thread reader([line] {
            // The handle value is copied into each thread, so both keep using it after the close
            // and must see their calls fail.
            char buffer[8];
            DWORD got = 0;
            while (ReadFile(line, buffer, sizeof buffer, &got, nullptr)) {}
        });
        std::thread writer([line] {
            DWORD written = 0;
            while (WriteFile(line, "x", 1, &written, nullptr)) Sleep(1);
        });
        peer.Write("abc");
        // Sleeping 0 to 3 ms by round moves the close to different points in the two loops.
        Sleep(static_cast<DWORD>(round % 4));
        EXPECT_TRUE(CloseHandle(line));
        reader.join();
        writer.join();
        peer.ReadFor(0); // keep the master's queue from filling up
    }
}

TEST_F(SerialTest, HandlesAreNeverReused)
{
    home.LinkDevice(3, peer.slavePath());
    const HANDLE first = OpenCom(3);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(first));
    h = OpenCom(3);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The reopened device must get a different handle value, so a stale copy of the old one cannot
    // reach it.
    EXPECT_NE(h, first);
    EXPECT_NE(h, nullptr);
    char byte = 0;
    DWORD count = 5;
    // The old handle must fail rather than act on the device now open under h.
    EXPECT_FALSE(ReadFile(first, &byte, 1, &count, nullptr)) << "the old handle reached the new device";
    EXPECT_EQ(count, 0u);
}

TEST(Handles, BogusHandlesFailAtOnce)
{
    // None of these came from an open.
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE,
                            reinterpret_cast<HANDLE>(std::uintptr_t{0x7fff0000}),
                            reinterpret_cast<HANDLE>(std::uintptr_t{0x1234567})};
    for (const HANDLE b : bogus) {
        char byte = 0;
        // Preset to 9, so each failed call must set the count to zero.
        DWORD count = 9;
        EXPECT_FALSE(ReadFile(b, &byte, 1, &count, nullptr));
        EXPECT_EQ(count, 0u);
        count = 9;
        EXPECT_FALSE(WriteFile(b, &byte, 1, &count, nullptr));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(CloseHandle(b));
        // A wait on a bogus handle fails at once rather than timing out.
        EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_FAILED);
    }
}

// ---- Hang-up -----------------------------------------------------------------------------

TEST_F(SerialTest, HangupFailsAWaitingReadAndEveryReadAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // A 10000 ms first-byte time-out, which the reader must not sit out.
    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(10000));
    ReadResult pending;
    int pendingError = 0;
    BlockedThread reader([&] {
        pending = Read(h, 16);
        // errno is per thread, so it is captured in the reader thread right after its Read.
        pendingError = errno;
    });
    // Hangs up the master side while the reader is blocked.
    peer.Hangup();
    reader.Join();
    EXPECT_FALSE(pending.ok);
    EXPECT_EQ(pendingError, EIO) << std::strerror(pendingError);
    EXPECT_EQ(pending.bytes, "");
    EXPECT_LT(pending.ms, 5000) << "the waiting read sat out its time-out";

    // Every read after it fails at once, whatever its time-outs: nothing is left to wait for.
    const struct {
        DWORD interval, multiplier, constant;
    } timeouts[] = {{MAXDWORD, MAXDWORD, 10000}, {0, 0, 10000}, {MAXDWORD, 0, 0}, {0, 0, 0}};
    // Four settings are tried: first-byte wait, total wait, immediate, and all zero; each read
    // must fail with EIO well before any wait.
    for (const auto& t : timeouts) {
        ASSERT_NO_FATAL_FAILURE(SetTimeouts(t.interval, t.multiplier, t.constant));
        // Cleared so the check below sees only the errno this read sets.
        errno = 0;
        const ReadResult r = Read(h, 4);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(errno, EIO) << std::strerror(errno);
        EXPECT_EQ(r.bytes, "");
        EXPECT_LT(r.ms, 5000);
    }

    const char bytes[] = "x";
    // Preset to 9, so the refused write must report zero bytes.
    DWORD written = 9;
    EXPECT_FALSE(WriteFile(h, bytes, 1, &written, nullptr)) << "a write to a hung-up line succeeded";
    EXPECT_EQ(written, 0u);
}

// ---- Writing -----------------------------------------------------------------------------

TEST_F(SerialTest, WrittenBytesArriveUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    // 1024 bytes: every byte value 0 to 255 four times, so any translation of special bytes would
    // show.
    std::string sent;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) sent += static_cast<char>(b);
    DWORD written = 0;
    // The whole buffer goes in one call, and the count written must cover all of it.
    ASSERT_TRUE(WriteFile(h, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr));
    EXPECT_EQ(written, sent.size());
    EXPECT_TRUE(peer.ReadUntil(sent.size(), 5000) == sent) << "bytes were translated, lost or reordered";
}

TEST_F(SerialTest, ALargeWriteWaitsForRoom)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    std::string sent;
    // 200000 bytes, more than the pseudo-terminal holds at once.
    for (int i = 0; i < 200000; ++i) sent += static_cast<char>((i * 13) % 256);
    std::string received;
    // Drains the master side in parallel; without it the write would have nowhere to put its
    // bytes.
    std::thread drain([&] { received = peer.ReadUntil(sent.size(), 30000); });
    DWORD written = 0;
    // WriteFile must return only once every byte is taken, and report the full count.
    EXPECT_TRUE(WriteFile(h, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr));
    EXPECT_EQ(written, sent.size());
    drain.join();
    EXPECT_TRUE(received == sent);
}

TEST_F(SerialTest, AWriteIsNotHeldUpByAPendingRead)
{
    ASSERT_NO_FATAL_FAILURE(OpenLine());
    ASSERT_NO_FATAL_FAILURE(FirstByteTimeout(3000));
    ReadResult pending;
    // The reader is blocked, with a 3000 ms first-byte time-out, before the write starts.
    BlockedThread reader([&] { pending = Read(h, 16); });
    const auto start = Clock::now();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "ping", 4, &written, nullptr));
    const long long writeMs = MsSince(start);
    EXPECT_EQ(written, 4u);
    // The limit is half the reader's time-out.
    EXPECT_LT(writeMs, 1500) << "the write waited for the read";
    EXPECT_EQ(peer.ReadUntil(4, 2000), "ping");
    // This byte ends the pending read, which must return it.
    peer.Write("!");
    reader.Join();
    EXPECT_TRUE(pending.ok);
    EXPECT_EQ(pending.bytes, "!");
}

// ---- Threads -----------------------------------------------------------------------------

struct Job {
    // Atomic because the test thread reads it while the routine may still be running.
    std::atomic<int> value{0};
    // Set by the test to let WaitForGo go on.
    std::promise<void> go;
    // Set by WaitForGo when it is done, so a test can wait for it without a thread handle.
    std::promise<void> finished;
};

DWORD StoreSeven(LPVOID parameter)
{
    static_cast<Job*>(parameter)->value = 7;
    return 0;
}

DWORD WaitForGo(LPVOID parameter)
{
    auto* job = static_cast<Job*>(parameter);
    // Blocks until the test sets go; this is the only place that takes go's future.
    job->go.get_future().wait();
    job->value = 1;
    job->finished.set_value();
    return 0;
}

TEST(Threads, RunTheRoutineWithItsParameterAndJoin)
{
    Job job;
    DWORD id = 0;
    // The thread id comes back through the last argument and must not be zero.
    const HANDLE t = CreateThread(nullptr, 0, StoreSeven, &job, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, INVALID_HANDLE_VALUE);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(job.value.load(), 7);
    // A finished thread's handle stays signalled for later waits.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "a finished thread stays signalled";
    EXPECT_TRUE(CloseHandle(t));
    // After the close the handle is dead: a wait fails and a second close fails.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(t));
    // A null routine is refused with a null handle.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &job, 0, nullptr), nullptr);
}

TEST(Threads, WaitTimesOutWhileTheRoutineRuns)
{
    Job job;
    const HANDLE t = CreateThread(nullptr, 0, WaitForGo, &job, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The routine is held on go, so a 50 ms wait must time out with value still 0.
    EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
    EXPECT_EQ(job.value.load(), 0);
    job.go.set_value();
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(job.value.load(), 1);
    EXPECT_TRUE(CloseHandle(t));
}

TEST(Threads, ClosingARunningThreadLetsItFinish)
{
    Job job;
    // Taken before the thread starts, because once its handle is closed this future is the only
    // way to see the routine finish.
    auto finished = job.finished.get_future();
    const HANDLE t = CreateThread(nullptr, 0, WaitForGo, &job, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // Closing the handle while the routine waits on go must not stop it.
    EXPECT_TRUE(CloseHandle(t));
    job.go.set_value();
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(job.value.load(), 1);
}

TEST(Threads, DeviceHandlesCannotBeWaitedOn)
{
    TempHome home;
    PtyPeer peer;
    home.LinkDevice(5, peer.slavePath());
    const HANDLE h = OpenCom(5);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Waiting on a device handle fails at once, unlike waiting on a thread handle.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(Sleep, SleepsAtLeastAsLongAsAsked)
{
    const auto start = Clock::now();
    Sleep(60);
    // MsSince truncates, so 60 whole milliseconds is the floor checked.
    EXPECT_GE(MsSince(start), 60);
}

} // namespace
