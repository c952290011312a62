// A TCP line over Winsock.
#include "tcp_line.h"

#include "kernel.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {
// Winsock is started once, for the program's life.
bool StartWinsock()
{
    // The lambda runs on the first call only, and C++ makes that first run thread-safe. A failed
    // start is remembered as well, so later calls report failure without calling WSAStartup again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// m_socket holds the handle as std::intptr_t; this turns it back into a SOCKET for each Winsock
// call.
SOCKET Socket(std::intptr_t value) { return static_cast<SOCKET>(value); }
} // namespace

// Starting at INVALID_SOCKET means that Close, and so the destructor, close nothing on a line that
// never connected.
CTcpLine::CTcpLine()
    : m_socket(static_cast<std::intptr_t>(INVALID_SOCKET))
{
}

CTcpLine::~CTcpLine() { Close(); }

void CTcpLine::Close()
{
    if (Socket(m_socket) != INVALID_SOCKET) ::closesocket(Socket(m_socket));
    // The reset means a second Close, or the destructor after Close, does not close the same
    // handle twice.
    m_socket = static_cast<std::intptr_t>(INVALID_SOCKET);
}

bool CTcpLine::Connect(std::string_view hostPort, int timeoutMs, std::string& why)
{
    // Connecting on a line that is already open drops the old socket first.
    Close();
    std::string host, port;
    if (!SplitHostPort(hostPort, host, port)) {
        why = "not HOST:PORT: " + std::string(hostPort);
        return false;
    }
    if (!StartWinsock()) {
        why = "Windows sockets would not start";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        why = host + ": " + SystemErrorText(failed);
        return false;
    }
    // This text survives only if no address gives a socket. Each failed attempt overwrites it, so
    // on failure it names the last address's error.
    why = "no address";
    // With AF_UNSPEC the list may mix IPv6 and IPv4 addresses; they are tried in order, and the
    // first that connects wins.
    for (addrinfo* a = found; a; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        // Non-blocking mode makes connect return at once, so timeoutMs bounds the wait. The socket
        // stays non-blocking afterwards, which is why Write and Read handle WSAEWOULDBLOCK.
        u_long nonBlocking = 1;
        ::ioctlsocket(s, FIONBIO, &nonBlocking);
        int error = 0;
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            error = ::WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                WSAPOLLFD p{s, POLLWRNORM, 0};
                // The socket turns writable once the attempt ends, whether it succeeded or failed;
                // SO_ERROR then says which. A result of 0 means the timeout ran out.
                const int ready = ::WSAPoll(&p, 1, timeoutMs);
                int size = sizeof error;
                error = 0;
                if (ready == 0)
                    error = WSAETIMEDOUT;
                else if (ready < 0
                         || ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size)
                                != 0)
                    error = ::WSAGetLastError();
            }
        }
        if (error == 0) {
            const BOOL one = TRUE; // frames are small and each one should leave at once
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            m_socket = static_cast<std::intptr_t>(s);
            ::freeaddrinfo(found);
            return true;
        }
        why = std::string(hostPort) + ": " + SystemErrorText(error);
        ::closesocket(s);
    }
    ::freeaddrinfo(found);
    return false;
}

bool CTcpLine::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may take only part of the bytes. For example, of 10000 bytes it may send 8192, and
        // the next round sends the remaining 1808.
        const int sent = ::send(Socket(m_socket), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD p{Socket(m_socket), POLLWRNORM, 0};
            // Waits at most 3 s for room in the send buffer; a timeout or a poll failure ends the
            // write with false.
            if (::WSAPoll(&p, 1, 3000) <= 0) return false;
            continue;
        }
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Appends at most 4096 bytes per call and sets why only when it returns false.
bool CTcpLine::Read(std::string& bytes, int timeoutMs, std::string& why)
{
    WSAPOLLFD p{Socket(m_socket), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&p, 1, timeoutMs);
    // Nothing arrived within timeoutMs: this is true with nothing appended, not an error.
    if (ready == 0) return true;
    char buffer[4096];
    const int got = ::recv(Socket(m_socket), buffer, sizeof buffer, 0);
    if (got > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
        return true;
    }
    if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return true;
    // recv returning 0 means the far end shut the connection down in order.
    why = got == 0 ? "the far end closed the connection" : SystemErrorText(::WSAGetLastError());
    return false;
}
