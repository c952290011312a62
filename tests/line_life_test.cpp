// The line as it really is: a device that goes away and comes back, ports that will not open
// and why, and the module's refusals in the status line.
#include "kernel.h"
#include "res/resource.h"
#include "serial/open_failure.h"
#include "sim/module_simulator.h"
#include "support/device_holder.h"
#include "support/operator_input.h"
#include "support/panel_fixture.h"
#include "support/panel_on_simulator.h"
#include "support/same_label.h"
#include "support/threads_seen.h"
#include "support/unprivileged.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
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
    // goes, so the link leads nowhere. The link goes first: a pseudo-terminal's number is free
    // once its module stops, and another test's new pseudo-terminal may take it before the
    // link is moved, which the panel would rightly open as the device come back.
    void Unplug(CModuleSimulator& module)
    {
        h.home.LinkDevice(1, h.home.path() + "/unplugged");
        module.Stop();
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

    // Freed: its holder's close brings it in, with no change in any folder.
    CloseHandle(other);
    EXPECT_TRUE(TitleIs(kConnectedOnCom1));
}

// The holder is another process that ends: the panel hears of its end and opens the device.
TEST_F(LineLost, ABusyDeviceIsOpenedWhenItsHolderEnds)
{
    Unplug(sim);
    ASSERT_TRUE(TitleIs(kNotConnectedOnCom1));
    PtyPeer peer;
    const pid_t holder = HoldInChild(peer.slavePath());
    ASSERT_GT(holder, 0) << "the holder could not lock the device";

    testing::internal::CaptureStderr();
    h.home.LinkDevice(1, peer.slavePath());
    h.Pump(300);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.Title(), kNotConnectedOnCom1);
    EXPECT_NE(errors.find("cannot be opened yet"), std::string::npos) << errors;

    const auto freed = std::chrono::steady_clock::now();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(h.PumpUntil([&] { return h.Title() == kConnectedOnCom1; }, 1000)) << h.Title();
    EXPECT_LT(std::chrono::steady_clock::now() - freed, 1s);
    h.panel->SendSimpleCommand(0, 6);
    EXPECT_EQ(peer.ReadUntil(5, 5000), "*0,6\r");
}

// A device that comes back while the panel is busy elsewhere (here: the moment the loss is
// handled, before anything watches) is found by the try that follows the arming.
TEST_F(LineLost, ADeviceBackBeforeTheWatchIsArmedIsOpenedAtOnce)
{
    PtyPeer next;
    testing::internal::CaptureStderr();
    // The link moves to a working device in the same breath as the line goes: no folder event
    // can come after the watch is armed.
    const std::string link = h.home.devices() + "/com1";
    h.home.LinkDevice(1, next.slavePath());
    sim.Stop();
    const bool back = h.PumpUntil([&] { return h.panel->serialPort.devicePath == next.slavePath(); }, 2000);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(back) << h.Title();
    EXPECT_EQ(h.Title(), kConnectedOnCom1);
}

// Two thousand services at the real line rate: the module ends part-way through its answer,
// another takes its place, and its answer to Refresh is listed whole, its first service too.
TEST_F(LineLost, AModuleLostInTheMiddleOfItsAnswerLeavesTheNextOneWhole)
{
    std::vector<CSimService> services;
    for (int i = 0; i < 2000; ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "Service %04d FM", i);
        services.push_back({static_cast<std::uint32_t>(4096 + i), label});
    }
    // A module with these services takes com1, and Refresh is pressed.
    auto plugInAndRefresh = [&](CModuleSimulator& module) {
        module.Start();
        h.home.LinkDevice(1, module.SlavePath());
        if (!TitleIs(kConnectedOnCom1)) return false;
        h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
        return true;
    };
    Unplug(sim);
    ASSERT_TRUE(TitleIs(kNotConnectedOnCom1));
    CSimulatorOptions paced;
    paced.pace = true;
    paced.services = services;
    CModuleSimulator first(paced);
    ASSERT_TRUE(plugInAndRefresh(first));
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() >= 150; }, 20000));
    Unplug(first);
    ASSERT_TRUE(TitleIs(kNotConnectedOnCom1));
    EXPECT_LT(h.Entries(IDC_SERVICES_1).size(), 2000u) << "the first module finished before it was lost";

    CSimulatorOptions fast;
    fast.services = services;
    CModuleSimulator second(fast);
    ASSERT_TRUE(plugInAndRefresh(second));
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() >= 2000; }, 20000))
        << h.Entries(IDC_SERVICES_1).size() << " services";
    h.Pump(100);
    const auto entries = h.Entries(IDC_SERVICES_1);
    ASSERT_EQ(entries.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(entries[i].first, services[i].label);
        EXPECT_EQ(entries[i].second, static_cast<int>(services[i].sid));
    }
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

