// TunerSettings: one tuner's settings, as the panel keeps them for its controls and project
// files and as the simulated module stores them. Plain C++, no Qt, so the simulator shares it.
#pragma once

struct TunerSettings {
    int lock = 0;          // kSettingLock
    int monitorDls = 0;    // kSettingMonitorDls, its flag
    int logDls = 0;        // kSettingLogDls
    int rfDebounceSec = 0; // kSettingRfDebounce; the panel accepts 0 to 30
    int serviceId = 0;     // kSettingServiceId
    int monitorDlsSec = 0; // kSettingMonitorDls, its seconds
    bool operator==(const TunerSettings&) const = default;
};

// A new project's settings: no service, lock and Log DLS off, RF debounce 5 s. The Monitor
// DLS settings stay as they were.
inline void ResetForNewProject(TunerSettings& s)
{
    s.serviceId = 0;
    s.lock = 0;
    s.logDls = 0;
    s.rfDebounceSec = 5;
}
