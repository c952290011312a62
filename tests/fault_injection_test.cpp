// Faults on the line against the running panel: hang-ups, reconnection, noise, overlong
// frames, and floods of replies while the operator opens a project, reads the Information
// dialog or ends the panel. After each, the valid frames must be applied in arrival order and
// the receive thread must be quiet. Ordering is visible through sorted lists: entries with
// equal texts keep the order in which they were added, so a run of services all labelled
// "Same" shows the order their replies were applied in.
#include "panel/info_dlg.h"
#include "res/resource.h"
#include "support/panel_on_simulator.h"
#include "support/same_label.h"
#include "support/threads_seen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using namespace std::chrono_literals;

std::vector<int> Range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}

std::vector<std::pair<std::string, int>> SortedEntries(std::vector<CSimService> services)
{
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::stable_sort(services.begin(), services.end(), [&](const CSimService& a, const CSimService& b) {
        return lower(a.label) < lower(b.label);
    });
    std::vector<std::pair<std::string, int>> entries;
    for (const CSimService& s : services) entries.emplace_back(s.label, static_cast<int>(s.sid));
    return entries;
}

class FaultOnTheLine : public PanelOnSimulator {
protected:
    // Waits until list 1 holds at least `count` entries.
    bool ListReaches(size_t count)
    {
        return h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() >= count; }, 10000);
    }
};

// ---- Hang-up and reconnection -----------------------------------------------------------

// Ten whole frames, then `tail` (what the line carried after them), then a hang-up; then the
// module comes back as a new device under the same name and the operator picks com1 again.
void HangUpThenReconnect(PanelHarness& h, CModuleSimulator& sim, pid_t receiveThread, const std::string& tail)
{
    sim.SendRaw(SameLabelServices(101, 110) + tail);
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() == 10; }));
    // The tail went out with the frames; it has reached the receive thread once nothing waits.
    ASSERT_TRUE(WaitUntil([&] { return PendingInput(sim.SlavePath()) == 0; }));
    sim.HangUp();
    ASSERT_TRUE(h.PumpUntil([&] { return h.Title() == kNotConnectedOnCom1; }));
    ASSERT_NE(receiveThread, 0);
    EXPECT_LT(ThreadCpuShareWhileIdle(receiveThread, 1000ms), 0.05)
        << "a hung-up line must not keep the receive thread busy";
    EXPECT_EQ(SameSids(h.Entries(IDC_SERVICES_1)), Range(101, 110));

    CModuleSimulator back;
    back.Start();
    back.LinkAs(1, h.home.path());
    h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "1"));
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(h.Title(), kConnectedOnCom1);
    // A frame the hang-up left open went with its device: the new line's first CR ends
    // nothing, and the next whole frame is taken as it is.
    back.SendRaw("\r" + SameLabelServices(111, 111));
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() == 11; }));
    EXPECT_EQ(SameSids(h.Entries(IDC_SERVICES_1)), Range(101, 111));
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_2).size() == back.Services().size(); }));
    EXPECT_EQ(h.Entries(IDC_SERVICES_1), SortedEntries(back.Services()));
    EXPECT_EQ(h.Entries(IDC_SERVICES_2), SortedEntries(back.Services()));
}

TEST_F(FaultOnTheLine, HangUpBetweenFramesThenTheSameNameOnANewDevice)
{
    HangUpThenReconnect(h, sim, receiveThread, "");
}

TEST_F(FaultOnTheLine, HangUpMidFrameThenTheSameNameOnANewDevice)
{
    HangUpThenReconnect(h, sim, receiveThread, "*0,6,0,11,999,Same");
}

// ---- Damaged input ----------------------------------------------------------------------

TEST_F(FaultOnTheLine, NoiseBurstsBetweenFramesLoseNoValidFrame)
{
    std::mt19937 random(23);
    std::string line;
    for (int sid = 1; sid <= 200; ++sid) {
        std::string burst(random() % 300, '\0');
        for (char& c : burst) c = static_cast<char>(random() & 0xFF);
        // The CR closes whatever frame the burst opened, so the next one starts clean.
        line += burst + "\r" + SameLabelServices(sid, sid);
    }
    sim.SendRaw(line);
    ASSERT_TRUE(h.PumpUntil([&] {
        const std::vector<int> sids = SameSids(h.Entries(IDC_SERVICES_1));
        return !sids.empty() && sids.back() == 200;
    }));
    EXPECT_EQ(SameSids(h.Entries(IDC_SERVICES_1)), Range(1, 200));
}

TEST(FaultNoise, NoiseAfterEveryReplyLeavesTheServiceListWhole)
{
    CSimulatorOptions options;
    options.noiseBytes = 200;
    CModuleSimulator sim(options);
    sim.Start();
    PanelHarness h;
    h.StartOn(sim.SlavePath());
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_2).size() == sim.Services().size(); }));
    h.Pump(100); // nothing more arrives
    EXPECT_EQ(h.Entries(IDC_SERVICES_2), SortedEntries(sim.Services()));
}

TEST_F(FaultOnTheLine, OverlongFramesAreDroppedAndTheFramesAfterThemApplied)
{
    // Unterminated: the next '*' starts over. Terminated: the CR ends the dropped frame.
    for (const std::string& overlong :
         {"*0,6,0,1,77," + std::string(1500, 'L'), "*0,6,0,1,78," + std::string(3000, 'L') + "\r"}) {
        h.panel->serviceList[0].ResetContent();
        sim.SendRaw(overlong + SameLabelServices(1, 20));
        ASSERT_TRUE(ListReaches(20));
        h.Pump(50);
        EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 20u) << overlong.size() << " bytes";
        EXPECT_EQ(SameSids(h.Entries(IDC_SERVICES_1)), Range(1, 20)) << overlong.size() << " bytes";
    }
    sim.SendOverlong();
    sim.SendRaw("*1,25,0,4,1,17,0,0\r");
    EXPECT_TRUE(h.PumpUntil([&] { return h.panel->settings[0].rfDebounceSec == 17; }));
}

