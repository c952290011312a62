// The module's code numbers that the panel, the simulator and the tests act on: commands,
// settings of the settings command, reply errors and tuner modes. Plain C++, no Qt, so the
// simulator shares it. kCommandNames and kErrorNames give every code its text.
#pragma once

// Commands: the second number of a command frame and of its replies.
constexpr int kCmdVersion = 1;
constexpr int kCmdGetService = 4; // the reply carries the tuner's mode first
constexpr int kCmdDabServices = 6;
constexpr int kCmdRadioText = 8;
constexpr int kCmdFactoryDefaults = 13;
constexpr int kCmdGetSignal = 15;
constexpr int kCmdStandby = 20; // the panel never sends it, but acts on its replies
constexpr int kCmdSettings = 25;

// Settings: the first argument of a settings frame and the first number of its reply.
constexpr int kSettingLock = 1;
constexpr int kSettingServiceId = 2;
constexpr int kSettingLogDls = 3;
constexpr int kSettingRfDebounce = 4; // a constant 1, then the seconds
constexpr int kSettingMonitorDls = 6; // the flag, then the seconds

// Reply errors: the third number of a reply.
constexpr int kErrorOk = 0;
constexpr int kErrorBadAddress = 2;
constexpr int kErrorBadCommand = 3;
constexpr int kErrorBadData = 5;
constexpr int kErrorTunerFailed = 8;

// Signal levels a Get Signal reply carries: 0 to this.
constexpr int kMaxSignalLevel = 8;

// Tuner modes, as Get Service and Standby replies carry them; 0 and 3 mean the tuner failed.
constexpr int kModeDab = 1;
constexpr int kModeFm = 2;
constexpr int kModeOff = 4;