// The device comes while the operator reads the box that says it is missing: pressing OK is
// enough, no later change in any folder is needed.
TEST(LineBack, ADeviceThatCameWhileTheBoxWasOpenIsOpenedWhenItCloses)
{
    class LinksWhileReading : public ScriptedOperator {
    public:
        std::function<void()> whileOpen;
        int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) override
        {
            if (whileOpen) whileOpen();
            return ScriptedOperator::MessageBox(owner, text, caption, type);
        }
    };
    PanelHarness h;
    h.StorePort(40);
    PtyPeer peer;
    LinksWhileReading reader;
    reader.whileOpen = [&] { h.home.LinkDevice(40, peer.slavePath()); };
    h.Start();
    ASSERT_EQ(reader.MessageTexts().size(), 1u);
    EXPECT_EQ(Paragraphs(reader.MessageTexts()[0]).first, "ERROR :: Unable to open serial port - com40");
    EXPECT_TRUE(h.PumpUntil(
        [&] { return h.Title() == "Corvane TQ5MD  Project Untitled  - connected on com40"; }, 1000))
        << h.Title();
    h.panel->SendSimpleCommand(0, 6);
    EXPECT_EQ(peer.ReadUntil(5, 5000), "*0,6\r");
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
    // What was looked for, in order: the com number's own link, then its fixed device.
    for (const auto& [port, device] : {std::pair{"com5", "/dev/ttyS4"}, {"com34", "/dev/ttyUSB1"}})
        EXPECT_EQ(OpenFailureReason(port, ENOENT).str(),
                  std::string(port) + ": no link devices/" + port + ", and " + device
                      + " is not there. Without a link of their own, " + ranges + ". A link " + home.devices()
                      + "/" + port + " can name any device, for example one in /dev/serial/by-id.");
    EXPECT_EQ(OpenFailureReason("com200", ENOENT).str(),
              "com200 leads to no device: without a link of their own, " + ranges + ". A link "
                  + home.devices() + "/com200 can name any device, for example one in /dev/serial/by-id.");
}

// A com number's own entry that is something else than a link is named, with what it is.
TEST(PortOpenFailure, AnEntryThatIsNoLinkIsNamedWithItsKind)
{
    TempHome home;
    const std::string entry = home.devices() + "/com1";
    const struct {
        const char* kind;
        std::function<void()> make;
    } cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
        {"a regular file", [&] { WriteWholeFile(entry, "/dev/ttyUSB0\n"); }},
        {"a folder", [&] { ASSERT_EQ(::mkdir(entry.c_str(), 0700), 0); }},
    };
    for (const auto& c : cases) {
        c.make();
        CSerialPort port;
        EXPECT_FALSE(port.Open("com1")) << c.kind;
        EXPECT_EQ(OpenFailureReason("com1", port.openError).str(),
                  "com1 leads to no device: " + entry + " is " + c.kind + ", not a link. A link " + entry
                      + " can name any device, for example one in /dev/serial/by-id.");
        std::filesystem::remove(entry);
    }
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
    EXPECT_EQ(status->widget()->accessibleDescription(), QString("Module status"));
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

