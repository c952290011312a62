// Saving a project where the file is more than a name in one folder: a symbolic link, a file
// with several hard links, a file of another owner or group, a writable file in a folder that
// takes no new file, and a save in place that fails part-way.
#include "res/resource.h"
#include "support/panel_fixture.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat Lstat(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

const std::string kOld = "1,6,0,1,100,Old\r\n"
                         "1,25,0,1,0,0,0,0\r\n1,25,0,2,100,0,0,0\r\n1,25,0,3,0,0,0,0\r\n1,25,0,6,0,0,0,0\r\n"
                         "2,25,0,1,0,0,0,0\r\n2,25,0,2,0,0,0,0\r\n2,25,0,3,0,0,0,0\r\n2,25,0,6,0,0,0,0\r\n";
const std::string kNew = "1,6,0,1,513,Alpha\r\n1,6,0,2,514,Beta Jazz\r\n"
                         "1,25,0,1,1,0,0,0\r\n1,25,0,2,514,0,0,0\r\n1,25,0,3,0,0,0,0\r\n1,25,0,6,0,0,0,0\r\n"
                         "2,25,0,1,0,0,0,0\r\n2,25,0,2,0,0,0,0\r\n2,25,0,3,0,0,0,0\r\n2,25,0,6,0,0,0,0\r\n";

class ProjectLinks : public testing::Test {
public:
    void SetUp() override
    {
        h.StartOn(line.slavePath());
        std::filesystem::create_directory(Path("projects"));
        std::filesystem::create_directory(Path("shared"));
    }
    CControlPanelDlg& p() { return *h.panel; }
    std::string Path(const std::string& name) const { return h.home.path() + "/" + name; }

    void Open(const std::string& path)
    {
        h.op.ChooseFile(path);
        h.Command(ID_PROJECT_OPEN);
    }
    // What the module answers to a download, read off the line; the panel then holds kNew.
    void DownloadFromModule()
    {
        h.Command(ID_TUNER_DOWNLOAD_PROJECT);
        ASSERT_EQ(line.ReadUntil(11, 2000), "*0,6\r*0,25\r");
        line.Write("*0,6,0,1,514,Beta Jazz\r*0,6,0,2,513,Alpha\r*1,25,0,1,1,0,0,0\r*1,25,0,2,514,0,0,0\r"
                   "*1,25,0,3,0,0,0,0\r*1,25,0,6,0,0,0,0\r*2,25,0,1,0,0,0,0\r*2,25,0,2,0,0,0,0\r"
                   "*2,25,0,3,0,0,0,0\r*2,25,0,6,0,0,0,0\r");
        ASSERT_TRUE(h.PumpUntil(
            [&] { return h.Entries(IDC_SERVICES_1).size() == 2 && p().settings[0].serviceId == 514; }));
    }

    PtyPeer line;
    PanelHarness h;
};

TEST_F(ProjectLinks, SavingThroughASymbolicLinkWritesTheFileItLeadsTo)
{
    WriteWholeFile(Path("shared/site.TQ5M"), kOld);
    ASSERT_EQ(symlink("../shared/site.TQ5M", Path("projects/site.TQ5M").c_str()), 0);
    Open(Path("projects/site.TQ5M"));
    ASSERT_EQ(h.Entries(IDC_SERVICES_1), (std::vector<std::pair<std::string, int>>{{"Old", 100}}));
    ASSERT_NO_FATAL_FAILURE(DownloadFromModule());
    h.Command(ID_PROJECT_SAVE);

    EXPECT_TRUE(h.op.MessageTexts().empty());
    EXPECT_TRUE(S_ISLNK(Lstat(Path("projects/site.TQ5M")).st_mode)) << "the link was replaced";
    EXPECT_EQ(std::filesystem::read_symlink(Path("projects/site.TQ5M")), "../shared/site.TQ5M");
    EXPECT_EQ(ReadWholeFile(Path("shared/site.TQ5M")), kNew);
    EXPECT_EQ(FolderNames(Path("projects")), std::vector<std::string>{"site.TQ5M"});
    EXPECT_EQ(FolderNames(Path("shared")), std::vector<std::string>{"site.TQ5M"});
    EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project site.TQ5M  - connected on com1");
    EXPECT_EQ(p().modified, 0);

    // A link to a file that is not there yet creates that file.
    ASSERT_EQ(symlink(Path("shared/new.TQ5M").c_str(), Path("projects/new.TQ5M").c_str()), 0);
    h.op.ChooseFile(Path("projects/new.TQ5M"));
    h.Command(ID_PROJECT_SAVE_AS);
    EXPECT_TRUE(S_ISLNK(Lstat(Path("projects/new.TQ5M")).st_mode));
    EXPECT_EQ(ReadWholeFile(Path("shared/new.TQ5M")), kNew);
    EXPECT_TRUE(h.op.MessageTexts().empty());
}

