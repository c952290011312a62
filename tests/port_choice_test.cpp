// Choosing the port from the devices present: what the scan finds in a made-up /dev and /sys,
// and the setup dialog's list, its selection, new links and hot-plugging.
#include "device_facts.h"
#include "panel/port_setup_dlg.h"
#include "profile.h"
#include "res/resource.h"
#include "serial_devices.h"
#include "sim/module_simulator.h"
#include "support/fake_devices.h"
#include "support/operator_input.h"
#include "support/panel_fixture.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <filesystem>
#include <fstream>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// These are the stable names the fake devices get under serial/by-id. The expected rows compare
// whole paths built from them.
constexpr const char* kFtdiId = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
constexpr const char* kArduinoId = "usb-Arduino__www.arduino.cc__0043_8573632383835-if00";

// By default the FTDI adapter is plugged at ttyUSB0 with its stable name. Several tests plug it
// again at the same node to bring it back.
void PlugFtdi(FakeDevices& fake, const std::string& node = "ttyUSB0")
{
    fake.PlugUsb(node, "FTDI", "FT232R USB UART", "A1B2C3", kFtdiId);
}

// The other numbers that lead to a device: " also 33" or "".
std::string Also(const SerialDevice& d)
{
    // Example: other numbers {33, 98} give " also 33,98", and an empty list gives "".
    std::string text;
    for (int n : d.otherNumbers) text += (text.empty() ? " also " : ",") + std::to_string(n);
    return text;
}

// A row as one line: number, path, what it is, the problem, the other numbers, and whether it
// is a USB adapter.
std::string Row(const SerialDevice& d)
{
    // The fields are joined by " | ". An empty problem still leaves its separator in place, so a
    // row with no problem ends in " | ", while the other numbers, "usb" and "stable" only appear
    // when they apply.
    return std::to_string(d.comNumber) + " | " + d.path + " | " + d.description + " | " + d.problem
           + (d.otherNumbers.empty() ? "" : " |" + Also(d)) + (d.usbAdapter ? " | usb" : "")
           + (d.stableName ? " | stable" : "");
}

std::vector<std::string> Rows(const std::vector<SerialDevice>& devices)
{
    std::vector<std::string> rows;
    for (const SerialDevice& d : devices) rows.push_back(Row(d));
    return rows;
}

// ---- What the scan finds -----------------------------------------------------------------

TEST(DeviceScan, ListsWhatIsThereAndLeavesOutWhatIsNot)
{
    // ttyS1 has no UART behind it, ttyS2 is unknown to sysfs, com9 is dangling and com300 is
    // beyond the numbers the dialog accepts, so none of them shows up in the expected rows.
    TempHome home;
    FakeDevices fake(home);
    PtyPeer pty;
    PlugFtdi(fake);
    // The final true is passed only for the ttyACM0 node.
    fake.PlugUsb("ttyACM0", "Arduino (www.arduino.cc)", "Uno", "8573632383835", kArduinoId, true);
    fake.PlugUsb("ttyUSB40", "Prolific Technology Inc.", "USB-Serial Controller", "");
    fake.PlugUsb("ttyUSB41", "", "", "");
    fake.AddBuiltIn("ttyS0", 4);
    fake.AddBuiltIn("ttyS1", 0);                   // a node with no UART behind it
    FakeDevices::Write(fake.dev() + "/ttyS2", ""); // a node sysfs says nothing of
    home.LinkDevice(7, pty.slavePath());
    home.LinkDevice(9, home.path() + "/gone"); // dangling
    home.LinkDevice(300, pty.slavePath());     // beyond what the dialog takes

    // The expected rows put the numbered devices first. Adapters with no number of their own get
    // 0, and the numbers the scan gives them appear as "also".
    const std::string d = fake.dev();
    const std::vector<std::string> expected = {
        "1 | " + d + "/ttyS0 | built-in serial port | ",
        "7 | " + pty.slavePath() + " | pseudo-terminal | ",
        // An adapter with a stable name is offered by it, once, with its number in the map.
        "0 | " + d + "/serial/by-id/" + kArduinoId
            + " | Arduino (www.arduino.cc) Uno, serial 8573632383835 (ttyACM0) |  | also 65 | usb | stable",
        "0 | " + d + "/serial/by-id/" + kFtdiId
            + " | FTDI FT232R USB UART, serial A1B2C3 (ttyUSB0) |  | also 33 | usb | stable",
        "0 | " + d + "/ttyUSB40 | Prolific Technology Inc. USB-Serial Controller |  | usb",
        "0 | " + d + "/ttyUSB41 | USB device 0403:6001 |  | usb",
    };
    // The scan works on the fake tree, so nothing under the real /dev or /sys is read.
    EXPECT_EQ(Rows(ScanSerialDevices(fake.Tree())), expected);
}

