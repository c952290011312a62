// The simulated module's answers, seen from the panel's side of the line: each frame, the
// exact bytes that come back, and the state behind them.
#include "protocol/protocol_numbers.h"
#include "sim/module_answers.h"
#include "sim/services_file.h"
#include "tests/support/sim_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <strings.h>

namespace {

// ---- Replies --------------------------------------------------------------------------------

struct CReplyCase {
    const char* frame;
    // The exact bytes expected back, framing included; an empty string means the module sends
    // nothing at all.
    const char* reply;
};

// The status after the command reads 0 with data, 3 for the commands listed as unknown, 5 for
// arguments where none belong, and 2 for a tuner number the command doesn't take: tuner 0 on
// per-tuner queries, tuner 3, command 13 on tuner 1, a setting on tuner 0. The fixture's module
// reports its own versions and labels, which differ from those of a plain CRig.
TEST_F(SimLine, AnswersEachCommandWithExactBytes)
{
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
        EXPECT_EQ(c.reply, line().Transact(c.frame));
    }
}

TEST_F(SimLine, ListsServicesInModuleOrderCountingFromOne)
{
    // The module's order is kept ("Zeta" before "alpha"), with one reply frame per service: a
    // count from 1, then the service id, then the label, whose comma is sent as it is.
    EXPECT_EQ("*0,6,0,1,40001,Zeta\r*0,6,0,2,40002,alpha\r*0,6,0,3,40003,Mid, with comma\r",
              line().Transact("*0,6\r"));
    // The reply carries the tuner the request named.
    EXPECT_EQ("*2,6,0,1,40001,Zeta\r*2,6,0,2,40002,alpha\r*2,6,0,3,40003,Mid, with comma\r",
              line().Transact("*2,6\r"));
    // SetServices replaces the whole list; with an empty list there is no reply frame at all, not
    // even a bare status.
    rig.sim.SetServices({{5, "only"}});
    EXPECT_EQ("*0,6,0,1,5,only\r", line().Transact("*0,6\r"));
    rig.sim.SetServices({});
    EXPECT_EQ("", line().Transact("*0,6\r"));
}

TEST_F(SimLine, DumpsAllSettingsOfBothTunersToTunerZero)
{
    // Five settings per tuner, numbered 1, 2, 3, 4 and 6; each frame names tuner 1 or 2, not the
    // tuner 0 that asked.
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
    // A request on tuner 2 gets only its own frames, the tail of the full dump from its first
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
    auto with = [](TunerSettings s, auto change) {
        change(s);
        return s;
    };
    // The echo reports what was stored, not what was sent: in the last case "1,1,5,5" comes back
    // as "1,1,0,0" and tuner 1 is unchanged, since its lock was already 1 and the last two fields
    // are not kept.
    const CSettingCase cases[] = {
        {1, "1,0,0,0", "*1,25,0,1,0,0,0\r", with(t1, [](auto& s) { s.lock = 0; })},
        {2, "1,1,0,0", "*2,25,0,1,1,0,0\r", with(t2, [](auto& s) { s.lock = 1; })},
        {1, "2,49999,0,0", "*1,25,0,2,49999,0,0\r", with(t1, [](auto& s) { s.serviceId = 49999; })},
        {2, "3,0,0,0", "*2,25,0,3,0,0,0\r", with(t2, [](auto& s) { s.logDls = 0; })},
        {1, "4,1,15,0", "*1,25,0,4,1,15,0\r", with(t1, [](auto& s) { s.rfDebounceSec = 15; })},
        {2, "6,1,90,0", "*2,25,0,6,1,90,0\r",
         with(t2,
              [](auto& s) {
                  s.monitorDls = 1;
                  s.monitorDlsSec = 90;
              })},
        // Fields a setting does not use come back as the module keeps them.
        {1, "1,1,5,5", "*1,25,0,1,1,0,0\r", t1},
    };
    for (const CSettingCase& c : cases) {
        SCOPED_TRACE(c.args);
        // Both tuners are reset before every case, so each expectation is measured against t1 and
        // t2 rather than an earlier case's change.
        rig.sim.SetSettings(1, t1);
        rig.sim.SetSettings(2, t2);
        std::string frame = "*" + std::to_string(c.tuner) + ",25," + c.args + "\r";
        EXPECT_EQ(c.echo, line().Transact(frame));
        EXPECT_EQ(c.after, rig.sim.Settings(c.tuner));
        // 3 - tuner gives the other tuner (1 gives 2, 2 gives 1); a setting must not spill over to
        // it.
        EXPECT_EQ(c.tuner == 1 ? t2 : t1, rig.sim.Settings(3 - c.tuner)) << "the other tuner changed";
    }
    // What was stored is what the next dump reports.
    rig.sim.SetSettings(1, t1);
    // Stored through tuner 1's own frame, then found with its 33 seconds in the dump that tuner 0
    // asks for.
    line().Transact("*1,25,4,1,33,0\r");
    EXPECT_NE(std::string::npos, line().Transact("*0,25\r").find("*1,25,0,4,1,33,0\r"));
}

