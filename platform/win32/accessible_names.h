// Names for assistive technology: each template control gets the name control_names.h finds
// for it, set on its window through Windows' accessibility annotation, so a reader hears
// "RF Debounce time, sec" where Windows' own guess would take whichever label came before.
#pragma once

#include "resources.h"
#include "wintypes.h"

void NameControl(const DialogTemplate& dialog, int index, HWND control);
// Sets (or, for an empty name, keeps Windows' own) the name of a window.
void SetAccessibleWindowName(HWND window, const char* name);
