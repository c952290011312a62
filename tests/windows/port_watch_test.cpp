// Windows' com ports under Wine (an X server of its own): the device watcher hears ports come
// and go as Windows tells of them (WM_DEVICECHANGE with a port or a com port interface, here
// sent to this thread's top-level windows, as a broadcast reaches them), one report for a burst
// and only while it watches the port map; the "Serial Port Setup" dialog lists the ports of the
// system's port map with what each is, selects the stored one, and follows a port added to the
// map or taken from it while it is open. Wine itself tells of no port coming or going, so the
// announcements here are the test's own.
#include "app/program_identity.h"
#include "com_ports.h"
#include "controls.h"
#include "device_watch.h"
#include "kernel.h"
#include "panel/port_setup_dlg.h"
#include "profile.h"
#include "res/resource.h"
#include "resources.h"
#include "utf16.h"

#include <initguid.h>

#include <dbt.h>
#include <winioctl.h>

#include "port_broadcast.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs what is posted to this thread's windows until nothing is left.
void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Pumps until `done` or five seconds have passed.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// WM_DEVICECHANGE to every top-level window of this thread, as the system's broadcast
// reaches them.
void Tell(WPARAM event, const DEV_BROADCAST_HDR* header)
{
    struct Message {
        WPARAM event;
        LPARAM header;
    } message{event, reinterpret_cast<LPARAM>(header)};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            const auto* m = reinterpret_cast<const Message*>(data);
            SendMessageW(window, WM_DEVICECHANGE, m->event, m->header);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&message));
}

// A port broadcast, as Windows sends it for "COMn".
void TellPort(WPARAM event, const wchar_t* name)
{
    PortBroadcast message(name);
    Tell(event, reinterpret_cast<DEV_BROADCAST_HDR*>(&message.port));
}

// A device interface notification of class `guid`, as a registration for it brings.
void TellInterface(WPARAM event, const GUID& guid)
{
    struct {
        DEV_BROADCAST_DEVICEINTERFACE_W device;
        wchar_t room[128];
    } message{};
    message.device.dbcc_size = sizeof message;
    message.device.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    message.device.dbcc_classguid = guid;
    wcscpy(message.device.dbcc_name,
           L"\\\\?\\USB#VID_0403&PID_6001#A10KX2B0#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
    Tell(event, reinterpret_cast<DEV_BROADCAST_HDR*>(&message.device));
}

// Some other class of devices (made up).
constexpr GUID kOtherInterface = {
    0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}};

// An entry of the system's port map made for a test, gone with the object.
class MapEntry {
public:
    MapEntry(const wchar_t* object, const wchar_t* port)
        : m_object(object)
    {
        HKEY key = nullptr;
        m_made = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                 REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr)
                     == ERROR_SUCCESS
                 && RegSetValueExW(key, object, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                                   static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t)))
                        == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
    }
    ~MapEntry() { Remove(); }
    void Remove()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_SET_VALUE, &key)
            == ERROR_SUCCESS) {
            RegDeleteValueW(key, m_object.c_str());
            RegCloseKey(key);
        }
    }
    bool made() const { return m_made; }

private:
    std::wstring m_object;
    bool m_made = false;
};

class PortWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallTunerHostIdentity();
        InstallResources(&ProgramResources());
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        home = Utf16ToUtf8(base) + "tq5m-port-watch-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(Utf8ToUtf16(home).c_str(), nullptr);
        _wputenv_s(L"TQ5M_HOME", Utf8ToUtf16(home).c_str());
    }
    void TearDown() override
    {
        DeleteFileW(Utf8ToUtf16(home + "\\" + kSettingsFile).c_str());
        RemoveDirectoryW(Utf8ToUtf16(home).c_str());
    }
    std::string home;
};

std::vector<std::string> Rows(CDialog& dialog)
{
    auto& list = static_cast<CListBox&>(*dialog.GetDlgItem(IDC_DEVICE_LIST));
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString text;
        list.GetText(i, text);
        rows.push_back(text.str());
    }
    return rows;
}

bool HasRow(CDialog& dialog, const std::string& start)
{
    for (const std::string& row : Rows(dialog))
        if (row.rfind(start, 0) == 0) return true;
    return false;
}

} // namespace

TEST_F(PortWatch, TheWatcherLooksOnceWhenFullyArmedSoThatNothingBeforeIsMissed)
{
    int reports = 0;
    CDeviceWatcher watcher([&] { ++reports; });
    watcher.Watch({kComPortMap});
    // Registered for the device interfaces when the thread next takes its messages; a port
    // that came before that is found by the one report after it.
    EXPECT_EQ(reports, 0);
    Pump();
    EXPECT_EQ(reports, 1);
    Pump();
    EXPECT_EQ(reports, 1);
}

