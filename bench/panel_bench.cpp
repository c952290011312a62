// Measures the panel where speed matters: the reply path, the sorted lists, the line end to
// end next to the pseudo-terminal's own ceiling, the paced refresh, idle wake-ups,
// click-to-frame latency, reconnecting, waiting for a device, the port setup and project files,
// a 200 MB one included. Prints one "measure|result|goal|met" row per figure; bench/run adds
// start-up and memory of the real program and writes the report.
#include "background_release.h"
#include "panel/port_setup_dlg.h"
#include "panel/signal_monitor_dlg.h"
#include "protocol/reply_parser.h"
#include "protocol/signal_history.h"
#include "res/resource.h"
#include "resources.h"
#include "serial/framer.h"
#include "sim/module_simulator.h"
#include "tests/support/fake_devices.h"
#include "tests/support/panel_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `met` is "yes", "NO", or "-" for a figure that has no goal of its own.
void Row(const std::string& measure, const std::string& result, const std::string& goal, const char* met)
{
    std::printf("%s|%s|%s|%s\n", measure.c_str(), result.c_str(), goal.c_str(), met);
    std::fflush(stdout);
}

const char* Met(bool met) { return met ? "yes" : "NO"; }

std::string Number(double value, const char* format = "%.0f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

// Frames a panel fed straight through the framer and the interpreter takes per second.
void ReplyPath(PanelHarness& h)
{
    const int frames = 200000;
    std::string bytes;
    for (int i = 0; i < frames; ++i) bytes += "*1,25,0,4,1," + std::to_string(i % 31) + ",0,0\r";
    CReplyFramer framer;
    const auto start = Clock::now();
    for (char c : bytes)
        framer.Push(c, [&](std::string&& f) { h.panel->HandleReply(CString(std::move(f))); });
    const double rate = frames / Seconds(Clock::now() - start);
    Row("settings replies through framer and interpreter", Number(rate) + " /s", ">= 100000 /s",
        Met(rate >= 100000));
}

void SortedLists(PanelHarness& h)
{
    std::mt19937 random(11);
    std::vector<std::string> replies;
    for (int i = 0; i < 10000; ++i)
        replies.push_back("0,6,0," + std::to_string(i + 1) + "," + std::to_string(random() % 65536)
                          + ",Service " + std::to_string(random()) + "\r");
    std::vector<double> rates;
    for (int round = 0; round < 5; ++round) {
        h.panel->RefreshServices(0);
        const auto start = Clock::now();
        for (const std::string& r : replies) h.panel->HandleReply(r.c_str());
        rates.push_back(static_cast<double>(replies.size()) / Seconds(Clock::now() - start));
    }
    const double rate = Median(rates);
    Row("services into both sorted lists (10,000, random order)", Number(rate) + " /s", ">= 20000 /s",
        Met(rate >= 20000));

    // A module that names every service alike: each one is looked for among its namesakes
    // before it is added. Then the same list again, as a module that repeats its answer sends
    // it: each service is there already, among 100,000 namesakes.
    h.panel->RefreshServices(0);
    std::vector<std::string> alikeReplies;
    for (int i = 0; i < 100000; ++i)
        alikeReplies.push_back("0,6,0," + std::to_string(i + 1) + "," + std::to_string(i) + ",Same\r");
    for (const char* row : {"services into both sorted lists, all named alike (100,000)",
                            "the same services named alike reported again (100,000)"}) {
        const auto start = Clock::now();
        for (const std::string& r : alikeReplies) h.panel->HandleReply(r.c_str());
        const double alike = 100000 / Seconds(Clock::now() - start);
        Row(row, Number(alike) + " /s", ">= 20000 /s", Met(alike >= 20000));
    }
}

// `cat` writing a file into a pseudo-terminal while a reader drains the other side in large
// blocks: what the machine itself moves through one, the ceiling for the panel's line.
double CatBytesPerSecond()
{
    const size_t size = 256u << 20;
    const std::string file = "/dev/shm/tq5m-bench-cat";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (size_t i = 0; i < size; i += block.size()) out << block;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(master, STDOUT_FILENO);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<char> buffer(1 << 16);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(slave, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    const double seconds = Seconds(Clock::now() - start);
    waitpid(child, nullptr, 0);
    close(slave);
    close(master);
    unlink(file.c_str());
    return got / seconds;
}

void EndToEnd()
{
    const double catRate = CatBytesPerSecond();
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    const int frames = 1000000;
    std::string bytes;
    for (int i = 0; i < frames - 1; ++i) bytes += "*2,25,0,4,1," + std::to_string(i % 30) + ",0,0\r";
    bytes += "*2,25,0,4,1,30,0,0\r";
    const auto start = Clock::now();
    std::thread writer([&] { line.Write(bytes); });
    // Wakes on each batch of frames, so the time ends when the last frame is applied.
    while (h.panel->settings[1].rfDebounceSec != 30)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = Seconds(Clock::now() - start);
    writer.join();
    const double rate = bytes.size() / seconds;
    Row("`cat` into a pseudo-terminal (the ceiling)", Number(catRate / 1e6, "%.1f") + " MB/s", "-", "-");
    Row("end to end, line to panel (" + Number(frames / seconds) + " frames/s)",
        Number(rate / 1e6, "%.2f") + " MB/s = " + Number(rate / catRate, "%.2f") + " x cat",
        ">= 0.3 x cat = " + Number(0.3 * catRate / 1e6, "%.1f") + " MB/s", Met(rate >= 0.3 * catRate));
}

void PacedRefresh()
{
    CSimulatorOptions options;
    options.pace = true;
    CModuleSimulator sim(options);
    std::vector<CSimService> services;
    size_t replyBytes = 0;
    for (int i = 1; i <= 100; ++i) {
        services.push_back({static_cast<std::uint32_t>(40000 + i), "Service " + std::to_string(i)});
        replyBytes += ("*0,6,0," + std::to_string(i) + "," + std::to_string(40000 + i) + ",Service "
                       + std::to_string(i) + "\r")
                          .size();
    }
    sim.SetServices(services);
    sim.Start();
    PanelHarness h;
    sim.LinkAs(1, h.home.path());
    h.StorePort(1);
    h.Start();
    const auto start = Clock::now();
    h.panel->RefreshServices(0);
    h.PumpUntil([&] { return h.panel->serviceList[0].GetCount() == 100; }, 10000);
    const double seconds = Seconds(Clock::now() - start);
    const double wire = replyBytes / 3840.0;
    Row("paced refresh of 100 services (wire time " + Number(wire * 1000) + " ms)",
        Number(seconds * 1000) + " ms = " + Number(seconds / wire, "%.3f") + " x wire", "<= 1.01 x wire",
        Met(seconds <= 1.01 * wire));
}

// Voluntary context switches of every thread but this one, over `seconds` of idleness.
long OtherThreadsSwitches()
{
    long total = 0;
    const std::string self = std::to_string(gettid());
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* task = readdir(tasks)) {
            const std::string tid = task->d_name;
            if (tid == "." || tid == ".." || tid == self) continue;
            std::ifstream status("/proc/self/task/" + tid + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
        }
        closedir(tasks);
    }
    return total;
}

void IdleWakeups()
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    h.Pump(200);
    const int seconds = 12;
    long before = OtherThreadsSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double silent = (OtherThreadsSwitches() - before) / static_cast<double>(seconds);
    h.panel->serialPort.Close();
    h.Pump(200);
    before = OtherThreadsSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double none = (OtherThreadsSwitches() - before) / static_cast<double>(seconds);
    Row("idle wake-ups, no device open", Number(none, "%.2f") + " /s", "0 /s", Met(none == 0));
    Row("idle wake-ups, silent device open", Number(silent, "%.2f") + " /s", "<= 0.33 /s (1 per 3 s)",
        Met(silent <= 1.0 / 3 + 0.01));
}

