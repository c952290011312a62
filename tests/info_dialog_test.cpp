// The Information command and dialog: the queries that go out before it shows, what its edits
// and bars show from the panel's records, and the ways it ends.
#include "panel/info_dlg.h"
#include "protocol/protocol_numbers.h"
#include "res/resource.h"
#include "support/panel_on_simulator.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The nine frames the Information command writes, each "*", an address, a comma, a command and CR:
// one version query to address 0, then commands 1, 4, 8 and 15 for tuners 1 and 2. The replies to
// 1, 4 and 15 fill the versions, the modes and the frequency and level, as
// RepliesWhileOpenShowOnTheNextTick shows.
const std::string kInfoFrames = "*0,1\r*1,1\r*2,1\r*1,4\r*2,4\r*1,8\r*2,8\r*1,15\r*2,15\r";

// The seven text edits checked for emptiness and for greying. The two level bars are checked apart
// from them because they hold a position rather than text.
constexpr int kEditIds[] = {IDC_SYSTEM_VERSION, IDC_FIRMWARE_1,  IDC_FIRMWARE_2, IDC_MODE_1,
                            IDC_MODE_2,         IDC_FREQUENCY_1, IDC_FREQUENCY_2};

// Returns a control's text. A missing id records a non-fatal failure and gives an empty string, so
// the test goes on and reports every bad id.
std::string Text(const CDialog& dialog, int id)
{
    CString text;
    CWnd* control = dialog.GetDlgItem(id);
    if (!control)
        ADD_FAILURE() << "no control " << id;
    else
        control->GetWindowText(text);
    return text.str();
}

// Reads a progress bar's position with PBM_GETPOS. A missing bar records a failure and returns -1,
// a value no check in these tests expects.
int Bar(const CDialog& dialog, int id)
{
    CWnd* control = dialog.GetDlgItem(id);
    if (!control) {
        ADD_FAILURE() << "no bar " << id;
        return -1;
    }
    return static_cast<int>(control->SendMessage(PBM_GETPOS));
}

// One refresh, as the dialog's own timer gives it.
void Tick(CDialog& dialog) { dialog.SendMessage(WM_TIMER, CInfoDlg::kRefreshTimer); }

// ---- The queries -----------------------------------------------------------------------

class InfoOnALine : public testing::Test {
protected:
    // Links com1 to the pty's slave end and starts the panel. The 50 ms of silence asserted at
    // start means any bytes a test reads later were written by the command under test.
    void SetUp() override
    {
        h.home.LinkDevice(1, line.slavePath());
        h.StorePort(1);
        h.Start();
        ASSERT_EQ(h.Title(), kConnectedOnCom1);
        ASSERT_EQ(line.ReadFor(50), "") << "nothing goes out at start-up";
    }

    PtyPeer line;
    PanelHarness h;
};

TEST_F(InfoOnALine, NineQueriesLeaveBeforeTheDialogShowsEachTime)
{
    // The command is run twice, which shows that the queries go out on every opening and not only
    // the first.
    for (int round = 1; round <= 2; ++round) {
        std::string before;
        bool ran = false;
        // This callback runs once the dialog is up. Reading all nine frames here, while IsEnded is
        // still false, proves they were written before the dialog showed.
        h.op.InDialog([&](CDialog& dialog) {
            ran = true;
            // Waits for the full length of kInfoFrames, or at most 2000 ms.
            before = line.ReadUntil(kInfoFrames.size(), 2000);
            EXPECT_FALSE(dialog.IsEnded());
            dialog.OnCommand(IDOK, 0);
        });
        h.Command(ID_TUNER_INFORMATION);
        ASSERT_TRUE(ran) << "round " << round;
        EXPECT_EQ(before, kInfoFrames) << "round " << round;
        // After the dialog has closed, 600 ms of silence shows that nothing further goes out, so
        // its refresh ticks only read the panel's records.
        EXPECT_EQ(line.ReadFor(600), "") << "the dialog itself sends nothing, round " << round;
    }
    // Each opening adds exactly one prompt: a dialog captioned Information.
    ASSERT_EQ(h.op.prompts.size(), 2u);
    for (const Prompt& p : h.op.prompts) {
        EXPECT_EQ(p.kind, Prompt::Dialog);
        EXPECT_EQ(p.caption, "Information");
        EXPECT_EQ(p.templateId, 142u);
    }
    // leftOpen of zero means no dialog was still open when the command returned.
    EXPECT_EQ(h.op.leftOpen, 0);
}

