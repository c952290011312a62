// One module's line, poll and record.
#include "agent_module.h"

#include "device_facts.h"
#include "kernel.h"
#include "protocol/frames.h"
#include "protocol/protocol_numbers.h"
#include "serial/open_failure.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>

namespace {
using namespace std::chrono;

constexpr AgentClock::duration kFirstRetry = milliseconds(250);
constexpr AgentClock::duration kLongestRetry = seconds(4);
// A far end that does not answer a TCP line's connect is given this long per address; the
// loop goes on meanwhile.
constexpr AgentClock::duration kConnectTime = seconds(2);
// Clients' frames are taken from their sockets only while less than this waits for the module
// (a quarter of a second of the line at 38400 baud): polls always find room.
constexpr std::size_t kHoldClientsAt = 1024;
} // namespace

CAgentModule::CAgentModule(ModuleConfig config, int pollSeconds)
    : m_config(std::move(config)),
      m_pollEvery(seconds(pollSeconds)),
      m_backoff(kFirstRetry),
      m_share(m_config.name)
{
    m_share.onFrame = [this](std::string&& frame) { Queue(frame); };
    m_share.holdInput = [this] { return m_pending.size() >= kHoldClientsAt; };
    if (m_config.tcp.empty()) m_deviceWatch = std::make_unique<CFolderWatch>(m_config.name);
}

CAgentModule::~CAgentModule()
{
    m_port.Close();
    m_tcp.Close();
}

bool CAgentModule::Listen(std::string& why) { return m_share.Listen(m_config.share, why); }

std::string CAgentModule::LineName() const { return m_config.tcp.empty() ? m_config.serial : m_config.tcp; }

int CAgentModule::Descriptor() const
{
    return m_config.tcp.empty() ? SerialLineDescriptor(m_port.handle.load())
                                : static_cast<int>(m_tcp.Descriptor());
}

bool CAgentModule::Up() const
{
    if (!m_open || m_answeredRound < 0) return false;
    return m_pollEvery == AgentClock::duration::zero() || m_round - m_answeredRound < 3;
}

void CAgentModule::AddWatches(LoopTurn& turn)
{
    m_share.AddWatches(turn);
    if (m_connecting) {
        // Writable (or in error) once the attempt has ended either way.
        turn.watches.push_back({Descriptor(), POLLOUT, [this](short) {
                                    if (m_connecting) ContinueConnect(0, AgentClock::now());
                                }});
        return;
    }
    if (!m_open && m_deviceWatch && m_deviceWatch->Descriptor() >= 0)
        turn.watches.push_back({m_deviceWatch->Descriptor(), POLLIN, [this](short) {
                                    if (m_deviceWatch->TakeEvents()) m_nextOpen = AgentClock::now();
                                }});
    if (!m_open) return;
    const short events = static_cast<short>(POLLIN | (m_pending.empty() ? 0 : POLLOUT));
    turn.watches.push_back({Descriptor(), events, [this](short revents) {
                                if (m_open && (revents & (POLLIN | POLLHUP | POLLERR))) ReadLine(revents);
                                if (m_open && (revents & POLLOUT)) WritePending();
                            }});
}

void CAgentModule::OnTime(AgentClock::time_point now, LoopTurn& turn)
{
    if (m_connecting && now >= m_connectDeadline) ContinueConnect(ETIMEDOUT, now);
    if (!m_connecting && !m_open && now >= m_nextOpen) Open(now);
    if (m_connecting) {
        turn.WakeBy(m_connectDeadline);
        return;
    }
    if (!m_open) {
        turn.WakeBy(m_nextOpen);
        return;
    }
    if (m_pollEvery == AgentClock::duration::zero()) return;
    if (now >= m_nextPoll) {
        for (const ModuleCommand& c : SignalQueries()) Queue(CommandFrame(c));
        for (const ModuleCommand& c : ServiceQueries()) Queue(CommandFrame(c));
        ++m_round;
        m_nextPoll = std::max(m_nextPoll + m_pollEvery, now);
    }
    turn.WakeBy(m_nextPoll);
}