// Each case starts from a fresh home and a fresh fake tree with only the FTDI adapter plugged, so
// no link made in one case is still there in the next.
TEST(DeviceScan, ComLinksDecideWhatANumberLeadsTo)
{
    struct Case {
        const char* what;
        std::function<void(TempHome&, FakeDevices&)> arrange;
        std::vector<std::string> rows; // "<number> <path below the fake /dev>[ also <numbers>]"
    } cases[] = {
        {"a link takes its number from the map, even dangling",
         [](TempHome& home, FakeDevices&) { home.LinkDevice(33, home.path() + "/gone"); },
         {"0 serial/by-id/" + std::string(kFtdiId)}},
        {"a link to the stable name offers the device by the link's number",
         [](TempHome& home, FakeDevices& fake) {
             // A link to the stable name gives the row the link's number, 5. The number the scan
             // gives the adapter, 33, stays as "also".
             home.LinkDevice(5, fake.dev() + "/serial/by-id/" + kFtdiId);
         },
         {"5 serial/by-id/" + std::string(kFtdiId) + " also 33"}},
        {"several links to one device give one row, by the lowest",
         [](TempHome& home, FakeDevices& fake) {
             // Links 6 and 98 lead to the same adapter, one through its stable name and one
             // through its node. They merge into one row under 6, the lowest number, and 33 and 98
             // become its other numbers.
             home.LinkDevice(6, fake.dev() + "/serial/by-id/" + kFtdiId);
             home.LinkDevice(98, fake.dev() + "/ttyUSB0");
         },
         {"6 serial/by-id/" + std::string(kFtdiId) + " also 33,98"}},
        {"a relative link to a node beyond the map covers it",
         [](TempHome& home, FakeDevices& fake) {
             // The link is made relative to the devices folder, so the scan has to resolve it from
             // there to reach ttyUSB40.
             fake.PlugUsb("ttyUSB40", "Prolific", "PL2303", "");
             home.LinkDevice(200, fs::relative(fake.dev() + "/ttyUSB40", home.devices()).string());
         },
         {"200 ttyUSB40", "0 serial/by-id/" + std::string(kFtdiId) + " also 33"}},
    };
    // Paths are shown relative to the fake /dev so the expected rows don't depend on the temporary
    // folder.
    for (const Case& c : cases) {
        TempHome home;
        FakeDevices fake(home);
        PlugFtdi(fake);
        c.arrange(home, fake);
        std::vector<std::string> rows;
        for (const SerialDevice& d : ScanSerialDevices(fake.Tree()))
            rows.push_back(std::to_string(d.comNumber) + " "
                           + fs::path(d.path).lexically_relative(fake.dev()).string() + Also(d));
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

// New numbers start at 97. A dangling link and a plain file named com98 both count as taken, so
// the next free number is 99.
TEST(DeviceScan, NewNumbersStartAboveTheMapAndBecomeLinks)
{
    TempHome home;
    EXPECT_EQ(FirstFreeComNumber(home.devices()), 97);
    home.LinkDevice(97, home.path() + "/gone"); // a dangling link still holds its number
    std::ofstream(home.devices() + "/com98") << "x";
    EXPECT_EQ(FirstFreeComNumber(home.devices()), 99);

    // The folder does not exist yet. LinkComNumber returns 0 after creating the link, which shows
    // it made the missing folders.
    const std::string fresh = home.path() + "/not-yet/devices";
    EXPECT_EQ(LinkComNumber(fresh, 99, "/dev/serial/by-id/x"), 0);
    EXPECT_EQ(fs::read_symlink(fresh + "/com99"), "/dev/serial/by-id/x");
    // A number that is already linked is refused with EEXIST, and the existing link keeps its
    // target.
    EXPECT_EQ(LinkComNumber(fresh, 99, "/dev/serial/by-id/y"), EEXIST);
    // After this loop every number from 97 to 255 is taken, and 0 means no number is free.
    for (int n = 99; n <= 255; ++n) home.LinkDevice(n, "/nowhere");
    EXPECT_EQ(FirstFreeComNumber(home.devices()), 0);
}

// A link to a plain file or to a folder still gives a row under its number, marked "not a device",
// rather than being dropped.
TEST(DeviceScan, FindsNoDeviceBehindAPlainFileOrFolder)
{
    TempHome home;
    FakeDevices fake(home);
    std::ofstream(home.path() + "/plain") << "x";
    home.LinkDevice(3, home.path() + "/plain");
    home.LinkDevice(4, home.path());
    const std::vector<std::string> expected = {
        "3 | " + home.path() + "/plain | not a device | ",
        "4 | " + home.path() + " | not a device | ",
    };
    EXPECT_EQ(Rows(ScanSerialDevices(fake.Tree())), expected);
}

// The first half scans as a user outside the device's group. The second half has another process
// hold a device, and checks that the holder is named.
TEST(DeviceScan, SaysWhyADeviceWillNotOpen)
{
    TempHome home;
    FakeDevices fake(home);
    PlugFtdi(fake);
    fake.AddBuiltIn("ttyS0", 4);
    const std::string usb = fake.dev() + "/ttyUSB0", uart = fake.dev() + "/ttyS0";

    // A user outside the device's group may not open it.
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(usb.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(usb.c_str(), 0660), 0);
    ASSERT_EQ(::chmod(uart.c_str(), 0666), 0);
    const std::string byId = fake.dev() + "/serial/by-id/" + kFtdiId;
    // The scan runs in a child that has dropped its privileges. The result is empty if the
    // privileges could not be dropped.
    const std::optional<std::string> seen = RunAsUnprivileged([&] {
        std::string rows;
        for (const SerialDevice& d : ScanSerialDevices(fake.Tree()))
            rows += d.problemInShort + " | " + d.problem + "\n";
        return rows;
    });
    ASSERT_TRUE(seen.has_value()) << "the child could not drop its privileges";
    const std::optional<std::string> reasons =
        RunAsUnprivileged([&] { return "no permission | " + DevicePermissionProblem(byId) + "\n"; });
    ASSERT_TRUE(reasons.has_value());
    EXPECT_NE(reasons->find("group root"), std::string::npos) << *reasons;
    // ttyS0 is open to all; ttyUSB0, offered by its stable name, is not.
    EXPECT_EQ(*seen, " | \n" + *reasons) << "rows as the unprivileged user sees them";

    // Another program holding a device is named.
    int ready[2];
    // The pipe lets the parent wait until the child has the device open and locked before the scan
    // runs.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(uart.c_str(), O_RDWR);
        // The child reports 'y' only if both the open and the exclusive flock succeeded. It then
        // waits in pause until it is killed.
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    std::vector<SerialDevice> devices = ScanSerialDevices(fake.Tree());
    // ScanSerialDevices does not look for holders. That is left to AddDeviceHolders.
    EXPECT_EQ(devices.at(0).problem, "") << "holders are looked for apart";
    AddDeviceHolders(devices);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_EQ(ok, 'y');
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices[0].path, uart);
    const std::string expected = "in use by process " + std::to_string(holder) + " (";
    EXPECT_EQ(devices[0].problemInShort.substr(0, expected.size()), expected);
    // The long text reuses the short one from character 10 onward, which is everything after "in
    // use by ". For example, "in use by process 42 (x)" becomes "process 42 (x)" inside the long
    // text.
    EXPECT_EQ(devices[0].problem,
              "Another program holds " + uart + ": " + devices[0].problemInShort.substr(10) + ".");
}

// ---- The dialog ----------------------------------------------------------------------------

QAbstractItemView* ListView(CDialog& d)
{
    // The device list is reached through its Qt view so the tests can click it and read its
    // layout.
    return qobject_cast<QAbstractItemView*>(d.GetDlgItem(IDC_DEVICE_LIST)->widget());
}

std::vector<std::string> ListRows(CDialog& d)
{
    std::vector<std::string> rows;
    CListBox list;
    // A fresh CListBox attached to the dialog's list widget reads the rows the same way the
    // program does.
    list.Attach(d.GetDlgItem(IDC_DEVICE_LIST)->widget(), IDC_DEVICE_LIST);
    for (int i = 0; i < list.GetCount(); ++i) {
        CString text;
        list.GetText(i, text);
        rows.push_back(text.str());
    }
    return rows;
}

int Selected(CDialog& d)
{
    // LB_GETCURSEL gives -1 when no row is selected.
    return static_cast<int>(d.GetDlgItem(IDC_DEVICE_LIST)->SendMessage(LB_GETCURSEL));
}

std::string Text(CDialog& d, int id)
{
    CString text;
    d.GetDlgItem(id)->GetWindowText(text);
    return text.str();
}

// The operator clicks row `row`.
void ClickRow(CDialog& d, int row) { ClickRow(ListView(d), row); }

// Replaces the edit's text as typing does.
void TypeNumber(CDialog& d, const std::string& digits)
{
    // Selecting everything first makes the first key replace the old number. Each digit is then
    // sent as a key press, so the edit's change handling runs the same way it does for typing.
    auto* edit = qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_PORT_NUMBER)->widget());
    edit->setFocus();
    edit->selectAll();
    for (char c : digits) Key(edit, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QLatin1Char(c)));
}

