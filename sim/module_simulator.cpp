#include "sim/module_simulator.h"

#include "protocol/protocol_numbers.h"
#include "sim/sim_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMaxSeconds = 65535;

[[noreturn]] void ThrowErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool SetFlags(int fd)
{
    int status = fcntl(fd, F_GETFL);
    return status >= 0 && fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0
           && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

void WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool IsTuner(int tuner)
{
    return tuner >= 1 && tuner <= CModuleSimulator::kTuners;
}

// The module's SIDs are unsigned 32-bit numbers; the settings record keeps their bits in an int.
std::uint32_t SidOnTheLine(int serviceId)
{
    return static_cast<std::uint32_t>(serviceId);
}

bool IsBoolean(std::uint64_t value)
{
    return value <= 1;
}

std::string SettingLine(int tuner, int setting, const TunerSettings& s)
{
    std::string head = std::to_string(tuner) + "," + std::to_string(kCmdSettings) + ",0,"
                       + std::to_string(setting) + ",";
    switch (setting) {
    case kSettingLock: return head + std::to_string(s.lock) + ",0,0";
    case kSettingServiceId: return head + std::to_string(SidOnTheLine(s.serviceId)) + ",0,0";
    case kSettingLogDls: return head + std::to_string(s.logDls) + ",0,0";
    case kSettingRfDebounce: return head + "1," + std::to_string(s.rfDebounceSec) + ",0";
    default: return head + std::to_string(s.monitorDls) + "," + std::to_string(s.monitorDlsSec) + ",0";
    }
}

constexpr int kSettingNumbers[] = {kSettingLock, kSettingServiceId, kSettingLogDls, kSettingRfDebounce,
                                   kSettingMonitorDls};

// Looks like the start of a radio text reply but never ends.
std::string OverlongFrame()
{
    std::string frame = "*1,8,0,";
    while (frame.size() < CModuleSimulator::kOverlongBytes)
        frame += "ABCDEFGHIJKLMNOPQRSTUVWXYZ "[frame.size() % 27];
    return frame;
}

// When byte number `bytes` of a paced run may go out; rounded up, so that at that time
// WriteLine is sure to let it go.
std::int64_t DueNs(std::uint64_t bytes)
{
    return static_cast<std::int64_t>((bytes * 1000000000ull + CModuleSimulator::kLineBytesPerSecond - 1)
                                     / CModuleSimulator::kLineBytesPerSecond);
}

} // namespace

bool ParseErrorRule(const std::string& text, CErrorRule& rule)
{
    std::uint64_t parts[3];
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        size_t colon = rest.find(':');
        if ((i < 2) != (colon != std::string_view::npos))
            return false;
        if (!ParseDecimal(rest.substr(0, colon), 99, parts[i]))
            return false;
        if (i < 2)
            rest.remove_prefix(colon + 1);
    }
    rule = {static_cast<int>(parts[0]), static_cast<int>(parts[1]), static_cast<int>(parts[2])};
    return true;
}

std::vector<CSimService> CModuleSimulator::DefaultServices()
{
    // The module's own order, deliberately unsorted and in mixed case.
    return {
        {49153, "Harbour Radio"},   {49154, "jazz lounge"},    {49155, "Classic Gold"},
        {49156, "NORTHERN BEATS"},  {49157, "Radio Meadow"},   {49158, "alpine hits"},
        {49159, "Talk Central"},    {49160, "Evergreen 80s"},  {49161, "BLUE COAST FM"},
        {49162, "Kids Corner"},     {49163, "chill station"},  {49164, "News 24"},
    };
}

CModuleSimulator::CModuleState CModuleSimulator::DefaultState()
{
    CModuleState s;
    s.moduleVersion = "TQ5MD 2.14";
    s.services = DefaultServices();

    CSimTunerState& t1 = s.tuners[0];
    t1.mode = kModeDab;
    t1.firmwareVersion = "DAB 5.3.1";
    t1.serviceLabel = "Classic Gold";
    t1.serviceNumbers = {3, 1, 0};
    t1.radioText = "Now playing: Nocturne in E flat, Op. 9 No. 2";
    t1.signalNumber = 2;
    t1.frequencyKhz = 225648;
    t1.signalLevel = 6;
    t1.settings = {.lock = 1, .monitorDls = 1, .logDls = 0, .rfDebounceSec = 7, .serviceId = 49155,
                   .monitorDlsSec = 30};

    CSimTunerState& t2 = s.tuners[1];
    t2.mode = kModeFm;
    t2.firmwareVersion = "DAB 5.3.1,FM 1.8";
    t2.serviceLabel = "MEADOW FM";
    t2.serviceNumbers = {0, 0, 1};
    t2.radioText = "MEADOW FM - your music all day";
    t2.signalNumber = 1;
    t2.frequencyKhz = 95000;
    t2.signalLevel = 4;
    t2.settings = {.lock = 0, .monitorDls = 0, .logDls = 1, .rfDebounceSec = 12, .serviceId = 49158,
                   .monitorDlsSec = 60};
    return s;
}

