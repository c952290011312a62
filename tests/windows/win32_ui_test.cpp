// The Win32 half of the dialog layer on Windows' own controls (run under Wine with an X
// server): templates placed in Windows' dialog units, sorted list boxes, check states and
// progress ranges, window texts as bytes, and notifications only for the operator's doing.
#include "controls.h"
#include "dialog.h"
#include "resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kDialog = 7001;
constexpr int kMenu = 7002;
constexpr int kSorted = 11, kPlain = 12, kEdit = 13, kCheck = 14, kBar = 15, kButton = 16;
constexpr UINT kMenuCommand = 40001;
using K = ControlKind;

constexpr ControlTemplate kControls[] = {
    {kSorted, K::ListBox, nullptr, 10, 10, 100, 60,
     LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP},
    {kPlain, K::ListBox, nullptr, 120, 10, 100, 60, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP},
    {-1, K::Static, "Interval", 10, 80, 40, 8, 0},
    {kEdit, K::Edit, nullptr, 55, 78, 40, 12, WS_TABSTOP | ES_AUTOHSCROLL},
    {kCheck, K::AutoCheckBox, "Lock", 10, 95, 50, 10, WS_TABSTOP},
    {kBar, K::Progress, nullptr, 10, 110, 100, 10, PBS_SMOOTH},
    {kButton, K::PushButton, "Refresh", 120, 95, 50, 14, WS_TABSTOP},
};
constexpr DialogTemplate kDialogs[] = {
    {kDialog, "Layer test", 230, 130, "MS Sans Serif", 8, false, kMenu, kControls, 7},
};
constexpr MenuTemplateItem kMenuItems[] = {{0, "&File", 0}, {1, "&Run", kMenuCommand}};
constexpr MenuTemplate kMenus[] = {{kMenu, kMenuItems, 2}};
constexpr ResourceTable kResources = {kDialogs, 1, kMenus, 1, nullptr, 0, nullptr, 0};

// A dialog that records every command its message map hears.
class TestDialog : public CDialog {
public:
    TestDialog()
        : CDialog(kDialog)
    {
        InstallResources(&kResources);
    }
    // Made apart from construction, so that a test's own OnInitDialog runs.
    TestDialog& Open()
    {
        CreateDialogWindow(nullptr);
        InitDialogWindow();
        ::ShowWindow(widget(), SW_SHOW);
        return *this;
    }

    std::vector<std::pair<UINT, UINT>> heard;
    int closes = 0;

    CListBox& List(int id) { return static_cast<CListBox&>(*GetDlgItem(id)); }
    HWND Native(int id) { return GetDlgItem(id)->widget(); }

protected:
    BOOL OnCommandDefault(UINT id, UINT code) override
    {
        heard.emplace_back(id, code);
        return CDialog::OnCommandDefault(id, code);
    }
};

// Runs what is posted to this thread's windows until nothing is left.
void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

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

std::wstring NativeText(HWND window)
{
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

TEST(Win32Dialog, ControlsStandWhereTheTemplateSaysInWindowsDialogUnits)
{
    TestDialog d;
    d.Open();
    ASSERT_NE(d.widget(), nullptr);
    EXPECT_EQ(NativeText(d.widget()), L"Layer test");
    for (const ControlTemplate& c : kControls) {
        if (c.id == -1) continue;
        // Windows converts the place and the size each on its own.
        RECT units{c.x, c.y, c.cx, c.cy};
        MapDialogRect(d.widget(), &units);
        const RECT expected{units.left, units.top, units.left + units.right, units.top + units.bottom};
        RECT placed{};
        GetWindowRect(d.Native(c.id), &placed);
        MapWindowPoints(nullptr, d.widget(), reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left, expected.left) << "control " << c.id;
        EXPECT_EQ(placed.top, expected.top) << "control " << c.id;
        EXPECT_EQ(placed.right, expected.right) << "control " << c.id;
        EXPECT_EQ(placed.bottom, expected.bottom) << "control " << c.id;
    }
    // The menu bar comes on top of the template's size.
    RECT inside{};
    GetClientRect(d.widget(), &inside);
    RECT expected{0, 0, 230, 130};
    MapDialogRect(d.widget(), &expected);
    EXPECT_EQ(inside.right, expected.right);
    EXPECT_EQ(inside.bottom, expected.bottom);
    HMENU bar = GetMenu(d.widget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 0), kMenuCommand);
}

