// The reply interpreter: what each reply changes in the records and the controls, and what
// it must leave alone. What a text means is read in reply_parser_test.cpp.
#include "res/resource.h"
#include "support/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

// Reply hands text straight to HandleReply, bypassing the line and the receive thread, so its
// effects are visible at once. Members are destroyed in reverse order, so h goes before line.
class Interpreter : public testing::Test {
public:
    void SetUp() override { h.StartOn(line.slavePath()); }
    void Reply(const char* text) { h.panel->HandleReply(text); }
    CControlPanelDlg& p() { return *h.panel; }

    PtyPeer line;
    PanelHarness h;
};

using Entries = std::vector<std::pair<std::string, int>>;

TEST_F(Interpreter, ServicesGoToBothListsSortedWithTheirIds)
{
    // Tuner 2's SID is set before the list fills, so "beta" (514) is selected in list 2 at sorted
    // index 1; no entry matches tuner 1's record.
    p().settings[1].serviceId = 514;
    for (const char* r :
         {"0,6,0,1,515,jazz\r", "0,6,0,2,513,Alpha\r", "1,6,0,3,514,beta\r", "0,6,0,4,516,Zulu,ignored\r"})
        Reply(r);
    // Sorting ignores case: "beta" before "jazz" before "Zulu".
    const Entries expected = {{"Alpha", 513}, {"beta", 514}, {"jazz", 515}, {"Zulu", 516}};
    EXPECT_EQ(h.Entries(IDC_SERVICES_1), expected);
    EXPECT_EQ(h.Entries(IDC_SERVICES_2), expected);
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), static_cast<int>(LB_ERR));
    EXPECT_EQ(h.Selection(IDC_SERVICES_2), 1);
}

TEST_F(Interpreter, AServiceTwiceIsListedOnceAndLongLabelsAreCut)
{
    // The same SID and label under two indexes give one entry.
    Reply("0,6,0,1,7,Same\r");
    Reply("0,6,0,2,7,Same\r");
    const std::string longLabel(500, 'L');
    Reply(("0,6,0,3,8," + longLabel + "\r").c_str());
    const Entries entries = h.Entries(IDC_SERVICES_1);
    ASSERT_EQ(entries.size(), 2u);
    // The 500-byte label is cut to 199 bytes. It sorts first because 'L' < 'S'.
    EXPECT_EQ(entries[0].first.size(), 199u);
    EXPECT_EQ(entries[1], (std::pair<std::string, int>{"Same", 7}));
}

TEST_F(Interpreter, SettingsMoveRecordsAndControls)
{
    // Cases run in order on one panel, so each reply lands on the state the earlier ones left.
    struct Case {
        const char* reply;
        std::function<void(Interpreter&)> check;
    } cases[] = {
        {"1,25,0,1,1,0,0,0\r",
         [](Interpreter& t) {
             EXPECT_EQ(t.p().settings[0].lock, 1);
             EXPECT_EQ(t.h.Check(IDC_LOCK_1), 1);
         }},
        {"2,25,0,1,1\r",
         [](Interpreter& t) {
             EXPECT_EQ(t.p().settings[1].lock, 1);
             EXPECT_EQ(t.h.Check(IDC_LOCK_2), 1);
         }},
        {"1,25,0,3,1,30,0,0\r",
         [](Interpreter& t) {
             EXPECT_EQ(t.p().settings[0].logDls, 1);
             EXPECT_EQ(t.h.Check(IDC_LOG_DLS_1), 1);
         }},
        {"2,25,0,4,1,12,0\r",
         [](Interpreter& t) {
             EXPECT_EQ(t.p().settings[1].rfDebounceSec, 12);
             EXPECT_EQ(t.h.Text(IDC_RF_DEBOUNCE_2), "12");
         }},
        {"1,25,0,6,1,45,0,0\r",
         [](Interpreter& t) {
             EXPECT_EQ(t.p().settings[0].monitorDls, 1);
             EXPECT_EQ(t.p().settings[0].monitorDlsSec, 45);
             EXPECT_EQ(t.h.Check(IDC_MONITOR_DLS_1), 1);
             EXPECT_EQ(t.h.Text(IDC_MONITOR_SEC_1), "45");
         }},
        {"2,25,0,6,1\r",
         [](Interpreter& t) {
             EXPECT_EQ(t.p().settings[1].monitorDlsSec, 0);
             EXPECT_EQ(t.h.Text(IDC_MONITOR_SEC_2), "0");
         }},
        {"1,25,0,2,-7\r",
         [](Interpreter& t) {
             // A negative SID is kept as it is, in the record and in the edit.
             EXPECT_EQ(t.p().settings[0].serviceId, -7);
             EXPECT_EQ(t.h.Text(IDC_SID_1), "-7");
         }},
    };
    for (const Case& c : cases) {
        Reply(c.reply);
        SCOPED_TRACE(c.reply);
        c.check(*this);
    }
}

