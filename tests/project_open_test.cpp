// Project ▸ Open of what is no file (a named pipe, a device, a socket, a folder), of a file that
// is no project, and of a project large enough to need progress and Cancel.
#include "res/resource.h"
#include "support/panel_fixture.h"
#include "support/project_folder.h"
#include "support/real_file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const std::string kExample =
    "1,6,0,1,513,Alpha\r\n1,6,0,2,514,Beta Jazz\r\n"
    "1,25,0,1,1,0,0,0\r\n1,25,0,2,514,0,0,0\r\n1,25,0,3,0,30,0,0\r\n1,25,0,6,1,30,0,0\r\n"
    "2,25,0,1,0,0,0,0\r\n2,25,0,2,513,0,0,0\r\n2,25,0,3,1,0,0,0\r\n2,25,0,6,0,10,0,0\r\n";

// Counts the ticks of a 10 ms timer and the longest time between two of them: whether the
// user-interface thread kept answering while a command ran.
class TickWatch {
public:
    TickWatch()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestGapMs = std::max(m_longestGapMs, now - m_last);
            m_last = now;
            ++ticks;
        });
        m_timer.start(10);
    }
    qint64 LongestGapMs() const { return std::max(m_longestGapMs, m_clock.elapsed() - m_last); }
    int ticks = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGapMs = 0;
};

// The panel as far as a project holds it, and what the title and the modified flag say.
struct PanelState {
    std::vector<std::pair<std::string, int>> list1, list2;
    int selected1, selected2;
    TunerSettings settings1, settings2;
    std::string title;
    int modified;
    bool operator==(const PanelState&) const = default;
};

class ProjectOpen : public ProjectFolderTest {
public:
    // The example project, opened from kept.TQ5M, with settings the file does not hold.
    void ArrangeKeptProject()
    {
        WriteWholeFile(Path("kept.TQ5M"), kExample);
        h.op.ChooseFile(Path("kept.TQ5M"));
        h.Command(ID_PROJECT_OPEN);
        p().settings[0].rfDebounceSec = 17;
        p().UpdateData(FALSE);
        ASSERT_EQ(h.Entries(IDC_SERVICES_1).size(), 2u);
    }
    PanelState State()
    {
        p().UpdateData(TRUE);
        return {h.Entries(IDC_SERVICES_1),
                h.Entries(IDC_SERVICES_2),
                h.Selection(IDC_SERVICES_1),
                h.Selection(IDC_SERVICES_2),
                p().settings[0],
                p().settings[1],
                h.Title(),
                p().modified};
    }
    std::string StatusLine() { return h.Text(IDC_MODULE_STATUS); }
};

TEST_F(ProjectOpen, WhatIsNoFileIsRefusedAtOnceWithItsReason)
{
    ArrangeKeptProject();
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string kind;
        bool throughDialog; // Qt's dialog goes into a folder rather than hand it on
    } cases[] = {
        {"pipe.TQ5M", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "a named pipe", true},
        {"zero.TQ5M", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "a device", true},
        {"socket.TQ5M",
         [&](const std::string& path) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::copy(path.begin(), path.end(), address.sun_path);
             ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         },
         "a socket", true},
        {"folder.TQ5M", [](const std::string& path) { std::filesystem::create_directory(path); }, "a folder",
         false},
    };
    for (const Case& c : cases) {
        c.make(Path(c.name));
        const PanelState before = State();
        const long residentBefore = ResidentKiB();
        h.op.prompts.clear();
        TickWatch ticks;
        QElapsedTimer clock;
        clock.start();
        if (c.throughDialog) {
            RealFileDialogs files(h.op);
            RealFileDialogs::TypeInNext(Folder(), c.name);
            h.Command(ID_PROJECT_OPEN);
        } else {
            h.op.ChooseFile(Path(c.name));
            h.Command(ID_PROJECT_OPEN);
        }
        const qint64 tookMs = clock.elapsed();

        ASSERT_EQ(h.op.MessageTexts().size(), 1u) << c.name;
        EXPECT_EQ(Paragraphs(h.op.MessageTexts()[0]),
                  std::make_pair(std::string("Failed to open project file"),
                                 Path(c.name) + " is " + c.kind + ", not a project file"))
            << c.name;
        EXPECT_LT(tookMs, 1000) << c.name;
        EXPECT_LT(ticks.LongestGapMs(), 1000) << c.name;
        EXPECT_LT(ResidentKiB() - residentBefore, kBoundedGrowthKiB) << c.name;
        // Lists, settings, title and modified as they were: the project is still kept.TQ5M.
        EXPECT_EQ(State(), before) << c.name;
    }
    close(listener);
}

