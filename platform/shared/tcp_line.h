// A raw TCP connection that carries a module's bytes both ways, as a serial device server
// (ser2net) or the site agent serves a module's line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

private:
    std::intptr_t m_socket;
};

// Splits "HOST:PORT" or "[HOST]:PORT"; false when it is neither.
bool SplitHostPort(std::string_view hostPort, std::string& host, std::string& port);
