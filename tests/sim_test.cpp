// The module simulator, seen from the panel's side of the line: the tests open the slave
// device like the panel does and check the bytes that come back.
#include "protocol/protocol_numbers.h"
#include "sim/frame_splitter.h"
#include "sim/module_simulator.h"
#include "sim/services_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// StartProgram copies this environment into the spawned simulator.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using CClock = std::chrono::steady_clock;

// Only against hangs; nothing waits this long when things work.
constexpr auto kTimeout = 10s;

// A frame every simulator answers the same way whatever its state: an unknown command.
constexpr char kSentinel[] = "*7,99\r";
// The reply to the sentinel carries status 3, the same status the unknown-command cases in
// AnswersEachCommandWithExactBytes expect.
constexpr char kSentinelReply[] = "*7,99,3\r";

// The panel's end of the line: the slave device, opened and set raw as the panel does.
class CTestLine {
public:
    // The open is non-blocking, so neither Write nor ReadWhile ever hangs on the device. On
    // failure fd stays -1, IsOpen reports false, and errno is left for the caller's message.
    explicit CTestLine(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        termios tio{};
        tcgetattr(fd, &tio);
        // cfmakeraw turns off echo, line editing and CR/LF translation, so bytes pass through
        // unchanged in both directions.
        cfmakeraw(&tio);
        // CLOCAL ignores the modem status lines and CREAD enables receiving. Without CREAD,
        // replies would never be read.
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        tcsetattr(fd, TCSANOW, &tio);
    }
    ~CTestLine() { Close(); }
    CTestLine(const CTestLine&) = delete;
    CTestLine& operator=(const CTestLine&) = delete;

