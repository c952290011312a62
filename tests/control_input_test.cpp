// What the controls tell the program when the operator uses them: a list box notifies a
// selection the operator's click or key made, never focus arriving; its empty area keeps the
// selection; an automatic check box toggles; default push buttons look the part while Enter
// does what it did.
#include "control_widgets.h"
#include "controls.h"
#include "res/resource.h"
#include "resources.h"
#include "support/operator_input.h"
#include "support/panel_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <fstream>

namespace {

// The list box's widget is a Qt item view; the tests reach its rows, model and viewport through
// this cast.
QAbstractItemView* View(CWnd& list) { return qobject_cast<QAbstractItemView*>(list.widget()); }

// Lets a test name the list box by its wrapper and forwards to the ClickRow overload that takes
// the item view itself.
void ClickRow(CWnd& list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ClickRow(View(list), row, modifiers);
}

// Controls on a shown window, with every notification they raise recorded.
struct Controls {
    // Parent of both control widgets; declared first, so it exists before they are created with it
    // as parent.
    QWidget window;
    CListBox list;
    CButton check;
    // Each entry is packed as the k-constants below build it: the control id in the low 16 bits,
    // the notification code in the high 16.
    std::vector<WPARAM> notes;
    Controls()
    {
        // Both controls share one recorder, so the order of notes across the list and the check
        // box is the order they were raised.
        auto record = [this](WPARAM wParam) { notes.push_back(wParam); };
        // LBS_NOTIFY is set, as a Win32 list box needs it to send LBN_SELCHANGE and LBN_DBLCLK;
        // LBS_SORT orders the rows.
        const ControlTemplate l{
            7, ControlKind::ListBox, "", 0, 0, 100, 100, LBS_SORT | LBS_NOTIFY | WS_TABSTOP, 0};
        const ControlTemplate c{8, ControlKind::AutoCheckBox, "Lock", 0, 0, 40, 10, WS_TABSTOP, 0};
        // Attached under 7, the id its template carries and the low word that kSelChange and
        // kDblClk expect.
        list.Attach(CreateControlWidget(l, &window, record), 7);
        check.Attach(CreateControlWidget(c, &window, record), 8);
        // A 300-pixel-high list leaves empty area below its three rows, which the empty-area
        // checks click into.
        list.widget()->setGeometry(0, 0, 200, 300);
        check.widget()->setGeometry(0, 310, 100, 20);
        window.resize(220, 340);
        // Shown before any input is sent, since clicks are aimed at row positions in the laid-out
        // view.
        window.show();
        // Already alphabetical, so under LBS_SORT rows 0, 1 and 2 hold Alpha, Beta and Gamma.
        for (const char* text : {"Alpha", "Beta", "Gamma"}) list.AddString(text);
    }
    // Returns the notes so far and leaves the record empty, so each check sees only what the last
    // action raised.
    std::vector<WPARAM> Take() { return std::exchange(notes, {}); }
};

// Packed as a WM_COMMAND wParam: list id 7 in the low word, the notification code shifted into the
// high word.
constexpr WPARAM kSelChange = 7 | (static_cast<WPARAM>(LBN_SELCHANGE) << 16);
constexpr WPARAM kDblClk = 7 | (static_cast<WPARAM>(LBN_DBLCLK) << 16);
constexpr WPARAM kClicked = 8 | (static_cast<WPARAM>(BN_CLICKED) << 16);

TEST(ListBoxInput, OnlyTheOperatorsSelectionsNotify)
{
    Controls c;
    // Qt item views take mouse input on their viewport, so clicks on the empty area go there and
    // not to the view.
    QWidget* viewport = View(c.list)->viewport();

    // Focus arriving moves Qt's current row, which is no selection.
    QFocusEvent focus(QEvent::FocusIn, Qt::BacktabFocusReason);
    // sendEvent delivers at once, so the notes can be checked on the next line; Backtab mimics
    // arriving by Shift+Tab.
    QApplication::sendEvent(c.list.widget(), &focus);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{});
    // LB_ERR from GetCurSel means no row is selected.
    EXPECT_EQ(c.list.GetCurSel(), static_cast<int>(LB_ERR));

