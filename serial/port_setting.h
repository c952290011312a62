// The settings file, its section and key: the one thing the panel keeps between runs, the
// port number, which the command-line tool reads too.
#pragma once

inline constexpr const char* kSettingsFile = "CV_TQ5M";
inline constexpr const char* kPortSection = "Commport";
inline constexpr const char* kPortKey = "Port";
