// Listening TCP sockets for the agent's shares and its metrics endpoint, and what an address
// given for one may be.
#pragma once

#include <string>
#include <string_view>

// Whether `hostPort` is a numeric address (IPv4, or IPv6 in brackets) with a port; `loopback`
// tells whether the address is one of this machine's loopback addresses.
bool ParseListenAddress(std::string_view hostPort, bool& loopback);
// A non-blocking listening socket on `hostPort`; -1 with the reason.
int ListenOn(const std::string& hostPort, std::string& why);
