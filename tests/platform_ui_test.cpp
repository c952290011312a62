// The dialog layer's own semantics: sorted list boxes, check states, progress ranges, data
// exchange messages, the message box's text form and text files.
#include "control_widgets.h"
#include "controls.h"
#include "ddx.h"
#include "file.h"
#include "modal.h"
#include "paint.h"
#include "paint_surface.h"
#include "resources.h"
#include "support/mixed_list.h"
#include "support/scripted_operator.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

// Every control the tests build shares the same placeholder text and a 10 by 10 box at the origin,
// so only the id, the kind and the style tell two controls apart.
ControlTemplate Control(int id, ControlKind kind, DWORD style)
{
    return ControlTemplate{id, kind, "x", 0, 0, 10, 10, style, 0};
}

// One parent widget with four controls under it. `sorted` has LBS_SORT and `plain` does not, so
// the two list boxes show inserting in order against appending.
struct Controls {
    QWidget parent;
    CListBox sorted, plain;
    CButton check;
    CProgressCtrl bar;
    Controls()
    {
        // Notifications are thrown away because these tests read each control's state back through
        // calls.
        auto none = [](WPARAM) {};
        const ControlTemplate s = Control(1, ControlKind::ListBox, LBS_SORT | LBS_NOTIFY);
        const ControlTemplate p = Control(2, ControlKind::ListBox, LBS_NOTIFY);
        const ControlTemplate c = Control(3, ControlKind::AutoCheckBox, 0);
        const ControlTemplate b = Control(4, ControlKind::Progress, 0);
        // Each wrapper is attached with the same id its template was built with, so the wrapper
        // and its widget agree on the control id.
        sorted.Attach(CreateControlWidget(s, &parent, none), 1);
        plain.Attach(CreateControlWidget(p, &parent, none), 2);
        check.Attach(CreateControlWidget(c, &parent, none), 3);
        bar.Attach(CreateControlWidget(b, &parent, none), 4);
    }
};

// Reads the rows through the control's own GetCount and GetText, in row order. The result is the
// list as the program sees it, which can differ from what the view shows while redrawing is off.
std::vector<std::string> Texts(CListBox& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString t;
        list.GetText(i, t);
        texts.push_back(t.str());
    }
    return texts;
}

// Sorted inserts compare case-insensitively, and AddString returns the row the entry landed at.
// Traced: "beta" goes to 0, "Alpha" goes before it to 0, "GAMMA" goes after "beta" to 2, and
// "alpha" ties with "Alpha" and so follows it at 1.
TEST(ListBox, SortedListsInsertCaseInsensitivelyAndReportThePosition)
{
    Controls c;
    EXPECT_EQ(c.sorted.AddString("beta"), 0);
    EXPECT_EQ(c.sorted.AddString("Alpha"), 0);
    EXPECT_EQ(c.sorted.AddString("GAMMA"), 2);
    EXPECT_EQ(c.sorted.AddString("alpha"), 1) << "equal texts go after the ones already there";
    EXPECT_EQ(Texts(c.sorted), (std::vector<std::string>{"Alpha", "alpha", "beta", "GAMMA"}));
    // The plain list appends whatever it is given: "a" lands at 1 after "b" even though it sorts
    // first.
    EXPECT_EQ(c.plain.AddString("b"), 0);
    EXPECT_EQ(c.plain.AddString("a"), 1);
}

// The same entries in the same order as the Win32 half's list (win32_ui_test), each found
// again by its text and data.
TEST(ListBox, SortedListsOrderAccentsWithTheirLettersWhateverTheEncoding)
{
    Controls c;
    // Each entry's arrival index is stored as its data, so entries that sort together can still be
    // told apart when they are searched for.
    for (size_t i = 0; i < kMixedArrivals.size(); ++i)
        c.sorted.SetItemData(c.sorted.AddString(kMixedArrivals[i].c_str()), static_cast<LPARAM>(i));
    EXPECT_EQ(Texts(c.sorted), kMixedSorted);
    for (size_t i = 0; i < kMixedArrivals.size(); ++i) {
        // The lookup needs both the text and the data. The test then reads both back from the row
        // it returned, to show they belong to the same entry.
        const int at = c.sorted.FindEntry(kMixedArrivals[i].c_str(), static_cast<LPARAM>(i));
        ASSERT_NE(at, static_cast<int>(LB_ERR)) << i;
        CString text;
        c.sorted.GetText(at, text);
        EXPECT_EQ(text.str(), kMixedArrivals[i]);
        EXPECT_EQ(c.sorted.GetItemData(at), static_cast<LPARAM>(i));
    }
}

