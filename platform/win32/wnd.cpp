// Windows and controls over real Win32 windows: text, messages, timers, the system menu.
#include "wnd.h"

#include "control_messages.h"
#include "controls.h"
#include "ddx.h"
#include "default_processing.h"
#include "dialog_layout.h"
#include "dpi.h"
#include "modal.h"
#include "picture_canvas.h"
#include "winapp.h"
#include "window_text.h"

// At the size of the system's icons, as Windows loads an icon resource; a window shows it at its
// own DPI's sizes (WM_SETICON, see dialog.cpp).
HICON LoadIcon(int id) { return PictureIcon(id, GetSystemMetrics(SM_CXICON)); }

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text)
{
    // The dialog puts the items on its window's own system menu once it is initialised.
    m_items.push_back({(flags & MF_SEPARATOR) != 0, static_cast<UINT>(id), CString(text)});
    return TRUE;
}

// Windows' edits take their text at once and cheaply: a burst writes each text as it comes,
// which reads the same as the deferred writes this stands for.
CDeferredEditText::CDeferredEditText() = default;
CDeferredEditText::~CDeferredEditText() = default;

CWnd::~CWnd() = default;

void CWnd::Attach(NativeWindowPtr window, int id)
{
    m_widget = window;
    m_id = id;
}

void CWnd::SetWindowText(LPCSTR text) { SetProgramText(m_widget, text ? text : ""); }

void CWnd::GetWindowText(CString& text) const { text = CString(ProgramText(m_widget)); }

CWnd* CWnd::GetDlgItem(int) const { return nullptr; }

void CWnd::SetFocus()
{
    if (m_widget) ::SetFocus(m_widget);
}

void CWnd::ShowWindow(int command)
{
    if (m_widget) ::ShowWindow(m_widget, command == SW_HIDE ? SW_HIDE : SW_SHOW);
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags)
{
    if (!m_widget) return FALSE;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_widget, GWL_STYLE));
    if (!(style & WS_CHILD) && !(flags & SWP_NOSIZE)) {
        // A dialog's size is its inside: the frame and the menu bar come on top.
        RECT outside{0, 0, cx, cy};
        AdjustWindowRectForDpi(&outside, style, GetMenu(m_widget) != nullptr,
                               static_cast<DWORD>(GetWindowLongPtrW(m_widget, GWL_EXSTYLE)),
                               WindowDpi(m_widget));
        cx = outside.right - outside.left;
        cy = outside.bottom - outside.top;
    }
    const BOOL done = ::SetWindowPos(m_widget, nullptr, x, y, cx, cy, flags | SWP_NOZORDER | SWP_NOACTIVATE);
    // A window the program made larger stays within its monitor's work area.
    if (done && !(style & WS_CHILD) && !(flags & SWP_NOSIZE)) KeepInWorkArea(m_widget);
    return done;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ControlWindowProc(m_widget, message, wParam, lParam);
}

CMenu* CWnd::GetSystemMenu(BOOL)
{
    if (!m_widget || (GetWindowLongPtrW(m_widget, GWL_STYLE) & WS_CHILD)) return nullptr;
    if (!m_systemMenu) m_systemMenu = std::make_unique<CMenu>();
    return m_systemMenu.get();
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*)
{
    return m_widget ? ::SetTimer(m_widget, id, elapseMs, nullptr) : 0;
}

BOOL CWnd::BringWindowToTop()
{
    if (!m_widget) return FALSE;
    ::ShowWindow(m_widget, SW_SHOW);
    SetForegroundWindow(m_widget);
    return ::BringWindowToTop(m_widget);
}

void CWnd::Invalidate(BOOL erase)
{
    if (m_widget) InvalidateRect(m_widget, nullptr, erase);
}

void CWnd::NotifyWinEvent(DWORD event, LONG idObjectType, LONG idObject)
{
    if (m_widget) ::NotifyWinEvent(event, m_widget, idObjectType, idObject);
}

BOOL CWnd::EnableWindow(BOOL enable) { return m_widget ? ::EnableWindow(m_widget, enable) : FALSE; }

BOOL CWnd::KillTimer(UINT_PTR id) { return m_widget ? ::KillTimer(m_widget, id) : FALSE; }

BOOL CWnd::IsIconic() const { return m_widget && ::IsIconic(m_widget); }

void CWnd::GetClientRect(CRect* rect) const
{
    *rect = {};
    RECT r{};
    if (m_widget && ::GetClientRect(m_widget, &r)) *rect = {r.left, r.top, r.right, r.bottom};
}

void CWnd::OnSysCommand(UINT id, LPARAM)
{
    // The close item asks as the close box does; moving, sizing and the rest are Windows' own.
    if ((id & 0xFFF0) == SC_CLOSE)
        OnClose();
    else
        AskForDefaultProcessing(m_widget);
}

void CWnd::OnClose() {}
