// Files on Windows through the C library's wide functions: names are UTF-8 inside the program
// and UTF-16 at Windows' edge. A write that must not lose the old file goes to a temporary
// file beside it, moved over it on Close.
#include "file.h"

#include "file_replace.h"
#include "utf16.h"

#include <io.h>

namespace {
std::string FullPath(const char* name)
{
    if (!name || !*name) return {};
    const std::wstring wide = Utf8ToUtf16(name);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return name;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    full.resize(written);
    return Utf16ToUtf8(full);
}
} // namespace

CFile::~CFile() { Abort(); }

CString CFile::GetFileName() const
{
    const std::string& path = m_path.str();
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? m_path : CString(path.substr(slash + 1));
}

BOOL CFile::Open(LPCSTR fileName, UINT flags)
{
    Abort();
    m_path = CString(FullPath(fileName));
    m_failed = false;
    const std::string& path = m_path.str();
    if (path.empty()) return FALSE;
    const std::wstring wide = Utf8ToUtf16(path);

    if (!(flags & modeWrite)) {
        // A folder is named for what it is, not refused with "Access denied".
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        m_refusedKind = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                            ? Kind::Folder
                            : Kind::NotRefused;
        if (m_refusedKind != Kind::NotRefused) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        m_file = _wfopen(wide.c_str(), L"rb");
        return m_file != nullptr;
    }
    if (!(flags & modeReplaceAtomically)) {
        m_file = _wfopen(wide.c_str(), (flags & modeCreate) ? L"wb" : L"r+b");
        return m_file != nullptr;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    const std::string temporary = TemporaryPathBeside(path);
    m_file = _wfopen(Utf8ToUtf16(temporary).c_str(), L"wb");
    if (!m_file) return FALSE;
    m_tempPath = CString(temporary);
    m_target = path;
    return TRUE;
}

BOOL CFile::Close()
{
    if (!m_file) return FALSE;
    m_oldContentLost = false;
    bool ok = !m_failed;
    if (std::fflush(m_file) != 0) ok = false;
    if (!m_tempPath.IsEmpty() && ok
        && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_file)))))
        ok = false;
    if (std::fclose(m_file) != 0) ok = false;
    m_file = nullptr;
    if (!m_tempPath.IsEmpty()) {
        if (ok)
            ok = MoveOver(m_tempPath.str(), m_target);
        else
            DeleteFileW(Utf8ToUtf16(m_tempPath.str()).c_str());
        m_tempPath.Empty();
    }
    return ok;
}

void CFile::Abort()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_tempPath.IsEmpty()) DeleteFileW(Utf8ToUtf16(m_tempPath.str()).c_str());
    m_tempPath.Empty();
}
