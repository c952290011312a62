// A raw TCP connection that carries a module's bytes both ways, as a serial device server
// (ser2net) or the site agent serves a module's line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CTcpLine {
public:
    CTcpLine();
    ~CTcpLine();
    CTcpLine(const CTcpLine&) = delete;
    CTcpLine& operator=(const CTcpLine&) = delete;

    // Connects to "HOST:PORT" ("[v6 address]:PORT" too) within timeoutMs; false with the
    // reason in words.
    bool Connect(std::string_view hostPort, int timeoutMs, std::string& why);
    // Writes every byte; false when the connection failed.
    bool Write(std::string_view bytes);
    // Appends what has arrived, waiting up to timeoutMs for the first byte; false when the
    // connection ended or failed (`why` says which).
    bool Read(std::string& bytes, int timeoutMs, std::string& why);
    void Close();
    // The socket, for a program that waits on it in its own loop; -1 while not connected.
    std::intptr_t Descriptor() const { return m_socket; }

#ifndef _WIN32
    // For a program that waits on many things in one loop: connecting and writing that never
    // wait there.
    enum class ConnectStep { Connected, Connecting, Failed };
    // Starts connecting to the first of HOST:PORT's addresses. Connecting: Descriptor() turns
    // writable once the attempt has ended, and ContinueConnect says how. Failed: `why` says why.
    ConnectStep BeginConnect(std::string_view hostPort, std::string& why);
    // The attempt under way has ended (`waitError` 0), or its wait has (ETIMEDOUT when the
    // program gave up on it): Connected, or the next address is being tried, or Failed.
    ConnectStep ContinueConnect(int waitError, std::string& why);
    // Sends what the connection takes now and removes it from `bytes`; false with the reason
    // when the connection failed.
    bool WriteNow(std::string_view& bytes, std::string& why);
#endif

private:
#ifndef _WIN32
    ConnectStep TryNextAddress(std::string& why);
    std::string m_hostPort;
    std::vector<std::string> m_untried; // the addresses not tried yet, each a sockaddr's bytes
#endif
    std::intptr_t m_socket;
};

// Splits "HOST:PORT" or "[HOST]:PORT"; false when it is neither.
bool SplitHostPort(std::string_view hostPort, std::string& host, std::string& port);
