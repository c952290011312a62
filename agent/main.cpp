// tq5md-agent: the site daemon. Owns each module's line and keeps it open, polls it, shares
// it with panels and scripts on loopback TCP and serves its state to Prometheus, all in one
// poll() loop.
#include "agent_config.h"
#include "agent_module.h"
#include "kernel.h"
#include "metrics_export.h"
#include "metrics_http.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr ProgramIdentity kAgentIdentity = {.name = "tq5md-agent",
                                            .command = "tq5md-agent",
                                            .homeVariable = "TQ5M_HOME",
                                            .folderName = "tq5m",
                                            .desktopId = TQ_APP_ID,
                                            .deviceTreeVariable = "TQ5M_DEVICE_TREE",
                                            .windowClassPrefix = "tq5md-agent"};

// These are the exit statuses kFooter lists; a change to one belongs in its text too.
constexpr int kExitStopped = 0;
constexpr int kExitConfig = 1;
constexpr int kExitListen = 2;

const char kFooter[] = R"(The configuration file names the metrics address, the poll interval and, for each
[module NAME], its line (port, device or tcp) and its share (a loopback address).
SIGTERM or SIGINT stops the agent.

Exit status:
  0  stopped by SIGTERM or SIGINT
  1  usage, or the configuration file is wrong or cannot be read (the reason on standard error)
  2  a share or the metrics address cannot be listened on)";

} // namespace

int main(int argc, char** argv)
{
    // Set first, before the command line or the configuration file is read.
    SetProgramIdentity(&kAgentIdentity);
    CLI::App app("tq5md-agent: keeps TQ5MD modules' lines, shares them and exports their state",
                 "tq5md-agent");
    app.footer(kFooter);
    std::string configPath = "/etc/tq5md/agent.conf";
    app.add_option("-c,--config", configPath, "the configuration file (/etc/tq5md/agent.conf)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitConfig;
    }

    AgentConfig config;
    std::string why;
    if (!ReadAgentConfig(configPath, config, why)) {
        std::fprintf(stderr, "tq5md-agent: %s\n", why.c_str());
        return kExitConfig;
    }

    // Held by pointer so each module keeps its address as the vector grows; on a failed share, the
    // modules already made are destroyed on return.
    std::vector<std::unique_ptr<CAgentModule>> modules;
    for (const ModuleConfig& module : config.modules) {
        modules.push_back(std::make_unique<CAgentModule>(module, config.pollSeconds));
        if (!modules.back()->Listen(why)) {
            std::fprintf(stderr, "tq5md-agent: [module %s] share %s cannot be listened on: %s\n",
                         module.name.c_str(), module.share.c_str(), why.c_str());
            return kExitListen;
        }
    }
    CMetricsExport metrics;
    // The lambda holds metrics and modules by reference; both are declared before http, so they
    // outlive it.
    CMetricsHttp http([&] { return metrics.Scrape(modules); });
    if (!http.Listen(config.metrics, why)) {
        std::fprintf(stderr, "tq5md-agent: metrics %s cannot be listened on: %s\n", config.metrics.c_str(),
                     why.c_str());
        return kExitListen;
    }

    // A client gone between two writes is a failed send, not a signal that ends the agent.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked so their default action cannot end the process; they arrive instead through the
    // signalfd the loop polls.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    bool stop = false;
    std::vector<pollfd> descriptors;
    while (!stop) {
        LoopTurn turn;
        const AgentClock::time_point now = AgentClock::now();
        // OnTime comes first so that connections past their deadline are marked gone and swept
        // before any watch is made for them.
        for (auto& module : modules) module->OnTime(now, turn);
        http.OnTime(now, turn);
        http.Sweep();
        for (auto& module : modules) module->AddWatches(turn);
        http.AddWatches(turn);
        // A stop signal only sets the flag; the loop ends after this turn's callbacks and sweeps.
        turn.watches.push_back({signals, POLLIN, [&](short) { stop = true; }});

        descriptors.clear();
        // descriptors[i] matches turn.watches[i], which lets each revents be handed to the right
        // callback below.
        for (const Watch& w : turn.watches) descriptors.push_back({w.fd, w.events, 0});
        int timeoutMs = -1;
        // No wake time means no limit; otherwise the wait is rounded up to whole milliseconds,
        // never below zero: 2.3 ms ahead gives 3, a time already past gives 0.
        if (turn.wake != AgentClock::time_point::max())
            timeoutMs = static_cast<int>(std::max<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(turn.wake - AgentClock::now()).count(), 0));
        // An interrupted poll counts as a turn where nothing is ready; any other failure ends the
        // agent with status 2.
        if (::poll(descriptors.data(), descriptors.size(), timeoutMs) < 0 && errno != EINTR) {
            std::fprintf(stderr, "tq5md-agent: poll: %s\n", SystemErrorText(errno).c_str());
            return kExitListen;
        }
        for (size_t i = 0; i < descriptors.size(); ++i)
            if (descriptors[i].revents) turn.watches[i].ready(descriptors[i].revents);
        // Sweeps run after the callbacks so whatever a callback ended is closed before the next
        // turn watches again.
        for (auto& module : modules) module->Sweep();
        http.Sweep();
    }
    std::fprintf(stderr, "tq5md-agent: stopped\n");
    return kExitStopped;
}
