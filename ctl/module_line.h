// The line to one module for the command-line tool: a serial device opened as the panel opens
// it, or a raw TCP connection carrying the module's bytes. Frames go out whole; what comes
// back is cut into reply frames as the panel's receive thread cuts it.
#pragma once

#include "serial/framer.h"
#include "serial/serial_port.h"
#include "tcp_line.h"

#include <chrono>
#include <functional>
#include <string>

class CModuleLine {
public:
    // Opens "comN", or a device by its path (Linux); false with the reason the panel gives.
    bool OpenSerial(const std::string& name, std::string& why);
    // Connects to "HOST:PORT" within timeoutMs; false with the reason.
    bool OpenTcp(const std::string& hostPort, int timeoutMs, std::string& why);

    // Writes a frame whole; false when the line failed.
    bool Send(const std::string& frame);

    // One answer: calls `frame` with each reply frame's text (after the "*", without the CR)
    // until `frame` says the answer is complete, or no frame has come for `quiet` after the
    // last; waits up to `first` for the first one, and ends an answer that never falls quiet
    // after `longest`. Returns the number of frames, or -1 when the line failed (`why` says
    // how).
    using Clock = std::chrono::steady_clock;
    int Collect(Clock::duration first, Clock::duration quiet, Clock::duration longest,
                const std::function<bool(const std::string&)>& frame, std::string& why);

    const std::string& Name() const { return m_name; }

private:
    // Appends what arrives within timeoutMs; false when the line failed.
    bool Read(std::string& bytes, int timeoutMs, std::string& why);

    std::string m_name;
    CSerialPort m_port;
    CTcpLine m_tcp;
    bool m_isTcp = false;
    CReplyFramer m_framer;
};
