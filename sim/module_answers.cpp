// The simulated module's answers: what each command frame gets back, and the state behind it.
#include "sim/module_answers.h"

#include "protocol/protocol_numbers.h"
#include "sim/sim_text.h"

#include <stdexcept>

namespace {

// Upper bound for the seconds field of the RF debounce and monitor DLS settings; AnswerSettings
// refuses anything larger as bad data.
constexpr std::uint64_t kMaxSeconds = 65535;

bool IsTuner(int tuner) { return tuner >= 1 && tuner <= CSimModule::kTuners; }

// The module's SIDs are unsigned 32-bit numbers; the settings record keeps their bits in an int.
std::uint32_t SidOnTheLine(int serviceId) { return static_cast<std::uint32_t>(serviceId); }

bool IsBoolean(std::uint64_t value) { return value <= 1; }

// Builds one settings line as "tuner,kCmdSettings,0,setting,a,b,0", where the third field, which
// carries the error code in Answer's replies, is fixed at 0. Lock, service ID and log DLS send
// their value as a and 0 as b. RF debounce always sends 1 and then its seconds, so tuner 1's
// factory state ends in ",1,7,0". Any other setting number takes the monitor DLS form: the flag,
// then the seconds.
std::string SettingLine(int tuner, int setting, const TunerSettings& s)
{
    std::string head =
        std::to_string(tuner) + "," + std::to_string(kCmdSettings) + ",0," + std::to_string(setting) + ",";
    switch (setting) {
    case kSettingLock: return head + std::to_string(s.lock) + ",0,0";
    // The SID goes out as unsigned, so a stored int with the top bit set prints as a large
    // positive number and never as a negative one.
    case kSettingServiceId: return head + std::to_string(SidOnTheLine(s.serviceId)) + ",0,0";
    case kSettingLogDls: return head + std::to_string(s.logDls) + ",0,0";
    case kSettingRfDebounce: return head + "1," + std::to_string(s.rfDebounceSec) + ",0";
    default: return head + std::to_string(s.monitorDls) + "," + std::to_string(s.monitorDlsSec) + ",0";
    }
}

// The order in which a query lists each tuner's five settings.
constexpr int kSettingNumbers[] = {kSettingLock, kSettingServiceId, kSettingLogDls, kSettingRfDebounce,
                                   kSettingMonitorDls};

} // namespace

// Splits "T:C:E" at colons. The first two parts must end in a colon and the last must not, so
// "1:8" and "1:8:3:4" both fail. Each part goes through ParseDecimal with 99 as its limit, and
// rule is written only when all three pass.
bool ParseErrorRule(const std::string& text, CErrorRule& rule)
{
    std::uint64_t parts[3];
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        size_t colon = rest.find(':');
        if ((i < 2) != (colon != std::string_view::npos)) return false;
        if (!ParseDecimal(rest.substr(0, colon), 99, parts[i])) return false;
        if (i < 2) rest.remove_prefix(colon + 1);
    }
    rule = {static_cast<int>(parts[0]), static_cast<int>(parts[1]), static_cast<int>(parts[2])};
    return true;
}

// Twelve services with consecutive SIDs from 49153 to 49164; FactoryState uses this list when no
// other is given.
std::vector<CSimService> CSimModule::DefaultServices()
{
    // The module's own order, deliberately unsorted and in mixed case.
    return {
        {49153, "Harbour Radio"}, {49154, "jazz lounge"}, {49155, "Classic Gold"},  {49156, "NORTHERN BEATS"},
        {49157, "Radio Meadow"},  {49158, "alpine hits"}, {49159, "Talk Central"},  {49160, "Evergreen 80s"},
        {49161, "BLUE COAST FM"}, {49162, "Kids Corner"}, {49163, "chill station"}, {49164, "News 24"},
    };
}

// Members initialize in declaration order, so factoryState copies state only after FactoryState
// has filled it. That copy is what factory defaults restore; errorRules lies outside it and
// survives a reset.
CSimModule::CSimModule(const std::optional<std::vector<CSimService>>& services, std::vector<CErrorRule> rules)
    : state(FactoryState(services)),
      errorRules(std::move(rules)),
      factoryState(state)
{
}

