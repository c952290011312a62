// Command frames on the line, byte for byte.
#include "protocol/protocol_numbers.h"
#include "res/resource.h"
#include "support/panel_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class CommandFrames : public testing::Test {
protected:
    void SetUp() override { h.StartOn(line.slavePath()); }
    // line is declared before h, so it is built first and destroyed last, after the panel that
    // opened its path.
    PtyPeer line;
    PanelHarness h;
};

TEST_F(CommandFrames, AreWrittenExactly)
{
    // Each case pairs one send with its exact frame: "*", address, command, then any arguments,
    // ending in a carriage return. For example, address 2 with command 15 gives "*2,15\r", and
    // empty arguments add no trailing comma.
    struct Case {
        std::function<void(CControlPanelDlg&)> send;
        std::string bytes;
    } cases[] = {
        {[](CControlPanelDlg& p) { p.SendSimpleCommand(0, kCmdDabServices); }, "*0,6\r"},
        {[](CControlPanelDlg& p) { p.SendSimpleCommand(2, kCmdGetSignal); }, "*2,15\r"},
        {[](CControlPanelDlg& p) { p.SendSettingCommand(1, kCmdSettings, kSettingLock, 1, 0, 0); },
         "*1,25,1,1,0,0\r"},
        {[](CControlPanelDlg& p) { p.SendSettingCommand(1, kCmdSettings, kSettingRfDebounce, 1, 5, 0); },
         "*1,25,4,1,5,0\r"},
        {[](CControlPanelDlg& p) { p.SendSettingCommand(2, kCmdSettings, kSettingServiceId, -1, 0, 0); },
         "*2,25,2,-1,0,0\r"},
        {[](CControlPanelDlg& p) { p.SendCommand(1, kCmdGetService, ""); }, "*1,4\r"},
        {[](CControlPanelDlg& p) { p.SendCommand(-3, 99, "x,y"); }, "*-3,99,x,y\r"},
    };
    for (const Case& c : cases) {
        c.send(*h.panel);
        EXPECT_EQ(line.ReadUntil(c.bytes.size(), 1000), c.bytes);
        // Reading for another 20 ms catches stray bytes, so each send must write one frame and
        // nothing spills into the next case.
        EXPECT_EQ(line.ReadFor(20), "") << "nothing after " << c.bytes;
    }
}

TEST_F(CommandFrames, RefreshServicesEmptiesBothListsAndAsksTheModule)
{
    // One service reply fills the first list, so the refresh's emptying is visible.
    h.panel->HandleReply("0,6,0,1,513,Alpha\r");
    ASSERT_EQ(h.Entries(IDC_SERVICES_1).size(), 1u);
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty());
    EXPECT_TRUE(h.Entries(IDC_SERVICES_2).empty());
    // 5 is the length of "*0,6\r".
    EXPECT_EQ(line.ReadUntil(5, 1000), "*0,6\r");
}

TEST(CommandFramesClosed, RefreshWithNoPortWritesAndShowsNothing)
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    h.panel->HandleReply("0,6,0,1,513,Alpha\r");
    // With the port closed, the refresh must still empty the list, but write nothing and add no
    // prompt.
    h.panel->serialPort.Close();
    const size_t promptsBefore = h.op.prompts.size();
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty());
    EXPECT_EQ(h.op.prompts.size(), promptsBefore);
    EXPECT_EQ(line.ReadFor(50), "");
}

} // namespace
