// Text from outside the program (device names, file names, labels) sent through every place the
// panel shows it: a list, a tooltip, the port dialog's note, the status line, a message box, the
// title and accessible names. What shows is the text itself: no markup rendered, no file loaded
// because of it, no control character breaking a row, no direction control turning the program's
// own text, no 64 KiB line.
#include "panel/port_setup_dlg.h"
#include "res/resource.h"
#include "support/operator_input.h"
#include "support/panel_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <filesystem>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const QString kIsolate = QStringLiteral(u"\u2068");
const QString kEndIsolate = QStringLiteral(u"\u2069");

struct Hostile {
    const char* name;
    std::string text;   // what arrives from outside: a label, a device's string
    QString shown;      // what the field shows alone
    bool isolated;      // shown within U+2068 ... U+2069
    std::string asName; // as a file name (no "/"), for the title and questions
    QString shownName;
    std::string asFile; // as a name the file system takes (at most 255 bytes)
    QString shownFile;
};

std::vector<Hostile> HostileTexts()
{
    const std::string picture = "<img src=\"MARKER.png\">";
    const std::string markup = "<b>bold</b><font color=red size=7>big</font>";
    const std::string markupName = "<b>bold<b><font color=red size=7>big<font>";
    const std::string link = "<a href=\"x.html\">click</a>";
    const std::string linkName = "<a href=\"x.html\">click<a>";
    const std::string rlo = "FTDI \u202Esafe.exe";
    const QString rloShown = QStringLiteral(u"FTDI \u202Esafe.exe");
    const std::string controls = "a\rb\nc\td\x1B";
    const QString controlsShown = QStringLiteral(u"a\u240Db\u240Ac\u2409d\u241B");
    const std::string huge(64 * 1024, 'W');
    const QString hugeShown = QString(255, QLatin1Char('W')) + QChar(0x2026);
    auto q = [](const std::string& text) { return QString::fromStdString(text); };
    return {
        {"picture", picture, q(picture), false, picture, q(picture), picture, q(picture)},
        {"markup", markup, q(markup), false, markupName, q(markupName), markupName, q(markupName)},
        {"link", link, q(link), false, linkName, q(linkName), linkName, q(linkName)},
        {"override", rlo, rloShown, true, rlo, rloShown, rlo, rloShown},
        {"controls", controls, controlsShown, false, controls, controlsShown, controls, controlsShown},
        {"64 KiB", huge, hugeShown, false, huge, hugeShown, std::string(250, 'W'),
         QString(250, QLatin1Char('W'))},
    };
}

// A foreign field as shown within the program's text: cut at 256 characters, isolated if need be.
QString Field(const Hostile& h, const QString& whole)
{
    QString shown = whole.size() > 256 ? whole.left(255) + QChar(0x2026) : whole;
    return h.isolated ? kIsolate + shown + kEndIsolate : shown;
}