// Tuner 1 starts in DAB on SID 49155, which is Classic Gold in the default list, and tuner 2
// starts in FM. A given services list replaces only the list, not these tuner values.
CSimModuleState CSimModule::FactoryState(const std::optional<std::vector<CSimService>>& services)
{
    CSimModuleState s;
    s.moduleVersion = "TQ5MD 2.14";
    s.services = services ? *services : DefaultServices();

    CSimTunerState& t1 = s.tuners[0];
    t1.mode = kModeDab;
    t1.firmwareVersion = "DAB 5.3.1";
    t1.serviceLabel = "Classic Gold";
    t1.serviceNumbers = {3, 1, 0};
    t1.radioText = "Now playing: Nocturne in E flat, Op. 9 No. 2";
    t1.signalNumber = 2;
    t1.frequencyKhz = 225648;
    t1.signalLevel = 6;
    t1.settings = {
        .lock = 1, .monitorDls = 1, .logDls = 0, .rfDebounceSec = 7, .serviceId = 49155, .monitorDlsSec = 30};

    CSimTunerState& t2 = s.tuners[1];
    t2.mode = kModeFm;
    t2.firmwareVersion = "DAB 5.3.1,FM 1.8";
    t2.serviceLabel = "MEADOW FM";
    t2.serviceNumbers = {0, 0, 1};
    t2.radioText = "MEADOW FM - your music all day";
    t2.signalNumber = 1;
    t2.frequencyKhz = 95000;
    t2.signalLevel = 4;
    t2.settings = {.lock = 0,
                   .monitorDls = 0,
                   .logDls = 1,
                   .rfDebounceSec = 12,
                   .serviceId = 49158,
                   .monitorDlsSec = 60};
    return s;
}

CSimTunerState& CSimModule::Tuner(int tuner)
{
    if (!IsTuner(tuner)) throw std::out_of_range("no tuner " + std::to_string(tuner));
    return state.tuners[static_cast<size_t>(tuner - 1)];
}

const CSimTunerState& CSimModule::Tuner(int tuner) const
{
    if (!IsTuner(tuner)) throw std::out_of_range("no tuner " + std::to_string(tuner));
    return state.tuners[static_cast<size_t>(tuner - 1)];
}

// Tuner and command are each parsed up to 99999. The checks run in a fixed order: error rules,
// then unknown command, then address, then arguments. So a rule can force its error even where the
// address or command would otherwise be refused.
bool CSimModule::Answer(const std::string& text, std::vector<std::string>& replies)
{
    size_t firstComma = text.find(',');
    // Without a second comma, npos minus firstComma minus 1 is so large that substr takes the rest
    // of the text, so "1,8" yields command 8.
    size_t secondComma = firstComma == std::string::npos ? firstComma : text.find(',', firstComma + 1);
    std::uint64_t tunerValue = 0;
    std::uint64_t commandValue = 0;
    std::string_view view = text;
    if (firstComma == std::string::npos || !ParseDecimal(view.substr(0, firstComma), 99999, tunerValue)
        || !ParseDecimal(view.substr(firstComma + 1, secondComma - firstComma - 1), 99999, commandValue))
        return false;
    const int tuner = static_cast<int>(tunerValue);
    const int command = static_cast<int>(commandValue);
    std::string argText;
    const std::string* args = nullptr;
    // Everything after the second comma counts as arguments, even when empty, so "T,C," is refused
    // as bad data unless C is settings.
    if (secondComma != std::string::npos) {
        argText = text.substr(secondComma + 1);
        args = &argText;
    }
    auto reply = [&](int error, const std::string* payload = nullptr) {
        std::string r = std::to_string(tuner) + "," + std::to_string(command) + "," + std::to_string(error);
        if (payload) r += "," + *payload;
        replies.push_back(r);
    };

    // The first matching rule wins and sends a single "tuner,command,error" reply; no state
    // changes.
    for (const CErrorRule& rule : errorRules) {
        if (rule.tuner == tuner && rule.command == command) {
            reply(rule.error);
            return true;
        }
    }

    switch (command) {
    case kCmdVersion:
    case kCmdGetService:
    case kCmdDabServices:
    case kCmdRadioText:
    case kCmdFactoryDefaults:
    case kCmdGetSignal:
    case kCmdSettings: break;
    default: reply(kErrorBadCommand); return true;
    }
    // Version, DAB services, factory defaults and settings may go to tuner 0, and every command
    // except factory defaults may go to tuner 1 or 2. So get service, radio text and signal need a
    // real tuner, factory defaults needs tuner 0, and any other number gets bad address.
    const bool moduleCommand = command == kCmdVersion || command == kCmdDabServices
                               || command == kCmdFactoryDefaults || command == kCmdSettings;
    const bool tunerCommand = command != kCmdFactoryDefaults;
    if (!((tuner == 0 && moduleCommand) || (IsTuner(tuner) && tunerCommand))) {
        reply(kErrorBadAddress);
        return true;
    }
    if (command == kCmdSettings) {
        AnswerSettings(tuner, args, replies);
        return true;
    }
    if (args) {
        reply(kErrorBadData);
        return true;
    }

    switch (command) {
    case kCmdVersion: {
        const std::string& version = tuner == 0 ? state.moduleVersion : Tuner(tuner).firmwareVersion;
        reply(kErrorOk, &version);
        return true;
    }
    case kCmdGetService: {
        const CSimTunerState& t = Tuner(tuner);
        // The payload is the mode, the three service numbers, then the label, all separated by
        // commas.
        std::string payload = std::to_string(t.mode);
        for (int n : t.serviceNumbers) payload += "," + std::to_string(n);
        payload += "," + t.serviceLabel;
        reply(kErrorOk, &payload);
        return true;
    }
    case kCmdDabServices: {
        // Nothing at all for an empty list, as for the last service.
        int index = 0;
        // One reply per service, numbered from 1 in list order; on the default list the first
        // payload is "1,49153,Harbour Radio".
        for (const CSimService& service : state.services) {
            std::string payload =
                std::to_string(++index) + "," + std::to_string(service.sid) + "," + service.label;
            reply(kErrorOk, &payload);
        }
        return true;
    }
    case kCmdRadioText: reply(kErrorOk, &Tuner(tuner).radioText); return true;
    // Restores everything copied at construction, including a service list changed since, but
    // leaves the error rules as they are.
    case kCmdFactoryDefaults:
        state = factoryState;
        reply(kErrorOk);
        return true;
    case kCmdGetSignal: {
        const CSimTunerState& t = Tuner(tuner);
        std::string payload = std::to_string(t.signalNumber) + "," + std::to_string(t.frequencyKhz) + ","
                              + std::to_string(t.signalLevel);
        reply(kErrorOk, &payload);
        return true;
    }
    default: return true;
    }
}