// What a burst of refusals leaves: the newest with its time and the count of the others on the
// line; all of them, newest first, in Module Messages, read with the keyboard; our own
// settings command by its name there, the code table's text on standard error.
TEST(ModuleStatus, ABurstIsKeptAndEveryMessageCanBeReadFromTheKeyboard)
{
    PanelHarness h;
    PtyPeer peer;
    h.StartOn(peer.slavePath());
    testing::internal::CaptureStderr();
    peer.Write("*1,25,5\r*2,25,99\r");
    const bool seen = h.PumpUntil([&] { return h.Text(IDC_MODULE_STATUS).find("T2") != std::string::npos; });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(seen) << h.Text(IDC_MODULE_STATUS);
    EXPECT_EQ(errors, "T1: <unknown code 25> = Bad Data\nT2: <unknown code 25> = <unknown code 99>\n");
    const std::string line = h.Text(IDC_MODULE_STATUS);
    EXPECT_TRUE(IsClockTime(line.substr(0, 8))) << line;
    EXPECT_EQ(line.substr(8), "  T2: Settings = <unknown code 99>  (and 1 more)");

    std::vector<std::string> listed;
    int afterDown = -1;
    bool listHadFocus = false;
    h.op.InDialog([&](CDialog& dialog) {
        CWnd* list = dialog.GetDlgItem(IDC_MESSAGE_LIST);
        ASSERT_NE(list, nullptr);
        listHadFocus = list->widget()->hasFocus() || QApplication::focusWidget() == list->widget()
                       || dialog.widget()->focusWidget() == list->widget();
        CListBox box; // the dialog's list, read through a list box of the test's own
        box.Attach(list->widget(), IDC_MESSAGE_LIST);
        for (int i = 0; i < box.GetCount(); ++i) {
            CString text;
            box.GetText(i, text);
            listed.push_back(text.str());
        }
        EXPECT_EQ(box.GetCurSel(), 0);
        Key(list->widget(), Qt::Key_Down);
        afterDown = box.GetCurSel();
        Key(list->widget(), Qt::Key_Escape);
    });
    h.Command(ID_TUNER_MODULE_MESSAGES);
    ASSERT_EQ(h.op.prompts.size(), 1u);
    EXPECT_EQ(h.op.prompts[0].caption, "Module Messages");
    EXPECT_EQ(h.op.leftOpen, 0) << "Escape must close it";
    EXPECT_TRUE(listHadFocus);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], line.substr(0, 8) + "  T2: Settings = <unknown code 99>");
    EXPECT_TRUE(IsClockTime(listed[1].substr(0, 8))) << listed[1];
    EXPECT_EQ(listed[1].substr(8), "  T1: Settings = Bad Data");
    EXPECT_EQ(listed[2].substr(8), "  Line opened: com1 (" + peer.slavePath() + ")");
    EXPECT_EQ(afterDown, 1) << "Down moves to the older message";
    // Looked at: the newest stays, the count goes.
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), line.substr(0, line.find("  (and")));

    // Information with three refusals: the first is not lost behind the last.
    peer.Write("*1,4,8\r*1,8,4\r*1,15,4\r");
    ASSERT_TRUE(
        h.PumpUntil([&] { return h.Text(IDC_MODULE_STATUS).find("(and 2 more)") != std::string::npos; }));
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS).substr(8), "  T1: Get Signal = Command failed  (and 2 more)");
    listed.clear();
    h.op.InDialog([&](CDialog& dialog) {
        CListBox box;
        box.Attach(dialog.GetDlgItem(IDC_MESSAGE_LIST)->widget(), IDC_MESSAGE_LIST);
        for (int i = 0; i < box.GetCount(); ++i) {
            CString text;
            box.GetText(i, text);
            listed.push_back(text.str().substr(8));
        }
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_MODULE_MESSAGES);
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "  T1: Get Signal = Command failed", "  T1: Get Radio Text = Command failed",
                          "  T1: Get Service = Tuner has failed", "  T2: Settings = <unknown code 99>",
                          "  T1: Settings = Bad Data", "  Line opened: com1 (" + peer.slavePath() + ")"}));
}

