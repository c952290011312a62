// Profile (INI) files: reading numbers and rewriting keys in place. What folder permissions do to
// a rewrite is in profile_permissions_test.cpp (POSIX modes and an unprivileged child).
#include "kernel.h"
#include "profile.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Checks the profile reader and writer against files each test writes itself:
// GetPrivateProfileIntA turning a key's text into a number or the caller's default, and
// WritePrivateProfileStringA changing one key while every other byte stays. The fixture's TempHome
// provides the folder a bare name such as kFile resolves to, so Store, Load, Port and the calls
// under test all reach the same file. Expected contents go through Written, because a line the
// writer produces ends the platform's way while kept lines keep their own ends.
constexpr const char* kFile = "tq5m.ini";

// The text a profile holds, each "|" the end of a line the program wrote: CR LF on Windows, as
// Windows' own profile files have it, LF elsewhere.
std::string Written(std::string text)
{
#ifdef _WIN32
    const std::string lineEnd = "\r\n";
#else
    const std::string lineEnd = "\n";
#endif
    // Each search resumes just past the line end it inserted. On an LF build, "[A]|K=1|" has bars
    // at 3 and 7; each becomes "\n", giving "[A]\nK=1\n", and a "\r\n" already in the text is left
    // alone.
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + lineEnd.size()))
        text.replace(at, 1, lineEnd);
    return text;
}

class ProfileTest : public ::testing::Test {
protected:
    std::string FilePath() const { return home.path() + "/" + kFile; }

    void Store(const std::string& text) const
    {
        // Binary mode writes the bytes as given, so a case's CR LF or bare LF reaches the file
        // untranslated on every platform.
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out << text;
        // A failed ASSERT here only returns from Store, which is why callers wrap Store in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_TRUE(out.good());
    }

    std::string Load() const
    {
        std::ifstream in(FilePath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The fallback of 42 tells a missing key apart from a value read as 0. It is an int passed on
    // as UINT, so -1 comes back as static_cast<UINT>(-1).
    UINT Port(int fallback = 42) const { return GetPrivateProfileIntA("Commport", "Port", fallback, kFile); }

    TempHome home;
};

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(Port(42), 42u);
    EXPECT_EQ(Port(-1), static_cast<UINT>(-1));
    ASSERT_NO_FATAL_FAILURE(Store("[Other]\nPort=3\n"));
    EXPECT_EQ(Port(42), 42u) << "a key of another section was taken";
    ASSERT_NO_FATAL_FAILURE(Store("[Commport]\nBaud=3\n"));
    EXPECT_EQ(Port(42), 42u);
    // A key above the first section header belongs to no section, even when the right section
    // follows it.
    ASSERT_NO_FATAL_FAILURE(Store("Port=3\n[Commport]\n"));
    EXPECT_EQ(Port(42), 42u) << "a key before any section was taken";
}

// Blanks are skipped, one sign may come before the digits, and digits stop at the first other
// character. A minus, or anything above 2147483647, gives 0 rather than a clamped or wrapped
// number.
TEST_F(ProfileTest, ValuesAreReadAsNonNegativeNumbers)
{
    const struct {
        const char* value;
        UINT expected;
    } cases[] = {
        {"3", 3},          {" 12 ", 12}, {"3abc", 3}, {"abc", 0},         {"", 0},
        {"-5", 0},         {"+7", 7},    {"-0", 0},   {"99999999999", 0}, {"2147483647", 2147483647u},
        {"2147483648", 0}, {"300", 300}, {"\t 8", 8}, {"0042", 42},       {"- 5", 0},
        {"5 6", 5},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Store(std::string("[Commport]\nPort=") + c.value + "\n"));
        EXPECT_EQ(Port(42), c.expected) << "value \"" << c.value << "\"";
    }
}

