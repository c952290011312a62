// Listening sockets over POSIX.
#include "listen_socket.h"

#include "tcp_line.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Numeric host and port only, so no name lookup can block; the result, when not null, must be
// freed with freeaddrinfo.
addrinfo* Resolve(std::string_view hostPort)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, host, port)) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return nullptr;
    return found;
}

} // namespace

bool ParseListenAddress(std::string_view hostPort, bool& loopback)
{
    addrinfo* found = Resolve(hostPort);
    if (!found) return false;
    if (found->ai_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    } else {
        // With AF_UNSPEC and a numeric host, what is not IPv4 is read as IPv6.
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    ::freeaddrinfo(found);
    return true;
}

// Returns a listening, non-blocking descriptor, or -1 with why set.
int ListenOn(const std::string& hostPort, std::string& why)
{
    addrinfo* found = Resolve(hostPort);
    if (!found) {
        why = "not a numeric address with a port";
        return -1;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    // A restarted agent takes its addresses back while old connections linger in TIME_WAIT.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
        // errno is read before close and freeaddrinfo, which could change it.
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::freeaddrinfo(found);
        return -1;
    }
    ::freeaddrinfo(found);
    return fd;
}
