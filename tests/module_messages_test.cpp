// What the panel tells of the module and the line beyond its error replies: commands the
// module leaves unanswered, damaged replies, the line's own events, and what Module Messages
// keeps of them.
#include "foreign_text.h"
#include "panel/signal_monitor_dlg.h"
#include "res/resource.h"
#include "sim/module_simulator.h"
#include "support/panel_fixture.h"
#include "support/panel_on_simulator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The status line without its "hh:mm:ss  ".
std::string StatusText(const PanelHarness& h)
{
    const std::string line = h.Text(IDC_MODULE_STATUS);
    return line.size() > 10 ? line.substr(10) : line;
}

// What Tuner > Module Messages lists, newest first, each without its time.
std::vector<std::string> Listed(PanelHarness& h)
{
    std::vector<std::string> listed;
    h.op.InDialog([&](CDialog& dialog) {
        CListBox box;
        box.Attach(dialog.GetDlgItem(IDC_MESSAGE_LIST)->widget(), IDC_MESSAGE_LIST);
        for (int i = 0; i < box.GetCount(); ++i) {
            CString text;
            box.GetText(i, text);
            listed.push_back(text.str().size() > 10 ? text.str().substr(10) : text.str());
        }
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_MODULE_MESSAGES);
    return listed;
}

// ---- No answer ---------------------------------------------------------------------------

// Each command that waits for an answer, given to a line nobody answers: within 3.5 s the
// status line and Module Messages name it.
TEST(NoAnswer, EachCommandToASilentModuleIsToldWithinThreeAndAHalfSeconds)
{
    using Wait = std::function<bool()>; // the message within 3.5 s of the command
    struct Case {
        const char* command;
        std::function<bool(PanelHarness&, const Wait&)> give;
    } cases[] = {
        {"Refresh Services",
         [](PanelHarness& h, const Wait& wait) {
             h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
             return wait();
         }},
        {"Upload from TQ5MD",
         [](PanelHarness& h, const Wait& wait) {
             h.Command(IDC_UPLOAD_FROM_TQ5MD, BN_CLICKED);
             return wait();
         }},
        {"Information",
         [](PanelHarness& h, const Wait& wait) {
             bool told = false;
             h.op.InDialog([&](CDialog& dialog) {
                 told = wait();
                 dialog.OnCommand(IDOK, 0);
             });
             h.Command(ID_TUNER_INFORMATION);
             return told;
         }},
        {"Signal Monitor",
         [](PanelHarness& h, const Wait& wait) {
             h.Command(ID_TUNER_SIGNAL_MONITOR);
             const bool told = wait();
             h.panel->signalMonitor->OnCommand(IDCANCEL, 0);
             return told;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        PanelHarness h;
        PtyPeer silent;
        h.StartOn(silent.slavePath());
        const std::string expected = std::string("No answer from the module to ") + c.command + " (3 s)";
        std::string rightAfter;
        const bool told = c.give(h, [&] {
            rightAfter = StatusText(h);
            return h.PumpUntil([&] { return StatusText(h) == expected; }, 3500);
        });
        EXPECT_EQ(rightAfter, "") << "told before the wait was over";
        EXPECT_TRUE(told) << StatusText(h);
        EXPECT_FALSE(silent.ReadFor(50).empty()) << "the command went out";
        const std::vector<std::string> listed = Listed(h);
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front(), expected);
        EXPECT_EQ(h.Title(), kConnectedOnCom1) << "the title speaks of the line only";
    }
}

// The module answers, but only after the wait: the message stands and the answer is applied.
TEST(NoAnswer, ALateReplyIsStillApplied)
{
    CSimulatorOptions paced;
    paced.pace = true;
    CModuleSimulator sim(paced);
    sim.Start();
    PanelHarness h;
    h.StartOn(sim.SlavePath());
    ASSERT_EQ(h.Title(), kConnectedOnCom1);
    // Four seconds of bytes that frame nothing go out ahead of the answer.
    sim.SendNoise(4 * CModuleSimulator::kLineBytesPerSecond);
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    const std::string expected = "No answer from the module to Refresh Services (3 s)";
    ASSERT_TRUE(h.PumpUntil([&] { return StatusText(h) == expected; }, 3500)) << StatusText(h);
    EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty());
    const size_t services = sim.Services().size();
    ASSERT_GT(services, 0u);
    EXPECT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() == services; }, 10000));
    EXPECT_EQ(StatusText(h), expected);
}

