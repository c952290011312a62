// tq5md-agent, the real program: its configuration refused line by line, and two modules (in-
// process simulators, one on com5 and one behind a TCP relay) kept, polled, shared and
// exported to Prometheus.
#include "sim/module_simulator.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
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

// A port on 127.0.0.1 that nothing listens on just now.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

int Connect(int port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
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
}

// Carries a module's pseudo-terminal on a TCP connection, as a serial device server does.
class CTcpRelay {
public:
    explicit CTcpRelay(std::string device)
        : m_device(std::move(device)),
          m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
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
pid_t SpawnAgent(const std::string& config, const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = TQ5MD_AGENT_PROGRAM, option = "--config";
    char* argv[] = {program.data(), option.data(), const_cast<char*>(config.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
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

// Two modules under a running agent: site-a on com5, site-b behind a TCP relay.
class AgentOnSimulators : public testing::Test {
protected:
    void SetUp() override
    {
        simA.emplace();
        simA->Start();
        simA->LinkAs(5);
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
                                   + "\npoll = 1\n\n[module site-a]\nport = 5\nshare = 127.0.0.1:"
                                   + std::to_string(shareA)
                                   + "\n\n[module site-b]\ntcp = 127.0.0.1:" + std::to_string(relay->port)
                                   + "\nshare = 127.0.0.1:" + std::to_string(shareB) + "\n");
        errPath = home.path() + "/agent.err";
        agent = SpawnAgent(config, errPath);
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
    std::string Metrics() const { return Body(Http(metricsPort)); }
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
    EXPECT_TRUE(Has(Log(), "site-a: line lost: ")) << Log();

    simA.emplace();
    simA->Start();
    simA->LinkAs(5);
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
    // tq5mdctl's own Radio Text queries: their replies reach the other client too.
    ASSERT_TRUE(WaitFor([&] {
        Receive(raw, got, 50);
        return Count(got, "*1,8,") >= 1 && Count(got, "*2,8,") >= 1 && got.back() == '\r';
    })) << got;
    EXPECT_TRUE(WholeFrames(got)) << got;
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

TEST_F(AgentOnSimulators, TenMegabytesWithoutCrKeepTheAgentsMemoryBounded)
{
    const long before = StatusKiB(agent, "VmHWM");
    ASSERT_GT(before, 0);
    const int flood = Connect(shareA);
    ASSERT_GE(flood, 0);
    const std::string block(1 << 20, 'a');
    ASSERT_TRUE(SendAll(flood, "*"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(SendAll(flood, block));
    // The next frame arrives whole once all of it has been read and dropped.
    ASSERT_TRUE(SendAll(flood, "*2,8\r"));
    ASSERT_TRUE(WaitFor([&] {
        const auto frames = simA->ReceivedFrames();
        return std::count(frames.begin(), frames.end(), "2,8") == 1;
    }));
    for (const std::string& f : simA->ReceivedFrames())
        EXPECT_LT(f.size(), 16u) << "a flood frame reached the module";
    // Far below the 10 MB sent, which a buffer that kept them would add; the margin leaves room
    // for a sanitizer's quarantine of freed reads (2.4 MB seen under AddressSanitizer).
    constexpr long kBoundKiB = 4096;
    const long after = StatusKiB(agent, "VmHWM");
    EXPECT_LT(after - before, kBoundKiB) << "VmHWM " << before << " kB before, " << after << " kB after";
    EXPECT_LT(StatusKiB(agent, "VmRSS"), before + kBoundKiB);
    ::close(flood);
}

// A serial line that is not there is opened again when its link or device appears: the agent
// waits on the device folders, not on a clock.
TEST(AgentDeviceWatch, AMissingDeviceIsWaitedForByItsFoldersAndOpenedWhenItComes)
{
    TempHome home;
    const int metricsPort = FreePort();
    const std::string config = home.path() + "/agent.conf";
    WriteWholeFile(config, "[agent]\nmetrics = 127.0.0.1:" + std::to_string(metricsPort)
                               + "\npoll = 0\n\n[module site-a]\nport = 5\nshare = 127.0.0.1:"
                               + std::to_string(FreePort()) + "\n");
    const std::string errPath = home.path() + "/agent.err";
    const pid_t agent = SpawnAgent(config, errPath);
    ASSERT_GT(agent, 0);
    const auto log = [&] { return ReadWholeFile(errPath); };
    const auto up = [&] {
        return Body(Http(metricsPort)).find("tq5md_module_up{module=\"site-a\"} 1") != std::string::npos;
    };

    EXPECT_TRUE(WaitFor([&] { return log().find("site-a: com5 cannot be opened: ") != std::string::npos; }))
        << log();
    EXPECT_TRUE(WaitFor([&] { return WaitsWithoutTimeLimit(agent); }))
        << "the agent keeps a clock running while com5 is missing";
    std::optional<CModuleSimulator> sim;
    sim.emplace();
    sim->Start();
    sim->LinkAs(5);
    EXPECT_TRUE(WaitFor(up)) << log();

    // Lost, then back: the same again, and counted as a reconnection.
    sim->Stop();
    EXPECT_TRUE(WaitFor([&] { return log().find("site-a: line lost: ") != std::string::npos; })) << log();
    EXPECT_TRUE(WaitFor([&] { return WaitsWithoutTimeLimit(agent); }))
        << "the agent keeps a clock running after the line was lost";
    sim.emplace();
    sim->Start();
    sim->LinkAs(5);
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
