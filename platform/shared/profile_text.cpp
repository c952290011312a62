// Profile (INI) text: finding a key, rewriting one line; reading a number from a profile.
#include "profile_text.h"

#include "profile.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// Blanks trimmed around names and values; '\r' counts as one so CR LF lines read like LF lines,
// while '\n' never reaches here because lines are split on it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is folded for A to Z only; any other byte, including every non-ASCII one, must match
// exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Offsets and views point into the whole text passed to ParseLines, so a Line is only usable while
// that text lives.
struct Line {
    size_t begin; // first byte
    // Any '\r' before the '\n' stays inside the line, so a rewrite that replaces the line drops it
    // with the line.
    size_t end;   // the '\n' or the end of the text
    enum Kind { Other, Section, Key } kind;
    std::string_view name;  // section or key name
    std::string_view value; // key value
};

// A section line missing ']' takes the rest as its name ("[Port" names "Port") and text after ']'
// is ignored; a line with no '=' or an empty name before it stays Other.
Line ParseLine(std::string_view text, size_t begin, size_t end)
{
    Line line{begin, end, Line::Other, {}, {}};
    const std::string_view trimmed = Trim(text.substr(begin, end - begin));
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return line;
    if (trimmed.front() == '[') {
        const size_t close = trimmed.find(']', 1);
        line.kind = Line::Section;
        // For "[ Com ] x", close is 6, substr(1, 5) is " Com " and the trimmed name is "Com".
        line.name =
            Trim(trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    const size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) return line;
    line.name = Trim(trimmed.substr(0, equals));
    if (line.name.empty()) return line;
    line.kind = Line::Key;
    // Only the first '=' splits, so "a = b=c" gives name "a" and value "b=c".
    line.value = Trim(trimmed.substr(equals + 1));
    return line;
}

// Empty text gives no lines, and a final '\n' adds no empty line because the loop ends once begin
// reaches the size.
std::vector<Line> ParseLines(std::string_view text)
{
    std::vector<Line> lines;
    // A UTF-8 byte-order mark (as some editors write) is no part of the first line; a rewrite
    // keeps it.
    size_t begin = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(ParseLine(text, begin, end));
        begin = end + 1;
    }
    return lines;
}

// Where [section] key sits in the file: the first matching key line, and the last line of
// the first matching section after which a new key belongs.
struct Place {
    std::optional<size_t> keyLine;
    std::optional<size_t> sectionEnd;
};

// Keys before any section header never match. A later section with the same name is searched for
// the key too, but only the first one moves sectionEnd. For "[A]", "x=1", "", "[B]" and section A,
// sectionEnd is 1, so a new key goes straight after "x=1" and before the blank line.
Place Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Place place;
    bool inSection = false;
    bool firstSectionOver = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::Section) {
            // Any header met while inside the first matching section ends it, even one of the same
            // name.
            if (inSection) firstSectionOver = true;
            inSection = SameName(line.name, section);
            if (inSection && !place.sectionEnd) place.sectionEnd = i;
            continue;
        }
        if (!inSection) continue;
        if (line.kind == Line::Key) {
            if (!place.keyLine && SameName(line.name, key)) place.keyLine = i;
            // Only key lines move sectionEnd, so trailing comments and blank lines stay after an
            // inserted key.
            if (!firstSectionOver) place.sectionEnd = i;
        }
    }
    return place;
}

// Leading blanks, an optional sign, decimal digits; anything that is not a non-negative int
// reads as 0.
UINT ParseNumber(std::string_view value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed either way: "-0" reads 0, and "-5" is turned into 0 below.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    // The accumulator is 64-bit and never exceeds INT_MAX before a multiply, so it cannot
    // overflow; "2147483648" reads 0, while trailing non-digits simply end the number ("12abc"
    // reads 12).
    std::uint64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(value[i] - '0');
        if (number > static_cast<std::uint64_t>(INT_MAX)) return 0;
    }
    if (negative && number != 0) return 0;
    return static_cast<UINT>(number);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

} // namespace

// A key that is present with an empty value yields 0, not nothing, so the caller's default applies
// only when the key is missing.
std::optional<UINT> ProfileNumber(std::string_view text, std::string_view section, std::string_view key)
{
    const std::vector<Line> lines = ParseLines(text);
    const Place place = Locate(lines, Trim(section), Trim(key));
    if (!place.keyLine) return std::nullopt;
    return ParseNumber(lines[*place.keyLine].value);
}

// Refuses names that would parse back differently: a ']' would end the section name early, an '='
// would split the key, and a leading '[', ';' or '#' would make the line a section or a comment. A
// null value only removes, so it is not checked.
bool ProfileEntryWritable(std::string_view section, std::string_view key, const char* value)
{
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    return !(HasLineBreak(sectionName) || sectionName.find(']') != std::string_view::npos || keyName.empty()
             || HasLineBreak(keyName) || keyName.find('=') != std::string_view::npos || keyName.front() == '['
             || keyName.front() == ';' || keyName.front() == '#' || (value && HasLineBreak(value)));
}

std::optional<std::string> ProfileTextWith(const std::string& text, std::string_view section,
                                           std::string_view key, const char* value, std::string_view lineEnd)
{
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    const std::vector<Line> lines = ParseLines(text);
    const Place place = Locate(lines, sectionName, keyName);
    // The entry uses the trimmed key, and the offsets of the parsed lines index into `text`
    // itself, so a byte-order mark before them is kept.
    const std::string entry = value ? std::string(keyName) + "=" + value : std::string();
    std::string updated;
    if (place.keyLine) {
        const Line& line = lines[*place.keyLine];
        // The key's line is cut from its first byte through its '\n'. A replacement always ends
        // with lineEnd, even when the old line was the last one and had no line break.
        updated = text.substr(0, line.begin);
        if (value) {
            updated += entry;
            updated += lineEnd;
        }
        if (line.end < text.size()) updated.append(text, line.end + 1, std::string::npos);
    } else if (!value) {
        // Removing a key that is not there yields nothing, so the caller has no file to rewrite.
        return std::nullopt;
    } else if (place.sectionEnd) {
        const Line& line = lines[*place.sectionEnd];
        // When the section's last line has a line break, the entry goes right after it; otherwise
        // it is the final line of the text, and a lineEnd is added first.
        if (line.end < text.size()) {
            updated = text.substr(0, line.end + 1);
            updated.append(entry).append(lineEnd).append(text, line.end + 1);
        } else {
            updated = text;
            updated.append(lineEnd).append(entry).append(lineEnd);
        }
    } else {
        updated = text;
        // The new section goes at the end after a line break when the text lacks one; with lineEnd
        // CR LF, "a=1" becomes "a=1\r\n[S]\r\nk=v\r\n".
        if (!updated.empty() && updated.back() != '\n') updated += lineEnd;
        updated.append("[").append(sectionName).append("]").append(lineEnd).append(entry).append(lineEnd);
    }
    return updated;
}

// A null name is treated as an empty one.
CString ProfileFilePath(LPCSTR fileName) { return CString(ProfilePath(fileName ? fileName : "")); }

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName)
{
    // The int is converted to UINT by the language's modular conversion, so -1 comes back as the
    // all-ones UINT.
    const UINT fallback = static_cast<UINT>(defaultValue);
    // Null or empty arguments return the default without reading any file, and so does an
    // unreadable file.
    if (!section || !key || !fileName || !*fileName) return fallback;
    std::string text;
    if (!ReadProfileFile(ProfilePath(fileName), &text)) return fallback;
    return ProfileNumber(text, section, key).value_or(fallback);
}
