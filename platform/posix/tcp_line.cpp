// A TCP line over POSIX sockets.
#include "tcp_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CTcpLine::CTcpLine()
    : m_socket(-1)
{
}

CTcpLine::~CTcpLine() { Close(); }

void CTcpLine::Close()
{
    if (m_socket >= 0) ::close(static_cast<int>(m_socket));
    m_socket = -1;
}

// Blocks until one address connects. Each pending connect gets its own wait of up to timeoutMs, so
// the whole call can take timeoutMs times the number of addresses. A poll timeout counts as
// ETIMEDOUT and a poll error passes errno, and either way the next address is tried.
bool CTcpLine::Connect(std::string_view hostPort, int timeoutMs, std::string& why)
{
    ConnectStep step = BeginConnect(hostPort, why);
    while (step == ConnectStep::Connecting) {
        pollfd p{static_cast<int>(m_socket), POLLOUT, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        step = ContinueConnect(ready > 0 ? 0 : ready == 0 ? ETIMEDOUT : errno, why);
    }
    return step == ConnectStep::Connected;
}

// Closes any earlier socket and resolves both IPv4 and IPv6 stream addresses. It keeps each
// address's raw bytes in m_untried, in the resolver's order, and then starts on the first one.
CTcpLine::ConnectStep CTcpLine::BeginConnect(std::string_view hostPort, std::string& why)
{
    Close();
    m_untried.clear();
    std::string host, port;
    if (!SplitHostPort(hostPort, host, port)) {
        why = "not HOST:PORT: " + std::string(hostPort);
        return ConnectStep::Failed;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        why = host + ": " + ::gai_strerror(failed);
        return ConnectStep::Failed;
    }
    for (addrinfo* a = found; a; a = a->ai_next)
        m_untried.emplace_back(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen);
    ::freeaddrinfo(found);
    m_hostPort = hostPort;
    // This stays the answer when no address was found or when socket() failed for every one of
    // them.
    why = "no address";
    return TryNextAddress(why);
}

// Takes addresses from the front until one is connected or pending. When socket() fails, that
// address is skipped without changing why. An immediate connect still goes through ContinueConnect
// so that TCP_NODELAY is set. EINPROGRESS leaves m_socket open for the caller's wait.
CTcpLine::ConnectStep CTcpLine::TryNextAddress(std::string& why)
{
    while (!m_untried.empty()) {
        sockaddr_storage address{};
        const std::string bytes = std::move(m_untried.front());
        m_untried.erase(m_untried.begin());
        // The copy is capped at the size of sockaddr_storage.
        std::memcpy(&address, bytes.data(), std::min(bytes.size(), sizeof address));
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        m_socket = fd;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(bytes.size()))
            == 0)
            return ContinueConnect(0, why);
        if (errno == EINPROGRESS) return ConnectStep::Connecting;
        why = m_hostPort + ": " + std::strerror(errno);
        Close();
    }
    return ConnectStep::Failed;
}

// A nonzero waitError is the failure itself. With none, SO_ERROR gives the outcome of the
// non-blocking connect. On failure the socket is closed and the next address is tried, so why ends
// up holding the last address's error.
CTcpLine::ConnectStep CTcpLine::ContinueConnect(int waitError, std::string& why)
{
    const int fd = static_cast<int>(m_socket);
    int error = waitError;
    socklen_t size = sizeof error;
    if (error == 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) {
        const int one = 1; // frames are small and each one should leave at once
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The remaining addresses are dropped once one of them connects.
        m_untried.clear();
        return ConnectStep::Connected;
    }
    why = m_hostPort + ": " + std::strerror(error);
    Close();
    return TryNextAddress(why);
}

// Sends every byte. Each time the socket's buffer is full it waits up to 3 s for room. It gives
// false on a send error or when that wait fails, and the reason is discarded.
bool CTcpLine::Write(std::string_view bytes)
{
    std::string why;
    while (WriteNow(bytes, why) && !bytes.empty()) {
        pollfd p{static_cast<int>(m_socket), POLLOUT, 0};
        if (::poll(&p, 1, 3000) <= 0) return false;
    }
    return bytes.empty();
}

// Sends what the socket takes now and shrinks bytes by that amount. Would-block returns true with
// bytes left over. MSG_NOSIGNAL makes a closed peer give an error rather than SIGPIPE.
bool CTcpLine::WriteNow(std::string_view& bytes, std::string& why)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(static_cast<int>(m_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        why = sent == 0 ? "the connection takes nothing" : std::strerror(errno);
        return false;
    }
    return true;
}

// Appends at most 4096 bytes from one recv. A timeout or an interruption gives true with nothing
// appended. Only the far end closing (recv returns 0) or a real error gives false.
bool CTcpLine::Read(std::string& bytes, int timeoutMs, std::string& why)
{
    pollfd p{static_cast<int>(m_socket), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) return true;
    if (ready == 0) return true;
    char buffer[4096];
    const ssize_t got = ::recv(static_cast<int>(m_socket), buffer, sizeof buffer, 0);
    if (got > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    why = got == 0 ? "the far end closed the connection" : std::strerror(errno);
    return false;
}
