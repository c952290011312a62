// Choosing the port from the devices present: what the scan finds in a made-up /dev and /sys,
// and the setup dialog's list, its selection, new links and hot-plugging.
#include "app/port_setup_dlg.h"
#include "device_facts.h"
#include "profile.h"
#include "res/resource.h"
#include "serial_devices.h"
#include "support/operator_input.h"
#include "support/panel_fixture.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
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

// A /dev and /sys made up below the test's home, laid out as the kernel and udev lay them out:
// a tty's class entry leads to its place under the device that carries it.
class FakeDevices {
public:
    explicit FakeDevices(const TempHome& home)
        : m_home(home),
          m_root(home.deviceTree())
    {
        fs::create_directories(dev() + "/serial/by-id");
        fs::create_directories(sys() + "/class/tty");
    }

    std::string dev() const { return m_root + "/dev"; }
    std::string sys() const { return m_root + "/sys"; }
    DeviceTree Tree() const { return {m_home.devices(), dev(), sys()}; }

    // A USB adapter: the USB device with its maker, product and serial number, its tty below
    // the interface (an ACM modem's directly, a usb-serial port's below the port), the node,
    // and the by-id name when one is given.
    void PlugUsb(const std::string& node, const std::string& maker, const std::string& product,
                 const std::string& serial, const std::string& byId = {}, bool acm = false)
    {
        const std::string usb = "1-" + std::to_string(++m_ports);
        const fs::path device = fs::path(sys()) / "devices/pci0000:00/0000:00:14.0/usb1" / usb;
        const fs::path interface = device / (usb + ":1.0");
        Write(device / "idVendor", acm ? "2341" : "0403");
        Write(device / "idProduct", acm ? "0043" : "6001");
        if (!maker.empty()) Write(device / "manufacturer", maker);
        if (!product.empty()) Write(device / "product", product);
        if (!serial.empty()) Write(device / "serial", serial);
        const fs::path tty = acm ? interface / "tty" / node : interface / node / "tty" / node;
        fs::create_directories(tty);
        fs::create_directory_symlink(acm ? "../../../" + usb + ":1.0" : "../../../" + node, tty / "device");
        Write(tty / "dev", "188:0");
        fs::create_directory_symlink(fs::relative(tty, fs::path(sys()) / "class/tty"), ClassEntry(node));
        Write(fs::path(dev()) / node, "");
        if (!byId.empty()) fs::create_symlink("../../" + node, fs::path(dev()) / "serial/by-id" / byId);
        m_usb[node] = device;
    }

    // A built-in port: its tty under the platform device, with the UART type sysfs reports.
    void AddBuiltIn(const std::string& node, int uartType)
    {
        const fs::path tty = fs::path(sys()) / "devices/platform/serial8250/tty" / node;
        Write(tty / "type", std::to_string(uartType));
        fs::create_directory_symlink("../../../serial8250", tty / "device");
        fs::create_directory_symlink(fs::relative(tty, fs::path(sys()) / "class/tty"), ClassEntry(node));
        Write(fs::path(dev()) / node, "");
    }

    // Pulls a device out: its node and by-id names go, then what sysfs had of it.
    void Unplug(const std::string& node)
    {
        const fs::path nodePath = fs::path(dev()) / node;
        for (const auto& entry : fs::directory_iterator(fs::path(dev()) / "serial/by-id"))
            if (fs::read_symlink(entry.path()).filename() == node) fs::remove(entry.path());
        fs::remove(nodePath);
        fs::remove(ClassEntry(node));
        if (auto found = m_usb.find(node); found != m_usb.end()) fs::remove_all(found->second);
    }

    static void Write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

private:
    fs::path ClassEntry(const std::string& node) const { return fs::path(sys()) / "class/tty" / node; }

    const TempHome& m_home;
    std::string m_root;
    int m_ports = 0;
    std::map<std::string, fs::path> m_usb;
};

constexpr const char* kFtdiId = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
constexpr const char* kArduinoId = "usb-Arduino__www.arduino.cc__0043_8573632383835-if00";

void PlugFtdi(FakeDevices& fake, const std::string& node = "ttyUSB0")
{
    fake.PlugUsb(node, "FTDI", "FT232R USB UART", "A1B2C3", kFtdiId);
}

