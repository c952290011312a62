// Tells every top-level window that a com port came or went, as Windows broadcasts it when a
// port's device is plugged in or pulled out (WM_DEVICECHANGE with a port): the end-to-end
// session's stand-in for the system, since Wine announces no port of its own.
// Usage: announce_port.exe arrival|removal COMn. Exit 0 when sent, 2 on a wrong use.
#include "port_broadcast.h"

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || std::wcslen(argv[2]) > 15) return 2;
    const bool arrival = std::wcscmp(argv[1], L"arrival") == 0;
    if (!arrival && std::wcscmp(argv[1], L"removal") != 0) return 2;
    PortBroadcast message(argv[2]);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE,
                               arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                               reinterpret_cast<LPARAM>(&message), SMTO_ABORTIFHUNG, 5000, &result)
               ? 0
               : 1;
}
