// The settings file when it cannot take the chosen port, and when an editor put a byte-order
// mark in front of it.
#include "app/port_setup_dlg.h"
#include "profile.h"
#include "res/resource.h"
#include "support/panel_fixture.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string NotStored(const std::string& path, int error)
{
    return "Unable to store the port number in " + path + ": " + std::strerror(error)
           + "\nThe port is used until the program ends.";
}

TEST(SettingsFile, WhenThePortCannotBeStoredTheOperatorIsToldOnceAndThePortServesThisRun)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> arrange;
        int error;
    } cases[] = {
        {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }, EISDIR},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, EINVAL},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        PtyPeer line;
        h.home.LinkDevice(3, line.slavePath());
        const std::string settings = h.home.path() + "/CV_TQ5M";
        c.arrange(settings);
        h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "3"));
        h.Start();

        ASSERT_EQ(h.op.MessageTexts(), std::vector<std::string>{NotStored(settings, c.error)}) << c.what;
        EXPECT_EQ(h.op.prompts.back().caption, "TunerHost") << c.what;
        EXPECT_EQ(h.op.prompts.back().style, MB_OK) << c.what;
        EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com3") << c.what;
        h.panel->SendSimpleCommand(0, 6);
        EXPECT_EQ(line.ReadUntil(5, 2000), "*0,6\r") << c.what;
        struct stat st {};
        ASSERT_EQ(lstat(settings.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << c.what << ": the thing in the way was replaced";
    }
}

// A read-only settings file is the user's own choice not to store anything: refused, and left
// as it was. Runs without privileges, which would override the file's mode.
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
    EXPECT_EQ(ReadWholeFile(settings), "\xEF\xBB\xBF[Commport]\r\nPort=2\n");
}

} // namespace
