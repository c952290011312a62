// The reply interpreter: splits a reply text into tuner, command, error and payload, and
// applies what the payload says to the panel's records and controls.
#include "code_tables.h"
#include "panel/ControlPanelDlg.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::size_t kMaxPayload = 299;
constexpr std::size_t kMaxLabel = 199;

// Reads fields left to right the way the reply layouts are written ("%d", ",", "%[^...]"):
// a number may follow blanks and carry a sign; a literal must match exactly; a text field
// takes at least one character. The first mismatch ends the scan: later fields stay absent.
class FieldScanner {
public:
    explicit FieldScanner(std::string_view text) : m_text(text) {}

    bool Number(int& value)
    {
        if (!m_ok) return false;
        std::size_t p = m_pos;
        while (p < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[p]))) ++p;
        bool negative = false;
        if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-')) negative = m_text[p++] == '-';
        long long n = 0;
        const std::size_t digits = p;
        for (; p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p])); ++p) {
            n = n * 10 + (m_text[p] - '0');
            if (n > static_cast<long long>(INT_MAX) + 1) return Stop(); // not a 32-bit number
        }
        if (p == digits) return Stop();
        n = negative ? -n : n;
        if (n > INT_MAX || n < INT_MIN) return Stop();
        value = static_cast<int>(n);
        m_pos = p;
        return true;
    }

    bool Literal(char c)
    {
        if (!m_ok || m_pos >= m_text.size() || m_text[m_pos] != c) return Stop();
        ++m_pos;
        return true;
    }

    // Up to `limit` characters up to (not including) any of `stops`; longer runs are cut.
    bool Text(std::string_view stops, std::size_t limit, std::string_view& value)
    {
        if (!m_ok) return false;
        std::size_t end = m_pos;
        while (end < m_text.size() && stops.find(m_text[end]) == std::string_view::npos) ++end;
        if (end == m_pos) return Stop();
        value = m_text.substr(m_pos, std::min(end - m_pos, limit));
        m_pos = end;
        return true;
    }

private:
    bool Stop() { return m_ok = false; }

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

bool IsTuner(int tuner) { return tuner == 1 || tuner == 2; }

} // namespace

void CControlPanelDlg::HandleReply(CString reply)
{
    // The text ends at its first NUL, as a C string does.
    const std::string_view text(static_cast<const char*>(reply));
    FieldScanner header(text);
    int tuner = 0, command = 0, error = 0;
    if (!(header.Number(tuner) && header.Literal(',') && header.Number(command) && header.Literal(',')
          && header.Number(error)))
        return;
    std::string_view payloadView;
    if (!(header.Literal(',') && header.Text("\r\n", kMaxPayload, payloadView))) payloadView = {};
    const std::string payloadText(payloadView);
    const std::string_view payload(payloadText);

    if (error != 0) {
        const CString refusal = FormatString("T%d: %s = %s", tuner,
                                             static_cast<const char*>(LookupCodeName(command, kCommandNames)),
                                             static_cast<const char*>(LookupCodeName(error, kErrorNames)));
        std::fprintf(stderr, "%s\n", static_cast<const char*>(refusal));
        ShowModuleStatus(refusal);
        return;
    }

    FieldScanner scan(payload);
    switch (command) {
    case 1: // Version
        if (tuner == 0) systemVersion = CString(payloadText);
        else if (IsTuner(tuner)) status[tuner - 1].firmwareVersion = CString(payloadText);
        break;
    case 4: // Get Service: the mode comes first
    case 20: { // Standby
        int mode = 0;
        if (IsTuner(tuner) && scan.Number(mode)) status[tuner - 1].mode = mode;
        break;
    }
    case 6: { // DAB services
        int index = 0, serviceId = 0;
        std::string_view label;
        if (scan.Number(index) && scan.Literal(',') && scan.Number(serviceId) && scan.Literal(',')
            && scan.Text(",", kMaxLabel, label) && index != 0)
            AddService(serviceId, std::string(label).c_str());
        break;
    }
    case 15: { // Get Signal
        int unused = 0, frequency = 0, level = 0;
        if (IsTuner(tuner) && scan.Number(unused) && scan.Literal(',') && scan.Number(frequency) && scan.Literal(',')
            && scan.Number(level)) {
            status[tuner - 1].frequencyKHz = frequency;
            status[tuner - 1].signalLevel = level;
        }
        break;
    }
    case 25: { // Settings: values the payload leaves out count as 0
        int setting = 0;
        int values[4] = {0, 0, 0, 0};
        if (!IsTuner(tuner) || !scan.Number(setting)) break;
        for (int& value : values)
            if (!(scan.Literal(',') && scan.Number(value))) break;
        ApplySetting(tuner - 1, setting, values[0], values[1]);
        break;
    }
    }
}

void CControlPanelDlg::ApplySetting(int t, int setting, int first, int second)
{
    TunerSettings& s = settings[t];
    switch (setting) {
    case 1:
        s.lock = first;
        lockCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(first));
        break;
    case 2:
        s.serviceId = first;
        serviceIdEdit[t].SetWindowText(FormatString("%d", first));
        SelectServiceInList(t, first);
        break;
    case 3:
        s.logDls = first;
        logDlsCheck[t].SendMessage(BM_SETCHECK, static_cast<WPARAM>(first));
        break;
    case 4:
        s.rfDebounceSec = second;
        rfDebounceEdit[t].SetWindowText(FormatString("%d", second));
        break;
    case 6:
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
        if (static_cast<int>(list.SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i))) == serviceId) {
            list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i));
            return;
        }
    }
}

void CControlPanelDlg::AddService(int serviceId, const char* label)
{
    // Every service goes into both lists, whichever tuner reported it.
    for (int t = 0; t < 2; ++t) {
        CListBox& list = serviceList[t];
        const LRESULT position = list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
        list.SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(position), serviceId);
        if (serviceId == settings[t].serviceId) list.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(position));
    }
}
