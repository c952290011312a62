// Sorted lists' key: the base letters first, then, between texts with the same base letters,
// the letters with their accents.
#include "list_order.h"

#include "foreign_text.h"

#include <algorithm>

namespace {

// The base letter of each character from U+00C0 to U+017F: '*' where it is two letters
// (TwoLetters), '=' for the two that are no letters (× and ÷).
constexpr std::string_view kLatinBase = "aaaaaa*ceeeeiiii"  // U+00C0
                                        "dnooooo=ouuuuy**"  // U+00D0
                                        "aaaaaa*ceeeeiiii"  // U+00E0
                                        "dnooooo=ouuuuy*y"  // U+00F0
                                        "aaaaaaccccccccdd"  // U+0100
                                        "ddeeeeeeeeeegggg"  // U+0110
                                        "gggghhhhiiiiiiii"  // U+0120
                                        "ii**jjkkklllllll"  // U+0130
                                        "lllnnnnnnnnnoooo"  // U+0140
                                        "oo**rrrrrrssssss"  // U+0150
                                        "ssttttttuuuuuuuu"  // U+0160
                                        "uuuuwwyyyzzzzzzs"; // U+0170
constexpr char32_t kLatinFirst = 0xC0;

std::string_view TwoLetters(char32_t c)
{
    switch (c) {
    case 0xC6:
    case 0xE6: return "ae";
    case 0xDE:
    case 0xFE: return "th";
    case 0xDF: return "ss";
    case 0x132:
    case 0x133: return "ij";
    default: return "oe"; // U+0152, U+0153
    }
}

// The character's lowercase, where case does not count. U+0130 (İ) and U+0131 (ı) are no
// case pair outside Turkish, so each stands for itself.
char32_t Lower(char32_t c)
{
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's'; // the long s
    const bool evenIsUpper =
        (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool oddIsUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenIsUpper && c % 2 == 0) || (oddIsUpper && c % 2 == 1)) return c + 1;
    return c;
}

} // namespace

std::string ListSortKey(std::string_view text)
{
    // Plain ASCII, the common case: its key is the text lowercased.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string key(text);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    std::u32string base, accented;
    for (char32_t c : DecodeForeign(text)) {
        const char32_t lower = Lower(c);
        accented += lower;
        if (lower < kLatinFirst || lower >= kLatinFirst + kLatinBase.size()) {
            base += lower;
            continue;
        }
        const char letter = kLatinBase[lower - kLatinFirst];
        if (letter == '=')
            base += lower;
        else if (letter == '*')
            base.append(TwoLetters(lower).begin(), TwoLetters(lower).end());
        else
            base += static_cast<char32_t>(letter);
    }
    // The accented part decides only between equal base parts. Where it is the base part again
    // it is left out: a key that ends where another goes on comes first, as "\0" would put it,
    // and an accented part is always greater than its base part (at their first difference
    // it has a letter of U+00C0 or above where the base part has an ASCII one).
    std::string key = EncodeUtf8(base);
    if (accented != base) {
        key += '\0';
        key += EncodeUtf8(accented);
    }
    return key;
}