// The settings file the dialog stores the port in, read whole so the tests compare its exact
// contents.
std::string StoredSettings(const TempHome& home) { return ReadWholeFile(home.path() + "/CV_TQ5M"); }

// ttyS1 has no UART and com9 is dangling, so three rows remain. Unnumbered devices show "new" in
// the first cell, and their other numbers appear after "; also" in the description.
TEST(PortSetupDialog, ListsTheDevicesAndSelectsTheStoredPort)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PtyPeer pty;
    PlugFtdi(fake);
    fake.AddBuiltIn("ttyS0", 4);
    fake.AddBuiltIn("ttyS1", 0);
    h.home.LinkDevice(7, pty.slavePath());
    h.home.LinkDevice(9, h.home.path() + "/gone");
    h.StorePort(7);

    const std::string d = fake.dev();
    const std::vector<std::string> expected = {
        "com1\tbuilt-in serial port\t" + d + "/ttyS0",
        "com7\tpseudo-terminal\t" + pty.slavePath(),
        "new\tFTDI FT232R USB UART, serial A1B2C3 (ttyUSB0); also com33\t" + d + "/serial/by-id/" + kFtdiId,
    };
    // The script runs once the dialog is up, so it has to be set before DoModal below is called.
    h.op.InDialog([&](CDialog& dlg) {
        EXPECT_EQ(ListRows(dlg), expected);
        // Port 7 was stored, so its row, row 1, is selected and 7 is filled into the edit.
        EXPECT_EQ(Selected(dlg), 1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "7");
        EXPECT_EQ(Text(dlg, IDC_DEVICES_FOUND), "Devices found:");
        EXPECT_EQ(Text(dlg, IDC_DEVICE_NOTE), pty.slavePath() + "\npseudo-terminal");
        // Assistive technology reads each row's cells apart, without the tabs that place them.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ListView(dlg));
        ASSERT_NE(list, nullptr);
        std::vector<std::string> names;
        // Each accessible child's name joins that row's cells with ", " instead of tabs.
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface* cell = list->child(i))
                names.push_back(cell->text(QAccessible::Name).toStdString());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"com1, built-in serial port, " + d + "/ttyS0",
                                            "com7, pseudo-terminal, " + pty.slavePath(),
                                            "new, FTDI FT232R USB UART, serial A1B2C3 (ttyUSB0); also com33, "
                                                + d + "/serial/by-id/" + kFtdiId}));
        // The focus starts on OK; Tab goes on to Cancel, the number, the list, and back to OK.
        QWidget* at = dlg.widget()->focusWidget();
        EXPECT_EQ(at, dlg.GetDlgItem(IDOK)->widget());
        const int order[] = {IDCANCEL, IDC_PORT_NUMBER, IDC_DEVICE_LIST, IDOK};
        for (int id : order) {
            // Widgets that don't take Tab focus are skipped, so only the real tab stops are
            // compared.
            do at = at->nextInFocusChain();
            while (!(at->focusPolicy() & Qt::TabFocus));
            EXPECT_EQ(at, dlg.GetDlgItem(id)->widget()) << "tab stop " << id;
        }
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(h.op.prompts.size(), 1u);
    EXPECT_EQ(h.op.prompts[0].caption, "Serial Port Setup");
    // Cancel leaves the stored settings exactly as StorePort wrote them, and no com97 link is
    // made.
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=7\n");
    EXPECT_FALSE(fs::is_symlink(h.home.devices() + "/com97"));
}