TEST_F(SimLine, RejectsBadSettingsAndKeepsTheOldValues)
{
    const TunerSettings before = rig.sim.Settings(1);
    // Every one of these is refused with status 5. Setting numbers 0, 5 and 7 don't exist. Some
    // values are refused for their setting: lock 2, setting 3 at 9, setting 4 with 0, setting 6 at
    // 2, and 70000 seconds. The rest have three or five fields instead of four, a letter, a minus
    // sign, an empty field, or no arguments.
    const char* bad[] = {"5,1,0,0", "0,1,0,0",   "7,1,0,0", "1,2,0,0",  "3,9,0,0", "4,0,5,0", "6,2,5,0",
                         "1,1,0",   "1,1,0,0,0", "1,a,0,0", "1,-1,0,0", "2,,0,0",  "",        "4,1,70000,0"};
    for (const char* args : bad) {
        SCOPED_TRACE(args);
        EXPECT_EQ("*1,25,5\r", line().Transact(std::string("*1,25,") + args + "\r"));
        // A refused frame must leave no part of its values stored.
        EXPECT_EQ(before, rig.sim.Settings(1));
    }
}

TEST_F(SimLine, ChoosingAServiceOnTheDabTunerChangesItsLabel)
{
    // Tuner 1 starts on service 40002, whose label "alpha" the label query reports; storing 40001
    // switches that query to "Zeta", the label 40001 has in the service list.
    EXPECT_EQ("*1,25,0,2,40001,0,0\r", line().Transact("*1,25,2,40001,0,0\r"));
    EXPECT_EQ("*1,4,0,1,7,8,9,Zeta\r", line().Transact("*1,4\r"));
}

TEST_F(SimLine, ReportsWhateverModeItIsGiven)
{
    // The field after the status in the label query is the mode, reported unchecked, so 5 comes
    // back as 5. SetSignal changes the frequency and level in the signal query, while the 12
    // before them stays. The three frames in one write are answered in order.
    rig.sim.SetMode(1, 5);
    rig.sim.SetMode(2, kModeOff);
    rig.sim.SetSignal(2, 87500, 0);
    EXPECT_EQ("*1,4,0,5,7,8,9,alpha\r*2,4,0,4,0,1,2,FM Label\r*2,15,0,12,87500,0\r",
              line().Transact("*1,4\r*2,4\r*2,15\r"));
}

