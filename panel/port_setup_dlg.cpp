// The port setup dialog, the port choice and the "Serial Port" command of the panel.
#include "port_setup_dlg.h"

#include "background_task.h"
#include "ddx.h"
#include "device_rows.h"
#include "device_watch.h"
#include "foreign_text.h"
#include "kernel.h"
#include "panel/control_panel_dlg.h"
#include "profile.h"
#include "res/resource.h"
#include "resources.h"

#include <algorithm>
#include <optional>

namespace {
// Columns of the device list at the least: com number, what it is (dialog units). Each is as
// wide as its widest entry needs.
constexpr int kDeviceTabStops[] = {28, 105};
// The dialog's height when no device is there: the one line that says so.
constexpr int kCompactHeight = 56;
// Margins around the list and the note (dialog units), and the note's height: five lines.
constexpr int kMargin = 10;
constexpr int kRightMargin = 7;
constexpr int kNoteGap = 3;
constexpr int kNoteHeight = 40;
// Rows the template's list shows, and how many the dialog opens tall enough for.
constexpr int kTemplateRows = 6;
constexpr int kRowsShown = 12;

// A decimal number and nothing else; 0 otherwise.
int TypedNumber(const CString& text)
{
    const char* p = text;
    int n = 0;
    for (; *p >= '0' && *p <= '9' && n < 100000; ++p) n = n * 10 + (*p - '0');
    return *p == '\0' ? n : 0;
}

// The same device in two scans: the same node reached by the same path.
bool SameDevice(const SerialDevice& a, const SerialDevice& b) { return a.node == b.node && a.path == b.path; }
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
      m_tree(DeviceTree::System()),
      m_storedPort(portNumber)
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
    // The devices are there when the dialog shows: the first look is made here, without asking
    // who holds them (a pass over every process); the scan's thread adds that, and looks
    // again on every change of the folders.
    m_scan = std::make_unique<CBackgroundTask>([this](CBackgroundTask& task) { Scan(task); });
    m_watcher = std::make_unique<CDeviceWatcher>([this] { m_scan->Start(); });
    ShowDevices(Prepare(ScanSerialDevices(m_tree)));
    m_scan->Start();
    FitToColumns();

    // The stored port's row is selected by now, as the number in the edit selects its row. On
    // a first run with one USB adapter there, that adapter is.
    if (portNumber != 0) return TRUE;
    int adapterRow = -1, adapters = 0;
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].usbAdapter) adapterRow = static_cast<int>(i), ++adapters;
    if (adapters == 1) SelectDevice(adapterRow);
    return TRUE;
}

void CPortSetupDlg::OnDestroy()
{
    m_watcher.reset();
    m_scan.reset(); // waits for a scan under way; its results are dropped
}

bool CPortSetupDlg::Scanning() const { return m_scan && m_scan->Busy(); }

CPortSetupDlg::Scanned CPortSetupDlg::Prepare(std::vector<SerialDevice> devices) const
{
    Scanned scanned{std::move(devices), {}, DeviceFoldersToWatch(m_tree)};
    for (const SerialDevice& d : scanned.devices) scanned.entries.push_back(ListEntry(RowOf(d)));
    return scanned;
}

void CPortSetupDlg::Scan(CBackgroundTask& task)
{
    std::vector<SerialDevice> devices = ScanSerialDevices(m_tree);
    // A change since this scan began makes another one follow: only its result counts.
    if (task.Superseded()) return;
    task.Post([this, scanned = Prepare(devices)]() mutable { ShowDevices(std::move(scanned)); });
    AddDeviceHolders(devices);
    if (task.Superseded()) return;
    task.Post([this, scanned = Prepare(std::move(devices))]() mutable { ShowDevices(std::move(scanned)); });
}

void CPortSetupDlg::ShowDevices(Scanned scanned)
{
    const SerialDevice* before = SelectedDevice();
    const std::optional<SerialDevice> selected = before ? std::optional<SerialDevice>(*before) : std::nullopt;
    m_devices = std::move(scanned.devices);
    m_watcher->Watch(scanned.folders);

    int row = -1;
    for (size_t i = 0; i < m_devices.size() && selected && row < 0; ++i)
        if (SameDevice(m_devices[i], *selected)) row = static_cast<int>(i);
    // The list is filled again only when its entries changed, and then in one go.
    if (scanned.entries != m_entries) {
        m_entries = std::move(scanned.entries);
        m_deviceList.SendMessage(WM_SETREDRAW, FALSE);
        m_deviceList.ResetContent();
        for (const std::string& entry : m_entries) m_deviceList.AddString(entry.c_str());
        m_deviceList.SendMessage(WM_SETREDRAW, TRUE);
    }
    if (row >= 0) {
        m_deviceList.SetCurSel(row);
        NumberForSelection();
    } else if (selected) {
        // The selected device went: the number it put in goes with it, and no other device
        // takes its place, even one that now answers to the number.
        m_deviceList.SetCurSel(-1);
        SetPort(m_storedPort);
    } else if (m_firstShow) {
        SelectRowOfNumber();
    }
    m_firstShow = false;

    // Nothing found: one line says so, and the dialog keeps to its first part.
    const bool found = !m_devices.empty();
    GetDlgItem(IDC_DEVICES_FOUND)->SetWindowText(found ? "Devices found:" : "No serial devices found.");
    m_deviceList.ShowWindow(found ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDC_DEVICE_NOTE)->ShowWindow(found ? SW_SHOW : SW_HIDE);
    if (found != m_found || !found) {
        m_found = found;
        if (const DialogTemplate* t = FindDialogTemplate(IDD_PORT_SETUP)) {
            CRect size{0, 0, t->cx, found ? t->cy : kCompactHeight};
            MapDialogRect(&size);
            CRect now;
            GetClientRect(&now);
            SetWindowPos(nullptr, 0, 0, std::max(size.Width(), now.Width()), size.Height(),
                         SWP_NOMOVE | SWP_NOZORDER);
        }
    }
    ShowNote();
}

