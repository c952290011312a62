// The Qt widgets behind template controls.
#pragma once

#include "wintypes.h"

#include <functional>

struct ControlTemplate;
class QWidget;

// Creates the widget of a template control; `notify` receives the WM_COMMAND notifications
// (id in the low word, code in the high word) the control raises for the operator's actions,
// `draw` the drawing of an owner-drawn control (WM_DRAWITEM), each time it must be drawn.
QWidget* CreateControlWidget(const ControlTemplate& control, QWidget* parent,
                             std::function<void(WPARAM)> notify,
                             std::function<void(DRAWITEMSTRUCT&)> draw = {});
// Handles a control message for a widget that CreateControlWidget made.
LRESULT ControlWindowProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam);
