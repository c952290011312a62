// The device-folder watcher: links created, removed and re-pointed, folders that come later,
// permissions that change, and silence while nothing does.
#include "device_watch.h"
#include "tests/support/device_holder.h"
#include "tests/support/panel_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class DeviceWatch : public testing::Test {
protected:
    // Waits until the watcher has reported at least one change since the last call.
    bool Changed()
    {
        const bool seen = h.PumpUntil([&] { return calls > 0; }, 5000);
        calls = 0;
        return seen;
    }
    // Gives the watcher a moment to report anything pending, then says whether it did.
    bool Quiet()
    {
        h.Pump(200);
        const bool quiet = calls == 0;
        calls = 0;
        return quiet;
    }

    PanelHarness h; // only for its temporary home and its event loop
    int calls = 0;
    CDeviceWatcher watcher{[this] { ++calls; }};
};

void Succeeds(int result, const std::string& what)
{
    ASSERT_EQ(result, 0) << what << ": " << std::strerror(errno);
}

TEST_F(DeviceWatch, LinksCreatedRemovedAndRepointedAreChanges)
{
    watcher.Watch({h.home.devices()});
    ASSERT_TRUE(Quiet());
    const std::string link = h.home.devices() + "/com1";

    Succeeds(::symlink("/nowhere/a", link.c_str()), "symlink");
    EXPECT_TRUE(Changed()) << "created";

    // Re-pointed the way `ln -sf` does it: a new link renamed over the old one.
    const std::string fresh = h.home.devices() + "/.com1.new";
    Succeeds(::symlink("/nowhere/b", fresh.c_str()), "symlink");
    Succeeds(::rename(fresh.c_str(), link.c_str()), "rename");
    EXPECT_TRUE(Changed()) << "re-pointed by rename";

    h.home.LinkDevice(1, "/nowhere/c"); // unlink, then a new link
    EXPECT_TRUE(Changed()) << "replaced";

    Succeeds(::unlink(link.c_str()), "unlink");
    EXPECT_TRUE(Changed()) << "removed";
    EXPECT_TRUE(Quiet());
}

TEST_F(DeviceWatch, PermissionChangesOfAnEntryAreChanges)
{
    const std::string node = h.home.devices() + "/node";
    std::ofstream(node) << "";
    watcher.Watch({h.home.devices()});
    Succeeds(::chmod(node.c_str(), 0600), "chmod");
    EXPECT_TRUE(Changed());
    Succeeds(::chown(node.c_str(), ::getuid(), 0), "chown");
    EXPECT_TRUE(Changed());
}

TEST_F(DeviceWatch, AFolderThatComesLaterIsWatchedFromItsAncestor)
{
    const std::string top = h.home.path() + "/serial";
    const std::string folder = top + "/by-id";
    watcher.Watch({folder});
    ASSERT_TRUE(Quiet());

    // An unrelated entry beside the awaited folder is no change of the folder.
    std::ofstream(h.home.path() + "/unrelated") << "x";
    Succeeds(::mkdir(top.c_str(), 0755), "mkdir");
    EXPECT_TRUE(Quiet()) << "only an ancestor of the watched folder came";

    Succeeds(::mkdir(folder.c_str(), 0755), "mkdir");
    EXPECT_TRUE(Changed()) << "the watched folder appeared";

    Succeeds(::symlink("/nowhere", (folder + "/usb-adapter").c_str()), "symlink");
    EXPECT_TRUE(Changed()) << "an entry in the folder that came later";

    // The folder goes with its entries, and is awaited again from its ancestor.
    Succeeds(::unlink((folder + "/usb-adapter").c_str()), "unlink");
    EXPECT_TRUE(Changed());
    Succeeds(::rmdir(folder.c_str()), "rmdir");
    EXPECT_TRUE(Changed()) << "the watched folder went";
    Succeeds(::mkdir(folder.c_str(), 0755), "mkdir");
    EXPECT_TRUE(Changed()) << "the watched folder came back";
    Succeeds(::symlink("/nowhere", (folder + "/usb-other").c_str()), "symlink");
    EXPECT_TRUE(Changed());
}

TEST_F(DeviceWatch, NothingIsReportedWhileNothingChanges)
{
    h.home.LinkDevice(1, "/nowhere");
    watcher.Watch({h.home.devices(), h.home.path() + "/missing/folder"});
    // Reading and opening entries is no change.
    std::ofstream(h.home.devices() + "/data") << "x";
    ASSERT_TRUE(Changed());
    std::ifstream(h.home.devices() + "/data").get();
    char target[64];
    EXPECT_GT(::readlink((h.home.devices() + "/com1").c_str(), target, sizeof target), 0);
    EXPECT_TRUE(Quiet());
}

TEST_F(DeviceWatch, ReplacingOrClearingTheFoldersStopsTheOldOnes)
{
    const std::string other = h.home.path() + "/other";
    Succeeds(::mkdir(other.c_str(), 0755), "mkdir");
    watcher.Watch({h.home.devices()});
    watcher.Watch({other});
    EXPECT_EQ(watcher.folders(), std::vector<std::string>{other});
    h.home.LinkDevice(1, "/nowhere");
    EXPECT_TRUE(Quiet()) << "devices/ is no longer watched";
    std::ofstream(other + "/entry") << "";
    EXPECT_TRUE(Changed());

    watcher.Clear();
    std::ofstream(other + "/second") << "";
    EXPECT_TRUE(Quiet());
}

// A busy device's release: a close of the device once the watch is armed, and the end of the
// process that held it. A close from before the arming (the caller's own try) is no news.
TEST_F(DeviceWatch, AReleaseIsACloseAfterArmingOrTheHoldersEnd)
{
    PtyPeer line;
    const std::string device = line.slavePath();
    const int before = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(before, 0);
    watcher.WatchRelease(device, 0);
    ::close(before);
    watcher.WatchRelease(device, 0); // armed anew after the close, as after a failed try
    EXPECT_TRUE(Quiet()) << "a close from before the arming was reported";

    const int after = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(after, 0);
    ::close(after);
    EXPECT_TRUE(Changed()) << "a close after the arming";

    const pid_t holder = HoldInChild(device, true);
    ASSERT_GT(holder, 0);
    watcher.WatchRelease(device, holder);
    EXPECT_TRUE(Quiet());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(Changed()) << "the holder's end";
    EXPECT_TRUE(Quiet()) << "an ended holder is reported once";

    // The holder let go between the caller's try and the arming, and lives on: no close and
    // no end comes after the arming, and the release is reported all the same.
    const pid_t former = HoldInChild(device, false);
    ASSERT_GT(former, 0);
    watcher.WatchRelease(device, former);
    EXPECT_TRUE(Changed()) << "a release from before the arming";
    ::kill(former, SIGKILL);
    ::waitpid(former, nullptr, 0);
    watcher.ClearRelease();
    calls = 0;

    // Cleared, neither is heard.
    watcher.ClearRelease();
    const int late = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(late, 0);
    ::close(late);
    EXPECT_TRUE(Quiet());
}

} // namespace