TEST_F(ProjectOpen, AFileWithoutOneProjectLineIsSaidToBeOne)
{
    ArrangeKeptProject();
    std::string garbage;
    for (int i = 0; i < 50000; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
    WriteWholeFile(Path("garbage.TQ5M"), garbage);
    WriteWholeFile(Path("letter.TQ5M"), "Dear operator,\nthis is no project.\n");
    WriteWholeFile(Path("empty.TQ5M"), "");
    for (const std::string name : {"garbage.TQ5M", "letter.TQ5M", "empty.TQ5M"}) {
        p().ShowModuleStatus(""); // the status line then says this file's message alone
        h.op.ChooseFile(Path(name));
        h.Command(ID_PROJECT_OPEN);
        // Read as any file is: the lists emptied, the file now the project.
        EXPECT_TRUE(h.Entries(IDC_SERVICES_1).empty()) << name;
        EXPECT_EQ(h.Title(), "Corvane TQ5MD  Project " + name + "  - connected on com1");
        const std::string status = StatusLine();
        ASSERT_GE(status.size(), 10u) << name;
        EXPECT_EQ(status.substr(10), name + ": no project lines found") << status;
    }
    // A project says nothing of the kind, and takes the last file's note off the status line.
    h.op.ChooseFile(Path("kept.TQ5M"));
    h.Command(ID_PROJECT_OPEN);
    EXPECT_EQ(StatusLine(), "");
    EXPECT_EQ(h.Entries(IDC_SERVICES_1).size(), 2u);
}

TEST_F(ProjectOpen, ALineLongerThanAnyReplyCostsNoMoreThanItsHead)
{
    // 50 MB in one line: only what a reply can hold is kept of it.
    {
        std::ofstream out(Path("one-line.TQ5M"), std::ios::binary);
        out << "1,6,0,1,5,";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 50; ++i) out << block;
        out << "\r\n1,25,0,1,1,0,0,0\r\n";
    }
    const long residentBefore = ResidentKiB();
    h.op.ChooseFile(Path("one-line.TQ5M"));
    h.Command(ID_PROJECT_OPEN);
    EXPECT_LT(ResidentKiB() - residentBefore, kBoundedGrowthKiB);
    ASSERT_EQ(h.Entries(IDC_SERVICES_1).size(), 1u);
    EXPECT_EQ(h.Entries(IDC_SERVICES_1)[0].first, std::string(199, 'x'));
    EXPECT_EQ(p().settings[0].lock, 1);
    std::filesystem::remove(Path("one-line.TQ5M"));
}

// A project of `services` services, ending in the settings lines that select service 7.
void WriteBigProject(const std::string& path, int services)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    for (int i = 1; i <= services; ++i)
        std::fprintf(out, "1,6,0,%d,%d,Service %07d of a large ensemble, %d\r\n", i, 1000 + i,
                     static_cast<int>((i * 7919LL) % services), i);
    std::fputs("1,25,0,1,1,0,0,0\r\n1,25,0,2,1007,0,0,0\r\n2,25,0,2,1007,0,0,0\r\n2,25,0,6,1,42,0,0\r\n",
               out);
    ASSERT_EQ(std::fclose(out), 0);
}

TEST_F(ProjectOpen, ALongReadShowsProgressAndCancelLeavesThePanelAsItWas)
{
    ArrangeKeptProject();
    p().modified = 1; // unsaved data from the module: the save question is answered No
    const std::string big = Path("big.TQ5M");
    WriteBigProject(big, 3000000); // 200 MB
    ASSERT_GE(std::filesystem::file_size(big), 200u * 1000 * 1000);
    const PanelState before = State();

    QElapsedTimer clock;
    qint64 shownAfterMs = -1;
    int shownValue = -1;
    QString shownText, shownTitle;
    QPoint offCentre;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (!progress || !progress->isVisible() || progress->value() <= 0) continue;
            if (shownAfterMs < 0) shownAfterMs = clock.elapsed();
            shownValue = progress->value();
            shownText = progress->findChild<QLabel*>()->text();
            shownTitle = progress->windowTitle();
            offCentre = progress->frameGeometry().center() - p().widget()->window()->frameGeometry().center();
            EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                     : Qt::ArrowCursor,
                      Qt::BusyCursor);
            progress->cancel();
        }
    });
    watch.start(20);
    TickWatch ticks;
    RealFileDialogs files(h.op);
    RealFileDialogs::TypeInNext(Folder(), "big.TQ5M");
    clock.start();
    h.Command(ID_PROJECT_OPEN);
    watch.stop();

    ASSERT_GE(shownAfterMs, 0) << "no progress was shown";
    EXPECT_LT(shownValue, 1000);
    EXPECT_EQ(shownText, QStringLiteral("Opening big.TQ5M ..."));
    EXPECT_EQ(shownTitle, QStringLiteral("TunerHost"));
    EXPECT_LE(offCentre.manhattanLength(), 2) << "the progress window is not centred on the panel: off by "
                                              << offCentre.x() << ", " << offCentre.y();
    EXPECT_GT(ticks.ticks, 0);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(p().settings[0].rfDebounceSec, 17);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    std::filesystem::remove(big);
}

// Read to its end with the progress shown, a project gives what its lines give when each goes to
// HandleReply as it is.
TEST_F(ProjectOpen, LettingItFinishGivesWhatEachLineGives)
{
    ArrangeKeptProject();
    constexpr int kServices = 300000; // long enough to read that progress shows
    const std::string big = Path("big.TQ5M");
    WriteBigProject(big, kServices);
    h.op.ChooseFile(big);
    h.Command(ID_PROJECT_OPEN);
    const PanelState read = State();
    EXPECT_EQ(read.list1.size(), static_cast<size_t>(kServices));
    EXPECT_EQ(read.title, "Corvane TQ5MD  Project big.TQ5M  - connected on com1");
    EXPECT_EQ(read.modified, 0);
    EXPECT_EQ(p().settings[0].rfDebounceSec, 17);

    PanelHarness reference;
    PtyPeer referenceLine;
    reference.StartOn(referenceLine.slavePath());
    std::ifstream in(big, std::ios::binary);
    for (std::string text; std::getline(in, text);) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        reference.panel->HandleReply(CString(text));
    }
    EXPECT_TRUE(read.list1 == reference.Entries(IDC_SERVICES_1)) << "Tuner 1's list differs";
    EXPECT_TRUE(read.list2 == reference.Entries(IDC_SERVICES_2)) << "Tuner 2's list differs";
    EXPECT_EQ(read.selected1, reference.Selection(IDC_SERVICES_1));
    EXPECT_EQ(read.selected2, reference.Selection(IDC_SERVICES_2));
    EXPECT_EQ(read.settings2.monitorDlsSec, 42);
    std::filesystem::remove(big);
}

} // namespace
