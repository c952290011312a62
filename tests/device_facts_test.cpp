// What the system says about a device without opening it: permission refusals, in the words
// an operator can act on, and the process that holds a device.
#include "device_facts.h"
#include "tests/support/test_env.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// getgrnam yields null for an unknown group; the cast -1 is then returned and compared against by
// the callers.
gid_t GroupId(const char* name)
{
    const group* entry = ::getgrnam(name);
    return entry ? entry->gr_gid : static_cast<gid_t>(-1);
}

TEST(DevicePermission, NoProblemForADeviceThisUserMayUseOrOneThatIsNotThere)
{
    TempHome home;
    PtyPeer peer;
    // This user's own pty is usable, and a missing path reports no permission problem either.
    EXPECT_EQ(DevicePermissionProblem(peer.slavePath()), "");
    EXPECT_EQ(DevicePermissionProblem(home.path() + "/no-such-device"), "");
    // With mode 0666 anyone may read and write, so even the unprivileged child gets empty text,
    // and comparing to an engaged empty string requires the child to have run.
    ASSERT_EQ(::chmod(peer.slavePath().c_str(), 0666), 0) << std::strerror(errno);
    EXPECT_EQ(RunAsUnprivileged([&] { return DevicePermissionProblem(peer.slavePath()); }), std::string());
}

// The device is root's with a group; an unprivileged user who is not in it asks why.
TEST(DevicePermission, NamesTheDevicesGroupAndHowToJoinIt)
{
    const gid_t dialout = GroupId("dialout");
    ASSERT_NE(dialout, static_cast<gid_t>(-1)) << "the system has no group dialout";
    // Making root the owner takes root, so other users skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a device that belongs to root";
    struct Case {
        const char* group;
        mode_t mode;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"dialout", 0660, {"group dialout", "mode 0660", "sudo usermod -aG dialout nobody", "new login"}},
        // Another group, so nothing in the text comes from a guess.
        {"tty", 0660, {"group tty", "sudo usermod -aG tty nobody", "new login"}},
        {"dialout", 0600, {"group dialout", "mode 0600", "its group may not use it either"}},
    };
    for (const Case& c : cases) {
        // The mode prints in decimal, so 0660 shows as 432.
        SCOPED_TRACE(c.group + std::string(" ") + std::to_string(c.mode));
        PtyPeer peer;
        const std::string path = peer.slavePath();
        // Owner uid 0, group looked up by name, so each case's text must name exactly that group.
        ASSERT_EQ(::chown(path.c_str(), 0, GroupId(c.group)), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << std::strerror(errno);
        const auto text = RunAsUnprivileged([&] { return DevicePermissionProblem(path); });
        // An empty optional means the child could not give up its privileges.
        ASSERT_TRUE(text.has_value()) << "the child could not run unprivileged";
        EXPECT_NE(text->find("You may not read and write " + path), std::string::npos) << *text;
        EXPECT_NE(text->find("user root"), std::string::npos) << *text;
        for (const std::string& part : c.says)
            EXPECT_NE(text->find(part), std::string::npos) << part << " in: " << *text;
        if (c.mode == 0600) {
            // With 0600 joining the group would not help, so no usermod advice may appear.
            EXPECT_EQ(text->find("usermod"), std::string::npos) << *text;
        }
    }
}

