// The module's command frames and the command sequences the programs send.
#include "frames.h"

#include "protocol_numbers.h"

#include <cstdio>

std::string CommandFrame(int tuner, int command, std::string_view arguments)
{
    // Makes the same bytes as SendCommand. Tuner 2 with command 4 and no arguments gives "*2,4\r".
    std::string frame(1, '*');
    frame += std::to_string(tuner);
    frame += ',';
    frame += std::to_string(command);
    if (!arguments.empty()) {
        frame += ',';
        frame += arguments;
    }
    return frame + '\r';
}

std::string CommandFrame(const ModuleCommand& command)
{
    return CommandFrame(command.tuner, command.command, command.arguments);
}

std::string SettingArguments(int a, int b, int c, int d)
{
    char text[64];
    // Four ints take at most 11 characters each, and with three commas that is 47 plus the NUL.
    // The text therefore always fits in 64 bytes.
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", a, b, c, d);
    return text;
}

ModuleCommand ServiceListQuery() { return {0, kCmdDabServices, {}}; }

// Services come first, then command 25 with no arguments, which asks for the settings.
std::vector<ModuleCommand> ProjectFetchCommands() { return {ServiceListQuery(), {0, kCmdSettings, {}}}; }

std::vector<ModuleCommand> ProjectSendCommands(const TunerSettings (&settings)[2])
{
    // Every settings frame carries four numbers: the setting number, two values, then 0. RF
    // debounce passes a constant 1 before the seconds, so 30 seconds gives "4,1,30,0".
    const auto setting = [](int tuner, int number, int a, int b) {
        return ModuleCommand{tuner, kCmdSettings, SettingArguments(number, a, b, 0)};
    };
    const TunerSettings& t1 = settings[0];
    const TunerSettings& t2 = settings[1];
    // Ten frames: tuner 1's five, then tuner 2's five, with tuner numbers 1 and 2. Only RF
    // debounce and Log DLS swap places between the two tuners.
    return {
        setting(1, kSettingLock, t1.lock, 0),
        setting(1, kSettingServiceId, t1.serviceId, 0),
        setting(1, kSettingLogDls, t1.logDls, 0),
        setting(1, kSettingRfDebounce, 1, t1.rfDebounceSec),
        setting(1, kSettingMonitorDls, t1.monitorDls, t1.monitorDlsSec),
        // The module takes Tuner 2's RF debounce before its Log DLS setting.
        setting(2, kSettingLock, t2.lock, 0),
        setting(2, kSettingServiceId, t2.serviceId, 0),
        setting(2, kSettingRfDebounce, 1, t2.rfDebounceSec),
        setting(2, kSettingLogDls, t2.logDls, 0),
        setting(2, kSettingMonitorDls, t2.monitorDls, t2.monitorDlsSec),
    };
}

ModuleCommand FactoryDefaultsCommand() { return {0, kCmdFactoryDefaults, {}}; }

std::vector<ModuleCommand> InformationQueries()
{
    // Tuner 0 is asked only for its version, which is the system version. The other eight queries
    // go to tuners 1 and 2.
    return {{0, kCmdVersion, {}},    {1, kCmdVersion, {}},    {2, kCmdVersion, {}},
            {1, kCmdGetService, {}}, {2, kCmdGetService, {}}, {1, kCmdRadioText, {}},
            {2, kCmdRadioText, {}},  {1, kCmdGetSignal, {}},  {2, kCmdGetSignal, {}}};
}

std::vector<ModuleCommand> SignalQueries() { return {{1, kCmdGetSignal, {}}, {2, kCmdGetSignal, {}}}; }

std::vector<ModuleCommand> ServiceQueries() { return {{1, kCmdGetService, {}}, {2, kCmdGetService, {}}}; }
