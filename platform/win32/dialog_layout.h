// A dialog's layout at its window's DPI. Windows places the controls of a template in dialog
// units of its font, made for the window's DPI; what it leaves in pixels is done here: the
// pictures drawn to their controls' size, the icons at the DPI's sizes. When the window moves to
// a monitor of another scale (WM_DPICHANGED) the whole dialog is laid out again: a font for the
// new DPI, every control placed in its units, the window in the rectangle Windows suggests.
#pragma once

#include "resources.h"
#include "wintypes.h"

#include <vector>

// A font's dialog base units: the average width of "A"-"Z" and "a"-"z", and the height.
struct DialogUnits {
    int x = 0, y = 0;
    // Dialog units to pixels: left and right by x / 4, top and bottom by y / 8.
    RECT ToPixels(const RECT& units) const;
};
DialogUnits MeasureDialogUnits(HFONT font);

// The dialog made from `dialog`, its `controls` in template order: laid out for the DPI the
// system gives it.
void BeginDialogLayout(HWND window, const DialogTemplate& dialog, std::vector<HWND> controls);
// Its pictures and icons drawn for that DPI and shown.
void ShowDialogPictures(HWND window);
// As the window goes (its last message, after its controls): what the layout made goes too.
void EndDialogLayout(HWND window);
// Dialog units to pixels with the dialog's font as it is now.
RECT MapDialogUnits(HWND window, const RECT& units);
// The font the dialog's controls are shown in now.
HFONT DialogFont(HWND window);
// WM_SETICON: an icon of the program's pictures is given at the size of the window's DPI, and
// again at each change of DPI. Returns what WM_SETICON returns.
LRESULT SetDialogIcon(HWND window, WPARAM which, HICON icon);
// WM_GETDPISCALEDSIZE: the window's size at `dpi` (its inside scaled as its font's units are),
// so that the rectangle WM_DPICHANGED suggests fits the new layout.
bool ScaledDialogSize(HWND window, UINT dpi, SIZE* size);
// WM_DPICHANGED: the dialog laid out again for `dpi`, the window moved to `suggested`.
void RelayoutDialog(HWND window, UINT dpi, const RECT& suggested);
// When the dialog would not fit the work area of its monitor at its DPI (a high scale on a
// small screen), its template's face a size smaller until it does, every control placed in
// the new font's units; and the window moved within that work area.
void FitDialogToWorkArea(HWND window);
// A top-level window moved within its monitor's work area, as far as its size allows.
void KeepInWorkArea(HWND window);
