// Names for assistive technology: each template control gets the name control_names.h finds
// for it, set on its window through Windows' accessibility annotation, so a reader hears
// "RF Debounce time, sec" where Windows' own guess would take whichever label came before.
#pragma once

#include "resources.h"
#include "wintypes.h"

// The names are given through a service that takes a few hundred milliseconds to start under
// Wine; so that no window waits for it to show and paint, names are held until
// GiveAccessibleNames, which a dialog calls after it painted, and given in the order they were
// set (a later one wins).
void NameControl(const DialogTemplate& dialog, int index, HWND control);
// Sets (or, for an empty name, keeps Windows' own) the name of a window.
void SetAccessibleWindowName(HWND window, const char* name);
bool AccessibleNamesHeld();
// Starts the service when it has not started yet, and gives every name held.
void GiveAccessibleNames();
