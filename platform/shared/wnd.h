// CWnd: a window or control of a dialog, addressed as the dialog application expects
// (window text, messages, timers, the system menu); the user-interface half's windows hold the
// state underneath (native_window.h names them).
#pragma once

#include "c_string.h"
#include "native_window.h"
#include "wintypes.h"

#include <memory>
#include <vector>

class CDataExchange;
class CDialog;
class CWnd;

struct HICON__;
using HICON = HICON__*;

// Loads icon resource `id` (a picture of the resource table); null when there is none.
HICON LoadIcon(int id);

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// A menu the program can extend: the system menu of a dialog.
class CMenu {
public:
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);

    struct Item {
        bool separator;
        UINT id;
        CString text;
    };
    const std::vector<Item>& items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// While one of these lives, edit controls take new window text when it ends: a burst of
// replies that rewrites the same edit many times lays its text out once. Window text read in
// the meantime is the newest; nothing else runs on the thread in between, so the result is
// the same as writing each text at once. User-interface thread only.
class CDeferredEditText {
public:
    CDeferredEditText();
    ~CDeferredEditText();
    CDeferredEditText(const CDeferredEditText&) = delete;
    CDeferredEditText& operator=(const CDeferredEditText&) = delete;
};

class CCmdTarget;

// One entry of a message map: a command id with its notification code, and the handler.
// A map ends with an entry whose handler is null.
struct MessageMapEntry {
    UINT id;
    UINT notifyCode;
    void (CCmdTarget::*handler)();
};

// Builds a handler pointer of a derived class for a message map entry.
template <typename T> constexpr void (CCmdTarget::*Handler(void (T::*handler)()))()
{
    return static_cast<void (CCmdTarget::*)()>(handler);
}

// Something that takes commands through its message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // Runs the handler the map binds to the command; FALSE when there is none.
    BOOL OnCmdMsg(UINT id, UINT notifyCode);

protected:
    virtual const MessageMapEntry* GetMessageMap() const { return nullptr; }
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Window text: 8-bit, shown as qttext.h says; reading gives back the bytes last set.
    void SetWindowText(LPCSTR text);
    void GetWindowText(CString& text) const;
    int GetDlgCtrlID() const { return m_id; }
    // The control `id` of this dialog; null for other windows and unknown ids.
    virtual CWnd* GetDlgItem(int id) const;
    void SetFocus();
    // SW_HIDE or SW_SHOW.
    void ShowWindow(int command);
    // Shows the window above the others and gives it the keyboard.
    BOOL BringWindowToTop();
    // The window is drawn again (owner-drawn controls: OnDrawItem of their dialog) soon.
    void Invalidate(BOOL erase = TRUE);
    // Tells assistive technology that something about the window changed; with
    // EVENT_OBJECT_LIVEREGIONCHANGED a screen reader speaks the window's text now, as it does
    // for a live region (the program decides how often).
    void NotifyWinEvent(DWORD event, LONG idObjectType, LONG idObject);
    // A disabled window takes no input and shows greyed; returns whether it was disabled.
    BOOL EnableWindow(BOOL enable = TRUE);
    // Shows a static text to assistive technology as a status bar: its name is the text it
    // shows, every new text is announced, and `description` says what it is about. It takes
    // no focus, as a static text does.
    void ExposeAsStatusBar(LPCSTR description);
    // Moves and sizes the window in pixels (SWP_NOMOVE, SWP_NOSIZE keep either as it is). A
    // dialog's size is its inside: the frame around it is the window manager's.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);

    virtual LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Shows a message box owned by this window, through the modal seam. A null caption shows
    // the application's name.
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    CMenu* GetSystemMenu(BOOL revert);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* callback);
    BOOL KillTimer(UINT_PTR id);
    BOOL IsIconic() const;
    void GetClientRect(CRect* rect) const;

    // What assistive technology calls the window.
    void SetAccessibleName(LPCSTR name);

    // The system's window underneath; null when the window does not exist (yet or any more).
    NativeWindowPtr widget() const { return m_widget; }
    bool IsWindow() const { return widget() != nullptr; }
    // Binds this object to an existing control window of a dialog.
    void Attach(NativeWindowPtr widget, int id);

    // Entry points of the platform's event delivery (a button, a menu, a key, a timer).
    BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    void DeliverTimer(UINT_PTR id) { OnTimer(id); }
    void DeliverSysCommand(UINT id, LPARAM lParam) { OnSysCommand(id, lParam); }
    void DeliverClose() { OnClose(); }
    void DeliverPaint() { OnPaint(); }
    void DeliverHelp() { OnHelpInfo(); }
    void DeliverDrawItem(DRAWITEMSTRUCT& item);
    void DeliverSize(int cx, int cy) { OnSize(SIZE_RESTORED, cx, cy); }

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnTimer(UINT_PTR) {}
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnClose();
    virtual void OnPaint() {}
    // Draws owner-drawn control `id` of this dialog.
    virtual void OnDrawItem(int, DRAWITEMSTRUCT*) {}
    // The window's inside is now cx by cy pixels (a resizable dialog the operator resized).
    virtual void OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) {}
    // F1: sends ID_HELP to the application's main window.
    virtual BOOL OnHelpInfo();
    // Default processing of the message being handled: Qt paints and times by itself.
    LRESULT Default() { return 0; }
    virtual BOOL OnCommandDefault(UINT, UINT) { return FALSE; }

    NativeWindow m_widget{};
    int m_id = 0;

private:
    friend class CDialog;
    std::unique_ptr<CMenu> m_systemMenu;
};
