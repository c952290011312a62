// tq5md-sim, the program: its command line, its device link, its log, and how it ends.
#include "tests/support/sim_line.h"
#include "tests/support/test_env.h"
#include "tests/support/threads_seen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using CClock = std::chrono::steady_clock;

struct CProgramRun {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    ~CProgramRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
};

// Starts tq5md-sim with TQ5M_HOME set to home (unset when empty); `variables` ("NAME=value")
// replace those of the same name; `launcher` (a program and its arguments, found on PATH)
// runs the simulator when given.
bool StartProgram(CProgramRun& run, const std::vector<std::string>& args, const std::string& home,
                  const std::vector<std::string>& variables = {},
                  const std::vector<std::string>& launcher = {})
{
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return false;
    auto replaced = [&](const char* entry) {
        if (std::strncmp(entry, "TQ5M_HOME=", 10) == 0) return true;
        for (const std::string& v : variables)
            if (std::strncmp(entry, v.c_str(), v.find('=') + 1) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!replaced(*e)) env.push_back(*e);
    }
    env.insert(env.end(), variables.begin(), variables.end());
    if (!home.empty()) env.push_back("TQ5M_HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = launcher;
    argStore.push_back(TQ5MD_SIM_PATH);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Started with the stop signals blocked, as the simulator keeps them for its own wait: one
    // sent before it got that far (a slow start under a sanitizer) waits for it instead of
    // killing it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &stopSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawnp(&run.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    run.out = outPipe[0];
    run.err = errPipe[0];
    if (rc != 0) run.pid = -1;
    return rc == 0;
}

// Everything up to the end (whole == true) or the first newline.
std::string ReadPipe(int fd, bool whole)
{
    std::string got;
    const auto deadline = CClock::now() + kTimeout;
    while (CClock::now() < deadline && (whole || got.find('\n') == std::string::npos)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char byte;
        if (::read(fd, &byte, 1) != 1) break;
        got += byte;
    }
    return got;
}

// The exit status, or -1 on a signal or a hang; with `peakKb`, the most memory it held.
int WaitProgram(CProgramRun& run, long* peakKb = nullptr)
{
    int status = 0;
    rusage usage{};
    if (!WaitUntil([&] { return wait4(run.pid, &status, WNOHANG, &usage) != 0; }, kTimeout)) return -1;
    run.pid = -1;
    if (peakKb) *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProgram, ServesTheLineUntilSigterm)
{
    TempHome home;
    const std::string services = home.path() + "/services.txt";
    WriteWholeFile(services, "# test list\n101,First\n102,second, too\n");
    CProgramRun run;
    ASSERT_TRUE(StartProgram(run, {"--link", "6", "--services", services, "--error", "2:8:7"}, home.path()));
    std::string first = ReadPipe(run.out, false);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ('\n', first.back());
    const std::string path = first.substr(0, first.size() - 1);
    const std::string link = home.path() + "/devices/com6";
    EXPECT_EQ(path, std::filesystem::read_symlink(link).string());
    {
        CTestLine line(link);
        ASSERT_TRUE(line.IsOpen()) << std::strerror(errno);
        EXPECT_EQ("*0,6,0,1,101,First\r*0,6,0,2,102,second, too\r", line.Transact("*0,6\r"));
        EXPECT_EQ("*2,8,7\r*1,1,0,DAB 5.3.1\r", line.Transact("*2,8\r*1,1\r"));
    }
    ASSERT_EQ(0, kill(run.pid, SIGTERM));
    EXPECT_EQ(0, WaitProgram(run));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(SimProgram, LogsAndHangsUpAsAsked)
{
    TempHome home;
    const std::string log = home.path() + "/line.log";
    CProgramRun run;
    ASSERT_TRUE(StartProgram(run, {"--hangup-after", "2", "--log", log}, ""));
    std::string first = ReadPipe(run.out, false);
    ASSERT_FALSE(first.empty());
    CTestLine line(first.substr(0, first.size() - 1));
    ASSERT_TRUE(line.IsOpen()) << std::strerror(errno);
    ASSERT_TRUE(line.Write("*0,1\r"));
    EXPECT_EQ("*0,1,0,TQ5MD 2.14\r", line.ReadUntil("\r"));
    ASSERT_TRUE(line.Write("*1,1\r"));
    EXPECT_EQ(0, WaitProgram(run));
    EXPECT_EQ("*0,1\r*1,1\r", ReadWholeFile(log));
}

TEST(SimProgram, PlaysASignalScriptToBothTunersOneLineASecond)
{
    TempHome home;
    const std::string script = home.path() + "/signal.txt";
    WriteWholeFile(script, "# level,kHz\n3,225648\n5,227360\n\n8,95000\n");
    CProgramRun run;
    ASSERT_TRUE(StartProgram(run, {"--signal", script}, ""));
    std::string first = ReadPipe(run.out, false);
    ASSERT_FALSE(first.empty());
    CTestLine line(first.substr(0, first.size() - 1));
    ASSERT_TRUE(line.IsOpen()) << std::strerror(errno);
    // What each tuner reports, each time it changes, until the script has come round again.
    std::vector<std::string> seen[2];
    const auto deadline = CClock::now() + kTimeout;
    while (seen[1].size() < 4 && CClock::now() < deadline) {
        const std::string replies = line.Transact("*1,15\r*2,15\r");
        const size_t split = replies.find('\r') + 1;
        const std::string reply[2] = {replies.substr(0, split), replies.substr(split)};
        for (int t = 0; t < 2; ++t)
            if (seen[t].empty() || seen[t].back() != reply[t]) seen[t].push_back(reply[t]);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<std::string> tuner1 = {"*1,15,0,2,225648,3\r", "*1,15,0,2,227360,5\r",
                                             "*1,15,0,2,95000,8\r", "*1,15,0,2,225648,3\r"};
    const std::vector<std::string> tuner2 = {"*2,15,0,1,225648,3\r", "*2,15,0,1,227360,5\r",
                                             "*2,15,0,1,95000,8\r", "*2,15,0,1,225648,3\r"};
    EXPECT_EQ(
        std::vector<std::string>(seen[0].begin(), seen[0].begin() + std::min<size_t>(4, seen[0].size())),
        tuner1);
    EXPECT_EQ(seen[1], tuner2);
}

// Without TQ5M_HOME the link goes where the panel looks when it has none: the XDG config
// folder, else ~/.config.
TEST(SimProgram, WithoutTq5mHomeLinksInThePanelsOwnFolder)
{
    TempHome base;
    struct Case {
        std::vector<std::string> variables;
        std::string folder;
    } cases[] = {
        {{"XDG_CONFIG_HOME=" + base.path() + "/config", "HOME=" + base.path() + "/home"},
         base.path() + "/config/tq5m"},
        {{"XDG_CONFIG_HOME=", "HOME=" + base.path() + "/home"}, base.path() + "/home/.config/tq5m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CProgramRun run;
        ASSERT_TRUE(StartProgram(run, {"--link", "3"}, "", c.variables));
        const std::string first = ReadPipe(run.out, false);
        ASSERT_FALSE(first.empty()) << ReadPipe(run.err, true);
        const std::string link = c.folder + "/devices/com3";
        EXPECT_EQ(first.substr(0, first.size() - 1), std::filesystem::read_symlink(link).string());
        ASSERT_EQ(0, kill(run.pid, SIGTERM));
        EXPECT_EQ(0, WaitProgram(run));
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }
}

// Stopped and started twenty times 0.05 s apart, each ending while the next starts: an ending simulator
// removes only its own link, so the last one's stays, although pseudo-terminal names recur.
TEST(SimProgram, FastRestartsLeaveTheLastOnesLink)
{
    TempHome home;
    const std::string link = home.path() + "/devices/com1";
    std::vector<std::unique_ptr<CProgramRun>> runs;
    for (int i = 0; i < 20; ++i) {
        if (!runs.empty()) kill(runs.back()->pid, SIGTERM);
        runs.push_back(std::make_unique<CProgramRun>());
        ASSERT_TRUE(StartProgram(*runs.back(), {"--link", "1"}, home.path()));
        usleep(50 * 1000);
    }
    const std::string first = ReadPipe(runs.back()->out, false);
    ASSERT_FALSE(first.empty());
    const std::string last = first.substr(0, first.size() - 1);
    for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_EQ(0, WaitProgram(*runs[i])) << "run " << i;
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(link, error).string(), last) << error.message();
    ASSERT_EQ(0, kill(runs.back()->pid, SIGTERM));
    EXPECT_EQ(0, WaitProgram(*runs.back()));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

struct CUsageCase {
    std::vector<std::string> args;
    bool withHome;
    const char* message;
};

TEST(SimProgram, RejectsBadUsageWithExitTwo)
{
    TempHome home;
    const std::string badList = home.path() + "/bad.txt";
    WriteWholeFile(badList, "1,fine\nnot a service\n");
    const std::string badScript = home.path() + "/script.txt";
    WriteWholeFile(badScript, "4,225648\n9,225648\n");
    const CUsageCase cases[] = {
        {{"--bogus"}, true, "--bogus"},
        {{"--link"}, true, "--link"},
        {{"--link", "x"}, true, "--link"},
        {{"--services", badList}, true, "bad.txt:2:"},
        {{"--services", home.path() + "/missing.txt"}, true, "missing.txt"},
        {{"--error", "2:8"}, true, "--error"},
        {{"--noise", "-3"}, true, "--noise"},
        {{"--cut-every", "0"}, true, "--cut-every"},
        {{"--hangup-after", "0"}, true, "--hangup-after"},
        {{"--signal", badScript}, true, "script.txt:2:"},
        {{"--signal"}, true, "--signal"},
    };
    for (const CUsageCase& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        CProgramRun run;
        ASSERT_TRUE(StartProgram(run, c.args, c.withHome ? home.path() : ""));
        const std::string err = ReadPipe(run.err, true);
        EXPECT_EQ(2, WaitProgram(run));
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        EXPECT_EQ("", ReadPipe(run.out, true));
    }
    CProgramRun help;
    ASSERT_TRUE(StartProgram(help, {"--help"}, ""));
    EXPECT_NE(std::string::npos, ReadPipe(help.out, true).find("--hangup-after N"));
    EXPECT_EQ(0, WaitProgram(help));
}

TEST(SimProgram, TakesOnlyRegularFilesOfBoundedLinesAndEndsAtOnceOnOthers)
{
    TempHome home;
    const std::string fifo = home.path() + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)) << std::strerror(errno); // and no writer ever
    const std::string longLine = home.path() + "/long.txt";
    WriteWholeFile(longLine, "# fine\n1," + std::string(10 << 20, 'x') + "\n");
    const std::string good = home.path() + "/good.txt";
    WriteWholeFile(good, "4,225648\n");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve terabytes of address space for their shadow memory: no limit on it
    // lets them start, so there the peak below is the measure.
    const std::vector<std::string> limited;
#else
    // A modest address space: a reading that grew with its input would end at this limit,
    // not on the machine's memory.
    const std::vector<std::string> limited = {"prlimit", "--as=" + std::to_string(200 << 20), "--"};
#endif
    // What reading a good file holds at its peak, ended there by a bad option.
    long baselineKb = 0;
    {
        CProgramRun run;
        ASSERT_TRUE(StartProgram(run, {"--signal", good, "--bogus"}, home.path(), {}, limited));
        ReadPipe(run.err, true);
        ASSERT_EQ(2, WaitProgram(run, &baselineKb));
    }
    struct Case {
        std::string path;
        std::string message; // after "tq5md-sim: <path>"
    } cases[] = {
        {"/dev/zero", ": a device, not a regular file"},        {fifo, ": a named pipe, not a regular file"},
        {home.path(), ": a folder, not a regular file"},        {longLine, ":2: line longer than 1024 bytes"},
        {"/proc/self/mem", ": read error: Input/output error"}, // a regular file whose first read fails
    };
    for (const char* option : {"--services", "--signal"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(option) + " " + c.path);
            CProgramRun run;
            ASSERT_TRUE(StartProgram(run, {option, c.path}, home.path(), {}, limited));
            const std::string err = ReadPipe(run.err, true);
            long peakKb = 0;
            EXPECT_EQ(2, WaitProgram(run, &peakKb)) << err;
            EXPECT_EQ(0u, err.find("tq5md-sim: " + c.path + c.message + "\n")) << err;
            EXPECT_LT(peakKb, baselineKb + 2048) << "a reading of " << baselineKb << " KB";
            EXPECT_EQ("", ReadPipe(run.out, true));
        }
    }
}

} // namespace
