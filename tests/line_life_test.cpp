// The line as it really is: a device that goes away and comes back, ports that will not open
// and why, and the module's refusals in the status line.
#include "kernel.h"
#include "res/resource.h"
#include "serial/open_failure.h"
#include "sim/module_simulator.h"
#include "support/panel_fixture.h"
#include "support/panel_on_simulator.h"
#include "support/same_label.h"
#include "support/threads_seen.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// "hh:mm:ss"
bool IsClockTime(const std::string& text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return std::stoi(text.substr(0, 2)) < 24 && std::stoi(text.substr(3, 2)) < 60
           && std::stoi(text.substr(6, 2)) < 61;
}

// ---- The device goes away ----------------------------------------------------------------

class LineLost : public PanelOnSimulator {
protected:
    bool TitleIs(const std::string& title)
    {
        return h.PumpUntil([&] { return h.Title() == title; });
    }

    // Ends the module's line as pulling the adapter does: the device hangs up and its node
    // goes, so the link leads nowhere. (Not left to the pseudo-terminal's number, which the
    // next pseudo-terminal on the machine may take.)
    void Unplug(CModuleSimulator& module)
    {
        module.Stop();
        h.home.LinkDevice(1, h.home.path() + "/unplugged");
    }
};

TEST_F(LineLost, EndingTheModuleShowsNotConnectedQuietly)
{
    testing::internal::CaptureStderr();
    const std::string device = sim.SlavePath();
    Unplug(sim);
    const bool lost = TitleIs(kNotConnectedOnCom1);
    h.Pump(100);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lost) << h.Title();
    EXPECT_EQ(h.panel->serialPort.handle.load(), nullptr);
    EXPECT_EQ(h.panel->serialPort.portName.str(), "com1");
    EXPECT_TRUE(h.op.prompts.empty()) << "a window opened: " << h.op.prompts[0].text;
    EXPECT_NE(errors.find("com1 (" + device + ") went away"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_LT(CpuShareWhileIdle(1000ms), 0.05) << "a panel waiting for its device must be idle";

    // Commands while the device is gone go nowhere, and nothing breaks.
    EXPECT_EQ(h.panel->SendSimpleCommand(0, 6), 1);
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    EXPECT_EQ(h.Title(), kNotConnectedOnCom1);
}

TEST_F(LineLost, TheDeviceComesBackByItselfAndSendsNothingOfItsOwn)
{
    Unplug(sim);
    ASSERT_TRUE(TitleIs(kNotConnectedOnCom1));
    CModuleSimulator back;
    back.Start();
    h.home.LinkDevice(1, back.SlavePath());
    ASSERT_TRUE(TitleIs(kConnectedOnCom1));
    EXPECT_TRUE(h.op.prompts.empty());
    h.Pump(100);
    EXPECT_TRUE(back.ReceivedFrames().empty()) << "the reconnect sent " << back.ReceivedFrames()[0];

    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() == back.Services().size(); }));
    EXPECT_EQ(back.ReceivedFrames(), std::vector<std::string>{"0,6"});
}