    // Row 1 is Beta; the first click on it is a change and raises exactly one note.
    ClickRow(c.list, 1);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{kSelChange});
    EXPECT_EQ(c.list.GetCurSel(), 1);
    // The same row again: the selection is unchanged, so nothing is raised.
    ClickRow(c.list, 1);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{}) << "a click that changes nothing";
    // Down from row 1 selects row 2, Gamma.
    Key(c.list.widget(), Qt::Key_Down);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{kSelChange});
    EXPECT_EQ(c.list.GetCurSel(), 2);
    Key(c.list.widget(), Qt::Key_Down);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{}) << "the last row stays";
    // Home jumps from row 2 to row 0, one change and one note.
    Key(c.list.widget(), Qt::Key_Home);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{kSelChange});
    EXPECT_EQ(c.list.GetCurSel(), 0);

    // The program's own selection does not notify.
    c.list.SetCurSel(2);
    // Clearing with -1 between two program selections still raises nothing.
    c.list.SetCurSel(-1);
    c.list.SetCurSel(1);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{});

    // Neither the empty area below the entries nor Ctrl+click takes the selection away.
    const QRect last = View(c.list)->visualRect(View(c.list)->model()->index(2, 0));
    // Forty pixels below the last row's bottom; the assertion keeps that point inside the viewport
    // so the click lands in empty list area.
    const QPoint below(last.center().x(), last.bottom() + 40);
    ASSERT_LT(below.y(), viewport->height());
    // Row 1 was chosen by SetCurSel(1) above and must survive the click.
    Click(viewport, below);
    EXPECT_EQ(c.list.GetCurSel(), 1);
    // Ctrl+click on the selected row leaves it selected.
    ClickRow(c.list, 1, Qt::ControlModifier);
    EXPECT_EQ(c.list.GetCurSel(), 1);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{});

    // A double-click on the empty area still reports itself, the selection unchanged.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(below), viewport->mapToGlobal(QPointF(below)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Only a double-click event is sent, with no press or release first, so the LBN_DBLCLK note
    // comes from this event alone.
    QApplication::sendEvent(viewport, &twice);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{kDblClk});
    EXPECT_EQ(c.list.GetCurSel(), 1);
}

TEST(CheckBoxInput, AnAutomaticCheckBoxTogglesAndNotifiesEachClick)
{
    Controls c;
    // Starting from the third state shows that the first click goes to checked and the loop never
    // comes back to indeterminate.
    c.check.SetCheck(BST_INDETERMINATE);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{}) << "the program's check state does not notify";
    QWidget* box = c.check.widget();
    for (int expected : {BST_CHECKED, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}) {
        // Five pixels from the left at mid-height, inside the box's 100 by 20 geometry.
        Click(box, QPoint(5, box->height() / 2));
        EXPECT_EQ(c.check.GetCheck(), expected);
        EXPECT_EQ(c.Take(), std::vector<WPARAM>{kClicked});
    }
    // Focus is given first so the Space key acts on the box; after the loop it is unchecked, so
    // Space checks it.
    box->setFocus();
    Key(box, Qt::Key_Space);
    EXPECT_EQ(c.check.GetCheck(), BST_CHECKED);
    EXPECT_EQ(c.Take(), std::vector<WPARAM>{kClicked});
}

TEST(DropDownList, HasNoChoiceUntilOneIsMadeAndNotifiesOnlyTheOperators)
{
    QWidget window;
    CComboBox combo;
    std::vector<WPARAM> notes;
    // No CBS_SORT, so entries keep the order they were added in.
    const ControlTemplate t{9,  ControlKind::ComboBox,         nullptr, 0, 0, 60,
                            60, CBS_DROPDOWNLIST | WS_TABSTOP, 0};
    combo.Attach(CreateControlWidget(t, &window, [&](WPARAM wParam) { notes.push_back(wParam); }), 9);
    window.show();
    EXPECT_EQ(combo.GetCurSel(), static_cast<int>(CB_ERR));
    int added = 0;
    for (const char* text : {"0.5 s", "1 s", "2 s"}) {
        // AddString returns the index it placed the entry at: 0, 1 and 2 in turn.
        const int at = combo.AddString(text);
        EXPECT_EQ(at, added++) << text;
    }
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetCurSel(), static_cast<int>(CB_ERR)) << "adding entries chooses none";
    // SetCurSel returns the index it chose.
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
    // Index 7 is beyond the three entries: CB_ERR is returned and the earlier choice of 1 is
    // cleared.
    EXPECT_EQ(combo.SetCurSel(7), static_cast<int>(CB_ERR));
    EXPECT_EQ(combo.GetCurSel(), static_cast<int>(CB_ERR)) << "a choice beyond the list clears it";
    EXPECT_TRUE(notes.empty()) << "the program's own choices raise nothing";
    // Row 1 again, so the operator's Down moves to row 2 and raises one CBN_SELCHANGE with id 9.
    combo.SetCurSel(1);
    Key(combo.widget(), Qt::Key_Down);
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(notes, std::vector<WPARAM>{9 | (static_cast<WPARAM>(CBN_SELCHANGE) << 16)});
}