// A row as one line: number, path, what it is, the problem, and whether it is a USB adapter.
std::string Row(const SerialDevice& d)
{
    return std::to_string(d.comNumber) + " | " + d.path + " | " + d.description + " | " + d.problem
           + (d.usbAdapter ? " | usb" : "") + (d.stableName ? " | stable" : "");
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
    TempHome home;
    FakeDevices fake(home);
    PtyPeer pty;
    PlugFtdi(fake);
    fake.PlugUsb("ttyACM0", "Arduino (www.arduino.cc)", "Uno", "8573632383835", kArduinoId, true);
    fake.PlugUsb("ttyUSB40", "Prolific Technology Inc.", "USB-Serial Controller", "");
    fake.PlugUsb("ttyUSB41", "", "", "");
    fake.AddBuiltIn("ttyS0", 4);
    fake.AddBuiltIn("ttyS1", 0);                   // a node with no UART behind it
    FakeDevices::Write(fake.dev() + "/ttyS2", ""); // a node sysfs says nothing of
    home.LinkDevice(7, pty.slavePath());
    home.LinkDevice(9, home.path() + "/gone"); // dangling
    home.LinkDevice(300, pty.slavePath());     // beyond what the dialog takes

    const std::string d = fake.dev();
    const std::vector<std::string> expected = {
        "1 | " + d + "/ttyS0 | built-in serial port | ",
        "7 | " + pty.slavePath() + " | pseudo-terminal | ",
        "33 | " + d + "/ttyUSB0 | FTDI FT232R USB UART, serial A1B2C3 |  | usb",
        "65 | " + d + "/ttyACM0 | Arduino (www.arduino.cc) Uno, serial 8573632383835 |  | usb",
        "0 | " + d + "/serial/by-id/" + kArduinoId
            + " | Arduino (www.arduino.cc) Uno, serial 8573632383835 (ttyACM0) |  | usb | stable",
        "0 | " + d + "/serial/by-id/" + kFtdiId
            + " | FTDI FT232R USB UART, serial A1B2C3 (ttyUSB0) |  | usb | stable",
        "0 | " + d + "/ttyUSB40 | Prolific Technology Inc. USB-Serial Controller |  | usb",
        "0 | " + d + "/ttyUSB41 | USB device 0403:6001 |  | usb",
    };
    EXPECT_EQ(Rows(ScanSerialDevices(fake.Tree())), expected);
}

TEST(DeviceScan, ComLinksDecideWhatANumberLeadsTo)
{
    struct Case {
        const char* what;
        std::function<void(TempHome&, FakeDevices&)> arrange;
        std::vector<std::string> rows; // "<number> <path below the fake /dev>"
    } cases[] = {
        {"a link takes its number from the map, even dangling",
         [](TempHome& home, FakeDevices&) { home.LinkDevice(33, home.path() + "/gone"); },
         {"0 serial/by-id/" + std::string(kFtdiId)}},
        {"a link to the stable name covers it",
         [](TempHome& home, FakeDevices& fake) {
             home.LinkDevice(5, fake.dev() + "/serial/by-id/" + kFtdiId);
         },
         {"5 serial/by-id/" + std::string(kFtdiId), "33 ttyUSB0"}},
        {"a relative link to a node beyond the map covers it",
         [](TempHome& home, FakeDevices& fake) {
             fake.PlugUsb("ttyUSB40", "Prolific", "PL2303", "");
             home.LinkDevice(200, fs::relative(fake.dev() + "/ttyUSB40", home.devices()).string());
         },
         {"33 ttyUSB0", "200 ttyUSB40", "0 serial/by-id/" + std::string(kFtdiId)}},
    };
    for (const Case& c : cases) {
        TempHome home;
        FakeDevices fake(home);
        PlugFtdi(fake);
        c.arrange(home, fake);
        std::vector<std::string> rows;
        for (const SerialDevice& d : ScanSerialDevices(fake.Tree()))
            rows.push_back(std::to_string(d.comNumber) + " "
                           + fs::path(d.path).lexically_relative(fake.dev()).string());
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(DeviceScan, NewNumbersStartAboveTheMapAndBecomeLinks)
{
    TempHome home;
    EXPECT_EQ(FirstFreeComNumber(home.devices()), 97);
    home.LinkDevice(97, home.path() + "/gone"); // a dangling link still holds its number
    std::ofstream(home.devices() + "/com98") << "x";
    EXPECT_EQ(FirstFreeComNumber(home.devices()), 99);

    const std::string fresh = home.path() + "/not-yet/devices";
    EXPECT_EQ(LinkComNumber(fresh, 99, "/dev/serial/by-id/x"), 0);
    EXPECT_EQ(fs::read_symlink(fresh + "/com99"), "/dev/serial/by-id/x");
    EXPECT_EQ(LinkComNumber(fresh, 99, "/dev/serial/by-id/y"), EEXIST);
    for (int n = 99; n <= 255; ++n) home.LinkDevice(n, "/nowhere");
    EXPECT_EQ(FirstFreeComNumber(home.devices()), 0);
}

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
    const std::optional<std::string> seen = RunAsUnprivileged([&] {
        std::string rows;
        for (const SerialDevice& d : ScanSerialDevices(fake.Tree()))
            rows += d.problemInShort + " | " + d.problem + "\n";
        return rows;
    });
    ASSERT_TRUE(seen.has_value()) << "the child could not drop its privileges";
    const std::optional<std::string> reasons = RunAsUnprivileged([&] {
        return "no permission | " + DevicePermissionProblem(usb) + "\nno permission | "
               + DevicePermissionProblem(byId) + "\n";
    });
    ASSERT_TRUE(reasons.has_value());
    EXPECT_NE(reasons->find("group root"), std::string::npos) << *reasons;
    // ttyS0 is open to all; ttyUSB0 and its stable name are not.
    EXPECT_EQ(*seen, " | \n" + *reasons) << "rows as the unprivileged user sees them";

    // Another program holding a device is named.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(uart.c_str(), O_RDWR);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const std::vector<SerialDevice> devices = ScanSerialDevices(fake.Tree());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_EQ(ok, 'y');
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices[0].path, uart);
    const std::string expected = "in use by process " + std::to_string(holder) + " (";
    EXPECT_EQ(devices[0].problemInShort.substr(0, expected.size()), expected);
    EXPECT_EQ(devices[0].problem,
              "Another program holds " + uart + ": " + devices[0].problemInShort.substr(10) + ".");
}

