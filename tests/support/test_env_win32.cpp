// The test fixtures on Windows: files by their UTF-8 names, and the module's side of a serial
// line, which a Linux process beside Wine holds (tests/windows/serial_peer_relay.py).
#include "tests/support/test_env.h"

#include "utf16.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// Every failure in these fixtures reaches the test as an exception carrying this message.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
// The UTF-8 path is converted to UTF-16 for _wfopen, so names outside the ANSI code page open. A
// failed open gives a null pointer, for which unique_ptr never calls FileCloser.
std::unique_ptr<FILE, FileCloser> OpenFile(const std::string& path, const wchar_t* mode)
{
    return std::unique_ptr<FILE, FileCloser>(_wfopen(Utf8ToUtf16(path).c_str(), mode));
}

// ---- The relay --------------------------------------------------------------------------

// A connection to the relay named by TQ_SERIAL_PEER ("127.0.0.1:PORT"), with `request` sent.
SOCKET ConnectToRelay(const std::string& request)
{
    // WSAStartup runs once per process. Its result is kept, so a failure then makes every later
    // connection fail here too.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) Fail("WSAStartup failed");
    const char* peer = std::getenv("TQ_SERIAL_PEER");
    if (!peer || !*peer)
        Fail("TQ_SERIAL_PEER is not set: the serial line's other end runs beside Wine "
             "(tests/windows/panel_suite_wine.sh starts it)");
    const std::string address = peer;
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) Fail("TQ_SERIAL_PEER is not HOST:PORT: " + address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(std::stoi(address.substr(colon + 1))));
    // inet_pton takes only a numeric IPv4 host, not a name.
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) != 1)
        Fail("bad address " + address);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) Fail("socket failed");
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        Fail("no serial peer relay at " + address);
    }
    // Disabling Nagle's algorithm sends small writes at once instead of holding them back to
    // batch.
    const BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    // The request goes out as one line ended by a newline. A short send counts as a failure.
    const std::string line = request + "\n";
    if (send(s, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size())) {
        closesocket(s);
        Fail("cannot ask the relay: " + request);
    }
    return s;
}

// Waits up to ms for bytes from s; false when none came.
bool Readable(SOCKET s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The milliseconds become seconds and microseconds: 2500 gives {2, 500000}. Winsock ignores
    // select's first argument.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &wait) == 1;
}

// The relay's one-line answer.
std::string AnswerLine(SOCKET s)
{
    std::string line;
    char c;
    // Bytes are taken one at a time so nothing after the newline is consumed. Later bytes stay in
    // the socket for ReadUntil. Each byte may wait 10 s. A closed or silent relay ends the loop in
    // Fail, and the newline is never part of the answer.
    while (Readable(s, 10000) && recv(s, &c, 1, 0) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    Fail("the relay did not answer");
}

// The result is rounded up, so a deadline 0.4 ms away still waits 1 ms. A passed deadline gives 0,
// so select only polls.
int MsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// ---- PtyPeer ----------------------------------------------------------------------------

PtyPeer::PtyPeer()
    : m_relay(ConnectToRelay("open"))
{
    // The relay's answer to "open" is the path of the slave that tests link as a com port.
    m_slavePath = AnswerLine(m_relay);
}

PtyPeer::~PtyPeer() { Hangup(); }

void PtyPeer::Write(std::string_view bytes)
{
    if (m_relay == INVALID_SOCKET) Fail("write after hang-up");
    // The timeout is set again on each Write. A send that stalls past it fails, and Write throws.
    const DWORD timeoutMs = 10000;
    setsockopt(m_relay, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
    while (!bytes.empty()) {
        const int n =
            send(m_relay, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 16)), 0);
        if (n <= 0) Fail("write to the serial peer relay");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The largest size_t as count means only the time limit ends the read.
std::string PtyPeer::ReadFor(int ms) { return ReadUntil(static_cast<size_t>(-1), ms); }

std::string PtyPeer::ReadUntil(size_t count, int timeoutMs)
{
    std::string got;
    // After a hang-up a read gives nothing instead of throwing, unlike Write.
    if (m_relay == INVALID_SOCKET) return got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char block[4096];
    while (got.size() < count && Readable(m_relay, MsLeft(deadline))) {
        // The request is capped at the bytes still wanted, so nothing beyond count is taken: with
        // count 10 and 7 read, at most 3 are asked for.
        const int n = recv(m_relay, block, static_cast<int>(std::min(sizeof block, count - got.size())), 0);
        if (n <= 0) break;
        got.append(block, static_cast<size_t>(n));
    }
    return got;
}

void PtyPeer::Hangup()
{
    // Marking the socket invalid makes a second call, such as the destructor's after Hangup, do
    // nothing.
    if (m_relay != INVALID_SOCKET) closesocket(m_relay);
    m_relay = INVALID_SOCKET;
}

// Wine maps COMn to TQ_SERIAL_PEER's folder of links; the relay makes the link.
void TempHome::LinkDevice(int n, const std::string& target) const
{
    // Each link uses its own connection, closed after the answer. Any answer but "ok" is quoted in
    // the error.
    const SOCKET s = ConnectToRelay("link " + std::to_string(n) + " " + target);
    const std::string answer = AnswerLine(s);
    closesocket(s);
    if (answer != "ok") Fail("cannot link com" + std::to_string(n) + " to " + target + ": " + answer);
}

// Wine's ntdll has a function of its own that says which Wine it is.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// ---- Files ------------------------------------------------------------------------------

std::string ReadWholeFile(const std::string& path)
{
    std::string bytes;
    const auto f = OpenFile(path, L"rb");
    // An unreadable file gives the same empty string as an empty one.
    if (!f) return bytes;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.append(block, n);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    // "wb" truncates the file. fflush is checked so a buffered write error shows up here, since
    // FileCloser ignores fclose's result.
    const auto f = OpenFile(path, L"wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()
        || std::fflush(f.get()) != 0)
        Fail("write " + path);
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Utf8ToUtf16(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) Fail("cannot list " + folder);
    do {
        const std::wstring name = found.cFileName;
        // The search also returns "." and "..", which are dropped.
        if (name != L"." && name != L"..") names.push_back(Utf16ToUtf8(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Names are sorted by their UTF-8 bytes.
    std::sort(names.begin(), names.end());
    return names;
}
