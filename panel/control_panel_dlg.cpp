// The panel window: records and their exchange with the controls, start-up and end, the
// title, service selection, the system menu and the About box.
#include "control_panel_dlg.h"

#include "about_dlg.h"
#include "ddx.h"
#include "foreign_text.h"
#include "kernel.h"
#include "paint.h"
#include "res/resource.h"
#include "signal_monitor_dlg.h"
#include "wnd.h"

#include <algorithm>
#include <utility>

namespace {
// RF debounce 10 here, 5 from NewProject, on purpose: only a panel that never started holds these values.
constexpr TunerSettings kInitialSettings = {
    .lock = 1, .monitorDls = 0, .logDls = 1, .rfDebounceSec = 10, .serviceId = 0, .monitorDlsSec = 0};
// Before the first reply: no mode text, an empty signal bar, a frequency of nothing.
const TunerStatus kInitialStatus = {0, 0, CString(), -1};

constexpr int kServiceListIds[2] = {IDC_SERVICES_1, IDC_SERVICES_2};
constexpr int kLockIds[2] = {IDC_LOCK_1, IDC_LOCK_2};
constexpr int kMonitorDlsIds[2] = {IDC_MONITOR_DLS_1, IDC_MONITOR_DLS_2};
constexpr int kLogDlsIds[2] = {IDC_LOG_DLS_1, IDC_LOG_DLS_2};
constexpr int kRfDebounceIds[2] = {IDC_RF_DEBOUNCE_1, IDC_RF_DEBOUNCE_2};
constexpr int kServiceIdIds[2] = {IDC_SID_1, IDC_SID_2};
constexpr int kMonitorDlsSecIds[2] = {IDC_MONITOR_SEC_1, IDC_MONITOR_SEC_2};
} // namespace

using P = CControlPanelDlg;
const MessageMapEntry CControlPanelDlg::kMessageMap[] = {
    {IDC_REFRESH_SERVICES, BN_CLICKED, Handler(&P::OnRefreshServices)},
    {IDC_SERVICES_1, LBN_SELCHANGE, Handler(&P::OnSelectService1)},
    {IDC_SERVICES_1, LBN_DBLCLK, Handler(&P::OnSelectService1)},
    {IDC_SERVICES_2, LBN_SELCHANGE, Handler(&P::OnSelectService2)},
    {IDC_SERVICES_2, LBN_DBLCLK, Handler(&P::OnSelectService2)},
    // The buttons are labelled from the module's side: "Upload from TQ5MD" is the panel's Download.
    {IDC_UPLOAD_FROM_TQ5MD, BN_CLICKED, Handler(&P::OnDownloadProject)},
    {IDC_DOWNLOAD_TO_TQ5MD, BN_CLICKED, Handler(&P::OnUploadProject)},
    {ID_PROJECT_NEW, 0, Handler(&P::OnProjectNew)},
    {ID_PROJECT_OPEN, 0, Handler(&P::OnProjectOpen)},
    {ID_PROJECT_SAVE, 0, Handler(&P::OnProjectSave)},
    {ID_PROJECT_SAVE_AS, 0, Handler(&P::OnProjectSaveAs)},
    {ID_PROJECT_EXIT, 0, Handler(&P::OnProjectExit)},
    {ID_TUNER_INFORMATION, 0, Handler(&P::OnTunerInformation)},
    {ID_TUNER_DOWNLOAD_PROJECT, 0, Handler(&P::OnDownloadProject)},
    {ID_TUNER_UPLOAD_PROJECT, 0, Handler(&P::OnUploadProject)},
    {ID_TUNER_ERASE_PROJECT, 0, Handler(&P::OnEraseProject)},
    {ID_TUNER_FACTORY_DEFAULT, 0, Handler(&P::OnFactoryDefault)},
    {ID_TUNER_SIGNAL_MONITOR, 0, Handler(&P::OnSignalMonitor)},
    {ID_SETTINGS_SERIAL_PORT, 0, Handler(&P::OnSerialPort)},
    {ID_HELP_ABOUT, 0, Handler(&P::OnAbout)},
    {ID_TUNER_MODULE_MESSAGES, 0, Handler(&P::OnModuleMessages)},
    {0, 0, nullptr},
};

