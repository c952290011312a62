// The project file (*.TQ5M): the services as DAB-services reply lines in the lists' order,
// then the tuners' settings as settings reply lines, each line ending in CR LF. Opening one
// replays its lines as replies. The panel and the command-line tool read and write projects
// only through these, so they read the same files and write the same bytes.
#pragma once

#include "c_string.h"
#include "file.h"
#include "module_record.h"
#include "tuner_settings.h"

#include <functional>
#include <string>

// The path and why a project file could not be opened or made: "<path> is a device, not a
// project file", or "<path>: <the system's reason>". `error` is the system's number.
std::string ProjectFileFailure(const CFile& file, int error);

struct ProjectWrite {
    enum class Outcome {
        Written,
        NotCreated,        // nothing written, the old file as it was; `error` says why
        NotWrittenOldKept, // a write failed, the old file as it was
        NotWrittenOldLost, // a write failed after the old content was given up
    };
    Outcome outcome = Outcome::Written;
    int error = 0;
};

// Writes the project to `path` through `file`, `serviceCount` services from `serviceAt(i)` in
// list order, then the settings. The old file is replaced only once the new one is complete
// on disk.
ProjectWrite WriteProjectFile(CStdioFile& file, const CString& path, int serviceCount,
                              const std::function<ServiceEntry(int)>& serviceAt,
                              const TunerSettings (&settings)[2]);

// Opens a project file to read; false with the system's error as LastSystemError() tells it
// (and file.RefusedKind() for a FIFO, a device, a folder, ..., refused without waiting).
bool OpenProjectFile(CStdioFile& file, const CString& path);

struct ProjectRead {
    bool finished = true;        // false when `line` asked to stop
    bool anyProjectLine = false; // a line that means something as a reply
};

// Reads the open file line by line, each at most as long as a reply frame's text (the rest of
// a longer line is dropped), calling `line` with each until it returns false; closes the file.
ProjectRead ReadProjectFile(CStdioFile& file, const std::function<bool(const CString&)>& line);
