// Dialogs built in memory from templates: real controls placed by Windows in dialog units, the
// menu bar, the close box, the system menu, notifications as the program takes them.
#include "dialog.h"

#include "accessible_names.h"
#include "control_messages.h"
#include "default_processing.h"
#include "dialog_layout.h"
#include "dialog_template.h"
#include "modal.h"
#include "modeless_dialogs.h"
#include "paint_surface.h"
#include "resources.h"
#include "ui_text.h"
#include "winapp.h"
#include "window_state.h"
#include "window_text.h"

namespace {
// Posted to a dialog when commands wait in its queue.
constexpr UINT kRunPosted = WM_APP + 1;
// Posted by a dialog's painting while accessible names wait (see accessible_names.h).
constexpr UINT kGiveNames = WM_APP + 3;
// Posted to a dialog as it starts, for its first tab stop to take the focus once it shows.
constexpr UINT kGiveFirstFocus = WM_APP + 4;
// Posted to a dialog as it is made: its pictures are drawn once it shows, before it paints.
constexpr UINT kShowPictures = WM_APP + 5;

bool IsPushButton(HWND window)
{
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    return lstrcmpiW(name, WC_BUTTONW) == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// A control's notification, as the program takes it.
void Notify(CDialog& dialog, WPARAM wParam, LPARAM lParam)
{
    const auto control = reinterpret_cast<HWND>(lParam);
    const UINT code = HIWORD(wParam);
    // The operator's edits only: text the program sets raises nothing.
    if (code == EN_CHANGE && SettingProgramText()) return;
    if (code == BN_CLICKED && control && (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_3STATE) {
        // A click toggles between checked and clear, also after the program showed the third state.
        const bool check = ::SendMessageW(control, BM_GETCHECK, 0, 0) != BST_CHECKED;
        ::SendMessageW(control, BM_SETCHECK, check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    dialog.OnCommand(wParam, lParam);
}

INT_PTR HandleMessage(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: Notify(dialog, wParam, lParam); return TRUE;
    case WM_CLOSE: dialog.DeliverClose(); return TRUE;
    case WM_SYSCOMMAND: {
        const HWND window = dialog.widget();
        TakeDefaultProcessingRequest(window);
        dialog.DeliverSysCommand(static_cast<UINT>(wParam), lParam);
        return !TakeDefaultProcessingRequest(window);
    }
    case WM_TIMER: dialog.DeliverTimer(wParam); return TRUE;
    case WM_PAINT: {
        // Windows paints the dialog unless the handler painted it itself.
        const HWND window = dialog.widget();
        if (AccessibleNamesHeld()) PostMessageW(window, kGiveNames, 0, 0);
        TakePainted(window);
        dialog.DeliverPaint();
        return TakePainted(window);
    }
    case WM_HELP: dialog.DeliverHelp(); return TRUE;
    case DM_GETDEFID:
        // Enter presses the push button that has the focus, whether Tab, a click or the program
        // put it there: Windows makes only a button Tab reached the default, and otherwise
        // sends IDOK.
        if (HWND focus = GetFocus(); focus && IsChild(dialog.widget(), focus) && IsPushButton(focus)) {
            SetWindowLongPtrW(dialog.widget(), DWLP_MSGRESULT, MAKELONG(GetDlgCtrlID(focus), DC_HASDEFID));
            return TRUE;
        }
        return FALSE;
    case WM_DRAWITEM: {
        // The control's context, in the dialog's font, as the handler's CDC::FromHandle finds it.
        DRAWITEMSTRUCT item = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        CDC dc(std::make_unique<CDC::Surface>(item.hDC, DialogFont(dialog.widget())));
        dialog.DeliverDrawItem(item);
        return TRUE;
    }
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) dialog.DeliverSize(LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_GETDPISCALEDSIZE:
        if (!ScaledDialogSize(dialog.widget(), static_cast<UINT>(wParam), reinterpret_cast<SIZE*>(lParam)))
            return FALSE;
        SetWindowLongPtrW(dialog.widget(), DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_DPICHANGED: {
        RelayoutDialog(dialog.widget(), LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        FitDialogToWorkArea(dialog.widget());
        // What the program placed itself it places again for the new size.
        RECT inside{};
        GetClientRect(dialog.widget(), &inside);
        dialog.DeliverSize(inside.right, inside.bottom);
        return TRUE;
    }
    case kShowPictures: ShowDialogPictures(dialog.widget()); return TRUE;
    case kRunPosted: dialog.RunPostedCommands(); return TRUE;
    case kGiveNames: GiveAccessibleNames(); return TRUE;
    case kGiveFirstFocus:
        // Unless the operator or the program has put it somewhere in the dialog meanwhile.
        if (HWND window = dialog.widget(); !IsChild(window, GetFocus()))
            if (HWND first = GetNextDlgTabItem(window, nullptr, FALSE))
                ::SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The dialog object takes its window over once creation returns (CreateDialogWindow).
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        return FALSE; // the focus is given after OnInitDialog
    }
    if (message == WM_NCDESTROY) {
        // The window's last message, after its controls are gone: its layout goes with it.
        EndDialogLayout(window);
        return FALSE;
    }
    auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog && dialog->widget() == window ? HandleMessage(*dialog, message, wParam, lParam) : FALSE;
}

// A modeless dialog's window carries this while it lives.
constexpr WindowFlag kModeless(L"platform.Modeless");

void ForgetWindowTexts(HWND window)
{
    ForgetProgramText(window);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        ForgetProgramText(child);
}
} // namespace

bool IsModelessDialog(HWND window) { return kModeless.Of(window); }

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_templateId(templateId),
      m_parent(parent)
{
}

CDialog::~CDialog() { DestroyDialogWindow(); }

void CDialog::CreateDialogWindow(NativeWindowPtr owner)
{
    DestroyDialogWindow();
    m_ended = false;
    m_result = 0;
    const DialogTemplate* t = FindDialogTemplate(static_cast<int>(m_templateId));
    if (!t) return;
    const std::vector<WORD> words = BuildDialogTemplate(*t);
    HWND window =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                   owner, DialogProc, reinterpret_cast<LPARAM>(this));
    if (!window) return;
    m_widget = window;

    // Windows made the controls in template order: the children in creation order are them.
    std::vector<HWND> controls;
    HWND child = GetWindow(window, GW_CHILD);
    for (int i = 0; i < t->controlCount && child; ++i, child = GetWindow(child, GW_HWNDNEXT)) {
        const ControlTemplate& c = t->controls[i];
        controls.push_back(child);
        if (c.kind == ControlKind::ListBox) AdoptListBox(child, c.style & LBS_SORT);
        NameControl(*t, i, child);
        if (c.id != -1) {
            auto wnd = std::make_unique<CWnd>();
            wnd->Attach(child, c.id);
            m_controls[c.id] = std::move(wnd);
        }
    }

    // The pictures fill their frames (the drawings take any size), at the window's DPI.
    BeginDialogLayout(window, *t, std::move(controls));
    // Drawing the pictures would map the window later by as long as it takes (under Wine,
    // 5 ms of the panel's start); posted messages come before the first paint.
    ::PostMessageW(window, kShowPictures, 0, 0);

    if (const MenuTemplate* menu = t->menu ? FindMenuTemplate(t->menu) : nullptr) {
        RECT inside{};
        ::GetClientRect(window, &inside);
        SetMenu(window, BuildMenuBar(*menu));
        // The menu bar comes on top of the template's size, as a template's own menu's would.
        SetWindowPos(nullptr, 0, 0, inside.right, inside.bottom, SWP_NOMOVE);
    }
    FitDialogToWorkArea(window);
}

void CDialog::InitDialogWindow()
{
    const BOOL giveFocus = OnInitDialog();
    // What the program added to the system menu goes on the window's own.
    if (HMENU menu = m_widget && m_systemMenu ? ::GetSystemMenu(m_widget, FALSE) : nullptr) {
        for (const CMenu::Item& item : m_systemMenu->items()) {
            if (item.separator)
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            else
                AppendMenuW(menu, MF_STRING, item.id, ShownText(item.text.str()).c_str());
        }
    }
    // The first tab stop takes the focus, as the dialog manager gives it, once the dialog shows
    // (the message waits in the queue until then). Given to the hidden window, the focus would
    // make Windows start the input method's context before the window maps: under Wine that
    // loads ole32 and maps the window 10 to 15 ms later.
    if (giveFocus && m_widget) ::PostMessageW(m_widget, kGiveFirstFocus, 0, 0);
    RunPostedCommands();
}

void CDialog::DestroyDialogWindow()
{
    if (!m_widget) return;
    OnDestroy();
    for (const auto& [id, control] : m_controls) ForgetListBox(control->widget());
    m_controls.clear();
    HWND window = m_widget;
    kModeless.Take(window);
    ForgetWindowTexts(window);
    m_widget = nullptr;
    m_posted.clear();
    m_drainScheduled = false;
    ::DestroyWindow(window);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    // Modeless: the window lives on the program's message loop, which gives it its keys
    // (IsDialogMessage, see modal.cpp) until DestroyWindow.
    m_templateId = templateId;
    m_parent = parent;
    CreateDialogWindow(parent ? parent->widget() : nullptr);
    if (!m_widget) return FALSE;
    InitDialogWindow();
    if (!m_widget) return FALSE; // it ended itself while it started
    kModeless.Set(m_widget);
    ::ShowWindow(m_widget, SW_SHOW);
    return TRUE;
}

BOOL CDialog::DestroyWindow()
{
    if (!m_widget) return FALSE;
    DestroyDialogWindow();
    return TRUE;
}

void CDialog::MapDialogRect(CRect* rect) const
{
    if (!m_widget || !rect) return;
    const RECT r = MapDialogUnits(m_widget, {rect->left, rect->top, rect->right, rect->bottom});
    *rect = {r.left, r.top, r.right, r.bottom};
}

void CDialog::EndDialog(int result)
{
    if (m_ended) return;
    m_ended = true;
    m_result = result;
    // Wakes the modal loop, which then sees the dialog ended.
    if (m_widget) PostMessageW(m_widget, WM_NULL, 0, 0);
}

void CDialog::PostCommand(UINT id)
{
    m_posted.push_back(id);
    if (m_drainScheduled || !m_widget) return;
    m_drainScheduled = PostMessageW(m_widget, kRunPosted, 0, 0);
}

void CDialog::PressEnter()
{
    HWND focus = GetFocus();
    if (focus && IsChild(m_widget, focus) && IsPushButton(focus)) {
        ::SendMessageW(focus, BM_CLICK, 0, 0);
        return;
    }
    OnCommand(IDOK, 0);
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: return OnCommand(wParam, lParam);
    case WM_CLOSE: OnClose(); return 0;
    case WM_SYSCOMMAND: OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_SETICON: return m_widget ? SetDialogIcon(m_widget, wParam, reinterpret_cast<HICON>(lParam)) : 0;
    }
    return 0;
}