TEST(SimFactory, FactoryDefaultsRestoreTheInitialState)
{
    // A plain CRig, not the fixture, so the state captured is the simulator's own initial one.
    CRig rig;
    ASSERT_TRUE(rig.line->IsOpen());
    const CSimTunerState t1 = rig.sim.Tuner(1);
    const CSimTunerState t2 = rig.sim.Tuner(2);
    const std::vector<CSimService> services = rig.sim.Services();
    const std::string dump = rig.line->Transact("*0,25\r");
    const std::string list = rig.line->Transact("*0,6\r");
    // Ten frames, five settings for each of two tuners; this check keeps the later comparisons
    // from passing on an empty dump.
    ASSERT_EQ(10, std::count(dump.begin(), dump.end(), '\r'));

    EXPECT_EQ("*1,25,0,1,0,0,0\r", rig.line->Transact("*1,25,1,0,0,0\r"));
    EXPECT_EQ("*2,25,0,4,1,99,0\r", rig.line->Transact("*2,25,4,1,99,0\r"));
    rig.sim.SetServices({{1, "gone after the reset"}});
    rig.sim.SetMode(1, kModeOff);
    rig.sim.SetModuleVersion("changed");
    // Without a visible change here, the equality after the reset would prove nothing.
    ASSERT_NE(dump, rig.line->Transact("*0,25\r"));

    // Command 13 on tuner 0 answers with status 0 and brings back the tuners, the service list and
    // both replies as they were captured.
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
    ASSERT_GE(services.size(), 10u) << "enough services for the lists to scroll";
    bool sorted = true;
    bool upper = false;
    bool lower = false;
    for (size_t i = 0; i < services.size(); ++i) {
        // One adjacent pair out of order, compared without regard to case, is enough to mark the
        // list unsorted.
        if (i > 0 && strcasecmp(services[i - 1].label.c_str(), services[i].label.c_str()) > 0) sorted = false;
        for (char c : services[i].label) {
            // The cast to unsigned char is needed because isupper and islower are undefined for
            // negative values other than EOF.
            upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
            lower |= std::islower(static_cast<unsigned char>(c)) != 0;
        }
        // Every earlier entry is checked against each new one, so a repeated service id anywhere
        // fails.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(services[j].sid, services[i].sid);
    }
    EXPECT_FALSE(sorted) << "the module's order should differ from the panel's sorted one";
    EXPECT_TRUE(upper && lower);

    EXPECT_EQ(kModeDab, sim.Tuner(1).mode);
    EXPECT_EQ(kModeFm, sim.Tuner(2).mode);
    // On a channel of its band, with a signal the level bars can show.
    EXPECT_GE(sim.Tuner(1).frequencyKhz, 174928) << "DAB Band III";
    EXPECT_LE(sim.Tuner(1).frequencyKhz, 239200) << "DAB Band III";
    EXPECT_GE(sim.Tuner(2).frequencyKhz, 87500) << "the FM band";
    EXPECT_LE(sim.Tuner(2).frequencyKhz, 108000) << "the FM band";
    for (int t : {1, 2}) {
        EXPECT_GT(sim.Tuner(t).signalLevel, 0) << "tuner " << t;
        EXPECT_LE(sim.Tuner(t).signalLevel, 8) << "tuner " << t;
    }
    EXPECT_NE(sim.Settings(1), sim.Settings(2));
    // The cast to uint32_t matches sid, which holds ids up to 4294967295, as the service file test
    // shows.
    const auto current = static_cast<uint32_t>(sim.Settings(1).serviceId);
    EXPECT_TRUE(std::any_of(services.begin(), services.end(), [&](auto& s) { return s.sid == current; }));
}

// ---- The module alone ---------------------------------------------------------------------------

