// The port setup dialog, the port choice and the "Serial Port" command of the panel.
#include "port_setup_dlg.h"

#include "ddx.h"
#include "device_watch.h"
#include "foreign_text.h"
#include "kernel.h"
#include "panel/control_panel_dlg.h"
#include "profile.h"
#include "res/resource.h"
#include "resources.h"

#include <set>

namespace {
// Columns of the device list: com number, path, what it is (dialog units).
constexpr int kDeviceTabStops[] = {28, 105};
// The dialog's height when no device is there: the one line that says so.
constexpr int kCompactHeight = 56;

std::string RowText(const SerialDevice& d)
{
    // The columns are tab-separated: what the system names goes in as foreign text, whose tabs
    // cannot make a column of their own.
    std::string text = d.comNumber ? "com" + std::to_string(d.comNumber) : "new";
    text += "\t" + ForeignText(d.path) + "\t" + ForeignText(d.description);
    if (!d.problemInShort.empty()) text += "; " + ForeignText(d.problemInShort);
    return text;
}

// A decimal number and nothing else; 0 otherwise.
int TypedNumber(const CString& text)
{
    const char* p = text;
    int n = 0;
    for (; *p >= '0' && *p <= '9' && n < 100000; ++p) n = n * 10 + (*p - '0');
    return *p == '\0' ? n : 0;
}
} // namespace

using D = CPortSetupDlg;
const MessageMapEntry CPortSetupDlg::kMessageMap[] = {
    {IDC_DEVICE_LIST, LBN_SELCHANGE, Handler(&D::OnSelectDevice)},
    {IDC_DEVICE_LIST, LBN_DBLCLK, Handler(&D::OnChooseDevice)},
    {IDC_PORT_NUMBER, EN_CHANGE, Handler(&D::OnNumberEdited)},
    {0, 0, nullptr},
};

const MessageMapEntry* CPortSetupDlg::GetMessageMap() const { return kMessageMap; }

CPortSetupDlg::CPortSetupDlg(CWnd* parent)
    : CDialog(IDD_PORT_SETUP, parent),
      portNumber(static_cast<int>(GetPrivateProfileIntA(kPortSection, kPortKey, 0, kSettingsFile))),
      m_tree(DeviceTree::System())
{
}

CPortSetupDlg::~CPortSetupDlg() = default;

void CPortSetupDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_DEVICE_LIST, m_deviceList);
    DDX_Text(dx, IDC_PORT_NUMBER, portNumber);
    DDV_MinMaxInt(dx, portNumber, 1, 255);
}

BOOL CPortSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_deviceList.SetTabStops(static_cast<int>(std::size(kDeviceTabStops)), kDeviceTabStops);
    m_watcher = std::make_unique<CDeviceWatcher>([this] { RefreshDevices(); });
    RefreshDevices();

    // The stored port's row is selected by now, as the number in the edit selects its row. On
    // a first run with one USB adapter there, that adapter is, by its stable name if it has one.
    if (portNumber != 0) return TRUE;
    int adapterRow = -1;
    std::set<std::string> adapters;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const SerialDevice& d = m_devices[i];
        if (!d.usbAdapter) continue;
        adapters.insert(d.node);
        if (adapterRow < 0 || (d.stableName && !m_devices[static_cast<size_t>(adapterRow)].stableName))
            adapterRow = static_cast<int>(i);
    }
    if (adapters.size() == 1) SelectDevice(adapterRow);
    return TRUE;
}

void CPortSetupDlg::OnDestroy() { m_watcher.reset(); }

void CPortSetupDlg::RefreshDevices()
{
    const int previous = m_deviceList.GetCurSel();
    const std::string selectedPath = previous >= 0 && previous < static_cast<int>(m_devices.size())
                                         ? m_devices[static_cast<size_t>(previous)].path
                                         : std::string();
    m_devices = ScanSerialDevices(m_tree);
    m_watcher->Watch(DeviceFoldersToWatch(m_tree));

    m_deviceList.ResetContent();
    int row = -1;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        m_deviceList.AddString(RowText(m_devices[i]).c_str());
        if (!selectedPath.empty() && m_devices[i].path == selectedPath) row = static_cast<int>(i);
    }
    if (row >= 0)
        m_deviceList.SetCurSel(row);
    else
        OnNumberEdited(); // the row of the number in the edit, if any

    // Nothing found: one line says so, and the dialog keeps to its first part.
    const bool found = !m_devices.empty();
    GetDlgItem(IDC_DEVICES_FOUND)->SetWindowText(found ? "Devices found:" : "No serial devices found.");
    m_deviceList.ShowWindow(found ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDC_DEVICE_NOTE)->ShowWindow(found ? SW_SHOW : SW_HIDE);
    if (const DialogTemplate* t = FindDialogTemplate(IDD_PORT_SETUP)) {
        CRect size{0, 0, t->cx, found ? t->cy : kCompactHeight};
        MapDialogRect(&size);
        SetWindowPos(nullptr, 0, 0, size.Width(), size.Height(), SWP_NOMOVE | SWP_NOZORDER);
    }
    ShowNote();
}