TEST(InfoWithoutADevice, TheDialogStillOpens)
{
    PanelHarness h;
    // com1 is linked to a path that does not exist, so the panel starts not connected.
    h.home.LinkDevice(1, h.home.path() + "/no-such-device");
    h.StorePort(1);
    h.Start();
    ASSERT_EQ(h.Title(), kNotConnectedOnCom1);
    const size_t promptsBefore = h.op.prompts.size();
    std::string shownCaption;
    h.op.InDialog([&](CDialog& dialog) {
        CString caption;
        dialog.GetWindowText(caption);
        shownCaption = caption.str();
        // With no replies a tick still fills the frequency, showing 0 kHz as "0.000 MHz".
        Tick(dialog);
        EXPECT_EQ(Text(dialog, IDC_FREQUENCY_1), "0.000 MHz");
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(shownCaption, "Information");
    // Exactly one prompt is added, so no error message came before the dialog.
    ASSERT_EQ(h.op.prompts.size(), promptsBefore + 1) << "no message comes with it";
    EXPECT_EQ(h.op.prompts.back().kind, Prompt::Dialog);
    EXPECT_EQ(h.op.prompts.back().templateId, static_cast<UINT>(IDD_INFO));
    EXPECT_EQ(h.op.leftOpen, 0);
}

// ---- What the dialog shows ---------------------------------------------------------------

TEST_F(InfoOnALine, EmptyUntilTheFirstTickAndEmptyTextsWithoutReplies)
{
    bool ran = false;
    h.op.InDialog([&](CDialog& dialog) {
        ran = true;
        // Before the first tick every edit is empty and both bars read 0, so the values come from
        // the timer and not from opening.
        for (int id : kEditIds)
            EXPECT_EQ(Text(dialog, id), "") << "control " << id << " before the first tick";
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_1), 0);
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_2), 0);
        // The dialog's own timer: the frequency edits fill on its first tick.
        ASSERT_TRUE(h.PumpUntil([&] { return Text(dialog, IDC_FREQUENCY_2) == "0.000 MHz"; }, 3000));
        EXPECT_EQ(Text(dialog, IDC_FREQUENCY_1), "0.000 MHz");
        // No reply came: no versions, and a mode of -1 has no text.
        for (int id : {IDC_SYSTEM_VERSION, IDC_FIRMWARE_1, IDC_FIRMWARE_2, IDC_MODE_1, IDC_MODE_2})
            EXPECT_EQ(Text(dialog, id), "") << "control " << id;
        // Without a service reply the mode stays -1, which has no text, so the mode edits stay
        // empty.
        EXPECT_EQ(h.panel->status[0].mode, -1);
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_1), 0);
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_TRUE(ran);
}