// To assistive technology the line is a status bar named by its message and out of the tab
// order. (That a new message is announced is seen over AT-SPI, in the end-to-end run: the
// offscreen platform has no accessibility bridge to pass events on.)
TEST(ModuleStatus, AssistiveTechnologyReadsTheNewestMessage)
{
    PanelHarness h;
    PtyPeer peer;
    h.StartOn(peer.slavePath());
    QWidget* line = h.panel->GetDlgItem(IDC_MODULE_STATUS)->widget();
    peer.Write("*1,4,7\r*2,25,5\r");
    ASSERT_TRUE(h.PumpUntil([&] { return h.Text(IDC_MODULE_STATUS).find("T2") != std::string::npos; }));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StatusBar);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), h.Text(IDC_MODULE_STATUS));
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString().substr(8),
              "  T2: Settings = Bad Data  (and 1 more)");
    EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), "Module status");
    EXPECT_FALSE(iface->state().focusable);
    EXPECT_EQ(line->focusPolicy(), Qt::NoFocus);
    // Reached from the window, as a screen reader walks it.
    bool reached = false;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
        if (at->object() == line) reached = at->role() == QAccessible::StatusBar;
        for (int i = 0; i < at->childCount(); ++i)
            if (QAccessibleInterface* child = at->child(i)) walk(child);
    };
    walk(QAccessible::queryAccessibleInterface(h.panel->widget()));
    EXPECT_TRUE(reached);
}

// Every command that talks to the module, given while no device is open: the status line says
// nothing was sent, with the time, and nothing reaches the device when it comes back.
TEST(NothingSent, EachCommandWhileNotConnectedSaysSo)
{
    struct Case {
        const char* command;
        UINT id;
        UINT notifyCode;
        std::function<void(ScriptedOperator&)> answers;
    } cases[] = {
        {"Refresh Services", IDC_REFRESH_SERVICES, BN_CLICKED, [](ScriptedOperator&) {}},
        {"Upload from TQ5MD", IDC_UPLOAD_FROM_TQ5MD, BN_CLICKED, [](ScriptedOperator&) {}},
        {"Download to TQ5MD, Yes to \"This will overwrite ...\"", IDC_DOWNLOAD_TO_TQ5MD, BN_CLICKED,
         [](ScriptedOperator& op) { op.Answer(IDYES); }},
        {"Factory Default", ID_TUNER_FACTORY_DEFAULT, 0, [](ScriptedOperator& op) { op.Answer(IDYES); }},
        {"Information", ID_TUNER_INFORMATION, 0,
         [](ScriptedOperator& op) { op.InDialog(ScriptedOperator::Press(IDOK)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        PanelHarness h;
        h.home.LinkDevice(1, h.home.path() + "/unplugged");
        h.StorePort(1);
        h.Start();
        ASSERT_EQ(h.Title(), kNotConnectedOnCom1);
        EXPECT_EQ(h.Text(IDC_MODULE_STATUS), "");
        c.answers(h.op);
        h.Command(c.id, c.notifyCode);
        const std::string line = h.Text(IDC_MODULE_STATUS);
        EXPECT_TRUE(IsClockTime(line.substr(0, 8))) << line;
        EXPECT_EQ(line.substr(std::min<size_t>(8, line.size())), "  Not connected: nothing was sent");
        PtyPeer back;
        h.home.LinkDevice(1, back.slavePath());
        ASSERT_TRUE(h.PumpUntil([&] { return h.Title() == kConnectedOnCom1; }));
        EXPECT_EQ(back.ReadFor(200), "") << "frames were kept and sent later";
    }
    // Connected, the same commands say nothing of the kind.
    PanelHarness h;
    PtyPeer peer;
    h.StartOn(peer.slavePath());
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), "");
    EXPECT_EQ(peer.ReadUntil(5, 5000), "*0,6\r");
}

} // namespace
