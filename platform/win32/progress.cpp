// The progress window of long work on the user-interface thread, with Windows' own controls:
// a small window holding the text, a progress bar and Cancel; its owner is disabled meanwhile.
#include "progress.h"

#include "dpi.h"
#include "utf16.h"
#include "winapp.h"
#include "window_class.h"
#include "wnd.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace {
// How often the work gives way to the message loop: well under what an operator sees as a freeze.
constexpr DWORD kTurnMs = 25;
constexpr int kSteps = 1000;
constexpr int kCancelId = IDCANCEL;

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_COMMAND && LOWORD(wParam) == kCancelId) || message == WM_CLOSE) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 1); // cancelled
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

struct CProgressWindow::Window {
    void Show();

    CWnd* owner;
    CString text;
    DWORD delayMs;
    DWORD start = GetTickCount();
    DWORD lastTurn = start;
    HWND window = nullptr;
    HWND bar = nullptr;
    HFONT font = nullptr; // the system's message font, at the owner's DPI
    HCURSOR previousCursor = nullptr;

    bool Cancelled() const { return window && GetWindowLongPtrW(window, GWLP_USERDATA) != 0; }
};

CProgressWindow::CProgressWindow(CWnd* owner, const CString& text, int delayMs)
    : m_window(new Window{owner, text, static_cast<DWORD>(delayMs)})
{
}

CProgressWindow::~CProgressWindow()
{
    Window& w = *m_window;
    if (!w.window) return;
    if (w.owner && w.owner->widget()) EnableWindow(w.owner->widget(), TRUE);
    DestroyWindow(w.window);
    if (w.font) DeleteObject(w.font);
    SetCursor(w.previousCursor);
}

void CProgressWindow::Window::Show()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW type{};
    type.lpfnWndProc = ProgressProc;
    type.hInstance = instance;
    type.hCursor = LoadCursorA(nullptr, IDC_WAIT);
    type.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    const std::wstring className = ProgramWindowClass("Progress");
    type.lpszClassName = className.c_str();
    RegisterClassW(&type); // fails harmlessly when registered before
    const HWND ownerWindow = owner ? owner->widget() : nullptr;
    // Sizes in pixels at 100 %, grown with the owner's DPI.
    const UINT dpi = WindowDpi(ownerWindow);
    const auto px = [dpi](int pixels) { return ScaleToDpi(pixels, dpi); };
    // Centred on its owner (on the screen without one), within the monitor's work area; titled
    // with the program's name, as a message box without a caption is.
    const SIZE size{px(360), px(130)};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(ownerWindow, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT around = monitor.rcWork;
    if (ownerWindow) GetWindowRect(ownerWindow, &around);
    const LONG x = std::clamp((around.left + around.right - size.cx) / 2, monitor.rcWork.left,
                              std::max(monitor.rcWork.left, monitor.rcWork.right - size.cx));
    const LONG y = std::clamp((around.top + around.bottom - size.cy) / 2, monitor.rcWork.top,
                              std::max(monitor.rcWork.top, monitor.rcWork.bottom - size.cy));
    window = CreateWindowExW(WS_EX_DLGMODALFRAME, className.c_str(), Utf8ToUtf16(AfxGetAppName()).c_str(),
                             WS_POPUP | WS_CAPTION | WS_VISIBLE, x, y, size.cx, size.cy, ownerWindow, nullptr,
                             instance, nullptr);
    font = CreateMessageFont(dpi);
    struct Place {
        int x, y, cx, cy;
    };
    const auto make = [&](const wchar_t* type, const wchar_t* caption, DWORD style, Place at, INT_PTR id) {
        HWND control =
            CreateWindowExW(0, type, caption, WS_CHILD | WS_VISIBLE | style, px(at.x), px(at.y), px(at.cx),
                            px(at.cy), window, reinterpret_cast<HMENU>(id), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    // The text may name a file: a static control shows it as it is.
    make(L"STATIC", Utf8ToUtf16(text.str()).c_str(), SS_NOPREFIX, {12, 10, 330, 20}, 0);
    bar = make(PROGRESS_CLASSW, L"", 0, {12, 36, 330, 18}, 0);
    SendMessageW(bar, PBM_SETRANGE32, 0, kSteps);
    make(L"BUTTON", L"Cancel", BS_DEFPUSHBUTTON, {262, 62, 80, 24}, kCancelId);
    // The window takes every input while it is there, so nothing else starts meanwhile.
    if (ownerWindow) EnableWindow(ownerWindow, FALSE);
    previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

BOOL CProgressWindow::Step(double done)
{
    Window& w = *m_window;
    const DWORD now = GetTickCount();
    if (now - w.lastTurn < kTurnMs) return !w.Cancelled();
    w.lastTurn = now;
    if (!w.window && now - w.start >= w.delayMs) w.Show();
    if (w.bar) SendMessageW(w.bar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(done, 0.0, 1.0) * kSteps), 0);
    // Until the window shows, input waits in the queue: the work is expected to end before anyone
    // notices. Everything else (painting, timers, the serial line's wake-ups) is handled now.
    struct Range {
        UINT first, last;
    };
    static const std::vector<Range> kAll{{0, 0}};
    static const std::vector<Range> kNoInput{
        {0, WM_KEYFIRST - 1}, {WM_KEYLAST + 1, WM_MOUSEFIRST - 1}, {WM_MOUSELAST + 1, 0xFFFFFFFF}};
    MSG message;
    for (const Range& range : w.window ? kAll : kNoInput) {
        while (PeekMessageW(&message, nullptr, range.first, range.last, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam)); // for the loop outside
                return !w.Cancelled();
            }
            if (w.window && IsDialogMessageW(w.window, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return !w.Cancelled();
}