TEST_F(LineLost, AReconnectOpensTheLineAsConnectingDoes)
{
    Unplug(sim);
    ASSERT_TRUE(TitleIs(kNotConnectedOnCom1));
    PtyPeer peer;
    termios cooked = peer.SlaveSettings();
    cooked.c_lflag |= ICANON | ECHO;
    cfsetospeed(&cooked, B9600);
    peer.SetSlaveSettings(cooked);
    h.home.LinkDevice(1, peer.slavePath());
    ASSERT_TRUE(TitleIs(kConnectedOnCom1));
    const termios line = peer.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&line), B38400);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    errno = 0;
    EXPECT_EQ(CreateFileA("com1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "a reconnected port must be exclusive";
    EXPECT_EQ(errno, EBUSY);
    h.panel->SendSimpleCommand(0, 6);
    EXPECT_EQ(peer.ReadUntil(5, 5000), "*0,6\r");
}

TEST_F(LineLost, ABusyDeviceWaitsQuietlyForTheNextChange)
{
    Unplug(sim);
    ASSERT_TRUE(TitleIs(kNotConnectedOnCom1));
    PtyPeer peer;
    h.home.LinkDevice(2, peer.slavePath());
    const HANDLE other =
        CreateFileA("com2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    testing::internal::CaptureStderr();
    h.home.LinkDevice(1, peer.slavePath());
    h.Pump(300);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.Title(), kNotConnectedOnCom1);
    EXPECT_TRUE(h.op.prompts.empty());
    EXPECT_NE(errors.find("com1 (" + h.home.devices() + "/com1) cannot be opened yet"), std::string::npos)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

    // Freed: the next change in the folders brings it in.
    CloseHandle(other);
    h.home.LinkDevice(1, peer.slavePath());
    EXPECT_TRUE(TitleIs(kConnectedOnCom1));
}

// Unplugged and plugged back a hundred times: every frame applied once, in order, and the
// process holds what it held before.
TEST_F(LineLost, AHundredUnplugsAndReplugsLeakNothingAndKeepFrameOrder)
{
    auto cycle = [&](int round, std::unique_ptr<CModuleSimulator>& current) {
        auto next = std::make_unique<CModuleSimulator>();
        next->Start();
        current->SendRaw(SameLabelServices(round * 3 + 1, round * 3 + 3));
        if (!h.PumpUntil([&] {
                return SameSids(h.Entries(IDC_SERVICES_1)).size() == static_cast<size_t>(round * 3 + 3);
            }))
            return false;
        Unplug(*current);
        if (!TitleIs(kNotConnectedOnCom1)) return false;
        h.home.LinkDevice(1, next->SlavePath());
        if (!TitleIs(kConnectedOnCom1)) return false;
        current = std::move(next);
        return true;
    };
    std::unique_ptr<CModuleSimulator> current = std::make_unique<CModuleSimulator>();
    Unplug(sim);
    ASSERT_TRUE(TitleIs(kNotConnectedOnCom1));
    current->Start();
    h.home.LinkDevice(1, current->SlavePath());
    ASSERT_TRUE(TitleIs(kConnectedOnCom1));
    ASSERT_TRUE(cycle(0, current)) << h.Title(); // a first round brings every lazy allocation in
    const size_t descriptors = FolderNames("/proc/self/fd").size();
    const size_t threads = ThreadIds().size();
    for (int round = 1; round <= 100; ++round)
        ASSERT_TRUE(cycle(round, current)) << "round " << round << ": " << h.Title();
    EXPECT_EQ(FolderNames("/proc/self/fd").size(), descriptors);
    EXPECT_EQ(ThreadIds().size(), threads);
    std::vector<int> expected;
    for (int sid = 1; sid <= 303; ++sid) expected.push_back(sid);
    EXPECT_EQ(SameSids(h.Entries(IDC_SERVICES_1)), expected);
    EXPECT_TRUE(h.op.prompts.empty());
}

// ---- Ports that will not open ------------------------------------------------------------

TEST(LineBack, AStartWithAMissingDeviceConnectsWhenItsLinkComes)
{
    PanelHarness h;
    h.home.LinkDevice(1, h.home.path() + "/unplugged");
    h.StorePort(1);
    h.Start();
    ASSERT_EQ(h.op.MessageTexts().size(), 1u);
    EXPECT_EQ(Paragraphs(h.op.MessageTexts()[0]).first, "ERROR :: Unable to open serial port - com1");
    EXPECT_EQ(h.op.prompts[0].caption, "ERROR");
    EXPECT_EQ(h.Title(), kNotConnectedOnCom1);

    PtyPeer peer;
    h.home.LinkDevice(1, peer.slavePath());
    EXPECT_TRUE(h.PumpUntil([&] { return h.Title() == kConnectedOnCom1; })) << h.Title();
    EXPECT_EQ(h.op.prompts.size(), 1u);
}

TEST(LineBack, OnlyThePortLastChosenIsWatched)
{
    PanelHarness h;
    PtyPeer first;
    h.StartOn(first.slavePath());
    h.home.LinkDevice(2, h.home.path() + "/unplugged");
    h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "2"));
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - NOT CONNECTED on ");

    h.home.LinkDevice(1, first.slavePath()); // the old port's link changes: not watched
    h.Pump(200);
    EXPECT_EQ(h.panel->serialPort.handle.load(), nullptr);

    PtyPeer second;
    h.home.LinkDevice(2, second.slavePath());
    EXPECT_TRUE(h.PumpUntil([&] {
        return h.Title() == "Corvane TQ5MD  Project Untitled  - connected on com2";
    })) << h.Title();
    h.panel->SendSimpleCommand(0, 6);
    EXPECT_EQ(second.ReadUntil(5, 5000), "*0,6\r");
    EXPECT_EQ(first.ReadFor(50), "");
}

