// The Qt half's windows: a CWnd holds a widget, which Qt may delete under it (QPointer sees
// that), and the Win32 user-interface names that the Qt half implements.
#pragma once

#include <QPointer>
#include <QWidget>

using NativeWindow = QPointer<QWidget>;
using NativeWindowPtr = QWidget*;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);

constexpr unsigned int SC_CLOSE = 0xF060;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr unsigned int SWP_NOSIZE = 0x0001;
constexpr unsigned int SWP_NOMOVE = 0x0002;
constexpr unsigned int SWP_NOZORDER = 0x0004;
