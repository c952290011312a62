// What assistive technology is told about a template's controls: the name each control goes
// by, and the group box whose frame holds it. Both are read from the template alone.
#pragma once

#include "resources.h"

#include <string>

// The name of control `index`: a button or check box goes by its own text; a control without
// a text of its own (edit, list, drop-down list, progress bar) by its label: the static text just before it
// in the template when that stands at its left or above it, else the nearest such static
// text, else the text of the control at its left on its row. A static text right after it on
// its row (a unit such as "sec") is added after a comma. Mnemonic "&"s are taken out. Empty
// for controls that are texts, frames or pictures themselves, and where nothing names it.
std::string ControlAccessibleName(const DialogTemplate& dialog, int index);

// The innermost group box whose frame holds control `index` entirely; -1 when there is none.
int EnclosingGroupBox(const DialogTemplate& dialog, int index);

// A caption as it reads: "&" before a letter marks the mnemonic and goes, "&&" is one "&".
std::string WithoutMnemonic(const char* text);
