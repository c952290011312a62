// The frames a program sends the module: "*", tuner, ",", command, optional "," and arguments,
// CR. The panel and the command-line tool both send exactly these, so they cannot disagree.
#pragma once

#include "tuner_settings.h"

#include <string>
#include <string_view>
#include <vector>

struct ModuleCommand {
    int tuner = 0;
    int command = 0;
    std::string arguments; // empty: a frame without arguments
    bool operator==(const ModuleCommand&) const = default;
};

// One command's frame.
std::string CommandFrame(int tuner, int command, std::string_view arguments = {});
std::string CommandFrame(const ModuleCommand& command);

// A settings command's four numbers as its arguments ("1,0,0,0").
std::string SettingArguments(int a, int b, int c, int d);

// Refresh Services: the module's list of DAB services.
ModuleCommand ServiceListQuery();
// Fetching the module's project (the panel's "Upload from TQ5MD"): its services, then its
// settings.
std::vector<ModuleCommand> ProjectFetchCommands();
// Sending a project to the module (the panel's "Download to TQ5MD"): each tuner's settings,
// ten frames in the order the module takes them.
std::vector<ModuleCommand> ProjectSendCommands(const TunerSettings (&settings)[2]);
// Back to the factory defaults.
ModuleCommand FactoryDefaultsCommand();
// The Information command's nine queries: versions, services (with modes), radio texts, signals.
std::vector<ModuleCommand> InformationQueries();
// Each tuner's signal level and frequency.
std::vector<ModuleCommand> SignalQueries();
// Each tuner's mode and current service.
std::vector<ModuleCommand> ServiceQueries();
