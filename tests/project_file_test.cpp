// Project files: the format on disk, reading back through the interpreter, the project
// commands with their questions, and the operator's data when a save cannot happen.
#include "kernel.h"
#include "res/resource.h"
#include "support/panel_fixture.h"
#include "support/panel_ui.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

// Drives the control panel through PanelHarness to check project files: saving writes fixed lines
// ended by CR LF, and opening reads them back into the service lists and settings fields. The New,
// Open, Save and Save As commands must ask their questions and keep the operator's data when a
// save cannot be done. Each test starts the panel on the slave side of a PtyPeer and sets state
// through HandleReply and the settings array. It queues file choices and answers on h.op before
// issuing a command, which takes them in the order it asks. Results are read back from the
// controls, the window title, the modified flag and the bytes on disk, with kExample as the
// reference file.
bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The exact bytes a save of the ArrangeExample state gives: the two services in label order, Alpha
// before Beta Jazz even though they are added the other way round, then four lines for each
// settings group.
const std::string kExample = "1,6,0,1,513,Alpha\r\n"
                             "1,6,0,2,514,Beta Jazz\r\n"
                             "1,25,0,1,1,0,0,0\r\n"
                             "1,25,0,2,514,0,0,0\r\n"
                             "1,25,0,3,0,30,0,0\r\n"
                             "1,25,0,6,1,30,0,0\r\n"
                             "2,25,0,1,0,0,0,0\r\n"
                             "2,25,0,2,513,0,0,0\r\n"
                             "2,25,0,3,1,0,0,0\r\n"
                             "2,25,0,6,0,10,0,0\r\n";

// line is declared before h, so the pty exists when the harness is built and outlives the panel
// that talks through it, since members are destroyed in reverse order.
class Projects : public testing::Test {
public:
    void SetUp() override { h.StartOn(line.slavePath()); }
    CControlPanelDlg& p() { return *h.panel; }
    // In the system's own spelling, as the panel's messages name it.
    std::string Path(const char* name) const
    {
        return (std::filesystem::path(h.home.path()) / name).string();
    }

    // The state of the ten-line example, set as the operator would.
    void ArrangeExample()
    {
        p().HandleReply("0,6,0,1,514,Beta Jazz\r");
        p().HandleReply("0,6,0,2,513,Alpha\r");
        // rfDebounceSec is set here but not saved; a project file carries it only in a hand-added
        // setting-4 line, which is why kExample has none.
        p().settings[0] = {.lock = 1,
                           .monitorDls = 1,
                           .logDls = 0,
                           .rfDebounceSec = 5,
                           .serviceId = 514,
                           .monitorDlsSec = 30};
        p().settings[1] = {.lock = 0,
                           .monitorDls = 0,
                           .logDls = 1,
                           .rfDebounceSec = 5,
                           .serviceId = 513,
                           .monitorDlsSec = 10};
        // UpdateData(FALSE) copies the settings into the dialog's controls, which is where a save
        // reads them from.
        p().UpdateData(FALSE);
    }
    void SaveAs(const std::string& path)
    {
        // The file choice must be queued before the command, because the file dialog takes its
        // answer from h.op.
        h.op.ChooseFile(path);
        h.Command(ID_PROJECT_SAVE_AS);
    }
    void Open(const std::string& path)
    {
        h.op.ChooseFile(path);
        h.Command(ID_PROJECT_OPEN);
    }

    PtyPeer line;
    PanelHarness h;
};

TEST_F(Projects, SavesTheFilesFixedLinesByteForByte)
{
    ArrangeExample();
    SaveAs(Path("site1.TQ5M"));
    EXPECT_EQ(ReadWholeFile(Path("site1.TQ5M")), kExample);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project site1.TQ5M  - connected on com1");
    EXPECT_EQ(p().modified, 0);
}

