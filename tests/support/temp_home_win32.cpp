// The private program folder on Windows: under the user's temporary folder, named by the
// process and a count.
#include "temp_home.h"

#include "kernel.h"
#include "utf16.h"

#include <cstdlib>
#include <stdexcept>

std::string MakePrivateFolder()
{
    wchar_t base[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, base) == 0) throw std::runtime_error("no temporary folder");
    static int count = 0;
    for (;;) {
        const std::string path = Utf16ToUtf8(base) + "tq5m-test-" + std::to_string(GetCurrentProcessId())
                                 + "-" + std::to_string(++count);
        if (CreateDirectoryW(Utf8ToUtf16(path).c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make " + path);
    }
}

// _putenv_s changes the C library's copy and the process's own, which the program reads.
void SetEnvironment(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

void UnsetEnvironment(const char* name) { _putenv_s(name, ""); }
