// What the module said, kept as records: both tuners' settings and status, the system version,
// the services in the order a sorted list shows them, and the error replies. The panel keeps
// its records in its own members and its services in its lists, applying replies through the
// same functions; the command-line tool keeps a CModuleRecord.
#pragma once

#include "c_string.h"
#include "reply_parser.h"
#include "tuner_settings.h"

#include <string>
#include <unordered_set>
#include <vector>

struct TunerStatus {
    int signalLevel;
    int frequencyKHz;
    CString firmwareVersion;
    int mode; // 1 DAB+, 2 FM, 4 off, 0 and 3 failed
};

// The word the Information dialog shows for a tuner mode; null for a number that is no mode.
const char* ModeName(int mode);

// A settings reply's values in a tuner's record; the setting numbers the record does not keep
// change nothing.
void ApplySettingValues(TunerSettings& settings, int setting, int first, int second);

// A reply's versions, modes, signal and settings in the records (tuner 1 at index 0). Services
// and error replies are left to the caller.
void ApplyToRecords(const ReplyMeaning& meaning, TunerSettings (&settings)[2], TunerStatus (&status)[2],
                    CString& systemVersion);

// An error reply as the operator reads it: "T1: Get Service = Tuner is OFF", the panel's own
// settings command named "Settings".
std::string RefusalText(const ReplyMeaning& refusal);
// The same with the code table's name for every command, as standard error carries it.
std::string RefusalLogText(const ReplyMeaning& refusal);

struct ServiceEntry {
    int serviceId = 0;
    std::string label;
    bool operator==(const ServiceEntry&) const = default;
};

class CModuleRecord {
public:
    CModuleRecord();

    // Applies a reply text (a frame's text without its "*", or a project line); returns what
    // it meant. Error replies change nothing.
    ReplyMeaning Apply(std::string_view reply);
    void Apply(const ReplyMeaning& meaning);

    // A service as both service lists take it: not again when an entry has its label and SID
    // already. Past kMaxServices, services are dropped (a module that never stops naming new
    // ones must not take all memory); false then.
    bool AddService(int serviceId, std::string_view label);
    static constexpr size_t kMaxServices = 100000;

    // The services in the order a sorted list shows them: by the lists' sort key, entries of
    // equal key in the order they came.
    std::vector<ServiceEntry> Services() const;

    TunerSettings settings[2];
    TunerStatus status[2];
    CString systemVersion;

private:
    struct Arrived {
        std::string key;
        ServiceEntry entry;
    };
    std::vector<Arrived> m_services;        // in the order they came
    std::unordered_set<std::string> m_seen; // label, NUL, SID
};
