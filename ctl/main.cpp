// tq5mdctl: the module from scripts. One line (a com port, a device or a raw TCP line), one
// command or a list of them from standard input, the answer on standard output as text, JSON
// or CSV, and an exit status for each kind of failure.
#include "exit_status.h"
#include "kernel.h"
#include "profile.h"
#include "serial/port_setting.h"
#include "session.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {

// Set as the program identity first thing in main, before anything reads the settings file for a
// stored port.
constexpr ProgramIdentity kToolIdentity = {.name = "tq5mdctl",
                                           .command = "tq5mdctl",
                                           .homeVariable = "TQ5M_HOME",
                                           .folderName = "tq5m",
                                           .desktopId = TQ_APP_ID,
                                           .deviceTreeVariable = "TQ5M_DEVICE_TREE",
                                           .windowClassPrefix = "tq5mdctl"};

// Printed by CLI11 below --help. The exit status list must stay in step with the values in
// ExitStatus.
const char kFooter[] = R"(Commands:
  services                 the module's DAB services: SID and label, in the panel's order
  info                     system version; each tuner's firmware, mode, signal level, frequency
  signal [--every S] [--count N]
                           each tuner's signal level and frequency, once or every S seconds
  backup FILE              the module's project into FILE, as the panel saves it
  restore FILE             FILE's settings into the module, as the panel sends them
  reset --yes              the module back to its factory defaults
  send T,C[,ARGS]...       those frames; prints every reply
  -                        commands from standard input, one a line, # for comments

info, signal, restore and reset end as soon as each frame sent has had its reply. Other
answers (a list of services, a project, what send asks) are over when no frame has come for
the quiet time (--quiet) after the last one. The first frame is waited for up to --timeout;
an answer that never falls quiet ends after 20 times --timeout. Error replies go to standard
error ("T1: Get Service = Tuner is OFF").

Without -p, -d or -t the line is the port stored in the panel's settings file.

Exit status:
  0  done
  1  usage: the command line or a command is wrong
  2  the line could not be opened, or failed (the reason on standard error)
  3  no answer within the time-out
  4  the module answered with an error reply
  5  a file could not be read or written
With commands from standard input, the first failure's.)";

// One parsed command. Its fields are bound to CLI11 options in AddCommands and filled as the
// command line is parsed.
struct Command {
    std::string name;
    // Zero means --every was not given, and the signal command then runs a single round.
    double every = 0;
    // Only read when every is above zero. There, 0 means no limit: rounds run until SIGINT or
    // SIGTERM.
    long count = 0;
    std::string file;
    bool yes = false;
    std::vector<std::string> frames;
};

// The commands, as subcommands of `app`; the one given ends up in `command.name`.
void AddCommands(CLI::App& app, Command& command)
{
    // Each subcommand's callback records its own name in `command`, so `command` must outlive the
    // parse. `name` is a string literal and is captured by value, so it is still valid when the
    // callback runs.
    const auto named = [&](const char* name, const char* help) {
        CLI::App* sub = app.add_subcommand(name, help);
        sub->callback([&command, name] { command.name = name; });
        return sub;
    };
    named("services", "the module's DAB services");
    named("info", "versions, modes, signal levels and frequencies");
    CLI::App* signal = named("signal", "each tuner's signal level and frequency");
    // PositiveNumber rejects 0 and negatives, so a given --every is always above zero and Run can
    // use every > 0 to mean "repeated".
    signal->add_option("--every", command.every, "seconds between rounds")->check(CLI::PositiveNumber);
    signal->add_option("--count", command.count, "rounds (with --every; none: until interrupted)")
        ->check(CLI::PositiveNumber);
    // FILE is a required positional argument; without it the parse fails and the exit status is
    // kExitUsage.
    named("backup", "the module's project into FILE")->add_option("FILE", command.file)->required();
    named("restore", "FILE's settings into the module")->add_option("FILE", command.file)->required();
    // A plain flag. Run checks it and refuses with its own message, so `reset` alone is a usage
    // error that says what to add.
    named("reset", "the module back to its factory defaults")
        ->add_flag("--yes", command.yes, "yes, reset the module");
    named("send", "frames T,C[,ARGS]")->add_option("FRAMES", command.frames)->required();
    // Exactly one subcommand per parse. main lifts this minimum when the commands come from
    // standard input.
    app.require_subcommand(1);
}