// From the link of a device that was away appearing to the title saying "connected": the
// panel waking on the device watcher's event, the open and the title.
void ReconnectLatency()
{
    PanelHarness h;
    h.home.LinkDevice(1, h.home.path() + "/unplugged");
    h.StorePort(1);
    h.Start(); // the scripted operator takes the error box
    const std::string connected = "Corvane TQ5MD  Project Untitled  - connected on com1";
    const std::string lost = "Corvane TQ5MD  Project Untitled  - NOT CONNECTED on com1";
    std::vector<double> latencies;
    for (int i = 0; i < 20; ++i) {
        PtyPeer device;
        // The link appears from another thread while the panel sleeps in its event loop, as
        // an adapter plugged in does.
        Clock::time_point linked;
        std::thread plug([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            linked = Clock::now();
            h.home.LinkDevice(1, device.slavePath());
        });
        while (h.Title() != connected) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto shown = Clock::now();
        plug.join();
        latencies.push_back(Seconds(shown - linked) * 1000);
        device.Hangup();
        while (h.Title() != lost) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        h.home.LinkDevice(1, h.home.path() + "/unplugged");
    }
    const double median = Median(latencies), worst = *std::max_element(latencies.begin(), latencies.end());
    Row("reconnect, link appears to title connected (20)",
        Number(median, "%.2f") + " ms median, " + Number(worst, "%.2f") + " ms worst", "< 100 ms",
        Met(worst < 100));
}

