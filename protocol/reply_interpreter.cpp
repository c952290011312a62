// The reply interpreter: applies what a reply means (see reply_parser.h) to the panel's
// records and controls.
#include "code_tables.h"
#include "panel/control_panel_dlg.h"
#include "protocol/protocol_numbers.h"
#include "protocol/reply_parser.h"

#include <cstdio>

void CControlPanelDlg::HandleReply(CString reply)
{
    // ParseReply gives a default meaning, which is Ignored, for any text it cannot read, so
    // damaged text falls into the first case.
    const ReplyMeaning m = ParseReply(reply.str());
    switch (m.kind) {
    case ReplyMeaning::Kind::Ignored: break;
    case ReplyMeaning::Kind::Refusal: {
        // The error name is looked up once and used twice. Standard error names commands from the
        // table, with 25 as "<unknown code 25>", while the status line shows "Settings". This
        // matches RefusalLogText and RefusalText.
        const CString error = LookupCodeName(m.error, kErrorNames);
        std::fprintf(stderr, "T%d: %s = %s\n", m.tuner,
                     static_cast<const char*>(LookupCodeName(m.command, kCommandNames)),
                     static_cast<const char*>(error));
        ShowModuleStatus(FormatString("T%d: %s = %s", m.tuner,
                                      static_cast<const char*>(OperatorCommandName(m.command)),
                                      static_cast<const char*>(error)));
        break;
    }
    case ReplyMeaning::Kind::SystemVersion: systemVersion = CString(m.text); break;
    // The index is always 0 or 1, because the parser gives these kinds only for tuner 1 or 2.
    case ReplyMeaning::Kind::TunerVersion: status[m.tuner - 1].firmwareVersion = CString(m.text); break;
    case ReplyMeaning::Kind::Mode: status[m.tuner - 1].mode = m.mode; break;
    // Services go to the two list boxes rather than to a record.
    case ReplyMeaning::Kind::Service: AddService(m.serviceId, m.text.c_str()); break;
    case ReplyMeaning::Kind::Signal:
        status[m.tuner - 1].frequencyKHz = m.frequencyKHz;
        status[m.tuner - 1].signalLevel = m.signalLevel;
        break;
    case ReplyMeaning::Kind::Setting: ApplySetting(m.tuner - 1, m.setting, m.values[0], m.values[1]); break;
    }
    // The observer sees every reply, ignored ones included, after the records and controls are
    // updated. It gets the raw text alongside its meaning.
    if (replyObserver) replyObserver(m, reply.str());
}

void CControlPanelDlg::ApplySetting(int t, int setting, int first, int second)
{
    // This stores the same fields as ApplySettingValues, and also updates the tuner's controls.
    // `first` goes to BM_SETCHECK directly, so 1 checks a box and 0 clears it.
    TunerSettings& s = settings[t];
    switch (setting) {
    case kSettingLock:
        s.lock = first;
        lockCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(first));
        break;
    case kSettingServiceId:
        s.serviceId = first;
        serviceIdEdit[t].SetWindowText(FormatString("%d", first));
        // If no entry has this SID yet, the selection is left as it is. AddService selects the
        // entry when that service arrives.
        SelectServiceInList(t, first);
        break;
    case kSettingLogDls:
        s.logDls = first;
        logDlsCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(first));
        break;
    case kSettingRfDebounce:
        s.rfDebounceSec = second;
        rfDebounceEdit[t].SetWindowText(FormatString("%d", second));
        break;
    case kSettingMonitorDls:
        s.monitorDls = first;
        monitorDlsCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(first));
        s.monitorDlsSec = second;
        monitorDlsSecEdit[t].SetWindowText(FormatString("%d", second));
        break;
    }
}

void CControlPanelDlg::SelectServiceInList(int t, int serviceId)
{
    CListBox& list = serviceList[t];
    const LRESULT count = list.SendMessage(LB_GETCOUNT);
    if (count == LB_ERR) return;
    for (LRESULT i = 0; i < count; ++i) {
        // The item data is the SID that AddService stored for the entry.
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
        // Each list is checked on its own. An entry with the same label but a different SID is
        // added as a new entry.
        if (list.FindEntry(label, serviceId) != LB_ERR) continue;
        // LB_ADDSTRING returns where the list placed the string. In a sorted list that need not be
        // last, so this position is used for the item data and the selection.
        const LRESULT position = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
        list.SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(position), serviceId);
        // A tuner whose Service ID setting arrived before its service still ends with that service
        // selected.
        if (serviceId == settings[t].serviceId) list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(position));
    }
}
