// DPI of windows, with the per-monitor functions of user32 where the system has them.
#include "dpi.h"

#include "window_state.h"

namespace {

// The user32 function of that name, null where the system lacks it; typed as the header
// declares it.
template <typename Function> Function* User32(const char* name)
{
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

// The DPI a top-level window is laid out for, kept with the window (user-interface thread only).
constexpr WindowState<UINT> kLayoutDpi(L"platform.LayoutDpi");

UINT ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

} // namespace

UINT SystemWindowDpi(HWND window)
{
    static const auto getDpiForWindow = User32<decltype(GetDpiForWindow)>("GetDpiForWindow");
    // Without a display (Wine's null driver) the answer is 0.
    const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return dpi ? dpi : ScreenDpi();
}

UINT WindowDpi(HWND window)
{
    const HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
    const UINT* laidOut = kLayoutDpi.Of(top);
    return laidOut ? *laidOut : SystemWindowDpi(window);
}

void SetLayoutDpi(HWND window, UINT dpi)
{
    if (dpi)
        kLayoutDpi.Keep(window, dpi);
    else
        kLayoutDpi.Forget(window);
}

int ScaleToDpi(int pixels, UINT dpi)
{
    return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

int SystemMetricForDpi(int index, UINT dpi)
{
    static const auto forDpi = User32<decltype(GetSystemMetricsForDpi)>("GetSystemMetricsForDpi");
    return forDpi ? forDpi(index, dpi) : GetSystemMetrics(index);
}

BOOL AdjustWindowRectForDpi(RECT* rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi)
{
    static const auto forDpi = User32<decltype(AdjustWindowRectExForDpi)>("AdjustWindowRectExForDpi");
    return forDpi ? forDpi(rect, style, menu, exStyle, dpi) : AdjustWindowRectEx(rect, style, menu, exStyle);
}

HFONT CreateMessageFont(UINT dpi)
{
    static const auto forDpi = User32<decltype(SystemParametersInfoForDpi)>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi) {
        forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    } else {
        // At the system's DPI: scaled to the window's.
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

void TakeOverDpiChanges(HWND dialog)
{
    // Windows 10, 1703 on; Wine 8 has no such function.
    static const auto setBehavior =
        User32<decltype(SetDialogDpiChangeBehavior)>("SetDialogDpiChangeBehavior");
    if (setBehavior) setBehavior(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
}
