// The code tables: the module's command and error codes with the names the status line shows.
#include "protocol/code_tables.h"
#include "protocol/protocol_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(CodeTables, LookUpInTableOrder)
{
    struct Case {
        int code;
        const CodeName* table;
        const char* text;
    } cases[] = {
        {0, kErrorNames, "OK"},
        {6, kErrorNames, "Invalid "},
        {10, kErrorNames, "Tuner is not in FM"},
        {11, kErrorNames, "<unknown code 11>"},
        {0, kCommandNames, "Startup"},
        {24, kCommandNames, "Next/Prev Preset"},
        {99, kCommandNames, "Reset"},
        {25, kCommandNames, "<unknown code 25>"},
        {-3, kCommandNames, "<unknown code -3>"},
        {5, kCommandNames, "<unknown code 5>"},
    };
    for (const Case& c : cases) EXPECT_EQ(LookupCodeName(c.code, c.table).str(), c.text) << c.code;

    const CodeName empty[] = {{0, nullptr}};
    EXPECT_EQ(LookupCodeName(0, empty).str(), "<unknown code 0>");
}

std::vector<std::pair<int, std::string>> Rows(const CodeName* table)
{
    std::vector<std::pair<int, std::string>> rows;
    for (const CodeName* r = table; r->text; ++r) rows.emplace_back(r->code, r->text);
    return rows;
}

// The tables are the module's code numbers with the names the status line shows, every row in
// its fixed place (the command rows are not in numeric order).
TEST(CodeTables, KeepEveryRowInItsPlace)
{
    const std::vector<std::pair<int, std::string>> errors = {
        {0, "OK"},
        {1, "Host error"},
        {2, "Bad Address"},
        {3, "Bad Command"},
        {4, "Command failed"},
        {5, "Bad Data"},
        {6, "Invalid "},
        {7, "Tuner is OFF"},
        {8, "Tuner has failed"},
        {9, "Tuner is not in DAB"},
        {10, "Tuner is not in FM"},
    };
    const std::vector<std::pair<int, std::string>> commands = {
        {0, "Startup"},
        {1, "Version"},
        {2, "Time"},
        {3, "Set Service"},
        {4, "Get Service"},
        {11, "Volume"},
        {12, "Mute"},
        {6, "DAB services"},
        {7, "Scan DAB"},
        {8, "Get Radio Text"},
        {9, "Get Service count"},
        {10, "Scan FM"},
        {13, "Factory defaults"},
        {14, "STOP"},
        {15, "Get Signal"},
        {16, "Set Mode"},
        {17, "SetPreset"},
        {19, "Get Presets"},
        {18, "Load Preset"},
        {20, "Standby"},
        {21, "Set service ID"},
        {99, "Reset"},
        {23, "Next/Prev Service"},
        {24, "Next/Prev Preset"},
    };
    EXPECT_EQ(Rows(kErrorNames), errors);
    EXPECT_EQ(Rows(kCommandNames), commands);
}

// A named number that drifted from its code would make the panel and the simulator agree
// with each other and not with the module.
TEST(CodeTables, NamedNumbersAreTheTablesCodes)
{
    struct Case {
        int code;
        const CodeName* table;
        const char* text;
    } cases[] = {
        {kCmdVersion, kCommandNames, "Version"},
        {kCmdGetService, kCommandNames, "Get Service"},
        {kCmdDabServices, kCommandNames, "DAB services"},
        {kCmdRadioText, kCommandNames, "Get Radio Text"},
        {kCmdFactoryDefaults, kCommandNames, "Factory defaults"},
        {kCmdGetSignal, kCommandNames, "Get Signal"},
        {kCmdStandby, kCommandNames, "Standby"},
        {kCmdSettings, kCommandNames, "<unknown code 25>"},
        {kErrorOk, kErrorNames, "OK"},
        {kErrorBadAddress, kErrorNames, "Bad Address"},
        {kErrorBadCommand, kErrorNames, "Bad Command"},
        {kErrorBadData, kErrorNames, "Bad Data"},
        {kErrorTunerFailed, kErrorNames, "Tuner has failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(LookupCodeName(c.code, c.table).str(), c.text) << c.code;
}

} // namespace
