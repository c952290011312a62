// Replacing a file whole on Windows: a temporary file, flushed, moved over the old one.
#include "file_replace.h"

#include "utf16.h"
#include "wintypes.h"

#include <atomic>

// The name is the folder of `path`, "~", its last name, the process id and a counter, so it stays
// on the same volume for the move; "C:\data\log.txt" in process 1234 on the first call gives
// "C:\data\~log.txt.1234-1.tmp".
std::string TemporaryPathBeside(const std::string& path)
{
    // Shared by every call in the process and atomic, so two threads never get the same number.
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "~" + base + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter)
           + ".tmp";
}

bool MoveOver(const std::string& temporary, const std::string& path)
{
    const std::wstring from = Utf8ToUtf16(temporary);
    if (MoveFileExW(from.c_str(), Utf8ToUtf16(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // The move's error is saved before DeleteFileW can overwrite it, so the caller reads why the
    // move failed.
    const DWORD error = GetLastError();
    DeleteFileW(from.c_str());
    SetLastError(error);
    return false;
}

bool ReplaceFileContent(const std::string& path, std::string_view text)
{
    const std::string temporary = TemporaryPathBeside(path);
    // CREATE_NEW fails rather than open a file that already has the name; share mode 0 keeps
    // others out while it is written.
    const HANDLE file = CreateFileW(Utf8ToUtf16(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // An empty text needs no write; a short write counts as failure.
    bool ok = text.empty()
              || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
                  && written == text.size());
    ok = ok && FlushFileBuffers(file);
    // Taken before CloseHandle, which could change it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(Utf8ToUtf16(temporary).c_str());
        SetLastError(error);
        return false;
    }
    return MoveOver(temporary, path);
}