    bool IsOpen() const { return fd >= 0; }
    int Fd() const { return fd; }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // A short write sends the rest on the next pass. EAGAIN or EINTR waits up to 100 ms for room
    // and retries. A zero return or any other error gives false.
    bool Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Reads until `done` says so, the line ends, or the time-out.
    template <typename Done> std::string ReadWhile(Done done)
    {
        std::string got;
        const auto deadline = CClock::now() + kTimeout;
        // Polling in 50 ms slices lets the deadline be checked even when nothing arrives. After a
        // time-out the partial bytes are returned, so a failing comparison shows what did come.
        while (!done(got) && CClock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A zero read (end of file) or a real error stops the loop. EAGAIN and EINTR only mean
            // no data yet.
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return got;
    }
    std::string ReadCount(size_t count)
    {
        // This can return more than `count` bytes, because one read takes up to 4096.
        return ReadWhile([&](const std::string& got) { return got.size() >= count; });
    }
    std::string ReadUntil(const std::string& end)
    {
        return ReadWhile([&](const std::string& got) { return got.find(end) != std::string::npos; });
    }

    // Sends the frames and then the sentinel; everything that came back ahead of the
    // sentinel's reply is the answer, so a missing or extra byte shows.
    std::string Transact(const std::string& frames)
    {
        // The simulator answers frames in order, so the sentinel's reply marks the end of
        // everything the given frames caused. Frames that get no reply therefore show as an empty
        // string.
        if (!Write(frames + kSentinel))
            return "<write failed>";
        std::string got = ReadUntil(kSentinelReply);
        size_t at = got.find(kSentinelReply);
        if (at == std::string::npos)
            return "<no sentinel reply> " + got;
        // Bytes after the sentinel reply would be a late reply to one of the given frames.
        EXPECT_EQ(at + std::strlen(kSentinelReply), got.size()) << "bytes after the sentinel reply";
        return got.substr(0, at);
    }

private:
    int fd = -1;
};

class CTempDir {
public:
    CTempDir()
    {
        // mkdtemp replaces the XXXXXX in place. On failure `path` stays empty, which each user
        // asserts against before use.
        std::string pattern = (std::filesystem::temp_directory_path() / "sim_test.XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~CTempDir()
    {
        // Removal errors are ignored so a destructor never throws.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Reads the whole file in binary mode. A missing file gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    // Writes the text in binary mode, replacing whatever the file held before.
    std::ofstream(path, std::ios::binary) << text;
}

// A started simulator with the panel's end of its line open.
struct CRig {
    explicit CRig(CSimulatorOptions options = {}) : sim(std::move(options))
    {
        // Start comes first: SlavePath is only read after it, and the line opens that path.
        sim.Start();
        line = std::make_unique<CTestLine>(sim.SlavePath());
    }
    // `sim` is declared before `line`, so `line` is destroyed first: the panel's end closes before
    // the simulator is torn down.
    CModuleSimulator sim;
    std::unique_ptr<CTestLine> line;
};

// Known values in every field, so each reply below follows from the test alone.
void SetKnownState(CModuleSimulator& sim)
{
    sim.SetModuleVersion("TQ5MD 9.87");
    sim.SetServices({{40001, "Zeta"}, {40002, "alpha"}, {40003, "Mid, with comma"}});
    CSimTunerState t1;
    t1.mode = kModeDab;
    t1.firmwareVersion = "DAB 1.2.3";
    t1.serviceLabel = "alpha";
    t1.serviceNumbers = {7, 8, 9};
    t1.radioText = "Text one, with a comma";
    t1.signalNumber = 11;
    t1.frequencyKhz = 227360;
    t1.signalLevel = 8;
    // Designated initializers must follow TunerSettings' declaration order, or the code does not
    // compile.
    t1.settings = {.lock = 1, .monitorDls = 1, .logDls = 0, .rfDebounceSec = 5,
                   .serviceId = 40002, .monitorDlsSec = 20};
    sim.SetTuner(1, t1);
    CSimTunerState t2;
    t2.mode = kModeFm;
    t2.firmwareVersion = "DAB 1.2.3,FM 4.5";
    t2.serviceLabel = "FM Label";
    t2.serviceNumbers = {0, 1, 2};
    t2.radioText = "Text two";
    t2.signalNumber = 12;
    t2.frequencyKhz = 101700;
    t2.signalLevel = 3;
    t2.settings = {.lock = 0, .monitorDls = 0, .logDls = 1, .rfDebounceSec = 9,
                   .serviceId = 40003, .monitorDlsSec = 45};
    sim.SetTuner(2, t2);
}

class SimLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state is set after the rig has started, so it replaces whatever the simulator began
        // with, while it is already serving.
        SetKnownState(rig.sim);
        // errno still holds the failure from CTestLine's open.
        ASSERT_TRUE(rig.line->IsOpen()) << rig.sim.SlavePath() << ": " << std::strerror(errno);
    }
    CRig rig;
    CTestLine& line() { return *rig.line; }
};

// ---- Replies --------------------------------------------------------------------------------

struct CReplyCase {
    const char* frame;
    const char* reply;
};

TEST_F(SimLine, AnswersEachCommandWithExactBytes)
{
    // Status 2 answers tuner 0 on commands that need a tuner, tuner 3, and a tuner-numbered *1,13.
    // Status 3 answers unknown commands, and 5 answers stray arguments, including an empty one
    // after a trailing comma. Frames whose tuner or command is not a plain number, and bytes
    // outside any '*' frame, get no reply at all.
    const CReplyCase cases[] = {
        {"*0,1\r", "*0,1,0,TQ5MD 9.87\r"},
        {"*1,1\r", "*1,1,0,DAB 1.2.3\r"},
        {"*2,1\r", "*2,1,0,DAB 1.2.3,FM 4.5\r"},
        {"*1,4\r", "*1,4,0,1,7,8,9,alpha\r"},
        {"*2,4\r", "*2,4,0,2,0,1,2,FM Label\r"},
        {"*0,4\r", "*0,4,2\r"},
        {"*1,8\r", "*1,8,0,Text one, with a comma\r"},
        {"*2,8\r", "*2,8,0,Text two\r"},
        {"*0,8\r", "*0,8,2\r"},
        {"*1,15\r", "*1,15,0,11,227360,8\r"},
        {"*2,15\r", "*2,15,0,12,101700,3\r"},
        {"*0,15\r", "*0,15,2\r"},
        {"*3,1\r", "*3,1,2\r"},
        {"*1,13\r", "*1,13,2\r"},
        {"*0,25,1,1,0,0\r", "*0,25,2\r"},
        // Unknown commands.
        {"*0,0\r", "*0,0,3\r"},
        {"*1,99\r", "*1,99,3\r"},
        {"*2,7,1,2\r", "*2,7,3\r"},
        // Arguments where none belong.
        {"*1,4,1\r", "*1,4,5\r"},
        {"*0,1,\r", "*0,1,5\r"},
        // Not "tuner,command": ignored.
        {"*x,1\r", ""},
        {"*1\r", ""},
        {"*\r", ""},
        {"*1,\r", ""},
        {"*-1,1\r", ""},
        {"* 1,1\r", ""},
        // Outside any frame.
        {"0,1\r", ""},
        {"\r\n", ""},
    };
    for (const CReplyCase& c : cases) {
        SCOPED_TRACE(c.frame);
        // Each case is sent with its own sentinel, so a reply left over from one case cannot pass
        // as another's.
        EXPECT_EQ(c.reply, line().Transact(c.frame));
    }
}

TEST_F(SimLine, ListsServicesInModuleOrderCountingFromOne)
{
    // Services are numbered from 1 in the order they were set, not sorted by label or id. Labels
    // with commas go out unquoted.
    EXPECT_EQ("*0,6,0,1,40001,Zeta\r*0,6,0,2,40002,alpha\r*0,6,0,3,40003,Mid, with comma\r",
              line().Transact("*0,6\r"));
    // The reply carries the tuner the request named.
    EXPECT_EQ("*2,6,0,1,40001,Zeta\r*2,6,0,2,40002,alpha\r*2,6,0,3,40003,Mid, with comma\r",
              line().Transact("*2,6\r"));
    rig.sim.SetServices({{5, "only"}});
    EXPECT_EQ("*0,6,0,1,5,only\r", line().Transact("*0,6\r"));
    rig.sim.SetServices({});
    // An empty list produces no frames at all, not an error status.
    EXPECT_EQ("", line().Transact("*0,6\r"));
}

TEST_F(SimLine, DumpsAllSettingsOfBothTunersToTunerZero)
{
    // Each line is "*tuner,25,0,setting,a,b,c". Setting 1 carries lock, 2 the service id, 3
    // logDls, 4 a 1 followed by rfDebounceSec, and 6 monitorDls with monitorDlsSec. For example,
    // tuner 2's monitorDls 0 and 45 s give "*2,25,0,6,0,45,0". Setting 5 never appears.
    const std::string expected = "*1,25,0,1,1,0,0\r"
                                 "*1,25,0,2,40002,0,0\r"
                                 "*1,25,0,3,0,0,0\r"
                                 "*1,25,0,4,1,5,0\r"
                                 "*1,25,0,6,1,20,0\r"
                                 "*2,25,0,1,0,0,0\r"
                                 "*2,25,0,2,40003,0,0\r"
                                 "*2,25,0,3,1,0,0\r"
                                 "*2,25,0,4,1,9,0\r"
                                 "*2,25,0,6,0,45,0\r";
    EXPECT_EQ(expected, line().Transact("*0,25\r"));
    // Asking with tuner 2 gives only tuner 2's five lines, the part of the dump from the first
    // "*2,".
    EXPECT_EQ(expected.substr(expected.find("*2,")), line().Transact("*2,25\r"));
}

struct CSettingCase {
    int tuner;
    const char* args;
    const char* echo;
    TunerSettings after;
};

TEST_F(SimLine, StoresAndEchoesEachSetting)
{
    const TunerSettings t1 = rig.sim.Settings(1);
    const TunerSettings t2 = rig.sim.Settings(2);
    // `with` takes the settings by value, applies the change and returns the copy, so t1 and t2
    // stay untouched for later cases.
    auto with = [](TunerSettings s, auto change) {
        change(s);
        return s;
    };
    // The last case sends 5,5 in fields setting 1 does not use. The echo shows the stored zeros
    // instead, and nothing changes.
    const CSettingCase cases[] = {
        {1, "1,0,0,0", "*1,25,0,1,0,0,0\r", with(t1, [](auto& s) { s.lock = 0; })},
        {2, "1,1,0,0", "*2,25,0,1,1,0,0\r", with(t2, [](auto& s) { s.lock = 1; })},
        {1, "2,49999,0,0", "*1,25,0,2,49999,0,0\r", with(t1, [](auto& s) { s.serviceId = 49999; })},
        {2, "3,0,0,0", "*2,25,0,3,0,0,0\r", with(t2, [](auto& s) { s.logDls = 0; })},
        {1, "4,1,15,0", "*1,25,0,4,1,15,0\r", with(t1, [](auto& s) { s.rfDebounceSec = 15; })},
        {2, "6,1,90,0", "*2,25,0,6,1,90,0\r",
         with(t2, [](auto& s) { s.monitorDls = 1; s.monitorDlsSec = 90; })},
        // Fields a setting does not use come back as the module keeps them.
        {1, "1,1,5,5", "*1,25,0,1,1,0,0\r", t1},
    };
    for (const CSettingCase& c : cases) {
        SCOPED_TRACE(c.args);
        // Both tuners are reset before each case, so the cases do not depend on each other's
        // order.
        rig.sim.SetSettings(1, t1);
        rig.sim.SetSettings(2, t2);
        std::string frame = "*" + std::to_string(c.tuner) + ",25," + c.args + "\r";
        EXPECT_EQ(c.echo, line().Transact(frame));
        EXPECT_EQ(c.after, rig.sim.Settings(c.tuner));
        // 3 - tuner picks the other tuner (1 gives 2, 2 gives 1); a setting must never touch it.
        EXPECT_EQ(c.tuner == 1 ? t2 : t1, rig.sim.Settings(3 - c.tuner)) << "the other tuner changed";
    }
    // What was stored is what the next dump reports.
    rig.sim.SetSettings(1, t1);
    // The echo is not checked here; the dump below must report the stored 33.
    line().Transact("*1,25,4,1,33,0\r");
    EXPECT_NE(std::string::npos, line().Transact("*0,25\r").find("*1,25,0,4,1,33,0\r"));
}

TEST_F(SimLine, RejectsBadSettingsAndKeepsTheOldValues)
{
    const TunerSettings before = rig.sim.Settings(1);
    // Rejected in turn: unknown settings 5, 0 and 7; lock 2; logDls 9; a first field other than 1
    // for setting 4; monitor flag 2; three or five fields; a letter; a negative; an empty field;
    // no fields; and a debounce of 70000. Each gets status 5 and leaves the settings as they were.
    const char* bad[] = {"5,1,0,0", "0,1,0,0", "7,1,0,0", "1,2,0,0", "3,9,0,0", "4,0,5,0", "6,2,5,0",
                         "1,1,0", "1,1,0,0,0", "1,a,0,0", "1,-1,0,0", "2,,0,0", "", "4,1,70000,0"};
    for (const char* args : bad) {
        SCOPED_TRACE(args);
        EXPECT_EQ("*1,25,5\r", line().Transact(std::string("*1,25,") + args + "\r"));
        EXPECT_EQ(before, rig.sim.Settings(1));
    }
}

TEST_F(SimLine, ChoosingAServiceOnTheDabTunerChangesItsLabel)
{
    // Setting 2 selects service id 40001, and the DAB tuner's label follows the service list entry
    // for that id.
    EXPECT_EQ("*1,25,0,2,40001,0,0\r", line().Transact("*1,25,2,40001,0,0\r"));
    EXPECT_EQ("*1,4,0,1,7,8,9,Zeta\r", line().Transact("*1,4\r"));
}

TEST_F(SimLine, ReportsWhateverModeItIsGiven)
{
    // The 5 is passed through unchanged; the simulator does not check the mode against the modes
    // it knows.
    rig.sim.SetMode(1, 5);
    rig.sim.SetMode(2, kModeOff);
    rig.sim.SetSignal(2, 87500, 0);
    EXPECT_EQ("*1,4,0,5,7,8,9,alpha\r*2,4,0,4,0,1,2,FM Label\r*2,15,0,12,87500,0\r",
              line().Transact("*1,4\r*2,4\r*2,15\r"));
}

TEST(SimFactory, FactoryDefaultsRestoreTheInitialState)
{
    // A rig without SetKnownState, so its starting state is the one the factory reset should bring
    // back.
    CRig rig;
    ASSERT_TRUE(rig.line->IsOpen());
    const CSimTunerState t1 = rig.sim.Tuner(1);
    const CSimTunerState t2 = rig.sim.Tuner(2);
    const std::vector<CSimService> services = rig.sim.Services();
    const std::string dump = rig.line->Transact("*0,25\r");
    const std::string list = rig.line->Transact("*0,6\r");
    // Ten lines: five settings for each of two tuners.
    ASSERT_EQ(10, std::count(dump.begin(), dump.end(), '\r'));

    EXPECT_EQ("*1,25,0,1,0,0,0\r", rig.line->Transact("*1,25,1,0,0,0\r"));
    EXPECT_EQ("*2,25,0,4,1,99,0\r", rig.line->Transact("*2,25,4,1,99,0\r"));
    rig.sim.SetServices({{1, "gone after the reset"}});
    rig.sim.SetMode(1, kModeOff);
    rig.sim.SetModuleVersion("changed");
    // The changes must be visible first, or the equality after the reset would prove nothing.
    ASSERT_NE(dump, rig.line->Transact("*0,25\r"));

    // *0,13 answers status 0, and everything captured before the changes — tuners, services, dump
    // and list — must come back.
    EXPECT_EQ("*0,13,0\r", rig.line->Transact("*0,13\r"));
    EXPECT_EQ(t1, rig.sim.Tuner(1));
    EXPECT_EQ(t2, rig.sim.Tuner(2));
    EXPECT_EQ(services, rig.sim.Services());
    EXPECT_EQ(dump, rig.line->Transact("*0,25\r"));
    EXPECT_EQ(list, rig.line->Transact("*0,6\r"));
}

TEST(SimDefaults, AreAPlausibleModule)
{
    CModuleSimulator sim;
    const std::vector<CSimService> services = sim.Services();
    // The defaults need between 10 and 12 services with distinct ids and mixed-case labels.
    ASSERT_GE(services.size(), 10u);
    ASSERT_LE(services.size(), 12u);
    bool sorted = true;
    bool upper = false;
    bool lower = false;
    for (size_t i = 0; i < services.size(); ++i) {
        if (i > 0 && strcasecmp(services[i - 1].label.c_str(), services[i].label.c_str()) > 0)
            sorted = false;
        for (char c : services[i].label) {
            upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
            lower |= std::islower(static_cast<unsigned char>(c)) != 0;
        }
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(services[j].sid, services[i].sid);
    }
    // Being out of case-insensitive order checks that the panel sorts the list itself rather than
    // trusting the module's order.
    EXPECT_FALSE(sorted) << "the module's order should differ from the panel's sorted one";
    EXPECT_TRUE(upper && lower);

    EXPECT_EQ(kModeDab, sim.Tuner(1).mode);
    EXPECT_EQ(kModeFm, sim.Tuner(2).mode);
    EXPECT_EQ(225648, sim.Tuner(1).frequencyKhz);
    EXPECT_EQ(6, sim.Tuner(1).signalLevel);
    EXPECT_EQ(95000, sim.Tuner(2).frequencyKhz);
    EXPECT_EQ(4, sim.Tuner(2).signalLevel);
    EXPECT_NE(sim.Settings(1), sim.Settings(2));
    // The service id is cast to uint32_t to compare it with `sid`, whose range the service file
    // tests show reaching 4294967295.
    const auto current = static_cast<uint32_t>(sim.Settings(1).serviceId);
    EXPECT_TRUE(std::any_of(services.begin(), services.end(), [&](auto& s) { return s.sid == current; }));
}

// ---- The line itself ----------------------------------------------------------------------------

TEST_F(SimLine, DoesNotEchoWhatThePanelWrites)
{
    // An echo would put these bytes ahead of the answer.
    EXPECT_EQ("", line().Transact("*x\rnoise outside frames\r*1,zz\r"));
    // After the noise frames, a valid frame is still answered normally.
    EXPECT_EQ("*1,1,0,DAB 1.2.3\r", line().Transact("*1,1\r"));
}

TEST_F(SimLine, RecordsReceivedFramesInOrder)
{
    // A frame is recorded as the text between '*' and CR. Bytes before a '*', such as "junk" and
    // the LF, are dropped. Frames that get no reply, like "bad", are recorded too, and the
    // sentinel "7,99" comes last.
    line().Transact("junk*0,1\r\n*1,4\r*bad\r*2,25,1,1,0,0\r");
    EXPECT_EQ((std::vector<std::string>{"0,1", "1,4", "bad", "2,25,1,1,0,0", "7,99"}),
              rig.sim.ReceivedFrames());
}

TEST_F(SimLine, ResyncsAfterAnOverlongFrameFromThePanel)
{
    // 1100 bytes is past the frame limit. The whole frame is dropped unrecorded, and the next '*'
    // starts fresh.
    std::string overlong = "*0,1," + std::string(1100, 'a') + "\r";
    EXPECT_EQ("*1,1,0,DAB 1.2.3\r", line().Transact(overlong + "*1,1\r"));
    EXPECT_EQ((std::vector<std::string>{"1,1", "7,99"}), rig.sim.ReceivedFrames());
}

TEST_F(SimLine, SendsRawBytesAsGiven)
{
    // The length 12 is given explicitly so the leading NUL is kept. Raw mode lets the CR, LF and
    // 0xFF arrive unchanged.
    std::string raw("\x00*1,8,0,x\r\n\xff", 12);
    rig.sim.SendRaw(raw);
    EXPECT_EQ(raw, line().ReadCount(raw.size()));
}

TEST_F(SimLine, ClosingAndReopeningTheDeviceIsNoHangUp)
{
    ASSERT_EQ("*1,1,0,DAB 1.2.3\r", line().Transact("*1,1\r"));
    for (int i = 0; i < 3; ++i) {
        // Each close and reopen must leave the simulator running and answering on the same slave
        // path.
        line().Close();
        rig.line = std::make_unique<CTestLine>(rig.sim.SlavePath());
        ASSERT_TRUE(line().IsOpen()) << std::strerror(errno);
        EXPECT_EQ("*2,1,0,DAB 1.2.3,FM 4.5\r", line().Transact("*2,1\r"));
    }
    // The simulator must still be running after three panel closes.
    EXPECT_TRUE(rig.sim.IsRunning());
}

TEST_F(SimLine, ANewSessionHearsNothingMeantForTheLastOne)
{
    // Closed with the answer unread, and closed before the answer came.
    for (bool waitForAnswer : {true, false}) {
        // The leftovers produce replies of one line, a list and a dump, so both short and
        // multi-frame answers are covered.
        for (const char* leftover : {"*0,1\r", "*0,6\r", "*0,25\r"}) {
            SCOPED_TRACE(std::string(leftover) + (waitForAnswer ? " answered" : " closed at once"));
            const size_t frames = rig.sim.ReceivedFrames().size();
            const size_t closes = rig.sim.PanelCloses();
            ASSERT_TRUE(line().Write(leftover));
            if (waitForAnswer) {
                pollfd p{line().Fd(), POLLIN, 0};
                // Waits up to 10 s until the reply is readable. It is then left unread when the
                // line closes.
                ASSERT_EQ(1, poll(&p, 1, 10000));
            }
            line().Close();
            // Waiting first for the frame and then for the close means the reply belonged to the
            // old session before the new one opens.
            ASSERT_TRUE(rig.sim.WaitForFrames(frames + 1, kTimeout));
            ASSERT_TRUE(rig.sim.WaitForPanelCloses(closes + 1, kTimeout));
            // A stale byte in the new session would appear ahead of the answer and make the
            // Transact below fail.
            rig.line = std::make_unique<CTestLine>(rig.sim.SlavePath());
            ASSERT_TRUE(line().IsOpen()) << std::strerror(errno);
            EXPECT_EQ("*1,1,0,DAB 1.2.3\r", line().Transact("*1,1\r"));
        }
    }
}

TEST(SimPty, SlaveIsRawAt38400BeforeThePanelSetsItUp)
{
    CModuleSimulator sim;
    sim.Start();
    // The slave is opened without CTestLine's setup, so these are the settings the simulator gave
    // it.
    int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    termios tio{};
    ASSERT_EQ(0, tcgetattr(fd, &tio));
    ::close(fd);
    // With no ECHO, ICANON, ISIG or IEXTEN, input is neither echoed, buffered into lines nor
    // turned into signals.
    EXPECT_EQ(0u, tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_EQ(0u, tio.c_oflag & OPOST);
    EXPECT_EQ(0u, tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), tio.c_cflag & CSIZE);
    EXPECT_NE(0u, tio.c_cflag & CLOCAL);
    EXPECT_NE(0u, tio.c_cflag & CREAD);
    EXPECT_EQ(static_cast<speed_t>(B38400), cfgetospeed(&tio));
    EXPECT_EQ(static_cast<speed_t>(B38400), cfgetispeed(&tio));
}

// The panel opens the device with flock and TIOCEXCL. A pty keeps that flag after the
// panel closes, where a serial port forgets it; the simulator must clear it.
TEST_F(SimLine, ExclusiveFlagIsGoneAfterThePanelClosesTheDevice)
{
    // These are the same locks the panel takes; the flag must read 1 before the close, or the
    // later 0 would prove nothing.
    ASSERT_EQ(0, flock(line().Fd(), LOCK_EX | LOCK_NB));
    ASSERT_EQ(0, ioctl(line().Fd(), TIOCEXCL));
    int exclusive = 0;
    ASSERT_EQ(0, ioctl(line().Fd(), TIOCGEXCL, &exclusive));
    ASSERT_EQ(1, exclusive);
    const size_t closes = rig.sim.PanelCloses();
    line().Close();
    // The reopen waits until the simulator has counted the close, since the flag is cleared in
    // answer to it.
    ASSERT_TRUE(rig.sim.WaitForPanelCloses(closes + 1, kTimeout));

    CTestLine again(rig.sim.SlavePath());
    ASSERT_TRUE(again.IsOpen()) << std::strerror(errno);
    // Reading 0 means the simulator cleared the flag that the pty kept after the close.
    ASSERT_EQ(0, ioctl(again.Fd(), TIOCGEXCL, &exclusive));
    EXPECT_EQ(0, exclusive);
}

// The same as an unprivileged panel sees it: privileged processes ignore the flag.
TEST_F(SimLine, UnprivilegedPanelCanOpenExclusivelyAgainAfterClosing)
{
    const std::string path = rig.sim.SlavePath();
    line().Close();
    // As root, the slave is opened to everyone so the child can still reach it after it drops
    // privileges.
    if (geteuid() == 0) {
        ASSERT_EQ(0, chmod(path.c_str(), 0666));
    }
    // The forked child plays an unprivileged panel, three times in a row. Only async-signal-safe
    // calls are allowed there because it was forked from a test process that may have other
    // threads.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (geteuid() == 0) {
            gid_t nogroup = 65534;
            // The child drops its supplementary groups, then its group, then its user ids to
            // 65534. The group goes before the user, since after setresuid the group calls would
            // be refused.
            if (setgroups(1, &nogroup) != 0 || setresgid(65534, 65534, 65534) != 0
                || setresuid(65534, 65534, 65534) != 0)
                _exit(20);
        }
        for (int round = 0; round < 3; ++round) {
            // Reopening at once may still meet the flag for a moment; see PanelCloses().
            int fd = -1;
            // Up to 1000 tries 10 ms apart, about 10 s. Only EBUSY, the exclusive flag, is
            // retried; any other error ends with 10.
            for (int tries = 0; tries < 1000 && fd < 0; ++tries) {
                fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                if (fd < 0 && errno != EBUSY)
                    _exit(10);
                if (fd < 0) {
                    // 10 ms is 10 × 1000 × 1000 ns.
                    timespec pause{0, 10 * 1000 * 1000};
                    nanosleep(&pause, nullptr);
                }
            }
            if (fd < 0)
                _exit(11); // still exclusive long after the close
            // The child takes the flock and TIOCEXCL itself, so the next round can open only if
            // the simulator clears them after this close.
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
                _exit(12);
            int second = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // A second open must be refused with EBUSY. Otherwise the flag does not bind this
            // process, and exit 21 skips the test.
            if (second >= 0 || errno != EBUSY)
                _exit(21); // not exclusive for us: the test would prove nothing
            ::close(fd);
        }
        _exit(0);
    }
    int status = -1;
    // Three time-outs, 30 s, leave room for three rounds of the child's retries of up to about 10
    // s each.
    const auto deadline = CClock::now() + kTimeout * 3;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (CClock::now() > deadline) {
            // A hung child is killed and reaped so it does not outlive the test.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the panel-like child hung";
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 20 and 21 mean this machine cannot run the check, so the test is skipped rather than
    // failed.
    if (WEXITSTATUS(status) == 20 || WEXITSTATUS(status) == 21)
        GTEST_SKIP() << "cannot run a process without privileges here (" << WEXITSTATUS(status) << ")";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10 open failed, 11 still busy, 12 flock/TIOCEXCL failed";
}

TEST(SimHangUp, ClosesTheLineOnTheNthFrame)
{
    CSimulatorOptions options;
    // Frames are counted from 1, sentinels included: *0,1 is 1, the sentinel 2, and *1,1 3.
    options.hangUpAfter = 3;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    // The sentinel is frame 2; frame 3 gets no answer.
    EXPECT_EQ("*0,1,0,TQ5MD 2.14\r", rig.line->Transact("*0,1\r"));
    // Write rather than Transact, since a sentinel sent after the hang-up would never be answered.
    ASSERT_TRUE(rig.line->Write("*1,1\r"));
    ASSERT_TRUE(rig.sim.WaitForFrames(3, kTimeout));
    ASSERT_TRUE(rig.sim.WaitUntilStopped(kTimeout));
    EXPECT_TRUE(rig.sim.HasHungUp());

    pollfd p{rig.line->Fd(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 5000));
    // After the hang-up the panel's end reports POLLHUP or POLLERR.
    EXPECT_NE(0, p.revents & (POLLHUP | POLLERR));
    char byte;
    ssize_t n = ::read(rig.line->Fd(), &byte, 1);
    // A read then gives end of file or EIO, not a stall.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << "read gave " << n << ", " << std::strerror(errno);
    // The frame that caused the hang-up is still recorded.
    EXPECT_EQ((std::vector<std::string>{"0,1", "7,99", "1,1"}), rig.sim.ReceivedFrames());
}

TEST(SimHangUp, OnDemand)
{
    CRig rig;
    ASSERT_TRUE(rig.line->IsOpen());
    rig.sim.HangUp();
    ASSERT_TRUE(rig.sim.WaitUntilStopped(kTimeout));
    pollfd p{rig.line->Fd(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 5000));
    EXPECT_NE(0, p.revents & (POLLHUP | POLLERR));
}

// ---- Faults ------------------------------------------------------------------------------------

TEST(SimFaults, ErrorRulesReplaceTheAnswer)
{
    CSimulatorOptions options;
    for (const char* text : {"2:4:7", "2:8:7", "2:15:7", "0:6:4"}) {
        CErrorRule rule;
        // Each rule is "tuner:command:error", parsed here as the program's --error option is.
        ASSERT_TRUE(ParseErrorRule(text, rule)) << text;
        options.errorRules.push_back(rule);
    }
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    // The rules replace only exact tuner and command matches. *1,15 and *2,1 still get the default
    // answers, showing neither the tuner nor the command alone is enough.
    const CReplyCase cases[] = {
        {"*2,4\r", "*2,4,7\r"},
        {"*2,8\r", "*2,8,7\r"},
        {"*2,15\r", "*2,15,7\r"},
        {"*0,6\r", "*0,6,4\r"},
        {"*1,15\r", "*1,15,0,2,225648,6\r"},
        {"*2,1\r", "*2,1,0,DAB 5.3.1,FM 1.8\r"},
    };
    for (const CReplyCase& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(c.reply, rig.line->Transact(c.frame));
    }
    // A rule can also be added while the simulator runs; the reply carries the rule's error
    // instead of the answer.
    rig.sim.AddErrorRule({1, kCmdGetSignal, kErrorTunerFailed});
    EXPECT_EQ("*1,15,8\r", rig.line->Transact("*1,15\r"));
    // ClearErrorRules also drops the rules given at start-up, so *2,15 is answered normally again.
    rig.sim.ClearErrorRules();
    EXPECT_EQ("*2,15,0,1,95000,4\r", rig.line->Transact("*2,15\r"));
}

TEST(SimFaults, ParsesErrorRules)
{
    CErrorRule rule;
    ASSERT_TRUE(ParseErrorRule("2:15:7", rule));
    EXPECT_EQ(2, rule.tuner);
    EXPECT_EQ(15, rule.command);
    EXPECT_EQ(7, rule.error);
    // Rejected: an empty string, too few or too many fields, a letter, an empty field, a negative
    // tuner, error 100, and a leading space.
    for (const char* bad : {"", "2:15", "2:15:7:1", "a:1:1", "2::7", "2:15:", "-1:1:1", "2:15:100", " 2:15:7"})
        EXPECT_FALSE(ParseErrorRule(bad, rule)) << bad;
}

TEST(SimFaults, NoiseFollowsEachReplyFrameAndHoldsNoFrameStart)
{
    CSimulatorOptions options;
    options.noiseBytes = 40;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    ASSERT_TRUE(rig.line->Write("*0,1\r*1,1\r"));
    const std::string first = "*0,1,0,TQ5MD 2.14\r";
    const std::string second = "*1,1,0,DAB 5.3.1\r";
    // 80 is 40 noise bytes after each of the two reply frames.
    std::string got = rig.line->ReadCount(first.size() + second.size() + 80);
    ASSERT_EQ(first.size() + second.size() + 80, got.size());
    EXPECT_EQ(first, got.substr(0, first.size()));
    const std::string noise1 = got.substr(first.size(), 40);
    EXPECT_EQ(second, got.substr(first.size() + 40, second.size()));
    const std::string noise2 = got.substr(first.size() + 40 + second.size());
    // Noise never contains '*', so it cannot start a frame on the panel's side.
    EXPECT_EQ(std::string::npos, noise1.find('*'));
    EXPECT_EQ(std::string::npos, noise2.find('*'));
    // Two noise runs differ, so the noise is not one fixed string.
    EXPECT_NE(noise1, noise2);

    // SendNoise sends noise on demand, with the same rule against '*'.
    rig.sim.SendNoise(500);
    EXPECT_EQ(std::string::npos, rig.line->ReadCount(500).find('*'));
}

TEST(SimFaults, CutsEveryKthReplyFrameBeforeItsCr)
{
    CSimulatorOptions options;
    options.cutEvery = 2;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    // The sentinel's reply is the 5th frame and keeps its CR.
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r*2,15,0,1,95000,4*1,15,0,2,225648,6\r*3,1,2",
              rig.line->Transact("*1,1\r*2,15\r*1,15\r*3,1\r"));
    ASSERT_TRUE(rig.line->Write("*0,0\r*0,0\r"));
    // The 6th reply loses its CR and the 7th keeps it: 6 + 7 = 13 bytes.
    EXPECT_EQ("*0,0,3*0,0,3\r", rig.line->ReadCount(13));
}

