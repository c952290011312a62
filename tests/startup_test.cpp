// Start-up, the port choice and the connection shown in the title (panel_end_test: how it ends).
#include "kernel.h"
#include "panel/port_setup_dlg.h"
#include "protocol/protocol_numbers.h"
#include "res/resource.h"
#include "support/panel_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <termios.h>

namespace {

// Reports whether stat succeeds on the path; any stat failure, not only a missing file, counts as
// absent, which is what the settings-file checks rely on.
bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Shared by the first-run test and the rejected-entry cases, so that both expect the same
// out-of-range wording.
constexpr const char* kRangeMessage = "Please enter an integer between 1 and 255.";

TEST(Startup, FirstRunAsksForThePortAndStoresIt)
{
    PanelHarness h;
    std::string shownNumber;
    // The first dialog records what the port field shows before anything is typed, then confirms
    // it unchanged. The second dialog, reached after the range message, types 3.
    h.op.InDialog([&](CDialog& d) {
            CString text;
            d.GetDlgItem(IDC_PORT_NUMBER)->GetWindowText(text);
            shownNumber = text.str();
            d.OnCommand(IDOK, 0); // 0 is out of range
        })
        .InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "3"));
    // Pointing com3 at a path that does not exist makes the open fail on purpose, so the test can
    // check the unconnected path after the port is saved.
    h.home.LinkDevice(3, h.home.path() + "/unplugged"); // never the machine's own /dev/ttyS2
    h.Start();

    EXPECT_EQ(shownNumber, "0");
    ASSERT_GE(h.op.prompts.size(), 3u);
    EXPECT_EQ(h.op.prompts[0].kind, Prompt::Dialog);
    EXPECT_EQ(h.op.prompts[0].caption, "Serial Port Setup");
    EXPECT_EQ(h.op.prompts[1].text, kRangeMessage);
    // The port is written to the settings file before the open is tried, so it stays saved even
    // though com3 then fails.
    EXPECT_EQ(ReadWholeFile(h.home.path() + "/CV_TQ5M"), "[Commport]\nPort=3\n");
    // com3 leads nowhere here, so it cannot open; the panel says so and runs unconnected.
    EXPECT_EQ(Paragraphs(h.op.prompts[2].text).first, "ERROR :: Unable to open serial port - com3");
    EXPECT_EQ(h.op.prompts[2].caption, "ERROR");
    EXPECT_EQ(h.op.prompts[2].style, MB_OK);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - NOT CONNECTED on com3");
    EXPECT_EQ(h.op.leftOpen, 0);
}

TEST(Startup, RejectedPortEntriesWriteNothing)
{
    struct Case {
        const char* typed;
        const char* message;
    } cases[] = {
        {"0", kRangeMessage},
        {"256", kRangeMessage},
        {"-1", kRangeMessage},
        {"abc", "Please enter an integer."},
        {"", "Please enter an integer."},
        {"3x", "Please enter an integer."},
        {"99999999999", "Please enter an integer."},
    };
    // Each case gets a fresh harness and home directory. Nothing typed in one case can leave a
    // settings file behind for the next.
    for (const Case& c : cases) {
        PanelHarness h;
        // A bad entry shows exactly one message and reopens the dialog. Cancelling that second
        // dialog ends the program, so each case stops after one rejection.
        h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, c.typed))
            .InDialog(ScriptedOperator::Press(IDCANCEL));
        h.Start();
        // 99999999999 counts as not an integer rather than out of range. 3x is rejected whole
        // instead of being read as 3, and -1 is parsed and then refused by the range check.
        EXPECT_EQ(h.op.MessageTexts(), std::vector<std::string>{c.message}) << "typed '" << c.typed << "'";
        EXPECT_FALSE(Exists(h.home.path() + "/CV_TQ5M")) << "typed '" << c.typed << "'";
        EXPECT_TRUE(h.panel->IsEnded()) << "cancel ends the program";
    }
}

// Cancelling the very first dialog, with no bad entry before it, ends the program without showing
// any message box.
TEST(Startup, CancelAtFirstRunEndsWithoutAMessage)
{
    PanelHarness h;
    h.op.InDialog(ScriptedOperator::Press(IDCANCEL));
    h.Start();
    EXPECT_TRUE(h.panel->IsEnded());
    EXPECT_EQ(h.panel->Result(), IDCANCEL);
    EXPECT_TRUE(h.op.MessageTexts().empty());
    EXPECT_FALSE(Exists(h.home.path() + "/CV_TQ5M"));
}