void CSimModule::AnswerSettings(int tuner, const std::string* args, std::vector<std::string>& replies)
{
    if (!args) {
        // Tuner 0 asks for both tuners, a tuner for its own.
        int first = tuner == 0 ? 1 : tuner;
        int last = tuner == 0 ? kTuners : tuner;
        // Tuner 0 gets ten lines, and tuner 1 or 2 gets five, in kSettingNumbers order.
        for (int t = first; t <= last; ++t) {
            for (int setting : kSettingNumbers) replies.push_back(SettingLine(t, setting, Tuner(t).settings));
        }
        return;
    }
    auto fail = [&](int error) {
        replies.push_back(std::to_string(tuner) + "," + std::to_string(kCmdSettings) + ","
                          + std::to_string(error));
    };
    if (tuner == 0) {
        fail(kErrorBadAddress);
        return;
    }
    // The fields are the setting number, the value, the seconds, and a fourth that must parse but
    // is never read; each may be up to 0xFFFFFFFF.
    std::vector<std::string_view> fields = SplitCommas(*args);
    std::uint64_t v[4];
    if (fields.size() != 4) {
        fail(kErrorBadData);
        return;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!ParseDecimal(fields[i], 0xFFFFFFFFu, v[i])) {
            fail(kErrorBadData);
            return;
        }
    }
    CSimTunerState& t = Tuner(tuner);
    // Changes go to a copy, so a refused request leaves the tuner's settings untouched.
    TunerSettings s = t.settings;
    const int setting = static_cast<int>(v[0]);
    bool valid = true;
    switch (setting) {
    case kSettingLock:
        valid = IsBoolean(v[1]);
        s.lock = static_cast<int>(v[1]);
        break;
    // Any 32-bit SID is accepted and its bits kept in the int, so 4294967295 is stored as -1 and
    // still sent back as 4294967295.
    case kSettingServiceId: s.serviceId = static_cast<int>(static_cast<std::uint32_t>(v[1])); break;
    case kSettingLogDls:
        valid = IsBoolean(v[1]);
        s.logDls = static_cast<int>(v[1]);
        break;
    case kSettingRfDebounce:
        valid = v[1] == 1 && v[2] <= kMaxSeconds;
        s.rfDebounceSec = static_cast<int>(v[2]);
        break;
    case kSettingMonitorDls:
        valid = IsBoolean(v[1]) && v[2] <= kMaxSeconds;
        s.monitorDls = static_cast<int>(v[1]);
        s.monitorDlsSec = static_cast<int>(v[2]);
        break;
    default: valid = false; break;
    }
    if (!valid) {
        fail(kErrorBadData);
        return;
    }
    t.settings = s;
    // Only a DAB tuner follows a new SID, and an SID missing from the list leaves the label as it
    // was. On the default list, 49158 makes the label "alpine hits".
    if (setting == kSettingServiceId && t.mode == kModeDab) {
        // The DAB tuner now plays that service, if the module has it.
        for (const CSimService& service : state.services) {
            if (service.sid == SidOnTheLine(s.serviceId)) {
                t.serviceLabel = service.label;
                break;
            }
        }
    }
    // The reply echoes the setting as now stored, in the same form a query uses.
    replies.push_back(SettingLine(tuner, setting, s));
}