// Dispatches on the name set by the subcommand's callback. Anything not matched above is `send`,
// the only subcommand left, because the parser required exactly one.
int Run(CSession& session, const Command& c)
{
    if (c.name == "services") return session.Services();
    if (c.name == "info") return session.Info();
    // `signal --count 5` alone gives one round, since every is 0. `signal --every 2 --count 5`
    // gives five rounds 2 s apart. `signal --every 2` runs until interrupted.
    if (c.name == "signal") return session.Signal(c.every, c.every > 0 ? c.count : 1);
    if (c.name == "backup") return session.Backup(c.file);
    if (c.name == "restore") return session.Restore(c.file);
    if (c.name == "reset") {
        if (c.yes) return session.Reset();
        std::fprintf(stderr, "tq5mdctl: reset sets the module back to its factory defaults: add --yes\n");
        return kExitUsage;
    }
    // Every frame is parsed before any is sent. So `send 1,6 1,x` sends nothing and returns
    // kExitUsage.
    std::vector<ModuleCommand> commands;
    for (const std::string& text : c.frames) {
        ModuleCommand command;
        if (!ParseSendCommand(text, command)) {
            std::fprintf(stderr, "tq5mdctl: not a frame T,C[,ARGS]: %s\n", text.c_str());
            return kExitUsage;
        }
        commands.push_back(command);
    }
    return session.Send(commands);
}

// Commands from standard input on one open line; the first failure's status.
int RunLines(CSession& session)
{
    // Only the first non-zero result is kept, and later lines still run. Results 0, 3, 4 end as 3.
    int status = kExitDone;
    std::string line;
    while (std::getline(std::cin, line)) {
        // Strips the CR of CRLF input, so a script with Windows line endings parses the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        // Blank lines are skipped, as are lines whose first non-blank character is '#'; leading
        // spaces or tabs before '#' are allowed.
        if (start == std::string::npos || line[start] == '#') continue;
        // A fresh parser and Command for each line, so options such as --yes or --every from one
        // line never carry into the next.
        CLI::App parser("a command", "");
        Command command;
        AddCommands(parser, command);
        int result = kExitDone;
        try {
            // False: the string holds no program name, so its first word is the subcommand.
            parser.parse(line.substr(start), false);
            result = Run(session, command);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "tq5mdctl: %s: %s\n", line.c_str(), e.what());
            result = kExitUsage;
        }
        // Flushed per line, so a script reading the output sees each answer before the next
        // command runs.
        std::fflush(stdout);
        if (status == kExitDone) status = result;
    }
    return status;
}

// The name a device given by --device goes by: a com port's ("COM5", "\\.\COM5") as the panel
// names it, anything else as an absolute path.
std::string DeviceName(const std::string& given)
{
    // Examples: "\\.\COM5" gives "com5" and "COM12" gives "com12". "com0", "com05" and "com5a"
    // fail the test below and become absolute paths.
    std::string_view name(given);
    if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
    // Needs "com" in any case, then at least one digit, the first of them 1 to 9, and nothing
    // else.
    const bool com = name.size() > 3 && (name[0] == 'c' || name[0] == 'C')
                     && (name[1] == 'o' || name[1] == 'O') && (name[2] == 'm' || name[2] == 'M')
                     && name[3] >= '1' && name[3] <= '9'
                     && name.find_first_not_of("0123456789", 3) == std::string_view::npos;
    if (com) return "com" + std::string(name.substr(3));
    // A relative path is made absolute against the current directory.
    return std::filesystem::absolute(given).string();
}

} // namespace

