// Keeps Wine's session up as a Windows user's session is before a program starts: the desktop
// process (explorer.exe) and the services running. Wine ends its desktop process as soon as no
// program uses the desktop any more, so that without this each timed start would pay for
// starting it again; on Windows it is always running. Makes a window it never shows (which
// brings the desktop up), says "ready" on its output, then waits until it is killed.
#include <windows.h>

#include <cstdio>

int main()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ResidentSession";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    std::puts("ready");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