// Section and key names match regardless of case and with blanks trimmed. Lines starting with ';'
// or '#' are comments even when they look like a header, and the first matching key, 4, wins over
// the later 5.
TEST_F(ProfileTest, NamesIgnoreCaseBlanksAndComments)
{
    ASSERT_NO_FATAL_FAILURE(Store("; Port=1\r\n"
                                  "#[Commport]\r\n"
                                  "  [ COMMPORT ]  \r\n"
                                  "; Port=2\r\n"
                                  "# Port=3\r\n"
                                  "  pORT   =   4  \r\n"
                                  "Port=5\r\n"));
    EXPECT_EQ(Port(42), 4u);
    EXPECT_EQ(GetPrivateProfileIntA("commport", "PORT", 42, kFile), 4u);
    // Blanks around the caller's own names are trimmed too.
    EXPECT_EQ(GetPrivateProfileIntA(" Commport ", " Port ", 42, kFile), 4u);
}

TEST_F(ProfileTest, AFileNameWithASlashIsUsedAsIs)
{
    const std::string elsewhere = home.path() + "/elsewhere.ini";
    std::ofstream(elsewhere) << "[Commport]\nPort=9\n";
    EXPECT_EQ(GetPrivateProfileIntA("Commport", "Port", 42, elsewhere.c_str()), 9u);
    // Reading the slash path did not fall back to the home file, which was never created.
    EXPECT_EQ(Port(42), 42u);
    EXPECT_TRUE(WritePrivateProfileStringA("Commport", "Port", "11", elsewhere.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("Commport", "Port", 42, elsewhere.c_str()), 11u);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(ProfileTest, GarbageIsSurvived)
{
    // Random bytes with NULs and a huge line, then a good section.
    std::string junk;
    // A fixed seed gives the same junk bytes on every run.
    std::uint32_t x = 12345;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        junk += static_cast<char>(x >> 16);
    }
    // Ends the junk with one unfinished line of 200000 '[' followed by 200000 '='.
    junk += std::string(200000, '[') + std::string(200000, '=');
    ASSERT_NO_FATAL_FAILURE(Store(junk));
    EXPECT_EQ(Port(42), 42u);
    // The newline ends the junk line, so the section after it is still found.
    ASSERT_NO_FATAL_FAILURE(Store(junk + "\n[Commport]\nPort=5\n"));
    EXPECT_EQ(Port(42), 5u);
    // Too many digits read as 0, the same as any value above 2147483647.
    ASSERT_NO_FATAL_FAILURE(Store(std::string("[Commport]\nPort=") + std::string(100000, '7')));
    EXPECT_EQ(Port(42), 0u);
    // The length of 18 keeps the NUL, so the header reads "[Commport", a NUL, then "]", and it
    // must not match Commport.
    ASSERT_NO_FATAL_FAILURE(Store(std::string("[Commport\0]\nPort=6", 18)));
    EXPECT_EQ(Port(42), 42u) << "a NUL inside a section name matched the name before it";
}

TEST_F(ProfileTest, NotAFileGivesTheDefault)
{
    ASSERT_TRUE(std::filesystem::create_directory(FilePath()));
    EXPECT_EQ(Port(42), 42u);
    EXPECT_FALSE(WritePrivateProfileStringA("Commport", "Port", "3", kFile));
    EXPECT_TRUE(std::filesystem::is_directory(FilePath())) << "the folder in the way was touched";
}

TEST_F(ProfileTest, ANewFileHoldsJustTheSectionAndKey)
{
    EXPECT_TRUE(WritePrivateProfileStringA("Commport", "Port", "3", kFile));
    EXPECT_EQ(Load(), Written("[Commport]|Port=3|"));
    EXPECT_EQ(Port(42), 3u);
}

TEST_F(ProfileTest, MissingFoldersAreCreated)
{
    const std::string nested = home.path() + "/a/b/c";
    // TQ5M_HOME picks the folder that bare names resolve to; the write must make the three missing
    // levels a, b and c.
    SetEnvironment("TQ5M_HOME", nested); // TempHome puts the old value back
    EXPECT_TRUE(WritePrivateProfileStringA("Commport", "Port", "4", kFile));
    std::ifstream in(nested + "/" + kFile, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, Written("[Commport]|Port=4|"));
}

// The rewritten line takes the caller's spelling, "Port=7", and the platform's line end, while
// every other line keeps its own. A new key goes after the last key of its section, ahead of the
// comment and blank line before the next header. A file without a final line end gets one before
// anything is added.
TEST_F(ProfileTest, RewritingKeepsEverythingElse)
{
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"value replaced in place",
         "; settings\r\n[Window]\r\nX=1\r\n\r\n[commport]\r\n  port = 1  \r\nBaud=2\r\n# end\r\n",
         Written("; settings\r\n[Window]\r\nX=1\r\n\r\n[commport]\r\nPort=7|Baud=2\r\n# end\r\n")},
        {"only the first match", "[Commport]\nPort=1\nPort=2\n[Commport]\nPort=3\n",
         Written("[Commport]\nPort=7|Port=2\n[Commport]\nPort=3\n")},
        {"key added at the end of its section", "[Commport]\nBaud=2\n; about the next one\n\n[Window]\nX=1\n",
         Written("[Commport]\nBaud=2\nPort=7|; about the next one\n\n[Window]\nX=1\n")},
        {"key added to a bare section at the end of the file", "[Window]\nX=1\n[Commport]",
         Written("[Window]\nX=1\n[Commport]|Port=7|")},
        {"section added at the end", "[Window]\r\nX=1", Written("[Window]\r\nX=1|[Commport]|Port=7|")},
        {"key of the same name elsewhere untouched", "[Window]\nPort=1\n",
         Written("[Window]\nPort=1\n[Commport]|Port=7|")},
        {"empty file", "", Written("[Commport]|Port=7|")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Store(c.before));
        EXPECT_TRUE(WritePrivateProfileStringA("Commport", "Port", "7", kFile));
        EXPECT_EQ(Load(), c.after);
        EXPECT_EQ(Port(42), 7u);
    }
}

