// Control classes of dialogs: edit boxes, buttons and check boxes, sorted or plain list
// boxes, progress bars. Each is a CWnd bound to a template's control; the messages they take
// carry the control semantics the program relies on.
#pragma once

#include "wnd.h"

class CEdit : public CWnd {};

class CButton : public CWnd {
public:
    int GetCheck() { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int state) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
};

class CListBox : public CWnd {
public:
    int AddString(LPCSTR text)
    {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    // Room for `items` more entries, so that a long fill does not stop to grow the list's tables.
    int InitStorage(int items, UINT bytes)
    {
        return static_cast<int>(SendMessage(LB_INITSTORAGE, static_cast<WPARAM>(items), bytes));
    }
    int GetCount() { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int index)
    {
        return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
    }
    LPARAM GetItemData(int index) { return SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)); }
    int SetItemData(int index, LPARAM data)
    {
        return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), data));
    }
    // Tab stops of a list box with LBS_USETABSTOPS, in dialog units from the entry's left.
    BOOL SetTabStops(int count, const int* stops)
    {
        return SendMessage(LB_SETTABSTOPS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(stops))
               == TRUE;
    }
    // How wide the entries are drawn, in pixels: for a list with tab stops, its columns side by
    // side, each as wide as its widest entry needs.
    int GetHorizontalExtent() { return static_cast<int>(SendMessage(LB_GETHORIZONTALEXTENT)); }
    // The entry's text; LB_ERR (and an empty text) for an index outside the list.
    int GetText(int index, CString& text);
    // The position of an entry whose text (byte for byte) and item data are these; LB_ERR when
    // the list holds none.
    int FindEntry(LPCSTR text, LPARAM data);
};

class CProgressCtrl : public CWnd {
public:
    void SetRange(short lower, short upper)
    {
        SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    }
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

// A drop-down list: the operator picks one of its entries; CBN_SELCHANGE tells the parent.
class CComboBox : public CWnd {
public:
    int AddString(LPCSTR text)
    {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int GetCount() { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index)
    {
        return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
    }
};
