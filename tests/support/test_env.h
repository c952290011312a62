// Test fixtures shared by the suites: a private program folder, and a pseudo-terminal that
// plays the module's side of a serial line.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces a file's bytes, creating it; throws when it cannot be written.
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Every name in a folder, sorted, so that a test sees what is there and nothing else.
std::vector<std::string> FolderNames(const std::string& folder);

// Bytes waiting in the input queue of the terminal at `device` (a path, or a link to one),
// not yet taken by the program: read through a descriptor this process holds on it, such as
// the panel's own. Throws when the process holds none.
size_t PendingInput(const std::string& device);

// Share of one core the whole process uses while the calling thread sleeps for `wall`:
// what the program's other threads cost when nothing happens.
double CpuShareWhileIdle(std::chrono::milliseconds wall);

// A fresh folder that serves as TQ5M_HOME for the life of the object, with an empty
// "devices/" inside. The previous TQ5M_HOME comes back and the folder goes on destruction.
// TQ5M_DEVICE_TREE points into it as well (deviceTree(), not made), so that the program
// looks for devices in a tree the test makes rather than in the machine's /dev and /sys.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string path() const { return m_path; }
    std::string devices() const { return m_path + "/devices"; }
    std::string deviceTree() const { return m_path + "/device-tree"; }
    // devices/comN -> target, replacing any previous link. The target need not exist.
    void LinkDevice(int n, const std::string& target) const;

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
    std::string m_previousTree;
    bool m_hadPreviousTree = false;
};

// The master side of a pseudo-terminal; the program opens slavePath(). The peer keeps one
// slave descriptor of its own open for its whole life, so the master never reports a hang-up
// merely because the program has not opened (or has closed) the slave, and so tests can read
// the slave's line settings. It never reads from that descriptor.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    // The line settings the slave currently has, and a way to change them behind the
    // program's back.
    termios SlaveSettings() const;
    void SetSlaveSettings(const termios& settings);
    // Bytes waiting in the slave's input queue, not yet taken by the program.
    size_t SlavePending() const;
    // Sends bytes towards the program; throws if they cannot go out within 10 s.
    void Write(std::string_view bytes);
    // Everything that arrives from the program within ms.
    std::string ReadFor(int ms);
    // Reads until count bytes have arrived or timeoutMs has passed.
    std::string ReadUntil(size_t count, int timeoutMs);
    // Closes the master: the program's side sees the line hang up.
    void Hangup();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};
