// What a reply text means, read without a panel or a QApplication: each command's fields, the
// texts that mean nothing, and the bounds on payloads and labels.
#include "protocol/reply_parser.h"

#include <gtest/gtest.h>

#include <ostream>

using Kind = ReplyMeaning::Kind;

// Readable failures: the fields, not the bytes.
void PrintTo(const ReplyMeaning& m, std::ostream* os)
{
    *os << "{kind " << static_cast<int>(m.kind) << ", tuner " << m.tuner << ", command " << m.command
        << ", error " << m.error << ", text \"" << m.text << "\", mode " << m.mode << ", service "
        << m.serviceId << ", frequency " << m.frequencyKHz << ", level " << m.signalLevel << ", setting "
        << m.setting << ", values " << m.values[0] << "," << m.values[1] << "," << m.values[2] << ","
        << m.values[3] << "}";
}

namespace {

ReplyMeaning Meaning(Kind kind, int tuner, int command, int error = 0)
{
    ReplyMeaning m;
    m.kind = kind;
    m.tuner = tuner;
    m.command = command;
    m.error = error;
    return m;
}

ReplyMeaning Text(Kind kind, int tuner, std::string text)
{
    ReplyMeaning m = Meaning(kind, tuner, 1);
    m.text = std::move(text);
    return m;
}

ReplyMeaning Mode(int tuner, int command, int mode)
{
    ReplyMeaning m = Meaning(Kind::Mode, tuner, command);
    m.mode = mode;
    return m;
}

ReplyMeaning Service(int tuner, int serviceId, std::string label)
{
    ReplyMeaning m = Meaning(Kind::Service, tuner, 6);
    m.serviceId = serviceId;
    m.text = std::move(label);
    return m;
}

ReplyMeaning Signal(int tuner, int frequencyKHz, int level)
{
    ReplyMeaning m = Meaning(Kind::Signal, tuner, 15);
    m.frequencyKHz = frequencyKHz;
    m.signalLevel = level;
    return m;
}

ReplyMeaning Setting(int tuner, int setting, int a, int b, int c, int d)
{
    ReplyMeaning m = Meaning(Kind::Setting, tuner, 25);
    m.setting = setting;
    m.values[0] = a;
    m.values[1] = b;
    m.values[2] = c;
    m.values[3] = d;
    return m;
}

TEST(ReplyParser, EachCommandsFields)
{
    const struct {
        std::string reply;
        ReplyMeaning meaning;
    } cases[] = {
        {"0,1,0,TQ5MD 2.14, build 7\r", Text(Kind::SystemVersion, 0, "TQ5MD 2.14, build 7")},
        {"1,1,0,DAB 5.3\r", Text(Kind::TunerVersion, 1, "DAB 5.3")},
        {"2,1,0,\r", Text(Kind::TunerVersion, 2, "")},
        {"1,4,0,2,0,0,0,Some Label\r", Mode(1, 4, 2)},
        {"2,20,0,7\r", Mode(2, 20, 7)},
        {"0,6,0,1,515,jazz\r", Service(0, 515, "jazz")},
        {"1,6,0,3,514,beta\r", Service(1, 514, "beta")},
        {"0,6,0,4,516,Zulu,ignored\r", Service(0, 516, "Zulu")},
        {"1,15,0,0,225648,6\r", Signal(1, 225648, 6)},
        {"1,25,0,1,1,0,0,0\r", Setting(1, 1, 1, 0, 0, 0)},
        {"2,25,0,1,1\r", Setting(2, 1, 1, 0, 0, 0)},
        {"2,25,0,4,1,12,0\r", Setting(2, 4, 1, 12, 0, 0)},
        {"1,25,0,6,1,45,3,4\r", Setting(1, 6, 1, 45, 3, 4)},
        {"1,25,0,2,-7\r", Setting(1, 2, -7, 0, 0, 0)},
        {"1,25,0,5,1,1,1,1\r", Setting(1, 5, 1, 1, 1, 1)}, // a setting the panel does not keep
        {"1,25,0,4,1,x\r", Setting(1, 4, 1, 0, 0, 0)},     // the scan stops at the first mismatch
        {" +1, 25,0,4,1,9\r", Setting(1, 4, 1, 9, 0, 0)},
        // Project lines read as frames do: with CR LF, with nothing after the last field.
        {"1,25,0,4,1,17,0,0", Setting(1, 4, 1, 17, 0, 0)},
        {"1,25,0,4,1,18,0,0\r\n", Setting(1, 4, 1, 18, 0, 0)},
        // Bytes after a NUL are not part of the text.
        {std::string("1,25,0,4,1,\0"
                     "19,0,0\r",
                     19),
         Setting(1, 4, 1, 0, 0, 0)},
        // An error reply is a refusal whatever its command and tuner.
        {"1,4,7,1,0,0,0,X\r", Meaning(Kind::Refusal, 1, 4, 7)},
        {"2,25,5,1,1,0,0\r", Meaning(Kind::Refusal, 2, 25, 5)},
        {"0,6,3,1,513,Error\r", Meaning(Kind::Refusal, 0, 6, 3)},
        {"9,99,2\r", Meaning(Kind::Refusal, 9, 99, 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseReply(c.reply), c.meaning) << c.reply;
}

TEST(ReplyParser, TextsThatMeanNothing)
{
    const ReplyMeaning nothing;
    for (const char* reply :
         {// Not three numbers first.
          "", "0,6\r", "x,6,0,1,513,A\r", "1,,0\r", "1;6;0\r", "99999999999,1,0,x\r",
          // A service reply without all of its fields, or with index 0.
          "0,6,0,0,513,Zero index\r", "0,6,0\r", "0,6,0,\r", "0,6,0,1,513\r", "0,6,0,1,513,\r",
          "0,6,0,1,x,Label\r",
          // Settings outside the tuners, or without a setting number.
          "0,25,0,1,1,0,0,0\r", "3,25,0,1,1\r", "1,25,0\r", "1,25,0,\r", "1,25,0,x,1\r",
          "2,25,0,99999999999,1\r",
          // Versions, modes and signals outside the tuners, or short of fields.
          "3,1,0,ignored\r", "0,4,0,1\r", "1,4,0\r", "1,15,0\r", "1,15,0,0,95000\r", "0,15,0,0,95000,3\r",
          // Commands the panel does not act on.
          "1,7,0,1,2,3\r", "1,8,0,Radio text\r", "1,9,0,12\r", "0,13,0\r", "1,0,0,1\r", "1,26,0,1\r",
          "1,-1,0,1\r"})
        EXPECT_EQ(ParseReply(reply), nothing) << reply;
}

TEST(ReplyParser, LongTextsAreCut)
{
    const ReplyMeaning label = ParseReply("0,6,0,3,8," + std::string(500, 'L') + "\r");
    EXPECT_EQ(label, Service(0, 8, std::string(kMaxServiceLabel, 'L')));
    EXPECT_EQ(kMaxServiceLabel, 199u);

    const ReplyMeaning version = ParseReply("1,1,0," + std::string(400, 'v') + "\r");
    EXPECT_EQ(version, Text(Kind::TunerVersion, 1, std::string(kMaxReplyPayload, 'v')));
    EXPECT_EQ(kMaxReplyPayload, 299u);
}

} // namespace