// The answers need no pseudo-terminal and no thread: a frame's text in, reply texts out.
TEST(SimModule, AnswersFrameTextsWithoutALine)
{
    // CSimModule is driven directly. Answer takes a frame without '*' or CR, returns whether the
    // frame had the tuner,command form, and fills in reply texts, which are also unframed.
    const std::vector<CSimService> services{{7, "Only"}};
    // This rule makes tuner 2's kCmdRadioText answer status 8 instead of its text, as the "2,8"
    // case shows.
    CSimModule module(services, {CErrorRule{2, kCmdRadioText, kErrorTunerFailed}});
    // An untouched module built from the same list, kept as the reference for the factory state.
    const CSimModule factory(services);
    struct Case {
        const char* frame;
        bool isFrame;
        std::vector<std::string> replies;
    } cases[] = {
        {"0,1", true, {"0,1,0,TQ5MD 2.14"}},
        {"0,6", true, {"0,6,0,1,7,Only"}},
        {"2,8", true, {"2,8,8"}},
        {"1,25,4,1,15,0", true, {"1,25,0,4,1,15,0"}},
        {"1,99", true, {"1,99,3"}},
        {"x,1", false, {}},
        {"1", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        std::vector<std::string> replies;
        // "x,1" and "1" return false and leave no replies, while "1,99" counts as a frame and gets
        // status 3.
        EXPECT_EQ(c.isFrame, module.Answer(c.frame, replies));
        EXPECT_EQ(c.replies, replies);
    }
    // The setting case above stored 15, so tuner 1 now differs from the factory module.
    EXPECT_EQ(15, module.Tuner(1).settings.rfDebounceSec);
    EXPECT_NE(factory.Tuner(1), module.Tuner(1));

    std::vector<std::string> replies;
    ASSERT_TRUE(module.Answer("0,13", replies));
    EXPECT_EQ((std::vector<std::string>{"0,13,0"}), replies);
    // After the reset, the service list still equals the one given to the constructor.
    EXPECT_EQ(factory.Tuner(1), module.Tuner(1));
    EXPECT_EQ(services, module.state.services);
    EXPECT_THROW(module.Tuner(3), std::out_of_range);
}

// ---- Error rules ---------------------------------------------------------------------------------

TEST(SimFaults, ErrorRulesReplaceTheAnswer)
{
    CSimulatorOptions options;
    // Rules are written "tuner:command:error". "2:4:7" makes tuner 2's command 4 answer status 7,
    // and "0:6:4" applies to command 6 asked on tuner 0.
    for (const char* text : {"2:4:7", "2:8:7", "2:15:7", "0:6:4"}) {
        CErrorRule rule;
        ASSERT_TRUE(ParseErrorRule(text, rule)) << text;
        options.errorRules.push_back(rule);
    }
    CRig rig(options);
    ASSERT_TRUE(rig.line->IsOpen());
    // The last two cases have no matching rule: tuner 1's signal query and tuner 2's version query
    // answer normally.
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
    // Rules can be added while the simulator runs; kErrorTunerFailed arrives as status 8.
    rig.sim.AddErrorRule({1, kCmdGetSignal, kErrorTunerFailed});
    EXPECT_EQ("*1,15,8\r", rig.line->Transact("*1,15\r"));
    rig.sim.ClearErrorRules();
    // ClearErrorRules also removes the rules given in the options, so tuner 2's signal query
    // answers with data again.
    EXPECT_EQ("*2,15,0,1,95000,4\r", rig.line->Transact("*2,15\r"));
}

TEST(SimFaults, ParsesErrorRules)
{
    CErrorRule rule;
    // Worked example: "2:15:7" gives tuner 2, command 15, error 7.
    ASSERT_TRUE(ParseErrorRule("2:15:7", rule));
    EXPECT_EQ(2, rule.tuner);
    EXPECT_EQ(15, rule.command);
    EXPECT_EQ(7, rule.error);
    // Refused inputs: empty text, two or four fields, a letter, an empty field, a minus sign,
    // error 100 and a leading space.
    for (const char* bad :
         {"", "2:15", "2:15:7:1", "a:1:1", "2::7", "2:15:", "-1:1:1", "2:15:100", " 2:15:7"})
        EXPECT_FALSE(ParseErrorRule(bad, rule)) << bad;
}

// ---- Service files -------------------------------------------------------------------------------

TEST(SimServiceFile, ReadsAGoodFile)
{
    // Lines starting with '#', empty lines and whitespace-only lines are skipped, and the CR
    // before an LF is dropped. The label is everything after the first comma, with inner commas
    // and trailing spaces kept. The last line needs no newline, and ids run from 0 to 4294967295.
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
    const char* bad[] = {"49153",        "abc,Label", "49153,",     "-1,Label",    " 1,Label",
                         "4294967296,x", ",Label",    "1,has*star", "1,tab\there", "1 ,x"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        std::istringstream in(std::string("# header\n1,good\n") + line + "\n2,good\n");
        std::vector<CSimService> services{{9, "untouched"}};
        std::string error;
        EXPECT_FALSE(ParseServiceList(in, "list.txt", services, error));
        // The error begins with the name passed in and the line number, "list.txt:3: ".
        EXPECT_EQ(0u, error.find("list.txt:3: ")) << error;
        // On failure the output vector keeps its old contents and gets no good lines from before
        // the bad one.
        EXPECT_EQ((std::vector<CSimService>{{9, "untouched"}}), services);
    }
    std::vector<CSimService> services;
    std::string error;
    // A file that cannot be opened fails with its path in the message.
    EXPECT_FALSE(LoadServiceList("/nonexistent/services.txt", services, error));
    EXPECT_NE(std::string::npos, error.find("/nonexistent/services.txt")) << error;
}

} // namespace
