// The panel harness over the Win32 half.
#include "panel_ui.h"

#include "ui_text.h"
#include "utf16.h"

#include <chrono>

void RunEventLoopFor(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        MSG message;
        // Everything already queued is dispatched first; then it waits for new input only as long
        // as remains before the deadline.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Rounded up, so a deadline 0.3 ms away waits 1 ms instead of spinning. With ms 0 the
        // queue is drained once and the function returns.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

// What a closed window posted to itself or its thread is run now, so it does not reach the
// next test's windows.
void FinishClosedWindows() { RunEventLoopFor(0); }

std::string ShownTitle(const CWnd& window)
{
    // The length is one more than the title so the terminator fits, and the string is then cut to
    // the count GetWindowTextW copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window.widget())) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window.widget(), text.data(), static_cast<int>(text.size()))));
    return Utf16ToUtf8(text);
}

// Compares the handle with the keyboard-focus window of this thread's input state.
bool HasFocus(const CWnd& control) { return control.widget() && GetFocus() == control.widget(); }

std::vector<std::string> ShownRows(const CWnd& list)
{
    std::vector<std::string> rows;
    const int count = static_cast<int>(SendMessageW(list.widget(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // Sized from LB_GETTEXTLEN plus the terminator, then cut to the length LB_GETTEXT reports.
        std::wstring row(static_cast<size_t>(SendMessageW(list.widget(), LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        row.resize(static_cast<size_t>(
            SendMessageW(list.widget(), LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()))));
        rows.push_back(Utf16ToUtf8(row));
    }
    return rows;
}

std::string ShownAsUtf8(const std::string& text) { return Utf16ToUtf8(ShownText(text)); }

void PressKey(CWnd& dialog, DialogKey key)
{
    HWND focus = GetFocus();
    // If the focus lies outside the dialog, the key is addressed to the dialog itself.
    if (!IsChild(dialog.widget(), focus)) focus = dialog.widget();
    MSG down{focus, WM_KEYDOWN, static_cast<WPARAM>(key == DialogKey::Return ? VK_RETURN : VK_ESCAPE),
             0,     0,          {}};
    // As the program's message loop hands a dialog its keys.
    if (!IsDialogMessageW(dialog.widget(), &down)) {
        // A key the dialog manager does not take is translated and dispatched as an ordinary
        // message.
        TranslateMessage(&down);
        DispatchMessageW(&down);
    }
}

// Sent synchronously; default handling turns SC_CLOSE into the window's close.
void PressCloseBox(CWnd& window) { SendMessageW(window.widget(), WM_SYSCOMMAND, SC_CLOSE, 0); }