// Holds `path` in a child (locked, or only open) until the returned pid is killed.
pid_t HoldInChild(const std::string& path, bool lock)
{
    // The child writes a byte only once it holds the file, so the caller never looks before the
    // hold is in place.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // O_NOCTTY keeps a terminal device from becoming the child's controlling terminal.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        // LOCK_NB makes flock fail at once if another holds the lock; _exit skips atexit handlers
        // and stdio flushing inherited from the test process.
        if (fd < 0 || (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) ::_exit(1);
        const char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        // The child waits here until it is killed.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child exits before writing, its write end closes and read returns 0, so held is
    // false; a failed fork gives -1 and returns that.
    const bool held = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // A child that failed to hold the file is killed and reaped, leaving no zombie.
    if (!held && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// SIGKILL cannot be caught, and waitpid reaps the child so the holder is gone before the next
// check.
void EndChild(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(DeviceHolder, NamesTheProcessThatLocksTheDevice)
{
    // The peer keeps its slave open without a lock, so the only locker is the child.
    PtyPeer peer; // holds the slave open itself, but takes no lock
    const pid_t child = HoldInChild(peer.slavePath(), true);
    ASSERT_GT(child, 0);
    // Asked before the child is ended, while it still holds the device.
    const std::string holder = DeviceHolder(peer.slavePath());
    EndChild(child);
    // The holder text starts "process <pid> (" and ends with ")".
    const std::string start = "process " + std::to_string(child) + " (";
    EXPECT_EQ(holder.substr(0, start.size()), start) << holder;
    EXPECT_EQ(holder.back(), ')') << holder;
}

TEST(DeviceHolder, NamesAProcessThatHasTheDeviceOpenWithoutALock)
{
    TempHome home;
    const std::string path = home.path() + "/held";
    // An empty regular file is opened by the child in place of a device.
    std::ofstream(path) << "";
    EXPECT_EQ(DeviceHolder(path), "") << "nobody holds it yet";
    const pid_t child = HoldInChild(path, false);
    ASSERT_GT(child, 0);
    const std::string holder = DeviceHolder(path);
    EndChild(child);
    EXPECT_EQ(holder.rfind("process " + std::to_string(child) + " (", 0), 0u) << holder;
    // The child was killed and reaped, so nothing holds the file any more.
    EXPECT_EQ(DeviceHolder(path), "") << "its holder has gone";
    EXPECT_EQ(DeviceHolder(home.path() + "/not-there"), "");
}

TEST(DeviceHolder, OneLookAnswersForEveryDevice)
{
    TempHome home;
    const std::string locked = home.path() + "/locked", open = home.path() + "/open",
                      free = home.path() + "/free";
    for (const std::string& path : {locked, open, free}) std::ofstream(path) << "";
    const pid_t locker = HoldInChild(locked, true);
    const pid_t opener = HoldInChild(open, false);
    ASSERT_GT(locker, 0);
    ASSERT_GT(opener, 0);
    // Five paths, with a free one, a missing one and `locked` twice; the results come back in the
    // same order.
    const std::vector<std::string> holders =
        DeviceHolders({free, locked, home.path() + "/not-there", open, locked});
    EndChild(locker);
    EndChild(opener);
    ASSERT_EQ(holders.size(), 5u);
    const auto by = [](pid_t pid) { return "process " + std::to_string(pid) + " ("; };
    EXPECT_EQ(holders[0], "");
    EXPECT_EQ(holders[1].rfind(by(locker), 0), 0u) << holders[1];
    EXPECT_EQ(holders[2], "");
    EXPECT_EQ(holders[3].rfind(by(opener), 0), 0u) << holders[3];
    EXPECT_EQ(holders[4], holders[1]) << "a device named twice";
}

// What a sysfs attribute reads as, whatever sits where it should be.
TEST(Attribute, ReadsTheFirstLineOfASmallRegularFileAndNothingElse)
{
    TempHome home;
    const std::string at = home.path() + "/attr";
    // Each case makes what sits at `at`; only a regular file yields text, cut at the first line
    // end and at kAttributeLimit bytes.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string read;
    } cases[] = {
        {"a line", [&] { std::ofstream(at) << "FT232R USB UART \r\nsecond\n"; }, "FT232R USB UART"},
        {"no line end", [&] { std::ofstream(at) << "A1B2C3"; }, "A1B2C3"},
        {"a page and more in one line", [&] { std::ofstream(at) << std::string(1 << 20, 'x'); },
         std::string(kAttributeLimit, 'x')},
        {"a FIFO nobody writes", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, ""},
        {"a link to an endless device", [&] { ::symlink("/dev/zero", at.c_str()); }, ""},
        {"a folder", [&] { ::mkdir(at.c_str(), 0755); }, ""},
        {"nothing", [] {}, ""},
    };
    for (const Case& c : cases) {
        // Removes the previous case's file, FIFO, link or folder, so each case starts with nothing
        // at `at`.
        std::filesystem::remove_all(at);
        c.make();
        EXPECT_EQ(ReadAttribute(at), c.read) << c.what;
    }
}

} // namespace