TEST(PortOpenFailure, AMissingDeviceNamesWhereTheComNumberLeads)
{
    PanelHarness h;
    const std::string target = h.home.path() + "/usb-adapter";
    h.home.LinkDevice(1, target);
    h.StorePort(1);
    h.Start();
    ASSERT_EQ(h.op.MessageTexts().size(), 1u);
    const auto [first, reason] = Paragraphs(h.op.MessageTexts()[0]);
    EXPECT_EQ(first, "ERROR :: Unable to open serial port - com1");
    EXPECT_EQ(reason, "com1 leads to " + target + " (through the link " + h.home.devices()
                          + "/com1), which is not there.");
    // The copy the operator pastes has the reason after the first paragraph.
    const std::string rule(27, '-');
    EXPECT_EQ(MessageBoxClipboardText("ERROR", h.op.MessageTexts()[0].c_str(), MB_OK).str(),
              rule + "\nERROR\n" + rule + "\n" + first + "\n\n" + reason + "\n" + rule + "\nOK   \n" + rule
                  + "\n");
}

// Default devices are only described here, never opened.
TEST(PortOpenFailure, ADefaultDeviceSaysWhichNumbersLeadWhere)
{
    TempHome home;
    const std::string ranges =
        "com1-com32 lead to /dev/ttyS0-/dev/ttyS31, com33-com64 lead to /dev/ttyUSB0-/dev/ttyUSB31, "
        "com65-com96 lead to /dev/ttyACM0-/dev/ttyACM31";
    EXPECT_EQ(OpenFailureReason("com34", ENOENT).str(),
              "com34 leads to /dev/ttyUSB1, which is not there. Without a link of their own, " + ranges
                  + ". A link " + home.devices()
                  + "/com34 can name any device, for example one in /dev/serial/by-id.");
    EXPECT_EQ(OpenFailureReason("com200", ENOENT).str(),
              "com200 leads to no device: without a link of their own, " + ranges + ". A link "
                  + home.devices() + "/com200 can name any device, for example one in /dev/serial/by-id.");
}

