// Test fixtures shared by the suites: a private program folder, and a pseudo-terminal that
// plays the module's side of a serial line. test_env.cpp is the POSIX build's, test_env_win32.cpp
// the Windows build's (the parts marked POSIX below read the machine's own terminals and
// processes, which a Windows test cannot).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "temp_home.h"

#ifndef _WIN32
#include <termios.h>
#endif

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces a file's bytes, creating it; throws when it cannot be written.
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Whether the program runs under Wine rather than on the system it was built for.
bool UnderWine();

// Every name in a folder (UTF-8 on Windows), sorted, so that a test sees what is there and
// nothing else.
std::vector<std::string> FolderNames(const std::string& folder);

#ifndef _WIN32

// Bytes waiting in the input queue of the terminal at `device` (a path, or a link to one),
// not yet taken by the program: read through a descriptor this process holds on it, such as
// the panel's own. Throws when the process holds none.
size_t PendingInput(const std::string& device);

// Share of one core the whole process uses while the calling thread sleeps for `wall`:
// what the program's other threads cost when nothing happens.
double CpuShareWhileIdle(std::chrono::milliseconds wall);
#endif

// The master side of a pseudo-terminal; the program opens slavePath(). The peer keeps one
// slave descriptor of its own open for its whole life, so the master never reports a hang-up
// merely because the program has not opened (or has closed) the slave, and so tests can read
// the slave's line settings. It never reads from that descriptor.
// On Windows the terminal belongs to a Linux process beside Wine (tests/windows/
// serial_peer_relay.py, reached at TQ_SERIAL_PEER), which relays its bytes; the program opens
// it as a com port that Wine maps to a link (TempHome::LinkDevice). Without that process the
// peer cannot be made, and the test fails.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
#ifndef _WIN32
    // The line settings the slave currently has, and a way to change them behind the
    // program's back.
    termios SlaveSettings() const;
    void SetSlaveSettings(const termios& settings);
    // Bytes waiting in the slave's input queue, not yet taken by the program.
    size_t SlavePending() const;
#endif
    // Sends bytes towards the program; throws if they cannot go out within 10 s.
    void Write(std::string_view bytes);
    // Everything that arrives from the program within ms.
    std::string ReadFor(int ms);
    // Reads until count bytes have arrived or timeoutMs has passed.
    std::string ReadUntil(size_t count, int timeoutMs);
    // Closes the master: the program's side sees the line hang up.
    void Hangup();

private:
#ifdef _WIN32
    uintptr_t m_relay; // the connection to the relay (a SOCKET)
#else
    int m_master = -1;
    int m_slave = -1;
#endif
    std::string m_slavePath;
};

#ifndef _WIN32
// Resident memory of this process in KiB.
long ResidentKiB();
#endif

// How far a test lets memory grow where it means "bounded": 10 MB. AddressSanitizer keeps freed
// blocks in its quarantine and pads every allocation, so under it the bound is 64 MB: still far
// below what a read without end (hundreds of MB a second) reaches.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBoundedGrowthKiB = 64 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kBoundedGrowthKiB = 64 * 1024;
#else
constexpr long kBoundedGrowthKiB = 10 * 1024;
#endif
#else
constexpr long kBoundedGrowthKiB = 10 * 1024;
#endif
