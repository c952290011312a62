// The Information dialog and the Information command that queries the module and shows it.
#include "info_dlg.h"

#include "control_panel_dlg.h"
#include "ddx.h"
#include "foreign_text.h"
#include "protocol/module_record.h"
#include "protocol/protocol_numbers.h"
#include "res/resource.h"

CInfoDlg::CInfoDlg(CWnd* parent)
    : CDialog(IDD_INFO, parent)
{
}

// The remainder is padded to three digits: 97500 gives "97.500 MHz" and 88005 gives "88.005 MHz".
CString CInfoDlg::FrequencyText(int kHz) { return FormatString("%d.%03d MHz", kHz / 1000, kHz % 1000); }

void CInfoDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_FREQUENCY_2, m_frequency2);
    DDX_Control(dx, IDC_FREQUENCY_1, m_frequency1);
    DDX_Control(dx, IDC_LEVEL_2, m_level2);
    DDX_Control(dx, IDC_LEVEL_1, m_level1);
    DDX_Control(dx, IDC_MODE_2, m_mode2);
    DDX_Control(dx, IDC_MODE_1, m_mode1);
    DDX_Control(dx, IDC_FIRMWARE_2, m_firmware2);
    DDX_Control(dx, IDC_FIRMWARE_1, m_firmware1);
    DDX_Control(dx, IDC_SYSTEM_VERSION, m_systemVersion);
}

BOOL CInfoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Every 500 ms OnTimer copies the panel's records into the controls, so replies that arrive
    // while the dialog is open show up without further queries.
    SetTimer(kRefreshTimer, 500, nullptr);
    // The signal level bars run from 0 to 8.
    m_level1.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 8));
    m_level2.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 8));
    m_lineNote = GetDlgItem(IDC_LINE_NOTE);
    if (m_lineNote) m_lineNote->ExposeAsStatusBar("Line to the module");
    // The values start enabled or greyed out by whether the port has a handle; panel is set by
    // OnTunerInformation before DoModal, so it is there by now.
    if (panel) ShowLine(panel->serialPort.handle.load() != nullptr);
    return TRUE;
}

void CInfoDlg::ShowLine(bool connected)
{
    CWnd* values[] = {&m_systemVersion, &m_firmware1,  &m_firmware2, &m_mode1, &m_mode2,
                      &m_frequency1,    &m_frequency2, &m_level1,    &m_level2};
    for (CWnd* value : values) value->EnableWindow(connected);
    if (m_lineNote)
        m_lineNote->SetWindowText(connected ? "" : "Not connected: the values above are not current.");
}

void CInfoDlg::OnTimer(UINT_PTR)
{
    if (panel) {
        CEdit* modeEdits[2] = {&m_mode1, &m_mode2};
        CEdit* frequencyEdits[2] = {&m_frequency1, &m_frequency2};
        for (int t = 0; t < 2; ++t)
            if (const char* text = ModeName(panel->status[t].mode)) modeEdits[t]->SetWindowText(text);
        m_systemVersion.SetWindowText(ForeignText(panel->systemVersion.str()).c_str());
        m_firmware1.SetWindowText(ForeignText(panel->status[0].firmwareVersion.str()).c_str());
        m_firmware2.SetWindowText(ForeignText(panel->status[1].firmwareVersion.str()).c_str());
        for (int t = 0; t < 2; ++t)
            frequencyEdits[t]->SetWindowText(FrequencyText(panel->status[t].frequencyKHz));
        m_level1.SendMessage(PBM_SETPOS, static_cast<WPARAM>(panel->status[0].signalLevel));
        m_level2.SendMessage(PBM_SETPOS, static_cast<WPARAM>(panel->status[1].signalLevel));
    }
    // The timer message goes on to the default handling after the refresh.
    Default();
}

void CControlPanelDlg::SendInformationQueries()
{
    // Each query frame is written in turn, and one answer wait is armed for them all under the
    // name "Information".
    SendCommands(InformationQueries());
    ExpectAnswer("Information");
}

void CControlPanelDlg::OnTunerInformation()
{
    // The queries go out before the dialog opens; their answers update the records, which the
    // dialog's timer then shows.
    CInfoDlg info;
    SendInformationQueries();
    TellIfNothingSent();
    info.panel = this;
    // Kept only while the modal loop runs, so line changes can reach the dialog; cleared once
    // DoModal returns, as the local dialog then ends.
    infoDialog = &info;
    info.DoModal();
    infoDialog = nullptr;
}
