// tq5md-sim: a simulated TQ5MD module on a pseudo-terminal, for running the panel without
// the hardware.
#include "sim/module_simulator.h"
#include "sim/signal_motion.h"
#include "sim/sim_text.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <time.h>

namespace {

// Exit status 2 is for a bad command line, 1 for a start or line failure; a hang-up or stop signal
// exits with 0.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

const char kUsage[] =
    "Usage: tq5md-sim [options]\n"
    "Simulates a TQ5MD receiver module on a pseudo-terminal. The first line on standard\n"
    "output is the device to open; it runs until SIGTERM or SIGINT.\n"
    "\n"
    "  --link N          also link the device as devices/comN in the panel's folder:\n"
    "                    $TQ5M_HOME, else ${XDG_CONFIG_HOME:-$HOME/.config}/tq5m\n"
    "  --services FILE   the DAB service list, one \"SID,label\" a line ('#' comments)\n"
    "  --pace            send at the real line rate, 3840 bytes/s\n"
    "  --log FILE        append every frame received, byte for byte, to FILE\n"
    "  --error T:C:E     answer command C to tuner T with error E (repeatable)\n"
    "  --noise N         N random bytes, never '*', after each reply frame\n"
    "  --cut-every K     send every K-th reply frame without its CR\n"
    "  --overlong        send an unterminated frame of over 1024 bytes before the first reply\n"
    "  --hangup-after N  hang up (close the line) when the N-th frame arrives, then exit\n"
    "  --signal-walk     let both tuners' level and frequency wander, one step a second\n"
    "  --signal FILE     play \"level,kHz\" lines to both tuners, one a second, repeated\n"
    "  --help            show this text\n";

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "tq5md-sim: %s\n(tq5md-sim --help lists the options)\n", message.c_str());
    return kExitUsage;
}

// Takes the value only if it is at least min and ParseDecimal accepts it against max. Every max
// passed here is at most 1000000, so the cast to int cannot overflow.
bool ParseCount(const char* text, std::uint64_t min, std::uint64_t max, int& value)
{
    std::uint64_t v = 0;
    if (!ParseDecimal(text, max, v) || v < min) return false;
    value = static_cast<int>(v);
    return true;
}

