// A dialog template of the resource table as Windows takes it: a DLGTEMPLATE in memory, so
// that Windows places the controls in its own dialog units; and a menu resource as a menu bar.
#pragma once

#include "resources.h"
#include "wintypes.h"

#include <commctrl.h>

#include <vector>

// The words of an in-memory DLGTEMPLATE (DWORD-aligned as a vector of WORDs allocates it).
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialog);
// The window style a template gives a control of `kind`: Windows' class and style bits.
DWORD ControlStyle(const ControlTemplate& control);
HMENU BuildMenuBar(const MenuTemplate& menu);