TEST(ListBox, LongListsStaySortedAndAddressable)
{
    Controls c;
    // The fixed seed makes the 5000 labels the same on every run. Drawing from 100000 values gives
    // some duplicates, so equal texts get inserted among each other.
    std::mt19937 random(3);
    std::vector<std::string> labels;
    for (int i = 0; i < 5000; ++i) labels.push_back("S" + std::to_string(random() % 100000));
    for (size_t i = 0; i < labels.size(); ++i) {
        const int at = c.sorted.AddString(labels[i].c_str());
        c.sorted.SetItemData(at, static_cast<LPARAM>(i));
    }
    std::vector<std::string> expected = labels;
    // Every label is "S" followed by digits, so case plays no part and a plain byte-wise sort
    // gives the order the list should have. The digits compare as text: "S10" comes before "S9".
    std::stable_sort(expected.begin(), expected.end());
    EXPECT_EQ(Texts(c.sorted), expected);
    // Every 97th row is checked to make sure its data still points at the label it was added with,
    // even though later inserts pushed it down.
    for (int i = 0; i < c.sorted.GetCount(); i += 97) {
        CString t;
        c.sorted.GetText(i, t);
        EXPECT_EQ(labels[static_cast<size_t>(c.sorted.GetItemData(i))], t.str()) << "row " << i;
    }
}

// What the list's view shows: its rows' texts, and the selected row (-1 for none).
std::pair<std::vector<std::string>, int> Shown(CListBox& list)
{
    // Reads the Qt view's model directly rather than going through CListBox, so it shows what is
    // on screen rather than what the program has been told.
    auto* view = qobject_cast<QAbstractItemView*>(list.widget());
    std::vector<std::string> texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts.push_back(view->model()->index(row, 0).data().toString().toStdString());
    // Only the first selected row is returned, and -1 when nothing is selected.
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    return {texts, selected.isEmpty() ? -1 : selected.first().row()};
}

// While WM_SETREDRAW is off, the program's calls already see every change, but the view keeps its
// old rows until redrawing is turned back on.
TEST(ListBox, WhileNotRedrawingTheProgramSeesEveryChangeAndTheViewShowsThemAfter)
{
    Controls c;
    for (const char* text : {"b", "d", "f", "h"}) c.sorted.AddString(text);
    c.sorted.SetCurSel(2); // "f"
    // Before this line "f" is selected at row 2 of b, d, f, h.
    c.sorted.SendMessage(WM_SETREDRAW, FALSE);
    EXPECT_EQ(c.sorted.AddString("a"), 0);
    // "a" sorts before "f", so the selection follows "f" from row 2 to row 3.
    EXPECT_EQ(c.sorted.GetCurSel(), 3) << "an entry added before the selection moves it on";
    EXPECT_EQ(c.sorted.AddString("g"), 4);
    EXPECT_EQ(c.sorted.GetCurSel(), 3);
    // The view still shows only the four rows it had before redrawing was turned off.
    EXPECT_EQ(Shown(c.sorted).first, (std::vector<std::string>{"b", "d", "f", "h"}));
    c.sorted.SendMessage(WM_SETREDRAW, TRUE);
    // Once redrawing is back on, the view matches the program's rows and shows the selection on
    // row 3.
    EXPECT_EQ(Shown(c.sorted), std::make_pair(Texts(c.sorted), 3));

    // Emptied and filled again, nearly the same, with a selection made meanwhile.
    c.sorted.SendMessage(WM_SETREDRAW, FALSE);
    // ResetContent also clears the selection, so GetCurSel answers LB_ERR next.
    c.sorted.ResetContent();
    EXPECT_EQ(c.sorted.GetCurSel(), static_cast<int>(LB_ERR));
    for (const char* text : {"a", "b", "c", "d", "f", "h"}) c.sorted.AddString(text);
    EXPECT_EQ(c.sorted.SetCurSel(5), 5);
    EXPECT_EQ(c.sorted.SetCurSel(6), static_cast<int>(LB_ERR)) << "past the end clears it";
    // In a, b, c, d, f, h, row 4 is "f". The selection made while redrawing was off is the one the
    // view shows afterwards.
    EXPECT_EQ(c.sorted.SetCurSel(4), 4);
    c.sorted.SendMessage(WM_SETREDRAW, TRUE);
    EXPECT_EQ(Shown(c.sorted), std::make_pair(Texts(c.sorted), 4));
    CString selected;
    c.sorted.GetText(c.sorted.GetCurSel(), selected);
    EXPECT_EQ(selected.str(), "f");

    // Emptied without a new selection: none is shown.
    c.sorted.SendMessage(WM_SETREDRAW, FALSE);
    // Only "z" is added after the reset and nothing is selected, so the view has to show no
    // selection rather than the old row 4.
    c.sorted.ResetContent();
    c.sorted.AddString("z");
    c.sorted.SendMessage(WM_SETREDRAW, TRUE);
    EXPECT_EQ(Shown(c.sorted), std::make_pair(std::vector<std::string>{"z"}, -1));
}

