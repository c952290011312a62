// What the panel harness needs from each user-interface half (panel_ui_qt.cpp on Linux,
// panel_ui_win32.cpp on Windows): running the event loop, the operator's keys and close box,
// and reading what a window shows.
#pragma once

#include "wnd.h"

#include <string>
#include <vector>

// Runs the user-interface thread's events for ms, sleeping while there is nothing to do.
void RunEventLoopFor(int ms);
// Finishes what closed windows left to do after them (Qt deletes widgets later).
void FinishClosedWindows();
// The title a window shows, as UTF-8.
std::string ShownTitle(const CWnd& window);
// The text of each row a list box shows, as UTF-8.
std::vector<std::string> ShownRows(const CWnd& list);
// Whether the control is the one its window gives the keyboard to.
bool HasFocus(const CWnd& control);
// The program's 8-bit text as the user interface shows it, as UTF-8.
std::string ShownAsUtf8(const std::string& text);

// A key the operator presses in a dialog, to the control that has the focus, taken as the
// program takes it: a Qt key event, or Windows' dialog manager (IsDialogMessage).
enum class DialogKey { Return, Escape };
void PressKey(CWnd& dialog, DialogKey key);
// The window's close box; on Windows what Alt+F4 sends too (SC_CLOSE).
void PressCloseBox(CWnd& window);
