// Profile (INI) files. They are tiny, so each call reads the whole file; a write rebuilds the
// text with every other line kept byte for byte and swaps it in with a rename.
#include "profile.h"

#include "kernel.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above any real profile; keeps a stray path from eating memory.
constexpr size_t kMaxProfileSize = 16u * 1024 * 1024;

std::string ProfilePath(const char* fileName)
{
    if (std::strchr(fileName, '/')) return fileName;
    return WindowsDirectory() + "/" + fileName;
}

// The whole file; false with errno set (ENOENT when it is missing). Only regular files
// count, and O_NONBLOCK keeps a FIFO from stalling the open.
bool ReadWhole(const std::string& path, std::string* text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<std::uint64_t>(st.st_size) > kMaxProfileSize) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : (S_ISREG(st.st_mode) ? EFBIG : EINVAL);
        ::close(fd);
        errno = error;
        return false;
    }
    std::string out;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        out.append(block, static_cast<size_t>(n));
        if (out.size() > kMaxProfileSize) {
            ::close(fd);
            errno = EFBIG;
            return false;
        }
    }
    ::close(fd);
    *text = std::move(out);
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

struct Line {
    size_t begin; // first byte
    size_t end;   // the '\n' or the end of the text
    enum Kind { Other, Section, Key } kind;
    std::string_view name;  // section or key name
    std::string_view value; // key value
};

Line ParseLine(std::string_view text, size_t begin, size_t end)
{
    Line line{begin, end, Line::Other, {}, {}};
    const std::string_view trimmed = Trim(text.substr(begin, end - begin));
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return line;
    if (trimmed.front() == '[') {
        const size_t close = trimmed.find(']', 1);
        line.kind = Line::Section;
        line.name =
            Trim(trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    const size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) return line;
    line.name = Trim(trimmed.substr(0, equals));
    if (line.name.empty()) return line;
    line.kind = Line::Key;
    line.value = Trim(trimmed.substr(equals + 1));
    return line;
}

std::vector<Line> ParseLines(std::string_view text)
{
    std::vector<Line> lines;
    // A UTF-8 byte-order mark (as some editors write) is no part of the first line; a rewrite
    // keeps it.
    size_t begin = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(ParseLine(text, begin, end));
        begin = end + 1;
    }
    return lines;
}

// Where [section] key sits in the file: the first matching key line, and the last line of
// the first matching section after which a new key belongs.
struct Place {
    std::optional<size_t> keyLine;
    std::optional<size_t> sectionEnd;
};

Place Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Place place;
    bool inSection = false;
    bool firstSectionOver = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::Section) {
            if (inSection) firstSectionOver = true;
            inSection = SameName(line.name, section);
            if (inSection && !place.sectionEnd) place.sectionEnd = i;
            continue;
        }
        if (!inSection) continue;
        if (line.kind == Line::Key) {
            if (!place.keyLine && SameName(line.name, key)) place.keyLine = i;
            if (!firstSectionOver) place.sectionEnd = i;
        }
    }
    return place;
}

// Leading blanks, an optional sign, decimal digits; anything that is not a non-negative int
// reads as 0.
UINT ParseNumber(std::string_view value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    std::uint64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(value[i] - '0');
        if (number > static_cast<std::uint64_t>(INT_MAX)) return 0;
    }
    if (negative && number != 0) return 0;
    return static_cast<UINT>(number);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool MakeFolders(const std::string& folder)
{
    if (folder.empty()) return true;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A reader sees the old file or the new one, never a mix; a failure leaves the old one.
bool ReplaceFile(const std::string& path, std::string_view text, mode_t mode)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int failure = ok ? errno : error;
        ::unlink(temp.c_str());
        errno = failure;
        return false;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd); // make the rename itself durable; the data already is
        ::close(folderFd);
    }
    return true;
}

} // namespace

CString ProfileFilePath(LPCSTR fileName) { return CString(ProfilePath(fileName ? fileName : "")); }

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName)
{
    const UINT fallback = static_cast<UINT>(defaultValue);
    if (!section || !key || !fileName || !*fileName) return fallback;
    std::string text;
    if (!ReadWhole(ProfilePath(fileName), &text)) return fallback;
    const std::vector<Line> lines = ParseLines(text);
    const Place place = Locate(lines, Trim(section), Trim(key));
    if (!place.keyLine) return fallback;
    return ParseNumber(lines[*place.keyLine].value);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (!section || !key || !fileName || !*fileName) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    // Names and values that would read back as something else are refused.
    if (HasLineBreak(sectionName) || sectionName.find(']') != std::string_view::npos || keyName.empty()
        || HasLineBreak(keyName) || keyName.find('=') != std::string_view::npos || keyName.front() == '['
        || keyName.front() == ';' || keyName.front() == '#' || (value && HasLineBreak(value))) {
        errno = EINVAL;
        return FALSE;
    }

    std::string path = ProfilePath(fileName);
    struct stat st {};
    const bool present = ::lstat(path.c_str(), &st) == 0;
    if (present && S_ISLNK(st.st_mode)) {
        // Write through a link rather than replace it.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    std::string text;
    mode_t mode = 0644;
    if (ReadWhole(path, &text)) {
        // The rename would replace a file this user may not write to.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return FALSE;
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return FALSE;
    }

    const std::vector<Line> lines = ParseLines(text);
    const Place place = Locate(lines, sectionName, keyName);
    const std::string entry = value ? std::string(keyName) + "=" + value : std::string();
    std::string updated;
    if (place.keyLine) {
        const Line& line = lines[*place.keyLine];
        updated = text.substr(0, line.begin);
        if (value) {
            updated += entry;
            updated += '\n';
        }
        if (line.end < text.size()) updated.append(text, line.end + 1, std::string::npos);
    } else if (!value) {
        return TRUE; // nothing to delete
    } else if (place.sectionEnd) {
        const Line& line = lines[*place.sectionEnd];
        if (line.end < text.size()) {
            updated = text.substr(0, line.end + 1) + entry + "\n" + text.substr(line.end + 1);
        } else {
            updated = text + "\n" + entry + "\n";
        }
    } else {
        updated = text;
        if (!updated.empty() && updated.back() != '\n') updated += '\n';
        updated += "[" + std::string(sectionName) + "]\n" + entry + "\n";
    }

    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return FALSE;
    return ReplaceFile(path, updated, mode) ? TRUE : FALSE;
}