void CPortSetupDlg::OnSize(UINT /*type*/, int cx, int cy)
{
    CWnd* note = GetDlgItem(IDC_DEVICE_NOTE);
    if (!note || !m_deviceList.IsWindow()) return;
    CRect list{kMargin, 53, kRightMargin, kNoteGap + kNoteHeight + 4};
    MapDialogRect(&list);
    CRect noteSize{0, 0, 0, kNoteHeight};
    MapDialogRect(&noteSize);
    const int width = std::max(0, cx - list.left - list.right);
    const int listHeight = std::max(0, cy - list.top - list.bottom);
    m_deviceList.SetWindowPos(nullptr, list.left, list.top, width, listHeight, SWP_NOZORDER);
    CRect gap{0, 0, 0, kNoteGap};
    MapDialogRect(&gap);
    note->SetWindowPos(nullptr, list.left, list.top + listHeight + gap.Height(), width, noteSize.Height(),
                       SWP_NOZORDER);
}

void CPortSetupDlg::FitToColumns()
{
    if (m_devices.empty()) return;
    CRect now;
    GetClientRect(&now);
    // Margins, the list's border and scroll bar; and a row is about 10 units high.
    const int rows = std::min(static_cast<int>(m_devices.size()), kRowsShown);
    CRect frame{0, 0, kMargin + kRightMargin + 12, std::max(0, rows - kTemplateRows) * 10};
    MapDialogRect(&frame);
    const int width =
        std::min(m_deviceList.GetHorizontalExtent() + frame.Width(), GetSystemMetrics(SM_CXSCREEN) * 9 / 10);
    const int height = std::min(now.Height() + frame.Height(), GetSystemMetrics(SM_CYSCREEN) * 8 / 10);
    if (width > now.Width() || height > now.Height())
        SetWindowPos(nullptr, 0, 0, std::max(width, now.Width()), std::max(height, now.Height()),
                     SWP_NOMOVE | SWP_NOZORDER);
}

const SerialDevice* CPortSetupDlg::SelectedDevice()
{
    const int row = m_deviceList.IsWindow() ? m_deviceList.GetCurSel() : -1;
    return row >= 0 && row < static_cast<int>(m_devices.size()) ? &m_devices[static_cast<size_t>(row)]
                                                                : nullptr;
}

int CPortSetupDlg::TypedPort()
{
    CString text;
    GetDlgItem(IDC_PORT_NUMBER)->GetWindowText(text);
    return TypedNumber(text);
}

void CPortSetupDlg::SetPort(int number)
{
    GetDlgItem(IDC_PORT_NUMBER)->SetWindowText(FormatString("%d", number));
}

void CPortSetupDlg::SelectDevice(int row)
{
    m_deviceList.SetCurSel(row);
    OnSelectDevice();
}

void CPortSetupDlg::OnSelectDevice()
{
    const SerialDevice* d = SelectedDevice();
    if (!d) return;
    if (d->comNumber) {
        SetPort(d->comNumber);
    } else {
        m_offeredNumber = FirstFreeComNumber(m_tree.devices);
        m_offeredPath = d->path;
        if (m_offeredNumber) SetPort(m_offeredNumber);
    }
    ShowNote();
}

void CPortSetupDlg::NumberForSelection()
{
    const SerialDevice* d = SelectedDevice();
    if (!d) return;
    const int typed = TypedPort();
    if (d->AnswersTo(typed)) return;
    // The offered number stands while it is still free.
    if (!d->comNumber && d->path == m_offeredPath && typed == m_offeredNumber
        && FirstFreeComNumber(m_tree.devices) == m_offeredNumber)
        return;
    OnSelectDevice();
}

void CPortSetupDlg::OnChooseDevice()
{
    if (m_deviceList.GetCurSel() >= 0) OnOK();
}

void CPortSetupDlg::SelectRowOfNumber()
{
    const int typed = TypedPort();
    int row = -1;
    for (size_t i = 0; i < m_devices.size() && row < 0; ++i) {
        const SerialDevice& d = m_devices[i];
        // The number offered to a new device selects that device again.
        const bool offered = !d.comNumber && d.path == m_offeredPath && typed == m_offeredNumber;
        if (d.AnswersTo(typed) || (typed != 0 && offered)) row = static_cast<int>(i);
    }
    m_deviceList.SetCurSel(row);
}

void CPortSetupDlg::OnNumberEdited()
{
    SelectRowOfNumber();
    ShowNote();
}

const SerialDevice* CPortSetupDlg::SelectedNewDevice()
{
    const SerialDevice* d = SelectedDevice();
    return d && !d->comNumber && d->path == m_offeredPath && TypedPort() == m_offeredNumber ? d : nullptr;
}

void CPortSetupDlg::ShowNote()
{
    std::string note;
    if (const SerialDevice* d = SelectedNewDevice())
        note =
            NoteFor(*d, m_offeredNumber ? "OK links com" + std::to_string(m_offeredNumber) + " to this name."
                                        : "Every com number up to 255 is taken.");
    else if (const SerialDevice* selected = SelectedDevice())
        note = NoteFor(*selected, {});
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
            MessageBox(FormatString("Unable to link com%d to %s: %s: %s", number ? number : m_offeredNumber,
                                    ForeignField(d->path, kWholeText).c_str(),
                                    ForeignField(m_tree.devices, kWholeText).c_str(),
                                    SystemErrorText(error).c_str()),
                       "ERROR", MB_OK);
            return;
        }
        portNumber = number;
        SetPort(portNumber);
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