// The stored port 5 matches no device, so the edit shows 5 with no row selected. Clicking a row
// fills in its number, and typing a number selects the row it leads to.
TEST(PortSetupDialog, ARowFillsTheNumberAndANumberSelectsItsRow)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PtyPeer pty;
    PlugFtdi(fake);
    fake.AddBuiltIn("ttyS0", 4);
    h.home.LinkDevice(7, pty.slavePath());
    h.StorePort(5);

    h.op.InDialog([&](CDialog& dlg) {
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "5");
        EXPECT_EQ(Selected(dlg), -1) << "no device is com5";
        ClickRow(dlg, 2);
        // 97 is the first free number, so it is offered for the unnumbered adapter in row 2.
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "97") << "a new device is offered a number of its own";
        TypeNumber(dlg, "1");
        EXPECT_EQ(Selected(dlg), 0);
        TypeNumber(dlg, "15");
        EXPECT_EQ(Selected(dlg), -1);
        TypeNumber(dlg, "7");
        EXPECT_EQ(Selected(dlg), 1);
        // The adapter's row has "also com33", so typing 33 selects it.
        TypeNumber(dlg, "33");
        EXPECT_EQ(Selected(dlg), 2) << "the number the adapter also answers to";
        // Enter on a row is OK.
        ClickRow(dlg, 1);
        ClickRow(dlg, 0);
        ListView(dlg)->setFocus();
        Key(ListView(dlg), Qt::Key_Return);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=1\n");

    // A double click on a row is OK too.
    h.op.InDialog([&](CDialog& dlg) {
        EXPECT_EQ(Selected(dlg), 0) << "the stored port's row";
        QAbstractItemView* view = ListView(dlg);
        ClickRow(dlg, 0);
        const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
        QMouseEvent click(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &click);
    });
    CPortSetupDlg again;
    EXPECT_EQ(again.DoModal(), IDOK);
    // Choosing row 0 links nothing, so com97 never appears and no message box is shown.
    EXPECT_EQ(again.portNumber, 1);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=1\n");
    EXPECT_FALSE(fs::exists(h.home.devices() + "/com97"));
    EXPECT_TRUE(h.op.MessageTexts().empty());
}

// com97 is already held by a dangling link, so the adapter is offered 98. OK creates com98
// pointing to the adapter's stable name.
TEST(PortSetupDialog, ADeviceWithoutANumberIsLinkedAboveTheMap)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PlugFtdi(fake);
    fake.PlugUsb("ttyUSB1", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001");
    h.home.LinkDevice(97, h.home.path() + "/gone");
    h.StorePort(3);
    const std::string byId = fake.dev() + "/serial/by-id/" + kFtdiId;

    h.op.InDialog([&](CDialog& dlg) {
        ASSERT_EQ(ListRows(dlg).size(), 2u);
        EXPECT_EQ(ListRows(dlg)[1].substr(0, 4), "new\t");
        ClickRow(dlg, 1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "98");
        EXPECT_EQ(Text(dlg, IDC_DEVICE_NOTE),
                  byId + "\nFTDI FT232R USB UART, serial A1B2C3 (ttyUSB0)\nOK links com98 to this name.");
        // Typing its number keeps the new device chosen.
        TypeNumber(dlg, "98");
        EXPECT_EQ(Selected(dlg), 1);
        dlg.OnCommand(IDOK, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.portNumber, 98);
    EXPECT_EQ(fs::read_symlink(h.home.devices() + "/com98"), byId);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=98\n");

    // Next time it is listed by its number; choosing another number links nothing.
    h.op.InDialog([&](CDialog& dlg) {
        const std::vector<std::string> rows = ListRows(dlg);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].substr(0, 6), "com98\t");
        EXPECT_EQ(Selected(dlg), 1);
        ClickRow(dlg, 0);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "34");
        dlg.OnCommand(IDOK, 0);
    });
    CPortSetupDlg next;
    EXPECT_EQ(next.DoModal(), IDOK);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=34\n");
    EXPECT_FALSE(fs::is_symlink(h.home.devices() + "/com99"));
}

