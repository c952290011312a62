// Text that comes from outside the program (a device's own strings, file and device names, a
// service label, a reply's payload) made fit to be shown inside the program's own texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many characters of one foreign field are shown; the rest becomes one "…".
inline constexpr size_t kShownChars = 256;
// No shortening: for texts the operator may copy whole (a message box shortens its lines on
// screen by itself and copies them whole).
inline constexpr size_t kWholeText = static_cast<size_t>(-1);

// Returns `text` as UTF-8 that shows as what it is in any list, label, tooltip or title:
// - read as UTF-8 when it is valid UTF-8, otherwise as Windows-1252;
// - C0 controls and DEL shown as their control pictures (U+2400 ...), so CR, LF and tab can
//   neither break a row nor add a column; C1 controls and the Unicode line and paragraph
//   separators shown as a space;
// - when it holds right-to-left letters or direction controls, wrapped in U+2068 ... U+2069
//   with its own direction controls balanced, so it cannot reorder the text around it;
// - cut to `maxChars` characters, the last of them "…".
// Text with none of these is returned as it is, byte for byte; otherwise the result is UTF-8.
// Markup is not touched here: the display layer never renders a text as markup.
std::string ForeignText(std::string_view text, size_t maxChars = kShownChars);

// As ForeignText, and UTF-8 also where ForeignText keeps Windows-1252 bytes: for a field joined
// with others into one text, which the display reads as one (as UTF-8 only when all of it is).
std::string ForeignField(std::string_view text, size_t maxChars = kShownChars);

// The text as UTF-8 and nothing more: read as UTF-8 when it is valid UTF-8 (then byte for
// byte), otherwise as Windows-1252, as the display reads it. For machine-readable output
// (JSON, CSV), whose own escaping takes care of controls.
std::string TextAsUtf8(std::string_view text);

// A list entry with columns, split at its tabs: each column as ForeignField, joined by `gap`.
std::string ForeignColumns(std::string_view text, std::string_view gap);
// Cuts a text (the program's own, with fields made by ForeignText) to `maxChars` characters,
// the last of them "…", closing any isolate the cut leaves open.
std::string ShortenForDisplay(std::string_view text, size_t maxChars);

// The characters of `text` as the display layer reads it: UTF-8 when it is valid UTF-8,
// otherwise Windows-1252.
std::u32string DecodeForeign(std::string_view text);
// `chars` as UTF-8.
std::string EncodeUtf8(std::u32string_view chars);

// The character that Windows-1252 byte `byte` stands for (its five unused codes stand for
// the C1 controls of the same value).
char32_t Windows1252Char(unsigned char byte);
