// Text at Windows' edge: the program's texts and file names are UTF-8; the W functions take
// and give UTF-16. Bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::wstring Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::wstring_view text);