// Wake-ups of the panel's threads with its event loop running, counted by a thread of its own
// for `seconds`.
// With `afterWakeMs`, the count starts that long after the panel's threads next wake: a line's
// read that times out every 3 s then wakes 4 times in 12 s, where a count that happens to start
// and end on such a wake would see 5 of them.
double PanelWakeups(int seconds, int afterWakeMs = -1)
{
    QEventLoop loop;
    long switches = 0;
    std::thread counter([&] {
        if (afterWakeMs >= 0) {
            const long quiet = OtherThreadsSwitches();
            for (int waited = 0; waited < 5000 && OtherThreadsSwitches() == quiet; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(afterWakeMs));
        }
        const long before = OtherThreadsSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        switches = OtherThreadsSwitches() - before;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    counter.join();
    return switches / static_cast<double>(seconds);
}

// A panel whose device does not come, with its event loop running: it should sleep through.
// A thread of its own does the counting, so the loop has no timer to wake it.
void WaitingForADevice()
{
    PanelHarness h;
    h.home.LinkDevice(1, h.home.path() + "/adapter/port0");
    h.StorePort(1);
    h.Start();
    h.Pump(200);
    const int seconds = 10;
    const double rate = PanelWakeups(seconds);
    Row("wake-ups waiting " + std::to_string(seconds) + " s for a device that does not come",
        Number(rate, "%.2f") + " /s", "0 /s", Met(rate == 0));
}

void ClickToFrame()
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the receive thread is now in its read
    std::vector<double> latencies;
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
        line.ReadUntil(5, 1000);
        latencies.push_back(Seconds(Clock::now() - start) * 1000);
    }
    const double median = Median(latencies), p99 = Percentile99(latencies);
    Row("click to frame on the line, read pending",
        Number(median, "%.3f") + " ms median, " + Number(p99, "%.3f") + " ms p99", "< 1 ms", Met(p99 < 1));
}

void ProjectFiles()
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    for (int i = 0; i < 10000; ++i)
        h.panel->HandleReply(
            FormatString("0,6,0,%d,%d,Service %05d\r", i + 1, 30000 + i, (i * 7919) % 10000));
    const std::string path = h.home.path() + "/big.TQ5M";
    h.op.ChooseFile(path);
    h.panel->SaveProjectAs();
    std::vector<double> saves, opens;
    for (int round = 0; round < 7; ++round) {
        auto start = Clock::now();
        h.panel->SaveProject();
        saves.push_back(Seconds(Clock::now() - start) * 1000);
        h.op.ChooseFile(path);
        start = Clock::now();
        h.panel->OpenProject();
        opens.push_back(Seconds(Clock::now() - start) * 1000);
    }
    const double open = Median(opens), save = Median(saves);
    Row("open a 10,000-service project", Number(open, "%.1f") + " ms", "< 100 ms", Met(open < 100));
    Row("save a 10,000-service project", Number(save, "%.1f") + " ms", "< 50 ms", Met(save < 50));
}

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Project ▸ Open of a 200 MB project (3,000,000 services) on the panel as shown: when progress
// shows, the longest time the window does not answer (until the lists are laid out after the
// read), and the memory at the peak of the read against what the filled lists keep.
void BigProject()
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    h.panel->ShowWindow(SW_SHOW); // its lists lay out and paint, as an operator's do
    const std::string path = h.home.path() + "/big.TQ5M";
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        for (int i = 1; i <= 3000000; ++i)
            std::fprintf(out, "1,6,0,%d,%d,Service %07d of a large ensemble, %d\r\n", i, 1000 + i,
                         static_cast<int>((i * 7919LL) % 3000000), i);
        std::fclose(out);
    }
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = StatusKiB("VmRSS:");
    double shownMs = -1, longestGapMs = 0;
    auto start = Clock::now();
    auto lastTick = start;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGapMs = std::max(longestGapMs, Seconds(now - lastTick) * 1000);
        lastTick = now;
        if (shownMs >= 0) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) shownMs = Seconds(now - start) * 1000;
    });
    tick.start(10);
    h.op.ChooseFile(path);
    start = lastTick = Clock::now();
    h.panel->OpenProject();
    const double seconds = Seconds(Clock::now() - start);
    h.Pump(2000); // the window goes on answering while the long lists finish their layout
    tick.stop();
    std::remove(path.c_str());
    const long kept = StatusKiB("VmRSS:") - before, peak = StatusKiB("VmHWM:") - before;
    const double ratio = kept > 0 ? static_cast<double>(peak) / kept : 0;
    Row("open a 200 MB project (3,000,000 services, " + Number(seconds, "%.1f") + " s): progress shown after",
        Number(shownMs) + " ms", "< 500 ms", Met(shownMs >= 0 && shownMs < 500));
    Row("open a 200 MB project: longest time the window does not answer", Number(longestGapMs) + " ms",
        "< 100 ms", Met(longestGapMs < 100));
    Row("open a 200 MB project: peak memory over what the lists keep",
        Number(peak / 1024.0) + " MB / " + Number(kept / 1024.0) + " MB = " + Number(ratio, "%.2f") + " x",
        "<= 2 x", Met(ratio > 0 && ratio <= 2));
}