// The folder the panel keeps its settings and links in, found as the panel finds it, so that
// the simulator and the panel meet without being told.
std::string PanelFolder()
{
    // Checks TQ5M_HOME, then XDG_CONFIG_HOME plus "/tq5m", then HOME plus "/.config/tq5m", taking
    // the first variable that is set and not empty. An empty result is only an error when --link
    // is given.
    if (const char* home = std::getenv("TQ5M_HOME"); home && *home) return home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/tq5m";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/tq5m";
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    CSimulatorOptions options;
    options.reportToStderr = true;
    int linkNumber = -1;
    std::optional<CSignalMotion> motion;

    // Options are read in order, so a later --signal or --signal-walk replaces the motion an
    // earlier one set, and --error rules add up.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--pace") {
            options.pace = true;
            continue;
        }
        if (arg == "--overlong") {
            options.overlong = true;
            continue;
        }
        // The walk is seeded from the current time, so each run wanders differently.
        if (arg == "--signal-walk") {
            // From the factory state: a --services file changes no signal.
            const CSimModule factory;
            const CSimTunerState& t1 = factory.Tuner(1);
            const CSimTunerState& t2 = factory.Tuner(2);
            motion =
                CSignalMotion::Walk(static_cast<unsigned>(time(nullptr)), {t1.signalLevel, t1.frequencyKhz},
                                    {t2.signalLevel, t2.frequencyKhz});
            continue;
        }
        // Every other option takes the next argument as its value, even one that starts with "--".
        bool takesValue = arg == "--link" || arg == "--services" || arg == "--log" || arg == "--error"
                          || arg == "--noise" || arg == "--cut-every" || arg == "--hangup-after"
                          || arg == "--signal";
        if (!takesValue) return UsageError("unknown option " + std::string(arg));
        if (i + 1 >= argc) return UsageError(std::string(arg) + " needs a value");
        const char* value = argv[++i];
        if (arg == "--link") {
            // Accepts a device number from 0 to 999; linkNumber stays -1 when --link is absent,
            // and that is what turns linking off below.
            if (!ParseCount(value, 0, 999, linkNumber))
                return UsageError("--link needs a device number 0..999, not '" + std::string(value) + "'");
        } else if (arg == "--services") {
            std::vector<CSimService> services;
            std::string error;
            if (!LoadServiceList(value, services, error)) return UsageError(error);
            options.services = std::move(services);
        } else if (arg == "--signal") {
            CSignalMotion script;
            std::string error;
            if (!CSignalMotion::LoadScript(value, script, error)) return UsageError(error);
            motion = std::move(script);
        } else if (arg == "--log") {
            options.logPath = value;
        } else if (arg == "--error") {
            CErrorRule rule;
            if (!ParseErrorRule(value, rule))
                return UsageError("--error needs TUNER:COMMAND:ERROR, not '" + std::string(value) + "'");
            options.errorRules.push_back(rule);
        } else if (arg == "--noise") {
            if (!ParseCount(value, 0, 100000, options.noiseBytes))
                return UsageError("--noise needs a byte count 0..100000, not '" + std::string(value) + "'");
        } else if (arg == "--cut-every") {
            // A lower bound of 1 rules out 0 for both counts below, since 0 would mean every
            // zeroth frame.
            if (!ParseCount(value, 1, 1000000, options.cutEvery))
                return UsageError("--cut-every needs a count of at least 1, not '" + std::string(value)
                                  + "'");
        } else if (arg == "--hangup-after") {
            if (!ParseCount(value, 1, 1000000, options.hangUpAfter))
                return UsageError("--hangup-after needs a count of at least 1, not '" + std::string(value)
                                  + "'");
        }
    }

    // Resolved even without --link, but only checked when a link is asked for.
    const std::string home = PanelFolder();
    if (linkNumber >= 0 && home.empty())
        return UsageError("--link needs TQ5M_HOME, XDG_CONFIG_HOME or HOME to find the panel's folder");

    // Blocked before the simulator's thread exists, so only sigtimedwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Start may throw, and so may LinkAs; either one ends the run with status 1 before the device
    // path is printed.
    CModuleSimulator simulator(options);
    try {
        simulator.Start();
        // Linking comes after Start, because the link needs the slave path that Start creates.
        if (linkNumber >= 0) simulator.LinkAs(linkNumber, home);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tq5md-sim: %s\n", e.what());
        return kExitFailure;
    }
    // The signal moves from the first second on: the line never shows the factory values.
    auto nextStep = std::chrono::steady_clock::now();
    // Moves the signal at most one step per call. nextStep advances by exactly one second from its
    // last value, so a late loop catches up one step per 100 ms tick rather than skipping steps.
    auto moveSignal = [&] {
        if (!motion || std::chrono::steady_clock::now() < nextStep) return;
        for (int tuner = 1; tuner <= 2; ++tuner) {
            const CSignalStep step = motion->Next(tuner);
            simulator.SetSignal(tuner, step.frequencyKhz, step.level);
        }
        nextStep += std::chrono::seconds(1);
    };
    // Called before the path is printed, so the panel's first reading already sees moved values.
    moveSignal();
    // Flushed at once, so a program reading stdout through a pipe gets the device path before the
    // simulator does anything else.
    std::printf("%s\n", simulator.SlavePath().c_str());
    std::fflush(stdout);

    // sigtimedwait gives up after 100 ms, which keeps moveSignal running about ten times a second
    // while no signal comes.
    const timespec tick{0, 100 * 1000 * 1000};
    bool signalled = false;
    while (!signalled && simulator.IsRunning()) {
        moveSignal();
        // A timeout returns -1, which leaves signalled false and the loop going.
        int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        signalled = signal == SIGTERM || signal == SIGINT;
    }
    // Read before Stop, since it records whether the simulator ended the line itself.
    bool hungUp = simulator.HasHungUp();
    simulator.Stop();
    // A planned hang-up is a normal end with status 0. A stop with neither a hang-up nor a signal
    // means the line failed.
    if (hungUp) {
        std::fprintf(stderr, "tq5md-sim: hung up after %d frames\n", options.hangUpAfter);
    } else if (!signalled) {
        std::fprintf(stderr, "tq5md-sim: the line failed\n");
        return kExitFailure;
    }
    return 0;
}
