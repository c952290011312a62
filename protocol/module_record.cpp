// Applying replies to the records of the module, and the record a program without a window
// keeps.
#include "module_record.h"

#include "code_tables.h"
#include "list_order.h"
#include "protocol_numbers.h"

#include <algorithm>

const char* ModeName(int mode)
{
    // Both 0 and 3 read "Failed". Any other number, including the -1 a fresh record starts with,
    // gives null, so callers check before printing.
    switch (mode) {
    case 0: return "Failed";
    case kModeDab: return "DAB+";
    case kModeFm: return "FM";
    case 3: return "Failed";
    case kModeOff: return "OFF";
    }
    return nullptr;
}

void ApplySettingValues(TunerSettings& s, int setting, int first, int second)
{
    // Setting numbers other than these five, such as 5, leave the record as it was.
    switch (setting) {
    case kSettingLock: s.lock = first; break;
    case kSettingServiceId: s.serviceId = first; break;
    case kSettingLogDls: s.logDls = first; break;
    case kSettingRfDebounce: s.rfDebounceSec = second; break; // a constant 1 comes first
    case kSettingMonitorDls:
        s.monitorDls = first;
        s.monitorDlsSec = second;
        break;
    }
}

void ApplyToRecords(const ReplyMeaning& m, TunerSettings (&settings)[2], TunerStatus (&status)[2],
                    CString& systemVersion)
{
    switch (m.kind) {
    case ReplyMeaning::Kind::SystemVersion: systemVersion = CString(m.text); break;
    // m.tuner - 1 is always 0 or 1. ParseReply makes TunerVersion, Mode, Signal and Setting
    // meanings only for tuner 1 or 2.
    case ReplyMeaning::Kind::TunerVersion: status[m.tuner - 1].firmwareVersion = CString(m.text); break;
    case ReplyMeaning::Kind::Mode: status[m.tuner - 1].mode = m.mode; break;
    case ReplyMeaning::Kind::Signal:
        status[m.tuner - 1].frequencyKHz = m.frequencyKHz;
        status[m.tuner - 1].signalLevel = m.signalLevel;
        break;
    case ReplyMeaning::Kind::Setting:
        ApplySettingValues(settings[m.tuner - 1], m.setting, m.values[0], m.values[1]);
        break;
    case ReplyMeaning::Kind::Ignored:
    case ReplyMeaning::Kind::Refusal:
    // Services need the caller's list handling, and refusals need the caller's reporting, so the
    // records are not touched here.
    case ReplyMeaning::Kind::Service: break;
    }
}

std::string RefusalText(const ReplyMeaning& r)
{
    // OperatorCommandName names command 25 "Settings". Tuner 1, command 4, error 7 gives "T1: Get
    // Service = Tuner is OFF".
    return FormatString("T%d: %s = %s", r.tuner, static_cast<const char*>(OperatorCommandName(r.command)),
                        static_cast<const char*>(LookupCodeName(r.error, kErrorNames)))
        .str();
}

std::string RefusalLogText(const ReplyMeaning& r)
{
    // Names every command from the table, so command 25 reads "<unknown code 25>" here.
    return FormatString("T%d: %s = %s", r.tuner,
                        static_cast<const char*>(LookupCodeName(r.command, kCommandNames)),
                        static_cast<const char*>(LookupCodeName(r.error, kErrorNames)))
        .str();
}

CModuleRecord::CModuleRecord()
    : settings{},
      status{{0, 0, CString(), -1}, {0, 0, CString(), -1}}
{
}

ReplyMeaning CModuleRecord::Apply(std::string_view reply)
{
    ReplyMeaning meaning = ParseReply(reply);
    // Refusals and ignored replies leave the records unchanged. The meaning is returned so the
    // caller can report a refusal.
    Apply(meaning);
    return meaning;
}

void CModuleRecord::Apply(const ReplyMeaning& m)
{
    ApplyToRecords(m, settings, status, systemVersion);
    if (m.kind == ReplyMeaning::Kind::Service) AddService(m.serviceId, m.text);
}

bool CModuleRecord::AddService(int serviceId, std::string_view label)
{
    // The label and the SID text are joined with a NUL between them. This keeps label "A1" with
    // SID 2 apart from label "A" with SID 12.
    std::string pair = std::string(label) + '\0' + std::to_string(serviceId);
    // A repeat returns true even past the cap, because it adds nothing.
    if (m_seen.contains(pair)) return true;
    // The cap is checked only for new pairs. A service dropped here is not marked as seen.
    if (m_services.size() >= kMaxServices) return false;
    m_seen.insert(std::move(pair));
    m_services.push_back({ListSortKey(label), {serviceId, std::string(label)}});
    return true;
}

std::vector<ServiceEntry> CModuleRecord::Services() const
{
    std::vector<const Arrived*> order;
    order.reserve(m_services.size());
    for (const Arrived& a : m_services) order.push_back(&a);
    // The sort works on pointers, so m_services keeps its arrival order. stable_sort keeps entries
    // with equal keys in the order they came.
    std::stable_sort(order.begin(), order.end(),
                     [](const Arrived* a, const Arrived* b) { return a->key < b->key; });
    std::vector<ServiceEntry> services;
    services.reserve(order.size());
    for (const Arrived* a : order) services.push_back(a->entry);
    return services;
}