CModuleSimulator::CModuleSimulator(CSimulatorOptions opts)
    : options(std::move(opts)),
      factoryState([this] {
          CModuleState s = DefaultState();
          if (options.services)
              s.services = *options.services;
          return s;
      }()),
      state(factoryState),
      errorRules(options.errorRules),
      noise(options.noiseSeed)
{
}

CModuleSimulator::~CModuleSimulator()
{
    Stop();
}

void CModuleSimulator::Start()
{
    if (thread.joinable() || masterFd >= 0)
        throw std::logic_error("the simulator runs already");
    try {
        masterFd = posix_openpt(O_RDWR | O_NOCTTY);
        if (masterFd < 0)
            ThrowErrno("posix_openpt");
        if (!SetFlags(masterFd))
            ThrowErrno("fcntl on the pty master");
        if (grantpt(masterFd) != 0 || unlockpt(masterFd) != 0)
            ThrowErrno("grantpt/unlockpt");
        char name[256];
        if (ptsname_r(masterFd, name, sizeof name) != 0)
            ThrowErrno("ptsname_r");

        // Raw before the panel ever sees it, so nothing is echoed or translated.
        keeperFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (keeperFd < 0)
            ThrowErrno(std::string("open ") + name);
        termios tio{};
        if (tcgetattr(keeperFd, &tio) != 0)
            ThrowErrno("tcgetattr");
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        if (tcsetattr(keeperFd, TCSANOW, &tio) != 0)
            ThrowErrno("tcsetattr");

        // A pty keeps the slave's exclusive flag while the master lives, where a serial port
        // drops it at the last close; watching opens and closes lets us drop it too.
        watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watchFd >= 0
            && inotify_add_watch(watchFd, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            Report(std::string("cannot watch ") + name + ": " + std::strerror(errno));
            CloseFd(watchFd);
        }

        int wake[2];
        if (pipe(wake) != 0)
            ThrowErrno("pipe");
        wakeRead = wake[0];
        wakeWrite = wake[1];
        if (!SetFlags(wakeRead) || !SetFlags(wakeWrite))
            ThrowErrno("fcntl on the wake pipe");

        if (!options.logPath.empty()) {
            logFd = ::open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (logFd < 0)
                ThrowErrno("open " + options.logPath);
        }

        std::lock_guard lock(mutex);
        slavePath = name;
        running = true;
        thread = std::thread(&CModuleSimulator::Run, this);
    } catch (...) {
        CloseFd(masterFd);
        CloseFd(keeperFd);
        CloseFd(watchFd);
        CloseFd(wakeRead);
        CloseFd(wakeWrite);
        CloseFd(logFd);
        throw;
    }
}

void CModuleSimulator::Stop()
{
    {
        std::lock_guard lock(mutex);
        stopRequested = true;
    }
    Wake();
    if (thread.joinable())
        thread.join();
    std::lock_guard lock(mutex);
    CloseLine();
    CloseFd(wakeRead);
    CloseFd(wakeWrite);
    CloseFd(logFd);
    for (const std::string& link : links) {
        // Only our own link: something else may have taken the name since.
        std::error_code error;
        if (std::filesystem::read_symlink(link, error) == slavePath && !error)
            ::unlink(link.c_str());
    }
    links.clear();
}

bool CModuleSimulator::IsRunning() const
{
    std::lock_guard lock(mutex);
    return running;
}

bool CModuleSimulator::WaitUntilStopped(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return !running; });
}

bool CModuleSimulator::HasHungUp() const
{
    std::lock_guard lock(mutex);
    return hungUp;
}