TEST_F(InfoOnALine, ModeTable)
{
    struct Case {
        int mode;
        const char* text;
    };
    // Modes 1, 2 and 4 show DAB+, FM and OFF, while 0 and 3 both show Failed. The table ends on
    // mode 1 so that the loop at 712 can expect DAB+ to remain.
    const Case cases[] = {{1, "DAB+"}, {0, "Failed"}, {2, "FM"}, {3, "Failed"}, {4, "OFF"}, {1, "DAB+"}};
    h.op.InDialog([&](CDialog& dialog) {
        for (int t = 0; t < 2; ++t) {
            const int editId = t == 0 ? IDC_MODE_1 : IDC_MODE_2;
            const int otherId = t == 0 ? IDC_MODE_2 : IDC_MODE_1;
            // The other tuner's text is captured first; setting one tuner's mode must not touch
            // it.
            const std::string other = Text(dialog, otherId);
            for (const Case& c : cases) {
                h.panel->status[t].mode = c.mode;
                Tick(dialog);
                EXPECT_EQ(Text(dialog, editId), c.text) << "tuner " << t + 1 << " mode " << c.mode;
                EXPECT_EQ(Text(dialog, otherId), other) << "the other tuner keeps its text";
            }
            // Modes without a text leave what was shown.
            for (int mode : {5, -1, 99}) {
                h.panel->status[t].mode = mode;
                Tick(dialog);
                EXPECT_EQ(Text(dialog, editId), "DAB+") << "tuner " << t + 1 << " mode " << mode;
            }
        }
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(h.op.leftOpen, 0);
}

TEST_F(InfoOnALine, FrequencyAndLevelTables)
{
    struct Case {
        int kHz;
        const char* text;
    };
    // The frequency is shown as kHz / 1000 with three decimals: 180064 shows "180.064 MHz", 1005
    // shows "1.005 MHz" and 0 shows "0.000 MHz".
    const Case frequencies[] = {{95000, "95.000 MHz"}, {180064, "180.064 MHz"}, {225648, "225.648 MHz"},
                                {87550, "87.550 MHz"}, {1005, "1.005 MHz"},     {0, "0.000 MHz"}};
    // Pairs of {level set, bar position expected}. Levels up to 8 show as given, while 12 shows 8.
    const int levels[][2] = {{0, 0}, {4, 4}, {8, 8}, {12, 8}, {3, 3}};
    h.op.InDialog([&](CDialog& dialog) {
        for (int t = 0; t < 2; ++t) {
            const int editId = t == 0 ? IDC_FREQUENCY_1 : IDC_FREQUENCY_2;
            const int barId = t == 0 ? IDC_LEVEL_1 : IDC_LEVEL_2;
            for (const Case& c : frequencies) {
                h.panel->status[t].frequencyKHz = c.kHz;
                Tick(dialog);
                EXPECT_EQ(Text(dialog, editId), c.text) << "tuner " << t + 1 << ", " << c.kHz << " kHz";
            }
            for (const auto& [level, shown] : levels) {
                h.panel->status[t].signalLevel = level;
                Tick(dialog);
                EXPECT_EQ(Bar(dialog, barId), shown) << "tuner " << t + 1 << ", level " << level;
            }
        }
        // Each tuner's values go to its own controls.
        h.panel->status[0].frequencyKHz = 180064;
        h.panel->status[1].frequencyKHz = 87550;
        h.panel->status[0].signalLevel = 2;
        h.panel->status[1].signalLevel = 7;
        h.panel->status[0].firmwareVersion = "A 1.0";
        h.panel->status[1].firmwareVersion = "B 2.0";
        h.panel->systemVersion = "SYS 3";
        Tick(dialog);
        EXPECT_EQ(Text(dialog, IDC_FREQUENCY_1), "180.064 MHz");
        EXPECT_EQ(Text(dialog, IDC_FREQUENCY_2), "87.550 MHz");
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_1), 2);
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_2), 7);
        EXPECT_EQ(Text(dialog, IDC_FIRMWARE_1), "A 1.0");
        EXPECT_EQ(Text(dialog, IDC_FIRMWARE_2), "B 2.0");
        EXPECT_EQ(Text(dialog, IDC_SYSTEM_VERSION), "SYS 3");
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(h.op.leftOpen, 0);
}