void CAgentModule::Open(AgentClock::time_point now)
{
    std::string why;
    if (!m_config.tcp.empty()) {
        switch (m_tcp.BeginConnect(m_config.tcp, why)) {
        case CTcpLine::ConnectStep::Connected: return Opened(now);
        case CTcpLine::ConnectStep::Connecting:
            m_connecting = true;
            m_connectDeadline = now + kConnectTime;
            return;
        case CTcpLine::ConnectStep::Failed: return OpenFailed(why, now);
        }
    }
    // Watched before the attempt, so a device that comes right after it is not missed.
    WatchForDevice();
    if (!m_port.Open(m_config.serial.c_str()))
        return OpenFailed(OpenFailureReason(m_config.serial.c_str(), m_port.openError).str(), now,
                          m_port.openError);
    // Reads return what has come without waiting: the loop waits on the descriptor.
    COMMTIMEOUTS timeouts{};
    GetCommTimeouts(m_port.handle.load(), &timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(m_port.handle.load(), &timeouts)) {
        const int error = LastSystemError();
        m_port.Close();
        return OpenFailed(SystemErrorText(error), now, error);
    }
    Opened(now);
}

void CAgentModule::ContinueConnect(int waitError, AgentClock::time_point now)
{
    std::string why;
    switch (m_tcp.ContinueConnect(waitError, why)) {
    case CTcpLine::ConnectStep::Connected: m_connecting = false; return Opened(now);
    case CTcpLine::ConnectStep::Connecting: m_connectDeadline = now + kConnectTime; return;
    case CTcpLine::ConnectStep::Failed: m_connecting = false; return OpenFailed(why, now);
    }
}

void CAgentModule::OpenFailed(const std::string& why, AgentClock::time_point now, int error)
{
    if (why != m_lastFailure)
        std::fprintf(stderr, "%s: %s cannot be opened: %s\n", m_config.name.c_str(), LineName().c_str(),
                     why.c_str());
    m_lastFailure = why;
    WaitAfterFailure(now, error);
}

void CAgentModule::Opened(AgentClock::time_point now)
{
    m_open = true;
    if (m_deviceWatch) {
        m_deviceWatch->Watch({});
        m_deviceWatch->ClearCloses();
    }
    std::fprintf(stderr, "%s: connected (%s)\n", m_config.name.c_str(), LineName().c_str());
    if (m_wasOpen) ++m_reconnects;
    m_wasOpen = true;
    m_lastFailure.clear();
    m_backoff = kFirstRetry;
    m_framer.DropUnfinished();
    m_record = CModuleRecord();
    for (Heard& heard : m_heard) heard = {};
    m_round = 0;
    m_answeredRound = -1;
    for (int tuner = 0; tuner <= 2; ++tuner) Queue(CommandFrame(tuner, kCmdVersion));
    m_nextPoll = now + m_pollEvery;
}

void CAgentModule::WatchForDevice()
{
    const std::string device = ComDevicePath(m_config.serial.c_str());
    std::vector<std::string> folders = FoldersAlongLinks(device);
    folders.push_back(ComLinksFolder());
    m_deviceWatch->Watch(folders);
}

void CAgentModule::WaitAfterFailure(AgentClock::time_point now, int error)
{
    const SystemErrorKind kind = KindOfSystemError(error);
    if (m_deviceWatch && m_deviceWatch->Descriptor() >= 0
        && (kind == SystemErrorKind::Missing || kind == SystemErrorKind::Busy)) {
        // Missing: a folder changes when it comes. Busy: its holder closes it; the watch stands
        // only after the attempt, so a holder gone already is one more try.
        m_nextOpen = AgentClock::time_point::max();
        if (kind == SystemErrorKind::Missing) return;
        const std::string device = ComDevicePath(m_config.serial.c_str());
        m_deviceWatch->WatchCloses(device);
        if (DeviceHolderPid(device) != 0) return;
    }
    // Refused, not a serial line, a TCP peer away: nothing to watch, so tried again in a while.
    m_nextOpen = now + m_backoff;
    m_backoff = std::min(m_backoff * 2, kLongestRetry);
}