// Runs on both the sorted and the plain list. Every text from "S0" to "S299" is added twice, once
// with data i and once with data i + 300, so each lookup has to pick one namesake out of two by
// its data.
TEST(ListBox, FindsAnEntryByItsTextAndDataAmongEqualTexts)
{
    Controls c;
    for (CListBox* list : {&c.sorted, &c.plain}) {
        for (int i = 0; i < 600; ++i)
            list->SetItemData(list->AddString(("S" + std::to_string(i % 300)).c_str()), i);
        // "s7" with data 9000 differs from "S7" only in case, so it sorts among the "S7" entries
        // in the sorted list.
        list->SetItemData(list->AddString("s7"), 9000); // equal to "S7" but for case
        // Each entry is found at its own row among its namesakes.
        for (int i = 0; i < 600; ++i) {
            const std::string text = "S" + std::to_string(i % 300);
            // Each entry was given data i, so text and data together name exactly one row.
            const int at = list->FindEntry(text.c_str(), i);
            ASSERT_NE(at, static_cast<int>(LB_ERR)) << text << " " << i;
            CString found;
            list->GetText(at, found);
            EXPECT_EQ(found.str(), text);
            EXPECT_EQ(list->GetItemData(at), i);
        }
        // Entry 307 is the second "S7", because 307 % 300 is 7.
        const int row = list->FindEntry("S7", 307);
        ASSERT_NE(row, static_cast<int>(LB_ERR));
        CString text;
        list->GetText(row, text);
        EXPECT_EQ(text.str(), "S7");
        EXPECT_EQ(list->GetItemData(row), 307);
        EXPECT_EQ(list->GetItemData(list->FindEntry("s7", 9000)), 9000);
        EXPECT_EQ(list->FindEntry("S7", 9000), static_cast<int>(LB_ERR))
            << "the text must match byte for byte";
        // Data 8 belongs to "S8", so "S7" with 8 matches nothing even though both values are
        // present in the list.
        EXPECT_EQ(list->FindEntry("S7", 8), static_cast<int>(LB_ERR));
        // Texts only go up to "S299".
        EXPECT_EQ(list->FindEntry("S300", 300), static_cast<int>(LB_ERR));

        // Found by the data it has now, not by what it had; its twin keeps its own.
        list->SetItemData(row, 4242);
        // The lookup uses the data the row holds now, so 4242 finds it and its old data 307 no
        // longer does. The first "S7" still has 7.
        EXPECT_EQ(list->FindEntry("S7", 4242), row);
        EXPECT_EQ(list->FindEntry("S7", 307), static_cast<int>(LB_ERR));
        EXPECT_NE(list->FindEntry("S7", 7), static_cast<int>(LB_ERR));
        // The same text with the same data twice: one changed, the other still found.
        list->SetItemData(list->AddString("twin"), 5);
        // Two "twin" entries start with the same data 5. Changing the second one to 6 must leave
        // the first one still findable by 5.
        const int second = list->AddString("twin");
        list->SetItemData(second, 5);
        list->SetItemData(second, 6);
        EXPECT_NE(list->FindEntry("twin", 5), static_cast<int>(LB_ERR));
        EXPECT_EQ(list->FindEntry("twin", 6), second);
        list->ResetContent();
        EXPECT_EQ(list->FindEntry("S7", 7), static_cast<int>(LB_ERR));
        EXPECT_EQ(list->FindEntry("", 0), static_cast<int>(LB_ERR));
    }
}

