// Data exchange and validation for dialog fields.
#include "ddx.h"

#include "wnd.h"

#include <cctype>
#include <climits>
#include <string>

namespace {
// Decimal integer with optional blanks around it and an optional sign; nothing else.
bool ParseInt(const CString& text, int& value)
{
    // Parsing stops at the first NUL, so the final check compares where it stopped with the full
    // length: a NUL inside the text (CString may hold one) fails instead of cutting the number
    // short.
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        n = n * 10 + (*p - '0');
        // The limit is INT_MAX + 1 so that "-2147483648" passes until the sign is applied; a
        // longer digit run stops here before long long could overflow.
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0' || p - static_cast<const char*>(text) != text.GetLength()) return false;
    if (negative) n = -n;
    if (n > INT_MAX || n < INT_MIN) return false;
    value = static_cast<int>(n);
    return true;
}

CWnd* Control(CDataExchange* dx, int id)
{
    // Recording the id is what lets Fail put the focus on the control whose exchange went wrong.
    dx->m_idLastControl = id;
    return dx->m_pDlgWnd->GetDlgItem(id);
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    // The next search starts after the inserted text, so a replacement that contains `what` is not
    // replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}
} // namespace

void CDataExchange::Fail()
{
    m_failed = true;
    CWnd* control = m_pDlgWnd->GetDlgItem(m_idLastControl);
    if (!control) return;
    control->SetFocus();
    // The whole text selected, so that what the operator types next replaces it.
    control->SendMessage(EM_SETSEL, 0, -1);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // A control already bound is left alone, so running this on every pass binds it only once.
    if (control.IsWindow()) return;
    if (CWnd* item = dx->m_pDlgWnd->GetDlgItem(id)) control.Attach(item->widget(), id);
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    if (dx->Failed()) return;
    CWnd* control = Control(dx, id);
    if (!control) return;
    if (!dx->m_bSaveAndValidate) {
        control->SetWindowText(FormatString("%d", value));
        return;
    }
    CString text;
    control->GetWindowText(text);
    if (!ParseInt(text, value)) {
        dx->m_pDlgWnd->MessageBox(kParseIntFailedMessage, nullptr, MB_OK | MB_ICONWARNING);
        dx->Fail();
    }
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    if (dx->Failed()) return;
    CWnd* control = Control(dx, id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        value = static_cast<int>(control->SendMessage(BM_GETCHECK));
        return;
    }
    // A state outside 0 to 2 shows as unchecked, and the field itself becomes 0.
    if (value < 0 || value > 2) value = 0;
    control->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue)
{
    if (dx->Failed() || !dx->m_bSaveAndValidate) return;
    if (value >= minValue && value <= maxValue) return;
    // With bounds 1 and 60 this reads "Please enter an integer between 1 and 60."
    std::string message = ReplaceAll(kIntRangeMessage, "%1", std::to_string(minValue));
    message = ReplaceAll(message, "%2", std::to_string(maxValue));
    dx->m_pDlgWnd->MessageBox(message.c_str(), nullptr, MB_OK | MB_ICONWARNING);
    dx->Fail();
}