// ---- Floods -----------------------------------------------------------------------------

// Settings replies for both tuners' RF debounce: `count` pairs cycling through 1..29, then 30
// for tuner 1 and 0 for tuner 2, values no earlier frame carries.
std::string SettingsFlood(int count)
{
    std::string frames;
    for (int i = 0; i < count; ++i) {
        const std::string value = std::to_string(1 + i % 29);
        frames += "*1,25,0,4,1," + value + ",0,0\r*2,25,0,4,1," + value + ",0,0\r";
    }
    return frames + "*1,25,0,4,1,30,0,0\r*2,25,0,4,1,0,0,0\r";
}

TEST_F(FaultOnTheLine, AProjectOpenedDuringAFloodIsReadWhole)
{
    const std::string path = h.home.path() + "/site.TQ5M";
    std::ofstream(path, std::ios::binary) << "1,6,0,1,513,Alpha\r\n1,6,0,2,514,Beta Jazz\r\n"
                                             "1,25,0,1,1,0,0,0\r\n1,25,0,2,514,0,0,0\r\n1,25,0,3,0,30,0,0\r\n"
                                             "1,25,0,6,1,30,0,0\r\n2,25,0,1,0,0,0,0\r\n2,25,0,2,513,0,0,0\r\n"
                                             "2,25,0,3,1,0,0,0\r\n2,25,0,6,0,10,0,0\r\n";
    sim.SendRaw(SettingsFlood(100000));
    ASSERT_TRUE(h.PumpUntil([&] { return h.panel->settings[1].rfDebounceSec > 0; }));
    ASSERT_NE(h.panel->settings[0].rfDebounceSec, 30)
        << "the flood must still be running when the project opens";
    h.op.ChooseFile(path);
    h.Command(ID_PROJECT_OPEN);
    ASSERT_TRUE(h.PumpUntil([&] { return h.panel->settings[1].rfDebounceSec == 0; }, 60000));
    h.Pump(50);

    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project site.TQ5M  - connected on com1");
    EXPECT_EQ(h.panel->modified, 0);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1),
              (std::vector<std::pair<std::string, int>>{{"Alpha", 513}, {"Beta Jazz", 514}}));
    const TunerSettings& t1 = h.panel->settings[0];
    const TunerSettings& t2 = h.panel->settings[1];
    EXPECT_EQ(std::make_tuple(t1.lock, t1.serviceId, t1.logDls, t1.monitorDls, t1.monitorDlsSec),
              std::make_tuple(1, 514, 0, 1, 30));
    EXPECT_EQ(std::make_tuple(t2.lock, t2.serviceId, t2.logDls, t2.monitorDls, t2.monitorDlsSec),
              std::make_tuple(0, 513, 1, 0, 10));
    EXPECT_EQ(t1.rfDebounceSec, 30) << "the flood's last value wins";
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_1), "30");
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_2), "0");
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), 1);
    EXPECT_EQ(h.Selection(IDC_SERVICES_2), 0);
}

TEST_F(FaultOnTheLine, TheInformationDialogFollowsAFlood)
{
    const int last = 20000;
    std::string flood;
    for (int i = 0; i <= last; ++i)
        flood += "*1,15,0,1," + std::to_string(87500 + i) + "," + std::to_string(i % 9) + "\r*2,4,0,"
                 + std::to_string(1 + i % 2) + ",0,0,0,Label\r";
    bool shown = false;
    sim.SetSignal(2, 1234, 3);
    h.op.InDialog([&](CDialog& dialog) {
        // The module's answers to the dialog's queries come first, so the flood ends the line.
        ASSERT_TRUE(h.PumpUntil([&] { return h.panel->status[1].frequencyKHz == 1234; }));
        sim.SendRaw(flood);
        shown = h.PumpUntil(
            [&] {
                CString frequency, mode;
                dialog.GetDlgItem(IDC_FREQUENCY_1)->GetWindowText(frequency);
                dialog.GetDlgItem(IDC_MODE_2)->GetWindowText(mode);
                return frequency.str() == "107.500 MHz" && mode.str() == "DAB+";
            },
            60000);
        EXPECT_EQ(dialog.GetDlgItem(IDC_LEVEL_1)->SendMessage(PBM_GETPOS), last % 9);
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_TRUE(shown) << "the dialog shows the flood's last values";
    EXPECT_EQ(h.panel->status[0].frequencyKHz, 87500 + last);
    EXPECT_EQ(h.panel->status[1].mode, 1);
    EXPECT_EQ(h.op.leftOpen, 0);
}

TEST_F(FaultOnTheLine, ThePanelEndsInTheMiddleOfAFlood)
{
    sim.SendRaw(SameLabelServices(1, 100000));
    ASSERT_TRUE(ListReaches(100));
    h.Command(ID_PROJECT_EXIT);
    h.panel->DestroyDialogWindow();
    EXPECT_EQ(h.panel->receiveThread, nullptr) << "the thread is stopped when the panel ends";
    EXPECT_EQ(h.panel->serialPort.handle.load(), nullptr);
    EXPECT_TRUE(sim.WaitForPanelCloses(1, 2s)) << "the device is closed";
    h.Stop();
    h.Pump(100); // frames still queued for the ended panel must not run
    EXPECT_LT(CpuShareWhileIdle(500ms), 0.05);
}

} // namespace
