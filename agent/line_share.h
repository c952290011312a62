// One module's line shared with panels and scripts on a loopback TCP address: every reply
// frame goes whole to every client, and each client's whole frames go to the module. A client
// that does not read is dropped once its backlog passes a bound, so it never holds up the
// module or the other clients.
#pragma once

#include "event_loop.h"
#include "serial/framer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CLineShare {
public:
    // Bytes waiting for one client beyond this drop it.
    static constexpr std::size_t kMaxBacklog = 64 * 1024;
    static constexpr std::size_t kMaxClients = 64;

    explicit CLineShare(std::string moduleName);
    ~CLineShare();
    CLineShare(const CLineShare&) = delete;
    CLineShare& operator=(const CLineShare&) = delete;

    bool Listen(const std::string& address, std::string& why);
    void AddWatches(LoopTurn& turn);
    // Closes the clients dropped during the last turn.
    void Sweep();

    // A reply frame, "*" to CR, for every client.
    void Broadcast(std::string_view frame);
    std::size_t Clients() const { return m_clients.size(); }

    // Each whole frame a client sent, "*" to CR.
    std::function<void(std::string&& frame)> onFrame;
    // While this says so, what clients send stays in their sockets (the module has enough to
    // take already): a client writing faster than the line carries is slowed by TCP itself, and
    // one dropped leaves little behind for the module.
    std::function<bool()> holdInput;

private:
    struct Client {
        int fd;
        CReplyFramer framer; // "*" opens, CR closes, over 1024 bytes dropped: input stays bounded
        std::string backlog;
        bool gone = false;
        bool toldControl = false; // its frames with control bytes are logged once
    };
    void Accept();
    void Read(Client& client);
    // One whole frame text from a client ("*" taken off, CR kept), to the module if it is one.
    void Forward(Client& client, std::string_view text);
    void Send(Client& client, std::string_view bytes);
    void Drop(Client& client, const char* why);

    std::string m_module;
    int m_listener = -1;
    std::vector<std::unique_ptr<Client>> m_clients;
};
