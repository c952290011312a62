// The share's listener and clients over POSIX sockets.
#include "line_share.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "listen_socket.h"

// The module name is used only to prefix this share's log lines.
CLineShare::CLineShare(std::string moduleName)
    : m_module(std::move(moduleName))
{
}

CLineShare::~CLineShare()
{
    // Every client socket is closed here, including those marked gone but not yet swept.
    for (auto& client : m_clients) ::close(client->fd);
    if (m_listener >= 0) ::close(m_listener);
}

bool CLineShare::Listen(const std::string& address, std::string& why)
{
    // On failure m_listener stays -1 and why holds the reason.
    m_listener = ListenOn(address, why);
    return m_listener >= 0;
}

void CLineShare::AddWatches(LoopTurn& turn)
{
    // If Listen failed the fd is -1, which poll ignores.
    turn.watches.push_back({m_listener, POLLIN, [this](short) { Accept(); }});
    // holdInput is asked once per turn and applies to every client alike.
    const short input = holdInput && holdInput() ? 0 : POLLIN;
    for (auto& owned : m_clients) {
        // The raw pointer stays valid through the turn: unique_ptr keeps each Client's address
        // when Accept grows the vector, and only Sweep erases clients.
        Client* client = owned.get();
        const short events = static_cast<short>(input | (client->backlog.empty() ? 0 : POLLOUT));
        // A hang-up is reported even while input is held, and is read so that it ends.
        turn.watches.push_back({client->fd, events, [this, client](short revents) {
                                    // A broadcast earlier in the same turn may already have marked
                                    // this client gone.
                                    if (client->gone) return;
                                    // Sending no new bytes just flushes what the backlog holds.
                                    if (revents & POLLOUT) Send(*client, {});
                                    if (!client->gone && (revents & (POLLIN | POLLHUP | POLLERR)))
                                        Read(*client);
                                }});
    }
}

void CLineShare::Sweep()
{
    // The only place clients are closed and removed, so no callback from the turn can meet a freed
    // Client.
    std::erase_if(m_clients, [](const std::unique_ptr<Client>& client) {
        if (client->gone) ::close(client->fd);
        return client->gone;
    });
}

void CLineShare::Accept()
{
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // On any accept error, EAGAIN included, nothing changes; a connection still waiting is tried
    // on a later turn.
    if (fd < 0) return;
    // Past 64 clients a connection is accepted and closed at once, so it does not keep the
    // listener readable.
    if (m_clients.size() >= kMaxClients) {
        std::fprintf(stderr, "%s: share client refused: %zu clients already\n", m_module.c_str(),
                     kMaxClients);
        ::close(fd);
        return;
    }
    const int one = 1; // replies are small and each one should leave at once
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_clients.push_back(std::make_unique<Client>(Client{fd, {}, {}}));
}

void CLineShare::Read(Client& client)
{
    char buffer[4096];
    // One recv of at most 4096 bytes per readiness; the rest waits for the next turn.
    const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero bytes means the peer closed, and any error other than EAGAIN or EINTR ends the client
    // too.
    if (got <= 0) {
        client.gone = true;
        return;
    }
    for (ssize_t i = 0; i < got; ++i)
        client.framer.Push(buffer[i], [&](std::string&& text) { Forward(client, text); });
}

void CLineShare::Forward(Client& client, std::string_view text)
{
    // A "*" inside cuts the frame before it, as the module itself takes it: only the last one
    // goes on, so the module never sees a "*" within a frame.
    const size_t star = text.rfind('*');
    // The framer has taken off the opening "*", so "AB*CD\r" comes in and "CD\r" goes on.
    if (star != std::string_view::npos) text.remove_prefix(star + 1);
    // The module's frames are text: one with control bytes (a NUL, a line feed) is no command.
    const bool control = std::any_of(text.begin(), text.end() - 1, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (control) {
        if (!client.toldControl)
            std::fprintf(
                stderr, "%s: a share client's frame dropped: it holds control bytes (told once per client)\n",
                m_module.c_str());
        client.toldControl = true;
        return;
    }
    // "*" goes back on, so onFrame gets the frame from "*" to CR.
    if (onFrame) onFrame("*" + std::string(text));
}

void CLineShare::Broadcast(std::string_view frame)
{
    for (auto& client : m_clients)
        if (!client->gone) Send(*client, frame);
}

void CLineShare::Send(Client& client, std::string_view bytes)
{
    client.backlog.append(bytes);
    while (!client.backlog.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the send fails instead.
        const ssize_t sent = ::send(client.fd, client.backlog.data(), client.backlog.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // What the socket will not take yet stays in the backlog, and AddWatches then asks for
        // POLLOUT.
        if (sent < 0 && errno == EAGAIN) break;
        if (sent <= 0) {
            client.gone = true;
            return;
        }
        client.backlog.erase(0, static_cast<size_t>(sent));
    }
    // The bound is checked after the flush, so only bytes the socket refused count against the 64
    // KiB.
    if (client.backlog.size() > kMaxBacklog) Drop(client, "it does not read what the module says");
}

void CLineShare::Drop(Client& client, const char* why)
{
    std::fprintf(stderr, "%s: share client dropped: %s\n", m_module.c_str(), why);
    client.gone = true;
    // The backlog is freed at once; the socket waits for Sweep to close it.
    client.backlog.clear();
}