// Project ▸ New on the panel as shown, its list holding 3,000,000 services (what a 200 MB
// project leaves), then the panel closed with the list filled again: the longest time the
// window does not answer while the lists are emptied and what they held is freed.
void NewAfterManyServices()
{
    double longestGapMs = 0;
    auto lastTick = Clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGapMs = std::max(longestGapMs, Seconds(now - lastTick) * 1000);
        lastTick = now;
    });
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    h.panel->ShowWindow(SW_SHOW);
    const auto fill = [&] {
        CListBox& list = h.panel->serviceList[0];
        list.SendMessage(WM_SETREDRAW, FALSE);
        list.InitStorage(3000000, 0);
        for (int i = 1; i <= 3000000; ++i)
            list.SetItemData(list.AddString(FormatString("Service %07d of a large ensemble", i)), 1000 + i);
        list.SendMessage(WM_SETREDRAW, TRUE);
        h.Pump(2000); // laid out and painted before the clock starts
        FinishReleases();
    };
    // Each step starts from a tick, so the step's own time is in the gap after it.
    const auto timed = [&](const std::function<void()>& step) {
        tick.start(10);
        h.Pump(50);
        longestGapMs = 0;
        step();
        h.Pump(2000);
        tick.stop();
        return longestGapMs;
    };
    fill();
    h.op.Answer(IDYES); // "Create New Project?"
    const double afterNew = timed([&] { h.Command(ID_PROJECT_NEW); });
    const bool emptied = h.panel->serviceList[0].GetCount() == 0;
    fill();
    const double afterClose = timed([&] { h.Stop(); });
    FinishReleases();
    Row("New after 3 million services: longest stall",
        Number(afterNew) + " ms" + (emptied ? "" : " (not emptied)"), "< 100 ms",
        Met(emptied && afterNew < 100));
    Row("closing after 3 million services: longest stall", Number(afterClose) + " ms", "< 100 ms",
        Met(afterClose < 100));
}

// A day of both tuners at the fastest interval (0.5 s), with a Get Service reply every 10 s,
// as the panel keeps it: what the heap holds for it.
void SignalHistoryMemory()
{
    const size_t before = mallinfo2().uordblks;
    {
        CSignalHistory history;
        const std::int64_t start = 1'700'000'000'000;
        for (std::int64_t ms = 0; ms <= CSignalHistory::kKeepMs; ms += 500) {
            for (int tuner = 1; tuner <= 2; ++tuner) {
                const std::string signal = FormatString("%d,15,0,2,%d,%d\r", tuner,
                                                        static_cast<int>(225648 + ms / 600000 % 5 * 1712),
                                                        static_cast<int>(ms / 500 % 9))
                                               .str();
                history.Record(ParseReply(signal), signal, start + ms);
                if (ms % 10000 == 0) {
                    const std::string service =
                        FormatString("%d,4,0,1,0,0,0,Service %d\r", tuner, static_cast<int>(ms / 3600000))
                            .str();
                    history.Record(ParseReply(service), service, start + ms);
                }
            }
        }
        const double mb = (mallinfo2().uordblks - before) / 1048576.0;
        Row("signal history, 24 h of both tuners at 0.5 s ("
                + std::to_string(history.Count(0) + history.Count(1)) + " replies)",
            Number(mb, "%.2f") + " MB", "< 5 MB", Met(mb < 5));
    }
}

