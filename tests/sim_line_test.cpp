// The simulator's line and the panel's connections to it: the pseudo-terminal, opening and
// closing it, hanging up, the faults it injects, pacing, the frame log and the device links.
#include "sim/frame_splitter.h"
#include "tests/support/sim_line.h"
#include "tests/support/test_env.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using CClock = std::chrono::steady_clock;

// ---- The line itself ----------------------------------------------------------------------------

TEST_F(SimLine, DoesNotEchoWhatThePanelWrites)
{
    // An echo would put these bytes ahead of the answer.
    EXPECT_EQ("", line().Transact("*x\rnoise outside frames\r*1,zz\r"));
    // The garbage and the malformed frames got no reply, so the reply to "*1,1" must be the first
    // thing the panel reads.
    EXPECT_EQ("*1,1,0,DAB 1.2.3\r", line().Transact("*1,1\r"));
}

TEST_F(SimLine, RecordsReceivedFramesInOrder)
{
    // Every frame between '*' and CR is logged, valid or not ("bad"), while "junk" before a '*'
    // and the LF after a CR are not. The trailing "7,99" is the sentinel frame that Transact sends
    // after the test's bytes.
    line().Transact("junk*0,1\r\n*1,4\r*bad\r*2,25,1,1,0,0\r");
    EXPECT_EQ((std::vector<std::string>{"0,1", "1,4", "bad", "2,25,1,1,0,0", "7,99"}),
              rig.sim.ReceivedFrames());
}

TEST_F(SimLine, ResyncsAfterAnOverlongFrameFromThePanel)
{
    // 1100 payload bytes exceed the frame limit. That frame is neither answered nor logged, and
    // the '*' of "*1,1" starts a fresh frame.
    std::string overlong = "*0,1," + std::string(1100, 'a') + "\r";
    EXPECT_EQ("*1,1,0,DAB 1.2.3\r", line().Transact(overlong + "*1,1\r"));
    EXPECT_EQ((std::vector<std::string>{"1,1", "7,99"}), rig.sim.ReceivedFrames());
}

TEST_F(SimLine, SendsRawBytesAsGiven)
{
    // The length is given so the leading NUL is part of the string. The bytes must come back
    // unchanged, CR, LF and 0xFF included, because the line is raw.
    std::string raw("\x00*1,8,0,x\r\n\xff", 12);
    rig.sim.SendRaw(raw);
    EXPECT_EQ(raw, line().ReadCount(raw.size()));
}

TEST_F(SimLine, ClosingAndReopeningTheDeviceIsNoHangUp)
{
    ASSERT_EQ("*1,1,0,DAB 1.2.3\r", line().Transact("*1,1\r"));
    // Each close and reopen of the slave path must reach the same simulator, which answers the new
    // session and keeps running throughout.
    for (int i = 0; i < 3; ++i) {
        line().Close();
        rig.line = std::make_unique<CTestLine>(rig.sim.SlavePath());
        ASSERT_TRUE(line().IsOpen()) << std::strerror(errno);
        EXPECT_EQ("*2,1,0,DAB 1.2.3,FM 4.5\r", line().Transact("*2,1\r"));
    }
    EXPECT_TRUE(rig.sim.IsRunning());
}