TEST(Win32ListBox, SortedListsInsertCaseInsensitivelyAndKeepTheBytes)
{
    TestDialog d;
    d.Open();
    CListBox& sorted = d.List(kSorted);
    EXPECT_EQ(sorted.AddString("beta"), 0);
    EXPECT_EQ(sorted.AddString("Alpha"), 0);
    EXPECT_EQ(sorted.AddString("GAMMA"), 2);
    EXPECT_EQ(sorted.AddString("alpha"), 1) << "equal texts go after the ones already there";
    // By the program's order, not Windows' word order (which would pass over the "-").
    EXPECT_EQ(sorted.AddString("coast"), 3);
    EXPECT_EQ(sorted.AddString("co-op"), 3);
    EXPECT_EQ(Texts(sorted), (std::vector<std::string>{"Alpha", "alpha", "beta", "co-op", "coast", "GAMMA"}));
    CListBox& plain = d.List(kPlain);
    EXPECT_EQ(plain.AddString("b"), 0);
    EXPECT_EQ(plain.AddString("caf\xe9"), 1) << "a byte that is not UTF-8";
    CString text;
    plain.GetText(1, text);
    EXPECT_EQ(text.str(), "caf\xe9");
    wchar_t shown[16] = L"";
    SendMessageW(d.Native(kPlain), LB_GETTEXT, 1, reinterpret_cast<LPARAM>(shown));
    EXPECT_STREQ(shown, L"caf\u00e9") << "shown as Windows-1252";
    plain.AddString("Gr\xc3\xbc\xc3\x9f"
                    "e");
    SendMessageW(d.Native(kPlain), LB_GETTEXT, 2, reinterpret_cast<LPARAM>(shown));
    EXPECT_STREQ(shown, L"Gr\u00fc\u00dfe") << "shown as UTF-8";
    sorted.SetItemData(2, 4098);
    EXPECT_EQ(sorted.FindEntry("beta", 4098), 2);
    EXPECT_EQ(sorted.FindEntry("beta", 4099), static_cast<int>(LB_ERR));
    EXPECT_EQ(sorted.FindEntry("BETA", 4098), static_cast<int>(LB_ERR)) << "byte for byte";
}

TEST(Win32ListBox, AnswersLbErrWhereThereIsNoAnswer)
{
    TestDialog d;
    d.Open();
    CListBox& list = d.List(kSorted);
    EXPECT_EQ(list.GetCurSel(), static_cast<int>(LB_ERR));
    EXPECT_EQ(list.GetItemData(0), LB_ERR);
    EXPECT_EQ(list.SetCurSel(0), static_cast<int>(LB_ERR));
    CString text("stale");
    EXPECT_EQ(list.GetText(0, text), static_cast<int>(LB_ERR));
    EXPECT_TRUE(text.IsEmpty());
    list.AddString("one");
    EXPECT_EQ(list.SetCurSel(0), 0);
    EXPECT_EQ(list.SetCurSel(5), static_cast<int>(LB_ERR)) << "an index past the end clears the selection";
    EXPECT_EQ(list.GetCurSel(), static_cast<int>(LB_ERR));
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    CString none;
    EXPECT_EQ(list.GetText(0, none), static_cast<int>(LB_ERR));
}

TEST(Win32Controls, CheckStatesAndProgressRange)
{
    TestDialog d;
    d.Open();
    auto& check = static_cast<CButton&>(*d.GetDlgItem(kCheck));
    for (int state : {1, 2, 0}) {
        check.SetCheck(state);
        EXPECT_EQ(check.GetCheck(), state);
    }
    // The operator's click toggles between checked and clear, also from the third state.
    check.SetCheck(BST_INDETERMINATE);
    SendMessageW(d.Native(kCheck), BM_CLICK, 0, 0);
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    SendMessageW(d.Native(kCheck), BM_CLICK, 0, 0);
    EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
    auto& bar = static_cast<CProgressCtrl&>(*d.GetDlgItem(kBar));
    bar.SetRange(0, 8);
    const std::pair<int, int> cases[] = {{4, 4}, {8, 8}, {12, 8}, {-3, 0}, {0, 0}};
    for (auto [pos, shown] : cases) {
        bar.SetPos(pos);
        EXPECT_EQ(bar.GetPos(), shown) << pos;
    }
}

TEST(Win32Controls, WindowTextGivesBackTheBytesSet)
{
    TestDialog d;
    d.Open();
    CWnd& edit = *d.GetDlgItem(kEdit);
    const struct {
        const char* bytes;
        const wchar_t* shown;
    } cases[] = {
        {"12", L"12"},
        {"M\xc3\xbcnchen", L"M\u00fcnchen"},
        {"\x80 \xe9", L"\u20ac \u00e9"}, // not UTF-8: Windows-1252
        {"", L""},
    };
    for (const auto& c : cases) {
        edit.SetWindowText(c.bytes);
        CString back;
        edit.GetWindowText(back);
        EXPECT_EQ(back.str(), c.bytes);
        EXPECT_EQ(NativeText(d.Native(kEdit)), c.shown);
    }
    // What the operator typed comes back as UTF-8.
    SetWindowTextW(d.Native(kEdit), L"\u00fc");
    CString typed;
    edit.GetWindowText(typed);
    EXPECT_EQ(typed.str(), "\xc3\xbc");
}

