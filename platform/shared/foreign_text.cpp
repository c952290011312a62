// Foreign text made fit to be shown: controls visible, direction isolated, length bounded.
#include "foreign_text.h"

namespace {
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;
constexpr char32_t kEllipsis = 0x2026;

// Windows-1252 from 0x80 to 0x9F; the five codes it leaves open stand for the C1 controls.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF); false when `text`
// is not UTF-8.
bool DecodeUtf8(std::string_view text, std::u32string& chars)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        char32_t c = lead;
        char32_t least = 0;
        if (lead < 0x80) {
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        chars.push_back(c);
        i += extra + 1;
    }
    return true;
}

// What stands on screen for a character that would break a row, add a column or say nothing.
char32_t Shown(char32_t c)
{
    if (c < 0x20) return 0x2400 + c; // ␀ ... ␟: ␉ ␊ ␍ ␛
    if (c == 0x7F) return 0x2421;    // ␡
    if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) return U' ';
    return c;
}

bool IsIsolateStart(char32_t c) { return c >= 0x2066 && c <= 0x2068; }

bool TurnsDirection(char32_t c)
{
    const bool control =
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200F || c == 0x061C;
    // Hebrew, Arabic, Syriac, Thaana, N'Ko ... and their presentation forms; historic scripts.
    const bool rightToLeft = (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF)
                             || (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF)
                             || (c >= 0x1E800 && c <= 0x1EFFF);
    return control || rightToLeft;
}

bool IsIsolateMark(char32_t c) { return c >= 0x2066 && c <= 0x2069; }

// Cuts to `maxChars` characters, the last one "…"; true when it cut. Isolate marks show
// nothing and are not counted, so a text this made is not cut again.
bool Cut(std::u32string& chars, size_t maxChars)
{
    size_t shown = 0;
    size_t keep = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (IsIsolateMark(chars[i])) continue;
        if (++shown == maxChars) keep = i;
        if (shown > maxChars) {
            chars.resize(keep);
            if (maxChars != 0) chars.push_back(kEllipsis);
            return true;
        }
    }
    return false;
}

// True when the whole text is one isolate: its first mark opens what its last one closes.
bool IsOneIsolate(const std::u32string& chars)
{
    if (chars.size() < 2 || chars.front() != kFirstStrongIsolate || chars.back() != kPopDirectionalIsolate)
        return false;
    size_t open = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (IsIsolateStart(chars[i])) ++open;
        if (chars[i] == kPopDirectionalIsolate && --open == 0) return i + 1 == chars.size();
    }
    return false;
}

// Drops the isolate ends that end nothing opened here and ends the isolates left open, so
// that the text cannot close an isolate around it nor leave one open after it. Embeddings and
// overrides opened inside end with the isolate that holds them.
void BalanceIsolates(std::u32string& chars)
{
    size_t open = 0;
    std::u32string balanced;
    balanced.reserve(chars.size() + 2);
    for (char32_t c : chars) {
        if (IsIsolateStart(c)) {
            ++open;
        } else if (c == kPopDirectionalIsolate) {
            if (open == 0) continue;
            --open;
        }
        balanced.push_back(c);
    }
    balanced.append(open, kPopDirectionalIsolate);
    chars = std::move(balanced);
}
} // namespace

std::u32string DecodeForeign(std::string_view text)
{
    std::u32string chars;
    chars.reserve(text.size());
    if (DecodeUtf8(text, chars)) return chars;
    chars.clear();
    for (char byte : text) chars.push_back(Windows1252Char(static_cast<unsigned char>(byte)));
    return chars;
}

std::string EncodeUtf8(std::u32string_view chars)
{
    std::string text;
    text.reserve(chars.size());
    for (char32_t c : chars) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

char32_t Windows1252Char(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char32_t(byte);
}

std::string ForeignText(std::string_view text, size_t maxChars)
{
    std::u32string chars = DecodeForeign(text);
    // Windows-1252 text that needs nothing keeps its bytes: it shows as it is.
    bool changed = false;
    bool isolate = false;
    for (char32_t& c : chars) {
        const char32_t shown = Shown(c);
        changed |= shown != c;
        isolate |= TurnsDirection(shown);
        c = shown;
    }
    changed |= Cut(chars, maxChars);
    // A field that is one isolate already (made here before) is left as it is.
    if (!changed && (!isolate || IsOneIsolate(chars))) return std::string(text);
    if (isolate) {
        BalanceIsolates(chars);
        chars.insert(chars.begin(), kFirstStrongIsolate);
        chars.push_back(kPopDirectionalIsolate);
    }
    return EncodeUtf8(chars);
}

std::string ForeignField(std::string_view text, size_t maxChars)
{
    std::string shown = ForeignText(text, maxChars);
    std::u32string chars;
    if (DecodeUtf8(shown, chars)) return shown;
    return EncodeUtf8(DecodeForeign(shown));
}

std::string TextAsUtf8(std::string_view text)
{
    std::u32string chars;
    if (DecodeUtf8(text, chars)) return std::string(text);
    return EncodeUtf8(DecodeForeign(text));
}

std::string ShortenForDisplay(std::string_view text, size_t maxChars)
{
    std::u32string chars = DecodeForeign(text);
    if (chars.size() <= maxChars) return std::string(text);
    Cut(chars, maxChars);
    BalanceIsolates(chars);
    return EncodeUtf8(chars);
}

std::string ForeignColumns(std::string_view text, std::string_view gap)
{
    std::string shown;
    for (size_t start = 0;;) {
        const size_t tab = text.find('\t', start);
        shown += ForeignField(text.substr(start, tab - start));
        if (tab == std::string_view::npos) return shown;
        shown += gap;
        start = tab + 1;
    }
}
