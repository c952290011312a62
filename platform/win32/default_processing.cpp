// The answers of the handler just run, for the dialog procedure.
#include "default_processing.h"

#include <utility>

namespace {
bool g_defaultWanted = false;
bool g_painted = false;
} // namespace

void AskForDefaultProcessing() { g_defaultWanted = true; }
void NotePainted() { g_painted = true; }

bool TakeDefaultProcessingRequest() { return std::exchange(g_defaultWanted, false); }
bool TakePainted() { return std::exchange(g_painted, false); }