TEST_F(Projects, OpeningRestoresEverythingButRfDebounce)
{
    WriteWholeFile(Path("site1.TQ5M"), kExample);
    // An old entry and RF debounce values that the file does not hold: Open must drop the entry
    // from both lists and leave the two values alone.
    p().HandleReply("0,6,0,1,900,Old entry\r");
    p().settings[0].rfDebounceSec = 11;
    p().settings[1].rfDebounceSec = 12;
    p().UpdateData(FALSE);
    Open(Path("site1.TQ5M"));

    const std::vector<std::pair<std::string, int>> services = {{"Alpha", 513}, {"Beta Jazz", 514}};
    EXPECT_EQ(h.Entries(IDC_SERVICES_1), services);
    EXPECT_EQ(h.Entries(IDC_SERVICES_2), services);
    // Each list selects the entry whose number is its group's service id; 514 is Beta Jazz, at
    // index 1.
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), 1);
    EXPECT_EQ(h.Selection(IDC_SERVICES_2), 0);
    EXPECT_EQ(h.Check(IDC_LOCK_1), 1);
    EXPECT_EQ(h.Text(IDC_SID_1), "514");
    EXPECT_EQ(h.Check(IDC_LOG_DLS_1), 0);
    EXPECT_EQ(h.Check(IDC_MONITOR_DLS_1), 1);
    EXPECT_EQ(h.Text(IDC_MONITOR_SEC_1), "30");
    EXPECT_EQ(h.Check(IDC_LOCK_2), 0);
    EXPECT_EQ(h.Text(IDC_SID_2), "513");
    EXPECT_EQ(h.Check(IDC_LOG_DLS_2), 1);
    EXPECT_EQ(h.Check(IDC_MONITOR_DLS_2), 0);
    EXPECT_EQ(h.Text(IDC_MONITOR_SEC_2), "10");
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_1), "11");
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_2), "12");
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project site1.TQ5M  - connected on com1");

    // And it saves back to the same bytes.
    h.Command(ID_PROJECT_SAVE);
    EXPECT_EQ(ReadWholeFile(Path("site1.TQ5M")), kExample);
}

TEST_F(Projects, FormatEdgeCases)
{
    // An untouched panel saves no service lines, only eight settings lines of zeros.
    SaveAs(Path("empty.TQ5M"));
    EXPECT_EQ(ReadWholeFile(Path("empty.TQ5M")),
              "1,25,0,1,0,0,0,0\r\n1,25,0,2,0,0,0,0\r\n1,25,0,3,0,0,0,0\r\n"
              "1,25,0,6,0,0,0,0\r\n2,25,0,1,0,0,0,0\r\n2,25,0,2,0,0,0,0\r\n"
              "2,25,0,3,0,0,0,0\r\n2,25,0,6,0,0,0,0\r\n");

    // LF-only lines, a label with a comma, a hand-added setting-4 line, an error line.
    WriteWholeFile(Path("hand.TQ5M"), "1,6,0,1,7,Rock, Pop\n1,6,0,2,8,Bad,0\n2,25,0,4,1,12,0,0\n"
                                      "1,25,3,1,1,0,0,0\n1,25,0,6,1,45,0,0\n");
    // Lines ended by LF alone are read, and a label stops at its first comma, so "Rock, Pop"
    // becomes Rock. The setting-4 line gives group 2 an RF debounce of 12.
    Open(Path("hand.TQ5M"));
    EXPECT_EQ(h.Entries(IDC_SERVICES_1), (std::vector<std::pair<std::string, int>>{{"Bad", 8}, {"Rock", 7}}));
    EXPECT_EQ(p().settings[1].rfDebounceSec, 12);
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_2), "12");
    EXPECT_EQ(p().settings[0].lock, 0) << "the line with an error code changes nothing";
    EXPECT_EQ(p().settings[0].monitorDlsSec, 45);
    h.Command(ID_PROJECT_SAVE);
    const std::string saved = ReadWholeFile(Path("hand.TQ5M"));
    EXPECT_EQ(saved.find(",25,0,4,"), std::string::npos) << "saving leaves the setting-4 line out";
    EXPECT_NE(saved.find("1,6,0,2,7,Rock\r\n"), std::string::npos);

    // An empty file empties both lists and changes no setting.
    WriteWholeFile(Path("nothing.TQ5M"), "");
    // Settings keep their earlier values, such as the 45 seconds set by hand.TQ5M.
    Open(Path("nothing.TQ5M"));
    EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty());
    EXPECT_TRUE(h.Entries(IDC_SERVICES_2).empty());
    EXPECT_EQ(p().settings[0].monitorDlsSec, 45);
}

