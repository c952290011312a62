// One module as the agent keeps it: its line opened as the panel opens it and reopened when
// lost, polled on a schedule, its replies applied to a record and handed to the share, and
// what goes to the module sent whole frame by whole frame.
#pragma once

#include "agent_config.h"
#include "event_loop.h"
#include "folder_watch.h"
#include "line_share.h"
#include "protocol/module_record.h"
#include "serial/framer.h"
#include "serial/serial_port.h"
#include "tcp_line.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class CAgentModule {
public:
    // Bytes waiting for the module beyond this: further frames are dropped (and the drop
    // logged) until the line has taken what waits, so clients that write faster than the line
    // carries, or a stuck line, cannot grow the agent or hold up its loop.
    static constexpr std::size_t kMaxPending = 64 * 1024;

    CAgentModule(ModuleConfig config, int pollSeconds);
    ~CAgentModule();
    CAgentModule(const CAgentModule&) = delete;
    CAgentModule& operator=(const CAgentModule&) = delete;

    // Opens the share; the line opens on the first turn.
    bool Listen(std::string& why);
    void AddWatches(LoopTurn& turn);
    // Opens the line, or polls the module, when it is time.
    void OnTime(AgentClock::time_point now, LoopTurn& turn);
    void Sweep() { m_share.Sweep(); }

    // What the metrics show.
    const ModuleConfig& Config() const { return m_config; }
    bool LineOpen() const { return m_open; }
    // The line is open and the module answered within the last three polls (or, without
    // polling, since the line opened).
    bool Up() const;
    const CModuleRecord& Record() const { return m_record; }
    // Which of each tuner's values the module has given since the line opened.
    struct Heard {
        bool signal = false;
        bool mode = false;
        bool serviceId = false;
    };
    const Heard& HeardOf(int tuner) const { return m_heard[tuner - 1]; }
    // Error replies by command and error number.
    const std::map<std::pair<int, int>, std::uint64_t>& ErrorReplies() const { return m_errorReplies; }
    std::uint64_t Reconnects() const { return m_reconnects; }
    std::size_t ShareClients() const { return m_share.Clients(); }

private:
    void Open(AgentClock::time_point now);
    void ContinueConnect(int waitError, AgentClock::time_point now);
    // A serial line that cannot be opened is tried again when its folders or links change
    // (or, busy, when a holder closes it), as the panel does; a TCP line after a back-off.
    void OpenFailed(const std::string& why, AgentClock::time_point now, int error = 0);
    void WatchForDevice();
    void WaitAfterFailure(AgentClock::time_point now, int error);
    void Opened(AgentClock::time_point now);
    void Lost(const std::string& why);
    void ReadLine(short revents);
    void OnReply(std::string&& text);
    void Queue(std::string_view frame);
    void WritePending();
    int Descriptor() const;
    std::string LineName() const;

    ModuleConfig m_config;
    AgentClock::duration m_pollEvery;
    CSerialPort m_port;
    CTcpLine m_tcp;
    std::unique_ptr<CFolderWatch> m_deviceWatch; // serial lines only
    bool m_open = false;
    bool m_connecting = false; // a TCP line's connect under way
    AgentClock::time_point m_connectDeadline{};
    bool m_wasOpen = false;
    std::string m_lastFailure; // told once until it changes
    AgentClock::time_point m_nextOpen{};
    AgentClock::duration m_backoff;
    AgentClock::time_point m_nextPoll{};
    long m_round = 0;          // polls since the line opened (the Version queries are round 0)
    long m_answeredRound = -1; // the last round a reply came in
    CReplyFramer m_framer;
    std::string m_pending;             // whole frames for the module, in order
    std::uint64_t m_droppedFrames = 0; // since the line last took all that waited
    CModuleRecord m_record;
    Heard m_heard[2];
    std::map<std::pair<int, int>, std::uint64_t> m_errorReplies;
    std::uint64_t m_reconnects = 0;
    CLineShare m_share;
};
