// The simulated module itself: its state and the replies it gives to one command frame. It
// knows no line, thread or clock; CModuleSimulator feeds it frames and sends what it answers.
#pragma once

#include "protocol/tuner_settings.h"
#include "sim/services_file.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// What one tuner reports.
struct CSimTunerState {
    int mode = 0; // 1 DAB+, 2 FM, 4 off, 0 and 3 failed; anything else goes out as it is
    std::string firmwareVersion;
    std::string serviceLabel;            // the current service, in Get Service
    std::array<int, 3> serviceNumbers{}; // the three numbers ahead of it
    std::string radioText;
    int signalNumber = 0; // the number ahead of the frequency in Get Signal
    int frequencyKhz = 0;
    int signalLevel = 0; // 0..8
    TunerSettings settings;
    bool operator==(const CSimTunerState&) const = default;
};

// Answer command `command` to tuner `tuner` with error `error` instead of its normal reply.
struct CErrorRule {
    int tuner = 0;
    int command = 0;
    int error = 0;
};
// "T:C:E" in decimal, each 0..99.
bool ParseErrorRule(const std::string& text, CErrorRule& rule);

struct CSimModuleState {
    std::string moduleVersion;
    std::vector<CSimService> services;
    std::array<CSimTunerState, 2> tuners;
};

// One module, used from one thread at a time (its owner locks around it).
class CSimModule {
public:
    static constexpr int kTuners = 2;

    // The module as it leaves the factory, with `services` in place of its default list.
    explicit CSimModule(const std::optional<std::vector<CSimService>>& services = std::nullopt,
                        std::vector<CErrorRule> rules = {});

    static std::vector<CSimService> DefaultServices();

    // Appends the replies to one frame's text (between '*' and CR), each without '*' and CR,
    // in the order they go out. A text that is not "tuner,command[,arguments]" gets none and
    // false. Factory defaults go back to the state at construction.
    bool Answer(const std::string& text, std::vector<std::string>& replies);

    // Tuners are 1 and 2; other numbers throw std::out_of_range.
    CSimTunerState& Tuner(int tuner);
    const CSimTunerState& Tuner(int tuner) const;

    CSimModuleState state;
    std::vector<CErrorRule> errorRules;

private:
    static CSimModuleState FactoryState(const std::optional<std::vector<CSimService>>& services);
    void AnswerSettings(int tuner, const std::string* args, std::vector<std::string>& replies);

    CSimModuleState factoryState;
};