// The devices folder is replaced by a plain file, so creating the link fails.
TEST(PortSetupDialog, ALinkThatCannotBeMadeIsReportedAndNothingStored)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PlugFtdi(fake);
    h.StorePort(3);
    fs::remove(h.home.devices());
    std::ofstream(h.home.devices()) << "a file where the folder belongs";

    h.op.InDialog([&](CDialog& dlg) {
        ClickRow(dlg, 0);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "97");
        dlg.OnCommand(IDOK, 0);
        // A failed link keeps the dialog open, and the operator can only cancel.
        EXPECT_FALSE(dlg.IsEnded());
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(h.op.MessageTexts().size(), 1u);
    EXPECT_EQ(h.op.MessageTexts()[0], "Unable to link com97 to " + fake.dev() + "/serial/by-id/" + kFtdiId
                                          + ": " + h.home.devices() + ": Not a directory")
        << "the folder that could not be written is named";
    // Nothing new is stored, and port 3 stays.
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=3\n");
}

// With nothing stored, a single USB adapter is selected and offered 97 when the dialog opens, so
// Enter links it and stores 97. With two adapters, nothing is selected and the edit shows 0, so
// Enter brings up the range message and the settings file stays empty.
TEST(PortSetupDialog, AFirstRunPicksTheOnlyUsbAdapter)
{
    struct Case {
        const char* what;
        int adapters;
        std::string number; // in the edit when the dialog opens
    } cases[] = {
        {"one adapter", 1, "97"},
        {"two adapters", 2, "0"},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        FakeDevices fake(h.home);
        PlugFtdi(fake);
        // The second adapter is given no stable id.
        if (c.adapters == 2) fake.PlugUsb("ttyACM0", "Arduino (www.arduino.cc)", "Uno", "1", "", true);
        fake.AddBuiltIn("ttyS0", 4);
        h.op.InDialog([&](CDialog& dlg) {
            EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), c.number) << c.what;
            if (c.adapters == 1) {
                ASSERT_GE(Selected(dlg), 0) << c.what;
                EXPECT_EQ(ListRows(dlg)[static_cast<size_t>(Selected(dlg))].substr(0, 4), "new\t")
                    << "its stable name";
            } else {
                EXPECT_EQ(Selected(dlg), -1) << c.what;
            }
            dlg.PressEnter();
        });
        CPortSetupDlg dialog;
        const INT_PTR result = dialog.DoModal();
        if (c.adapters == 1) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(fs::read_symlink(h.home.devices() + "/com97"), fake.dev() + "/serial/by-id/" + kFtdiId);
            EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=97\n");
        } else {
            EXPECT_EQ(h.op.MessageTexts(),
                      std::vector<std::string>{"Please enter an integer between 1 and 255."});
            EXPECT_EQ(StoredSettings(h.home), "");
        }
    }
}

// With no devices the dialog shows a single line: the list and the note are hidden, and the dialog
// is less than half the height it has when one device is found.
TEST(PortSetupDialog, NothingFoundIsOneLine)
{
    int compact = 0, full = 0;
    {
        PanelHarness h;
        h.op.InDialog([&](CDialog& dlg) {
            EXPECT_EQ(Text(dlg, IDC_DEVICES_FOUND), "No serial devices found.");
            EXPECT_FALSE(dlg.GetDlgItem(IDC_DEVICE_LIST)->widget()->isVisibleTo(dlg.widget()));
            EXPECT_FALSE(dlg.GetDlgItem(IDC_DEVICE_NOTE)->widget()->isVisibleTo(dlg.widget()));
            const QWidget* label = dlg.GetDlgItem(IDC_DEVICES_FOUND)->widget();
            EXPECT_LE(label->geometry().bottom(), dlg.widget()->height()) << "the line stays inside";
            compact = dlg.widget()->height();
        });
        CPortSetupDlg dialog;
        dialog.DoModal();
    }
    {
        PanelHarness h;
        FakeDevices fake(h.home);
        fake.AddBuiltIn("ttyS0", 4);
        h.op.InDialog([&](CDialog& dlg) {
            EXPECT_EQ(Text(dlg, IDC_DEVICES_FOUND), "Devices found:");
            EXPECT_TRUE(dlg.GetDlgItem(IDC_DEVICE_LIST)->widget()->isVisibleTo(dlg.widget()));
            full = dlg.widget()->height();
        });
        CPortSetupDlg dialog;
        dialog.DoModal();
    }
    EXPECT_GT(compact, 0);
    EXPECT_LT(compact, full / 2);
}