// ---- The dialog ----------------------------------------------------------------------------

QAbstractItemView* ListView(CDialog& d)
{
    return qobject_cast<QAbstractItemView*>(d.GetDlgItem(IDC_DEVICE_LIST)->widget());
}

std::vector<std::string> ListRows(CDialog& d)
{
    std::vector<std::string> rows;
    CListBox list;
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
    auto* edit = qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_PORT_NUMBER)->widget());
    edit->setFocus();
    edit->selectAll();
    for (char c : digits) Key(edit, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QLatin1Char(c)));
}

std::string StoredSettings(const TempHome& home) { return ReadWholeFile(home.path() + "/CV_TQ5M"); }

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
        "com1\t" + d + "/ttyS0\tbuilt-in serial port",
        "com7\t" + pty.slavePath() + "\tpseudo-terminal",
        "com33\t" + d + "/ttyUSB0\tFTDI FT232R USB UART, serial A1B2C3",
        "new\t" + d + "/serial/by-id/" + kFtdiId + "\tFTDI FT232R USB UART, serial A1B2C3 (ttyUSB0)",
    };
    h.op.InDialog([&](CDialog& dlg) {
        EXPECT_EQ(ListRows(dlg), expected);
        EXPECT_EQ(Selected(dlg), 1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "7");
        EXPECT_EQ(Text(dlg, IDC_DEVICES_FOUND), "Devices found:");
        EXPECT_EQ(Text(dlg, IDC_DEVICE_NOTE), "");
        // Columns may be cut short; the whole row shows when the mouse rests on it.
        EXPECT_EQ(ListView(dlg)->model()->index(1, 0).data(Qt::ToolTipRole).toString().toStdString(),
                  "com7   " + pty.slavePath() + "   pseudo-terminal");
        // The focus starts on OK; Tab goes on to Cancel, the number, the list, and back to OK.
        QWidget* at = dlg.widget()->focusWidget();
        EXPECT_EQ(at, dlg.GetDlgItem(IDOK)->widget());
        const int order[] = {IDCANCEL, IDC_PORT_NUMBER, IDC_DEVICE_LIST, IDOK};
        for (int id : order) {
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
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=7\n");
    EXPECT_FALSE(fs::is_symlink(h.home.devices() + "/com97"));
}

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
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "33");
        TypeNumber(dlg, "1");
        EXPECT_EQ(Selected(dlg), 0);
        TypeNumber(dlg, "15");
        EXPECT_EQ(Selected(dlg), -1);
        TypeNumber(dlg, "7");
        EXPECT_EQ(Selected(dlg), 1);
        // Enter on a row is OK.
        ClickRow(dlg, 2);
        ListView(dlg)->setFocus();
        Key(ListView(dlg), Qt::Key_Return);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=33\n");

    // A double click on a row is OK too.
    h.op.InDialog([&](CDialog& dlg) {
        EXPECT_EQ(Selected(dlg), 2) << "the stored port's row";
        QAbstractItemView* view = ListView(dlg);
        ClickRow(dlg, 0);
        const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
        QMouseEvent click(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &click);
    });
    CPortSetupDlg again;
    EXPECT_EQ(again.DoModal(), IDOK);
    EXPECT_EQ(again.portNumber, 1);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=1\n");
    EXPECT_TRUE(h.op.MessageTexts().empty());
}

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
        ASSERT_EQ(ListRows(dlg).size(), 3u);
        EXPECT_EQ(ListRows(dlg)[2].substr(0, 4), "new\t");
        ClickRow(dlg, 2);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "98");
        EXPECT_EQ(Text(dlg, IDC_DEVICE_NOTE), "OK links com98 to " + byId);
        // Typing its number keeps the new device chosen.
        TypeNumber(dlg, "98");
        EXPECT_EQ(Selected(dlg), 2);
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
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2].substr(0, 6), "com98\t");
        EXPECT_EQ(Selected(dlg), 2);
        ClickRow(dlg, 1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "34");
        dlg.OnCommand(IDOK, 0);
    });
    CPortSetupDlg next;
    EXPECT_EQ(next.DoModal(), IDOK);
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=34\n");
    EXPECT_FALSE(fs::is_symlink(h.home.devices() + "/com99"));
}