TEST(SimFaults, OverlongFrameComesAheadOfTheFirstReplyOnly)
{
    CSimulatorOptions options;
    options.overlong = true;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    std::string got = rig.line->Transact("*1,1\r");
    ASSERT_GT(got.size(), CModuleSimulator::kMaxFrame);
    EXPECT_EQ('*', got[0]);
    // The overlong frame runs up to the next '*', where the real reply starts.
    std::string overlong = got.substr(0, got.find('*', 1));
    EXPECT_GT(overlong.size(), CModuleSimulator::kMaxFrame);
    EXPECT_EQ(std::string::npos, overlong.find('\r'));
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r", got.substr(overlong.size()));
    // The second reply comes without it: only the first reply gets one.
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r", rig.line->Transact("*1,1\r"));

    rig.sim.SendOverlong();
    // An empty Transact sends only the sentinel, so everything before its reply is the requested
    // overlong frame.
    std::string again = rig.line->Transact("");
    EXPECT_GT(again.size(), CModuleSimulator::kMaxFrame);
    EXPECT_EQ(std::string::npos, again.find('\r'));
}

// Pacing can only be checked one way: the bytes cannot arrive sooner than the line rate
// allows. A slow machine only makes it take longer.
TEST(SimFaults, PacingHoldsToTheLineRate)
{
    CSimulatorOptions options;
    options.pace = true;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    const auto start = CClock::now();
    // At 3840 bytes/s, 1920 bytes take half a second.
    rig.sim.SendNoise(1920); // half a second at 3840 bytes/s
    ASSERT_EQ(1920u, rig.line->ReadCount(1920).size());
    // 450 ms rather than 500 leaves some slack for timer and scheduling error.
    EXPECT_GE(CClock::now() - start, 450ms);
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r", rig.line->Transact("*1,1\r"));
}

