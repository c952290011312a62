// What an operator's names and a module's labels become on disk and on screen: file names that
// are not ASCII, the default extension, labels in UTF-8 and in Windows-1252, project files with
// CR line ends, and services the module reports twice.
#include "res/resource.h"
#include "support/panel_fixture.h"
#include "support/panel_ui.h"
#include "support/project_folder.h"
#include "support/real_file_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace std::string_literals;

const std::string kExample =
    "1,6,0,1,513,Alpha\r\n1,6,0,2,514,Beta Jazz\r\n"
    "1,25,0,1,1,0,0,0\r\n1,25,0,2,514,0,0,0\r\n1,25,0,3,0,30,0,0\r\n1,25,0,6,1,30,0,0\r\n"
    "2,25,0,1,0,0,0,0\r\n2,25,0,2,513,0,0,0\r\n2,25,0,3,1,0,0,0\r\n2,25,0,6,0,10,0,0\r\n";

class ProjectText : public ProjectFolderTest {
public:
    void ArrangeExample()
    {
        p().HandleReply("0,6,0,1,514,Beta Jazz\r");
        p().HandleReply("0,6,0,2,513,Alpha\r");
        p().settings[0] = {1, 1, 0, 5, 514, 30};
        p().settings[1] = {0, 0, 1, 5, 513, 10};
        p().UpdateData(FALSE);
    }
};

TEST_F(ProjectText, ANameThatIsNotAsciiIsTheNameOnDiskInTheTitleAndInQuestions)
{
    RealFileDialogs files(h.op);
    const std::string utf8 = "Sendeplan K\xc3\xb6ln \xe6\x9d\xb1\xe4\xba\xac.TQ5M";
    ArrangeExample();
    RealFileDialogs::TypeInNext(Folder(), utf8);
    h.Command(ID_PROJECT_SAVE_AS);

    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string>{utf8});
    EXPECT_EQ(ReadWholeFile(Path(utf8)), kExample);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project " + utf8 + "  - connected on com1");
    EXPECT_EQ(h.ShownTitle(), "Corvane TQ5MD  Project Sendeplan Köln 東京.TQ5M  - connected on com1");

    // Open it back through the dialog; the save question before it names the file as well.
    p().DownloadProject();
    EXPECT_EQ(line.ReadUntil(11, 2000), "*0,6\r*0,25\r");
    RealFileDialogs::TypeInNext(Folder(), utf8);
    h.Command(ID_PROJECT_OPEN);
    ASSERT_EQ(h.op.MessageTexts(), std::vector<std::string>{"Save Current Project : " + utf8});
    EXPECT_EQ(ShownAsUtf8(h.op.MessageTexts()[0]), "Save Current Project : Sendeplan Köln 東京.TQ5M");
    EXPECT_EQ(h.Entries(IDC_SERVICES_1),
              (std::vector<std::pair<std::string, int>>{{"Alpha", 513}, {"Beta Jazz", 514}}));
    EXPECT_EQ(h.Text(IDC_SID_1), "514");
}

// Windows names files in UTF-16: a name that is not UTF-8 cannot keep its bytes there (the
// Windows build makes such bytes U+FFFD), so the case is Linux's only.
#ifndef _WIN32
TEST_F(ProjectText, ANameInAnotherEncodingKeepsItsBytesAndShowsAsWindows1252)
{
    const std::string latin1 = "K\xf6ln.TQ5M";
    h.op.ChooseFile(Path(latin1));
    h.Command(ID_PROJECT_SAVE_AS);
    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string>{latin1});
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project " + latin1 + "  - connected on com1");
    EXPECT_EQ(h.ShownTitle(), "Corvane TQ5MD  Project Köln.TQ5M  - connected on com1");
}
#endif

TEST_F(ProjectText, SaveAsWithoutAnExtensionWritesAProjectFile)
{
    RealFileDialogs files(h.op);
    ArrangeExample();
    RealFileDialogs::TypeInNext(Folder(), "myproject");
    h.Command(ID_PROJECT_SAVE_AS);
    // Wine's file dialog adds the extension in lower case; Windows' and Qt's keep its case.
    const std::string name = UnderWine() ? "myproject.tq5m" : "myproject.TQ5M";
    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string>{name});
    EXPECT_EQ(ReadWholeFile(Path(name)), kExample);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project " + name + "  - connected on com1");
}

