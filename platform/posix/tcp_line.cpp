// A TCP line over POSIX sockets.
#include "tcp_line.h"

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

bool CTcpLine::Connect(std::string_view hostPort, int timeoutMs, std::string& why)
{
    Close();
    std::string host, port;
    if (!SplitHostPort(hostPort, host, port)) {
        why = "not HOST:PORT: " + std::string(hostPort);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        why = host + ": " + ::gai_strerror(failed);
        return false;
    }
    why = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, timeoutMs);
                socklen_t size = sizeof error;
                if (ready == 0)
                    error = ETIMEDOUT;
                else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            const int one = 1; // frames are small and each one should leave at once
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_socket = fd;
            ::freeaddrinfo(found);
            return true;
        }
        why = std::string(hostPort) + ": " + std::strerror(error);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return false;
}

bool CTcpLine::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(static_cast<int>(m_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EAGAIN) {
            pollfd p{static_cast<int>(m_socket), POLLOUT, 0};
            if (::poll(&p, 1, 3000) <= 0) return false;
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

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