std::string CModuleSimulator::SlavePath() const
{
    std::lock_guard lock(mutex);
    return slavePath;
}

std::string CModuleSimulator::LinkAs(int n, const std::string& home)
{
    std::string base = home;
    if (base.empty()) {
        const char* env = std::getenv("TQ5M_HOME");
        base = env ? env : "";
    }
    if (base.empty())
        throw std::runtime_error("TQ5M_HOME is not set");
    if (n < 0)
        throw std::invalid_argument("negative device number");
    std::string slave = SlavePath();
    if (slave.empty())
        throw std::logic_error("the simulator has not been started");

    std::string dir = base + "/devices";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        throw std::runtime_error("cannot create " + dir + ": " + error.message());
    std::string link = dir + "/com" + std::to_string(n);
    // Made aside and renamed over, so the name never dangles or goes missing.
    std::string temp = dir + "/.com" + std::to_string(n) + ".tmp" + std::to_string(getpid());
    ::unlink(temp.c_str());
    if (::symlink(slave.c_str(), temp.c_str()) != 0)
        throw std::runtime_error("cannot create " + temp + ": " + std::strerror(errno));
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot create " + link + ": " + std::strerror(saved));
    }
    std::lock_guard lock(mutex);
    links.push_back(link);
    return link;
}

size_t CModuleSimulator::PanelCloses() const
{
    std::lock_guard lock(mutex);
    return panelCloses;
}

bool CModuleSimulator::WaitForPanelCloses(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return panelCloses >= count; });
}

std::vector<std::string> CModuleSimulator::ReceivedFrames() const
{
    std::lock_guard lock(mutex);
    return received;
}

bool CModuleSimulator::WaitForFrames(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return received.size() >= count; });
}

std::string CModuleSimulator::ModuleVersion() const
{
    std::lock_guard lock(mutex);
    return state.moduleVersion;
}

void CModuleSimulator::SetModuleVersion(const std::string& version)
{
    std::lock_guard lock(mutex);
    state.moduleVersion = version;
}

std::vector<CSimService> CModuleSimulator::Services() const
{
    std::lock_guard lock(mutex);
    return state.services;
}

void CModuleSimulator::SetServices(const std::vector<CSimService>& services)
{
    std::lock_guard lock(mutex);
    state.services = services;
}

CSimTunerState& CModuleSimulator::TunerRef(int tuner)
{
    if (!IsTuner(tuner))
        throw std::out_of_range("no tuner " + std::to_string(tuner));
    return state.tuners[static_cast<size_t>(tuner - 1)];
}

const CSimTunerState& CModuleSimulator::TunerRef(int tuner) const
{
    if (!IsTuner(tuner))
        throw std::out_of_range("no tuner " + std::to_string(tuner));
    return state.tuners[static_cast<size_t>(tuner - 1)];
}

CSimTunerState CModuleSimulator::Tuner(int tuner) const
{
    std::lock_guard lock(mutex);
    return TunerRef(tuner);
}

void CModuleSimulator::SetTuner(int tuner, const CSimTunerState& tunerState)
{
    std::lock_guard lock(mutex);
    TunerRef(tuner) = tunerState;
}

TunerSettings CModuleSimulator::Settings(int tuner) const
{
    std::lock_guard lock(mutex);
    return TunerRef(tuner).settings;
}

void CModuleSimulator::SetSettings(int tuner, const TunerSettings& settings)
{
    std::lock_guard lock(mutex);
    TunerRef(tuner).settings = settings;
}

void CModuleSimulator::SetMode(int tuner, int mode)
{
    std::lock_guard lock(mutex);
    TunerRef(tuner).mode = mode;
}

void CModuleSimulator::SetSignal(int tuner, int frequencyKhz, int level)
{
    std::lock_guard lock(mutex);
    CSimTunerState& t = TunerRef(tuner);
    t.frequencyKhz = frequencyKhz;
    t.signalLevel = level;
}

void CModuleSimulator::AddErrorRule(const CErrorRule& rule)
{
    std::lock_guard lock(mutex);
    errorRules.push_back(rule);
}

void CModuleSimulator::ClearErrorRules()
{
    std::lock_guard lock(mutex);
    errorRules.clear();
}

void CModuleSimulator::SendRaw(const std::string& bytes)
{
    {
        std::lock_guard lock(mutex);
        Enqueue(bytes);
    }
    Wake();
}