TEST_F(InfoOnALine, RepliesWhileOpenShowOnTheNextTick)
{
    h.op.InDialog([&](CDialog& dialog) {
        ASSERT_EQ(line.ReadUntil(kInfoFrames.size(), 2000), kInfoFrames);
        // Per the shown results, the field after the 0 in a command 4 reply is the mode (1 shows
        // DAB+, 2 shows FM), and a command 15 reply carries a frequency then a level. Tuner 2's
        // level of 12 shows as 8, as in the level table.
        line.Write(
            "*0,1,0,TQ5MD 9.9\r*1,1,0,DAB 1.2\r*2,1,0,FM 3.4\r*1,4,0,1,3,1,0,Classic\r*2,4,0,2,0,0,1,Meadow\r"
            "*1,15,0,2,180064,8\r*2,15,0,1,1005,12\r");
        // The last reply's frequency is waited for, so every earlier reply in the same write has
        // been shown by then.
        ASSERT_TRUE(h.PumpUntil([&] { return Text(dialog, IDC_FREQUENCY_2) == "1.005 MHz"; }, 3000));
        EXPECT_EQ(Text(dialog, IDC_SYSTEM_VERSION), "TQ5MD 9.9");
        EXPECT_EQ(Text(dialog, IDC_FIRMWARE_1), "DAB 1.2");
        EXPECT_EQ(Text(dialog, IDC_FIRMWARE_2), "FM 3.4");
        EXPECT_EQ(Text(dialog, IDC_MODE_1), "DAB+");
        EXPECT_EQ(Text(dialog, IDC_MODE_2), "FM");
        EXPECT_EQ(Text(dialog, IDC_FREQUENCY_1), "180.064 MHz");
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_1), 8);
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_2), 8);

        // Standby replies: 4 shows OFF, 5 has no text and leaves it.
        line.Write("*2,20,0,4\r*2,15,0,1,87550,2\r");
        ASSERT_TRUE(h.PumpUntil([&] { return Text(dialog, IDC_FREQUENCY_2) == "87.550 MHz"; }, 3000));
        EXPECT_EQ(Text(dialog, IDC_MODE_2), "OFF");
        line.Write("*2,20,0,5\r*2,15,0,1,95000,2\r");
        ASSERT_TRUE(h.PumpUntil([&] { return Text(dialog, IDC_FREQUENCY_2) == "95.000 MHz"; }, 3000));
        // Mode 5 is stored in the record, yet the edit keeps OFF.
        EXPECT_EQ(h.panel->status[1].mode, 5);
        EXPECT_EQ(Text(dialog, IDC_MODE_2), "OFF");
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(h.op.leftOpen, 0);
}

// ---- Against the simulated module ------------------------------------------------------

class InfoAgainstSimulator : public PanelOnSimulator {};

