// Command and error names for the module's code numbers, in fixed row order (not numeric for commands).
#include "code_tables.h"

#include "protocol/protocol_numbers.h"

// LookupCodeName searches these rows in order. The closing row has null text, so it ends the
// search and its code 0 is never matched.
const CodeName kErrorNames[] = {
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
    {0, nullptr},
};

// The rows are not in numeric order (11 and 12 come before 6, and 99 comes before 23). The lookup
// is a linear scan, so order never changes a result. Codes not listed, such as 5 or 22, read
// "<unknown code 5>".
const CodeName kCommandNames[] = {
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
    {0, nullptr},
};

CString LookupCodeName(int code, const CodeName* table)
{
    // The first row with a matching code wins, and the row with null text stops the scan. For
    // example, code 14 gives "STOP".
    for (const CodeName* row = table; row->text; ++row)
        if (row->code == code) return CString(row->text);
    return FormatString("<unknown code %d>", code);
}

CString OperatorCommandName(int code)
{
    // Code 25 has no row in kCommandNames, so without this test the status line would read
    // "<unknown code 25>".
    return code == kCmdSettings ? CString("Settings") : LookupCodeName(code, kCommandNames);
}