// ---- Log file ------------------------------------------------------------------------------------

TEST(SimLog, HoldsEveryReceivedFrameByteForByte)
{
    CTempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.path + "/frames.log";
    // The old contents must survive, so the log is appended to, not rewritten.
    WriteFile(log, "earlier run\n");
    CSimulatorOptions options;
    options.logPath = log;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());

    const std::string overlong = "*1,1," + std::string(1050, 'b') + "\r";
    ASSERT_TRUE(rig.line->Write("garbage*0,"));
    // Logged are only complete frames from '*' to CR: "*0,1" split across two writes, the setting,
    // the non-ASCII frame byte for byte, and the sentinel. Not logged are "garbage", the LF, the
    // overlong frame, and "*cut", which ends when the next '*' starts a new frame.
    rig.line->Transact("1\r\n" + overlong + "*cut*1,25,4,1,9,0\r*\xC3\xA9\x01,x\r");
    EXPECT_EQ("earlier run\n*0,1\r*1,25,4,1,9,0\r*\xC3\xA9\x01,x\r" + std::string(kSentinel), ReadFile(log));
}

// ---- Frame splitter and service files -------------------------------------------------------------

TEST(SimFrameSplitter, KeepsFramesUpToTheLimitAndResyncs)
{
    // The 1024 limit counts the '*' and the CR, so 1022 bytes of content fit exactly.
    CSimFrameSplitter splitter(1024);
    std::vector<std::string> frames;
    const std::string longest(1022, 'x');
    splitter.Feed("*" + longest + "\r", frames);
    // 1023 bytes of content make 1025 in all, so this frame is dropped and counted as overlong.
    splitter.Feed("*" + longest + "y\r", frames);
    // The '*' before "b" abandons "a", which counts as dropped but not as overlong.
    splitter.Feed("*a*b\r", frames);
    splitter.Feed("xx\r*c", frames);
    // "xx\r" outside a frame is ignored, and "*c" completes across two feeds as "c,d".
    splitter.Feed(",d\r", frames);
    EXPECT_EQ((std::vector<std::string>{longest, "b", "c,d"}), frames);
    // Two dropped: the overlong frame and "a".
    EXPECT_EQ(2u, splitter.DroppedFrames());
    EXPECT_EQ(1u, splitter.OverlongFrames());
}

