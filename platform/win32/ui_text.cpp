// Display texts between the program's bytes and UTF-16.
#include "ui_text.h"

#include <windows.h>

namespace {
// Two passes: the first call, with no buffer, returns the UTF-16 length and the second fills the
// string. Under MB_ERR_INVALID_CHARS the first call fails on invalid bytes, giving an empty
// result.
std::wstring Decode(UINT codePage, DWORD flags, std::string_view text)
{
    const int length = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (wide <= 0) return {};
    std::wstring out(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), length, out.data(), wide);
    return out;
}
} // namespace

std::wstring ShownText(std::string_view text)
{
    // Without this return, both decodes would run and each would come back empty.
    if (text.empty()) return {};
    std::wstring shown = Decode(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    // An empty strict UTF-8 result means the bytes are not UTF-8. For example, a lone 0xE9 byte
    // then goes through code page 1252 instead.
    return shown.empty() ? Decode(1252, 0, text) : shown;
}

std::string TextFromWindows(std::wstring_view text)
{
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}
