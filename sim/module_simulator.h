// The simulator's line: a pseudo-terminal whose slave side the panel opens as its serial
// device, served by a thread that hands each frame to CSimModule and paces, logs and damages
// the replies as the options ask.
#pragma once

#include "sim/frame_splitter.h"
#include "sim/module_answers.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

struct CSimulatorOptions {
    bool pace = false;   // send at the line rate, 3840 bytes/s
    std::string logPath; // every received frame is appended here as received
    std::vector<CErrorRule> errorRules;
    int noiseBytes = 0;    // random bytes, never '*', after each reply frame
    int cutEvery = 0;      // every K-th reply frame goes out without its CR
    bool overlong = false; // an unterminated frame over 1024 bytes before the first reply
    int hangUpAfter = 0;   // the N-th received frame closes the line instead of an answer
    std::optional<std::vector<CSimService>> services; // replaces the default list
    unsigned noiseSeed = 1;
    bool reportToStderr = false; // note ignored and dropped frames on stderr
};

// Answers every frame in order on its own thread; all methods may be called from any thread.
// A frame that arrives after the panel closed the device gets no answer, and replies still
// unread at that close are dropped, as a serial port would. Tuner numbers other than 1 and 2
// make the tuner accessors throw std::out_of_range.
class CModuleSimulator {
public:
    static constexpr size_t kMaxFrame = 1024;
    static constexpr int kLineBytesPerSecond = 3840; // 38400 baud, 10 bits a byte
    static constexpr size_t kOverlongBytes = 1100;

    explicit CModuleSimulator(CSimulatorOptions options = {});
    ~CModuleSimulator();
    CModuleSimulator(const CModuleSimulator&) = delete;
    CModuleSimulator& operator=(const CModuleSimulator&) = delete;

    // Opens the pseudo-terminal and starts answering. Throws std::system_error.
    void Start();
    // Stops the thread, closes the line and removes the links LinkAs made. Idempotent.
    void Stop();
    bool IsRunning() const;
    bool WaitUntilStopped(std::chrono::milliseconds timeout) const;
    bool HasHungUp() const;

    // The device path the panel opens, valid after Start().
    std::string SlavePath() const;
    // Points $home/devices/comN (home empty: $TQ5M_HOME) at the slave, replacing what was
    // there. Returns the link path. Throws std::runtime_error. Stop removes it only while it
    // is still the link made here.
    std::string LinkAs(int n, const std::string& home = {});

    // How often the device's last panel descriptor was closed, as the simulator saw it.
    // The clean-up that follows (exclusive flag, unread input) happens on the simulator's
    // thread, so a panel reopening within that moment can still meet it.
    size_t PanelCloses() const;
    bool WaitForPanelCloses(size_t count, std::chrono::milliseconds timeout) const;

    // What the panel sent: frame texts without '*' and CR, in order.
    std::vector<std::string> ReceivedFrames() const;
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout) const;

    // The module's state. Tuners are 1 and 2.
    std::string ModuleVersion() const;
    void SetModuleVersion(const std::string& version);
    std::vector<CSimService> Services() const;
    void SetServices(const std::vector<CSimService>& services);
    CSimTunerState Tuner(int tuner) const;
    void SetTuner(int tuner, const CSimTunerState& state);
    TunerSettings Settings(int tuner) const;
    void SetSettings(int tuner, const TunerSettings& settings);
    void SetMode(int tuner, int mode);
    void SetSignal(int tuner, int frequencyKhz, int level);
    void AddErrorRule(const CErrorRule& rule);
    void ClearErrorRules();

    // Straight onto the line, after what is already queued.
    void SendRaw(const std::string& bytes);
    void SendNoise(int count);
    void SendOverlong();
    // Closes the line as the hang-up fault does.
    void HangUp();

private:
    using CClock = std::chrono::steady_clock;

    void Run();
    void WatchPanelOpens();
    void ReadLine();
    void WriteLine();
    int PollTimeoutMs();
    void HandleFrame(const std::string& text);
    void Emit(const std::vector<std::string>& replies);
    void Enqueue(const std::string& bytes);
    std::string NoiseBytes(int count);
    void CloseLine();
    void Report(const std::string& what);
    void Wake();

    const CSimulatorOptions options;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    CSimModule module;
    std::vector<std::string> received;
    std::string outQueue;
    size_t replyFrames = 0;
    bool overlongSent = false;
    bool stopRequested = false;
    bool hangUpRequested = false;
    bool hungUp = false;
    bool running = false;
    std::mt19937 noise;
    CClock::time_point paceStart;
    std::uint64_t pacedBytes = 0;

    std::thread thread;
    CSimFrameSplitter splitter{kMaxFrame}; // the I/O thread's own
    std::string slavePath;
    // A link LinkAs made and what it was when made: the link itself (its inode and times),
    // not what it names, since the next simulator's pseudo-terminal may have the same name.
    struct MadeLink {
        std::string path;
        dev_t device;
        ino_t inode;
        timespec modified;
        timespec changed;
    };
    std::vector<MadeLink> links;
    int masterFd = -1;
    int keeperFd = -1; // holds the slave open so the panel closing it is no hang-up
    int watchFd = -1;  // inotify on the slave, to see the panel open and close it
    int wakeRead = -1;
    int wakeWrite = -1;
    int logFd = -1;
    int panelOpens = 0; // the I/O thread's own
    size_t panelCloses = 0;
};