class PanelInput : public testing::Test {
public:
    void SetUp() override
    {
        // The panel takes the pty's slave end; `line` plays the module on the master end.
        h.StartOn(line.slavePath());
        p().widget()->show();
        p().widget()->activateWindow();
        // Keyboard input is checked later, so setup waits until the panel is the active window.
        ASSERT_TRUE(h.PumpUntil([&] { return QApplication::activeWindow() == p().widget(); }));
    }
    CControlPanelDlg& p() { return *h.panel; }
    CWnd& List1() { return *p().GetDlgItem(IDC_SERVICES_1); }

    void RefreshFromModule()
    {
        // Refresh asks the module for its services with the five-byte query "*0,6\r".
        h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
        ASSERT_EQ(line.ReadUntil(5, 2000), "*0,6\r");
        // Two services come back, Alpha with SID 513 and Beta Jazz with 514; both lists fill from
        // this one reply.
        line.Write("*0,6,0,1,513,Alpha\r*0,6,0,2,514,Beta Jazz\r");
        ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_2).size() == 2; }));
    }
    std::string Upload()
    {
        // Pre-answers the confirmation prompt with Yes before the upload command asks it.
        h.op.Answer(IDYES);
        h.Command(ID_TUNER_UPLOAD_PROJECT);
        // Reads exactly the upload's bytes, waiting at most 2000 ms.
        return line.ReadUntil(kUploadSize, 2000);
    }
    std::string Save(const char* name)
    {
        // Pre-answers the file dialog with a path in the temporary home, then reads that file
        // back.
        h.op.ChooseFile(h.home.path() + "/" + name);
        h.Command(ID_PROJECT_SAVE_AS);
        return ReadWholeFile(h.home.path() + "/" + name);
    }

    // Ten frames of 14 bytes each, such as "*1,25,1,0,0,0\r", make 140.
    static constexpr size_t kUploadSize = 140;
    // Declared before the harness, so the pty outlives the panel that holds its slave end.
    PtyPeer line;
    PanelHarness h;
};

TEST_F(PanelInput, ShiftTabIntoAListWithoutASelectionKeepsTheSid)
{
    ASSERT_NO_FATAL_FAILURE(RefreshFromModule());
    p().GetDlgItem(IDC_REFRESH_SERVICES)->SetFocus();
    ASSERT_EQ(QApplication::focusWidget(), p().GetDlgItem(IDC_REFRESH_SERVICES)->widget());
    // Shift+Tab from the refresh button must land focus on list 1, which the assertion confirms
    // before checking the SID.
    Key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), List1().widget());

    EXPECT_EQ(h.Selection(IDC_SERVICES_1), static_cast<int>(LB_ERR));
    EXPECT_EQ(h.Text(IDC_SID_1), "0");
    // The setting-2 frames for tuner 1 and tuner 2 both carry SID 0, so arriving focus chose
    // nothing.
    EXPECT_EQ(Upload(), "*1,25,1,0,0,0\r*1,25,2,0,0,0\r*1,25,3,0,0,0\r*1,25,4,1,5,0\r*1,25,6,0,0,0\r"
                        "*2,25,1,0,0,0\r*2,25,2,0,0,0\r*2,25,4,1,5,0\r*2,25,3,0,0,0\r*2,25,6,0,0,0\r");
    const std::string saved = Save("focus.TQ5M");
    // The saved project keeps SID 0 for tuner 1's setting 2 too.
    EXPECT_NE(saved.find("\r\n1,25,0,2,0,0,0,0\r\n"), std::string::npos) << saved;

    // The operator's arrow key is a choice: from the row the focus marks, the next one.
    Key(List1().widget(), Qt::Key_Down);
    // From row 0, which the arriving focus marked, Down chooses row 1, Beta Jazz, SID 514; list
    // 2's SID stays 0.
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), 1);
    EXPECT_EQ(h.Text(IDC_SID_1), "514");
    EXPECT_EQ(h.Text(IDC_SID_2), "0");
}

