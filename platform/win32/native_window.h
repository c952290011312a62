// The Win32 half's windows: a CWnd holds the window's handle. Windows' own headers name the
// rest (GetSystemMetrics, SC_CLOSE, SW_SHOW, SWP_NOSIZE, ...).
#pragma once

#include "wintypes.h"

using NativeWindow = HWND;
using NativeWindowPtr = HWND;
