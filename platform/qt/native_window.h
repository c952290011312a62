// The Qt half's windows: a CWnd holds a widget, which Qt may delete under it (QPointer sees
// that), and the Win32 user-interface names that the Qt half implements.
#pragma once

#include "wintypes.h"

#include <QPointer>
#include <QWidget>

using NativeWindow = QPointer<QWidget>;
using NativeWindowPtr = QWidget*;

constexpr unsigned int SIZE_RESTORED = 0;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);

constexpr unsigned int SC_CLOSE = 0xF060;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr unsigned int SWP_NOSIZE = 0x0001;
constexpr unsigned int SWP_NOMOVE = 0x0002;
constexpr unsigned int SWP_NOZORDER = 0x0004;

// The theme's colours (COLOR_WINDOW, ...).
COLORREF GetSysColor(int index);

class CWnd;
// Who hears of CWnd::NotifyWinEvent in this process (as a hook set in context does): each
// event from eventMin to eventMax goes to `proc` as it is raised, until UnhookWinEvent.
struct HWINEVENTHOOK__;
using HWINEVENTHOOK = HWINEVENTHOOK__*;
using WINEVENTPROC = void (*)(HWINEVENTHOOK hook, DWORD event, CWnd* window, LONG idObject, LONG idChild,
                              DWORD eventThread, DWORD eventTimeMs);
HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, WINEVENTPROC proc);
BOOL UnhookWinEvent(HWINEVENTHOOK hook);