// Each call that has no row to act on returns LB_ERR instead of touching anything.
TEST(ListBox, AnswersLbErrWhereThereIsNoAnswer)
{
    Controls c;
    EXPECT_EQ(c.sorted.GetCurSel(), static_cast<int>(LB_ERR));
    // GetItemData is compared with LB_ERR as it is, without the cast to int that the other calls
    // use.
    EXPECT_EQ(c.sorted.GetItemData(0), LB_ERR);
    EXPECT_EQ(c.sorted.SetItemData(3, 1), static_cast<int>(LB_ERR));
    EXPECT_EQ(c.sorted.SetCurSel(0), static_cast<int>(LB_ERR));
    // A failed GetText empties the CString it was given, so no stale text survives.
    CString text("stale");
    EXPECT_EQ(c.sorted.GetText(0, text), static_cast<int>(LB_ERR));
    EXPECT_TRUE(text.IsEmpty());
    c.sorted.AddString("one");
    EXPECT_EQ(c.sorted.SetCurSel(0), 0);
    EXPECT_EQ(c.sorted.GetCurSel(), 0);
    // Selecting -1 clears the selection.
    c.sorted.SetCurSel(-1);
    EXPECT_EQ(c.sorted.GetCurSel(), static_cast<int>(LB_ERR));
    c.sorted.ResetContent();
    EXPECT_EQ(c.sorted.GetCount(), 0);
    // A wrapper that was never attached answers LB_ERR even for its count, while an empty attached
    // list answers 0.
    CListBox detached;
    EXPECT_EQ(detached.GetCount(), static_cast<int>(LB_ERR));
}

// Check states 1, 2 and 0 each read back exactly as they were set. Progress positions are clamped
// to the 0 to 8 range: 12 reads as 8 and -3 reads as 0.
TEST(Controls, CheckStatesAndProgressRange)
{
    Controls c;
    for (int state : {1, 2, 0}) {
        c.check.SetCheck(state);
        EXPECT_EQ(c.check.GetCheck(), state);
    }
    c.bar.SetRange(0, 8);
    const std::pair<int, int> cases[] = {{4, 4}, {8, 8}, {12, 8}, {-3, 0}, {0, 0}};
    for (auto [pos, shown] : cases) {
        c.bar.SetPos(pos);
        EXPECT_EQ(c.bar.GetPos(), shown) << pos;
    }
}

// While a CDeferredEditText is alive, SetWindowText is held back from the widget. GetWindowText
// still reads the newest text, and the text only reaches the widget when the outermost scope ends.
TEST(Controls, DeferredEditTextReadsNewestAndLandsAtTheEnd)
{
    QWidget parent;
    auto none = [](WPARAM) {};
    CEdit kept, dropped;
    kept.Attach(CreateControlWidget(Control(5, ControlKind::Edit, 0), &parent, none), 5);
    dropped.Attach(CreateControlWidget(Control(6, ControlKind::Edit, 0), &parent, none), 6);
    auto* keptWidget = qobject_cast<QLineEdit*>(kept.widget());
    ASSERT_NE(keptWidget, nullptr);
    kept.SetWindowText("before");
    CString text;
    {
        // Nested scopes: only the end of this outer one delivers the held text.
        CDeferredEditText outer;
        {
            CDeferredEditText inner;
            kept.SetWindowText("1");
            kept.SetWindowText("22");
            dropped.SetWindowText("gone");
        }
        // The inner scope ending lands nothing: the outer one still runs.
        EXPECT_EQ(keptWidget->text().toStdString(), "before");
        // GetWindowText reads "22", the last text set, even though the widget still shows
        // "before".
        kept.GetWindowText(text);
        EXPECT_EQ(text.str(), "22");
        // Destroying a control's widget while its text is still held means that control is left
        // out when the held text is delivered.
        delete dropped.widget(); // a control destroyed before the end is skipped
    }
    EXPECT_EQ(keptWidget->text().toStdString(), "22");
    kept.SetWindowText("3"); // outside a scope the text lands at once
    EXPECT_EQ(keptWidget->text().toStdString(), "3");
}

