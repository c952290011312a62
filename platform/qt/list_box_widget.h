// The list box's widget (list_box_widget.cpp), apart from the other controls.
#pragma once

#include "wintypes.h"

#include <functional>
#include <optional>

class QWidget;

// The widget of a list box control of `style` (LBS_*); `raise` receives its notification codes.
QWidget* CreateListBoxWidget(DWORD style, QWidget* parent, std::function<void(UINT)> raise);
// The list box's answer to a control message; empty when `widget` is no list box.
std::optional<LRESULT> ListBoxWindowProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam);
