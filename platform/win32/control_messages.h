// The messages the program sends to controls, answered over Windows' own controls.
#pragma once

#include "wintypes.h"

// A list box of a template keeps its entries' bytes here: Windows holds them as UTF-16, and a
// sorted list places entries by the program's own order, the same on both builds
// (list_order.h; Windows' would follow the locale's). The dialog calls these as it makes and ends its list
// boxes.
void AdoptListBox(HWND list, bool sorted);
void ForgetListBox(HWND list);
// The list box turns its tab stops into pixels with the font it has when they are set: after a
// new font (a change of DPI) they are set again, and how far it scrolls sideways measured again.
void RefreshListTabStops(HWND list);
// Handles a control message the program sends: list box messages through the entries kept
// here, the others by the control itself.
LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