// The copied text is the caption, the message and the button row, each followed by a line of
// dashes, with a dashed line at the very top as well. Each button name is followed by three
// spaces. The warning icon adds nothing to the text.
TEST(MessageBoxText, CopiesAsThePlatformDoes)
{
    const std::string rule = "---------------------------\n";
    EXPECT_EQ(MessageBoxClipboardText("ERROR", "ERROR :: Unable to open serial port - com7", MB_OK).str(),
              rule + "ERROR\n" + rule + "ERROR :: Unable to open serial port - com7\n" + rule + "OK   \n"
                  + rule);
    EXPECT_EQ(MessageBoxClipboardText("Reset to Factory Defaults", "Are you Sure?", MB_YESNO | MB_ICONWARNING)
                  .str(),
              rule + "Reset to Factory Defaults\n" + rule + "Are you Sure?\n" + rule + "Yes   No   \n"
                  + rule);
}

// Text mode writes every "\n" as "\r\n". On reading, it accepts "\n", "\r\n" and a last line with
// no ending at all.
TEST(TextFiles, WriteCrLfAndReadBothLineEnds)
{
    TempHome home;
    const std::string path = home.path() + "/t.txt";
    CStdioFile out;
    // ASSERT is used so the rest of the test never runs against a file that failed to open.
    ASSERT_TRUE(out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
    out.WriteString("a,b\nlast\n");
    ASSERT_TRUE(out.Close());
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "a,b\r\nlast\r\n");

    // Raw bytes with mixed line endings and no final line ending.
    std::ofstream(path, std::ios::binary) << "one\ntwo\r\nthree";
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    std::vector<std::string> lines;
    CString line;
    while (file.ReadString(line)) lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    // GetFileName gives only the last part of the path, while GetFilePath gives the path exactly
    // as it was passed to Open.
    EXPECT_EQ(file.GetFileName().str(), "t.txt");
    EXPECT_EQ(file.GetFilePath().str(), path);
}

// With modeReplaceAtomically the file at the path keeps its old contents while writing is going
// on, and also after Abort. Only Close puts the new contents in place.
TEST(TextFiles, AtomicReplaceLeavesTheOldFileUntilClose)
{
    TempHome home;
    const std::string path = home.path() + "/p.TQ5M";
    std::ofstream(path) << "old";
    CStdioFile out;
    ASSERT_TRUE(out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText
                                           | CFile::modeReplaceAtomically));
    out.WriteString("new\n");
    // The read happens during writing, and the file still holds "old".
    std::ifstream during(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(during), {}), "old");
    // Abort throws the written text away, and the same CStdioFile can then be opened again.
    out.Abort();
    std::ifstream after(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "old");
    ASSERT_TRUE(out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText
                                           | CFile::modeReplaceAtomically));
    out.WriteString("new\n");
    ASSERT_TRUE(out.Close());
    std::ifstream done(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(done), {}), "new\r\n");
}

// ---- Device contexts: which pixels a drawing covers, at display scales 1 and 2 --------------

