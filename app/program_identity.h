// Who the program is to the platform: its name, where it keeps its files. The program hands
// this over at start-up before anything else; the tests' support does the same.
#pragma once

#include "kernel.h"

inline constexpr ProgramIdentity kTunerHostIdentity = {.name = "TunerHost",
                                                       .command = "tunerhost",
                                                       .homeVariable = "TQ5M_HOME",
                                                       .folderName = "tq5m",
                                                       .desktopId = TQ_APP_ID,
                                                       .deviceTreeVariable = "TQ5M_DEVICE_TREE",
                                                       .windowClassPrefix = "TunerHost"};

inline void InstallTunerHostIdentity() { SetProgramIdentity(&kTunerHostIdentity); }