// Reports whether anything opened or read the marker picture since the watch began.
class FileWatch {
public:
    explicit FileWatch(const std::string& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FileWatch() { close(m_fd); }
    bool Touched()
    {
        char buffer[4096];
        return read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    int m_fd;
};

// What a tooltip's label shows, read back as plain text once it is drawn.
QString ShownTip(QLabel* tip)
{
    tip->grab(); // drawing is when a picture would be fetched
    if (tip->textFormat() == Qt::PlainText || !Qt::mightBeRichText(tip->text())) return tip->text();
    QTextDocument document;
    document.setHtml(tip->text());
    return document.toPlainText();
}

QLabel* VisibleTip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

class HostileText : public testing::Test {
public:
    void SetUp() override
    {
        h.StartOn(line.slavePath());
        m_previousFolder = QDir::currentPath();
        // A picture named in markup is looked for beside the program: here, where it is watched.
        QDir::setCurrent(QString::fromStdString(h.home.path()));
        QImage marker(8, 8, QImage::Format_RGB32);
        marker.fill(Qt::red);
        ASSERT_TRUE(marker.save(QStringLiteral("MARKER.png")));
        fs::create_directories(Tree() + "/dev/serial/by-id");
        fs::create_directories(h.home.path() + "/projects");
        WriteWholeFile(Tree() + "/dev/ttyUSB0", "");
    }
    void TearDown() override { QDir::setCurrent(m_previousFolder); }
    CControlPanelDlg& p() { return *h.panel; }
    std::string Tree() const { return h.home.deviceTree(); }
    std::string Marker() const { return h.home.path() + "/MARKER.png"; }

    PtyPeer line;
    PanelHarness h;

private:
    QString m_previousFolder;
};

// The watch sees a picture loaded when markup is rendered: the check below can fail.
TEST_F(HostileText, TheMarkerPictureIsSeenWhenMarkupIsRendered)
{
    FileWatch watch(Marker());
    QLabel rich(QStringLiteral("<img src=\"MARKER.png\">"));
    rich.setTextFormat(Qt::RichText);
    rich.grab();
    EXPECT_TRUE(watch.Touched());
}

TEST_F(HostileText, EveryDisplayPathShowsTheTextItself)
{
    FileWatch watch(Marker());
    for (const Hostile& c : HostileTexts()) {
        SCOPED_TRACE(c.name);
        // A list: the entry keeps its bytes, the row shows the text, and so does its accessible name.
        p().serviceList[0].ResetContent();
        p().serviceList[0].AddString(c.text.c_str());
        CString kept;
        p().serviceList[0].GetText(0, kept);
        EXPECT_EQ(kept.str(), c.text);
        auto* view = qobject_cast<QAbstractItemView*>(p().GetDlgItem(IDC_SERVICES_1)->widget());
        const QModelIndex row = view->model()->index(0, 0);
        EXPECT_EQ(row.data().toString(), Field(c, c.shown));
        // As a screen reader coming to the list gets it (off screen the interface is not renewed).
        if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(view))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        bool rowNamed = false;
        for (int i = 0; i < list->childCount(); ++i)
            rowNamed |= list->child(i) && list->child(i)->text(QAccessible::Name) == Field(c, c.shown);
        EXPECT_TRUE(rowNamed) << (list->childCount() > 0 && list->child(0)
                                      ? list->child(0)->text(QAccessible::Name).toStdString()
                                      : "no rows");
        view->grab();

        // The title and the window's accessible name, for a project of that name.
        const std::string folder = h.home.path() + "/projects";
        p().projectFile.SetFilePath((folder + "/" + c.asName).c_str());
        p().UpdateTitle();
        const QString title = QStringLiteral("Corvane TQ5MD  Project ") + Field(c, c.shownName)
                              + QStringLiteral("  - connected on com1");
        EXPECT_EQ(p().widget()->windowTitle(), title);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(p().widget())->text(QAccessible::Name), title);

        // A message box, the real one: the text on screen, whole when copied.
        p().modified = 1;
        QString boxText;
        Qt::TextFormat boxFormat = Qt::AutoText;
        QString copied;
        CModalHost* scripted = SetModalHost(nullptr);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            box->grab();
            boxText = box->text();
            boxFormat = box->textFormat();
            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
            QApplication::sendEvent(box, &copy);
            copied = QApplication::clipboard()->text();
            box->done(0);
        });
        p().AskSaveProject();
        SetModalHost(scripted);
        p().modified = 0;
        const QString question = QStringLiteral("Save Current Project : ");
        const QString wholeName = c.asName.size() > 1000 ? QString::fromStdString(c.asName) : c.shownName;
        const QString onScreen = question + (c.isolated ? kIsolate + wholeName + kEndIsolate : wholeName);
        EXPECT_EQ(boxText, onScreen.size() > 400 ? onScreen.left(399) + QChar(0x2026) : onScreen);
        EXPECT_EQ(boxFormat, Qt::PlainText);
        EXPECT_TRUE(copied.contains(onScreen)) << copied.left(200).toStdString();

        // The status line, for a file of that name that holds no project.
        const std::string garbage = folder + "/" + c.asFile;
        WriteWholeFile(garbage, std::string(100, '\x01'));
        p().ShowModuleStatus(""); // the status line then says this file's message alone
        h.op.ChooseFile(garbage);
        h.Command(ID_PROJECT_OPEN);
        auto* status = qobject_cast<QLabel*>(p().GetDlgItem(IDC_MODULE_STATUS)->widget());
        ASSERT_NE(status, nullptr);
        status->grab();
        EXPECT_EQ(status->textFormat(), Qt::PlainText);
        EXPECT_EQ(status->text().mid(10), Field(c, c.shownFile) + QStringLiteral(": no project lines found"));
        fs::remove(garbage);
    }
    EXPECT_FALSE(watch.Touched()) << "a file was opened because of a text";
}