TEST_F(InfoAgainstSimulator, ShowsTheModuleWithinASecond)
{
    // Tuner 1 is set to 95000 kHz at level 6 and tuner 2 to 1005 kHz at level 3; the simulator
    // starts with tuner 1 in DAB and tuner 2 in FM.
    sim.SetSignal(1, 95000, 6);
    sim.SetSignal(2, 1005, 3);
    const CSimTunerState t1 = sim.Tuner(1);
    const CSimTunerState t2 = sim.Tuner(2);
    ASSERT_EQ(t1.mode, kModeDab);
    ASSERT_EQ(t2.mode, kModeFm);
    bool shown = false;
    h.op.InDialog([&](CDialog& dialog) {
        // The dialog refreshes every half second, so two ticks must have shown the replies.
        shown = h.PumpUntil(
            [&] {
                return Text(dialog, IDC_SYSTEM_VERSION) == sim.ModuleVersion()
                       && Text(dialog, IDC_FIRMWARE_1) == t1.firmwareVersion
                       && Text(dialog, IDC_FIRMWARE_2) == t2.firmwareVersion
                       && Text(dialog, IDC_MODE_1) == "DAB+" && Text(dialog, IDC_MODE_2) == "FM"
                       && Text(dialog, IDC_FREQUENCY_1) == "95.000 MHz"
                       && Text(dialog, IDC_FREQUENCY_2) == "1.005 MHz" && Bar(dialog, IDC_LEVEL_1) == 6
                       && Bar(dialog, IDC_LEVEL_2) == 3;
            },
            1000);
        // On timeout the failure lists every control's value, so the one that lagged can be seen.
        if (!shown) {
            ADD_FAILURE() << "shown after a second: version '" << Text(dialog, IDC_SYSTEM_VERSION)
                          << "', firmware '" << Text(dialog, IDC_FIRMWARE_1) << "' / '"
                          << Text(dialog, IDC_FIRMWARE_2) << "', modes '" << Text(dialog, IDC_MODE_1)
                          << "' / '" << Text(dialog, IDC_MODE_2) << "', frequencies '"
                          << Text(dialog, IDC_FREQUENCY_1) << "' / '" << Text(dialog, IDC_FREQUENCY_2)
                          << "', bars " << Bar(dialog, IDC_LEVEL_1) << " / " << Bar(dialog, IDC_LEVEL_2);
        }
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_TRUE(shown);
    // The simulator receives the same nine queries as kInfoFrames, in order, without the "*" and
    // the CR.
    ASSERT_TRUE(sim.WaitForFrames(9, std::chrono::seconds(2)));
    EXPECT_EQ(sim.ReceivedFrames(),
              (std::vector<std::string>{"0,1", "1,1", "2,1", "1,4", "2,4", "1,8", "2,8", "1,15", "2,15"}));
    ASSERT_EQ(h.op.prompts.size(), 1u);
    EXPECT_EQ(h.op.prompts[0].caption, "Information");
    EXPECT_EQ(h.op.prompts[0].templateId, 142u);
}

// The line goes while the dialog is open: a line under its controls says so and the values
// show greyed; a module that comes back is asked the nine queries again and its values show.
TEST_F(InfoAgainstSimulator, TheDialogKnowsTheLineAndAsksAgainWhenItComesBack)
{
    // A second module with its own version and tuner-1 signal, so the values shown after the
    // reconnect can be told apart from the first module's.
    CModuleSimulator back;
    back.SetModuleVersion("TQ5MD 9.90");
    back.SetSignal(1, 225648, 8);
    back.Start();
    std::string noteWhileLost, noteAfter, versionAfter, frequencyAfter;
    // The greyed and enabled flags are built up with AND and so start true. An early return at the
    // note wait leaves noteWhileLost empty, and the check on it then fails.
    bool greyedWhileLost = true, enabledAfter = true, enabledBefore = false;
    h.op.InDialog([&](CDialog& dialog) {
        CWnd* note = dialog.GetDlgItem(IDC_LINE_NOTE);
        ASSERT_NE(note, nullptr);
        ASSERT_TRUE(
            h.PumpUntil([&] { return Text(dialog, IDC_SYSTEM_VERSION) == sim.ModuleVersion(); }, 3000));
        enabledBefore = dialog.GetDlgItem(IDC_SYSTEM_VERSION)->widget()->isEnabled()
                        && Text(dialog, IDC_LINE_NOTE).empty();
        // Stopping the module and pointing com1 at a missing path loses the line while the dialog
        // is open.
        sim.Stop();
        h.home.LinkDevice(1, h.home.path() + "/unplugged");
        // A plain return instead of an assertion lets the checks after the command report what was
        // captured.
        if (!h.PumpUntil([&] { return !Text(dialog, IDC_LINE_NOTE).empty(); }, 3000)) return;
        noteWhileLost = Text(dialog, IDC_LINE_NOTE);
        for (int id : kEditIds)
            greyedWhileLost = greyedWhileLost && !dialog.GetDlgItem(id)->widget()->isEnabled();
        for (int id : {IDC_LEVEL_1, IDC_LEVEL_2})
            greyedWhileLost = greyedWhileLost && !dialog.GetDlgItem(id)->widget()->isEnabled();
        EXPECT_EQ(Text(dialog, IDC_SYSTEM_VERSION), sim.ModuleVersion()) << "the old values stay, greyed";

        // Relinking com1 to the second module reconnects the panel, and the nine queries go out
        // again while the dialog is open.
        h.home.LinkDevice(1, back.SlavePath());
        h.PumpUntil([&] { return Text(dialog, IDC_SYSTEM_VERSION) == "TQ5MD 9.90"; }, 3000);
        // 600 ms is longer than one half-second refresh, so the note and the enabled state seen
        // next reflect the reconnection.
        h.Pump(600);
        noteAfter = Text(dialog, IDC_LINE_NOTE);
        versionAfter = Text(dialog, IDC_SYSTEM_VERSION);
        frequencyAfter = Text(dialog, IDC_FREQUENCY_1);
        for (int id : kEditIds) enabledAfter = enabledAfter && dialog.GetDlgItem(id)->widget()->isEnabled();
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_TRUE(enabledBefore);
    EXPECT_EQ(noteWhileLost, "Not connected: the values above are not current.");
    EXPECT_TRUE(greyedWhileLost);
    EXPECT_EQ(back.ReceivedFrames(),
              (std::vector<std::string>{"0,1", "1,1", "2,1", "1,4", "2,4", "1,8", "2,8", "1,15", "2,15"}));
    EXPECT_EQ(noteAfter, "");
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(versionAfter, "TQ5MD 9.90");
    EXPECT_EQ(frequencyAfter, "225.648 MHz");
    // Closed, a reconnect asks nothing.
    back.Stop();
    h.home.LinkDevice(1, h.home.path() + "/unplugged");
    ASSERT_TRUE(h.PumpUntil([&] { return h.Title() == kNotConnectedOnCom1; }));
    CModuleSimulator third;
    third.Start();
    h.home.LinkDevice(1, third.SlavePath());
    ASSERT_TRUE(h.PumpUntil([&] { return h.Title() == kConnectedOnCom1; }));
    h.Pump(200);
    EXPECT_TRUE(third.ReceivedFrames().empty());
}

// Opened while not connected: the note is there from the start.
TEST(InfoWithoutADevice, TheNoteShowsFromTheStart)
{
    PanelHarness h;
    h.home.LinkDevice(1, h.home.path() + "/no-such-device");
    h.StorePort(1);
    h.Start();
    std::string note;
    bool greyed = false;
    h.op.InDialog([&](CDialog& dialog) {
        // The note and the greying are read before any tick, so both are set when the dialog
        // opens.
        note = Text(dialog, IDC_LINE_NOTE);
        greyed = !dialog.GetDlgItem(IDC_FREQUENCY_1)->widget()->isEnabled();
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(note, "Not connected: the values above are not current.");
    EXPECT_TRUE(greyed);
}

TEST_F(InfoAgainstSimulator, AModeWithoutTextLeavesThePreviousOne)
{
    h.op.InDialog([&](CDialog& dialog) {
        // Mode 5 is tried by two routes: an unsolicited Standby reply, and the module's own answer
        // to a Get Service query.
        ASSERT_TRUE(h.PumpUntil(
            [&] { return Text(dialog, IDC_MODE_1) == "DAB+" && Text(dialog, IDC_MODE_2) == "FM"; }, 3000));
        // A Standby reply with mode 5, then a signal reply whose frequency shows a later tick.
        sim.SendRaw("*1,20,0,5\r*1,15,0,2,87550,1\r");
        ASSERT_TRUE(h.PumpUntil([&] { return Text(dialog, IDC_FREQUENCY_1) == "87.550 MHz"; }, 3000));
        EXPECT_EQ(h.panel->status[0].mode, 5);
        EXPECT_EQ(Text(dialog, IDC_MODE_1), "DAB+");

        // The module's own Get Service answer with mode 5, asked for by the panel.
        sim.SetMode(2, 5);
        sim.SetSignal(2, 225648, 5);
        h.panel->SendSimpleCommand(2, kCmdGetService);
        h.panel->SendSimpleCommand(2, kCmdGetSignal);
        ASSERT_TRUE(h.PumpUntil([&] { return Text(dialog, IDC_FREQUENCY_2) == "225.648 MHz"; }, 3000));
        EXPECT_EQ(h.panel->status[1].mode, 5);
        EXPECT_EQ(Text(dialog, IDC_MODE_2), "FM");
        EXPECT_EQ(Bar(dialog, IDC_LEVEL_2), 5);
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(h.op.leftOpen, 0);
}

// ---- Ending the dialog -------------------------------------------------------------------

struct PanelState {
    // The panel's visible state compared before and after the dialog: the title, both service
    // lists as (string, value) pairs, their selections, the tuners' settings, the edit and check
    // texts, and the modified flag. The defaulted == compares every field.
    std::string title;
    std::vector<std::pair<std::string, int>> services1, services2;
    int selection1, selection2;
    std::vector<int> settings;
    std::vector<std::string> texts;
    int modified;
    bool operator==(const PanelState&) const = default;
};

PanelState Snapshot(const PanelHarness& h)
{
    PanelState s;
    s.title = h.Title();
    s.services1 = h.Entries(IDC_SERVICES_1);
    s.services2 = h.Entries(IDC_SERVICES_2);
    s.selection1 = h.Selection(IDC_SERVICES_1);
    s.selection2 = h.Selection(IDC_SERVICES_2);
    // Six settings per tuner, appended in a fixed order, so the vectors compare element by
    // element.
    for (const TunerSettings& t : h.panel->settings)
        s.settings.insert(s.settings.end(),
                          {t.lock, t.monitorDls, t.logDls, t.rfDebounceSec, t.serviceId, t.monitorDlsSec});
    for (int id :
         {IDC_SID_1, IDC_SID_2, IDC_RF_DEBOUNCE_1, IDC_RF_DEBOUNCE_2, IDC_MONITOR_SEC_1, IDC_MONITOR_SEC_2})
        s.texts.push_back(h.Text(id));
    // Check states are stored as decimal strings after the six edit texts, in the same vector.
    for (int id :
         {IDC_LOCK_1, IDC_LOCK_2, IDC_LOG_DLS_1, IDC_LOG_DLS_2, IDC_MONITOR_DLS_1, IDC_MONITOR_DLS_2})
        s.texts.push_back(std::to_string(h.Check(id)));
    s.modified = h.panel->modified;
    return s;
}

class InfoEnds : public InfoAgainstSimulator {
protected:
    // Gives the panel state worth comparing: a service id for tuner 1, the service lists filled
    // from the simulator, and a downloaded project. The monitor seconds of "60" mark that the
    // download has arrived, and the lists are awaited again after it. The selection must not be
    // LB_ERR.
    void SetUp() override
    {
        InfoAgainstSimulator::SetUp();
        h.panel->settings[0].serviceId = 49157;
        h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
        ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_2).size() == sim.Services().size(); }));
        h.Command(ID_TUNER_DOWNLOAD_PROJECT);
        ASSERT_TRUE(h.PumpUntil([&] { return h.Text(IDC_MONITOR_SEC_2) == "60"; }));
        ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_2).size() == sim.Services().size(); }));
        ASSERT_NE(h.Selection(IDC_SERVICES_1), static_cast<int>(LB_ERR));
        before = Snapshot(h);
    }

    // Opens the dialog, lets it show the module, ends it with `end`; returns how it ended.
    INT_PTR RunAndEnd(const std::function<void(CDialog&)>& end)
    {
        // Start at -1 and false, so a callback that never runs fails the checks that follow.
        INT_PTR result = -1;
        bool ended = false;
        h.op.InDialog([&](CDialog& dialog) {
            // Waits until the replies show, so the dialog ends while it is displaying the module.
            EXPECT_TRUE(h.PumpUntil([&] { return Text(dialog, IDC_MODE_2) == "FM"; }, 3000));
            end(dialog);
            // IsEnded and Result are read straight after the step, so each step must have ended
            // the dialog before it returns.
            ended = dialog.IsEnded();
            result = dialog.Result();
        });
        h.Command(ID_TUNER_INFORMATION);
        EXPECT_TRUE(ended) << "the dialog was still open after the step";
        EXPECT_EQ(h.op.leftOpen, 0);
        // The replies to the queries come in after the dialog, and change nothing shown. A
        // signal query sent now is answered after them, so its reply marks their end.
        EXPECT_NE(h.panel->status[1].frequencyKHz, kMarkKHz);
        // The simulator answers in order, so once this signal reply sets the mark, the late
        // replies to the nine queries have been handled. Status frequency is not part of
        // PanelState, so the snapshot must still equal the one taken before.
        sim.SetSignal(2, kMarkKHz, 5);
        h.panel->SendSimpleCommand(2, kCmdGetSignal);
        EXPECT_TRUE(h.PumpUntil([&] { return h.panel->status[1].frequencyKHz == kMarkKHz; }));
        EXPECT_EQ(Snapshot(h), before);
        return result;
    }

    // A frequency shown as "225.648 MHz"; it serves only as a marker.
    static constexpr int kMarkKHz = 225648;
    PanelState before;
};

