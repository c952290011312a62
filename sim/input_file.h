// The simulator's input files (--services, --signal), read as the panel reads a project: a
// regular file only, opened without waiting, lines of bounded length, a read error named.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>

// The longest line kept, as the panel keeps a project's: the rest of a longer one is read past.
constexpr std::size_t kMaxInputLine = 1024;

// The next line of `in` without its LF, its first kMaxInputLine bytes; `cut` when it was longer.
// False at the end of the input.
bool ReadInputLine(std::istream& in, std::string& line, bool& cut);

// Opens `path` and hands it to `parse` as a stream. A named pipe, a device, a socket or a
// folder is refused by its kind before anything is read; a failed read wins over what `parse`
// made of the bytes before it. On failure, false with error as "<path>: <reason>".
bool ReadInputFile(const std::string& path, const std::function<bool(std::istream&, std::string&)>& parse,
                   std::string& error);
