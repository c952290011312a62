// Reading a TCP line's address.
#include "tcp_line.h"

// The bracketed form takes everything inside the brackets as the host, so "[::1]:23" gives "::1"
// and "23"; otherwise the split is at the last colon. Host and port are written even when false is
// returned.
bool SplitHostPort(std::string_view hostPort, std::string& host, std::string& port)
{
    std::string_view rest;
    if (hostPort.starts_with('[')) {
        const size_t close = hostPort.find(']');
        // The ']' must be followed directly by ':'.
        if (close == std::string_view::npos || hostPort.substr(close + 1, 1) != ":") return false;
        host = hostPort.substr(1, close - 1);
        rest = hostPort.substr(close + 2);
    } else {
        const size_t colon = hostPort.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = hostPort.substr(0, colon);
        rest = hostPort.substr(colon + 1);
        if (host.find(':') != std::string::npos) return false; // a v6 address needs brackets
    }
    port = rest;
    // At most five digits keeps std::stoi within int, then the range 1 to 65535 is checked, so "0"
    // and "65536" both fail.
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return std::stoi(port) > 0 && std::stoi(port) < 65536;
}