void CPortSetupDlg::SelectDevice(int row)
{
    m_deviceList.SetCurSel(row);
    OnSelectDevice();
}

void CPortSetupDlg::OnSelectDevice()
{
    const int row = m_deviceList.GetCurSel();
    if (row < 0 || row >= static_cast<int>(m_devices.size())) return;
    const SerialDevice& d = m_devices[static_cast<size_t>(row)];
    if (!d.comNumber) {
        m_offeredNumber = FirstFreeComNumber(m_tree.devices);
        m_offeredPath = d.path;
    }
    if (const int number = d.comNumber ? d.comNumber : m_offeredNumber)
        GetDlgItem(IDC_PORT_NUMBER)->SetWindowText(FormatString("%d", number));
    ShowNote();
}

void CPortSetupDlg::OnChooseDevice()
{
    if (m_deviceList.GetCurSel() >= 0) OnOK();
}

void CPortSetupDlg::OnNumberEdited()
{
    CString text;
    GetDlgItem(IDC_PORT_NUMBER)->GetWindowText(text);
    const int typed = TypedNumber(text);
    int row = -1;
    for (size_t i = 0; i < m_devices.size() && row < 0; ++i) {
        const SerialDevice& d = m_devices[i];
        // The number offered to a new device selects that device again.
        const bool offered = !d.comNumber && d.path == m_offeredPath && typed == m_offeredNumber;
        if (typed != 0 && (d.comNumber == typed || offered)) row = static_cast<int>(i);
    }
    m_deviceList.SetCurSel(row);
    ShowNote();
}

const SerialDevice* CPortSetupDlg::SelectedNewDevice()
{
    const int row = m_deviceList.GetCurSel();
    if (row < 0 || row >= static_cast<int>(m_devices.size())) return nullptr;
    const SerialDevice& d = m_devices[static_cast<size_t>(row)];
    return d.comNumber || d.path != m_offeredPath ? nullptr : &d;
}

void CPortSetupDlg::ShowNote()
{
    std::string note;
    const int row = m_deviceList.GetCurSel();
    if (const SerialDevice* d = SelectedNewDevice()) {
        note = m_offeredNumber
                   ? "OK links com" + std::to_string(m_offeredNumber) + " to " + ForeignText(d->path)
                   : "Every com number up to 255 is taken.";
    } else if (row >= 0 && row < static_cast<int>(m_devices.size())) {
        // What the system says of a device names its paths and programs, text from anywhere.
        note = ForeignText(m_devices[static_cast<size_t>(row)].problem, 2 * kShownChars);
    }
    GetDlgItem(IDC_DEVICE_NOTE)->SetWindowText(note.c_str());
}

void CPortSetupDlg::OnOK()
{
    if (!UpdateData(TRUE)) return;
    if (const SerialDevice* d = SelectedNewDevice(); d && portNumber == m_offeredNumber) {
        // The number is taken now, as late as possible: another program may have linked one.
        const int number = FirstFreeComNumber(m_tree.devices);
        const int error = number ? LinkComNumber(m_tree.devices, number, d->path)
                                 : SystemErrorOfKind(SystemErrorKind::Exists);
        if (error != 0) {
            MessageBox(FormatString("Unable to link com%d to %s: %s", number ? number : m_offeredNumber,
                                    ForeignText(d->path, kWholeText).c_str(), SystemErrorText(error).c_str()),
                       "ERROR", MB_OK);
            return;
        }
        portNumber = number;
        GetDlgItem(IDC_PORT_NUMBER)->SetWindowText(FormatString("%d", portNumber));
    }
    if (!WritePrivateProfileStringA(kPortSection, kPortKey, FormatString("%d", portNumber), kSettingsFile)) {
        // The port still serves this run; the operator learns why it will be asked again.
        const CString reason = SystemErrorText(LastSystemError());
        const CString path = ProfileFilePath(kSettingsFile);
        MessageBox(FormatString("Unable to store the port number in %s: %s\n"
                                "The port is used until the program ends.",
                                static_cast<const char*>(path), static_cast<const char*>(reason)),
                   nullptr, MB_OK);
    }
    CDialog::OnOK();
}

int CControlPanelDlg::ChoosePort(int ask)
{
    CPortSetupDlg setup;
    if (ask || setup.portNumber == 0) {
        if (setup.DoModal() != IDOK) return 0;
    }
    serialPort.portName = FormatString("com%d", setup.portNumber);
    return 1;
}

void CControlPanelDlg::OnSerialPort()
{
    if (!ChoosePort(1)) return;
    ConnectPort(serialPort.portName);
    UpdateTitle();
}
