// Text at the edge of Windows' user interface: the program's 8-bit texts become UTF-16 for the
// W functions, and what Windows hands back becomes UTF-8. Shown as UTF-8 when the bytes are
// valid UTF-8, otherwise as Windows-1252 (the module's 8-bit text), as the Qt half shows them.
#pragma once

#include <string>
#include <string_view>

std::wstring ShownText(std::string_view text);
std::string TextFromWindows(std::wstring_view text);