// The port dialog: a by-id name in its list, in the tooltip of its row and in its note.
TEST_F(HostileText, ADeviceNameShowsAsItselfInTheListTooltipAndNote)
{
    FileWatch watch(Marker());
    for (const Hostile& c : HostileTexts()) {
        SCOPED_TRACE(c.name);
        const std::string byId = Tree() + "/dev/serial/by-id/" + c.asFile;
        fs::create_symlink("../../ttyUSB0", byId);
        const QString path = QString::fromStdString(Tree() + "/dev/serial/by-id/") + c.shownFile;
        const QString field = Field(c, path);
        // The note shows the whole path, cut nowhere.
        const QString wholeField = c.isolated ? kIsolate + path + kEndIsolate : path;
        QString row, tip, note;
        Qt::TextFormat noteFormat = Qt::AutoText;
        h.op.InDialog([&](CDialog& dlg) {
            auto* view = qobject_cast<QAbstractItemView*>(dlg.GetDlgItem(IDC_DEVICE_LIST)->widget());
            ASSERT_EQ(view->model()->rowCount(), 2); // com1 (the line), then the adapter by its by-id name
            const QModelIndex index = view->model()->index(1, 0);
            row = index.data().toString();
            ClickRow(view, 1);
            const QPoint at = view->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            if (QLabel* shown = VisibleTip()) tip = ShownTip(shown);
            auto* noteLabel = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_DEVICE_NOTE)->widget());
            noteLabel->grab();
            note = noteLabel->text();
            noteFormat = noteLabel->textFormat();
            dlg.OnCommand(IDCANCEL, 0);
        });
        CPortSetupDlg dialog;
        dialog.DoModal();
        fs::remove(byId);

        // Columns: the number, what it is, the path.
        EXPECT_TRUE(row.startsWith(QStringLiteral("new\t"))) << row.toStdString();
        EXPECT_TRUE(row.endsWith(QLatin1Char('\t') + field)) << row.toStdString();
        EXPECT_TRUE(tip.startsWith(QStringLiteral("new   "))) << tip.toStdString();
        EXPECT_TRUE(tip.endsWith(QStringLiteral("   ") + field)) << tip.toStdString();
        EXPECT_TRUE(note.startsWith(wholeField + QLatin1Char('\n'))) << note.toStdString();
        EXPECT_TRUE(note.endsWith(QStringLiteral("\nOK links com97 to this name."))) << note.toStdString();
        EXPECT_EQ(noteFormat, Qt::PlainText);
        for (const QString& shown : {row, tip})
            for (QChar ch : shown)
                EXPECT_TRUE(ch.unicode() >= 0x20 || ch == QLatin1Char('\t'))
                    << static_cast<int>(ch.unicode());
        // The note's own line breaks part its lines; the name brings none.
        EXPECT_EQ(note.count(QLatin1Char('\n')), 2) << note.toStdString();
        for (QChar ch : note)
            EXPECT_TRUE(ch.unicode() >= 0x20 || ch == QLatin1Char('\n')) << static_cast<int>(ch.unicode());
    }
    EXPECT_FALSE(watch.Touched()) << "a file was opened because of a text";
}

