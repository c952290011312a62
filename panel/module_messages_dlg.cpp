// The Module Messages dialog and the status line it belongs to: each message is kept with its
// time; the line shows the newest and how many more came since the operator last looked.
#include "module_messages_dlg.h"

#include "control_panel_dlg.h"
#include "ddx.h"
#include "foreign_text.h"
#include "kernel.h"
#include "res/resource.h"

#include <chrono>
#include <ctime>
#include <string_view>

namespace {
constexpr std::int64_t kDamageWindowMs = 60 * 1000;

std::int64_t SteadySeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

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
    statusLineMessage = KeepModuleMessage(text);
    ++unseenMessages;
    statusLineCleared = false;
    ShowStatusLine();
}

const std::string& CControlPanelDlg::KeepModuleMessage(const CString& text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char clock[16] = "";
    if (LocalTimeOf(now, &local)) std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    if (statusMessages.size() == kKeptMessages) statusMessages.pop_front();
    statusMessages.push_back(FormatString("%s  %s", clock, static_cast<const char*>(text)).str());
    return statusMessages.back();
}

void CControlPanelDlg::NoteDamagedReply(const CString& text)
{
    // The frame is the module's text, or noise: listed as plain, single-line text.
    std::string_view frame = text.str();
    if (!frame.empty() && frame.back() == '\r') frame.remove_suffix(1);
    KeepModuleMessage(("Damaged reply: " + ForeignText(frame)).c_str());
    const std::int64_t second = SteadySeconds();
    if (damagedBySecond.empty() || damagedBySecond.back().first != second)
        damagedBySecond.emplace_back(second, 0);
    ++damagedBySecond.back().second;
    ShowStatusLine();
}

int CControlPanelDlg::RecentDamagedReplies()
{
    using namespace std::chrono;
    const std::int64_t nowMs = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // A second's replies leave the minute when the last of them is a minute old.
    auto leavesAtMs = [](std::int64_t second) { return (second + 1) * 1000 + kDamageWindowMs; };
    while (!damagedBySecond.empty() && leavesAtMs(damagedBySecond.front().first) <= nowMs)
        damagedBySecond.pop_front();
    if (damagedBySecond.empty()) {
        KillTimer(kDamageTimer);
        return 0;
    }
    SetTimer(kDamageTimer, static_cast<UINT>(leavesAtMs(damagedBySecond.front().first) - nowMs), nullptr);
    int count = 0;
    for (const auto& [second, n] : damagedBySecond) count += n;
    return count;
}

void CControlPanelDlg::ShowStatusLine()
{
    CWnd* statusLine = GetDlgItem(IDC_MODULE_STATUS);
    if (!statusLine) return;
    CString shown;
    if (!statusLineCleared && !statusLineMessage.empty()) {
        shown = statusLineMessage;
        if (unseenMessages > 1) shown += FormatString("  (and %d more)", unseenMessages - 1);
    }
    if (const int damaged = RecentDamagedReplies()) {
        if (!shown.IsEmpty()) shown += ";  ";
        shown += FormatString("%d damaged repl%s in the last minute", damaged, damaged == 1 ? "y" : "ies");
    }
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