CControlPanelDlg::CControlPanelDlg(CWnd* parent)
    : CDialog(IDD_TUNERHOST_DIALOG, parent),
      settings{kInitialSettings, kInitialSettings},
      status{kInitialStatus, kInitialStatus},
      replyQueue(
          [this](std::vector<std::string>& frames) {
              untriedSinceQuickReopen = false;
              EndAnswerWait();
              CDeferredEditText oneLayoutPerBatch;
              for (std::string& frame : frames) HandleFrame(CString(std::move(frame)));
          },
          [this](HANDLE device, int error) { OnDeviceLost(device, error); }),
      deviceWatcher([this] { OnDeviceFoldersChanged(); }),
      m_hIcon(LoadIcon(IDR_MAINFRAME))
{
    replyObserver = [this](const ReplyMeaning& meaning, std::string_view reply) {
        // Stamped here, on the user-interface thread, as the reply is applied.
        signalHistory.Record(meaning, reply, WallClockMs());
    };
}

CControlPanelDlg::~CControlPanelDlg()
{
    DestroyDialogWindow();
    deviceWatcher.Clear();
    StopReceiveThread();
    serialPort.Close();
}

const MessageMapEntry* CControlPanelDlg::GetMessageMap() const { return kMessageMap; }

void CControlPanelDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    for (int t = 0; t < 2; ++t) {
        DDX_Control(dx, kServiceListIds[t], serviceList[t]);
        DDX_Control(dx, kLockIds[t], lockCheck[t]);
        DDX_Control(dx, kMonitorDlsIds[t], monitorDlsCheck[t]);
        DDX_Control(dx, kLogDlsIds[t], logDlsCheck[t]);
        DDX_Control(dx, kRfDebounceIds[t], rfDebounceEdit[t]);
        DDX_Control(dx, kServiceIdIds[t], serviceIdEdit[t]);
        DDX_Control(dx, kMonitorDlsSecIds[t], monitorDlsSecEdit[t]);
    }
    for (int t = 0; t < 2; ++t) {
        TunerSettings& s = settings[t];
        DDX_Check(dx, kLockIds[t], s.lock);
        DDX_Check(dx, kMonitorDlsIds[t], s.monitorDls);
        DDX_Check(dx, kLogDlsIds[t], s.logDls);
        DDX_Text(dx, kRfDebounceIds[t], s.rfDebounceSec);
        DDV_MinMaxInt(dx, s.rfDebounceSec, 0, 30);
        DDX_Text(dx, kServiceIdIds[t], s.serviceId);
    }
    DDX_Text(dx, IDC_MONITOR_SEC_1, settings[0].monitorDlsSec);
    DDX_Text(dx, IDC_MONITOR_SEC_2, settings[1].monitorDlsSec);
}

BOOL CControlPanelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        CString aboutText;
        aboutText.LoadString(IDS_ABOUTBOX);
        if (!aboutText.IsEmpty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    if (CWnd* statusLine = GetDlgItem(IDC_MODULE_STATUS)) statusLine->ExposeAsStatusBar("Module status");

    if (!ChoosePort(0)) {
        SendMessage(WM_CLOSE);
        return TRUE;
    }
    ConnectPort(serialPort.portName);
    UpdateTitle();
    modified = 0;
    NewProject();
    return TRUE;
}

// Enter takes in what was typed, with its checks, and the panel stays open.
void CControlPanelDlg::OnOK() { UpdateData(TRUE); }

// Escape leaves the panel open: it ends through Project > Exit, the close box or Alt+F4.
void CControlPanelDlg::OnCancel() {}

// The close box and Alt+F4 end the panel as Exit does, once the message that asked is handled.
void CControlPanelDlg::OnClose() { PostCommand(ID_PROJECT_EXIT); }

