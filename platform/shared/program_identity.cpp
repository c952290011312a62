// Who the program is, as it told the platform.
#include "kernel.h"

#include <atomic>

namespace {
constexpr ProgramIdentity kNoIdentity = {.name = "",
                                         .command = "",
                                         .homeVariable = "",
                                         .folderName = "",
                                         .desktopId = "",
                                         .deviceTreeVariable = "",
                                         .windowClassPrefix = ""};
// Set once at start-up and read from any thread afterwards.
std::atomic<const ProgramIdentity*> g_identity{&kNoIdentity};
} // namespace

void SetProgramIdentity(const ProgramIdentity* identity)
{
    g_identity.store(identity ? identity : &kNoIdentity);
}

const ProgramIdentity& GetProgramIdentity() { return *g_identity.load(); }
