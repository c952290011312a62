// tq5md-agent, the real program: its configuration refused line by line, and two modules (in-
// process simulators, one on com105 and one behind a TCP relay) kept, polled, shared and
// exported to Prometheus, against hostile clients and beside lines that never get anywhere.
#include "sim/module_simulator.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr auto kWait = 15s;

template <typename Predicate> bool WaitFor(Predicate done, Clock::duration limit = kWait)
{
    for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(20ms))
        if (done()) return true;
    return done();
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A socket listening on 127.0.0.1, on a port the system picks (`port`); -1 on failure.
int ListenOnLoopback(int backlog, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A port on 127.0.0.1 that nothing listens on just now.
int FreePort()
{
    int port = 0;
    ::close(ListenOnLoopback(1, port));
    return port;
}

int Connect(int port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Appends what arrives within `ms`; false once the far end has closed.
bool Receive(int fd, std::string& bytes, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[65536];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    bytes.append(buffer, static_cast<size_t>(got));
    return true;
}

// The response to GET /metrics, headers and body.
std::string Http(int port)
{
    const int fd = Connect(port);
    if (fd < 0) return {};
    std::string got;
    SendAll(fd, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    for (const auto end = Clock::now() + 5s; Clock::now() < end && Receive(fd, got, 100);) {}
    ::close(fd);
    return got;
}

// How long the slowest of the scrapes made over `span` took to answer whole.
Clock::duration SlowestScrape(int port, Clock::duration span)
{
    Clock::duration slowest{};
    for (const auto end = Clock::now() + span; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
        const auto start = Clock::now();
        const std::string response = Http(port);
        slowest = std::max(slowest, Clock::now() - start);
        if (response.find("\r\n\r\n") == std::string::npos) return 1h; // not answered
    }
    return slowest;
}

std::string Body(const std::string& response)
{
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Whether `bytes` is whole frames only: each "*" ... CR, no "*" inside.
bool WholeFrames(const std::string& bytes)
{
    bool inFrame = false;
    for (char c : bytes) {
        if (c == '*') {
            if (inFrame) return false;
            inFrame = true;
        } else if (c == '\r') {
            if (!inFrame) return false;
            inFrame = false;
        } else if (!inFrame) {
            return false;
        }
    }
    return !inFrame;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Whether `bytes` (frames from the module) holds the reply to each of `commands` ("0,1").
bool RepliesTo(const std::string& bytes, const std::vector<std::string>& commands)
{
    return std::all_of(commands.begin(), commands.end(),
                       [&](const std::string& c) { return bytes.find("*" + c + ",") != std::string::npos; });
}

// A kB figure ("VmHWM", "VmRSS") of a process.
long StatusKiB(pid_t pid, const std::string& field)
{
    const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find(field + ":");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 1));
}

// The configuration refused, with the file, its line, the section and the key named.
TEST(AgentConfig, RefusedNamingFileLineSectionAndKey)
{
    TempHome home;
    const std::string head = "[agent]\nmetrics = 127.0.0.1:9735\npoll = 5\n";
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> said; // besides the file's path
    } rows[] = {
        {"missing share", head + "[module a]\nport = 5\n", {":4: [module a] ", "no share"}},
        {"share twice",
         head + "[module a]\nport = 5\nshare = 127.0.0.1:7001\nshare = 127.0.0.1:7002\n",
         {":7: [module a] share: ", "given twice (first on line 6)"}},
        {"one share for two modules",
         head
             + "[module a]\nport = 5\nshare = 127.0.0.1:7001\n[module b]\nport = 6\nshare = 127.0.0.1:7001\n",
         {":9: [module b] share: ", "the share of [module a]"}},
        {"one line for two modules",
         head
             + "[module a]\ntcp = host:3333\nshare = 127.0.0.1:7001\n[module b]\ntcp = host:3333\nshare = "
               "127.0.0.1:7002\n",
         {":8: [module b] tcp: ", "the line of [module a]"}},
        {"two lines in one module",
         head + "[module a]\nport = 5\ntcp = host:3333\nshare = 127.0.0.1:7001\n",
         {"[module a] ", "a module has one line"}},
        {"no line", head + "[module a]\nshare = 127.0.0.1:7001\n", {":4: [module a] ", "no line"}},
        {"share not on loopback",
         head + "[module a]\nport = 5\nshare = 0.0.0.0:7001   ; everyone\n",
         {":6: [module a] share: ", "0.0.0.0:7001 is not a loopback address", "SSH or a VPN"}},
        {"share on every IPv6 address",
         head + "[module a]\nport = 5\nshare = [::]:7001\n",
         {":6: [module a] share: ", "[::]:7001 is not a loopback address", "SSH or a VPN"}},
        {"share by name",
         head + "[module a]\nport = 5\nshare = localhost:7001\n",
         {":6: [module a] share: ", "numeric address"}},
        {"bad metrics address",
         "[agent]\nmetrics = 127.0.0.1\n[module a]\nport = 5\nshare = 127.0.0.1:7001\n",
         {":2: [agent] metrics: ", "not ADDRESS:PORT"}},
        {"unknown key",
         head + "[module a]\nport = 5\nbaud = 9600\nshare = 127.0.0.1:7001\n",
         {":6: [module a] baud: ", "unknown key"}},
        {"unknown agent key",
         head + "colour = red\n[module a]\nport = 5\nshare = 127.0.0.1:7001\n",
         {":4: [agent] colour: ", "unknown key"}},
        {"unknown section", head + "[modul a]\nport = 5\n", {":4: [modul a] ", "unknown section"}},
    };
    for (const Row& row : rows) {
        const std::string path = home.path() + "/agent.conf";
        WriteWholeFile(path, row.text);
        const ProgramResult r = RunProgram(TQ5MD_AGENT_PROGRAM, {"--config", path});
        EXPECT_EQ(1, r.status) << row.name;
        EXPECT_NE(std::string::npos, r.err.find("tq5md-agent: " + path + ":")) << row.name << ": " << r.err;
        for (const std::string& part : row.said)
            EXPECT_NE(std::string::npos, r.err.find(part))
                << row.name << ": expected '" << part << "' in " << r.err;
        EXPECT_EQ(1, Count(r.err, "\n")) << row.name << ": one line: " << r.err;
    }
    const ProgramResult missing = RunProgram(TQ5MD_AGENT_PROGRAM, {"--config", home.path() + "/none.conf"});
    EXPECT_EQ(1, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("none.conf: cannot be read")) << missing.err;

    // A share another program holds already: the agent names it and stops.
    int takenPort = 0;
    const int taken = ListenOnLoopback(1, takenPort);
    ASSERT_GE(taken, 0);
    const std::string share = "127.0.0.1:" + std::to_string(takenPort);
    WriteWholeFile(home.path() + "/agent.conf", "[agent]\nmetrics = 127.0.0.1:" + std::to_string(FreePort())
                                                    + "\n[module a]\nport = 105\nshare = " + share + "\n");
    const ProgramResult held = RunProgram(TQ5MD_AGENT_PROGRAM, {"--config", home.path() + "/agent.conf"});
    ::close(taken);
    EXPECT_EQ(2, held.status);
    EXPECT_EQ("tq5md-agent: [module a] share " + share + " cannot be listened on: Address already in use\n",
              held.err);
}

// Carries a module's pseudo-terminal on a TCP connection, as a serial device server does.
class CTcpRelay {
public:
    explicit CTcpRelay(std::string device)
        : m_device(std::move(device)),
          m_listener(ListenOnLoopback(1, port))
    {
        if (m_listener < 0) throw std::runtime_error("listen");
        if (::pipe2(m_stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        m_thread = std::thread([this] { Run(); });
    }
    ~CTcpRelay()
    {
        ::close(m_stop[1]);
        m_thread.join();
        ::close(m_stop[0]);
        ::close(m_listener);
    }
    int port = 0;

private:
    void Run()
    {
        for (;;) {
            pollfd p[2] = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            ::poll(p, 2, -1);
            if (p[0].revents) return;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int device = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios tio{};
            if (device >= 0 && ::tcgetattr(device, &tio) == 0) {
                ::cfmakeraw(&tio);
                ::tcsetattr(device, TCSANOW, &tio);
            }
            if (client >= 0 && device >= 0 && !Carry(client, device)) {
                ::close(client);
                ::close(device);
                return;
            }
            if (client >= 0) ::close(client);
            if (device >= 0) ::close(device);
        }
    }
    // Copies both ways until either end closes (true) or the relay stops (false).
    bool Carry(int a, int b)
    {
        char buffer[4096];
        for (;;) {
            pollfd p[3] = {{m_stop[0], POLLIN, 0}, {a, POLLIN, 0}, {b, POLLIN, 0}};
            ::poll(p, 3, -1);
            if (p[0].revents) return false;
            for (int i = 1; i <= 2; ++i) {
                if (!p[i].revents) continue;
                const ssize_t got = ::read(p[i].fd, buffer, sizeof buffer);
                if (got <= 0 || ::write(i == 1 ? b : a, buffer, static_cast<size_t>(got)) != got) return true;
            }
        }
    }
    std::string m_device;
    int m_listener;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The agent running on `config`, its standard error in `errPath`; -1 when it cannot start.
pid_t SpawnAgent(const std::string& config, const std::string& errPath, bool smallQuarantine = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = TQ5MD_AGENT_PROGRAM, option = "--config";
    char* argv[] = {program.data(), option.data(), const_cast<char*>(config.c_str()), nullptr};
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        if (!smallQuarantine || !std::string_view(*v).starts_with("ASAN_OPTIONS="))
            variables.emplace_back(*v);
    if (smallQuarantine) {
        // An AddressSanitizer build keeps freed blocks out of use (up to 256 MB) to catch late
        // uses; a memory bound on the agent measures its own buffers, so the agent keeps only
        // the last megabyte of them. Other builds ignore the variable.
        const char* given = std::getenv("ASAN_OPTIONS");
        variables.push_back(std::string("ASAN_OPTIONS=") + (given ? std::string(given) + ":" : "")
                            + "quarantine_size_mb=1:thread_local_quarantine_size_kb=64");
    }
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Whether the process sits in poll() with no time limit, as /proc/PID/syscall shows: nothing
// by the clock will wake it, only one of its descriptors.
bool WaitsWithoutTimeLimit(pid_t pid)
{
    std::istringstream call(ReadWholeFile("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string fds, count, limit;
    call >> number >> fds >> count >> limit;
#ifdef SYS_poll
    // The time-out is an int: -1 shows as 0xffffffff.
    if (number == SYS_poll) return limit == "0xffffffff" || limit == "0xffffffffffffffff";
#endif
    return number == SYS_ppoll && limit == "0x0"; // no timespec
}

// Two modules under a running agent: site-a on com105 (above 96, so while its link is away no
// device of the machine's own stands behind it), site-b behind a TCP relay.
// The hostile clients' table drives it from outside: what it holds is public.
class AgentOnSimulators : public testing::Test {
public:
    void SetUp() override
    {
        simA.emplace();
        simA->Start();
        simA->LinkAs(105);
        simA->SetSignal(1, 94500, 6);
        simA->SetSignal(2, 225648, 3);
        simB.Start();
        simB.SetSignal(1, 104800, 8);
        simB.SetSignal(2, 202928, 2);
        relay.emplace(simB.SlavePath());
        metricsPort = FreePort();
        shareA = FreePort();
        shareB = FreePort();
        const std::string config = home.path() + "/agent.conf";
        WriteWholeFile(config, "[agent]\nmetrics = 127.0.0.1:" + std::to_string(metricsPort)
                                   + "\npoll = 1\n\n[module site-a]\nport = 105\nshare = 127.0.0.1:"
                                   + std::to_string(shareA)
                                   + "\n\n[module site-b]\ntcp = 127.0.0.1:" + std::to_string(relay->port)
                                   + "\nshare = 127.0.0.1:" + std::to_string(shareB) + "\n" + MoreModules());
        errPath = home.path() + "/agent.err";
        agent = SpawnAgent(config, errPath, smallQuarantine);
        ASSERT_GT(agent, 0);
        ASSERT_TRUE(WaitFor([&] {
            const std::string m = Metrics();
            return Has(m, "tq5md_module_up{module=\"site-a\"} 1")
                   && Has(m, "tq5md_module_up{module=\"site-b\"} 1");
        })) << Metrics()
            << Log();
    }
    void TearDown() override
    {
        if (agent > 0) {
            ::kill(agent, SIGTERM);
            int status = 0;
            ::waitpid(agent, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the agent did not stop cleanly";
        }
    }
    // Further [module] sections, for a fixture that adds its own.
    virtual std::string MoreModules() { return {}; }
    std::string Metrics() const { return Body(Http(metricsPort)); }
    // Whether a new client of `share` gets the module's answer to a Version query, whole.
    bool ModuleAnswers(int share) const
    {
        const int fd = Connect(share);
        if (fd < 0) return false;
        std::string got;
        const bool sent = SendAll(fd, "*0,1\r");
        const auto replied = [&] {
            Receive(fd, got, 50);
            return Has(got, "*0,1,") && got.back() == '\r';
        };
        const bool answered = sent && WaitFor(replied);
        ::close(fd);
        return answered && WholeFrames(got);
    }
    static bool Has(const std::string& text, const std::string& what)
    {
        return text.find(what) != std::string::npos;
    }
    std::string Log() const { return ReadWholeFile(errPath); }
    bool AgentRunning() const { return ::waitpid(agent, nullptr, WNOHANG) == 0; }

    TempHome home;
    std::optional<CModuleSimulator> simA;
    CModuleSimulator simB;
    std::optional<CTcpRelay> relay;
    int metricsPort = 0, shareA = 0, shareB = 0;
    std::string errPath;
    pid_t agent = -1;
    bool smallQuarantine = false; // set before SetUp: for tests that bound the agent's memory
};

TEST_F(AgentOnSimulators, MetricsShowEachModuleAsItsSimulatorSetItAndPromtoolAcceptsThem)
{
    std::string m;
    ASSERT_TRUE(WaitFor([&] {
        m = Metrics();
        return Has(m, "tq5md_tuner_signal_level{module=\"site-a\",tuner=\"2\"} 3")
               && Has(m, "tq5md_tuner_signal_level{module=\"site-b\",tuner=\"1\"} 8");
    })) << m;
    EXPECT_TRUE(Has(m, "tq5md_tuner_signal_level{module=\"site-a\",tuner=\"1\"} 6")) << m;
    EXPECT_TRUE(Has(m, "tq5md_tuner_signal_level{module=\"site-b\",tuner=\"2\"} 2")) << m;
    EXPECT_TRUE(Has(m, "tq5md_tuner_frequency_hertz{module=\"site-a\",tuner=\"1\"} 94500000")) << m;
    EXPECT_TRUE(Has(m, "tq5md_tuner_frequency_hertz{module=\"site-b\",tuner=\"2\"} 202928000")) << m;
    EXPECT_TRUE(Has(m, "tq5md_line_open{module=\"site-b\"} 1")) << m;
    EXPECT_TRUE(
        Has(m, "tq5md_module_info{module=\"site-a\",system_version=\"" + simA->ModuleVersion() + "\"} 1"))
        << m;
    EXPECT_TRUE(Has(m, "tq5md_tuner_mode{module=\"site-b\",tuner=\"1\"} ")) << m;

    const std::string response = Http(metricsPort);
    EXPECT_TRUE(Has(response, "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n")) << response;
    const ProgramResult check = RunProgram("/usr/bin/promtool", {"check", "metrics"}, Body(response));
    EXPECT_EQ(0, check.status) << check.out << check.err << Body(response);
}

TEST_F(AgentOnSimulators, ALostModuleIsDownWithoutTunerSeriesUntilItComesBack)
{
    simA->Stop();
    std::string m;
    ASSERT_TRUE(WaitFor([&] {
        m = Metrics();
        return Has(m, "tq5md_module_up{module=\"site-a\"} 0");
    })) << m;
    EXPECT_TRUE(Has(m, "tq5md_line_open{module=\"site-a\"} 0")) << m;
    EXPECT_FALSE(Has(m, "tq5md_tuner_signal_level{module=\"site-a\"")) << m;
    EXPECT_FALSE(Has(m, "tq5md_tuner_mode{module=\"site-a\"")) << m;
    EXPECT_FALSE(Has(m, "tq5md_module_info{module=\"site-a\"")) << m;
    EXPECT_TRUE(Has(m, "tq5md_module_up{module=\"site-b\"} 1")) << m;
    // It went away (a failed read) or hung up: either way the log names the device.
    EXPECT_TRUE(Has(Log(), "site-a: line lost: " + home.devices() + "/com105 ")) << Log();

    simA.emplace();
    simA->Start();
    simA->LinkAs(105);
    simA->SetSignal(1, 87600, 5);
    ASSERT_TRUE(WaitFor([&] {
        m = Metrics();
        return Has(m, "tq5md_module_up{module=\"site-a\"} 1")
               && Has(m, "tq5md_tuner_signal_level{module=\"site-a\",tuner=\"1\"} 5");
    })) << m
        << Log();
    EXPECT_TRUE(Has(m, "tq5md_line_reconnects_total{module=\"site-a\"} 1")) << m;
    EXPECT_EQ(2u, Count(Log(), "site-a: connected")) << Log();
    EXPECT_TRUE(AgentRunning());
}

TEST_F(AgentOnSimulators, TwoClientsAtOnceBothGetEveryReplyWhole)
{
    const int raw = Connect(shareA);
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(WaitFor([&] { return Has(Metrics(), "tq5md_share_clients{module=\"site-a\"} 1"); }));
    const ProgramResult info =
        RunProgram(TQ5MDCTL_PROGRAM, {"--tcp", "127.0.0.1:" + std::to_string(shareA), "info"});
    EXPECT_EQ(0, info.status) << info.err;
    EXPECT_TRUE(Has(info.out, simA->ModuleVersion())) << info.out;
    std::string got;
    // tq5mdctl's own queries that the agent does not poll (the Version and Radio Text ones):
    // their replies reach the other client too, each whole.
    ASSERT_TRUE(WaitFor([&] {
        Receive(raw, got, 50);
        return RepliesTo(got, {"0,1", "1,1", "2,1", "1,8", "2,8"}) && got.back() == '\r';
    })) << got;
    EXPECT_TRUE(WholeFrames(got)) << got;
    EXPECT_TRUE(Has(got, "*0,1,0," + simA->ModuleVersion() + "\r")) << got;
    ::close(raw);
}

TEST_F(AgentOnSimulators, ClientFramesReachTheModuleWholeWhileTheAgentPolls)
{
    const int first = Connect(shareB), second = Connect(shareB);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    constexpr int kFrames = 150;
    const std::string a = "*1,8\r", b = "*2,25,2\r";
    // Byte by byte, the two clients' bytes alternating, across several polls.
    for (int n = 0; n < kFrames; ++n) {
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            ASSERT_TRUE(i >= a.size() || SendAll(first, a.substr(i, 1)));
            ASSERT_TRUE(i >= b.size() || SendAll(second, b.substr(i, 1)));
        }
        if (n % 5 == 0) std::this_thread::sleep_for(100ms);
    }
    std::vector<std::string> frames;
    ASSERT_TRUE(WaitFor([&] {
        frames = simB.ReceivedFrames();
        return std::count(frames.begin(), frames.end(), "2,25,2") == kFrames;
    })) << frames.size();
    EXPECT_EQ(kFrames, std::count(frames.begin(), frames.end(), "1,8"));
    const std::vector<std::string> agents = {"0,1", "1,1", "2,1", "1,15", "2,15", "1,4", "2,4"};
    int polls = 0;
    for (const std::string& f : frames) {
        if (f == "1,8" || f == "2,25,2") continue;
        EXPECT_NE(agents.end(), std::find(agents.begin(), agents.end(), f)) << "a cut or mixed frame: " << f;
        polls += f == "1,15";
    }
    EXPECT_GE(polls, 2) << "the agent polled while the clients wrote";
    ::close(first);
    ::close(second);
}

TEST_F(AgentOnSimulators, AClientThatStopsReadingIsDroppedAndAnotherLosesNothing)
{
    std::vector<CSimService> services;
    for (unsigned i = 0; i < 100; ++i)
        services.push_back({4096u + i, "Service " + std::to_string(i) + std::string(150, 'x')});
    simA->SetServices(services);
    const int stuck = Connect(shareA, 4096);
    const int reader = Connect(shareA);
    ASSERT_GE(stuck, 0);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(WaitFor([&] { return Has(Metrics(), "tq5md_share_clients{module=\"site-a\"} 2"); }));
    constexpr int kLists = 800; // about 14 MB of replies, past any socket buffers
    const size_t want = kLists * services.size();
    std::string got;
    size_t lists = 0;
    std::thread reading([&] {
        const std::string mark = "*0,6,0,";
        size_t scanned = 0;
        for (const auto end = Clock::now() + 60s;
             lists < want && Clock::now() < end && Receive(reader, got, 50);) {
            for (size_t at = got.find(mark, scanned); at != std::string::npos; at = got.find(mark, at + 1))
                ++lists;
            scanned = got.size() > mark.size() ? got.size() - mark.size() + 1 : 0;
        }
    });
    for (int n = 0; n < kLists; ++n) ASSERT_TRUE(SendAll(reader, "*0,6\r"));
    reading.join();
    EXPECT_EQ(want, Count(got, "*0,6,0,"));
    EXPECT_TRUE(WholeFrames(got));
    EXPECT_TRUE(Has(Log(), "site-a: share client dropped: ")) << Log();
    EXPECT_TRUE(WaitFor([&] { return Has(Metrics(), "tq5md_share_clients{module=\"site-a\"} 1"); }))
        << Metrics();
    ::close(stuck);
    ::close(reader);
}

// A hostile client, one to a test (each takes its own time): it is dropped or its bytes come
// to nothing, with a message where the agent has something to say, and afterwards the agent's
// memory has stayed bounded, its descriptors are back to what they were, the module has
// received only commands and still answers a new client.
struct HostileRow {
    const char* name;
    void (*act)(AgentOnSimulators& t);
    const char* logged; // what the agent says of it, or nothing
};

const std::string& OneMegabyte()
{
    static const std::string block(1 << 20, 'a');
    return block;
}

const HostileRow kHostileRows[] = {
    {"TenMegabytesWithoutCr",
     [](AgentOnSimulators& t) {
         const int fd = Connect(t.shareA);
         ASSERT_TRUE(SendAll(fd, "*"));
         for (int i = 0; i < 10; ++i) ASSERT_TRUE(SendAll(fd, OneMegabyte()));
         // The next frame arrives whole once all of it has been read and dropped.
         ASSERT_TRUE(SendAll(fd, "*2,8\r"));
         ASSERT_TRUE(WaitFor([&] {
             const auto frames = t.simA->ReceivedFrames();
             return std::count(frames.begin(), frames.end(), "2,8") == 1;
         }));
         ::close(fd);
     },
     nullptr},
    {"NulsInFramesAndBetweenThem",
     [](AgentOnSimulators& t) {
         const int fd = Connect(t.shareA);
         ASSERT_TRUE(SendAll(fd, std::string(1 << 20, '\0')));
         ASSERT_TRUE(SendAll(fd, std::string("*1,\0"
                                             "8\r*0,\n6\r*1,1*1,4\r",
                                             18)));
         ASSERT_TRUE(WaitFor([&] {
             const auto frames = t.simA->ReceivedFrames();
             return std::count(frames.begin(), frames.end(), "1,4") >= 1;
         }));
         ::close(fd);
     },
     "site-a: a share client's frame dropped: it holds control bytes"},
    {"AFloodOfFramesNeverReadingTheReplies",
     [](AgentOnSimulators& t) {
         const int fd = Connect(t.shareA, 4096);
         std::string frames;
         for (int i = 0; i < 10000; ++i) frames += "*1,8\r";
         // Sent until the agent drops it (the send fails): its replies are never read.
         for (const auto end = Clock::now() + 60s; Clock::now() < end && SendAll(fd, frames);) {}
         ASSERT_TRUE(WaitFor([&] { return t.Has(t.Log(), "site-a: share client dropped: "); })) << t.Log();
         ::close(fd);
     },
     "site-a: share client dropped: it does not read what the module says"},
    {"ConnectingAndLeavingAThousandTimes",
     [](AgentOnSimulators& t) {
         for (int i = 0; i < 1000; ++i) {
             const int fd = Connect(t.shareA);
             ASSERT_GE(fd, 0) << "connection " << i;
             if (i % 2) SendAll(fd, "*1,"); // half a frame, never finished
             ::close(fd);
         }
     },
     nullptr},
    {"TenMegabytesOfRequestToTheMetrics",
     [](AgentOnSimulators& t) {
         const int fd = Connect(t.metricsPort);
         std::thread sending([&] {
             SendAll(fd, "GET /metrics HTTP/1.1\r\nX-Long: ");
             for (int i = 0; i < 10 && SendAll(fd, OneMegabyte()); ++i) {}
         });
         std::string got;
         WaitFor([&] { return !Receive(fd, got, 50) || t.Has(got, "request too large\n"); });
         ::shutdown(fd, SHUT_RDWR);
         sending.join();
         ::close(fd);
         EXPECT_TRUE(got.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << got;
     },
     nullptr},
};

// Each row by its name in the test's listing.
void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

class HostileClient : public AgentOnSimulators, public testing::WithParamInterface<HostileRow> {
public:
    HostileClient() { smallQuarantine = true; }
};

TEST_P(HostileClient, LeavesTheAgentBoundedAndTheModuleAnswering)
{
    const HostileRow& row = GetParam();
    const auto descriptors = [&] {
        return std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(agent) + "/fd"),
                             std::filesystem::directory_iterator());
    };
    const long before = StatusKiB(agent, "VmHWM");
    ASSERT_GT(before, 0);
    const auto open = descriptors();
    row.act(*this);
    EXPECT_TRUE(AgentRunning());
    if (row.logged) {
        EXPECT_TRUE(Has(Log(), row.logged)) << Log();
    }
    EXPECT_TRUE(ModuleAnswers(shareA)) << Log();
    EXPECT_TRUE(WaitFor([&] { return Has(Metrics(), "tq5md_share_clients{module=\"site-a\"} 0"); }))
        << Metrics();
    EXPECT_TRUE(WaitFor([&] { return descriptors() == open; })) << descriptors() << " against " << open;
    // Far below the 10 MB sent, which a buffer that kept them would add; the margin leaves room
    // for a sanitizer's quarantine of freed reads (2.4 MB seen under AddressSanitizer).
    constexpr long kBoundKiB = 4096;
    const long after = StatusKiB(agent, "VmHWM");
    EXPECT_LT(after - before, kBoundKiB) << "VmHWM " << before << " kB before, " << after << " kB after";
    EXPECT_LT(StatusKiB(agent, "VmRSS"), before + kBoundKiB);
    // Only commands reached the module: no flood bytes, no NULs or line feeds.
    for (const std::string& f : simA->ReceivedFrames()) {
        EXPECT_LT(f.size(), 16u) << "a flood frame reached the module";
        EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](char c) { return c >= 0x20; }))
            << "a frame with control bytes reached the module: " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Agent, HostileClient, testing::ValuesIn(kHostileRows),
                         [](const testing::TestParamInfo<HostileRow>& row) { return row.param.name; });

// Beside the two modules, two lines that never get anywhere: site-c's TCP line leads to a
// listener whose backlog is full, so its connect is never answered (the SYN is dropped), and
// site-d's serial line is a pseudo-terminal whose far end nobody reads, so it takes nothing
// once its buffers are full.
class AgentBesideStuckLines : public AgentOnSimulators {
protected:
    void SetUp() override
    {
        silent = ListenOnLoopback(0, silentPort);
        ASSERT_GE(silent, 0);
        // One connection never accepted fills a backlog of 0.
        filler = Connect(silentPort);
        ASSERT_GE(filler, 0);
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(silentPort);
        ASSERT_NE(0, ::connect(probe, reinterpret_cast<const sockaddr*>(&a), sizeof a));
        pollfd p{probe, POLLOUT, 0};
        ASSERT_EQ(0, ::poll(&p, 1, 500)) << "a connect to the full listener was answered";
        ::close(probe);

        stuckLine = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(stuckLine, 0);
        ASSERT_EQ(0, ::fcntl(stuckLine, F_SETFL, O_NONBLOCK));
        ASSERT_EQ(0, ::grantpt(stuckLine));
        ASSERT_EQ(0, ::unlockpt(stuckLine));
        home.LinkDevice(107, ::ptsname(stuckLine));
        shareC = FreePort();
        shareD = FreePort();
        AgentOnSimulators::SetUp();
    }
    void TearDown() override
    {
        AgentOnSimulators::TearDown();
        for (int fd : {filler, silent, stuckLine})
            if (fd >= 0) ::close(fd);
    }
    std::string MoreModules() override
    {
        return "\n[module site-c]\ntcp = 127.0.0.1:" + std::to_string(silentPort)
               + "\nshare = 127.0.0.1:" + std::to_string(shareC)
               + "\n\n[module site-d]\nport = 107\nshare = 127.0.0.1:" + std::to_string(shareD) + "\n";
    }

    int silent = -1, filler = -1, silentPort = 0, stuckLine = -1, shareC = 0, shareD = 0;
};

// A blocked connect or write would hold the loop for the connect's time-out, or for ever:
// scrapes made every 50 ms would meet waits of up to 2 s. Here each answers in well under half
// of that (a loaded machine's loopback takes tens of milliseconds a connection), and the other
// modules go on while site-c keeps trying.
constexpr auto kPrompt = 1s;

TEST_F(AgentBesideStuckLines, AConnectNeverAnsweredHoldsUpNothing)
{
    ASSERT_TRUE(Has(Metrics(), "tq5md_line_open{module=\"site-c\"} 0"));
    const auto slowest = SlowestScrape(metricsPort, 5s);
    EXPECT_LT(slowest, kPrompt) << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
                                << " ms";
    EXPECT_TRUE(ModuleAnswers(shareA));
    EXPECT_TRUE(ModuleAnswers(shareB));
    const std::string c = "127.0.0.1:" + std::to_string(silentPort);
    EXPECT_TRUE(Has(Log(), "site-c: " + c + " cannot be opened: " + c + ": Connection timed out\n")) << Log();
    EXPECT_TRUE(Has(Metrics(), "tq5md_line_open{module=\"site-c\"} 0"));
    EXPECT_TRUE(Has(Metrics(), "tq5md_module_up{module=\"site-a\"} 1"));
}

TEST_F(AgentBesideStuckLines, AStuckLineHoldsTheClientsInTcpAndHoldsUpNothing)
{
    ASSERT_TRUE(WaitFor([&] { return Has(Metrics(), "tq5md_line_open{module=\"site-d\"} 1"); }));
    const int client = Connect(shareD);
    ASSERT_GE(client, 0);
    // Far more than the line's buffers; with frames cut by a new "*" and frames with control
    // bytes among them. The agent takes them in only as the line takes frames, so they wait in
    // TCP, and the sending waits with them.
    std::string frames;
    for (int i = 0; i < 2000; ++i)
        frames += "*1,8\r*1,1*2,4\r*0,\0"
                  "1\r";
    frames.insert(frames.size() / 2, "*1,");
    constexpr int kRounds = 20;
    std::thread sending([&] {
        for (int i = 0; i < kRounds && SendAll(client, frames); ++i) {}
    });
    std::this_thread::sleep_for(1s);
    const auto slowest = SlowestScrape(metricsPort, 2s);
    EXPECT_LT(slowest, kPrompt) << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
                                << " ms";
    EXPECT_TRUE(ModuleAnswers(shareA));
    EXPECT_TRUE(ModuleAnswers(shareB));
    EXPECT_TRUE(Has(Metrics(), "tq5md_line_open{module=\"site-d\"} 1"));

    // The far end reads again: every frame comes, whole (one a round cut by the "*" put into
    // it), none with control bytes. Frames the agent had taken in beyond its bound would have
    // been dropped.
    std::string taken;
    const auto all = [&] { return Count(taken, "*2,4\r") >= 2000u * kRounds - kRounds; };
    EXPECT_TRUE(WaitFor([&] {
        char buffer[65536];
        for (ssize_t got; (got = ::read(stuckLine, buffer, sizeof buffer)) > 0;)
            taken.append(buffer, static_cast<size_t>(got));
        return all();
    })) << Count(taken, "*2,4\r")
        << " frames *2,4 taken";
    sending.join();
    EXPECT_TRUE(WholeFrames(taken)) << taken.substr(0, 200);
    EXPECT_EQ(0u, Count(taken, std::string(1, '\0')));
    EXPECT_GE(Count(taken, "*1,8\r"), 2000u * kRounds - kRounds);
    EXPECT_FALSE(Has(Log(), "site-d: the line is not taking what is sent")) << Log();
    ::close(client);
}

// A serial line that is not there is opened again when its link or device appears: the agent
// waits on the device folders, not on a clock.
TEST(AgentDeviceWatch, AMissingDeviceIsWaitedForByItsFoldersAndOpenedWhenItComes)
{
    TempHome home;
    const int metricsPort = FreePort();
    const std::string config = home.path() + "/agent.conf";
    WriteWholeFile(config, "[agent]\nmetrics = 127.0.0.1:" + std::to_string(metricsPort)
                               + "\npoll = 0\n\n[module site-a]\nport = 105\nshare = 127.0.0.1:"
                               + std::to_string(FreePort()) + "\n");
    const std::string errPath = home.path() + "/agent.err";
    const pid_t agent = SpawnAgent(config, errPath);
    ASSERT_GT(agent, 0);
    const auto log = [&] { return ReadWholeFile(errPath); };
    const auto up = [&] {
        return Body(Http(metricsPort)).find("tq5md_module_up{module=\"site-a\"} 1") != std::string::npos;
    };

    EXPECT_TRUE(WaitFor([&] { return log().find("site-a: com105 cannot be opened: ") != std::string::npos; }))
        << log();
    EXPECT_TRUE(WaitFor([&] { return WaitsWithoutTimeLimit(agent); }))
        << "the agent keeps a clock running while com105 is missing";
    std::optional<CModuleSimulator> sim;
    sim.emplace();
    sim->Start();
    sim->LinkAs(105);
    EXPECT_TRUE(WaitFor(up)) << log();

    // Lost, then back: the same again, and counted as a reconnection.
    sim->Stop();
    EXPECT_TRUE(WaitFor([&] { return log().find("site-a: line lost: ") != std::string::npos; })) << log();
    EXPECT_TRUE(WaitFor([&] { return WaitsWithoutTimeLimit(agent); }))
        << "the agent keeps a clock running after the line was lost";
    sim.emplace();
    sim->Start();
    sim->LinkAs(105);
    EXPECT_TRUE(WaitFor([&] {
        return up()
               && Body(Http(metricsPort)).find("tq5md_line_reconnects_total{module=\"site-a\"} 1")
                      != std::string::npos;
    })) << log();

    ::kill(agent, SIGTERM);
    int status = 0;
    ::waitpid(agent, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the agent did not stop cleanly";
}

} // namespace