void CModuleSimulator::SendNoise(int count)
{
    {
        std::lock_guard lock(mutex);
        Enqueue(NoiseBytes(count));
    }
    Wake();
}

void CModuleSimulator::SendOverlong()
{
    SendRaw(OverlongFrame());
}

void CModuleSimulator::HangUp()
{
    {
        std::lock_guard lock(mutex);
        hangUpRequested = true;
    }
    Wake();
}

void CModuleSimulator::Wake()
{
    std::lock_guard lock(mutex);
    if (wakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1); // a full pipe wakes anyway
    }
}

void CModuleSimulator::Report(const std::string& what)
{
    if (options.reportToStderr)
        std::fprintf(stderr, "tq5md-sim: %s\n", what.c_str());
}

// ---- The I/O thread ----------------------------------------------------------------------

void CModuleSimulator::Run()
{
    for (;;) {
        WatchPanelOpens();
        short masterEvents = POLLIN;
        int timeout = -1;
        {
            std::lock_guard lock(mutex);
            if (stopRequested)
                break;
            if (hangUpRequested) {
                CloseLine();
                hungUp = true;
                break;
            }
            timeout = PollTimeoutMs();
            if (!outQueue.empty() && timeout < 0)
                masterEvents |= POLLOUT;
        }
        pollfd fds[3] = {{wakeRead, POLLIN, 0}, {watchFd, POLLIN, 0}, {masterFd, masterEvents, 0}};
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            Report(std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[2].revents & POLLIN) {
            // Opens and closes the panel made before writing these bytes are queued by now.
            WatchPanelOpens();
            ReadLine();
        } else if (fds[2].revents & (POLLHUP | POLLERR)) {
            // Not expected while keeperFd holds the slave; avoid spinning on it.
            poll(nullptr, 0, 20);
        }
        WriteLine();
    }
    std::lock_guard lock(mutex);
    CloseLine();
    running = false;
    changed.notify_all();
}

void CModuleSimulator::WatchPanelOpens()
{
    if (watchFd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = ::read(watchFd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_OPEN) {
                ++panelOpens;
            } else if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (--panelOpens > 0)
                    continue;
                panelOpens = 0;
                // What a serial port does at its last close: the next open is not
                // refused as exclusive and finds no stale input.
                ioctl(keeperFd, TIOCNXCL);
                tcflush(keeperFd, TCIFLUSH);
                std::lock_guard lock(mutex);
                outQueue.clear();
                ++panelCloses;
                changed.notify_all();
            }
        }
    }
}

void CModuleSimulator::ReadLine()
{
    // One read a turn: bytes read later may come from a panel that opened the device since
    // WatchPanelOpens last looked.
    char buffer[4096];
    ssize_t n = ::read(masterFd, buffer, sizeof buffer);
    if (n <= 0)
        return;
    std::vector<std::string> frames;
    size_t droppedBefore = splitter.DroppedFrames();
    splitter.Feed(std::string_view(buffer, static_cast<size_t>(n)), frames);
    if (splitter.DroppedFrames() != droppedBefore)
        Report("dropped a damaged or overlong frame");
    for (const std::string& frame : frames) {
        HandleFrame(frame);
        std::lock_guard lock(mutex);
        if (hangUpRequested)
            return;
    }
}

int CModuleSimulator::PollTimeoutMs()
{
    if (outQueue.empty() || !options.pace)
        return -1;
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(CClock::now() - paceStart).count();
    std::int64_t dueNs = DueNs(pacedBytes);
    if (elapsed >= dueNs)
        return -1;
    return static_cast<int>((dueNs - elapsed + 999999) / 1000000);
}

void CModuleSimulator::WriteLine()
{
    std::lock_guard lock(mutex);
    if (outQueue.empty() || masterFd < 0)
        return;
    size_t count = outQueue.size();
    if (options.pace) {
        // Pace by bytes sent against time since the line got busy, so no drift builds up.
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(CClock::now() - paceStart).count();
        auto allowed = static_cast<std::uint64_t>(elapsed) * kLineBytesPerSecond / 1000000000ull + 1;
        if (allowed <= pacedBytes)
            return;
        count = std::min<std::uint64_t>(count, allowed - pacedBytes);
    }
    ssize_t n = ::write(masterFd, outQueue.data(), count);
    if (n <= 0)
        return;
    outQueue.erase(0, static_cast<size_t>(n));
    pacedBytes += static_cast<std::uint64_t>(n);
}

