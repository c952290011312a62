// The bytes the program gave a window as its text, kept beside the UTF-16 Windows shows for
// them, so that reading the text back gives those bytes also when they are not UTF-8.
// User-interface thread only.
#pragma once

#include "wintypes.h"

#include <string>

void SetProgramText(HWND window, const std::string& text);
// The window's text: the bytes last set when it still shows them, else what it shows, as UTF-8.
std::string ProgramText(HWND window);
// Drops what is kept for a window that is going away.
void ForgetProgramText(HWND window);
// True while SetProgramText changes a window's text: an edit's EN_CHANGE then is the
// program's doing, not the operator's.
bool SettingProgramText();
