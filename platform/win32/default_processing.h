// Whether the handler of the message being handled left it to Windows: the dialog procedure
// asks after each handler it runs, and answers Windows accordingly. User-interface thread only.
#pragma once

// A handler asks for Windows' own processing of the message (a system command it leaves alone).
void AskForDefaultProcessing();
// A handler painted the window itself (through a CPaintDC).
void NotePainted();

// Each answers for the handler just run and forgets it.
bool TakeDefaultProcessingRequest();
bool TakePainted();