int main(int argc, char** argv)
{
    SetProgramIdentity(&kToolIdentity);
    CLI::App app("tq5mdctl: the TQ5MD receiver module from scripts", "tq5mdctl");
    app.footer(kFooter);
    // 0 stands for "not given": the range check keeps -p from ever being 0.
    int port = 0;
    std::string device, tcp;
    bool json = false, csv = false;
    double timeout = 3, quiet = 0.3;
    CLI::Option* portOption = app.add_option("-p,--port", port, "com port N, as the panel resolves it")
                                  ->check(CLI::Range(1, 2147483647));
    CLI::Option* deviceOption = app.add_option("-d,--device", device, "a serial device");
    CLI::Option* tcpOption = app.add_option("-t,--tcp", tcp, "a raw TCP line HOST:PORT");
    // Only one of -p, -d and -t may be given.
    portOption->excludes(deviceOption)->excludes(tcpOption);
    deviceOption->excludes(tcpOption);
    CLI::Option* jsonOption = app.add_flag("--json", json, "JSON output");
    app.add_flag("--csv", csv, "CSV output")->excludes(jsonOption);
    app.add_option("--timeout", timeout, "seconds to wait for an answer (3)")->check(CLI::PositiveNumber);
    app.add_option("--quiet", quiet, "seconds without a frame that end an answer (0.3)")
        ->check(CLI::PositiveNumber);
    Command command;
    AddCommands(app, command);
    // Options of the main app given after the subcommand, as in `services --json`, pass up to the
    // main app.
    app.fallthrough();
    // "-" as the command: the commands come from standard input.
    std::vector<std::string> args(argv + 1, argv + argc);
    // "-" may stand anywhere among the arguments. It is removed, and no subcommand is then
    // required.
    const auto dash = std::find(args.begin(), args.end(), "-");
    const bool fromInput = dash != args.end();
    if (fromInput) {
        args.erase(dash);
        app.require_subcommand(0, 0);
    }
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Every other parse error prints its message and exits with kExitUsage, whatever status
        // CLI11 would give.
        app.exit(e);
        return kExitUsage;
    }

    CModuleLine line;
    std::string why;
    bool open = false;
    if (!tcp.empty()) {
        // The connect uses the same --timeout as the answers, in milliseconds: 3 s gives 3000.
        open = line.OpenTcp(tcp, static_cast<int>(timeout * 1000), why);
    } else {
        // -d is taken as a device; otherwise the port comes from -p, or from the settings file
        // when -p is absent.
        std::string name = device.empty() ? std::string() : DeviceName(device);
        if (name.empty()) {
            if (port == 0)
                port = static_cast<int>(GetPrivateProfileIntA(kPortSection, kPortKey, 0, kSettingsFile));
            if (port <= 0) {
                std::fprintf(stderr, "tq5mdctl: no port is stored in %s: give -p, -d or -t\n",
                             static_cast<const char*>(ProfileFilePath(kSettingsFile)));
                return kExitLine;
            }
            // The same "comN" form DeviceName gives for a COM port.
            name = "com" + std::to_string(port);
        }
        open = line.OpenSerial(name, why);
    }
    if (!open) {
        // Name() holds what was tried, because both Open calls set the name before opening.
        std::fprintf(stderr, "tq5mdctl: %s cannot be opened: %s\n", line.Name().c_str(), why.c_str());
        return kExitLine;
    }
    SessionTiming timing;
    // From seconds as a double to the line's clock. 0.3 gives 300 ms.
    timing.timeout =
        std::chrono::duration_cast<CModuleLine::Clock::duration>(std::chrono::duration<double>(timeout));
    timing.quiet =
        std::chrono::duration_cast<CModuleLine::Clock::duration>(std::chrono::duration<double>(quiet));
    // JSON wins over CSV, though the parser already keeps them from being given together.
    CSession session(line, json ? OutputForm::Json : csv ? OutputForm::Csv : OutputForm::Text, timing);
    return fromInput ? RunLines(session) : Run(session, command);
}