TEST_F(Projects, HostileFilesAreReadSafely)
{
    std::string binary;
    // 4096 bytes of a repeating pattern that covers every byte value, since 131 is odd.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    WriteWholeFile(Path("binary.TQ5M"), binary);
    // A label of 1 MiB, kept as its first 199 characters, then a settings line with a NUL after
    // its fifth field. The length of 19 keeps the NUL, and the line still sets lock.
    WriteWholeFile(Path("long.TQ5M"), "1,6,0,1,5," + std::string(1 << 20, 'x') + "\n"
                                          + std::string("1,25,0,1,1\0garbage\n", 19));
    std::string many;
    // 100000 lines whose labels repeat every ten; all of them are kept, in the second list.
    for (int i = 1; i <= 100000; ++i)
        many += "0,6,0," + std::to_string(i) + "," + std::to_string(i) + ",S" + std::to_string(i % 10) + "\n";
    WriteWholeFile(Path("many.TQ5M"), many);

    Open(Path("binary.TQ5M"));
    Open(Path("long.TQ5M"));
    ASSERT_EQ(h.Entries(IDC_SERVICES_1).size(), 1u);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1)[0].first, std::string(199, 'x'));
    EXPECT_EQ(p().settings[0].lock, 1);
    Open(Path("many.TQ5M"));
    EXPECT_EQ(h.Entries(IDC_SERVICES_2).size(), 100000u);
    EXPECT_TRUE(h.op.MessageTexts().empty());
}

TEST_F(Projects, FilesThatCannotBeOpenedKeepThePanelAndItsPath)
{
    ArrangeExample();
    SaveAs(Path("kept.TQ5M"));
    // Tries a path that does not exist and the home folder itself; each gets its own reason in the
    // second paragraph of the message.
    for (const std::string& bad : {Path("missing.TQ5M"), h.home.path()}) {
        Open(bad);
        const auto [first, why] = Paragraphs(h.op.MessageTexts().back());
        EXPECT_EQ(first, "Failed to open project file") << bad;
        EXPECT_EQ(why, bad == h.home.path()
                           ? bad + " is a folder, not a project file"
                           : bad + ": " + SystemErrorText(SystemErrorOfKind(SystemErrorKind::Missing)));
        // A failed Open leaves the lists, the title and the modified flag as they were.
        EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 2u) << bad;
        EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project kept.TQ5M  - connected on com1") << bad;
        EXPECT_EQ(p().modified, 0);
    }
    // Save still goes to the file that was open before.
    h.Command(ID_PROJECT_SAVE);
    EXPECT_EQ(ReadWholeFile(Path("kept.TQ5M")), kExample);
    EXPECT_FALSE(Exists(Path("missing.TQ5M")));
}

TEST_F(Projects, SaveAsksBeforeReplacingAFileThatHeldNoProjectLines)
{
    const std::string letter = "Dear operator,\r\nthis is no project.\r\n";
    WriteWholeFile(Path("letter.TQ5M"), letter);
    Open(Path("letter.TQ5M"));
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS).substr(10), "letter.TQ5M: no project lines found");
    // Download marks the panel modified, so Save has something to write.
    h.Command(ID_TUNER_DOWNLOAD_PROJECT);
    ASSERT_EQ(p().modified, 1);

    // No keeps the file as it was and saves nothing; Yes replaces it, and it asks only once.
    for (const int answer : {IDNO, IDYES}) {
        h.op.prompts.clear();
        h.op.Answer(answer);
        h.Command(ID_PROJECT_SAVE);
        ASSERT_EQ(h.op.prompts.size(), 1u) << answer;
        EXPECT_EQ(h.op.prompts[0].text, "letter.TQ5M held no project lines when it was opened. Replace it?");
        EXPECT_EQ(h.op.prompts[0].caption, "Save Project");
        EXPECT_EQ(h.op.prompts[0].style, MB_ICONQUESTION | MB_YESNO);
    }
    EXPECT_EQ(p().modified, 0);
    // rfind at position 0 is a starts-with check: with both lists empty, the file now begins with
    // the first settings line.
    EXPECT_EQ(ReadWholeFile(Path("letter.TQ5M")).rfind("1,25,0,1,", 0), 0u);
    h.op.prompts.clear();
    h.Command(ID_PROJECT_SAVE);
    EXPECT_TRUE(h.op.prompts.empty()) << "the file holds a project now";

    // Save As chooses its file through the file dialog alone.
    WriteWholeFile(Path("letter.TQ5M"), letter);
    Open(Path("letter.TQ5M"));
    h.op.prompts.clear();
    SaveAs(Path("other.TQ5M"));
    h.Command(ID_PROJECT_SAVE);
    ASSERT_EQ(h.op.prompts.size(), 1u);
    EXPECT_EQ(h.op.prompts[0].kind, Prompt::SaveFile);
    EXPECT_EQ(ReadWholeFile(Path("letter.TQ5M")), letter);

    // A good project opened after such a file takes its note off the status line.
    Open(Path("letter.TQ5M"));
    ASSERT_NE(h.Text(IDC_MODULE_STATUS), "");
    Open(Path("other.TQ5M"));
    EXPECT_EQ(h.Text(IDC_MODULE_STATUS), "");
}

