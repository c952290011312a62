/*
 * Opens the simulator's input files without blocking and checks with fstat that each is a regular
 * file before anything is read. It then hands the caller's parse function a stream over
 * CFdReadBuffer, which keeps the first read error; that error replaces whatever parse returned.
 * ReadInputLine takes bounded lines from such a stream one byte at a time.
 */
#include "sim/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only called for a mode that is not a regular file, so every phrase ends in "not a regular file";
// a fifo, for example, gives "a named pipe, not a regular file".
std::string KindName(mode_t mode)
{
    const char* kind = S_ISFIFO(mode)                   ? "a named pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISDIR(mode)                  ? "a folder"
                                                        : "a special file";
    return std::string(kind) + ", not a regular file";
}

// A stream buffer over a file descriptor, which keeps the first read error for its owner.
class CFdReadBuffer : public std::streambuf {
public:
    explicit CFdReadBuffer(int fd)
        : m_fd(fd)
    {
    }
    // The buffer owns the descriptor from construction on, so ReadInputFile must not close it once
    // the buffer exists.
    ~CFdReadBuffer() override { ::close(m_fd); }
    CFdReadBuffer(const CFdReadBuffer&) = delete;
    CFdReadBuffer& operator=(const CFdReadBuffer&) = delete;

    int Error() const { return m_error; }

protected:
    // Refills the whole 64 KiB array in one read and restarts it when a signal interrupts it. End
    // of file and an error both end the stream; only an error is recorded.
    int_type underflow() override
    {
        // After an error, later reads are not tried again, so the stored errno stays the first
        // one.
        if (m_error) return traits_type::eof();
        ssize_t got;
        do got = ::read(m_fd, m_bytes, sizeof m_bytes);
        while (got < 0 && errno == EINTR);
        if (got < 0) m_error = errno;
        if (got <= 0) return traits_type::eof();
        setg(m_bytes, m_bytes, m_bytes + got);
        return traits_type::to_int_type(m_bytes[0]);
    }

private:
    int m_fd;
    int m_error = 0;
    char m_bytes[65536];
};

} // namespace

// Reads straight from the stream buffer, so the stream's own formatting and state play no part
// until the end.
bool ReadInputLine(std::istream& in, std::string& line, bool& cut)
{
    line.clear();
    cut = false;
    std::streambuf* bytes = in.rdbuf();
    using Traits = std::char_traits<char>;
    // A stream already failed or at end, or one with no buffer, counts as empty input.
    Traits::int_type c = in.good() && bytes ? bytes->sbumpc() : Traits::eof();
    // Only input that has no byte at all sets failbit and returns false. A last line with no LF
    // still returns true with just eofbit set, so the caller gets it.
    if (Traits::eq_int_type(c, Traits::eof())) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
    }
    // Bytes past kMaxInputLine are still consumed up to the LF, so the next call starts at the
    // next line. For example, a 1500-byte line keeps its first 1024 bytes and sets cut.
    for (; !Traits::eq_int_type(c, Traits::eof()) && c != '\n'; c = bytes->sbumpc()) {
        if (line.size() < kMaxInputLine)
            line += Traits::to_char_type(c);
        else
            cut = true;
    }
    if (Traits::eq_int_type(c, Traits::eof())) in.setstate(std::ios::eofbit);
    return true;
}

bool ReadInputFile(const std::string& path, const std::function<bool(std::istream&, std::string&)>& parse,
                   std::string& error)
{
    // Without O_NONBLOCK a named pipe would wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int why = errno;
        // A socket opens as nothing at all: what it is comes from its name.
        error = path + ": "
                + (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? KindName(st.st_mode)
                                                                          : std::string(std::strerror(why)));
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": " + (S_ISREG(st.st_mode) ? std::strerror(errno) : KindName(st.st_mode));
        ::close(fd);
        return false;
    }
    // From here on the descriptor is closed when bytes goes out of scope, on every return path.
    CFdReadBuffer bytes(fd);
    std::istream in(&bytes);
    const bool parsed = parse(in, error);
    // Checked after parse, because parse may stop reading early; a read error before that point
    // outweighs a successful parse.
    if (bytes.Error()) {
        error = path + ": read error: " + std::strerror(bytes.Error());
        return false;
    }
    return parsed;
}