void CAgentModule::Lost(const std::string& why)
{
    std::fprintf(stderr, "%s: line lost: %s\n", m_config.name.c_str(), why.c_str());
    m_lastFailure = why;
    m_open = false;
    m_port.Close();
    m_tcp.Close();
    m_pending.clear();
    m_droppedFrames = 0;
    m_nextOpen = AgentClock::now() + m_backoff;
}

void CAgentModule::ReadLine(short revents)
{
    char buffer[4096];
    for (;;) {
        std::string bytes;
        std::string why;
        bool ok = true;
        if (m_config.tcp.empty()) {
            DWORD read = 0;
            ok = ReadSerialLine(m_port.handle.load(), buffer, sizeof buffer, &read);
            // The log names the device that went: "site-a: line lost: /dev/ttyUSB0 went away: ...".
            if (!ok)
                why = ComDevicePath(m_config.serial.c_str())
                      + " went away: " + SystemErrorText(LastSystemError());
            bytes.assign(buffer, read);
        } else {
            ok = m_tcp.Read(bytes, 0, why);
        }
        if (!ok) return Lost(why);
        // A hang-up that reads as nothing would wake the loop for ever.
        if (bytes.empty() && (revents & (POLLHUP | POLLERR)))
            return Lost((m_config.tcp.empty() ? ComDevicePath(m_config.serial.c_str()) : m_config.tcp)
                        + " hung up");
        for (char byte : bytes) m_framer.Push(byte, [this](std::string&& text) { OnReply(std::move(text)); });
        // A serial read shorter than the buffer has emptied the line's own buffer too.
        if (!m_config.tcp.empty() || bytes.size() < sizeof buffer) return;
    }
}

void CAgentModule::OnReply(std::string&& text)
{
    m_share.Broadcast("*" + text);
    m_answeredRound = m_round;
    text.pop_back(); // the CR
    const ReplyMeaning m = ParseReply(text);
    if (m.kind == ReplyMeaning::Kind::Refusal) {
        ++m_errorReplies[{m.command, m.error}];
        return;
    }
    m_record.Apply(m);
    if (m.tuner != 1 && m.tuner != 2) return;
    Heard& heard = m_heard[m.tuner - 1];
    if (m.kind == ReplyMeaning::Kind::Signal) heard.signal = true;
    if (m.kind == ReplyMeaning::Kind::Mode) heard.mode = true;
    if (m.kind == ReplyMeaning::Kind::Setting && m.setting == kSettingServiceId) heard.serviceId = true;
}

void CAgentModule::Queue(std::string_view frame)
{
    if (!m_open) return; // nothing to send it to
    if (m_pending.size() + frame.size() > kMaxPending) {
        if (m_droppedFrames++ == 0)
            std::fprintf(stderr,
                         "%s: the line is not taking what is sent (%zu bytes wait): frames for the module "
                         "are dropped until it has taken them\n",
                         m_config.name.c_str(), m_pending.size());
        return;
    }
    m_pending.append(frame);
}

void CAgentModule::WritePending()
{
    // Only whole frames are queued and the bytes leave in order, so however the line takes
    // them, nothing else comes between one frame's bytes.
    std::string_view bytes = m_pending;
    bool ok = true;
    if (m_config.tcp.empty()) {
        DWORD written = 0;
        ok = WriteSerialLineNow(m_port.handle.load(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                &written);
        bytes.remove_prefix(written);
    } else {
        std::string why;
        ok = m_tcp.WriteNow(bytes, why);
    }
    if (!ok) return Lost("the line failed while sending");
    m_pending.erase(0, m_pending.size() - bytes.size());
    if (m_pending.empty() && m_droppedFrames > 0) {
        std::fprintf(stderr, "%s: the line has taken what waited; %llu frames for the module were dropped\n",
                     m_config.name.c_str(), static_cast<unsigned long long>(m_droppedFrames));
        m_droppedFrames = 0;
    }
}