// The open dialog keeps up with devices being plugged in and pulled out and with links being made
// and removed. PumpUntil processes events until the row appears or it gives up.
TEST(PortSetupDialog, FollowsDevicesPluggedAndPulled)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PtyPeer pty;
    fake.AddBuiltIn("ttyS0", 4);
    h.StorePort(1);
    const auto has = [](CDialog& dlg, const std::string& start) {
        for (const std::string& row : ListRows(dlg))
            if (row.rfind(start, 0) == 0) return true;
        return false;
    };

    h.op.InDialog([&](CDialog& dlg) {
        EXPECT_EQ(ListRows(dlg).size(), 1u);
        fake.PlugUsb("ttyUSB1", "FTDI", "FT232R USB UART", "B2", "usb-FTDI_FT232R_USB_UART_B2-if00-port0");
        EXPECT_TRUE(h.PumpUntil([&] {
            return has(dlg, "new\tFTDI FT232R USB UART, serial B2 (ttyUSB1); also com34\t");
        })) << "plugged in";
        EXPECT_EQ(ListRows(dlg).size(), 2u) << "one row for the adapter";
        // The new adapter's row doesn't take the selection away from the stored port's row.
        EXPECT_EQ(Selected(dlg), 0) << "the selection stays on com1";

        h.home.LinkDevice(11, pty.slavePath());
        EXPECT_TRUE(h.PumpUntil([&] { return has(dlg, "com11\t"); })) << "a link made";

        fake.Unplug("ttyUSB1");
        EXPECT_TRUE(h.PumpUntil([&] { return !has(dlg, "new\t"); })) << "pulled out";
        // Only the com1 and com11 rows are left.
        EXPECT_EQ(ListRows(dlg).size(), 2u);

        fs::remove(h.home.devices() + "/com11");
        fake.Unplug("ttyS0");
        EXPECT_TRUE(h.PumpUntil([&] { return Text(dlg, IDC_DEVICES_FOUND) == "No serial devices found."; }));
        EXPECT_EQ(Selected(dlg), -1);
        // When the selected device goes away the selection is cleared, but the number in the edit
        // stays as it was.
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "1") << "the number stays as it was";
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// The number in the edit and the selected row say the same: the row's com number, one it
// also answers to, or the number OK will link to the new device.
void ExpectAgreement(CDialog& dlg, const std::string& when)
{
    // With no row selected there is nothing to agree with, so nothing is checked.
    const int row = Selected(dlg);
    if (row < 0) return;
    const std::string entry = ListRows(dlg).at(static_cast<size_t>(row));
    const std::string number = Text(dlg, IDC_PORT_NUMBER);
    const std::string note = Text(dlg, IDC_DEVICE_NOTE);
    const std::string offer = "OK links com" + number + " to this name.";
    // Examples: "com7\t..." agrees with 7, "...; also com33\t..." agrees with 33, and a "new" row
    // whose note ends "OK links com97 to this name." agrees with 97. The trailing tab keeps "also
    // com3" from matching 33.
    const bool agree = entry.rfind("com" + number + "\t", 0) == 0
                       || entry.find("also com" + number + "\t") != std::string::npos
                       || (entry.rfind("new\t", 0) == 0 && note.size() >= offer.size()
                           && note.compare(note.size() - offer.size(), offer.size(), offer) == 0);
    EXPECT_TRUE(agree) << when << ": " << entry << " selected with " << number;
}

bool HasRow(CDialog& dlg, const std::string& start)
{
    // A row matches when it starts with `start`, because rfind at position 0 only finds a prefix.
    for (const std::string& row : ListRows(dlg))
        if (row.rfind(start, 0) == 0) return true;
    return false;
}

TEST(PortSetupHotPlug, ARestartedSimulatorClearsItsSelectionAndTheNumberReturnsToTheStoredPort)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    // While the simulator's link exists, com1 leads to the simulator. Without it, com1 is this
    // built-in port.
    fake.AddBuiltIn("ttyS0", 4); // what com1 leads to while no link says otherwise
    h.StorePort(5);
    auto first = std::make_unique<CModuleSimulator>();
    first->Start();
    first->LinkAs(1);

    h.op.InDialog([&](CDialog& dlg) {
        ASSERT_TRUE(HasRow(dlg, "com1\tpseudo-terminal\t"));
        ClickRow(dlg, 0);
        // Clicking the simulator's row puts 1 in the edit.
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "1");

        first->Stop(); // takes its link away: com1 is the built-in port again
        EXPECT_TRUE(h.PumpUntil([&] { return HasRow(dlg, "com1\tbuilt-in serial port\t"); }));
        EXPECT_EQ(Selected(dlg), -1) << "the selection does not move to the built-in port";
        // When the selected device disappears, the edit goes back to the stored port, 5.
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "5");

        CModuleSimulator second;
        second.Start();
        second.LinkAs(1);
        EXPECT_TRUE(h.PumpUntil([&] { return HasRow(dlg, "com1\tpseudo-terminal\t"); }));
        // The check waits for the scan to finish, so no later scan can still re-select the row
        // after the checks below.
        EXPECT_TRUE(h.PumpUntil([&] { return !dynamic_cast<CPortSetupDlg&>(dlg).Scanning(); }));
        EXPECT_EQ(Selected(dlg), -1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "5");
        ClickRow(dlg, 0);
        ExpectAgreement(dlg, "the new simulator picked");
        dlg.OnCommand(IDOK, 0);
        EXPECT_TRUE(dlg.IsEnded());
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=1\n");
    // com1 was chosen through an existing link, so no com97 link is made.
    EXPECT_FALSE(fs::is_symlink(h.home.devices() + "/com97"));
}