TEST_F(Projects, SaveAsksForAPathOnlyWhileUntitled)
{
    // Cancelling the file dialog of an untitled Save leaves the project untitled; the next Save
    // asks again and writes to the chosen path.
    h.op.CancelFile();
    h.Command(ID_PROJECT_SAVE);
    ASSERT_EQ(h.op.prompts.size(), 1u);
    EXPECT_EQ(h.op.prompts[0].kind, Prompt::SaveFile);
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project Untitled  - connected on com1");

    h.op.ChooseFile(Path("a.TQ5M"));
    h.Command(ID_PROJECT_SAVE);
    EXPECT_TRUE(Exists(Path("a.TQ5M")));
    p().HandleReply("0,6,0,1,42,Added\r");
    h.Command(ID_PROJECT_SAVE);
    EXPECT_EQ(h.op.prompts.size(), 2u) << "a titled project saves without asking";
    EXPECT_EQ(ReadWholeFile(Path("a.TQ5M")).rfind("1,6,0,1,42,Added\r\n", 0), 0u);
}

TEST_F(Projects, TheSaveQuestionComesOnlyAfterADownload)
{
    // Ticking a box by hand does not set the modified flag, so New asks only whether to create.
    p().GetDlgItem(IDC_LOCK_1)->SendMessage(BM_SETCHECK, 1);
    h.op.Answer(IDYES);
    h.Command(ID_PROJECT_NEW);
    EXPECT_EQ(h.op.MessageTexts(), std::vector<std::string>{"Create New Project?"});
    EXPECT_EQ(h.op.prompts[0].caption, "New Project");
    EXPECT_EQ(h.op.prompts[0].style, MB_ICONQUESTION | MB_YESNO);

    h.Command(ID_TUNER_DOWNLOAD_PROJECT);
    EXPECT_EQ(p().modified, 1);
    // The answers go to the questions in the order they are asked: Yes creates, No declines
    // saving, and declining still clears the flag.
    h.op.Answer(IDYES).Answer(IDNO);
    h.Command(ID_PROJECT_NEW);
    ASSERT_EQ(h.op.MessageTexts().size(), 3u);
    EXPECT_EQ(h.op.MessageTexts()[2], "Save Current Project : <Untitled>");
    EXPECT_EQ(h.op.prompts.back().caption, "Save Project");
    EXPECT_EQ(p().modified, 0);

    SaveAs(Path("named.TQ5M"));
    h.Command(ID_TUNER_DOWNLOAD_PROJECT);
    // Open asks about saving first; the save is declined, then the file dialog is cancelled.
    h.op.Answer(IDNO).CancelFile();
    h.Command(ID_PROJECT_OPEN);
    EXPECT_EQ(h.op.MessageTexts().back(), "Save Current Project : named.TQ5M");
    EXPECT_EQ(p().modified, 0) << "even a cancelled Open clears the flag";
}

TEST_F(Projects, NewResetsEightFieldsAndKeepsMonitorDls)
{
    ArrangeExample();
    // New answered No keeps the lists. Answered Yes, it resets the rest but keeps both groups'
    // monitor DLS checks and seconds.
    h.op.Answer(IDNO);
    h.Command(ID_PROJECT_NEW);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 2u) << "No changes nothing";
    h.op.Answer(IDYES);
    h.Command(ID_PROJECT_NEW);
    EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty());
    EXPECT_EQ(h.Text(IDC_SID_1), "0");
    EXPECT_EQ(h.Text(IDC_RF_DEBOUNCE_2), "5");
    EXPECT_EQ(h.Check(IDC_LOG_DLS_2), 0);
    EXPECT_EQ(h.Check(IDC_MONITOR_DLS_1), 1);
    EXPECT_EQ(h.Text(IDC_MONITOR_SEC_1), "30");
    EXPECT_EQ(h.Text(IDC_MONITOR_SEC_2), "10");
}

// A small file system of our own, to make writes fail on demand: a tmpfs mount, which only
// Linux has (the Windows build runs this suite without the case below).
#ifndef _WIN32
class SmallFileSystem {
public:
    // Mounting needs privilege. When it fails, mounted() is false and the test skips, and the
    // destructor unmounts only what was mounted; MNT_DETACH unmounts even while files on it are
    // open.
    SmallFileSystem(const std::string& where, const char* options)
        : m_path(where)
    {
        mkdir(where.c_str(), 0755);
        m_mounted = mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Remounts read-only, so that creating a file there fails with EROFS, as the test expects.
    void MakeReadOnly() { mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr); }

private:
    std::string m_path;
    bool m_mounted = false;
};

