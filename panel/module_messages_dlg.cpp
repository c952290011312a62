// The Module Messages dialog and the status line it belongs to: each message is kept with its
// time; the line shows the newest and how many more came since the operator last looked.
#include "module_messages_dlg.h"

#include "control_panel_dlg.h"
#include "ddx.h"
#include "kernel.h"
#include "res/resource.h"

#include <ctime>

CModuleMessagesDlg::CModuleMessagesDlg(std::vector<std::string> lines)
    : CDialog(IDD_MODULE_MESSAGES),
      m_lines(std::move(lines))
{
}

void CModuleMessagesDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_MESSAGE_LIST, m_list);
}

BOOL CModuleMessagesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (const std::string& line : m_lines) m_list.AddString(line.c_str());
    if (m_lines.empty()) m_list.AddString("No messages yet");
    // The list has the focus and its newest entry is current: read at once, arrows go on.
    m_list.SetCurSel(0);
    m_list.SetFocus();
    return FALSE;
}

void CControlPanelDlg::ShowModuleStatus(const CString& text)
{
    if (text.IsEmpty()) {
        unseenMessages = 0;
        statusLineCleared = true;
        ShowStatusLine();
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char clock[16] = "";
    if (LocalTimeOf(now, &local)) std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    if (statusMessages.size() == kKeptMessages) statusMessages.pop_front();
    statusMessages.push_back(FormatString("%s  %s", clock, static_cast<const char*>(text)).str());
    ++unseenMessages;
    statusLineCleared = false;
    ShowStatusLine();
}

void CControlPanelDlg::ShowStatusLine()
{
    CWnd* statusLine = GetDlgItem(IDC_MODULE_STATUS);
    if (!statusLine) return;
    if (statusLineCleared || statusMessages.empty()) {
        statusLine->SetWindowText("");
        return;
    }
    CString shown(statusMessages.back());
    if (unseenMessages > 1) shown += FormatString("  (and %d more)", unseenMessages - 1);
    statusLine->SetWindowText(shown);
}

void CControlPanelDlg::OnModuleMessages()
{
    CModuleMessagesDlg messages({statusMessages.rbegin(), statusMessages.rend()});
    messages.DoModal();
    // Looked at: the line keeps the newest, and counts again from here.
    unseenMessages = 0;
    ShowStatusLine();
}
