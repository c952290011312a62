// One module's line, poll and record.
#include "agent_module.h"

#include "device_facts.h"
#include "kernel.h"
#include "protocol/frames.h"
#include "protocol/protocol_numbers.h"
#include "serial/open_failure.h"

#include <cstdio>
#include <poll.h>

namespace {
using namespace std::chrono;

constexpr AgentClock::duration kFirstRetry = milliseconds(250);
constexpr AgentClock::duration kLongestRetry = seconds(4);
// A TCP line's connect holds up the loop; a far end that does not answer is given this long.
constexpr int kConnectTimeoutMs = 2000;
} // namespace

CAgentModule::CAgentModule(ModuleConfig config, int pollSeconds)
    : m_config(std::move(config)),
      m_pollEvery(seconds(pollSeconds)),
      m_backoff(kFirstRetry),
      m_share(m_config.name)
{
    m_share.onFrame = [this](std::string&& frame) { Queue(std::move(frame)); };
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
    if (!m_open && m_deviceWatch && m_deviceWatch->Descriptor() >= 0)
        turn.watches.push_back({m_deviceWatch->Descriptor(), POLLIN, [this](short) {
                                    if (m_deviceWatch->TakeEvents()) m_nextOpen = AgentClock::now();
                                }});
    if (!m_open) return;
    const short events = static_cast<short>(POLLIN | (m_outgoing.empty() ? 0 : POLLOUT));
    turn.watches.push_back({Descriptor(), events, [this](short revents) {
                                if (m_open && (revents & (POLLIN | POLLHUP | POLLERR))) ReadLine(revents);
                                if (m_open && (revents & POLLOUT)) WriteOne();
                            }});
}

void CAgentModule::OnTime(AgentClock::time_point now, LoopTurn& turn)
{
    if (!m_open && now >= m_nextOpen) Open(now);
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
    int error = 0;
    if (m_config.tcp.empty()) {
        // Watched before the attempt, so a device that comes right after it is not missed.
        WatchForDevice();
        m_open = m_port.Open(m_config.serial.c_str());
        if (m_open) {
            // Reads return what has come without waiting: the loop waits on the descriptor.
            COMMTIMEOUTS timeouts{};
            GetCommTimeouts(m_port.handle.load(), &timeouts);
            timeouts.ReadIntervalTimeout = MAXDWORD;
            timeouts.ReadTotalTimeoutMultiplier = 0;
            timeouts.ReadTotalTimeoutConstant = 0;
            if (!SetCommTimeouts(m_port.handle.load(), &timeouts)) {
                error = LastSystemError();
                why = SystemErrorText(error);
                m_port.Close();
                m_open = false;
            }
        } else {
            error = m_port.openError;
            why = OpenFailureReason(m_config.serial.c_str(), error).str();
        }
    } else {
        m_open = m_tcp.Connect(m_config.tcp, kConnectTimeoutMs, why);
    }
    if (!m_open) {
        if (why != m_lastFailure)
            std::fprintf(stderr, "%s: %s cannot be opened: %s\n", m_config.name.c_str(), LineName().c_str(),
                         why.c_str());
        m_lastFailure = why;
        WaitAfterFailure(now, error);
        return;
    }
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
    m_outgoing.clear();
    m_outgoingBytes = 0;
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
            if (!ok) why = SystemErrorText(LastSystemError());
            bytes.assign(buffer, read);
        } else {
            ok = m_tcp.Read(bytes, 0, why);
        }
        if (!ok) return Lost(why);
        // A hang-up that reads as nothing would wake the loop for ever.
        if (bytes.empty() && (revents & (POLLHUP | POLLERR))) return Lost("the line hung up");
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

void CAgentModule::Queue(std::string frame)
{
    if (!m_open) return; // nothing to send it to
    if (m_outgoingBytes + frame.size() > kMaxOutgoing) {
        std::fprintf(stderr, "%s: a frame for the module dropped: %zu bytes wait already\n",
                     m_config.name.c_str(), m_outgoingBytes);
        return;
    }
    m_outgoingBytes += frame.size();
    m_outgoing.push_back(std::move(frame));
}

void CAgentModule::WriteOne()
{
    const std::string frame = std::move(m_outgoing.front());
    m_outgoing.pop_front();
    m_outgoingBytes -= frame.size();
    // One frame in one call: nothing else is written to the line until it has gone whole.
    bool ok = false;
    if (m_config.tcp.empty()) {
        DWORD written = 0;
        ok = WriteSerialLine(m_port.handle.load(), frame.data(), static_cast<DWORD>(frame.size()), &written)
             && written == frame.size();
    } else {
        ok = m_tcp.Write(frame);
    }
    if (!ok) Lost("the line failed while sending");
}
