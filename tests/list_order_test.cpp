// The order of sorted lists: the letters a reader sees, whatever the case, the accents or the
// encoding a text came in.
#include "list_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Groups in ascending order; the texts of a group compare equal (they keep their order of
// arrival in a list). "\xD6sterreich" and the like are Windows-1252, not UTF-8.
const std::vector<std::vector<std::string>> kAscending = {
    {"Ab", "aB"},
    {"\xC3\x84"
     "b",
     "\xC3\xA4"
     "B",
     "\xC4"
     "b"},
    {"Abc"},
    {"Adz"},
    {"\xC3\x86gir", "\xC3\xA6GIR", "\xC6gir"},
    {"Af"},
    {"cafe", "CAFE"},
    {"caf\xC3\xA9", "CAF\xC3\x89", "caf\xE9"},
    {"caff"},
    {"Cesko"},
    {"\xC4\x8C"
     "esko",
     "\xC4\x8D"
     "esko"},
    {"co-op"},
    {"coast"},
    {"Oeuvre"},
    {"\xC5\x92uvre", "\xC5\x93uvre", "\x8Cuvre", "\x9Cuvre"},
    {"Orsted"},
    {"\xC3\x98rsted", "\xC3\xB8rsted"},
    {"Osterreich"},
    {"\xC3\x96sterreich", "\xC3\xB6sterreich", "\xD6sterreich", "\xF6STERREICH"},
    {"\xC3\x96sterreich 1"},
    {"Ozon"},
    {"Radio 1", "RADIO 1"},
    {"Resume"},
    {"Resum\xC3\xA9"},
    {"R\xC3\xA9sume"},
    {"Sampion"},
    {"\xC5\xA0"
     "ampion",
     "\xC5\xA1"
     "ampion",
     "\x8A"
     "ampion",
     "\x9A"
     "ampion"},
    {"Strasse"},
    {"Stra\xC3\x9F"
     "e",
     "STRA\xC3\x9F"
     "E"},
    {"Strassf"},
    {"Thorn"},
    {"\xC3\xBE"
     "orn",
     "\xC3\x9E"
     "orn",
     "\xFE"
     "orn"},
    {"Tia"},
    {"y"},
    {"\xC3\xBF", "\xC5\xB8", "\x9F", "\xFF"},
    {"Zivot"},
    {"\xC5\xBDivot", "\xC5\xBEivot", "\x8Eivot", "\x9Eivot"},
    {"\xD0\x9C\xD0\xB8\xD1\x80"}, // Cyrillic, after the Latin letters
};

TEST(ListSortKey, OrdersByBaseLettersThenAccentsAndNeverByCaseOrEncoding)
{
    for (size_t g = 0; g < kAscending.size(); ++g) {
        for (const std::string& a : kAscending[g]) {
            const std::string keyA = ListSortKey(a);
            for (size_t h = 0; h < kAscending.size(); ++h) {
                for (const std::string& b : kAscending[h]) {
                    const std::string keyB = ListSortKey(b);
                    if (g == h)
                        EXPECT_EQ(keyA, keyB) << "\"" << a << "\" and \"" << b << "\"";
                    else
                        EXPECT_EQ(keyA < keyB, g < h) << "\"" << a << "\" and \"" << b << "\"";
                }
            }
        }
    }
}

TEST(ListSortKey, FoldsEveryLatinLetterToItsBaseLetters)
{
    // Each letter from U+00C0 to U+017F, upper and lower case alike, sorts with the base
    // letters here: after the plain text, before the next base text.
    const struct {
        char32_t first, last;
        std::string base;
    } ranges[] = {
        {0xC0, 0xC5, "a"},   {0xC6, 0xC6, "ae"},   {0xC7, 0xC7, "c"},   {0xC8, 0xCB, "e"},
        {0xCC, 0xCF, "i"},   {0xD0, 0xD0, "d"},    {0xD1, 0xD1, "n"},   {0xD2, 0xD6, "o"},
        {0xD8, 0xD8, "o"},   {0xD9, 0xDC, "u"},    {0xDD, 0xDD, "y"},   {0xDE, 0xDE, "th"},
        {0xDF, 0xDF, "ss"},  {0xE0, 0xE5, "a"},    {0xE6, 0xE6, "ae"},  {0xE7, 0xE7, "c"},
        {0xE8, 0xEB, "e"},   {0xEC, 0xEF, "i"},    {0xF0, 0xF0, "d"},   {0xF1, 0xF1, "n"},
        {0xF2, 0xF6, "o"},   {0xF8, 0xF8, "o"},    {0xF9, 0xFC, "u"},   {0xFD, 0xFD, "y"},
        {0xFE, 0xFE, "th"},  {0xFF, 0xFF, "y"},    {0x100, 0x105, "a"}, {0x106, 0x10D, "c"},
        {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"},  {0x11C, 0x123, "g"}, {0x124, 0x127, "h"},
        {0x128, 0x131, "i"}, {0x132, 0x133, "ij"}, {0x134, 0x135, "j"}, {0x136, 0x138, "k"},
        {0x139, 0x142, "l"}, {0x143, 0x14B, "n"},  {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"},
        {0x154, 0x159, "r"}, {0x15A, 0x161, "s"},  {0x162, 0x167, "t"}, {0x168, 0x173, "u"},
        {0x174, 0x175, "w"}, {0x176, 0x178, "y"},  {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"},
    };
    const auto utf8 = [](char32_t c) {
        return std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    };
    for (const auto& range : ranges) {
        for (char32_t c = range.first; c <= range.last; ++c) {
            const std::string text = std::string("x").append(utf8(c)).append("x");
            const std::string plain = std::string("x").append(range.base).append("x");
            const std::string next = std::string("x").append(range.base).append("y");
            EXPECT_LE(ListSortKey(plain), ListSortKey(text)) << "U+" << std::hex << uint32_t(c);
            EXPECT_LT(ListSortKey(text), ListSortKey(next)) << "U+" << std::hex << uint32_t(c);
        }
    }
}

TEST(ListSortKey, PairsEachCaseOfALatinLetterAndNoOther)
{
    // The two cases of a letter are one key; other letters of its base letter are not.
    int pairs = 0;
    for (char32_t c = 0xC0; c <= 0x17F; ++c) {
        for (char32_t d = c + 1; d <= 0x17F; ++d) {
            const std::string a{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            const std::string b{static_cast<char>(0xC0 | (d >> 6)), static_cast<char>(0x80 | (d & 0x3F))};
            if (ListSortKey(a) == ListSortKey(b)) ++pairs;
        }
    }
    // U+00C0-U+00DE less × with U+00E0-U+00FE (30 pairs); U+0100-U+017E pair up but for
    // U+0130, U+0131, U+0138 and U+0149 (61 pairs); Ÿ with ÿ.
    EXPECT_EQ(pairs, 30 + 61 + 1);
}

} // namespace
