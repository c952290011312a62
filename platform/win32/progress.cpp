// The progress window of long work on the user-interface thread, with Windows' own controls:
// a small window holding the text, a progress bar and Cancel; its owner is disabled meanwhile.
#include "progress.h"

#include "utf16.h"
#include "wnd.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace {
// How often the work gives way to the message loop: well under what an operator sees as a freeze.
constexpr DWORD kTurnMs = 25;
constexpr int kSteps = 1000;
constexpr int kCancelId = IDCANCEL;
constexpr wchar_t kClassName[] = L"TunerHostProgress";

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
    type.lpszClassName = kClassName;
    RegisterClassW(&type); // fails harmlessly when registered before
    const HWND ownerWindow = owner ? owner->widget() : nullptr;
    window = CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, L"", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, 360, 130, ownerWindow, nullptr, instance, nullptr);
    // The text may name a file: a static control shows it as it is.
    CreateWindowExW(0, L"STATIC", Utf8ToUtf16(text.str()).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 12,
                    10, 330, 20, window, nullptr, instance, nullptr);
    bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 12, 36, 330, 18, window, nullptr,
                          instance, nullptr);
    SendMessageW(bar, PBM_SETRANGE32, 0, kSteps);
    CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 262, 62, 80, 24,
                    window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelId)), instance, nullptr);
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