// The adapter that was picked automatically on a first run is unplugged. Its offered number goes
// with it, and the edit drops back to 0 because no port was stored.
TEST(PortSetupHotPlug, AFirstRunAdapterPulledTakesItsNumberWithIt)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PlugFtdi(fake);

    h.op.InDialog([&](CDialog& dlg) {
        EXPECT_EQ(Selected(dlg), 0);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "97");
        fake.Unplug("ttyUSB0");
        EXPECT_TRUE(h.PumpUntil([&] { return Text(dlg, IDC_DEVICES_FOUND) == "No serial devices found."; }));
        EXPECT_EQ(Selected(dlg), -1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "0") << "no port was stored";
        EXPECT_EQ(Text(dlg, IDC_DEVICE_NOTE), "");

        PlugFtdi(fake);
        EXPECT_TRUE(h.PumpUntil([&] { return ListRows(dlg).size() == 1; })) << "plugged back";
        EXPECT_TRUE(h.PumpUntil([&] { return !dynamic_cast<CPortSetupDlg&>(dlg).Scanning(); }));
        // Plugging it back in shows its row again but doesn't select it, so Enter is refused with
        // the range message.
        EXPECT_EQ(Selected(dlg), -1) << "only the operator picks it again";
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "0");
        dlg.PressEnter();
        EXPECT_FALSE(dlg.IsEnded());
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(h.op.MessageTexts(), std::vector<std::string>{"Please enter an integer between 1 and 255."});
    EXPECT_EQ(StoredSettings(h.home), "");
    EXPECT_FALSE(fs::is_symlink(h.home.devices() + "/com97"));
}

// The operator picks the new adapter and is offered 97, and then another program creates com97. If
// com97 leads elsewhere, the offer moves to 98 and OK links com98. If com97 leads to this adapter,
// its row becomes com97 and OK stores 97 without linking anything.
TEST(PortSetupHotPlug, ANewDevicesNumberIsStoredOnlyWithTheLinkThatLeadsToIt)
{
    struct Case {
        const char* what;
        bool toTheDevice;     // com97 is linked to the chosen device itself, or to another
        std::string number;   // in the edit afterwards
        std::string selected; // the selected row's start afterwards
        std::string byId;     // where com98 leads after OK ("" for nowhere)
    } cases[] = {
        {"another program takes 97 for another device", false, "98", "new\t", "by-id"},
        {"another program links the chosen device as 97", true, "97", "com97\tFTDI", ""},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        FakeDevices fake(h.home);
        PtyPeer other;
        PlugFtdi(fake);
        h.StorePort(3);
        const std::string byId = fake.dev() + "/serial/by-id/" + kFtdiId;
        h.op.InDialog([&](CDialog& dlg) {
            ClickRow(dlg, 0);
            ASSERT_EQ(Text(dlg, IDC_PORT_NUMBER), "97") << c.what;
            // The link goes to the adapter's stable name or to an unrelated pseudo-terminal,
            // depending on the case.
            h.home.LinkDevice(97, c.toTheDevice ? byId : other.slavePath());
            EXPECT_TRUE(h.PumpUntil([&] { return HasRow(dlg, "com97\t"); })) << c.what;
            ASSERT_GE(Selected(dlg), 0) << c.what << ": the selection stays on its device";
            EXPECT_EQ(ListRows(dlg)[static_cast<size_t>(Selected(dlg))].rfind(c.selected, 0), 0u) << c.what;
            EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), c.number) << c.what;
            ExpectAgreement(dlg, c.what);
            dlg.OnCommand(IDOK, 0);
        });
        CPortSetupDlg dialog;
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.what;
        EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=" + c.number + "\n") << c.what;
        if (c.byId.empty())
            EXPECT_FALSE(fs::is_symlink(h.home.devices() + "/com98")) << c.what;
        else
            EXPECT_EQ(fs::read_symlink(h.home.devices() + "/com98"), byId) << c.what;
    }
}