// The panel idle on a silent line before the Signal Monitor was ever opened, and again after
// it was open for a while and closed: a closed monitor leaves no timer and no wake-up.
void MonitorClosedWakeups()
{
    // Qt's pooled threads that earlier measures set to work (painting a 200 MB project's lists)
    // wake once when they expire, 30 s after their last task: ended first, they do not count
    // against the monitor. Threads the monitor's own painting starts are counted.
    QThreadPool::globalInstance()->waitForDone();
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    h.Pump(200);
    const int seconds = 12;
    const int halfPeriodMs = 1500; // of the silent line's 3 s read
    const double before = PanelWakeups(seconds, halfPeriodMs);
    h.Command(ID_TUNER_SIGNAL_MONITOR);
    h.Pump(3000);
    const bool asked = line.ReadFor(100).find("*1,15\r") != std::string::npos;
    h.panel->signalMonitor->OnCommand(IDCANCEL, 0);
    h.Pump(200);
    line.ReadFor(50);
    const double after = PanelWakeups(seconds, halfPeriodMs);
    Row("idle wake-ups, silent device open, Signal Monitor opened and closed",
        Number(after, "%.2f") + " /s (never opened: " + Number(before, "%.2f") + " /s)",
        "<= 0.33 /s (1 per 3 s), as never opened",
        Met(asked && after <= 1.0 / 3 + 0.01 && after <= before + 0.1));
}

} // namespace

// The user-interface thread's loop, timed while timing is on: how long it is busy with each event
// it takes (an event delivered while another is handled counts with that one). Off, it costs the
// other measures nothing (reading the thread's processor time is a system call per event).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    void SetTiming(bool on) { m_timing = on; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_timing) return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        m_longest = std::max(m_longest, Clock::now() - start);
        m_longestCpu = std::max(m_longestCpu, ThreadCpuSeconds() - cpuStart);
        return handled;
    }

    // The longest single event since the last call, in milliseconds: as the clock on the wall
    // saw it, and as processor time of this thread (which a loaded machine does not stretch).
    double TakeLongest()
    {
        const double ms = Seconds(m_longest) * 1000;
        m_longest = {};
        return ms;
    }
    double TakeLongestCpu()
    {
        const double ms = m_longestCpu * 1000;
        m_longestCpu = 0;
        return ms;
    }

private:
    static double ThreadCpuSeconds()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    bool m_timing = false;
    int m_depth = 0;
    Clock::duration m_longest{};
    double m_longestCpu = 0;
};

