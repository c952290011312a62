// Profile (INI) files. They are tiny, so each call reads the whole file; a write rebuilds the
// text with every other line kept byte for byte and swaps it in with a rename.
#include "profile.h"

#include "kernel.h"
#include "profile_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above any real profile; keeps a stray path from eating memory.
constexpr size_t kMaxProfileSize = 16u * 1024 * 1024;

} // namespace

std::string ProfilePath(const char* fileName)
{
    if (std::strchr(fileName, '/')) return fileName;
    return WindowsDirectory() + "/" + fileName;
}

// The whole file; false with errno set (ENOENT when it is missing). Only regular files
// count, and O_NONBLOCK keeps a FIFO from stalling the open.
bool ReadProfileFile(const std::string& path, std::string* text)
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

namespace {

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

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (!section || !key || !fileName || !*fileName) {
        errno = EINVAL;
        return FALSE;
    }
    if (!ProfileEntryWritable(section, key, value)) {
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
    if (ReadProfileFile(path, &text)) {
        // The rename would replace a file this user may not write to.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return FALSE;
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return FALSE;
    }

    const std::optional<std::string> updated = ProfileTextWith(text, section, key, value, "\n");
    if (!updated) return TRUE; // nothing to delete
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return FALSE;
    return ReplaceFile(path, *updated, mode) ? TRUE : FALSE;
}
