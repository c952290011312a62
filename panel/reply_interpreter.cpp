// The reply interpreter: applies what a reply means (protocol/reply_parser.h) to the panel's
// records, through the same functions every program uses (protocol/module_record.h), and
// shows it in the controls.
#include "control_panel_dlg.h"

#include "protocol/module_record.h"
#include "protocol/protocol_numbers.h"
#include "protocol/reply_parser.h"

#include <cstdio>

void CControlPanelDlg::HandleReply(CString reply) { ApplyReply(ParseReply(reply.str()), reply); }

void CControlPanelDlg::HandleFrame(CString text)
{
    const ReplyMeaning m = ParseReply(text.str());
    // Told of, and otherwise applied as it always was.
    if (IsDamagedReply(text.str(), m)) NoteDamagedReply(text);
    ApplyReply(m, text);
}

void CControlPanelDlg::ApplyReply(const ReplyMeaning& m, const CString& reply)
{
    ApplyToRecords(m, settings, status, systemVersion);
    switch (m.kind) {
    case ReplyMeaning::Kind::Refusal:
        std::fprintf(stderr, "%s\n", RefusalLogText(m).c_str());
        ShowModuleStatus(RefusalText(m).c_str());
        break;
    case ReplyMeaning::Kind::Service: AddService(m.serviceId, m.text.c_str()); break;
    case ReplyMeaning::Kind::Setting: ShowSetting(m.tuner - 1, m.setting); break;
    default: break;
    }
    if (replyObserver) replyObserver(m, reply.str());
}

void CControlPanelDlg::ShowSetting(int t, int setting)
{
    const TunerSettings& s = settings[t];
    switch (setting) {
    case kSettingLock: lockCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(s.lock)); break;
    case kSettingServiceId:
        serviceIdEdit[t].SetWindowText(FormatString("%d", s.serviceId));
        SelectServiceInList(t, s.serviceId);
        break;
    case kSettingLogDls: logDlsCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(s.logDls)); break;
    case kSettingRfDebounce: rfDebounceEdit[t].SetWindowText(FormatString("%d", s.rfDebounceSec)); break;
    case kSettingMonitorDls:
        monitorDlsCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(s.monitorDls));
        monitorDlsSecEdit[t].SetWindowText(FormatString("%d", s.monitorDlsSec));
        break;
    }
}

void CControlPanelDlg::SelectServiceInList(int t, int serviceId)
{
    CListBox& list = serviceList[t];
    const LRESULT count = list.SendMessage(LB_GETCOUNT);
    if (count == LB_ERR) return;
    for (LRESULT i = 0; i < count; ++i) {
        if (static_cast<int>(list.SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i))) == serviceId) {
            list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i));
            return;
        }
    }
}

void CControlPanelDlg::AddService(int serviceId, const char* label)
{
    // Every service goes into both lists, whichever tuner reported it. One reported again (a
    // refresh while the last answer is still arriving) keeps its one entry.
    for (int t = 0; t < 2; ++t) {
        CListBox& list = serviceList[t];
        if (list.FindEntry(label, serviceId) != LB_ERR) continue;
        const LRESULT position = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
        list.SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(position), serviceId);
        if (serviceId == settings[t].serviceId) list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(position));
    }
}
