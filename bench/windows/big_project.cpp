// Project ▸ Open of a 200 MB project (3,000,000 services, the lines the Linux bench writes) on the
// Win32 half: when progress shows, the longest time the window does not answer, the memory at
// the peak of the read against what the filled lists keep, and the whole read's time. A read
// not done within LIMIT seconds is cancelled, and its row tells how far it came and at what rate.
// Prints "measure|result|goal|met" rows; LINUX_SECONDS is the Linux build's time for the same
// file (its row in the same report), the yardstick of the whole read.
// Usage: big_project.exe LINUX_SECONDS [LIMIT_SECONDS [SERVICES]]
#include "app/program_identity.h"
#include "res/resource.h"
#include "resources.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The process's resident memory now and at its peak, in KiB (Wine reads them from Linux).
struct Memory {
    double now = 0, peak = 0;
};
Memory ResidentKiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {counters.WorkingSetSize / 1024.0, counters.PeakWorkingSetSize / 1024.0};
}

double Seconds(LARGE_INTEGER from)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Number(double value, const char* format = "%.0f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void Row(const std::string& measure, const std::string& result, const std::string& goal, bool met)
{
    std::printf("Wine: %s|%s|%s|%s\n", measure.c_str(), result.c_str(), goal.c_str(), met ? "yes" : "NO");
}

// What the 10 ms timer sees while the read runs (the timer runs whenever the read gives way).
struct Watch {
    LARGE_INTEGER start{};
    double limit = 0;
    double shownMs = -1, longestGapMs = 0, lastTick = 0, share = 0;
    bool cancelled = false;
} g_watch;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
    Watch& w = g_watch;
    const double now = Seconds(w.start);
    w.longestGapMs = std::max(w.longestGapMs, (now - w.lastTick) * 1000);
    w.lastTick = now;
    const HWND progress = FindWindowW(L"TunerHostProgress", nullptr);
    if (!progress || !IsWindowVisible(progress)) return;
    if (w.shownMs < 0) w.shownMs = now * 1000;
    const HWND bar = FindWindowExW(progress, nullptr, PROGRESS_CLASSW, nullptr);
    w.share = static_cast<double>(SendMessageW(bar, PBM_GETPOS, 0, 0)) / 1000;
    if (now > w.limit && !w.cancelled) {
        w.cancelled = true;
        PostMessageW(progress, WM_COMMAND, IDCANCEL, 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: big_project.exe LINUX_SECONDS [LIMIT_SECONDS [SERVICES]]\n");
        return 2;
    }
    const double linuxSeconds = std::atof(argv[1]);
    g_watch.limit = argc > 2 ? std::atof(argv[2]) : 600;
    const int services = argc > 3 ? std::atoi(argv[3]) : 3000000;
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                       ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    InstallTunerHostIdentity();
    InstallResources(&ProgramResources());

    PanelHarness h;
    h.StorePort(99); // no such port: the panel comes up unconnected (its box answered OK)
    h.Start();
    h.panel->ShowWindow(SW_SHOW); // its lists lay out and paint, as an operator's do
    h.Pump(200);
    const std::string path = h.home.path() + "\\big.TQ5M";
    double megabytes = 0;
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        for (int i = 1; i <= services; ++i)
            std::fprintf(out, "1,6,0,%d,%d,Service %07d of a large ensemble, %d\r\n", i, 1000 + i,
                         static_cast<int>((i * 7919LL) % services), i);
        megabytes = static_cast<double>(std::ftell(out)) / 1e6;
        std::fclose(out);
    }
    const Memory before = ResidentKiB();
    h.op.ChooseFile(path);
    QueryPerformanceCounter(&g_watch.start);
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, Tick);
    h.panel->OpenProject();
    const double seconds = Seconds(g_watch.start);
    h.Pump(2000); // the window goes on answering while the long lists finish their layout
    KillTimer(nullptr, timer);
    const Memory after = ResidentKiB();
    std::remove(path.c_str());

    const std::string what =
        "open a " + Number(megabytes) + " MB project (" + std::to_string(services) + " services)";
    Row(what + ": progress shown after", Number(g_watch.shownMs) + " ms", "< 500 ms",
        g_watch.shownMs >= 0 && g_watch.shownMs < 500);
    Row(what + ": longest time the window does not answer", Number(g_watch.longestGapMs) + " ms", "< 100 ms",
        g_watch.longestGapMs < 100);
    if (g_watch.cancelled) {
        const double rate = g_watch.share * megabytes / g_watch.limit;
        Row(what + ": the whole read",
            "cancelled after " + Number(g_watch.limit) + " s at " + Number(g_watch.share * 100, "%.1f")
                + " % (" + Number(rate, "%.2f") + " MB/s, whole file at that rate " + Number(megabytes / rate)
                + " s; Linux build " + Number(linuxSeconds, "%.1f") + " s)",
            "<= 3 x the Linux build", false);
        Row(what + ": peak memory over what the lists keep",
            Number((after.peak - before.now) / 1024) + " MB at the peak for "
                + Number(g_watch.share * 100, "%.1f") + " % of the file (the lists were put back)",
            "<= 2 x", false);
        return 0;
    }
    const double kept = after.now - before.now, peak = after.peak - before.now;
    const double ratio = kept > 0 ? peak / kept : 0;
    Row(what + ": the whole read",
        Number(seconds, "%.1f") + " s = " + Number(seconds / linuxSeconds, "%.2f") + " x the Linux build ("
            + Number(linuxSeconds, "%.1f") + " s)",
        "<= 3 x the Linux build", linuxSeconds > 0 && seconds <= 3 * linuxSeconds);
    Row(what + ": peak memory over what the lists keep",
        Number(peak / 1024) + " MB / " + Number(kept / 1024) + " MB = " + Number(ratio, "%.2f") + " x",
        "<= 2 x", ratio > 0 && ratio <= 2);
    return 0;
}
