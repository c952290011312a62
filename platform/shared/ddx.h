// Dialog data exchange between a dialog's fields and its controls, with validation.
// A failing exchange shows the framework's message, puts the focus on the offending control
// with its text selected, and makes every later exchange of the same pass do nothing.
#pragma once

#include "c_string.h"
#include "wintypes.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate),
          m_pDlgWnd(dialog)
    {
    }

    // Marks the pass failed, with the focus on the last control exchanged and its text selected.
    void Fail();
    bool Failed() const { return m_failed; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    int m_idLastControl = 0;

private:
    bool m_failed = false;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);

// The framework's validation messages.
inline constexpr const char* kParseIntFailedMessage = "Please enter an integer.";
inline constexpr const char* kIntRangeMessage = "Please enter an integer between %1 and %2.";
