// Dots per inch on Windows. The program is aware of each monitor's scale (its manifest): a
// window's pixels are the monitor's own, and whatever is sized or drawn in pixels follows the
// window's DPI. Functions newer than Windows 8.1 are looked up in user32 as the program runs,
// with the screen's DPI (LOGPIXELSX) where they are missing.
#pragma once

#include "wintypes.h"

// The DPI that `window`'s top-level window is laid out for: the one it was made at, or the
// last WM_DPICHANGED gave it (SetLayoutDpi); for another window, the DPI the system gives it.
UINT WindowDpi(HWND window);
// Records the DPI top-level `window` is laid out for; 0 forgets the window.
void SetLayoutDpi(HWND window, UINT dpi);
// The DPI the system gives the window (GetDpiForWindow), else the screen's.
UINT SystemWindowDpi(HWND window);
// `pixels` at 96 DPI, at `dpi`.
int ScaleToDpi(int pixels, UINT dpi);
// GetSystemMetrics for a window at `dpi`.
int SystemMetricForDpi(int index, UINT dpi);
// AdjustWindowRectEx for a window at `dpi`: the frame and menu bar around a client area.
BOOL AdjustWindowRectForDpi(RECT* rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi);
// The font Windows shows messages in, at `dpi` (the caller deletes it).
HFONT CreateMessageFont(UINT dpi);
// The dialog's WM_DPICHANGED is the program's to handle (see dialog.cpp), also where Windows'
// dialog manager would otherwise lay per-monitor-v2 dialogs out again by itself.
void TakeOverDpiChanges(HWND dialog);
