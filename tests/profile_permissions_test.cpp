// Profile files in folders whose POSIX mode keeps the writer out: POSIX builds only, since the
// writer is an unprivileged child and the folder's mode is what stops it.
#include "kernel.h"
#include "profile.h"
#include "tests/support/test_env.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kFile = "tq5m.ini";

// Runs without privileges: root writes into read-only folders.
TEST(ProfilePermissions, AReadOnlyFolderKeepsTheOldFile)
{
    TempHome home;
    const std::string file = home.path() + "/" + kFile;
    WriteWholeFile(file, "[Commport]\nPort=1\n");
    // The folder and the file are the writer's own; only the folder's mode keeps it out.
    const uid_t writer = ::geteuid() == 0 ? kUnprivilegedId : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? kUnprivilegedId : ::getegid();
    ASSERT_EQ(::chown(home.path().c_str(), writer, group), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(file.c_str(), writer, group), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(home.path().c_str(), 0555), 0);
    const auto written = RunAsUnprivileged(
        [] { return std::to_string(WritePrivateProfileStringA("Commport", "Port", "3", kFile)); });
    ::chmod(home.path().c_str(), 0755);
    ASSERT_TRUE(written.has_value()) << "the child could not run unprivileged";
    EXPECT_EQ(*written, "0");
    EXPECT_EQ(ReadWholeFile(file), "[Commport]\nPort=1\n");
}

} // namespace