TEST_F(ProjectText, LabelsKeepTheirBytesAndShowAsUtf8OrElseWindows1252)
{
    const std::string utf8 = "Caf\xc3\xa9 \xe2\x82\xac Radio";
    const std::string cp1252 = "Caf\xe9 \x80 Radio \x81";
    p().HandleReply(("0,6,0,1,1," + utf8 + "\r").c_str());
    p().HandleReply(("0,6,0,2,2," + cp1252 + "\r").c_str());
    // 0x81, which Windows-1252 leaves open, is a C1 control: a space on screen.
    EXPECT_EQ(h.ShownRows(IDC_SERVICES_1), (std::vector<std::string>{"Café € Radio", "Café € Radio  "}));
    EXPECT_EQ(h.ShownRows(IDC_SERVICES_2), h.ShownRows(IDC_SERVICES_1));

    h.op.ChooseFile(Path("labels.TQ5M"));
    h.Command(ID_PROJECT_SAVE_AS);
    const std::string saved = ReadWholeFile(Path("labels.TQ5M"));
    EXPECT_EQ(saved.rfind("1,6,0,1,1," + utf8 + "\r\n1,6,0,2,2," + cp1252 + "\r\n", 0), 0u);
    h.op.ChooseFile(Path("labels.TQ5M"));
    h.Command(ID_PROJECT_OPEN);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1), (std::vector<std::pair<std::string, int>>{{utf8, 1}, {cp1252, 2}}));
    h.Command(ID_PROJECT_SAVE);
    EXPECT_EQ(ReadWholeFile(Path("labels.TQ5M")), saved);
}

TEST_F(ProjectText, LinesEndAtCrLfLfOrALoneCrAndAreWrittenWithCrLf)
{
    WriteWholeFile(Path("old.TQ5M"),
                   "1,6,0,1,513,Alpha\r1,6,0,2,514,Beta Jazz\r1,6,0,3,515,Gamma\r"
                   "1,25,0,1,1,0,0,0\r1,25,0,2,514,0,0,0\r1,25,0,3,0,30,0,0\n1,25,0,6,1,30,0,0\r\n"
                   "2,25,0,1,0,0,0,0\r2,25,0,2,513,0,0,0\r2,25,0,3,1,0,0,0\r2,25,0,6,0,10,0,0\r");
    h.op.ChooseFile(Path("old.TQ5M"));
    h.Command(ID_PROJECT_OPEN);
    EXPECT_TRUE(h.op.MessageTexts().empty());
    EXPECT_EQ(h.Entries(IDC_SERVICES_1),
              (std::vector<std::pair<std::string, int>>{{"Alpha", 513}, {"Beta Jazz", 514}, {"Gamma", 515}}));
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), 1);
    EXPECT_EQ(h.Selection(IDC_SERVICES_2), 0);
    EXPECT_EQ(h.Check(IDC_LOCK_1), 1);
    EXPECT_EQ(h.Check(IDC_MONITOR_DLS_1), 1);
    EXPECT_EQ(h.Text(IDC_MONITOR_SEC_2), "10");
    EXPECT_EQ(h.Check(IDC_LOG_DLS_2), 1);

    h.Command(ID_PROJECT_SAVE);
    EXPECT_EQ(ReadWholeFile(Path("old.TQ5M")),
              "1,6,0,1,513,Alpha\r\n1,6,0,2,514,Beta Jazz\r\n1,6,0,3,515,Gamma\r\n"
                  + kExample.substr(kExample.find("1,25")));
}

TEST(TextLines, EveryLineEndIsOneLineEnd)
{
    TempHome home;
    const std::string path = home.path() + "/t.txt";
    WriteWholeFile(path, "one\rtwo\r\nthree\n\rfour\r\r\nfive\0six\rlast\r"s);
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    std::vector<std::string> lines;
    CString line;
    while (file.ReadString(line)) lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "", "four", "", "five\0six"s, "last"}));
}

// The module's answer to one Refresh is still arriving when the operator presses it again.
TEST_F(ProjectText, ARefreshDuringARefreshListsEachServiceOnce)
{
    auto answer = [](int from, int to) {
        std::string frames;
        for (int i = from; i <= to; ++i)
            frames += FormatString("*0,6,0,%d,%d,Service %04d\r", i, 5000 + i, i).str();
        return frames;
    };
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    EXPECT_EQ(line.ReadUntil(5, 2000), "*0,6\r");
    line.Write(answer(1, 600));
    ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_1).size() == 600; }));
    h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
    EXPECT_EQ(line.ReadUntil(5, 2000), "*0,6\r");
    line.Write(answer(601, 1000) + answer(1, 1000));
    // One SID under two labels and one label under two SIDs are three services.
    line.Write("*0,6,0,1001,7000,Twin\r*0,6,0,1002,7000,Twin B\r*0,6,0,1003,7001,Twin\r*0,1,0,end\r");
    ASSERT_TRUE(h.PumpUntil([&] { return p().systemVersion == "end"; }));

    for (int id : {IDC_SERVICES_1, IDC_SERVICES_2}) {
        const auto entries = h.Entries(id);
        EXPECT_EQ(entries.size(), 1003u);
        EXPECT_EQ((std::set<std::pair<std::string, int>>(entries.begin(), entries.end()).size()), 1003u);
    }
    h.op.ChooseFile(Path("all.TQ5M"));
    h.Command(ID_PROJECT_SAVE_AS);
    std::string expected;
    for (int i = 1; i <= 1000; ++i)
        expected += FormatString("1,6,0,%d,%d,Service %04d\r\n", i, 5000 + i, i).str();
    expected += "1,6,0,1001,7000,Twin\r\n1,6,0,1002,7001,Twin\r\n1,6,0,1003,7000,Twin B\r\n";
    EXPECT_EQ(ReadWholeFile(Path("all.TQ5M")).substr(0, expected.size()), expected);
}

} // namespace