TEST_F(Projects, AFailedSaveLosesNothing)
{
    // 64 KiB is small enough that the filler below leaves too little room for the large project.
    SmallFileSystem disk(Path("disk"), "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string target = Path("disk") + "/site.TQ5M";
    ArrangeExample();
    SaveAs(target);
    const std::string before = ReadWholeFile(target);
    ASSERT_EQ(before, kExample);

    // Fill the disk, then try to save a much larger project over the old one.
    std::ofstream(Path("disk") + "/filler", std::ios::binary)
        << std::string(60 * 1024, 'f'); // as much as fits
    // 3000 entries with long labels make the project far larger than the room the filler leaves.
    for (int i = 0; i < 3000; ++i) p().HandleReply(FormatString("0,6,0,1,%d,Service number %d\r", i, i));
    p().DownloadProject(); // the panel now holds unsaved module data
    // Takes what the download sent off the line, so that the later check for silence sees only new
    // frames.
    line.ReadUntil(11, 1000);
    for (int i = 0; i < 3000; ++i) p().HandleReply(FormatString("0,6,0,1,%d,Service number %d\r", i, i));
    h.Command(ID_PROJECT_SAVE);
    // The old file survives the failed write and the flag stays set, so the data still counts as
    // unsaved.
    EXPECT_EQ(h.op.MessageTexts().back(),
              "Failed to write project file: the file on disk was left as it was");
    EXPECT_EQ(ReadWholeFile(target), before);
    EXPECT_EQ(p().modified, 1);

    // Answering Yes to the save question and failing keeps the data: New does not go on.
    h.op.Answer(IDYES).Answer(IDYES);
    h.Command(ID_PROJECT_NEW);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 3000u);
    EXPECT_EQ(ReadWholeFile(target), before);

    // Nor do Open and Download after a cancelled Save As.
    disk.MakeReadOnly();
    // The Yes goes to Download's question about saving. Creating the file fails on the read-only
    // disk, and the download stops before sending anything.
    h.op.Answer(IDYES);
    h.Command(ID_TUNER_DOWNLOAD_PROJECT);
    EXPECT_EQ(
        Paragraphs(h.op.MessageTexts().back()),
        std::make_pair(std::string("Failed to create project file"), target + ": " + std::strerror(EROFS)));
    EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 3000u);
    EXPECT_EQ(ReadWholeFile(target), before);
    EXPECT_EQ(line.ReadFor(50), "") << "no download frames went out";

    // Clearing the path turns the save into a Save As; cancelling its file dialog stops Open,
    // which leaves the lists and the flag.
    p().projectFile.SetFilePath("");
    h.op.Answer(IDYES).CancelFile();
    h.Command(ID_PROJECT_OPEN);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 3000u);
    EXPECT_EQ(p().modified, 1);
}

#endif

// A field that fails its check takes the focus with its whole text selected, so that what the
// operator types next replaces it.
TEST_F(Projects, AFieldThatFailsItsCheckIsSelectedWhole)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"31", "Please enter an integer between 0 and 30."},
        {"3 x", "Please enter an integer."},
    };
    // Focus starts on the other field and the caret sits inside with nothing selected, so the
    // focus and the whole-text selection can only come from the failed check.
    CWnd* field = p().GetDlgItem(IDC_RF_DEBOUNCE_1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        p().GetDlgItem(IDC_RF_DEBOUNCE_2)->SetFocus();
        field->SetWindowText(c.text);
        field->SendMessage(EM_SETSEL, 1, 1); // the caret inside, nothing selected
        EXPECT_FALSE(p().UpdateData(TRUE));
        EXPECT_EQ(h.op.MessageTexts().back(), c.message);
        EXPECT_TRUE(HasFocus(*field));
        // 99 marks the outputs, so an unanswered query shows up.
        DWORD start = 99, end = 99;
        field->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, std::strlen(c.text));
    }
}

// A value out of range stops Save before it writes: the file keeps its bytes and the flag stays
// set.
TEST_F(Projects, ValidationFailureStopsTheSave)
{
    SaveAs(Path("v.TQ5M"));
    const std::string before = ReadWholeFile(Path("v.TQ5M"));
    p().HandleReply("0,6,0,1,5,New\r");
    p().DownloadProject();
    p().GetDlgItem(IDC_RF_DEBOUNCE_1)->SetWindowText("31");
    h.Command(ID_PROJECT_SAVE);
    EXPECT_EQ(h.op.MessageTexts().back(), "Please enter an integer between 0 and 30.");
    EXPECT_EQ(ReadWholeFile(Path("v.TQ5M")), before);
    EXPECT_EQ(p().modified, 1);
}

} // namespace
