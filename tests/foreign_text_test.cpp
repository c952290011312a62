// Foreign text made fit to be shown: controls visible, direction isolated, length bounded.
#include "foreign_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// U+2068 is First Strong Isolate and U+2069 is Pop Directional Isolate. An expected result that
// holds right-to-left letters or a direction control sits between these two marks, so it cannot
// reorder the program's text around the field.
const std::string kIsolate = "\u2068";
const std::string kEndIsolate = "\u2069";

// One row of the table: ForeignText(text, maxChars) must give exactly the bytes in shown, and name
// is streamed into any failure so the failing row can be found.
struct Case {
    const char* name;
    std::string text;
    size_t maxChars;
    std::string shown;
};

TEST(ForeignText, ShowsWhatTheTextIsAndNothingElse)
{
    // Worked cut: "abcdefgh" at 5 keeps four letters and adds the ellipsis, so the ellipsis counts
    // within the limit; "abcde" at 5 fits and stays. The NUL row builds its input with an explicit
    // length of 6 so the NUL is not taken as the end of the literal. In the Windows-1252 rows,
    // input that needs no change keeps its bytes, but once one character must change every byte is
    // converted: 0xE9 becomes é, 0x80 the euro sign and 0x85 the ellipsis.
    const Case cases[] = {
        {"plain text stays byte for byte", "Radio 99.1 FM", kShownChars, "Radio 99.1 FM"},
        {"markup is text, left to the display", "<img src=\"x.png\"><b>x</b>", kShownChars,
         "<img src=\"x.png\"><b>x</b>"},
        {"UTF-8 stays", "Caf\xC3\xA9 \xE2\x82\xAC", kShownChars, "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"CR, LF and tab become pictures", "a\rb\nc\td", kShownChars, "a\u240Db\u240Ac\u2409d"},
        {"escape, NUL and DEL become pictures", std::string("\x1B[1m\0\x7F", 6), kShownChars,
         "\u241B[1m\u2400\u2421"},
        {"C1 controls and line separators become spaces",
         "a\xC2\x85"
         "b\u2028c\u2029d",
         kShownChars, "a b c d"},
        {"Windows-1252 that needs nothing keeps its bytes", "caf\xE9 \x80", kShownChars, "caf\xE9 \x80"},
        {"Windows-1252 that needs a change becomes UTF-8", "caf\xE9\t\x80\x85", kShownChars,
         "caf\xC3\xA9\u2409\xE2\x82\xAC\xE2\x80\xA6"},
        {"an unused Windows-1252 code is a C1 control",
         "a\x81"
         "b",
         kShownChars, "a b"},
        {"right-to-left override is isolated", "Radio \u202E99.1", kShownChars,
         kIsolate + "Radio \u202E99.1" + kEndIsolate},
        {"Hebrew letters are isolated", "\u05E9\u05DC\u05D5\u05DD 1", kShownChars,
         kIsolate + "\u05E9\u05DC\u05D5\u05DD 1" + kEndIsolate},
        {"an isolate end of the text cannot end the field's isolate", "\u2069\u202Eabc", kShownChars,
         kIsolate
             + "\u202E"
               "abc"
             + kEndIsolate},
        {"an isolate the text leaves open is ended", "\u2067abc", kShownChars,
         kIsolate
             + "\u2067"
               "abc"
             + kEndIsolate + kEndIsolate},
        {"long text cut with an ellipsis", "abcdefgh", 5, "abcd\u2026"},
        {"exactly the limit is not cut", "abcde", 5, "abcde"},
        {"characters are counted, not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\u2026"},
        {"a cut keeps the isolate whole", "\u2067abcdef", 4,
         kIsolate
             + "\u2067"
               "abc\u2026"
             + kEndIsolate + kEndIsolate},
        {"whole text is never cut", std::string(70000, 'x'), kWholeText, std::string(70000, 'x')},
        {"empty stays empty", "", kShownChars, ""},
        {"nothing shown of nothing allowed", "abc", 0, ""},
    };
    // Each row is checked twice. The second call feeds the expected output back with the same
    // limit, so a text already cut to its limit must not be cut again, and an isolated text must
    // not be wrapped a second time.
    for (const Case& c : cases) {
        EXPECT_EQ(ForeignText(c.text, c.maxChars), c.shown) << c.name;
        // What it made passes through again unchanged: a row built of such fields can be shown
        // through a list that treats each column as foreign.
        EXPECT_EQ(ForeignText(c.shown, c.maxChars), c.shown) << c.name << ", made again";
    }
}

// 64 KiB of one letter under the one-argument call yields kShownChars - 1 letters and the
// ellipsis, so the default limit is kShownChars, with the ellipsis counted in it.
TEST(ForeignText, SixtyFourKilobytesBecomeTheDefaultLength)
{
    const std::string shown = ForeignText(std::string(64 * 1024, 'A'));
    EXPECT_EQ(shown, std::string(kShownChars - 1, 'A') + "\u2026");
}

// Fields joined into one text: each is UTF-8, so that one in Windows-1252 does not make the
// display read the others as Windows-1252 too; alone, such a field keeps its bytes.
TEST(ForeignField, IsAlwaysUtf8SoThatJoinedFieldsStayReadable)
{
    EXPECT_EQ(ForeignText("caf\xE9"), "caf\xE9");
    EXPECT_EQ(ForeignField("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(ForeignField("caf\xE9\t"), "caf\xC3\xA9\u2409");
    EXPECT_EQ(ForeignField("Caf\xC3\xA9"), "Caf\xC3\xA9");
    // ForeignColumns splits at tabs and converts each column on its own, then joins the columns
    // with the separator: the UTF-8 "Müller" keeps its bytes while the Windows-1252 "Köln" is
    // converted.
    EXPECT_EQ(ForeignColumns("com1\tM\xC3\xBCller\tK\xF6ln", " | "), "com1 | M\xC3\xBCller | K\xC3\xB6ln");
}

TEST(ShortenForDisplay, CutsAndClosesWhatTheCutLeavesOpen)
{
    // kWholeText gives an uncut field, and the override inside it makes ForeignText isolate it.
    const std::string field = ForeignText("\u202E" + std::string(50, 'z'), kWholeText);
    const std::string line = "Failed: " + field + " tail";
    EXPECT_EQ(ShortenForDisplay(line, 1000), line);
    // The expected result fits 12 if the isolate marks are not counted: 8 characters for "Failed:
    // ", 1 for U+202E, 2 for "zz" and 1 for the ellipsis. " tail" is dropped, and the isolate the
    // cut left open is closed.
    EXPECT_EQ(ShortenForDisplay(line, 12), "Failed: " + kIsolate
                                               + "\u202E"
                                                 "zz\u2026"
                                               + kEndIsolate);
    // A text with no field is cut the same way: three letters and the ellipsis make the limit of
    // 4.
    EXPECT_EQ(ShortenForDisplay(std::string(10, 'a'), 4), "aaa\u2026");
}

TEST(Windows1252Char, MapsTheHighCodesAndPassesTheRest)
{
    // 0x80 and 0x85 map to the euro sign and the ellipsis.
    EXPECT_EQ(Windows1252Char(0x80), U'\u20AC');
    EXPECT_EQ(Windows1252Char(0x85), U'\u2026');
    // 0x9D is unused in Windows-1252 and comes back as the C1 code of the same value; ForeignText
    // then shows such a code as a space, as the 0x81 row shows.
    EXPECT_EQ(Windows1252Char(0x9D), U'\u009D');
    EXPECT_EQ(Windows1252Char(0xE9), U'\u00E9');
    EXPECT_EQ(Windows1252Char('A'), U'A');
}

} // namespace