TEST(SimServiceFile, ReadsAGoodFile)
{
    // Comments and blank or whitespace-only lines are skipped, a CRLF ending is stripped, and a
    // last line without a newline still counts. A label keeps its commas and its trailing spaces.
    // Ids run from 0 up to 4294967295.
    std::istringstream in("# a comment\n"
                          "\n"
                          "49153,Classic One\r\n"
                          "   \n"
                          "7,label, with commas and  spaces \n"
                          "4294967295,max\n"
                          "0,zero");
    std::vector<CSimService> services;
    std::string error;
    ASSERT_TRUE(ParseServiceList(in, "list", services, error)) << error;
    EXPECT_EQ((std::vector<CSimService>{{49153, "Classic One"},
                                        {7, "label, with commas and  spaces "},
                                        {4294967295u, "max"},
                                        {0, "zero"}}),
              services);
}

TEST(SimServiceFile, RejectsABadLineNamingIt)
{
    // Rejected: a missing label, a non-numeric id, an empty label, a negative id, a space before
    // the id, 4294967296, an empty id, a '*' in the label, a tab, and a space before the comma.
    const char* bad[] = {"49153",        "abc,Label", "49153,",         "-1,Label",   " 1,Label",
                         "4294967296,x", ",Label",    "1,has*star",     "1,tab\there", "1 ,x"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        std::istringstream in(std::string("# header\n1,good\n") + line + "\n2,good\n");
        std::vector<CSimService> services{{9, "untouched"}};
        std::string error;
        EXPECT_FALSE(ParseServiceList(in, "list.txt", services, error));
        EXPECT_EQ(0u, error.find("list.txt:3: ")) << error;
        // On failure the output keeps its earlier contents, with none of the good lines read
        // before the bad one.
        EXPECT_EQ((std::vector<CSimService>{{9, "untouched"}}), services);
    }
    std::vector<CSimService> services;
    std::string error;
    EXPECT_FALSE(LoadServiceList("/nonexistent/services.txt", services, error));
    // A file that cannot be opened gives an error naming its path.
    EXPECT_NE(std::string::npos, error.find("/nonexistent/services.txt")) << error;
}

