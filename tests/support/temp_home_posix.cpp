// The private program folder on POSIX systems, with device links.
#include "temp_home.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace {
[[noreturn]] void Fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}
} // namespace

std::string MakePrivateFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one both fall back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq5m-test-XXXXXX";
    // mkdtemp fills in the Xs in place, so pattern becomes the path of the new folder, which is
    // made with owner-only access.
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp " + pattern);
    return pattern;
}

void SetEnvironment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void UnsetEnvironment(const char* name) { ::unsetenv(name); }

void TempHome::LinkDevice(int n, const std::string& target) const
{
    const std::string link = devices() + "/com" + std::to_string(n);
    // A missing link is not an error, so a first link and a replacement take the same path. Any
    // other unlink failure throws with errno.
    if (::unlink(link.c_str()) != 0 && errno != ENOENT) Fail("unlink " + link);
    if (::symlink(target.c_str(), link.c_str()) != 0) Fail("symlink " + link);
}