// The product file becomes a FIFO and the manufacturer becomes a link to /dev/zero, so reading
// either one fully would block or never end. The serial is 1 MiB. The row still appears, with a
// shortened serial, and resident memory grows by less than kBoundedGrowthKiB.
TEST(PortSetupDialog, SysfsThatWouldBlockOrNeverEndIsReadNoFurtherThanItMayBe)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PlugFtdi(fake);
    const fs::path usb = fs::canonical(fake.sys() + "/class/tty/ttyUSB0/device").parent_path().parent_path();
    fs::remove(usb / "product");
    ASSERT_EQ(::mkfifo((usb / "product").c_str(), 0644), 0); // opening it for reading would wait
    fs::remove(usb / "manufacturer");
    fs::create_symlink("/dev/zero", usb / "manufacturer"); // reading it would never end
    fs::remove(usb / "serial");
    std::ofstream(usb / "serial") << std::string(1 << 20, 'S'); // a page is all sysfs has

    const long before = ResidentKiB();
    h.op.InDialog([&](CDialog& dlg) {
        ASSERT_EQ(ListRows(dlg).size(), 1u);
        const std::string row = ListRows(dlg)[0];
        // With product and manufacturer unreadable, the row falls back to the description built
        // from the USB ids.
        EXPECT_EQ(row.rfind("new\tUSB device 0403:6001, serial SSSS", 0), 0u) << row;
        EXPECT_LT(row.size(), 1000u) << "the serial is shortened for its row";
        // The check waits for the scan to finish so that any reading of these files happens inside
        // the test.
        EXPECT_TRUE(h.PumpUntil([&] { return !dynamic_cast<CPortSetupDlg&>(dlg).Scanning(); }));
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_LT(ResidentKiB() - before, kBoundedGrowthKiB) << "memory stays where it was";
}

// The layout is only measured after the window is shown and events are processed.
TEST(PortSetupDialog, ColumnsShowEveryTextWholeAndGrowWithTheDialog)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PtyPeer pty;
    fake.PlugUsb("ttyUSB0", "FTDI", "FT232R USB UART", "A10KX2B1",
                 "usb-FTDI_FT232R_USB_UART_A10KX2B1-if00-port0");
    fake.PlugUsb("ttyUSB1", "FTDI", "FT232R USB UART", "A10KX2B2",
                 "usb-FTDI_FT232R_USB_UART_A10KX2B2-if00-port0");
    fake.AddBuiltIn("ttyS0", 4);
    h.home.LinkDevice(7, pty.slavePath());

    h.op.InDialog([&](CDialog& dlg) {
        CListBox list;
        list.Attach(dlg.GetDlgItem(IDC_DEVICE_LIST)->widget(), IDC_DEVICE_LIST);
        QAbstractItemView* view = ListView(dlg);
        QWidget* window = dlg.widget();
        window->show();
        QApplication::processEvents();
        // At the size the dialog opens with, the columns up to what each device is are whole, so
        // the serials differ on screen: the com column and the widest description side by side
        // (with the gaps between columns) fit in the list.
        const std::string widest = "FTDI FT232R USB UART, serial A10KX2B1 (ttyUSB0); also com33";
        const QFontMetrics metrics(view->font());
        // 28 dialog units are converted to pixels and used as the narrowest width of the com
        // column.
        CRect stop{0, 0, 28, 0};
        dlg.MapDialogRect(&stop);
        const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
        // The com column is the wider of the converted stop and "com7" plus two spaces. The widest
        // description comes after it, and together they must fit in the viewport.
        const int descriptionEnd =
            std::max(stop.Width(), metrics.horizontalAdvance(QStringLiteral("com7")) + 2 * gap)
            + metrics.horizontalAdvance(QString::fromStdString(widest));
        EXPECT_LE(descriptionEnd, view->viewport()->width());
        // The horizontal extent goes past the descriptions, so the paths can be scrolled into
        // view.
        EXPECT_GT(list.GetHorizontalExtent(), descriptionEnd) << "the paths follow";
        EXPECT_EQ(ListRows(dlg).size(), 4u);

        // The operator makes it larger: the list takes the room, the note stays below it.
        const QRect listBefore = view->geometry();
        window->resize(window->width() + 200, window->height() + 120);
        QApplication::processEvents();
        // All of the added width and height goes to the list.
        EXPECT_EQ(view->geometry().width(), listBefore.width() + 200);
        EXPECT_EQ(view->geometry().height(), listBefore.height() + 120);
        const QWidget* note = dlg.GetDlgItem(IDC_DEVICE_NOTE)->widget();
        EXPECT_GT(note->geometry().top(), view->geometry().bottom());
        EXPECT_LE(note->geometry().bottom(), window->height());

        // The note holds the selected device's whole path and what it is.
        ClickRow(dlg, 2);
        EXPECT_EQ(Text(dlg, IDC_DEVICE_NOTE),
                  fake.dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX2B1-if00-port0"
                      + "\nFTDI FT232R USB UART, serial A10KX2B1 (ttyUSB0)"
                      + "\nOK links com97 to this name.");
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    dialog.DoModal();
}

// The panel is already connected on the first pseudo-terminal as com1. Choosing com7 from the
// Serial Port command reconnects it there, stores 7, and sends the next command to the second
// pseudo-terminal.
TEST(SerialPortCommand, ChoosingAListedDeviceConnectsToIt)
{
    PanelHarness h;
    PtyPeer first, second;
    h.StartOn(first.slavePath());
    h.home.LinkDevice(7, second.slavePath());
    h.home.LinkDevice(9, h.home.path() + "/gone");

    h.op.InDialog([&](CDialog& dlg) {
        const std::vector<std::string> rows = ListRows(dlg);
        ASSERT_EQ(rows.size(), 2u);
        // The port the panel itself has open is listed with no problem against it.
        EXPECT_EQ(rows[0], "com1\tpseudo-terminal\t" + first.slavePath())
            << "its own port, open, is no problem";
        EXPECT_EQ(rows[1], "com7\tpseudo-terminal\t" + second.slavePath());
        ClickRow(dlg, 1);
        dlg.OnCommand(IDOK, 0);
    });
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com7");
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=7\n");
    // The command's bytes arriving at the second peer show that the panel really switched ports.
    h.panel->SendSimpleCommand(0, 6);
    EXPECT_EQ(second.ReadUntil(5, 2000), "*0,6\r");
}

} // namespace