TEST_F(PanelInput, FocusReturningToAListKeepsAnOpenedSidThatNoEntryCarries)
{
    const std::string path = h.home.path() + "/other.TQ5M";
    // SID 999 is named by no service entry, so no row can match it.
    std::ofstream(path, std::ios::binary)
        << "1,6,0,1,513,Alpha\r\n1,6,0,2,514,Beta Jazz\r\n1,25,0,2,999,0,0,0\r\n";
    h.op.ChooseFile(path);
    h.Command(ID_PROJECT_OPEN);
    p().GetDlgItem(IDC_REFRESH_SERVICES)->SetFocus();
    List1().SetFocus();
    ASSERT_EQ(QApplication::focusWidget(), List1().widget());
    EXPECT_EQ(h.Text(IDC_SID_1), "999");
    // The second upload frame starts at byte 14 and is 16 bytes long, as "*1,25,2,999,0,0\r" is.
    EXPECT_EQ(Upload().substr(14, 16), "*1,25,2,999,0,0\r");
}

TEST_F(PanelInput, ClicksChooseAndTheEmptyAreaKeepsTheChoice)
{
    ASSERT_NO_FATAL_FAILURE(RefreshFromModule());
    QAbstractItemView* view = View(List1());
    ClickRow(List1(), 1);
    EXPECT_EQ(h.Text(IDC_SID_1), "514");
    const QRect last = view->visualRect(view->model()->index(1, 0));
    // Forty pixels below the bottom of row 1, the last of the two entries.
    Click(view->viewport(), QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_EQ(h.Selection(IDC_SERVICES_1), 1) << "the list and the SID would disagree";
    EXPECT_EQ(h.Text(IDC_SID_1), "514");
    EXPECT_NE(Save("click.TQ5M").find("\r\n1,25,0,2,514,0,0,0\r\n"), std::string::npos);
}

QPushButton* Button(CDialog& dialog, int id)
{
    return qobject_cast<QPushButton*>(dialog.GetDlgItem(id)->widget());
}

TEST(DefaultButtons, AreDrawnAsDefaultWhileEnterKeepsItsWay)
{
    PanelHarness h;
    PtyPeer line;
    h.home.LinkDevice(4, line.slavePath());
    // Each flag starts opposite to what is expected, so a script that never ran fails the checks.
    bool setupDefault = false, cancelDefault = true, autoDefault = true;
    h.op.InDialog([&](CDialog& d) {
        setupDefault = Button(d, IDOK)->isDefault();
        cancelDefault = Button(d, IDCANCEL)->isDefault();
        autoDefault = Button(d, IDOK)->autoDefault() || Button(d, IDCANCEL)->autoDefault();
        // Enter on Cancel presses Cancel, default button or not.
        d.GetDlgItem(IDCANCEL)->SetFocus();
        // Cancel has focus and is not the default, yet Enter on it still presses it.
        Key(d.GetDlgItem(IDCANCEL)->widget(), Qt::Key_Return);
    });
    h.Start();
    EXPECT_TRUE(setupDefault);
    EXPECT_FALSE(cancelDefault);
    EXPECT_FALSE(autoDefault);
    // Cancelling the first dialog ends the program.
    EXPECT_TRUE(h.panel->IsEnded()) << "Cancel ended the program";

    PanelHarness again;
    again.home.LinkDevice(4, line.slavePath());
    again.op.InDialog([&](CDialog& d) {
        // Port 4 is typed because this harness linked com4 to the pty.
        d.GetDlgItem(IDC_PORT_NUMBER)->SetWindowText("4");
        d.GetDlgItem(IDC_PORT_NUMBER)->SetFocus();
        // Enter inside the edit acts as OK, so the panel connects on com4.
        Key(d.GetDlgItem(IDC_PORT_NUMBER)->widget(), Qt::Key_Return); // Enter in the edit is OK
    });
    again.Start();
    EXPECT_EQ(again.Title(), "Corvane TQ5MD  Project Untitled  - connected on com4");
    for (int id : {IDC_REFRESH_SERVICES, IDC_UPLOAD_FROM_TQ5MD, IDC_DOWNLOAD_TO_TQ5MD})
        EXPECT_FALSE(qobject_cast<QPushButton*>(again.panel->GetDlgItem(id)->widget())->isDefault()) << id;

    bool aboutDefault = false, infoDefault = false;
    again.op.InDialog([&](CDialog& d) { aboutDefault = Button(d, IDOK)->isDefault(); });
    again.Command(ID_HELP_ABOUT);
    again.op.InDialog([&](CDialog& d) { infoDefault = Button(d, IDOK)->isDefault(); });
    again.Command(ID_TUNER_INFORMATION);
    EXPECT_TRUE(aboutDefault);
    EXPECT_TRUE(infoDefault);
    // Neither script closed its dialog, and leftOpen counts both.
    EXPECT_EQ(again.op.leftOpen, 2);
}

} // namespace