TEST_F(ProfileTest, NoTemporaryFilesAreLeftBehind)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WritePrivateProfileStringA("Commport", "Port", std::to_string(i).c_str(), kFile));
    int entries = 0;
    // Counting every entry means a temporary file left by any of the five writes would push the
    // count above two.
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2) << "expected only devices/ and the profile";
    EXPECT_EQ(Port(42), 4u);
}

TEST_F(ProfileTest, AnUnwritableFolderFailsAndCreatesNothing)
{
    // Pointing TQ5M_HOME below a regular file makes creating the folder fail; that file must keep
    // its one byte, and nothing new may appear.
    const std::string file = home.path() + "/file";
    std::ofstream(file) << "x";
    const std::string below = file + "/sub";
    SetEnvironment("TQ5M_HOME", below);
    EXPECT_FALSE(WritePrivateProfileStringA("Commport", "Port", "3", kFile));
    SetEnvironment("TQ5M_HOME", home.path());
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "x");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2) << "expected only devices/ and the file in the way";
}

// Each call is refused because its text would not read back as written: a ']' in the section, an
// '=' in the key, an empty key, a line break in the value, or no section at all. None of them
// creates the file.
TEST_F(ProfileTest, NamesOrValuesThatWouldNotReadBackAreRefused)
{
    EXPECT_FALSE(WritePrivateProfileStringA("Comm]port", "Port", "3", kFile));
    EXPECT_FALSE(WritePrivateProfileStringA("Commport", "Po=rt", "3", kFile));
    EXPECT_FALSE(WritePrivateProfileStringA("Commport", "", "3", kFile));
    EXPECT_FALSE(WritePrivateProfileStringA("Commport", "Port", "3\nPort=4", kFile));
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "Port", "3", kFile));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

} // namespace