TEST_F(ProjectLinks, AFileWithOtherHardLinksIsWrittenInPlace)
{
    WriteWholeFile(Path("shared/site.TQ5M"), kOld);
    ASSERT_EQ(link(Path("shared/site.TQ5M").c_str(), Path("projects/site.TQ5M").c_str()), 0);
    const ino_t inode = Lstat(Path("shared/site.TQ5M")).st_ino;
    Open(Path("projects/site.TQ5M"));
    ASSERT_NO_FATAL_FAILURE(DownloadFromModule());
    h.Command(ID_PROJECT_SAVE);

    EXPECT_TRUE(h.op.MessageTexts().empty());
    EXPECT_EQ(Lstat(Path("projects/site.TQ5M")).st_nlink, 2u);
    EXPECT_EQ(Lstat(Path("projects/site.TQ5M")).st_ino, inode);
    EXPECT_EQ(ReadWholeFile(Path("projects/site.TQ5M")), kNew);
    EXPECT_EQ(ReadWholeFile(Path("shared/site.TQ5M")), kNew) << "the other name keeps the old data";

    // A shorter project leaves no tail of the longer one behind.
    h.op.Answer(IDYES);
    h.Command(ID_PROJECT_NEW);
    p().projectFile.SetFilePath(Path("projects/site.TQ5M").c_str());
    h.Command(ID_PROJECT_SAVE);
    const std::string empty = ReadWholeFile(Path("shared/site.TQ5M"));
    EXPECT_EQ(empty.rfind("1,25,0,1,0,0,0,0\r\n", 0), 0u);
    EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 8);
    EXPECT_EQ(Lstat(Path("shared/site.TQ5M")).st_nlink, 2u);
}

TEST_F(ProjectLinks, TheSavedFileKeepsItsModeOwnerAndGroup)
{
    const std::string file = Path("shared/site.TQ5M");
    WriteWholeFile(file, kOld);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // Root may give the file to anyone; another user can show only that the mode is kept.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    const struct stat before = Lstat(file);
    Open(file);
    ASSERT_NO_FATAL_FAILURE(DownloadFromModule());
    h.Command(ID_PROJECT_SAVE);

    const struct stat after = Lstat(file);
    EXPECT_EQ(ReadWholeFile(file), kNew);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (root) {
        EXPECT_EQ(after.st_uid, kUnprivilegedId);
        EXPECT_EQ(after.st_gid, kUnprivilegedId);
    }
}

// The user may write the file but not create one beside it: the file is written in place. Runs
// as a user without privileges, for whom the folder's permissions hold.
TEST_F(ProjectLinks, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    const std::string folder = Path("readonly");
    const std::string file = folder + "/site.TQ5M";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteWholeFile(file, kOld);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(h.home.path().c_str(), 0711), 0); // the temporary home is root's alone
        ASSERT_EQ(chown(file.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const ino_t inode = Lstat(file).st_ino;

    const auto result = RunAsUnprivileged([&]() -> std::string {
        CStdioFile out;
        if (!out.Open(file.c_str(),
                      CFile::modeCreate | CFile::modeWrite | CFile::typeText | CFile::modeReplaceAtomically))
            return "not opened";
        out.WriteString("1,6,0,1,513,Alpha\n");
        return out.Close() ? "written" : "not written";
    });
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(result.has_value()) << "the child could not run unprivileged";
    EXPECT_EQ(*result, "written");
    EXPECT_EQ(ReadWholeFile(file), "1,6,0,1,513,Alpha\r\n");
    EXPECT_EQ(Lstat(file).st_ino, inode);
    EXPECT_EQ(Lstat(file).st_mode & 07777, 0664u);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"site.TQ5M"});
}

// Writes beyond `bytes` fail (EFBIG) while it lives: a disk that fills up, for this process only.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_previous{};
    void (*m_signal)(int);
};

TEST_F(ProjectLinks, AFailedSaveInPlacePutsTheOldContentBackAndSaysSo)
{
    const std::string file = Path("projects/site.TQ5M");
    WriteWholeFile(file, kOld);
    ASSERT_EQ(link(file.c_str(), Path("shared/site.TQ5M").c_str()), 0);
    Open(file);
    for (int i = 1; i <= 3000; ++i) p().HandleReply(FormatString("0,6,0,%d,%d,Service number %d\r", i, i, i));
    {
        FileSizeLimit limit(8192);
        h.Command(ID_PROJECT_SAVE);
    }
    EXPECT_EQ(h.op.MessageTexts().back(),
              "Failed to write project file: the file on disk was left as it was");
    EXPECT_EQ(ReadWholeFile(file), kOld);
    EXPECT_EQ(ReadWholeFile(Path("shared/site.TQ5M")), kOld);
    EXPECT_EQ(Lstat(file).st_nlink, 2u);

    // When even the old content cannot go back, the operator is told that too.
    const std::string big = ReadWholeFile(file) + std::string(20000, '#') + "\r\n";
    WriteWholeFile(file, big);
    {
        FileSizeLimit limit(4096);
        h.Command(ID_PROJECT_SAVE);
    }
    EXPECT_EQ(h.op.MessageTexts().back(), "Failed to write project file: the file on disk may be incomplete");
}

} // namespace