// The five ways out: the Exit button by command and by Enter, the Cancel command, Escape and
// the close box. Each gives its result and leaves the panel as it was.
struct Ending {
    // name serves as the test's suffix and its printed form, end performs the step on the open
    // dialog, and result is the Result() expected afterwards.
    const char* name;
    std::function<void(PanelHarness&, CDialog&)> end;
    INT_PTR result;
};

// Exit and Enter on Exit give IDOK; the Cancel command, Escape and the close box give IDCANCEL.
const Ending kEndings[] = {
    {"Exit", [](PanelHarness&, CDialog& d) { d.OnCommand(IDOK, 0); }, IDOK},
    {"EnterOnExit",
     [](PanelHarness&, CDialog& d) {
         // Enter is pressed only after the IDOK button is shown to read EXIT and to hold focus, so
         // the Enter acts on that button.
         CWnd* exit = d.GetDlgItem(IDOK);
         ASSERT_NE(exit, nullptr);
         CString label;
         exit->GetWindowText(label);
         EXPECT_EQ(label.str(), "EXIT");
         exit->SetFocus();
         EXPECT_EQ(d.widget()->focusWidget(), exit->widget());
         d.PressEnter();
     },
     IDOK},
    {"TheCancelCommand", [](PanelHarness&, CDialog& d) { d.OnCommand(IDCANCEL, 0); }, IDCANCEL},
    {"Escape",
     [](PanelHarness&, CDialog& d) {
         // Escape is sent as a key press to the dialog's widget, as the keyboard would deliver it.
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(d.widget(), &escape);
     },
     IDCANCEL},
    {"TheCloseBox",
     [](PanelHarness& h, CDialog& d) {
         // Unlike the other steps, the close is awaited by pumping events for up to 2000 ms until
         // the dialog reports ended, so IsEnded is already true when RunAndEnd reads it.
         d.SendMessage(WM_CLOSE);
         EXPECT_TRUE(h.PumpUntil([&] { return d.IsEnded(); }, 2000));
     },
     IDCANCEL},
};

// Lets gtest print an Ending by its name in messages instead of as raw bytes.
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class InfoEndsBy : public InfoEnds, public testing::WithParamInterface<Ending> {};

TEST_P(InfoEndsBy, ItsResultAndNothingChanged)
{
    // Runs the parameter's step inside RunAndEnd, which also checks that the panel is unchanged,
    // and compares the dialog's result with the one expected.
    EXPECT_EQ(RunAndEnd([&](CDialog& d) { GetParam().end(h, d); }), GetParam().result);
}

// Each test is named after its Ending; gtest requires these names to be unique and made of
// letters, digits and underscores, which the five names are.
INSTANTIATE_TEST_SUITE_P(Info, InfoEndsBy, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
