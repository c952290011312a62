// Files on POSIX stdio, with an atomic replace for writes that must not lose the old file.
#include "file.h"

#include "modal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A relative name is tied to the working directory at open time; a null name gives an empty path,
// on which Open fails. If getcwd fails the name stays relative.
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
    // umask can only be read by setting it, so the old mask is put straight back.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// "a" gives ".", "/a" gives "/", "/x/a" gives "/x".
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

CFile::~CFile() { Abort(); }

CString CFile::GetFileName() const
{
    const std::string& path = m_path.str();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? m_path : CString(path.substr(slash + 1));
}

BOOL CFile::Open(LPCSTR fileName, UINT flags)
{
    Abort();
    m_path = CString(FullPath(fileName));
    m_failed = false;
    const std::string& path = m_path.str();
    if (path.empty()) return FALSE;

    if (!(flags & modeWrite)) {
        m_file = std::fopen(path.c_str(), "rbe");
        struct stat st {};
        // fopen can open a directory for reading, so one is refused with EISDIR.
        if (m_file && (fstat(fileno(m_file), &st) != 0 || S_ISDIR(st.st_mode))) {
            std::fclose(m_file);
            m_file = nullptr;
            errno = EISDIR;
        }
        return m_file != nullptr;
    }
    if (!(flags & modeReplaceAtomically)) {
        // Without modeCreate the file must already exist and is opened for update.
        m_file = std::fopen(path.c_str(), (flags & modeCreate) ? "wbe" : "r+be");
        return m_file != nullptr;
    }
    // The target must be a place a file can stand; the temporary file goes beside it so that
    // the final rename stays within one file system.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return FALSE;
    }
    const std::string base = path.substr(path.rfind('/') + 1);
    // A hidden ".name.XXXXXX" in the target's folder; mkostemp replaces the Xs and creates the
    // file.
    std::string temp = DirectoryOf(path) + "/." + base + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return FALSE;
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        close(fd);
        unlink(temp.c_str());
        return FALSE;
    }
    // Keep the permissions an existing project file had.
    if (stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    else fchmod(fd, 0666 & ~CurrentUmask());
    m_tempPath = CString(temp);
    return TRUE;
}

BOOL CFile::Close()
{
    if (!m_file) return FALSE;
    bool ok = !m_failed;
    if (std::fflush(m_file) != 0) ok = false;
    // For a replace, the data is synced to disk before the rename, so the new file never replaces
    // the old one half-written.
    if (!m_tempPath.IsEmpty() && ok && fsync(fileno(m_file)) != 0) ok = false;
    if (std::fclose(m_file) != 0) ok = false;
    m_file = nullptr;
    if (!m_tempPath.IsEmpty()) {
        // Any failed write, flush, sync or close skips the rename and deletes the temporary file,
        // leaving the old file untouched.
        if (ok && std::rename(m_tempPath, m_path) != 0) ok = false;
        if (!ok) unlink(m_tempPath);
        m_tempPath.Empty();
    }
    return ok;
}

// Drops an unfinished replace without touching the target; the destructor calls it, so a replace
// never takes effect without Close.
void CFile::Abort()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_tempPath.IsEmpty()) unlink(m_tempPath);
    m_tempPath.Empty();
}

BOOL CStdioFile::ReadString(CString& line)
{
    if (!m_file) return FALSE;
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = getline(&buffer, &capacity, m_file);
    if (length < 0) {
        std::free(buffer);
        return FALSE;
    }
    size_t end = static_cast<size_t>(length);
    // Strips a trailing "\n" or "\r\n"; a last line without a newline is still returned, and FALSE
    // comes only at end of file or on error.
    if (end > 0 && buffer[end - 1] == '\n') {
        --end;
        if (end > 0 && buffer[end - 1] == '\r') --end;
    }
    line = CString(std::string(buffer, end));
    std::free(buffer);
    return TRUE;
}

BOOL CStdioFile::WriteString(LPCSTR text)
{
    if (!m_file || m_failed) return FALSE;
    for (const char* p = text; *p; ++p) {
        // Each '\n' goes out as "\r\n". After any failed byte, the rest of the text is still
        // tried, later calls are refused, and Close reports failure.
        if (*p == '\n' && std::fputc('\r', m_file) == EOF) m_failed = true;
        if (std::fputc(*p, m_file) == EOF) m_failed = true;
    }
    return !m_failed;
}

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : m_open(openFileDialog), m_defaultExt(defaultExt), m_path(fileName), m_flags(flags), m_filter(filter),
      m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal() { return ModalHost().RunFileDialog(*this); }
