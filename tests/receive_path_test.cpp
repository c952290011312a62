// The whole reply path over a pseudo-terminal: the simulator (or a raw peer) on one side,
// the receive thread, the queue to the user-interface thread and the interpreter on the other.
#include "protocol/protocol_numbers.h"
#include "res/resource.h"
#include "support/panel_on_simulator.h"
#include "support/threads_seen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace std::chrono_literals;

// Folds each byte through unsigned char so that bytes above 0x7F never reach std::tolower as
// negative values, which would be undefined.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Adds no members: the tests below use PanelOnSimulator's sim and h as they stand.
class AgainstSimulator : public PanelOnSimulator {};

TEST_F(AgainstSimulator, RefreshFillsBothListsInAlphabeticalOrder)
{
    const std::vector<CSimService> services = sim.Services();
    ASSERT_GE(services.size(), 3u);
    // Tuner 1's SID is set to the second service's before the refresh, so the list can select that
    // entry as it fills. Tuner 2's record is left alone, and its list is expected to end with no
    // selection.
    h.panel->settings[0].serviceId = static_cast<int>(services[1].sid);
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    // Waits on the second list's count only; the first list is then required to equal it entry for
    // entry.
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_2).size() == services.size(); }));

    const auto entries = h.Entries(IDC_SERVICES_1);
    EXPECT_EQ(entries, h.Entries(IDC_SERVICES_2));
    // Order is compared without case. For "beta" then "Zulu" this passes as "beta" <= "zulu",
    // where a byte comparison would fail because 'Z' (0x5A) sorts before 'b' (0x62).
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LE(Lower(entries[i - 1].first), Lower(entries[i].first)) << "position " << i;
    // Each simulator service must appear with its own SID, not just under its label.
    for (const CSimService& s : services) {
        const auto found =
            std::find(entries.begin(), entries.end(), std::make_pair(s.label, static_cast<int>(s.sid)));
        EXPECT_NE(found, entries.end()) << s.label << " with its SID";
    }
    const int selected = h.Selection(IDC_SERVICES_1);
    ASSERT_NE(selected, static_cast<int>(LB_ERR));
    EXPECT_EQ(entries[static_cast<size_t>(selected)].second, static_cast<int>(services[1].sid));
    EXPECT_EQ(h.Selection(IDC_SERVICES_2), static_cast<int>(LB_ERR));
}

TEST_F(AgainstSimulator, SettingsRepliesMoveTheControls)
{
    const TunerSettings t1{
        .lock = 1, .monitorDls = 1, .logDls = 1, .rfDebounceSec = 7, .serviceId = 49153, .monitorDlsSec = 30};
    const TunerSettings t2{
        .lock = 0, .monitorDls = 0, .logDls = 0, .rfDebounceSec = 22, .serviceId = 49154, .monitorDlsSec = 0};
    sim.SetSettings(1, t1);
    sim.SetSettings(2, t2);
    h.panel->SendSimpleCommand(0, kCmdSettings);
    // The wait needs one value from each tuner: tuner 2's debounce of 22 and tuner 1's monitor
    // seconds of 30. Both replies are therefore in before the checks run.
    ASSERT_TRUE(
        h.PumpUntil([&] { return h.Text(IDC_RF_DEBOUNCE_2) == "22" && h.Text(IDC_MONITOR_SEC_1) == "30"; }));
    EXPECT_EQ(h.Check(IDC_LOCK_1), 1);
    EXPECT_EQ(h.Text(IDC_SID_1), "49153");
    EXPECT_EQ(h.Check(IDC_LOG_DLS_1), 1);
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_1), "7");
    EXPECT_EQ(h.Check(IDC_MONITOR_DLS_1), 1);
    EXPECT_EQ(h.Check(IDC_LOCK_2), 0);
    EXPECT_EQ(h.Text(IDC_SID_2), "49154");
    // The record is checked as well as the edit, so the reply moved the data and not only the
    // control.
    EXPECT_EQ(h.panel->settings[1].rfDebounceSec, 22);
}

TEST_F(AgainstSimulator, NoiseOnTheLineDoesNotLoseTheFramesAfterIt)
{
    // A fixed seed makes the megabyte of noise (1 << 20 = 1048576 bytes) the same on every run, so
    // a failure repeats.
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    // Whatever frame the noise leaves open is closed by the first CR that follows.
    sim.SendRaw(noise + "\r");
    // Frame i carries SID 1000+i and label "Svc" followed by that number; i = 1 gives
    // "*0,6,0,1,1001,Svc1001\r".
    std::string frames;
    for (int i = 1; i <= 50; ++i)
        frames += "*0,6,0," + std::to_string(i) + "," + std::to_string(1000 + i) + ",Svc"
                  + std::to_string(1000 + i) + "\r";
    sim.SendRaw(frames);
    // Only labels beginning "Svc" are counted, since the noise may itself form entries. The 20 s
    // limit allows for the megabyte ahead of them.
    ASSERT_TRUE(h.PumpUntil(
        [&] {
            const auto e = h.Entries(IDC_SERVICES_1);
            return std::count_if(e.begin(), e.end(),
                                 [](const auto& x) { return x.first.rfind("Svc", 0) == 0; })
                   == 50;
        },
        20000));
}

