// Whether the handler of the message being handled left it to Windows: the dialog procedure
// asks after each handler it runs, and answers Windows accordingly. Each is kept with the
// window the handler ran for. User-interface thread only.
#pragma once

#include "wintypes.h"

// A handler asks for Windows' own processing of `window`'s message (a system command it leaves
// alone).
void AskForDefaultProcessing(HWND window);
// A handler painted `window` itself (through a CPaintDC).
void NotePainted(HWND window);

// Each answers for the handler just run for `window` and forgets it.
bool TakeDefaultProcessingRequest(HWND window);
bool TakePainted(HWND window);