void CControlPanelDlg::OnDestroy()
{
    signalMonitor.reset();
    // However the panel ends, nothing from the line reaches it once it goes.
    deviceWatcher.Clear();
    StopReceiveThread();
    serialPort.Close();
}

void CControlPanelDlg::StopReceiveThread()
{
    if (!receiveThread) return;
    receiveStop = true;
    serialPort.Close(); // wakes a read in progress
    serialPort.WakeWaiters();
    WaitForSingleObject(receiveThread, INFINITE);
    CloseHandle(receiveThread);
    receiveThread = nullptr;
    replyQueue.Close();
}

void CControlPanelDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        OnAbout();
    else
        CDialog::OnSysCommand(id, lParam);
}

void CControlPanelDlg::OnPaint()
{
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

void CControlPanelDlg::UpdateTitle()
{
    const CString name = ForeignText(projectFile.GetFileName().str());
    CString title;
    title.Format("Corvane TQ5MD  Project %s  - %s on %s",
                 name.IsEmpty() ? "Untitled" : static_cast<const char*>(name),
                 serialPort.handle.load() ? "connected" : "NOT CONNECTED",
                 static_cast<const char*>(serialPort.portName));
    SetWindowText(title);
}

void CControlPanelDlg::TellIfNothingSent()
{
    if (!serialPort.handle.load()) ShowModuleStatus("Not connected: nothing was sent");
}

void CControlPanelDlg::ExpectAnswer(const char* command)
{
    // Nothing sent, nothing to wait for; an earlier command still waiting keeps its deadline.
    if (!serialPort.handle.load() || !awaitedCommand.empty()) return;
    if (std::find(unansweredTold.begin(), unansweredTold.end(), command) != unansweredTold.end()) return;
    awaitedCommand = command;
    SetTimer(kAnswerTimer, kAnswerWaitMs, nullptr);
}

void CControlPanelDlg::ForgetAnswer(const char* command)
{
    if (awaitedCommand != command) return;
    awaitedCommand.clear();
    KillTimer(kAnswerTimer);
}

void CControlPanelDlg::EndAnswerWait()
{
    unansweredTold.clear();
    if (std::exchange(awaitedCommand, {}).empty()) return;
    KillTimer(kAnswerTimer);
}

void CControlPanelDlg::OnTimer(UINT_PTR id)
{
    if (id == kDamageTimer) ShowStatusLine(); // a damaged reply has left the last minute
    if (id != kAnswerTimer) return;
    KillTimer(kAnswerTimer);
    if (awaitedCommand.empty()) return;
    ShowModuleStatus(
        FormatString("No answer from the module to %s (%u s)", awaitedCommand.c_str(), kAnswerWaitMs / 1000));
    unansweredTold.push_back(std::exchange(awaitedCommand, {}));
}

void CControlPanelDlg::OnRefreshServices()
{
    RefreshServices(0);
    ExpectAnswer("Refresh Services");
    TellIfNothingSent();
}
void CControlPanelDlg::OnSelectService1() { SelectService(0); }
void CControlPanelDlg::OnSelectService2() { SelectService(1); }

void CControlPanelDlg::SelectService(int tuner)
{
    CListBox& list = serviceList[tuner];
    // With no selection the list answers LB_ERR for both questions, and that is what is shown.
    const int selected = list.GetCurSel();
    settings[tuner].serviceId = static_cast<int>(list.GetItemData(selected));
    serviceIdEdit[tuner].SetWindowText(FormatString("%d", settings[tuner].serviceId));
}

void CControlPanelDlg::OnProjectExit()
{
    // Unsaved data stays when the operator wanted it saved and that did not happen.
    if (AskSaveProject() && !SaveProject()) return;
    deviceWatcher.Clear();
    serialPort.Close();
    EndDialog(IDCANCEL);
}

// The menu keeps its Erase Project item, but the module has no command that erases a project.
void CControlPanelDlg::OnEraseProject() {}

void CControlPanelDlg::OnAbout()
{
    CAboutDlg about;
    about.DoModal();
}
