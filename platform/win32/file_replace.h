// A file replaced whole: the new content goes into a temporary file beside it, which then
// moves over it, so a reader sees the old file or the new one, never a mix, and a failure
// leaves the old one. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

// A name for a new file in the folder of `path`, used by nothing else.
std::string TemporaryPathBeside(const std::string& path);
// Moves `temporary` over `path`, on disk before it returns; removes `temporary` on failure.
bool MoveOver(const std::string& temporary, const std::string& path);
bool ReplaceFileContent(const std::string& path, std::string_view text);