// ---- Links ---------------------------------------------------------------------------------------

TEST(SimLink, LinksReplacesAndRemovesOnlyItsOwn)
{
    CTempDir home;
    ASSERT_FALSE(home.path.empty());
    std::filesystem::create_directories(home.path + "/devices");
    // A stale link already holds com3 and must be replaced, not refused.
    ASSERT_EQ(0, symlink("/somewhere/else", (home.path + "/devices/com3").c_str()));
    {
        CModuleSimulator sim;
        sim.Start();
        // LinkAs puts the link at <home>/devices/com<N> and returns that path.
        EXPECT_EQ(home.path + "/devices/com3", sim.LinkAs(3, home.path));
        EXPECT_EQ(sim.SlavePath(), std::filesystem::read_symlink(home.path + "/devices/com3").string());
        CTestLine line(home.path + "/devices/com3");
        ASSERT_TRUE(line.IsOpen());
        EXPECT_EQ("*0,1,0,TQ5MD 2.14\r", line.Transact("*0,1\r"));
        sim.Stop();
        // Stop removes the link this simulator made.
        EXPECT_FALSE(std::filesystem::is_symlink(home.path + "/devices/com3"));
    }
    {
        CModuleSimulator sim;
        sim.Start();
        const std::string link = sim.LinkAs(4, home.path);
        // Someone else takes the name over; it is theirs now.
        std::filesystem::remove(link);
        ASSERT_EQ(0, symlink("/dev/null", link.c_str()));
        sim.Stop();
        // The link now points elsewhere, so Stop leaves it alone.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    CModuleSimulator notStarted;
    // Linking needs a slave path, so asking before Start throws logic_error.
    EXPECT_THROW(notStarted.LinkAs(1, home.path), std::logic_error);
}

// ---- The program ----------------------------------------------------------------------------------

struct CProgramRun {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    // A child still running after a failed assertion is killed and reaped, so no simulator
    // outlives its test. Then both read ends are closed.
    ~CProgramRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
        if (err >= 0)
            ::close(err);
    }
};