TEST_F(AgainstSimulator, HangUpIsQuietAndAnotherDeviceWorksAfterIt)
{
    // The whole frame ahead of the open one shows that the bytes are on the line; the open one
    // has reached the receive thread once nothing waits there.
    sim.SendRaw("*1,25,0,4,1,9,0,0\r*0,6,0,1,5,Half");
    ASSERT_TRUE(h.PumpUntil([&] { return h.panel->settings[0].rfDebounceSec == 9; }));
    // No bytes pending on the slave side means the receive thread has read the half frame before
    // the hang-up.
    ASSERT_TRUE(WaitUntil([&] { return PendingInput(sim.SlavePath()) == 0; }));
    sim.HangUp();
    ASSERT_TRUE(h.PumpUntil([&] { return h.Title() == kNotConnectedOnCom1; }));
    ASSERT_NE(receiveThread, 0);
    // Less than 1% of a CPU over 1.5 s shows the thread blocks on the dead line rather than
    // retrying in a loop.
    EXPECT_LT(ThreadCpuShareWhileIdle(receiveThread, 1500ms), 0.01)
        << "a hung-up line must not keep the receive thread busy";

    // A second simulator is linked as device 2; the operator then types 2 into the serial-port
    // dialog.
    CModuleSimulator other;
    other.Start();
    other.LinkAs(2, h.home.path());
    h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "2"));
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com2");
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    EXPECT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() == other.Services().size(); }));
    // The half frame went with its device: no entry carries its bytes.
    for (const auto& [label, sid] : h.Entries(IDC_SERVICES_1))
        EXPECT_EQ(label.find("Half"), std::string::npos) << label;
}

// Unlike a hang-up, a port switch keeps the open frame. "*0,6,0,1,513,Al" read from device 1 plus
// "pha\r" from device 2 make the single entry Alpha, 513.
TEST(ReceiveThread, FrameBegunOnOneDeviceEndsOnTheNext)
{
    PanelHarness h;
    PtyPeer first, second;
    h.home.LinkDevice(1, first.slavePath());
    h.home.LinkDevice(2, second.slavePath());
    h.StorePort(1);
    h.Start();
    first.Write("*0,6,0,1,513,Al");
    // Switching only after the first half has been read makes sure the two halves really come
    // through different devices.
    ASSERT_TRUE(WaitUntil([&] { return first.SlavePending() == 0; }))
        << "the receive thread never took the first half";
    h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "2"));
    h.Command(ID_SETTINGS_SERIAL_PORT);
    second.Write("pha\r");
    ASSERT_TRUE(h.PumpUntil([&] { return !h.Entries(IDC_SERVICES_1).empty(); }));
    EXPECT_EQ(h.Entries(IDC_SERVICES_1), (std::vector<std::pair<std::string, int>>{{"Alpha", 513}}));
}

TEST(ReceiveThread, StartsOnceAndWaitsQuietlyWithoutADevice)
{
    PanelHarness h;
    PtyPeer line;
    // ThreadStartedBy gives the system id of the thread StartOn creates, which the CPU measurement
    // needs; the HANDLE is kept separately for identity.
    const pid_t receiveThread = ThreadStartedBy([&] { h.StartOn(line.slavePath()); });
    HANDLE thread = h.panel->receiveThread;
    ASSERT_NE(thread, nullptr);
    // A second start returns 1 and keeps the same handle.
    EXPECT_EQ(h.panel->StartReceiveThread(), 1);
    EXPECT_EQ(h.panel->receiveThread, thread);

    // Closing the port leaves the thread alive with no device to read.
    h.panel->serialPort.Close();
    ASSERT_NE(receiveThread, 0);
    EXPECT_LT(ThreadCpuShareWhileIdle(receiveThread, 1000ms), 0.01)
        << "no device: the thread must sleep, not poll";
    ASSERT_EQ(h.panel->ConnectPort("com1"), 1);
    EXPECT_EQ(h.panel->receiveThread, thread) << "reconnecting never restarts the thread";
    line.Write("*1,25,0,4,1,9,0,0\r");
    EXPECT_TRUE(h.PumpUntil([&] { return h.panel->settings[0].rfDebounceSec == 9; }));
}

TEST(ReceiveThread, FramesQueuedWhenThePanelEndsAreDropped)
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    std::string flood;
    // 2000 frames are written so that some are still queued for the user-interface thread when the
    // panel ends.
    for (int i = 0; i < 2000; ++i) flood += "*0,6,0,1," + std::to_string(i) + ",S\r";
    line.Write(flood);
    h.Command(ID_PROJECT_EXIT);
    h.panel->DestroyDialogWindow();
    EXPECT_EQ(h.panel->receiveThread, nullptr) << "the thread is stopped when the panel ends";
    EXPECT_EQ(h.panel->serialPort.handle.load(), nullptr);
    // Destroying the panel with frames still queued must not run them (the sanitizer build
    // would catch a use after free here).
    h.Stop();
    // Pumping after Stop gives any queued frame a chance to run against the destroyed panel.
    h.Pump(100);
}

} // namespace