void CModuleSimulator::Enqueue(const std::string& bytes)
{
    if (bytes.empty())
        return;
    if (outQueue.empty() && options.pace) {
        // An idle line starts a new count; time spent idle is no credit for a burst.
        if (CClock::now() - paceStart >= std::chrono::nanoseconds(DueNs(pacedBytes))) {
            paceStart = CClock::now();
            pacedBytes = 0;
        }
    }
    outQueue += bytes;
}

std::string CModuleSimulator::NoiseBytes(int count)
{
    std::uniform_int_distribution<int> byte(0, 254);
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        int b = byte(noise);
        bytes += static_cast<char>(b >= '*' ? b + 1 : b); // anything but a frame start
    }
    return bytes;
}

void CModuleSimulator::CloseLine()
{
    // The master first: closing it is what the panel sees as the hang-up.
    CloseFd(masterFd);
    CloseFd(keeperFd);
    CloseFd(watchFd);
}

void CModuleSimulator::HandleFrame(const std::string& text)
{
    std::lock_guard lock(mutex);
    received.push_back(text);
    changed.notify_all();
    if (logFd >= 0)
        WriteAll(logFd, "*" + text + "\r");
    if (options.hangUpAfter > 0 && received.size() >= static_cast<size_t>(options.hangUpAfter)) {
        hangUpRequested = true;
        return;
    }
    if (watchFd >= 0 && panelOpens == 0) {
        // Sent just before the panel closed the device; a closed port hears no answer.
        Report("no answer to *" + Printable(text) + "\\r: the device is closed");
        return;
    }
    std::vector<std::string> replies;
    Answer(text, replies);
    Emit(replies);
}

void CModuleSimulator::Answer(const std::string& text, std::vector<std::string>& replies)
{
    size_t firstComma = text.find(',');
    size_t secondComma = firstComma == std::string::npos ? firstComma : text.find(',', firstComma + 1);
    std::uint64_t tunerValue = 0;
    std::uint64_t commandValue = 0;
    std::string_view view = text;
    if (firstComma == std::string::npos || !ParseDecimal(view.substr(0, firstComma), 99999, tunerValue)
        || !ParseDecimal(view.substr(firstComma + 1, secondComma - firstComma - 1), 99999, commandValue)) {
        Report("ignored frame *" + Printable(text) + "\\r");
        return;
    }
    const int tuner = static_cast<int>(tunerValue);
    const int command = static_cast<int>(commandValue);
    std::string argText;
    const std::string* args = nullptr;
    if (secondComma != std::string::npos) {
        argText = text.substr(secondComma + 1);
        args = &argText;
    }
    auto reply = [&](int error, const std::string* payload = nullptr) {
        std::string r = std::to_string(tuner) + "," + std::to_string(command) + "," + std::to_string(error);
        if (payload)
            r += "," + *payload;
        replies.push_back(r);
    };

    for (const CErrorRule& rule : errorRules) {
        if (rule.tuner == tuner && rule.command == command) {
            reply(rule.error);
            return;
        }
    }

    switch (command) {
    case kCmdVersion:
    case kCmdGetService:
    case kCmdDabServices:
    case kCmdRadioText:
    case kCmdFactoryDefaults:
    case kCmdGetSignal:
    case kCmdSettings:
        break;
    default:
        reply(kErrorBadCommand);
        return;
    }
    const bool moduleCommand = command == kCmdVersion || command == kCmdDabServices
                               || command == kCmdFactoryDefaults || command == kCmdSettings;
    const bool tunerCommand = command != kCmdFactoryDefaults;
    if (!((tuner == 0 && moduleCommand) || (IsTuner(tuner) && tunerCommand))) {
        reply(kErrorBadAddress);
        return;
    }
    if (command == kCmdSettings) {
        AnswerSettings(tuner, args, replies);
        return;
    }
    if (args) {
        reply(kErrorBadData);
        return;
    }

    switch (command) {
    case kCmdVersion: {
        const std::string& version = tuner == 0 ? state.moduleVersion : TunerRef(tuner).firmwareVersion;
        reply(kErrorOk, &version);
        return;
    }
    case kCmdGetService: {
        const CSimTunerState& t = TunerRef(tuner);
        std::string payload = std::to_string(t.mode);
        for (int n : t.serviceNumbers)
            payload += "," + std::to_string(n);
        payload += "," + t.serviceLabel;
        reply(kErrorOk, &payload);
        return;
    }
    case kCmdDabServices: {
        // Nothing at all for an empty list, as for the last service.
        int index = 0;
        for (const CSimService& service : state.services) {
            std::string payload = std::to_string(++index) + "," + std::to_string(service.sid) + "," + service.label;
            reply(kErrorOk, &payload);
        }
        return;
    }
    case kCmdRadioText:
        reply(kErrorOk, &TunerRef(tuner).radioText);
        return;
    case kCmdFactoryDefaults:
        state = factoryState;
        reply(kErrorOk);
        return;
    case kCmdGetSignal: {
        const CSimTunerState& t = TunerRef(tuner);
        std::string payload = std::to_string(t.signalNumber) + "," + std::to_string(t.frequencyKhz) + ","
                              + std::to_string(t.signalLevel);
        reply(kErrorOk, &payload);
        return;
    }
    default:
        return;
    }
}