TEST_F(SimLine, ANewSessionHearsNothingMeantForTheLastOne)
{
    // Closed with the answer unread, and closed before the answer came.
    for (bool waitForAnswer : {true, false}) {
        // The leftover's answer is either waiting unread at the close or not yet sent. Each reopen
        // waits until the simulator has logged the frame and counted the close, so the new
        // session's first bytes must be the reply to "*1,1" alone. "*0,6" and "*0,25" would leave
        // several reply frames behind.
        for (const char* leftover : {"*0,1\r", "*0,6\r", "*0,25\r"}) {
            SCOPED_TRACE(std::string(leftover) + (waitForAnswer ? " answered" : " closed at once"));
            const size_t frames = rig.sim.ReceivedFrames().size();
            const size_t closes = rig.sim.PanelCloses();
            ASSERT_TRUE(line().Write(leftover));
            if (waitForAnswer) {
                pollfd p{line().Fd(), POLLIN, 0};
                // Waits up to ten seconds for the answer to become readable before closing.
                ASSERT_EQ(1, poll(&p, 1, 10000));
            }
            line().Close();
            ASSERT_TRUE(rig.sim.WaitForFrames(frames + 1, kTimeout));
            ASSERT_TRUE(rig.sim.WaitForPanelCloses(closes + 1, kTimeout));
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
    // Opened with plain open(), so no panel setup has touched the termios. The flags read are the
    // simulator's: no echo, canonical mode or signals; no output processing; no CR/LF translation,
    // flow control or stripping; eight bits; receiver on; modem lines ignored; 38400 both ways.
    int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    termios tio{};
    ASSERT_EQ(0, tcgetattr(fd, &tio));
    ::close(fd);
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
    // The lock and flag are taken the way the panel takes them; TIOCGEXCL reading 1 proves the
    // flag is really set before the close.
    ASSERT_EQ(0, flock(line().Fd(), LOCK_EX | LOCK_NB));
    ASSERT_EQ(0, ioctl(line().Fd(), TIOCEXCL));
    int exclusive = 0;
    ASSERT_EQ(0, ioctl(line().Fd(), TIOCGEXCL, &exclusive));
    ASSERT_EQ(1, exclusive);
    const size_t closes = rig.sim.PanelCloses();
    line().Close();
    // The flag is cleared on the simulator's side, so the reopen waits until it has counted the
    // close.
    ASSERT_TRUE(rig.sim.WaitForPanelCloses(closes + 1, kTimeout));

    CTestLine again(rig.sim.SlavePath());
    ASSERT_TRUE(again.IsOpen()) << std::strerror(errno);
    ASSERT_EQ(0, ioctl(again.Fd(), TIOCGEXCL, &exclusive));
    EXPECT_EQ(0, exclusive);
}

// The same as an unprivileged panel sees it: privileged processes ignore the flag.
TEST_F(SimLine, UnprivilegedPanelCanOpenExclusivelyAgainAfterClosing)
{
    const std::string path = rig.sim.SlavePath();
    line().Close();
    // As root, the slave's mode is widened so the unprivileged child can open it at all.
    if (geteuid() == 0) {
        ASSERT_EQ(0, chmod(path.c_str(), 0666));
    }
    const auto result = RunAsUnprivileged([&]() -> std::string {
        for (int round = 0; round < 3; ++round) {
            // Reopening at once may still meet the flag for a moment; see PanelCloses().
            int fd = -1;
            // Up to 1000 tries 10 ms apart, about ten seconds, while open fails with EBUSY; any
            // other error ends the child at once.
            for (int tries = 0; tries < 1000 && fd < 0; ++tries) {
                fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                if (fd < 0 && errno != EBUSY) return "open failed";
                if (fd < 0) {
                    timespec pause{0, 10 * 1000 * 1000};
                    nanosleep(&pause, nullptr);
                }
            }
            if (fd < 0) return "still exclusive long after the close";
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
                return "flock or TIOCEXCL failed";
            int second = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // Not exclusive for us: the test would prove nothing.
            if (second >= 0 || errno != EBUSY) return "a second open was not refused";
            ::close(fd);
        }
        return "reopened";
    });
    // An empty optional means the child never ran unprivileged; otherwise the string is the
    // child's own verdict.
    ASSERT_TRUE(result.has_value()) << "the child could not run unprivileged";
    EXPECT_EQ(*result, "reopened");
}

TEST(SimHangUp, ClosesTheLineOnTheNthFrame)
{
    CSimulatorOptions options;
    // hangUpAfter counts received frames, the sentinel included, and the simulator hangs up on the
    // numbered frame instead of answering it.
    options.hangUpAfter = 3;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    // The sentinel is frame 2; frame 3 gets no answer.
    EXPECT_EQ("*0,1,0,TQ5MD 2.14\r", rig.line->Transact("*0,1\r"));
    ASSERT_TRUE(rig.line->Write("*1,1\r"));
    // The third frame must be logged before the line goes down.
    ASSERT_TRUE(rig.sim.WaitForFrames(3, kTimeout));
    ASSERT_TRUE(rig.sim.WaitUntilStopped(kTimeout));
    EXPECT_TRUE(rig.sim.HasHungUp());

    pollfd p{rig.line->Fd(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 5000));
    // The panel's side sees POLLHUP or POLLERR, and a read returns end-of-file or fails with EIO,
    // either of which a hung-up pty may report.
    EXPECT_NE(0, p.revents & (POLLHUP | POLLERR));
    char byte;
    ssize_t n = ::read(rig.line->Fd(), &byte, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << "read gave " << n << ", " << std::strerror(errno);
    // The frame that triggered the hang-up still appears in the log.
    EXPECT_EQ((std::vector<std::string>{"0,1", "7,99", "1,1"}), rig.sim.ReceivedFrames());
}

TEST(SimHangUp, OnDemand)
{
    CRig rig;
    ASSERT_TRUE(rig.line->IsOpen());
    // HangUp stops the simulator with no frame needed, and the panel sees the same POLLHUP or
    // POLLERR.
    rig.sim.HangUp();
    ASSERT_TRUE(rig.sim.WaitUntilStopped(kTimeout));
    pollfd p{rig.line->Fd(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 5000));
    EXPECT_NE(0, p.revents & (POLLHUP | POLLERR));
}

// ---- Faults ------------------------------------------------------------------------------------

TEST(SimFaults, NoiseFollowsEachReplyFrameAndHoldsNoFrameStart)
{
    CSimulatorOptions options;
    // With Write instead of Transact there is no sentinel reply, so the read length is the two
    // replies plus 2 × 40 noise bytes, and the offsets below split it exactly.
    options.noiseBytes = 40;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    ASSERT_TRUE(rig.line->Write("*0,1\r*1,1\r"));
    const std::string first = "*0,1,0,TQ5MD 2.14\r";
    const std::string second = "*1,1,0,DAB 5.3.1\r";
    std::string got = rig.line->ReadCount(first.size() + second.size() + 80);
    ASSERT_EQ(first.size() + second.size() + 80, got.size());
    EXPECT_EQ(first, got.substr(0, first.size()));
    const std::string noise1 = got.substr(first.size(), 40);
    EXPECT_EQ(second, got.substr(first.size() + 40, second.size()));
    const std::string noise2 = got.substr(first.size() + 40 + second.size());
    // Noise never contains '*', so it cannot start a frame; the two bursts must differ, so noise
    // is not a fixed pattern.
    EXPECT_EQ(std::string::npos, noise1.find('*'));
    EXPECT_EQ(std::string::npos, noise2.find('*'));
    EXPECT_NE(noise1, noise2);

    rig.sim.SendNoise(500);
    // Noise sent on demand keeps the same rule.
    EXPECT_EQ(std::string::npos, rig.line->ReadCount(500).find('*'));
}

TEST(SimFaults, CutsEveryKthReplyFrameBeforeItsCr)
{
    CSimulatorOptions options;
    // cutEvery 2 drops the CR of every second reply frame, counting across transactions and
    // sentinel replies. Here frames 2 and 4 lose their CR.
    options.cutEvery = 2;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    // The sentinel's reply is the 5th frame and keeps its CR.
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r*2,15,0,1,95000,4*1,15,0,2,225648,6\r*3,1,2",
              rig.line->Transact("*1,1\r*2,15\r*1,15\r*3,1\r"));
    ASSERT_TRUE(rig.line->Write("*0,0\r*0,0\r"));
    // Frames 6 and 7: the first is cut and the second keeps its CR, so 6 + 6 + 1 = 13 bytes.
    EXPECT_EQ("*0,0,3*0,0,3\r", rig.line->ReadCount(13));
}

TEST(SimFaults, OverlongFrameComesAheadOfTheFirstReplyOnly)
{
    CSimulatorOptions options;
    // overlong puts a CR-less run starting with '*' ahead of the first reply; splitting at the
    // next '*' assumes the run holds no other '*' before the real reply.
    options.overlong = true;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    std::string got = rig.line->Transact("*1,1\r");
    ASSERT_GT(got.size(), CModuleSimulator::kMaxFrame);
    EXPECT_EQ('*', got[0]);
    std::string overlong = got.substr(0, got.find('*', 1));
    EXPECT_GT(overlong.size(), CModuleSimulator::kMaxFrame);
    EXPECT_EQ(std::string::npos, overlong.find('\r'));
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r", got.substr(overlong.size()));
    // The second request gets its reply alone.
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r", rig.line->Transact("*1,1\r"));

    // SendOverlong repeats the run on demand. Transact with no bytes of its own sends only the
    // sentinel, so what comes back is the run, still without a CR.
    rig.sim.SendOverlong();
    std::string again = rig.line->Transact("");
    EXPECT_GT(again.size(), CModuleSimulator::kMaxFrame);
    EXPECT_EQ(std::string::npos, again.find('\r'));
}

// Pacing can only be checked one way: the bytes cannot arrive sooner than the line rate
// allows. A slow machine only makes it take longer.
TEST(SimFaults, PacingHoldsToTheLineRate)
{
    CSimulatorOptions options;
    // 3840 bytes/s is 38400 baud at ten bits a byte: start, eight data and stop.
    options.pace = true;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    const auto start = CClock::now();
    rig.sim.SendNoise(1920); // half a second at 3840 bytes/s
    ASSERT_EQ(1920u, rig.line->ReadCount(1920).size());
    // The 450 ms bound leaves slack below the 500 ms the rate requires, for clock and timer
    // rounding.
    EXPECT_GE(CClock::now() - start, 450ms);
    // Pacing slows the line but still delivers the reply whole.
    EXPECT_EQ("*1,1,0,DAB 5.3.1\r", rig.line->Transact("*1,1\r"));
}

// ---- Log file ------------------------------------------------------------------------------------

TEST(SimLog, HoldsEveryReceivedFrameByteForByte)
{
    TempHome dir;
    const std::string log = dir.path() + "/frames.log";
    // The log is appended to, so the earlier run's line must still head it.
    WriteWholeFile(log, "earlier run\n");
    CSimulatorOptions options;
    options.logPath = log;
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());

    const std::string overlong = "*1,1," + std::string(1050, 'b') + "\r";
    // "*0,1" is split across two writes and logged whole. "garbage", the LF, the overlong frame
    // and "*cut" (cut short by the next '*') leave no trace. The frame of non-ASCII and control
    // bytes is logged as received, with its '*' and CR, though it is no tuner,command.
    ASSERT_TRUE(rig.line->Write("garbage*0,"));
    rig.line->Transact("1\r\n" + overlong + "*cut*1,25,4,1,9,0\r*\xC3\xA9\x01,x\r");
    // The log ends with kSentinel, the frame Transact itself sent.
    EXPECT_EQ("earlier run\n*0,1\r*1,25,4,1,9,0\r*\xC3\xA9\x01,x\r" + std::string(kSentinel),
              ReadWholeFile(log));
}

// ---- Frame splitter ------------------------------------------------------------------------------

TEST(SimFrameSplitter, KeepsFramesUpToTheLimitAndResyncs)
{
    // The limit counts the whole frame: 1022 payload bytes plus '*' and CR make exactly 1024 and
    // pass, while one byte more makes the frame overlong and it is dropped.
    CSimFrameSplitter splitter(1024);
    std::vector<std::string> frames;
    const std::string longest(1022, 'x');
    splitter.Feed("*" + longest + "\r", frames);
    splitter.Feed("*" + longest + "y\r", frames);
    // The second '*' drops the unfinished "a" and starts "b".
    splitter.Feed("*a*b\r", frames);
    // "xx\r" outside any frame is ignored without being counted as dropped, and "c" carries over
    // into the next feed as "c,d".
    splitter.Feed("xx\r*c", frames);
    splitter.Feed(",d\r", frames);
    EXPECT_EQ((std::vector<std::string>{longest, "b", "c,d"}), frames);
    // The two dropped frames are the overlong one and "a"; only the first counts as overlong.
    EXPECT_EQ(2u, splitter.DroppedFrames());
    EXPECT_EQ(1u, splitter.OverlongFrames());
}

// ---- Links ---------------------------------------------------------------------------------------

TEST(SimLink, LinksReplacesAndRemovesOnlyItsOwn)
{
    TempHome home;
    // A foreign link already holds the name before the simulator starts.
    ASSERT_EQ(0, symlink("/somewhere/else", (home.path() + "/devices/com3").c_str()));
    {
        CModuleSimulator sim;
        sim.Start();
        // LinkAs replaces it with a link to the slave, named devices/com followed by the number,
        // under the given directory, and returns that path; the panel can talk to the simulator
        // through it.
        EXPECT_EQ(home.path() + "/devices/com3", sim.LinkAs(3, home.path()));
        EXPECT_EQ(sim.SlavePath(), std::filesystem::read_symlink(home.path() + "/devices/com3").string());
        CTestLine line(home.path() + "/devices/com3");
        ASSERT_TRUE(line.IsOpen());
        EXPECT_EQ("*0,1,0,TQ5MD 2.14\r", line.Transact("*0,1\r"));
        sim.Stop();
        // Stop removes the link it made.
        EXPECT_FALSE(std::filesystem::is_symlink(home.path() + "/devices/com3"));
    }
    {
        CModuleSimulator sim;
        sim.Start();
        const std::string link = sim.LinkAs(4, home.path());
        // Someone else takes the name over; it is theirs now.
        std::filesystem::remove(link);
        ASSERT_EQ(0, symlink("/dev/null", link.c_str()));
        // Stop leaves in place a link that no longer points at its own slave.
        sim.Stop();
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    CModuleSimulator notStarted;
    // LinkAs needs a started simulator; before Start it throws std::logic_error.
    EXPECT_THROW(notStarted.LinkAs(1, home.path()), std::logic_error);
}

} // namespace
