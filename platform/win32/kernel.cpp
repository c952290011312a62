// The kernel half's own services on Windows: the system's errors, where the program keeps its
// files, the local time and the names of com ports.
#include "kernel.h"

#include "utf16.h"

#include <cstdlib>
#include <cstring>

namespace {
// An environment variable in UTF-8; empty when it is not set.
std::string Environment(const char* name)
{
    const wchar_t* value = _wgetenv(Utf8ToUtf16(name).c_str());
    return value ? Utf16ToUtf8(value) : std::string();
}
} // namespace

int LastSystemError() { return static_cast<int>(GetLastError()); }

std::string SystemErrorText(int error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length ? Utf16ToUtf8(std::wstring_view(text, length)) : std::string();
    if (text) LocalFree(text);
    // Windows ends its texts with a full stop and a line end.
    while (!words.empty()
           && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : words;
}

SystemErrorKind KindOfSystemError(int error)
{
    switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    // A read that a driver cancels: its device went. (The serial line reports a read it
    // cancels itself, on closing, as through a closed handle.)
    case ERROR_OPERATION_ABORTED: return SystemErrorKind::Missing;
    // Windows refuses a com port that another program holds with "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return SystemErrorKind::Busy;
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT: return SystemErrorKind::Refused;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return SystemErrorKind::NotSerial;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return SystemErrorKind::Exists;
    case ERROR_INVALID_HANDLE: return SystemErrorKind::HandleClosed;
    default: return SystemErrorKind::Other;
    }
}

int SystemErrorOfKind(SystemErrorKind kind)
{
    switch (kind) {
    case SystemErrorKind::Missing: return ERROR_FILE_NOT_FOUND;
    case SystemErrorKind::Refused: return ERROR_PRIVILEGE_NOT_HELD;
    case SystemErrorKind::Busy: return ERROR_ACCESS_DENIED;
    case SystemErrorKind::NotSerial: return ERROR_INVALID_FUNCTION;
    case SystemErrorKind::Exists: return ERROR_ALREADY_EXISTS;
    case SystemErrorKind::HandleClosed: return ERROR_INVALID_HANDLE;
    case SystemErrorKind::Other: break;
    }
    return ERROR_GEN_FAILURE;
}

bool LocalTimeOf(std::time_t time, std::tm* local) { return localtime_s(local, &time) == 0; }

// %<homeVariable>% (a Windows path) when set, else %APPDATA%\<folderName>.
std::string WindowsDirectory()
{
    const ProgramIdentity& identity = GetProgramIdentity();
    if (*identity.homeVariable)
        if (std::string home = Environment(identity.homeVariable); !home.empty()) return home;
    std::string appData = Environment("APPDATA");
    if (appData.empty()) appData = Environment("USERPROFILE") + "\\AppData\\Roaming";
    return appData + "\\" + identity.folderName;
}

// Windows names com ports itself; COM10 and above open only through the device namespace.
std::string ComDevicePath(const char* name)
{
    if (!name || _strnicmp(name, "com", 3) != 0) return {};
    const char* digits = name + 3;
    if (*digits < '1' || *digits > '9' || std::strlen(digits) > 3) return {};
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return {};
    return std::string("\\\\.\\") + name;
}

// No links give com numbers devices on Windows.
std::string ComLinksFolder() { return {}; }

std::string DefaultComDevicesText() { return {}; }