// Draws on a white picture of 20 x 12 window pixels at `scale` device pixels per pixel, and
// says for each window pixel whether it was drawn on (every device pixel of it took the colour)
// or left alone (none did): anything in between is a blurred edge, and fails.
std::vector<std::string> Drawn(double scale, const std::function<void(CDC&)>& draw)
{
    // The image is 20 x 12 window pixels multiplied by the scale, for example 40 x 24 device
    // pixels at scale 2. setDevicePixelRatio makes the painter keep drawing in window pixels.
    QImage image(static_cast<int>(20 * scale), static_cast<int>(12 * scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    {
        // The painter and the device context live only inside this block. The dc is destroyed
        // before the painter, and painting is finished before any pixel is read.
        QPainter painter(&image);
        CDC dc(std::make_unique<CDC::Surface>(&painter));
        draw(dc);
    }
    std::vector<std::string> rows;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 20; ++x) {
            int inked = 0, total = 0;
            // Counts the device pixels inside window pixel (x, y) that are not white. At scale 2
            // there are four of them.
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx, ++total)
                    inked += image.pixel(static_cast<int>(x * scale) + dx, static_cast<int>(y * scale) + dy)
                             != qRgb(255, 255, 255);
            // '#' means every device pixel was inked and '.' means none was. '?' marks a partly
            // inked pixel, which is a blurred edge and can never match the expected picture.
            row += inked == 0 ? '.' : inked == total ? '#' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// The expected picture has to come out the same at scale 1 and at scale 2, and at scale 2 each
// one-pixel line has to fill whole device-pixel pairs.
TEST(DeviceContext, LinesRectanglesAndFillsCoverThePlatformsPixelsSharplyAtEachScale)
{
    const std::vector<std::string> expected = {
        "....................", //
        ".###................", // FillSolidRect(1, 1, 3, 2)
        ".###.......######...", // Rectangle(11, 2, 17, 6): right and bottom are outside
        "...........#....#...", //
        "...........#....#...", //
        "..#######..######...", // MoveTo(2, 5) LineTo(9, 5): the end point is not drawn
        "....................", //
        "....#...............", // MoveTo(4, 7) LineTo(4, 11)
        "....#...............", //
        "....#...............", //
        "....#...............", //
        "....................", //
    };
    // Both scales must produce the same window-pixel picture.
    for (double scale : {1.0, 2.0}) {
        const auto rows = Drawn(scale, [](CDC& dc) {
            CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
            // A default-constructed brush is selected for Rectangle. Rows 3 and 4 of the picture
            // show only its edges, so the inside stays unfilled.
            CBrush hollow;
            dc.SelectObject(&pen);
            dc.SelectObject(&hollow);
            dc.FillSolidRect(1, 1, 3, 2, RGB(200, 0, 0));
            dc.Rectangle(11, 2, 17, 6);
            dc.MoveTo(2, 5);
            dc.LineTo(9, 5);
            dc.MoveTo(4, 7);
            dc.LineTo(4, 11);
        });
        EXPECT_EQ(rows, expected) << "at scale " << scale;
    }
}

// Only the inked columns are measured, because glyph width and side bearing depend on the font:
// left-aligned ink starts at x or x + 1, right-aligned ink ends within 2 pixels to the left of x,
// and centred ink has its middle within 1 of x.
TEST(DeviceContext, TextStandsWhereItsAlignmentSays)
{
    for (double scale : {1.0, 2.0}) {
        struct Case {
            UINT align;
            int x;
            bool (*ok)(int left, int right, int x);
        };
        // Centre example: ink from 8 to 11 gives (8 + 11 + 1) / 2 = 10, which matches x = 10.
        const Case cases[] = {
            {TA_LEFT | TA_TOP, 6, [](int l, int, int x) { return l >= x && l <= x + 1; }},
            {TA_RIGHT | TA_TOP, 14, [](int, int r, int x) { return r < x && r >= x - 2; }},
            {TA_CENTER | TA_TOP, 10, [](int l, int r, int x) { return std::abs((l + r + 1) / 2 - x) <= 1; }},
        };
        for (const Case& c : cases) {
            // 99 and -1 are start values that any inked column replaces. If they survive, the
            // ASSERT below reports that no ink was drawn.
            int left = 99, right = -1;
            const auto rows = Drawn(scale, [&](CDC& dc) {
                // A transparent background keeps the text's background box from inking pixels, so
                // only the glyph is measured.
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextAlign(c.align);
                dc.TextOut(c.x, 0, "I");
            });
            // Any cell other than '.' counts as ink here, including '?', because text edges can be
            // blended.
            for (const std::string& row : rows)
                for (int x = 0; x < 20; ++x)
                    if (row[static_cast<size_t>(x)] != '.')
                        left = std::min(left, x), right = std::max(right, x);
            ASSERT_LE(left, right) << "no ink, scale " << scale;
            EXPECT_TRUE(c.ok(left, right, c.x)) << "align " << c.align << " at " << c.x << ": ink from "
                                                << left << " to " << right << ", scale " << scale;
        }
    }
}

} // namespace