// A device whose row is wider than the screen: its tooltip wraps within the screen, and the
// path at its end is there whole, markup-like or not.
TEST_F(HostileText, ALongDeviceRowsTooltipWrapsWithinTheScreen)
{
    FileWatch watch(Marker());
    // A name that makes the path wider than the screen, whatever screen the tests have.
    std::string name = "usb-<img src=MARKER.png>_TQ5MD_Serial-Interface-Adapter_";
    const QFontMetrics metrics(QApplication::font());
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    while (name.size() < 200
           && metrics.horizontalAdvance(QString::fromStdString(Tree() + "/dev/serial/by-id/" + name))
                  <= screenWidth)
        name += 'W';
    const std::string byId = Tree() + "/dev/serial/by-id/" + name;
    fs::create_symlink("../../ttyUSB0", byId);
    QString tip;
    QRect tipArea, screenArea;
    h.op.InDialog([&](CDialog& dlg) {
        auto* view = qobject_cast<QAbstractItemView*>(dlg.GetDlgItem(IDC_DEVICE_LIST)->widget());
        ASSERT_EQ(view->model()->rowCount(), 2);
        const QModelIndex index = view->model()->index(1, 0);
        const QPoint at = view->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        if (QLabel* shown = VisibleTip()) {
            tip = ShownTip(shown);
            tipArea = shown->frameGeometry();
            screenArea = shown->screen()->availableGeometry();
        }
        dlg.OnCommand(IDCANCEL, 0);
    });
    CPortSetupDlg dialog;
    dialog.DoModal();
    fs::remove(byId);

    const QString path = QString::fromStdString(byId);
    ASSERT_GT(QFontMetrics(QApplication::font()).horizontalAdvance(path), screenArea.width())
        << "a path wider than the screen";
    EXPECT_TRUE(tip.endsWith(QStringLiteral("   ") + path)) << tip.toStdString();
    EXPECT_TRUE(screenArea.contains(tipArea))
        << "the tip at " << tipArea.x() << "," << tipArea.y() << ", " << tipArea.width() << "x"
        << tipArea.height() << "; the screen " << screenArea.width() << "x" << screenArea.height();
    EXPECT_FALSE(watch.Touched()) << "a file was opened because of a text";
}

// Whether the program's text after a field keeps its left-to-right order on screen.
bool TextAfterStaysInOrder(const QString& field)
{
    const QString after = QStringLiteral("  - connected on com1");
    const QString text = QStringLiteral("Project ") + field + after;
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const int start = static_cast<int>(text.size() - after.size());
    for (int i = start + 3; i < text.size(); ++i)
        if (line.cursorToX(i) <= line.cursorToX(i - 1)) return false;
    return true;
}

TEST_F(HostileText, AnOverrideInAFieldCannotTurnTheTextAfterIt)
{
    const QString rlo = QStringLiteral(u"FTDI \u202Esafe.exe");
    EXPECT_FALSE(TextAfterStaysInOrder(rlo)) << "an override left alone turns what follows";
    // As a list shows such labels, one of them with an isolate end of its own to break out with.
    auto* view = qobject_cast<QAbstractItemView*>(p().GetDlgItem(IDC_SERVICES_1)->widget());
    for (const char* label : {"FTDI \u202Esafe.exe",
                              "\u2069\u202E"
                              "abc",
                              "\u2067\u202E"
                              "abc"}) {
        p().serviceList[0].ResetContent();
        p().serviceList[0].AddString(label);
        EXPECT_TRUE(TextAfterStaysInOrder(view->model()->index(0, 0).data().toString())) << label;
    }
}

} // namespace
