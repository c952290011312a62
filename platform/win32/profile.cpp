// Profile (INI) files on Windows, kept in the program's folder (WindowsDirectory()) rather
// than in Windows' own, as the layer keeps them everywhere. They are tiny, so each call reads
// the whole file; a write rebuilds the text with every other line kept byte for byte, the
// lines it writes ending in CR LF as Windows' own profile files do, writes it to a temporary
// file beside it and moves that over the old one. Names are UTF-8.
#include "profile.h"

#include "file_replace.h"
#include "kernel.h"
#include "profile_text.h"
#include "utf16.h"

#include <optional>
#include <string>

namespace {

// Far above any real profile; keeps a stray path from eating memory.
constexpr DWORD kMaxProfileSize = 16u * 1024 * 1024;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

std::string ProfilePath(const char* fileName)
{
    const std::string name = fileName;
    if (name.find_first_of("\\/:") != std::string::npos) return name;
    return WindowsDirectory() + "\\" + name;
}

// The whole file; false with the last error set (ERROR_FILE_NOT_FOUND when it is missing).
bool ReadProfileFile(const std::string& path, std::string* text)
{
    const HANDLE file =
        CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxProfileSize;
    if (!ok && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_FILE_TOO_LARGE);
    std::string out(ok ? static_cast<size_t>(size.QuadPart) : 0, '\0');
    DWORD read = 0;
    if (ok && !out.empty()) ok = ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    if (!ok) return false;
    out.resize(read);
    *text = std::move(out);
    return true;
}

namespace {

bool MakeFolders(const std::string& folder)
{
    for (size_t at = 0; at <= folder.size(); ++at) {
        if (at < folder.size() && !IsSeparator(folder[at])) continue;
        const std::string part = folder.substr(0, at);
        // Drive letters ("C:") and the start of a network path are there already.
        if (part.empty() || part.back() == ':' || part == "\\" || part == "\\\\") continue;
        if (!CreateDirectoryW(Utf8ToUtf16(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes != INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

} // namespace

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (!section || !key || !fileName || !*fileName || !ProfileEntryWritable(section, key, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = ProfilePath(fileName);
    std::string text;
    if (!ReadProfileFile(path, &text) && GetLastError() != ERROR_FILE_NOT_FOUND
        && GetLastError() != ERROR_PATH_NOT_FOUND)
        return FALSE;
    const std::optional<std::string> updated = ProfileTextWith(text, section, key, value, "\r\n");
    if (!updated) return TRUE; // nothing to delete
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return FALSE;
    return ReplaceFileContent(path, *updated) ? TRUE : FALSE;
}