TEST_F(PortWatch, TheWatcherReportsPortsComingAndGoingOnceForABurst)
{
    int reports = 0;
    CDeviceWatcher watcher([&] { ++reports; });
    watcher.Watch({kComPortMap});
    Pump(); // its first look (above)
    reports = 0;
    // One device: its com port interface, then its port.
    TellInterface(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_COMPORT);
    TellPort(DBT_DEVICEARRIVAL, L"COM7");
    Pump();
    EXPECT_EQ(reports, 1);
    TellPort(DBT_DEVICEREMOVECOMPLETE, L"COM7");
    Pump();
    EXPECT_EQ(reports, 2);

    // Other devices and other news pass by.
    TellInterface(DBT_DEVICEARRIVAL, kOtherInterface);
    Tell(DBT_DEVNODES_CHANGED, nullptr);
    Tell(DBT_DEVICEARRIVAL, nullptr);
    Pump();
    EXPECT_EQ(reports, 2);

    // Not watching the port map: nothing reported.
    watcher.Clear();
    TellPort(DBT_DEVICEARRIVAL, L"COM7");
    Pump();
    EXPECT_EQ(reports, 2);
    watcher.Watch({"C:\\somewhere"});
    TellPort(DBT_DEVICEARRIVAL, L"COM7");
    Pump();
    EXPECT_EQ(reports, 2);
    watcher.Watch({"C:\\somewhere", kComPortMap});
    TellPort(DBT_DEVICEARRIVAL, L"COM7");
    Pump();
    EXPECT_EQ(reports, 3);
}

TEST_F(PortWatch, TheSetupDialogListsTheMapsPortsAndFollowsOnesComingAndGoing)
{
    MapEntry stored(L"\\Device\\TQ5MTest0", L"COM41");
    ASSERT_TRUE(stored.made()) << "cannot add to the port map";
    ASSERT_TRUE(WritePrivateProfileStringA(kPortSection, kPortKey, "41", kSettingsFile));

    CPortSetupDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_PORT_SETUP, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return !dialog.Scanning(); }));
    // Every port of the map, in order, each with what it is.
    std::vector<std::pair<int, std::wstring>> listed = ListedComPorts();
    const std::vector<SerialDevice>& devices = dialog.Devices();
    ASSERT_EQ(devices.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(devices[i].path);
        EXPECT_EQ(devices[i].comNumber, listed[i].first);
        EXPECT_EQ(devices[i].path, "COM" + std::to_string(listed[i].first));
        EXPECT_EQ(devices[i].node, Utf16ToUtf8(listed[i].second));
        EXPECT_FALSE(devices[i].description.empty());
        std::printf("listed under this system: %s\n", Rows(dialog).at(i).c_str());
    }
    // A port no device of the system's describes says where the map has it.
    EXPECT_TRUE(HasRow(dialog, "com41\tserial port \\Device\\TQ5MTest0\tCOM41"))
        << ::testing::PrintToString(Rows(dialog));
    // The stored port is selected.
    auto& list = static_cast<CListBox&>(*dialog.GetDlgItem(IDC_DEVICE_LIST));
    ASSERT_GE(list.GetCurSel(), 0);
    EXPECT_EQ(devices.at(static_cast<size_t>(list.GetCurSel())).comNumber, 41);

    // A port comes while the dialog is open, and goes again.
    MapEntry added(L"\\Device\\TQ5MTest1", L"COM42");
    ASSERT_TRUE(added.made());
    TellPort(DBT_DEVICEARRIVAL, L"COM42");
    EXPECT_TRUE(PumpUntil([&] { return HasRow(dialog, "com42\t"); }))
        << ::testing::PrintToString(Rows(dialog));
    EXPECT_EQ(devices.at(static_cast<size_t>(list.GetCurSel())).comNumber, 41) << "the selection stays";
    added.Remove();
    TellInterface(DBT_DEVICEREMOVECOMPLETE, GUID_DEVINTERFACE_COMPORT);
    EXPECT_TRUE(PumpUntil([&] { return !HasRow(dialog, "com42\t"); }))
        << ::testing::PrintToString(Rows(dialog));

    // The stored port goes: the selection with it.
    stored.Remove();
    TellPort(DBT_DEVICEREMOVECOMPLETE, L"COM41");
    EXPECT_TRUE(PumpUntil([&] { return !HasRow(dialog, "com41\t"); }))
        << ::testing::PrintToString(Rows(dialog));
    EXPECT_EQ(list.GetCurSel(), static_cast<int>(LB_ERR));
    dialog.DestroyWindow();
}