TEST(Startup, StoredPortConnectsWithoutAsking)
{
    PanelHarness h;
    PtyPeer line;
    // StartOn opens a pseudo-terminal slave as the stored port, and the title then shows it as
    // com1. The settings checked below are the ones the panel applies when it opens the port:
    // 38400 baud, 8 data bits, no parity, one stop bit, no flow control and raw input.
    h.StartOn(line.slavePath());

    EXPECT_TRUE(h.op.prompts.empty());
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com1");
    const termios t = line.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), B38400);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
    // A second program cannot take the same device.
    EXPECT_EQ(CreateFileA("com1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(Startup, PortsThatCannotOpenAreReportedAndNamed)
{
    struct Case {
        const char* what;
        int port;
        // arrange runs against the fresh home before the port is stored, so each case decides what
        // that comN link points to.
        std::function<void(TempHome&)> arrange;
    } cases[] = {
        {"missing link target", 7, [](TempHome& home) { home.LinkDevice(7, home.path() + "/nothing-here"); }},
        {"regular file", 7,
         [](TempHome& home) {
             std::ofstream(home.path() + "/plain") << "x";
             home.LinkDevice(7, home.path() + "/plain");
         }},
        {"directory", 7, [](TempHome& home) { home.LinkDevice(7, home.path()); }},
        {"hand-edited number beyond the mapped ports", 300, [](TempHome&) {}},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        c.arrange(h.home);
        h.StorePort(c.port);
        h.Start();
        const std::string name = "com" + std::to_string(c.port);
        ASSERT_EQ(h.op.MessageTexts().size(), 1u) << c.what;
        EXPECT_EQ(Paragraphs(h.op.MessageTexts()[0]).first, "ERROR :: Unable to open serial port - " + name)
            << c.what;
        EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - NOT CONNECTED on " + name) << c.what;
        // Unlike a cancelled dialog, a port that cannot open leaves the panel running, with the
        // title saying it is not connected.
        EXPECT_FALSE(h.panel->IsEnded()) << c.what;
    }
}

TEST(Startup, GarbageInTheSettingsFileAsksAgain)
{
    PanelHarness h;
    // A port value that does not parse makes the panel treat the file as if it held no port. The
    // stray bytes after it must not stop the file from being read.
    std::ofstream(h.home.path() + "/CV_TQ5M") << "[Commport]\nPort=garbage\n\x01\x02\xff\n";
    h.op.InDialog(ScriptedOperator::Press(IDCANCEL));
    h.Start();
    // The dialog is the only prompt: bad content in the file brings no error message of its own.
    ASSERT_EQ(h.op.prompts.size(), 1u);
    EXPECT_EQ(h.op.prompts[0].kind, Prompt::Dialog);
}

TEST(SerialPortCommand, CancelChangesNothingAndOkReconnects)
{
    PanelHarness h;
    PtyPeer first, second;
    h.home.LinkDevice(1, first.slavePath());
    h.home.LinkDevice(2, second.slavePath());
    h.StorePort(1);
    h.Start();

    // Cancel in the Serial Port dialog must leave com1 open and the title as it was.
    h.op.InDialog(ScriptedOperator::Press(IDCANCEL));
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com1");

    h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "2"));
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com2");
    // After the switch, a command has to reach only the second line. The empty read on the first
    // line shows that nothing is still routed to the old port.
    h.panel->SendSimpleCommand(0, kCmdDabServices);
    EXPECT_EQ(second.ReadUntil(5, 2000), "*0,6\r");
    EXPECT_EQ(first.ReadFor(50), "");
    // com1 is free again.
    HANDLE again = CreateFileA("com1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);

    // From an open port to one that fails: nothing open, and no name to show.
    h.home.LinkDevice(9, h.home.path() + "/unplugged");
    h.op.InDialog(ScriptedOperator::TypeAndOk(IDC_PORT_NUMBER, "9"));
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(Paragraphs(h.op.MessageTexts().back()).first, "ERROR :: Unable to open serial port - com9");
    // When switching to a port that fails, the old port is closed first. No port name is left, so
    // the title ends with an empty name, while the file already holds 9.
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - NOT CONNECTED on ");
    EXPECT_EQ(ReadWholeFile(h.home.path() + "/CV_TQ5M"), "[Commport]\nPort=9\n");
}

TEST(PanelWindow, StartsWithAnEmptyProjectTheTemplatesTabOrderAndFocus)
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    EXPECT_EQ(h.panel->widget()->focusWidget(), h.panel->GetDlgItem(IDC_SERVICES_1)->widget());
    // t picks the first or second set of per-tuner controls, and both sets must start at the same
    // defaults.
    for (int t = 0; t < 2; ++t) {
        const int lock = t ? IDC_LOCK_2 : IDC_LOCK_1, log = t ? IDC_LOG_DLS_2 : IDC_LOG_DLS_1;
        EXPECT_EQ(h.Check(lock), 0);
        EXPECT_EQ(h.Check(t ? IDC_MONITOR_DLS_2 : IDC_MONITOR_DLS_1), 0);
        EXPECT_EQ(h.Check(log), 0);
        EXPECT_EQ(h.Text(t ? IDC_RF_DEBOUNCE_2 : IDC_RF_DEBOUNCE_1), "5");
        EXPECT_EQ(h.Text(t ? IDC_SID_2 : IDC_SID_1), "0");
        EXPECT_EQ(h.Text(t ? IDC_MONITOR_SEC_2 : IDC_MONITOR_SEC_1), "0");
    }
    // Tab walks the controls in the template's order.
    const int tabOrder[] = {IDC_SERVICES_1,       IDC_REFRESH_SERVICES, IDC_SERVICES_2, IDC_RF_DEBOUNCE_1,
                            IDC_MONITOR_DLS_1,    IDC_LOG_DLS_1,        IDC_SID_1,      IDC_RF_DEBOUNCE_2,
                            IDC_MONITOR_DLS_2,    IDC_LOG_DLS_2,        IDC_SID_2,      IDC_MONITOR_SEC_2,
                            IDC_MONITOR_SEC_1,    IDC_LOCK_2,           IDC_LOCK_1,     IDC_UPLOAD_FROM_TQ5MD,
                            IDC_DOWNLOAD_TO_TQ5MD};
    QWidget* at = h.panel->GetDlgItem(IDC_SERVICES_1)->widget();
    // Starting from the first entry, each step follows the focus chain past widgets that take no
    // Tab focus, so only real tab stops are compared.
    for (size_t i = 1; i < std::size(tabOrder); ++i) {
        do at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(at, h.panel->GetDlgItem(tabOrder[i])->widget()) << "tab stop " << i;
    }

    CMenu* system = h.panel->GetSystemMenu(FALSE);
    ASSERT_NE(system, nullptr);
    // The system menu is expected to hold exactly a separator followed by the About item.
    ASSERT_EQ(system->items().size(), 2u);
    EXPECT_TRUE(system->items()[0].separator);
    EXPECT_EQ(system->items()[1].text.str(), "&About Bivox...");
    EXPECT_EQ(system->items()[1].id, IDM_ABOUTBOX);

    // Any system command in the About item's slot opens the About box.
    h.op.InDialog(ScriptedOperator::Press(IDOK));
    h.panel->DeliverSysCommand(IDM_ABOUTBOX | 0x3, 0);
    ASSERT_EQ(h.op.prompts.size(), 1u);
    EXPECT_EQ(h.op.prompts[0].caption, "About TQ5M");
}

TEST(PanelWindow, SelectingAServiceStoresItsIdOnly)
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    // The reply fills the second list so that its entry 0 carries id 5123.
    h.panel->HandleReply("0,6,0,1,5123,Alpha\r");
    h.panel->serviceList[1].SetCurSel(0);
    h.Command(IDC_SERVICES_2, LBN_SELCHANGE);
    EXPECT_EQ(h.panel->settings[1].serviceId, 5123);
    EXPECT_EQ(h.Text(IDC_SID_2), "5123");
    EXPECT_EQ(h.panel->settings[0].serviceId, 0);
    // Choosing a service only copies its id into the settings and the SID field. It does not mark
    // the project as modified.
    EXPECT_EQ(h.panel->modified, 0);
    // A double-click with nothing selected stores the list's "no selection" answer.
    h.panel->serviceList[0].SetCurSel(-1);
    h.Command(IDC_SERVICES_1, LBN_DBLCLK);
    EXPECT_EQ(h.panel->settings[0].serviceId, -1);
    EXPECT_EQ(h.Text(IDC_SID_1), "-1");
    // No selection, single or double, sends anything to the device.
    EXPECT_EQ(line.ReadFor(50), "");
}

} // namespace
