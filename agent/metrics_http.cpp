// The metrics responder over POSIX sockets.
#include "metrics_http.h"

#include "listen_socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A scraper that neither finishes its request nor reads the answer is let go after this.
constexpr auto kConnectionTime = std::chrono::seconds(10);

std::string Response(const char* status, const char* type, const std::string& body)
{
    // Each connection carries one request, hence Connection: close; Content-Length is the body's
    // size in bytes.
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type
           + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
} // namespace

CMetricsHttp::CMetricsHttp(std::function<std::string()> scrape)
    : m_scrape(std::move(scrape))
{
}

CMetricsHttp::~CMetricsHttp()
{
    for (auto& c : m_connections) ::close(c->fd);
    if (m_listener >= 0) ::close(m_listener);
}

bool CMetricsHttp::Listen(const std::string& address, std::string& why)
{
    m_listener = ListenOn(address, why);
    return m_listener >= 0;
}

void CMetricsHttp::AddWatches(LoopTurn& turn)
{
    turn.watches.push_back({m_listener, POLLIN, [this](short) { Accept(); }});
    for (auto& owned : m_connections) {
        Connection* c = owned.get();
        // Input is awaited until the answer is made, then room to send the rest. The raw pointer
        // stays valid through the turn, as Sweep removes connections only outside the callbacks.
        turn.watches.push_back({c->fd, static_cast<short>(c->answered ? POLLOUT : POLLIN), [this, c](short) {
                                    if (c->gone) return;
                                    if (c->answered)
                                        Send(*c);
                                    else
                                        Read(*c);
                                }});
    }
}

void CMetricsHttp::OnTime(AgentClock::time_point now, LoopTurn& turn)
{
    for (auto& c : m_connections) {
        // The deadline is set at accept, so ten seconds cover reading and sending alike; WakeBy
        // lets poll return by the earliest one.
        if (now >= c->deadline) c->gone = true;
        turn.WakeBy(c->deadline);
    }
}

void CMetricsHttp::Sweep()
{
    std::erase_if(m_connections, [](const std::unique_ptr<Connection>& c) {
        if (c->gone) ::close(c->fd);
        return c->gone;
    });
}

void CMetricsHttp::Accept()
{
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (m_connections.size() >= kMaxConnections) {
        ::close(fd);
        return;
    }
    m_connections.push_back(
        std::make_unique<Connection>(Connection{fd, AgentClock::now() + kConnectionTime, {}, {}}));
}

void CMetricsHttp::Read(Connection& c)
{
    char buffer[4096];
    const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
    // No data yet or an interrupted call waits for the next turn; a closed peer or any other error
    // ends the connection.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        c.gone = true;
        return;
    }
    c.request.append(buffer, static_cast<size_t>(got));
    // Answered at the blank line ending the headers, or once more than kMaxRequest bytes have
    // come; any body is not read.
    if (c.request.find("\r\n\r\n") != std::string::npos || c.request.size() > kMaxRequest) Answer(c);
}

void CMetricsHttp::Answer(Connection& c)
{
    // The request line is split at its spaces: "GET /metrics HTTP/1.1" gives method GET and target
    // /metrics; a line without a space leaves the target empty.
    const std::string line = c.request.substr(0, c.request.find("\r\n"));
    const size_t space = line.find(' ');
    const std::string method = line.substr(0, space);
    const std::string target = space == std::string::npos
                                   ? std::string()
                                   : line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    constexpr const char* kText = "text/plain; charset=utf-8";
    // The size is checked before the method and the path, so the scrape runs only for a valid GET
    // or HEAD of /metrics.
    if (c.request.size() > kMaxRequest)
        c.reply = Response("431 Request Header Fields Too Large", kText, "request too large\n");
    else if (method != "GET" && method != "HEAD")
        c.reply = Response("405 Method Not Allowed", kText, "only GET\n");
    else if (target != "/metrics")
        c.reply = Response("404 Not Found", kText, "the metrics are at /metrics\n");
    else
        c.reply = Response("200 OK", "text/plain; version=0.0.4; charset=utf-8", m_scrape());
    // HEAD keeps the headers, Content-Length included, and drops the body.
    if (method == "HEAD") c.reply.erase(c.reply.find("\r\n\r\n") + 4);
    c.answered = true;
    Send(c);
}

void CMetricsHttp::Send(Connection& c)
{
    // Sends until the reply is empty; EAGAIN keeps the rest for the next POLLOUT, while a finished
    // reply or any other failure marks the connection gone for Sweep to close.
    while (!c.reply.empty()) {
        const ssize_t sent = ::send(c.fd, c.reply.data(), c.reply.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno == EAGAIN) return;
        if (sent <= 0) break;
        c.reply.erase(0, static_cast<size_t>(sent));
    }
    c.gone = true;
}
