// Files on Windows through the C library's wide functions: names are UTF-8 inside the program
// and UTF-16 at Windows' edge. A write that must not lose the old file goes to a temporary
// file beside it, moved over it on Close.
#include "file.h"

#include "file_replace.h"
#include "utf16.h"

#include <algorithm>
#include <cctype>
#include <io.h>
#include <string_view>

namespace {
bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x))
                      == std::toupper(static_cast<unsigned char>(y));
           });
}

// Whether a path names a device rather than a file, told by its name alone so that nothing is
// opened (opening a serial port raises its lines, a console may wait): Windows' DOS device
// names (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a digit or a superscript one)
// in any folder and with any extension, and the device namespaces \\.\ and \\?\ other
// than the file paths \\?\X:\ and \\?\UNC\, where no name is taken for a device.
bool NamesDevice(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    while (!path.empty() && path.back() == ':') path.pop_back(); // "COM1:" is COM1
    if (path.size() >= 4 && path.compare(0, 2, "\\\\") == 0 && (path[2] == '.' || path[2] == '?')
        && path[3] == '\\') {
        const std::string_view rest = std::string_view(path).substr(4);
        const bool drive = rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0]))
                           && rest[1] == ':' && rest[2] == '\\';
        return path[2] == '.' || !(drive || SameLetters(rest.substr(0, 4), "UNC\\"));
    }
    // The last name, without its extension and the blanks before it ("NUL .txt" is NUL).
    std::string_view name = std::string_view(path).substr(path.find_last_of("\\:") + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (SameLetters(name, device)) return true;
    if (name.size() < 4 || !(SameLetters(name.substr(0, 3), "COM") || SameLetters(name.substr(0, 3), "LPT")))
        return false;
    const std::string_view number = name.substr(3);
    return (number.size() == 1 && std::isdigit(static_cast<unsigned char>(number[0]))) || number == "\xC2\xB9"
           || number == "\xC2\xB2" || number == "\xC2\xB3";
}

CFile::Kind KindOfHandle(HANDLE handle)
{
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return CFile::Kind::NotRefused;
    case FILE_TYPE_CHAR: return CFile::Kind::Device;
    case FILE_TYPE_PIPE: return CFile::Kind::NamedPipe;
    default: return CFile::Kind::Other;
    }
}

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
        // Only a file on disk is read. A device is refused by its name before anything opens it,
        // and keeps that name: Windows' full path of one ("\\.\NUL") says less.
        if (NamesDevice(fileName)) {
            m_path = CString(fileName);
            m_refusedKind = Kind::Device;
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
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
        if (!m_file) return FALSE;
        // Whatever else opens (a pipe on another machine) is refused for what its handle is.
        m_refusedKind = KindOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_file))));
        if (m_refusedKind != Kind::NotRefused) {
            std::fclose(m_file);
            m_file = nullptr;
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return TRUE;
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