TEST(Win32Notifications, OnlyTheOperatorsDoingNotifies)
{
    TestDialog d;
    d.Open();
    CListBox& list = d.List(kPlain);
    list.AddString("a");
    list.AddString("b");
    d.heard.clear();
    // The program's own changes: no notification.
    d.GetDlgItem(kEdit)->SetWindowText("5");
    list.SetCurSel(1);
    static_cast<CButton&>(*d.GetDlgItem(kCheck)).SetCheck(1);
    Pump();
    // What the program binds in its message maps; Windows' other notifications pass by.
    const auto bound = [&d] {
        std::vector<std::pair<UINT, UINT>> seen;
        for (const auto& h : d.heard)
            if (h.second == EN_CHANGE || h.second == LBN_SELCHANGE || h.second == BN_CLICKED)
                seen.push_back(h);
        return seen;
    };
    EXPECT_TRUE(bound().empty()) << bound().size() << " notifications, the first from " << bound()[0].first;
    // The operator's: a typed character, a click in the list, a button pressed.
    SendMessageW(d.Native(kEdit), WM_CHAR, L'7', 0);
    RECT row{};
    SendMessageW(d.Native(kPlain), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM(row.left + 2, row.top + 2);
    SendMessageW(d.Native(kPlain), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(d.Native(kPlain), WM_LBUTTONUP, 0, at);
    SendMessageW(d.Native(kButton), BM_CLICK, 0, 0);
    Pump();
    const std::vector<std::pair<UINT, UINT>> expected = {
        {kEdit, EN_CHANGE}, {kPlain, LBN_SELCHANGE}, {kButton, BN_CLICKED}};
    EXPECT_EQ(bound(), expected);
    EXPECT_EQ(list.GetCurSel(), 0);
}

// Adds an item to its system menu as it starts, as the panel does.
class SystemMenuDialog : public TestDialog {
protected:
    BOOL OnInitDialog() override
    {
        TestDialog::OnInitDialog();
        if (CMenu* system = GetSystemMenu(FALSE)) {
            system->AppendMenu(MF_SEPARATOR);
            system->AppendMenu(MF_STRING, 0x0010, "&About Bivox...");
        }
        return TRUE;
    }
    void OnSysCommand(UINT id, LPARAM lParam) override
    {
        if ((id & 0xFFF0) == 0x0010)
            heard.emplace_back(id, 0xFFFF);
        else
            TestDialog::OnSysCommand(id, lParam);
    }
};

TEST(Win32Dialog, TheSystemMenuCarriesTheProgramsItems)
{
    SystemMenuDialog d;
    d.Open();
    HMENU system = GetSystemMenu(d.widget(), FALSE);
    const int count = GetMenuItemCount(system);
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuItemID(system, count - 1), 0x0010u);
    wchar_t text[64] = L"";
    GetMenuStringW(system, count - 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&About Bivox...");
    SendMessageW(d.widget(), WM_SYSCOMMAND, 0x0010, 0);
    ASSERT_FALSE(d.heard.empty());
    EXPECT_EQ(d.heard.back(), std::make_pair(0x0010u, 0xFFFFu));
    EXPECT_FALSE(d.IsEnded());
}

TEST(Win32Dialog, EnterPressesTheFocusedButtonAndEscapeCancels)
{
    TestDialog d;
    d.Open();
    // As Tab moves it: the button takes the focus and with it the default.
    SendMessageW(d.widget(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(d.Native(kButton)), TRUE);
    MSG enter{d.Native(kButton), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(d.widget(), &enter));
    Pump();
    ASSERT_FALSE(d.heard.empty());
    EXPECT_EQ(d.heard.back(), std::make_pair(static_cast<UINT>(kButton), static_cast<UINT>(BN_CLICKED)));
    EXPECT_FALSE(d.IsEnded());
    MSG escape{d.Native(kEdit), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(d.widget(), &escape));
    Pump();
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(d.Result(), IDCANCEL);
}

TEST(Win32Dialog, TheCloseBoxAndMenuCommandsReachTheDialog)
{
    TestDialog d;
    d.Open();
    // A menu command comes through WM_COMMAND with no control.
    SendMessageW(d.widget(), WM_COMMAND, kMenuCommand, 0);
    ASSERT_FALSE(d.heard.empty());
    EXPECT_EQ(d.heard.back(), std::make_pair(kMenuCommand, 0u));
    // The close box posts IDCANCEL: handled after the current message, and it ends the dialog.
    SendMessageW(d.widget(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(d.IsEnded());
    Pump();
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(d.Result(), IDCANCEL);
}

} // namespace
