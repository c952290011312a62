// The tool's exit status: one number for each kind of failure, documented in --help and the
// manual page. With commands from standard input, the first failure's.
#pragma once

enum ExitStatus : int {
    kExitDone = 0,
    kExitUsage = 1,    // the command line or a command is wrong
    kExitLine = 2,     // the line could not be opened, or failed
    kExitNoAnswer = 3, // no frame came within the time-out
    kExitRefused = 4,  // the module answered with an error reply
    kExitFile = 5,     // a file could not be read or written
};