TEST(PortOpenFailure, APermissionRefusalNamesTheDevicesGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a device that belongs to root";
    TempHome home;
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    PtyPeer peer;
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    ASSERT_EQ(::chown(peer.slavePath().c_str(), 0, dialout->gr_gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(peer.slavePath().c_str(), 0660), 0);
    home.LinkDevice(1, peer.slavePath());
    const auto reason = RunAsUnprivileged([] {
        CSerialPort port;
        if (port.Open("com1")) return std::string("opened");
        return OpenFailureReason("com1", port.openError).str();
    });
    ASSERT_TRUE(reason.has_value()) << "the child could not run unprivileged";
    EXPECT_NE(reason->find("You may not read and write " + peer.slavePath()), std::string::npos) << *reason;
    EXPECT_NE(reason->find("group dialout"), std::string::npos) << *reason;
    EXPECT_NE(reason->find("sudo usermod -aG dialout nobody"), std::string::npos) << *reason;
    EXPECT_NE(reason->find("new login"), std::string::npos) << *reason;
}

// A second panel, the real program in a process of its own, holds the device.
TEST(PortOpenFailure, ABusyDeviceNamesTheProgramThatHoldsIt)
{
    PanelHarness h;
    PtyPeer peer;
    h.home.LinkDevice(1, peer.slavePath());
    h.StorePort(1);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(TUNERHOST_PROGRAM, "tunerhost", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The first panel has the device once an open of it is refused.
    bool held = false;
    for (int tries = 0; tries < 1000 && !held; ++tries) {
        const HANDLE probe =
            CreateFileA("com1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            held = errno == EBUSY;
        else
            CloseHandle(probe);
        if (!held) std::this_thread::sleep_for(10ms);
    }
    if (held) h.Start();
    ::kill(first, SIGTERM);
    ::waitpid(first, nullptr, 0);
    ASSERT_TRUE(held) << "the first panel never opened the device";
    ASSERT_EQ(h.op.MessageTexts().size(), 1u);
    const auto [firstParagraph, reason] = Paragraphs(h.op.MessageTexts()[0]);
    EXPECT_EQ(firstParagraph, "ERROR :: Unable to open serial port - com1");
    EXPECT_EQ(reason, "com1 leads to " + peer.slavePath() + " (through the link " + h.home.devices()
                          + "/com1), which is in use by another program: process " + std::to_string(first)
                          + " (tunerhost).");
}

// ---- What the module refuses -------------------------------------------------------------

TEST(ModuleStatus, AnErrorReplyIsShownWithItsTimeAndChangesNothingElse)
{
    PanelHarness h;
    PtyPeer peer;
    h.StartOn(peer.slavePath());
    CWnd* status = h.panel->GetDlgItem(IDC_MODULE_STATUS);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->widget()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(status->widget()->accessibleName(), QString("Module status"));
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), "");

    const int controls[] = {IDC_LOCK_1,        IDC_LOCK_2,    IDC_MONITOR_DLS_1,
                            IDC_MONITOR_DLS_2, IDC_LOG_DLS_1, IDC_LOG_DLS_2};
    const int edits[] = {IDC_RF_DEBOUNCE_1, IDC_RF_DEBOUNCE_2, IDC_SID_1,
                         IDC_SID_2,         IDC_MONITOR_SEC_1, IDC_MONITOR_SEC_2};
    auto shown = [&] {
        std::vector<std::string> all;
        for (int id : controls) all.push_back(std::to_string(h.Check(id)));
        for (int id : edits) all.push_back(h.Text(id));
        for (const auto& [text, sid] : h.Entries(IDC_SERVICES_1)) all.push_back(text + std::to_string(sid));
        return all;
    };
    const auto before = shown();
    testing::internal::CaptureStderr();
    peer.Write("*1,4,7\r");
    const bool seen = h.PumpUntil([&] { return !h.Text(IDC_MODULE_STATUS).empty(); });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(seen);
    const std::string shownText = h.Text(IDC_MODULE_STATUS);
    EXPECT_TRUE(IsClockTime(shownText.substr(0, 8))) << shownText;
    EXPECT_EQ(shownText.substr(8), "  T1: Get Service = Tuner is OFF");
    EXPECT_EQ(errors, "T1: Get Service = Tuner is OFF\n");
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(h.panel->modified, 0);

    // A later success leaves it; New project clears it.
    const std::string refusal = h.Text(IDC_MODULE_STATUS);
    peer.Write("*0,6,0,1,513,Alpha\r");
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() == 1; }));
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), refusal);
    h.op.Answer(IDYES);
    h.Command(ID_PROJECT_NEW);
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), "");
}

} // namespace
