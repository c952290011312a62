// The settings file when it cannot take the chosen port, and when an editor put a byte-order
// mark in front of it.
#include "kernel.h"
#include "panel/port_setup_dlg.h"
#include "profile.h"
#include "res/resource.h"
#include "support/panel_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string NotStored(const std::string& path, int error)
{
    return "Unable to store the port number in " + path + ": " + SystemErrorText(error)
           + "\nThe port is used until the program ends.";
}

// What each system says when a folder stands where the file goes.
#ifdef _WIN32
constexpr int kFolderInTheWay = ERROR_ACCESS_DENIED;
#else
constexpr int kFolderInTheWay = EISDIR;
#endif

TEST(SettingsFile, WhenThePortCannotBeStoredTheOperatorIsToldOnceAndThePortServesThisRun)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> arrange;
        int error;
    } cases[] = {
        {"a folder", [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); },
         kFolderInTheWay},
#ifndef _WIN32 // Windows has no FIFOs among files
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, EINVAL},
#endif
    };
    for (const Case& c : cases) {
        PanelHarness h;
        PtyPeer line;
        h.home.LinkDevice(3, line.slavePath());
        // In the system's own spelling, as the message names it.
        const std::string settings = (std::filesystem::path(h.home.path()) / "CV_TQ5M").string();
        c.arrange(settings);
        h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "3"));
        h.Start();

        ASSERT_EQ(h.op.MessageTexts(), std::vector<std::string>{NotStored(settings, c.error)}) << c.what;
        EXPECT_EQ(h.op.prompts.back().caption, "TunerHost") << c.what;
        EXPECT_EQ(h.op.prompts.back().style, MB_OK) << c.what;
        EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com3") << c.what;
        h.panel->SendSimpleCommand(0, 6);
        EXPECT_EQ(line.ReadUntil(5, 2000), "*0,6\r") << c.what;
        EXPECT_NE(std::filesystem::symlink_status(settings).type(), std::filesystem::file_type::regular)
            << c.what << ": the thing in the way was replaced";
    }
}

// A read-only settings file is the user's own choice not to store anything: refused, and left
// as it was. Runs without privileges, which would override the file's mode. A POSIX file mode
// and an unprivileged child: Linux only.
#ifndef _WIN32
TEST(SettingsFile, AReadOnlySettingsFileIsNotReplaced)
{
    TempHome home;
    const std::string settings = home.path() + "/CV_TQ5M";
    std::ofstream(settings) << "[Commport]\nPort=1\n";
    ASSERT_EQ(chmod(settings.c_str(), 0444), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(home.path().c_str(), kUnprivilegedId, kUnprivilegedId),
                  0); // the folder is the user's own
        ASSERT_EQ(chown(settings.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    const auto result = RunAsUnprivileged([]() -> std::string {
        if (WritePrivateProfileStringA(kPortSection, kPortKey, "2", kSettingsFile)) return "written";
        return std::strerror(errno);
    });
    ASSERT_TRUE(result.has_value()) << "the child could not run unprivileged";
    EXPECT_EQ(*result, std::strerror(EACCES));
    EXPECT_EQ(ReadWholeFile(settings), "[Commport]\nPort=1\n");
}
#endif

TEST(SettingsFile, AByteOrderMarkIsNoPartOfTheFirstLine)
{
    PanelHarness h;
    PtyPeer line;
    h.home.LinkDevice(1, line.slavePath());
    const std::string settings = h.home.path() + "/CV_TQ5M";
    std::ofstream(settings, std::ios::binary) << "\xEF\xBB\xBF[Commport]\r\nPort=1\r\n";
    h.Start();
    EXPECT_TRUE(h.op.prompts.empty()) << "the stored port was not found";
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com1");

    EXPECT_TRUE(WritePrivateProfileStringA(kPortSection, kPortKey, "2", kSettingsFile));
#ifdef _WIN32
    EXPECT_EQ(ReadWholeFile(settings), "\xEF\xBB\xBF[Commport]\r\nPort=2\r\n");
#else
    EXPECT_EQ(ReadWholeFile(settings), "\xEF\xBB\xBF[Commport]\r\nPort=2\n");
#endif
}

} // namespace
