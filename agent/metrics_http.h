// A minimal HTTP/1.1 responder for GET /metrics in the agent's own loop: one request per
// connection, answered and closed. prometheus-cpp's own exposer runs a web server with
// threads of its own and labels the text "text/plain; charset=utf-8" without the format's
// version, so the agent serves the registry's text itself.
#pragma once

#include "event_loop.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMetricsHttp {
public:
    static constexpr std::size_t kMaxRequest = 8192;
    static constexpr std::size_t kMaxConnections = 16;

    // `scrape` gives the text for each GET /metrics.
    explicit CMetricsHttp(std::function<std::string()> scrape);
    ~CMetricsHttp();
    CMetricsHttp(const CMetricsHttp&) = delete;
    CMetricsHttp& operator=(const CMetricsHttp&) = delete;

    bool Listen(const std::string& address, std::string& why);
    void AddWatches(LoopTurn& turn);
    // Ends connections that have taken too long.
    void OnTime(AgentClock::time_point now, LoopTurn& turn);
    void Sweep();

private:
    struct Connection {
        int fd;
        AgentClock::time_point deadline;
        std::string request;
        std::string reply; // what is left to send once answered
        bool answered = false;
        bool gone = false;
    };
    void Accept();
    void Read(Connection& c);
    void Answer(Connection& c);
    void Send(Connection& c);

    std::function<std::string()> m_scrape;
    int m_listener = -1;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