namespace {

// Processes that hold `count` descriptors of /dev/null open while this object lives, as the
// programs of a desktop hold theirs: the holders of a device are looked for among them. Each
// raises its limit of open files as far as it may; as many as needed share the count.
class DescriptorHolders {
public:
    explicit DescriptorHolders(int count)
    {
        while (m_held < count) {
            const int held = Hold(count - m_held);
            if (held <= 0) break;
            m_held += held;
        }
    }
    ~DescriptorHolders()
    {
        for (pid_t child : m_children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    int held() const { return m_held; }
    int processes() const { return static_cast<int>(m_children.size()); }

private:
    // One child holding up to `count`; returns how many it holds.
    int Hold(int count)
    {
        int ready[2];
        if (::pipe(ready) != 0) return 0;
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the benchmark
            ::close(ready[0]);
            const rlimit wanted{static_cast<rlim_t>(count) + 64, static_cast<rlim_t>(count) + 64};
            if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
                rlimit hard{};
                ::getrlimit(RLIMIT_NOFILE, &hard);
                hard.rlim_cur = hard.rlim_max;
                ::setrlimit(RLIMIT_NOFILE, &hard);
            }
            int held = 0;
            while (held < count && ::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) ++held;
            if (::write(ready[1], &held, sizeof held) != sizeof held) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        int held = 0;
        if (child < 0 || ::read(ready[0], &held, sizeof held) != sizeof held) held = 0;
        ::close(ready[0]);
        if (child > 0) m_children.push_back(child);
        return held;
    }

    std::vector<pid_t> m_children;
    int m_held = 0;
};

// Settings > Serial Port with 50 devices while another process holds 50,000 descriptors: from
// the command to the dialog shown with its rows; and to the holders found by the scan's thread.
void PortSetupWithManyDescriptors()
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    FakeDevices fake(h.home);
    fake.AddMixedSet(50);
    const DescriptorHolders others(50000);
    std::vector<double> shown, holders;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        h.op.InDialog([&](CDialog& dlg) {
            dlg.widget()->show();
            QCoreApplication::processEvents(); // laid out and painted with its rows
            // The 50 and the panel's own line.
            if (dlg.GetDlgItem(IDC_DEVICE_LIST)->SendMessage(LB_GETCOUNT) != 51) {
                std::fprintf(stderr, "bench: the dialog did not list the 50 devices\n");
                std::exit(1);
            }
            shown.push_back(Seconds(Clock::now() - start) * 1000);
            while (dynamic_cast<CPortSetupDlg&>(dlg).Scanning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            holders.push_back(Seconds(Clock::now() - start) * 1000);
            dlg.OnCommand(IDCANCEL, 0);
        });
        h.Command(ID_SETTINGS_SERIAL_PORT);
    }
    const double median = Median(shown);
    Row("Serial Port Setup, 50 devices, " + std::to_string(others.held()) + " descriptors open in "
            + std::to_string(others.processes()) + " processes: command to rows shown (holders found after "
            + Number(Median(holders)) + " ms)",
        Number(median, "%.1f") + " ms median of 7", "< 150 ms", Met(median < 150 && others.held() >= 50000));
}

// Serial Port Setup open over 5,000 by-id names: one adapter plugged in at a time, the
// longest the user-interface thread is busy with one event until the list shows it.
void PortSetupHotPlug(TimedApplication& app)
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    FakeDevices fake(h.home);
    const auto plug = [&](int i) {
        const std::string serial = "B" + std::to_string(100000 + i);
        fake.PlugUsb("ttyUSB" + std::to_string(i), "FTDI", "FT232R USB UART", serial,
                     "usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0");
    };
    for (int i = 0; i < 5000; ++i) plug(i);
    std::vector<double> longest, longestCpu;
    h.op.InDialog([&](CDialog& dlg) {
        auto& setup = dynamic_cast<CPortSetupDlg&>(dlg);
        dlg.widget()->show();
        while (setup.Scanning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        app.SetTiming(true);
        for (int i = 5000; i < 5010; ++i) {
            QCoreApplication::processEvents();
            app.TakeLongest();
            app.TakeLongestCpu();
            plug(i);
            const size_t rows = static_cast<size_t>(i) + 2; // and the panel's own line
            // The hot-plug is through when the list has the new row and no scan is left.
            while (setup.Devices().size() != rows || setup.Scanning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents(); // and painted
            longest.push_back(app.TakeLongest());
            longestCpu.push_back(app.TakeLongestCpu());
        }
        app.SetTiming(false);
        dlg.OnCommand(IDCANCEL, 0);
    });
    h.Command(ID_SETTINGS_SERIAL_PORT);
    const double worst = *std::max_element(longest.begin(), longest.end());
    const double worstCpu = *std::max_element(longestCpu.begin(), longestCpu.end());
    Row("Serial Port Setup over 5,000 by-id names: longest the user-interface thread is busy on one hot-plug "
        "event (10)",
        Number(Median(longest), "%.1f") + " ms median, " + Number(worst, "%.1f")
            + " ms worst (processor time " + Number(worstCpu, "%.1f") + " ms worst)",
        "< 50 ms", Met(worst < 50));
}

} // namespace

// With names as arguments (reply, lists, e2e, paced, idle, click, reconnect, waiting, files,
// bigproject, bignew, history, monitor, setup, hotplug) runs only those.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TimedApplication app(argc, argv);
    InstallResources(&ProgramResources());
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    auto wanted = [&](const char* name) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    if (wanted("reply") || wanted("lists")) {
        PanelHarness h;
        PtyPeer line;
        h.StartOn(line.slavePath());
        if (wanted("reply")) ReplyPath(h);
        if (wanted("lists")) SortedLists(h);
    }
    if (wanted("e2e")) EndToEnd();
    if (wanted("paced")) PacedRefresh();
    if (wanted("idle")) IdleWakeups();
    if (wanted("click")) ClickToFrame();
    if (wanted("reconnect")) ReconnectLatency();
    if (wanted("waiting")) WaitingForADevice();
    if (wanted("files")) ProjectFiles();
    if (wanted("bigproject")) BigProject();
    if (wanted("bignew")) NewAfterManyServices();
    if (wanted("history")) SignalHistoryMemory();
    if (wanted("monitor")) MonitorClosedWakeups();
    if (wanted("setup")) PortSetupWithManyDescriptors();
    if (wanted("hotplug")) PortSetupHotPlug(app);
    return 0;
}
