// Waking the user-interface thread through a message-only window: a posted message reaches it
// from whichever loop runs (a dialog's, a message box's, a file dialog's), where a thread
// message would be lost inside the loops Windows runs itself.
#include "ui_thread.h"

#include "window_class.h"
#include "wintypes.h"

namespace {
constexpr UINT kWake = WM_APP + 2;

LRESULT CALLBACK WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace

struct CUiThreadWake::Receiver {
    explicit Receiver(std::function<void()> run)
        : m_run(std::move(run))
    {
        static const std::wstring className = [] {
            std::wstring name = ProgramWindowClass("UiThreadWake");
            WNDCLASSW c{};
            c.lpfnWndProc = WakeProc;
            c.hInstance = GetModuleHandleW(nullptr);
            c.lpszClassName = name.c_str();
            RegisterClassW(&c);
            return name;
        }();
        m_window = CreateWindowExW(0, className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // Destroying the window drops the wake-ups still posted to it.
    ~Receiver() { DestroyWindow(m_window); }

    std::function<void()> m_run;
    HWND m_window = nullptr;
};

namespace {
LRESULT CALLBACK WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kWake) {
        if (auto* receiver =
                reinterpret_cast<CUiThreadWake::Receiver*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            receiver->m_run();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

CUiThreadWake::CUiThreadWake(std::function<void()> run)
    : m_receiver(std::make_unique<Receiver>(std::move(run)))
{
}

CUiThreadWake::~CUiThreadWake() = default;

void CUiThreadWake::Wake() { PostMessageW(m_receiver->m_window, kWake, 0, 0); }