// A module that answers in time is not told of, whichever command asked.
TEST(NoAnswer, AnAnswerInTimeSaysNothing)
{
    CModuleSimulator sim;
    sim.Start();
    PanelHarness h;
    h.StartOn(sim.SlavePath());
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    h.Command(IDC_UPLOAD_FROM_TQ5MD, BN_CLICKED);
    h.Command(ID_TUNER_SIGNAL_MONITOR);
    h.Pump(4000);
    h.panel->signalMonitor->OnCommand(IDCANCEL, 0);
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), "");
}

// ---- Damaged replies -------------------------------------------------------------------

// Frames that are no reply at all, or outside the module's ranges, are counted in the status
// line and listed as plain text; each is otherwise handled as before. Replies the panel merely
// does not act on are not damaged.
TEST(DamagedReplies, AreCountedForTheLastMinuteAndListedAsPlainText)
{
    PanelHarness h;
    PtyPeer peer;
    h.StartOn(peer.slavePath());
    const std::string markup = "<b>99.1</b>\tFM \xE2\x80\xAE";
    struct Frame {
        std::string text;
        std::string listed; // what Module Messages lists for it; empty: nothing
    };
    const Frame frames[] = {
        {"1,15,0,2,225648,6", ""},
        {"1,15,0,2,225648,12", "Damaged reply: 1,15,0,2,225648,12"}, // a level beyond 8
        {"2,15,0,1,95000,-1", "Damaged reply: 2,15,0,1,95000,-1"},   // and below 0
        {"5,4,0,1,0,0,0,Far", "Damaged reply: 5,4,0,1,0,0,0,Far"},   // tuner 5
        {"-1,6,0,1,513,Alpha", "Damaged reply: -1,6,0,1,513,Alpha"}, // tuner -1
        {markup, "Damaged reply: " + ForeignText(markup)},           // no reply at all
        {"", "Damaged reply: "},
        {"1,8,0,Now playing", ""},                   // a radio text: a reply the panel lets be
        {"1,4,7", "T1: Get Service = Tuner is OFF"}, // an error reply
        {"2,15,0,1,95000,0", ""},
        {"0,1,0,TQ5MD 2.0", ""}, // the last
    };
    ASSERT_NE(ForeignText(markup), markup);
    std::string bytes;
    std::vector<std::string> expected; // newest first
    for (const Frame& f : frames) {
        bytes += "*" + f.text + "\r";
        if (!f.listed.empty()) expected.insert(expected.begin(), f.listed);
    }
    peer.Write(bytes);
    const std::string summary = "6 damaged replies in the last minute";
    ASSERT_TRUE(h.PumpUntil([&] { return h.panel->systemVersion.str() == "TQ5MD 2.0"; }));
    EXPECT_EQ(StatusText(h), "T1: Get Service = Tuner is OFF;  " + summary);
    EXPECT_EQ(h.panel->status[0].signalLevel, 12) << "applied as before";
    std::vector<std::string> listed = Listed(h);
    ASSERT_GE(listed.size(), expected.size());
    listed.resize(expected.size());
    EXPECT_EQ(listed, expected);

    // A new project clears the line's message; the count stays for its minute.
    h.op.Answer(IDYES);
    h.Command(ID_PROJECT_NEW);
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), summary);
    peer.Write("*garbage\r");
    EXPECT_TRUE(
        h.PumpUntil([&] { return h.Text(IDC_MODULE_STATUS) == "7 damaged replies in the last minute"; }));
}

// ---- The line's events --------------------------------------------------------------------

// The module ended and started again: Module Messages lists the line opened, lost with the
// reason standard error gives, and back, newest first; the status line is left to the module.
TEST_F(PanelOnSimulator, TheLinesEventsAreListedWithTheReasonForALoss)
{
    const std::string first = sim.SlavePath();
    testing::internal::CaptureStderr();
    // The link goes first, so that no other pseudo-terminal can pass for the module back.
    h.home.LinkDevice(1, h.home.path() + "/unplugged");
    sim.Stop();
    const bool lost = h.PumpUntil([&] { return h.Title() == kNotConnectedOnCom1; });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lost);
    const std::string wentAway = "com1 (" + first + ") went away: ";
    const size_t at = errors.find(wentAway);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::string reason =
        errors.substr(at + wentAway.size(), errors.find('\n', at) - at - wentAway.size());
    ASSERT_FALSE(reason.empty());

    CModuleSimulator back;
    back.Start();
    h.home.LinkDevice(1, back.SlavePath());
    ASSERT_TRUE(h.PumpUntil([&] { return h.Title() == kConnectedOnCom1; }));
    const std::vector<std::string> expected = {
        "Line back: com1 (" + back.SlavePath() + ")",
        "Line lost: com1 (" + first + "): " + reason,
        "Line opened: com1 (" + first + ")",
    };
    EXPECT_EQ(Listed(h), expected);
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), "");
}

} // namespace