TEST(PortSetupDialog, ALinkThatCannotBeMadeIsReportedAndNothingStored)
{
    PanelHarness h;
    FakeDevices fake(h.home);
    PlugFtdi(fake);
    h.StorePort(3);
    fs::remove(h.home.devices());
    std::ofstream(h.home.devices()) << "a file where the folder belongs";

    h.op.InDialog([&](CDialog& dlg) {
        ClickRow(dlg, 1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "97");
        dlg.OnCommand(IDOK, 0);
        EXPECT_FALSE(dlg.IsEnded());
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(h.op.MessageTexts().size(), 1u);
    EXPECT_EQ(h.op.MessageTexts()[0],
              "Unable to link com97 to " + fake.dev() + "/serial/by-id/" + kFtdiId + ": Not a directory");
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=3\n");
}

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
        EXPECT_TRUE(h.PumpUntil([&] { return has(dlg, "com34\t") && has(dlg, "new\t"); })) << "plugged in";
        EXPECT_EQ(Selected(dlg), 0) << "the selection stays on com1";

        h.home.LinkDevice(11, pty.slavePath());
        EXPECT_TRUE(h.PumpUntil([&] { return has(dlg, "com11\t"); })) << "a link made";

        fake.Unplug("ttyUSB1");
        EXPECT_TRUE(h.PumpUntil([&] { return !has(dlg, "com34\t") && !has(dlg, "new\t"); })) << "pulled out";
        EXPECT_EQ(ListRows(dlg).size(), 2u);

        fs::remove(h.home.devices() + "/com11");
        fake.Unplug("ttyS0");
        EXPECT_TRUE(h.PumpUntil([&] { return Text(dlg, IDC_DEVICES_FOUND) == "No serial devices found."; }));
        EXPECT_EQ(Selected(dlg), -1);
        EXPECT_EQ(Text(dlg, IDC_PORT_NUMBER), "1") << "the number stays as it was";
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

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
        EXPECT_EQ(rows[0], "com1\t" + first.slavePath() + "\tpseudo-terminal")
            << "its own port, open, is no problem";
        EXPECT_EQ(rows[1], "com7\t" + second.slavePath() + "\tpseudo-terminal");
        ClickRow(dlg, 1);
        dlg.OnCommand(IDOK, 0);
    });
    h.Command(ID_SETTINGS_SERIAL_PORT);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com7");
    EXPECT_EQ(StoredSettings(h.home), "[Commport]\nPort=7\n");
    h.panel->SendSimpleCommand(0, 6);
    EXPECT_EQ(second.ReadUntil(5, 2000), "*0,6\r");
}

} // namespace