TEST_F(Interpreter, SettingRepliesThatChangeNothing)
{
    const TunerSettings before[2] = {p().settings[0], p().settings[1]};
    // These are tuners 0 and 3, settings 5 and 7 (not kept), a missing or non-numeric setting
    // number, error code 5, and a setting number too large for an int.
    for (const char* r : {"0,25,0,1,1,0,0,0\r", "3,25,0,1,1\r", "1,25,0,5,1,1,1,1\r", "2,25,0,7,1\r",
                          "1,25,0\r", "1,25,0,\r", "1,25,0,x,1\r", "1,25,5,1,1\r", "2,25,0,99999999999,1\r"})
        Reply(r);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(p().settings[t].lock, before[t].lock);
        EXPECT_EQ(p().settings[t].serviceId, before[t].serviceId);
        EXPECT_EQ(p().settings[t].rfDebounceSec, before[t].rfDebounceSec);
        EXPECT_EQ(p().settings[t].monitorDls, before[t].monitorDls);
    }
    // The controls still show what they showed before: lock 1 clear and debounce 1 at 5.
    EXPECT_EQ(h.Check(IDC_LOCK_1), 0);
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_1), "5");
}

TEST_F(Interpreter, ServiceIdSettingSelectsTheMatchingEntry)
{
    Reply("0,6,0,1,513,Alpha\r");
    Reply("0,6,0,2,514,Beta\r");
    // Setting 2 is the SID: tuner 1's 514 selects Beta at index 1 in list 1 only.
    Reply("1,25,0,2,514,0,0,0\r");
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), 1);
    EXPECT_EQ(h.Selection(IDC_SERVICES_2), static_cast<int>(LB_ERR));
    // A SID no entry carries updates the record and the edit, and keeps the selection.
    Reply("1,25,0,2,999,0,0,0\r");
    EXPECT_EQ(p().settings[0].serviceId, 999);
    EXPECT_EQ(h.Text(IDC_SID_1), "999");
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), 1);
}

TEST_F(Interpreter, StatusReplies)
{
    // The system version keeps its comma, so everything after the third field is the text. Tuner
    // 0's version goes to systemVersion, and tuner 3's is ignored.
    Reply("0,1,0,TQ5MD 2.14, build 7\r");
    Reply("1,1,0,DAB 5.3\r");
    Reply("2,1,0,\r");
    Reply("3,1,0,ignored\r");
    EXPECT_EQ(p().systemVersion.str(), "TQ5MD 2.14, build 7");
    EXPECT_EQ(p().status[0].firmwareVersion.str(), "DAB 5.3");
    EXPECT_EQ(p().status[1].firmwareVersion.str(), "");

    // Commands 4 and 20 both carry the mode; tuner 0's mode reply is ignored.
    Reply("1,4,0,2,0,0,0,Some Label\r");
    Reply("2,20,0,7\r");
    Reply("0,4,0,1\r");
    EXPECT_EQ(p().status[0].mode, 2);
    EXPECT_EQ(p().status[1].mode, 7);
    Reply("1,4,0\r"); // no mode: nothing to act on
    EXPECT_EQ(p().status[0].mode, 2);

    Reply("1,15,0,0,225648,6\r");
    EXPECT_EQ(p().status[0].frequencyKHz, 225648);
    EXPECT_EQ(p().status[0].signalLevel, 6);
    // A short signal reply, an error code, or tuner 0 leaves both tuners' signal values as they
    // were.
    for (const char* r : {"1,15,0\r", "1,15,0,0,95000\r", "1,15,4,0,95000,3\r", "0,15,0,0,95000,3\r"})
        Reply(r);
    EXPECT_EQ(p().status[0].frequencyKHz, 225648);
    EXPECT_EQ(p().status[0].signalLevel, 6);
    EXPECT_EQ(p().status[1].frequencyKHz, 0);
}

TEST_F(Interpreter, ErrorRepliesChangeNothingAndAreReportedOnStandardError)
{
    // Each refusal becomes one "T<tuner>: <command name> = <error text>" line. Command 25 has no
    // name, so it shows as "<unknown code 25>". The records keep their starting values.
    testing::internal::CaptureStderr();
    Reply("1,4,7,1,0,0,0,X\r");
    Reply("2,25,5,1,1,0,0\r");
    Reply("1,1,3,Version\r");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        err, "T1: Get Service = Tuner is OFF\nT2: <unknown code 25> = Bad Data\nT1: Version = Bad Command\n");
    EXPECT_EQ(p().status[0].mode, -1);
    EXPECT_EQ(p().settings[1].lock, 0);
    EXPECT_EQ(p().status[0].firmwareVersion.str(), "");
}

} // namespace