void CModuleSimulator::AnswerSettings(int tuner, const std::string* args, std::vector<std::string>& replies)
{
    if (!args) {
        // Tuner 0 asks for both tuners, a tuner for its own.
        int first = tuner == 0 ? 1 : tuner;
        int last = tuner == 0 ? kTuners : tuner;
        for (int t = first; t <= last; ++t) {
            for (int setting : kSettingNumbers)
                replies.push_back(SettingLine(t, setting, TunerRef(t).settings));
        }
        return;
    }
    auto fail = [&](int error) {
        replies.push_back(std::to_string(tuner) + "," + std::to_string(kCmdSettings) + ","
                          + std::to_string(error));
    };
    if (tuner == 0) {
        fail(kErrorBadAddress);
        return;
    }
    std::vector<std::string_view> fields = SplitCommas(*args);
    std::uint64_t v[4];
    if (fields.size() != 4) {
        fail(kErrorBadData);
        return;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!ParseDecimal(fields[i], 0xFFFFFFFFu, v[i])) {
            fail(kErrorBadData);
            return;
        }
    }
    CSimTunerState& t = TunerRef(tuner);
    TunerSettings s = t.settings;
    const int setting = static_cast<int>(v[0]);
    bool valid = true;
    switch (setting) {
    case kSettingLock:
        valid = IsBoolean(v[1]);
        s.lock = static_cast<int>(v[1]);
        break;
    case kSettingServiceId:
        s.serviceId = static_cast<int>(static_cast<std::uint32_t>(v[1]));
        break;
    case kSettingLogDls:
        valid = IsBoolean(v[1]);
        s.logDls = static_cast<int>(v[1]);
        break;
    case kSettingRfDebounce:
        valid = v[1] == 1 && v[2] <= kMaxSeconds;
        s.rfDebounceSec = static_cast<int>(v[2]);
        break;
    case kSettingMonitorDls:
        valid = IsBoolean(v[1]) && v[2] <= kMaxSeconds;
        s.monitorDls = static_cast<int>(v[1]);
        s.monitorDlsSec = static_cast<int>(v[2]);
        break;
    default:
        valid = false;
        break;
    }
    if (!valid) {
        fail(kErrorBadData);
        return;
    }
    t.settings = s;
    if (setting == kSettingServiceId && t.mode == kModeDab) {
        // The DAB tuner now plays that service, if the module has it.
        for (const CSimService& service : state.services) {
            if (service.sid == SidOnTheLine(s.serviceId)) {
                t.serviceLabel = service.label;
                break;
            }
        }
    }
    replies.push_back(SettingLine(tuner, setting, s));
}

void CModuleSimulator::Emit(const std::vector<std::string>& replies)
{
    for (const std::string& text : replies) {
        if (options.overlong && !overlongSent) {
            overlongSent = true;
            Enqueue(OverlongFrame());
        }
        ++replyFrames;
        std::string bytes = "*" + text;
        if (options.cutEvery <= 0 || replyFrames % static_cast<size_t>(options.cutEvery) != 0)
            bytes += '\r';
        bytes += NoiseBytes(options.noiseBytes);
        Enqueue(bytes);
    }
}
