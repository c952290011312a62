// The text of profile (INI) files, read and rewritten the same way on every system: names
// ignore case and the blanks around them, ';' and '#' begin comments, and a rewrite keeps every
// other line byte for byte. Each half reads and replaces the files themselves.
#pragma once

#include "wintypes.h"

#include <optional>
#include <string>
#include <string_view>

// The number under [section] key: leading blanks skipped, then an optional sign and decimal
// digits (what is no non-negative int reads as 0); nothing when the section or key is missing.
std::optional<UINT> ProfileNumber(std::string_view text, std::string_view section, std::string_view key);
// Whether [section] key=value would read back as written (a null value removes the key).
bool ProfileEntryWritable(std::string_view section, std::string_view key, const char* value);
// The text with key=value in the first [section] (created at the end when missing), or the
// key's line removed for a null value; nothing when there is nothing to remove. Lines written
// end with `lineEnd`; lines read may end with LF or CR LF.
std::optional<std::string> ProfileTextWith(const std::string& text, std::string_view section,
                                           std::string_view key, const char* value, std::string_view lineEnd);

// Each half's own: the path profile functions keep `fileName` under, and the file's whole text
// (false when it cannot be read, the system's last error saying why).
std::string ProfilePath(const char* fileName);
bool ReadProfileFile(const std::string& path, std::string* text);