// Starts tq5md-sim with TQ5M_HOME set to home (unset when empty).
bool StartProgram(CProgramRun& run, const std::vector<std::string>& args, const std::string& home)
{
    int outPipe[2], errPipe[2];
    // The pipes are close-on-exec so the test's own ends do not leak into the child. The dup2 onto
    // 1 and 2 gives the child copies without that flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // TQ5M_HOME is dropped from the copied environment and added back only when `home` is
        // given.
        if (std::strncmp(*e, "TQ5M_HOME=", 10) != 0)
            env.push_back(*e);
    }
    if (!home.empty())
        env.push_back("TQ5M_HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv[0] is the program's own path.
    std::vector<std::string> argStore{TQ5MD_SIM_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // posix_spawn takes the path as given, with no PATH search and default attributes.
    int rc = posix_spawn(&run.pid, TQ5MD_SIM_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends are closed above, so reading the whole pipe reaches end of file once
    // the child exits.
    run.out = outPipe[0];
    run.err = errPipe[0];
    // pid is -1 on failure, so the destructor does not signal a process that never started.
    if (rc != 0)
        run.pid = -1;
    return rc == 0;
}

// Everything up to the end (whole == true) or the first newline.
std::string ReadPipe(int fd, bool whole)
{
    std::string got;
    const auto deadline = CClock::now() + kTimeout;
    while (CClock::now() < deadline && (whole || got.find('\n') == std::string::npos)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char byte;
        // One byte at a time, so a line read stops right after its newline and leaves the rest in
        // the pipe for later reads.
        if (::read(fd, &byte, 1) != 1)
            break;
        got += byte;
    }
    return got;
}

// The exit status, or -1 on a signal or a hang.
int WaitProgram(CProgramRun& run)
{
    int status = 0;
    const auto deadline = CClock::now() + kTimeout;
    // waitpid is polled every 10 ms up to kTimeout. On a hang, -1 is returned with pid still set,
    // so the destructor kills and reaps the child.
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
        if (CClock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
    run.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProgram, ServesTheLineUntilSigterm)
{
    CTempDir home;
    ASSERT_FALSE(home.path.empty());
    const std::string services = home.path + "/services.txt";
    WriteFile(services, "# test list\n101,First\n102,second, too\n");
    CProgramRun run;
    ASSERT_TRUE(StartProgram(run, {"--link", "6", "--services", services, "--error", "2:8:7"}, home.path));
    // The program's first stdout line is the slave path, ending in a newline.
    std::string first = ReadPipe(run.out, false);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ('\n', first.back());
    const std::string path = first.substr(0, first.size() - 1);
    const std::string link = home.path + "/devices/com6";
    EXPECT_EQ(path, std::filesystem::read_symlink(link).string());
    {
        CTestLine line(link);
        ASSERT_TRUE(line.IsOpen()) << std::strerror(errno);
        // The services come from the given file, read in file order.
        EXPECT_EQ("*0,6,0,1,101,First\r*0,6,0,2,102,second, too\r", line.Transact("*0,6\r"));
        // The --error rule turns *2,8 into status 7, while *1,1 on tuner 1 gets the default
        // answer.
        EXPECT_EQ("*2,8,7\r*1,1,0,DAB 5.3.1\r", line.Transact("*2,8\r*1,1\r"));
    }
    // SIGTERM must end the program with status 0 and remove the link it made.
    ASSERT_EQ(0, kill(run.pid, SIGTERM));
    EXPECT_EQ(0, WaitProgram(run));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(SimProgram, LogsAndHangsUpAsAsked)
{
    CTempDir home;
    ASSERT_FALSE(home.path.empty());
    const std::string log = home.path + "/line.log";
    CProgramRun run;
    // --hangup-after 2 makes the program exit 0 on the second frame, with no reply to it.
    ASSERT_TRUE(StartProgram(run, {"--hangup-after", "2", "--log", log}, ""));
    std::string first = ReadPipe(run.out, false);
    ASSERT_FALSE(first.empty());
    CTestLine line(first.substr(0, first.size() - 1));
    ASSERT_TRUE(line.IsOpen()) << std::strerror(errno);
    ASSERT_TRUE(line.Write("*0,1\r"));
    EXPECT_EQ("*0,1,0,TQ5MD 2.14\r", line.ReadUntil("\r"));
    ASSERT_TRUE(line.Write("*1,1\r"));
    EXPECT_EQ(0, WaitProgram(run));
    // The log holds both frames, the one that ended the program included.
    EXPECT_EQ("*0,1\r*1,1\r", ReadFile(log));
}

struct CUsageCase {
    std::vector<std::string> args;
    bool withHome;
    const char* message;
};

TEST(SimProgram, RejectsBadUsageWithExitTwo)
{
    CTempDir home;
    ASSERT_FALSE(home.path.empty());
    const std::string badList = home.path + "/bad.txt";
    WriteFile(badList, "1,fine\nnot a service\n");
    // Each bad use exits with 2, names the option or the file and line in stderr, and prints
    // nothing on stdout. --link without TQ5M_HOME is refused with a message naming the variable.
    const CUsageCase cases[] = {
        {{"--bogus"}, true, "--bogus"},
        {{"--link"}, true, "--link"},
        {{"--link", "x"}, true, "--link"},
        {{"--link", "1"}, false, "TQ5M_HOME"},
        {{"--services", badList}, true, "bad.txt:2:"},
        {{"--services", home.path + "/missing.txt"}, true, "missing.txt"},
        {{"--error", "2:8"}, true, "--error"},
        {{"--noise", "-3"}, true, "--noise"},
        {{"--cut-every", "0"}, true, "--cut-every"},
        {{"--hangup-after", "0"}, true, "--hangup-after"},
    };
    for (const CUsageCase& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        CProgramRun run;
        ASSERT_TRUE(StartProgram(run, c.args, c.withHome ? home.path : ""));
        const std::string err = ReadPipe(run.err, true);
        EXPECT_EQ(2, WaitProgram(run));
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        EXPECT_EQ("", ReadPipe(run.out, true));
    }
    CProgramRun help;
    ASSERT_TRUE(StartProgram(help, {"--help"}, ""));
    // --help prints its usage on stdout and exits 0.
    EXPECT_NE(std::string::npos, ReadPipe(help.out, true).find("--hangup-after N"));
    EXPECT_EQ(0, WaitProgram(help));
}

} // namespace
