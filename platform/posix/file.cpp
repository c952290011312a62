// Files on POSIX stdio, with a safe replace for writes that must not lose the old file.
#include "file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string FullPath(const char* name)
{
    std::string path = name ? name : "";
    if (path.empty() || path.front() == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links leads to (the path itself when it is no link); the last
// link's target need not exist yet.
std::string FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) return path;
        const std::string next(target, static_cast<size_t>(length));
        path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    errno = ELOOP;
    return {};
}

bool ReadAll(int fd, std::string* bytes)
{
    char block[65536];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(block, static_cast<size_t>(n));
    }
}

// Makes the file hold exactly `bytes` again, durably.
bool PutBack(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
}
} // namespace

CFile::~CFile() { Abort(); }

CString CFile::GetFileName() const
{
    const std::string& path = m_path.str();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? m_path : CString(path.substr(slash + 1));
}

namespace {
CFile::Kind KindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case 0:
    case S_IFREG: return CFile::Kind::NotRefused;
    case S_IFIFO: return CFile::Kind::NamedPipe;
    case S_IFSOCK: return CFile::Kind::Socket;
    case S_IFCHR:
    case S_IFBLK: return CFile::Kind::Device;
    case S_IFDIR: return CFile::Kind::Folder;
    default: return CFile::Kind::Other;
    }
}
} // namespace

BOOL CFile::Open(LPCSTR fileName, UINT flags)
{
    Abort();
    m_path = CString(FullPath(fileName));
    m_failed = false;
    const std::string& path = m_path.str();
    if (path.empty()) return FALSE;

    m_refusedKind = Kind::NotRefused;
    if (!(flags & modeWrite)) {
        // Opening a named pipe would wait for a writer, and a device may never end: neither is
        // waited for, only a regular file is read.
        struct stat st {};
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // A socket opens as nothing at all: what it is comes from its name.
            if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) m_refusedKind = KindOf(st.st_mode);
            errno = error;
            return FALSE;
        }
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int error = errno;
            m_refusedKind = KindOf(st.st_mode);
            close(fd);
            errno = m_refusedKind != Kind::NotRefused ? ENOTSUP : error;
            return FALSE;
        }
        m_file = fdopen(fd, "rb");
        if (!m_file) close(fd);
        return m_file != nullptr;
    }
    if (!(flags & modeReplaceAtomically)) {
        m_file = std::fopen(path.c_str(), (flags & modeCreate) ? "wbe" : "r+be");
        return m_file != nullptr;
    }
    // A link stays a link: the file it leads to is the one replaced.
    const std::string target = FollowLinks(path);
    if (target.empty()) return FALSE;
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return FALSE;
    }
    // A rename would part the file from its other names.
    if (exists && st.st_nlink > 1) return OpenInPlace(target);
    // The temporary file goes beside the target so that the final rename stays within one
    // file system.
    const size_t slash = target.rfind('/');
    std::string temp =
        DirectoryOf(target) + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return exists ? OpenInPlace(target) : FALSE; // a folder that takes no new file
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        close(fd);
        unlink(temp.c_str());
        return FALSE;
    }
    if (exists) {
        // The old file's owner and group as far as this user may give them, then its mode.
        if (fchown(fd, st.st_uid, st.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        fchmod(fd, st.st_mode & 07777);
    } else {
        fchmod(fd, 0666 & ~CurrentUmask());
    }
    m_tempPath = CString(temp);
    m_target = target;
    return TRUE;
}

BOOL CFile::OpenInPlace(const std::string& target)
{
    const int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FALSE;
    std::string old;
    m_restoreFd = dup(fd);
    if (m_restoreFd < 0 || !ReadAll(fd, &old) || lseek(fd, 0, SEEK_SET) != 0
        || !(m_file = fdopen(fd, "r+b"))) {
        const int error = errno;
        close(fd);
        if (m_restoreFd >= 0) close(m_restoreFd);
        m_restoreFd = -1;
        errno = error;
        return FALSE;
    }
    m_oldContent = std::move(old);
    return TRUE;
}

BOOL CFile::Close()
{
    if (!m_file) return FALSE;
    m_oldContentLost = false;
    bool ok = !m_failed;
    if (std::fflush(m_file) != 0) ok = false;
    if (m_restoreFd >= 0 && ok) {
        // Written in place: the file ends where the new content does.
        const off_t end = ftello(m_file);
        if (end < 0 || ftruncate(fileno(m_file), end) != 0) ok = false;
    }
    if ((!m_tempPath.IsEmpty() || m_restoreFd >= 0) && ok && fsync(fileno(m_file)) != 0) ok = false;
    if (std::fclose(m_file) != 0) ok = false;
    m_file = nullptr;
    if (!m_tempPath.IsEmpty()) {
        if (ok && std::rename(m_tempPath, m_target.c_str()) != 0) ok = false;
        if (!ok) unlink(m_tempPath);
        m_tempPath.Empty();
    }
    if (m_restoreFd >= 0) {
        if (!ok) m_oldContentLost = !PutBack(m_restoreFd, m_oldContent);
        close(m_restoreFd);
        m_restoreFd = -1;
        m_oldContent.clear();
    }
    return ok;
}

void CFile::Abort()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_tempPath.IsEmpty()) unlink(m_tempPath);
    m_tempPath.Empty();
    if (m_restoreFd >= 0) {
        m_oldContentLost = !PutBack(m_restoreFd, m_oldContent);
        close(m_restoreFd);
        m_restoreFd = -1;
        m_oldContent.clear();
    }
}
