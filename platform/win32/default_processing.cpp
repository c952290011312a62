// The answers of the handler just run, for the dialog procedure.
#include "default_processing.h"

#include "window_state.h"

namespace {
constexpr WindowFlag kDefaultWanted(L"platform.DefaultWanted");
constexpr WindowFlag kPainted(L"platform.Painted");
} // namespace

void AskForDefaultProcessing(HWND window) { kDefaultWanted.Set(window); }
void NotePainted(HWND window) { kPainted.Set(window); }

bool TakeDefaultProcessingRequest(HWND window) { return kDefaultWanted.Take(window); }
bool TakePainted(HWND window) { return kPainted.Take(window); }
