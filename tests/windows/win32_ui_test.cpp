// The Win32 half of the dialog layer on Windows' own controls (run under Wine with an X
// server): templates placed in Windows' dialog units, sorted list boxes, check states and
// progress ranges, window texts as bytes, and notifications only for the operator's doing;
// layouts, pictures and drawing at the window's DPI (CTest runs the suite at 96 and 192 DPI,
// named by TQ5M_TEST_DPI), and laid out again on a change of DPI.
#include "controls.h"
#include "dialog.h"
#include "dialog_layout.h"
#include "dpi.h"
#include "foreign_text.h"
#include "kernel.h"
#include "paint.h"
#include "picture.h"
#include "progress.h"
#include "res/resource.h"
#include "resources.h"
#include "tests/support/mixed_list.h"
#include "ui_text.h"
#include "window_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
// A dialog with what is drawn in pixels: a picture, an icon, an owner-drawn static.
constexpr int kPictureDialog = 7003;
constexpr int kSquare = 7004; // a picture: a red square on white
constexpr int kPicture = 21, kIcon = 22, kDrawn = 23, kLabel = 24;
constexpr ControlTemplate kPictureControls[] = {
    {kPicture, K::Picture, nullptr, 10, 10, 64, 32, 0, kSquare},
    {kIcon, K::Icon, nullptr, 90, 10, 20, 20, 0, kSquare},
    {kDrawn, K::Static, nullptr, 10, 50, 100, 40, SS_OWNERDRAW},
    {kLabel, K::Static, "Debounce time", 120, 50, 60, 8, 0},
    {kSorted, K::ListBox, nullptr, 120, 62, 60, 30,
     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_USETABSTOPS | WS_TABSTOP},
};
constexpr PictureColor kRed = {0xff, 0, 0};
// In the picture's own 32 by 32 pixels, however large it is drawn.
constexpr int kSquareLeft = 8, kSquareTop = 8, kSquareSize = 16;
void DrawSquare(CPictureCanvas& canvas, int w, int h)
{
    canvas.FillRect({0, 0, double(w), double(h)}, {0xff, 0xff, 0xff});
    canvas.FillRect({kSquareLeft, kSquareTop, kSquareSize, kSquareSize}, kRed);
}
constexpr PictureResource kPictures[] = {{kSquare, 32, 32, DrawSquare}};

constexpr DialogTemplate kDialogs[] = {
    {kDialog, "Layer test", 230, 130, "MS Sans Serif", 8, false, kMenu, kControls, 7},
    {kPictureDialog, "Pictures", 190, 100, "MS Sans Serif", 8, false, 0, kPictureControls, 5, true},
};
constexpr MenuTemplateItem kMenuItems[] = {{0, "&File", 0}, {1, "&Run", kMenuCommand}};
constexpr MenuTemplate kMenus[] = {{kMenu, kMenuItems, 2}};
constexpr ResourceTable kResources = {kDialogs, 2, kMenus, 1, nullptr, 0, kPictures, 1};

// A dialog that records every command its message map hears.
class TestDialog : public CDialog {
public:
    explicit TestDialog(UINT id = kDialog)
        : CDialog(id)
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
    sorted.SetItemData(2, 4099);
    EXPECT_EQ(sorted.FindEntry("beta", 4099), 2);
    EXPECT_EQ(sorted.FindEntry("beta", 4098), static_cast<int>(LB_ERR)) << "found by the data it has now";
    sorted.ResetContent();
    EXPECT_EQ(sorted.FindEntry("beta", 4099), static_cast<int>(LB_ERR));
    // Among namesakes, equal but for case too, each entry is found at its own row.
    const auto name = [](int i) { return i % 3 ? "same" : "Same"; };
    for (CListBox* list : {&sorted, &plain}) {
        for (int i = 0; i < 40; ++i) list->SetItemData(list->AddString(name(i)), i);
        for (int i = 0; i < 40; ++i) {
            const int at = list->FindEntry(name(i), i);
            ASSERT_NE(at, static_cast<int>(LB_ERR)) << i;
            list->GetText(at, text);
            EXPECT_EQ(text.str(), name(i));
            EXPECT_EQ(list->GetItemData(at), i);
        }
        EXPECT_EQ(list->FindEntry("Same", 1), static_cast<int>(LB_ERR));
    }
}

// The same entries in the same order as the Qt half's list (platform_ui_test), shown in that
// order by Windows' own list, each found again by its text and data.
TEST(Win32ListBox, SortedListsOrderAccentsWithTheirLettersWhateverTheEncoding)
{
    TestDialog d;
    d.Open();
    CListBox& sorted = d.List(kSorted);
    for (size_t i = 0; i < kMixedArrivals.size(); ++i)
        sorted.SetItemData(sorted.AddString(kMixedArrivals[i].c_str()), static_cast<LPARAM>(i));
    EXPECT_EQ(Texts(sorted), kMixedSorted);
    for (size_t row = 0; row < kMixedSorted.size(); ++row) {
        wchar_t shown[64] = L"";
        SendMessageW(d.Native(kSorted), LB_GETTEXT, row, reinterpret_cast<LPARAM>(shown));
        EXPECT_EQ(shown, ShownText(ForeignText(kMixedSorted[row]))) << "row " << row;
    }
    for (size_t i = 0; i < kMixedArrivals.size(); ++i) {
        const int at = sorted.FindEntry(kMixedArrivals[i].c_str(), static_cast<LPARAM>(i));
        ASSERT_NE(at, static_cast<int>(LB_ERR)) << i;
        CString text;
        sorted.GetText(at, text);
        EXPECT_EQ(text.str(), kMixedArrivals[i]);
        EXPECT_EQ(sorted.GetItemData(at), static_cast<LPARAM>(i));
    }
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

TEST(Win32Dialog, TheFirstTabStopTakesTheFocusAsTheDialogShowsUnlessItWasPutElsewhere)
{
    TestDialog shown;
    shown.Open();
    Pump();
    EXPECT_EQ(GetFocus(), shown.Native(kSorted));
    EXPECT_EQ(shown.heard.back(),
              std::make_pair(static_cast<UINT>(kSorted), static_cast<UINT>(LBN_SETFOCUS)));

    // Put on the edit before the dialog's queue ran: it stays there.
    TestDialog moved;
    moved.Open();
    SendMessageW(moved.widget(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(moved.Native(kEdit)), TRUE);
    Pump();
    EXPECT_EQ(GetFocus(), moved.Native(kEdit));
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

// ---- Dots per inch -------------------------------------------------------------------------

// The DPI the suite runs at, as CTest names it (the Wine prefix's LogPixels); 0 when not named.
UINT NamedDpi()
{
    const char* named = std::getenv("TQ5M_TEST_DPI");
    return named ? static_cast<UINT>(std::atoi(named)) : 0;
}

RECT PlacedIn(HWND dialog, HWND control)
{
    RECT placed{};
    GetWindowRect(control, &placed);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
    return placed;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

LOGFONTW ShapeOf(HGDIOBJ font)
{
    LOGFONTW shape{};
    GetObjectW(font, sizeof shape, &shape);
    return shape;
}

// The template's font, MS Sans Serif 8, made for `dpi` as Windows makes a dialog's font.
DialogUnits UnitsAt(UINT dpi)
{
    HFONT font = CreateFontW(-MulDiv(8, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, L"MS Sans Serif");
    const DialogUnits units = MeasureDialogUnits(font);
    DeleteObject(font);
    return units;
}

// The bounding box of a bitmap's pure red pixels.
RECT RedBox(HBITMAP bitmap)
{
    BITMAP shape{};
    GetObjectW(bitmap, sizeof shape, &shape);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shape.bmWidth;
    info.bmiHeader.biHeight = -shape.bmHeight; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(shape.bmWidth) * shape.bmHeight);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(shape.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    RECT box{shape.bmWidth, shape.bmHeight, 0, 0};
    for (int y = 0; y < shape.bmHeight; ++y)
        for (int x = 0; x < shape.bmWidth; ++x)
            if ((pixels[static_cast<size_t>(y) * shape.bmWidth + x] & 0xFFFFFF) == 0xFF0000) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

SIZE BitmapSize(HBITMAP bitmap)
{
    BITMAP shape{};
    GetObjectW(bitmap, sizeof shape, &shape);
    return {shape.bmWidth, shape.bmHeight};
}

int IconSize(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return 0;
    const int size = BitmapSize(info.hbmColor).cx;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return size;
}

// What the owner-drawn static finds in its device context as it draws.
struct DrawnAt {
    int scaledEight = 0;
    LONG pointFontHeight = 0;
    LONG solidPenWidth = 0, dottedPenWidth = 0;
    int draws = 0;
};

LONG PenWidth(HDC dc)
{
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    if (GetObjectType(pen) == OBJ_EXTPEN) {
        // Its pattern follows the fixed part.
        std::vector<BYTE> shape(static_cast<size_t>(GetObjectW(pen, 0, nullptr)));
        GetObjectW(pen, static_cast<int>(shape.size()), shape.data());
        return shape.size() >= sizeof(EXTLOGPEN)
                   ? static_cast<LONG>(reinterpret_cast<EXTLOGPEN*>(shape.data())->elpWidth)
                   : 0;
    }
    LOGPEN shape{};
    GetObjectW(pen, sizeof shape, &shape);
    return shape.lopnWidth.x;
}

class PictureDialog : public TestDialog {
public:
    PictureDialog()
        : TestDialog(kPictureDialog)
    {
    }
    DrawnAt drawn;
    SIZE sized{};
    int paints = 0;
    bool pictureAtFirstPaint = false;

protected:
    void OnPaint() override
    {
        if (paints++ == 0)
            pictureAtFirstPaint = SendMessageW(Native(kPicture), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
    }
    void OnDrawItem(int, DRAWITEMSTRUCT* item) override
    {
        CDC* dc = CDC::FromHandle(item->hDC);
        ASSERT_NE(dc, nullptr);
        ++drawn.draws;
        drawn.scaledEight = dc->ScaledPixels(8);
        CPen solid(PS_SOLID, 2, 0), dotted(PS_DOT, 1, 0);
        CPen* old = dc->SelectObject(&solid);
        drawn.solidPenWidth = PenWidth(item->hDC);
        dc->SelectObject(&dotted);
        drawn.dottedPenWidth = PenWidth(item->hDC);
        dc->MoveTo(0, 0);
        dc->LineTo(20, 0);
        dc->SelectObject(old);
        CFont big;
        big.CreatePointFont(240, "MS Sans Serif");
        CFont* oldFont = dc->SelectObject(&big);
        drawn.pointFontHeight = ShapeOf(GetCurrentObject(item->hDC, OBJ_FONT)).lfHeight;
        dc->TextOut(0, 0, "8");
        dc->SelectObject(oldFont);
    }
    void OnSize(UINT, int cx, int cy) override { sized = {cx, cy}; }
};

// What the dialog should show at `dpi`: its font, its controls where the font's units put them,
// its pictures and icon drawn for it, its owner-drawn static drawing for it.
void ExpectLaidOutFor(PictureDialog& d, UINT dpi)
{
    HWND window = d.widget();
    EXPECT_EQ(WindowDpi(window), dpi);
    EXPECT_EQ(ShapeOf(DialogFont(window)).lfHeight, -MulDiv(8, static_cast<int>(dpi), 72))
        << "the dialog's font is 8 points at the window's DPI";
    const DialogUnits units = MeasureDialogUnits(DialogFont(window));
    for (const ControlTemplate& c : kPictureControls) {
        const RECT expected = units.ToPixels({c.x, c.y, c.x + c.cx, c.y + c.cy});
        const RECT placed = PlacedIn(window, d.Native(c.id));
        EXPECT_EQ(placed.left, expected.left) << "control " << c.id;
        EXPECT_EQ(placed.top, expected.top) << "control " << c.id;
        if (c.kind == K::Icon) continue; // an icon's static takes its icon's size
        EXPECT_EQ(placed.right, expected.right) << "control " << c.id;
        EXPECT_EQ(placed.bottom, expected.bottom) << "control " << c.id;
    }
    // The picture fills its control, drawn at the DPI's scale: the square where the picture's
    // own pixels put it, times the DPI over 96.
    const auto bitmap =
        reinterpret_cast<HBITMAP>(SendMessageW(d.Native(kPicture), STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(bitmap, nullptr);
    RECT inside{};
    GetClientRect(d.Native(kPicture), &inside);
    EXPECT_EQ(BitmapSize(bitmap).cx, inside.right);
    EXPECT_EQ(BitmapSize(bitmap).cy, inside.bottom);
    const RECT red = RedBox(bitmap);
    EXPECT_NEAR(red.left, ScaleToDpi(kSquareLeft, dpi), 1);
    EXPECT_NEAR(red.top, ScaleToDpi(kSquareTop, dpi), 1);
    EXPECT_NEAR(Width(red), ScaleToDpi(kSquareSize, dpi), 1);
    EXPECT_NEAR(Height(red), ScaleToDpi(kSquareSize, dpi), 1);
    const auto icon = reinterpret_cast<HICON>(SendMessageW(d.Native(kIcon), STM_GETICON, 0, 0));
    EXPECT_EQ(IconSize(icon), ScaleToDpi(32, dpi)) << "32 pixels at 100 %";
    // Drawn now, through the dialog's WM_DRAWITEM.
    d.drawn = {};
    RedrawWindow(d.Native(kDrawn), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_GT(d.drawn.draws, 0);
    EXPECT_EQ(d.drawn.scaledEight, ScaleToDpi(8, dpi));
    EXPECT_EQ(d.drawn.pointFontHeight, -MulDiv(240, static_cast<int>(dpi), 720)) << "24 points";
    EXPECT_EQ(d.drawn.solidPenWidth, ScaleToDpi(2, dpi));
    EXPECT_EQ(d.drawn.dottedPenWidth, ScaleToDpi(1, dpi));
}

TEST(Win32Dpi, DialogsAreLaidOutDrawnAndSizedForTheWindowsDpi)
{
    PictureDialog d;
    d.Open();
    ASSERT_NE(d.widget(), nullptr);
    // The pictures are drawn once the dialog shows, and are there when it first paints.
    Pump();
    EXPECT_GT(d.paints, 0);
    EXPECT_TRUE(d.pictureAtFirstPaint);
    const UINT dpi = WindowDpi(d.widget());
    if (NamedDpi()) {
        EXPECT_EQ(dpi, NamedDpi()) << "the suite runs at the DPI CTest set";
    }
    ExpectLaidOutFor(d, dpi);
    // The layer's units are Windows' own: what the program places in pixels (MapDialogRect)
    // lines up with what Windows placed.
    for (RECT r : {RECT{0, 0, 4, 8}, RECT{7, 5, 230, 130}, RECT{13, 3, 77, 41}}) {
        RECT windows = r;
        MapDialogRect(d.widget(), &windows);
        CRect layer{r.left, r.top, r.right, r.bottom};
        d.MapDialogRect(&layer);
        EXPECT_EQ(layer.left, windows.left);
        EXPECT_EQ(layer.top, windows.top);
        EXPECT_EQ(layer.right, windows.right);
        EXPECT_EQ(layer.bottom, windows.bottom);
    }
    // A list 60 units wide, against the same template at 100 %.
    const double expected = 60.0 * UnitsAt(96).x / 4 * dpi / 96;
    EXPECT_NEAR(Width(PlacedIn(d.widget(), d.Native(kSorted))), expected, expected * 0.12);
}

TEST(Win32Dpi, AMoveToAMonitorOfAnotherScaleLaysTheDialogOutAgain)
{
    PictureDialog d;
    d.Open();
    HWND window = d.widget();
    const UINT before = WindowDpi(window);
    const UINT after = before * 2;
    // The window's icons, given as the program gives them: one icon for both.
    d.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIcon(kSquare)));
    d.SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIcon(kSquare)));
    const auto windowIcon = [window](WPARAM which) {
        return IconSize(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0)));
    };
    EXPECT_EQ(windowIcon(ICON_BIG), SystemMetricForDpi(SM_CXICON, before));
    EXPECT_EQ(windowIcon(ICON_SMALL), SystemMetricForDpi(SM_CXSMICON, before));
    const int listBefore = Width(PlacedIn(window, d.Native(kSorted)));
    RECT insideBefore{};
    GetClientRect(window, &insideBefore);
    // Windows asks for the size at the new DPI first, and suggests a rectangle of that size.
    SIZE size{};
    ASSERT_TRUE(SendMessageW(window, WM_GETDPISCALEDSIZE, after, reinterpret_cast<LPARAM>(&size)));
    RECT outside{};
    GetWindowRect(window, &outside);
    const RECT suggested{outside.left, outside.top, outside.left + size.cx, outside.top + size.cy};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(after, after), reinterpret_cast<LPARAM>(&suggested));

    // Where Windows suggests, moved only as far as the work area asks.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    GetWindowRect(window, &outside);
    EXPECT_EQ(outside.left, std::max(work.left, std::min(suggested.left, work.right - size.cx)));
    EXPECT_EQ(outside.top, std::max(work.top, std::min(suggested.top, work.bottom - size.cy)));
    EXPECT_EQ(Width(outside), size.cx);
    EXPECT_EQ(Height(outside), size.cy);
    ExpectLaidOutFor(d, after);
    // The inside holds the template in the new font's units, and grew about twice: a font's
    // size in pixels does not grow exactly with the DPI. (Under Wine the frame keeps the
    // system's DPI: the suggested size, made for a caption at the new DPI, leaves more room
    // inside it than Windows would.)
    const DialogUnits unitsAfter = MeasureDialogUnits(DialogFont(window));
    RECT inside{};
    GetClientRect(window, &inside);
    const RECT whole = unitsAfter.ToPixels({0, 0, 190, 100});
    EXPECT_GE(inside.right, whole.right);
    EXPECT_GE(inside.bottom, whole.bottom);
    EXPECT_NEAR(inside.right, 2 * insideBefore.right, insideBefore.right * 0.2);
    EXPECT_NEAR(Width(PlacedIn(window, d.Native(kSorted))), 2 * listBefore, listBefore * 0.2);
    EXPECT_EQ(windowIcon(ICON_BIG), SystemMetricForDpi(SM_CXICON, after));
    EXPECT_EQ(windowIcon(ICON_SMALL), SystemMetricForDpi(SM_CXSMICON, after));
    EXPECT_EQ(d.sized.cx, inside.right) << "the program places what it moved for the new size";
    EXPECT_EQ(d.sized.cy, inside.bottom);
    // The controls that show text show them in the new font.
    for (int id : {kLabel, kSorted}) {
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(d.Native(id), WM_GETFONT, 0, 0)), DialogFont(window))
            << "control " << id;
    }
}

// Where the list box draws its first row's text after the first tab: the left edge of the
// first dark pixels right of `from`, in the list's client pixels.
int DrawnColumnAfter(HWND list, int from)
{
    RECT row{};
    SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = row.right;
    info.bmiHeader.biHeight = -row.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    int found = -1;
    // Inside the focus rectangle's dotted lines.
    for (int x = from; x < row.right - 2 && found < 0; ++x)
        for (int y = row.top + 2; y < row.bottom - 2; ++y)
            if ((pixels[static_cast<size_t>(y) * row.right + x] & 0xFF) < 0x80) {
                found = x;
                break;
            }
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return found;
}

TEST(Win32Dpi, AListsTabStopsFollowItsFontToTheNewDpi)
{
    PictureDialog d;
    d.Open();
    CListBox& list = d.List(kSorted);
    // A list with columns: a tab stop 30 units in.
    const int stops[] = {30};
    list.SetTabStops(1, stops);
    list.AddString("i\tMM");
    const auto column = [&] {
        const DialogUnits units = MeasureDialogUnits(DialogFont(d.widget()));
        return units.ToPixels({30, 0, 0, 0}).left;
    };
    const int before = column();
    EXPECT_NEAR(DrawnColumnAfter(d.Native(kSorted), before / 2), before, 3);
    const UINT after = WindowDpi(d.widget()) * 2;
    RECT outside{};
    GetWindowRect(d.widget(), &outside);
    SendMessageW(d.widget(), WM_DPICHANGED, MAKEWPARAM(after, after), reinterpret_cast<LPARAM>(&outside));
    EXPECT_NEAR(DrawnColumnAfter(d.Native(kSorted), column() / 2), column(), 4) << "was at " << before;
}

TEST(Win32ListBox, AListWithColumnsScrollsSidewaysAsFarAsItsWidestEntry)
{
    PictureDialog d;
    d.Open();
    CListBox& list = d.List(kSorted);
    HWND native = d.Native(kSorted);
    const int stops[] = {30};
    list.SetTabStops(1, stops);
    // How far an entry's second column reaches: its tab stop and its text, in the list's font.
    const auto reach = [&](const wchar_t* second) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(native, WM_GETFONT, 0, 0));
        HDC dc = GetDC(native);
        HGDIOBJ previous = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, second, lstrlenW(second), &size);
        SelectObject(dc, previous);
        ReleaseDC(native, dc);
        return MulDiv(30, MeasureDialogUnits(font).x, 4) + size.cx;
    };
    EXPECT_EQ(list.GetHorizontalExtent(), 0);
    list.AddString("i\tMM");
    EXPECT_NEAR(list.GetHorizontalExtent(), reach(L"MM"), 3);
    const std::string longer(60, 'W');
    list.AddString(("j\t" + longer).c_str());
    list.AddString("k\tM");
    const int widest = reach(std::wstring(60, L'W').c_str());
    EXPECT_NEAR(list.GetHorizontalExtent(), widest, 3) << "the widest entry's";
    RECT inside{};
    GetClientRect(native, &inside);
    EXPECT_GT(list.GetHorizontalExtent(), inside.right);
    EXPECT_TRUE(GetWindowLongW(native, GWL_STYLE) & WS_HSCROLL) << "so it scrolls that far";
    // At twice the DPI, in the font made for it.
    const UINT after = WindowDpi(d.widget()) * 2;
    RECT outside{};
    GetWindowRect(d.widget(), &outside);
    SendMessageW(d.widget(), WM_DPICHANGED, MAKEWPARAM(after, after), reinterpret_cast<LPARAM>(&outside));
    EXPECT_NEAR(list.GetHorizontalExtent(), reach(std::wstring(60, L'W').c_str()), 3);
    EXPECT_GT(list.GetHorizontalExtent(), widest * 3 / 2);
    list.ResetContent();
    EXPECT_EQ(list.GetHorizontalExtent(), 0);
}

// The progress window of long work, once it shows: its width, and the font of its text.
std::pair<int, LONG> ProgressWindowShape(CWnd& owner)
{
    CProgressWindow progress(&owner, "Saving", 0);
    Sleep(40); // past the time between the work's turns at the message loop
    progress.Step(0.5);
    HWND window = FindWindowW(ProgramWindowClass("Progress").c_str(), nullptr);
    if (!window) return {0, 0};
    RECT outside{};
    GetWindowRect(window, &outside);
    const HWND text = GetWindow(window, GW_CHILD);
    return {Width(outside), ShapeOf(reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0))).lfHeight};
}

TEST(Win32Dpi, TheProgressWindowIsMadeForItsOwnersDpi)
{
    TestDialog owner;
    owner.Open();
    for (UINT dpi : {WindowDpi(owner.widget()), 2 * WindowDpi(owner.widget())}) {
        if (dpi != WindowDpi(owner.widget())) {
            RECT outside{};
            GetWindowRect(owner.widget(), &outside);
            SendMessageW(owner.widget(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                         reinterpret_cast<LPARAM>(&outside));
        }
        HFONT message = CreateMessageFont(dpi);
        const auto [width, fontHeight] = ProgressWindowShape(owner);
        EXPECT_EQ(width, ScaleToDpi(360, dpi)) << dpi << " DPI";
        EXPECT_EQ(fontHeight, ShapeOf(message).lfHeight) << "the system's message font at " << dpi << " DPI";
        EXPECT_NE(fontHeight, 0);
        DeleteObject(message);
    }
}

// The progress window stands centred on its owner, wherever the owner is, and carries the
// program's name as its title.
TEST(Win32Progress, TheProgressWindowIsCentredOnItsOwnerAndTitledWithTheProgramsName)
{
    static const ProgramIdentity kIdentity{"Test Program", "test-program", "TEST_PROGRAM_HOME",
                                           "test-program", "test-program", "TEST_PROGRAM_DEVICES",
                                           "TestProgram"};
    const ProgramIdentity& before = GetProgramIdentity();
    SetProgramIdentity(&kIdentity);
    TestDialog owner;
    owner.Open();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner.widget(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Centred five eighths of the way across and down the screen, so that neither the system's
    // default place nor the screen's centre would pass (and the progress window, twice as
    // large at 200 %, still fits the screen there).
    RECT outside{};
    GetWindowRect(owner.widget(), &outside);
    const RECT& work = monitor.rcWork;
    SetWindowPos(owner.widget(), nullptr, work.left + (work.right - work.left) * 5 / 8 - Width(outside) / 2,
                 work.top + (work.bottom - work.top) * 5 / 8 - (outside.bottom - outside.top) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(owner.widget(), &outside);
    {
        CProgressWindow progress(&owner, "Saving", 0);
        Sleep(40); // past the time between the work's turns at the message loop
        progress.Step(0.5);
        HWND window = FindWindowW(ProgramWindowClass("Progress").c_str(), nullptr);
        ASSERT_NE(window, nullptr);
        wchar_t title[64] = L"";
        GetWindowTextW(window, title, 64);
        EXPECT_STREQ(title, L"Test Program");
        RECT shown{};
        GetWindowRect(window, &shown);
        EXPECT_NEAR(shown.left + shown.right, outside.left + outside.right, 2);
        EXPECT_NEAR(shown.top + shown.bottom, outside.top + outside.bottom, 2);
    }
    SetProgramIdentity(&before);
}

// Without the '&' that marks a mnemonic ("&&" shows one).
std::wstring WithoutMnemonic(const std::wstring& text)
{
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

TEST(Win32Dpi, EveryTextOfTheProgramsDialogsFitsItsControl)
{
    const int dialogs[] = {IDD_ABOUTBOX, IDD_TUNERHOST_DIALOG, IDD_PORT_SETUP,
                           IDD_INFO,     IDD_MODULE_MESSAGES,  IDD_SIGNAL_MONITOR};
    InstallResources(&ProgramResources());
    for (int id : dialogs) {
        CDialog d(static_cast<UINT>(id));
        d.CreateDialogWindow(nullptr);
        ASSERT_NE(d.widget(), nullptr) << "dialog " << id;
        const DialogTemplate* t = FindDialogTemplate(id);
        const UINT dpi = WindowDpi(d.widget());
        HDC dc = GetDC(d.widget());
        HGDIOBJ previous = SelectObject(dc, DialogFont(d.widget()));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        int index = 0;
        for (HWND control = GetWindow(d.widget(), GW_CHILD); control && index < t->controlCount;
             control = GetWindow(control, GW_HWNDNEXT), ++index) {
            const ControlTemplate& c = t->controls[index];
            if (!c.text || !*c.text) continue;
            std::wstring text = ShownText(c.text);
            if (!(c.style & SS_NOPREFIX) || c.kind != K::Static) text = WithoutMnemonic(text);
            SIZE needed{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &needed);
            RECT inside{};
            GetClientRect(control, &inside);
            int room = inside.right;
            // A check box's text starts after its box and a gap; a button's inside its edges.
            if (c.kind == K::AutoCheckBox)
                room -= SystemMetricForDpi(SM_CXMENUCHECK, dpi) + ScaleToDpi(3, dpi);
            if (c.kind == K::PushButton || c.kind == K::DefPushButton)
                room -= 2 * SystemMetricForDpi(SM_CXEDGE, dpi);
            if (c.kind == K::GroupBox) continue; // its caption stands in its frame's line
            EXPECT_LE(needed.cx, room) << "dialog " << id << ", \"" << c.text << "\" at " << dpi << " DPI";
            EXPECT_LE(metrics.tmHeight, inside.bottom) << "dialog " << id << ", \"" << c.text << "\"";
        }
        SelectObject(dc, previous);
        ReleaseDC(d.widget(), dc);
        d.DestroyDialogWindow();
    }
    InstallResources(&kResources);
}

// The suite's 192 DPI run has a screen of 1280 by 800 pixels, where the panel laid out in its
// template's font would be wider than the screen: each dialog of the program lies within the
// monitor's work area, whole, in its template's font when that fits and a smaller one when not.
TEST(Win32Dpi, EveryDialogOfTheProgramLiesWithinTheWorkArea)
{
    InstallResources(&ProgramResources());
    const ResourceTable& resources = ProgramResources();
    for (int i = 0; i < resources.dialogCount; ++i) {
        const DialogTemplate& t = resources.dialogs[i];
        CDialog d(static_cast<UINT>(t.id));
        d.CreateDialogWindow(nullptr);
        ASSERT_NE(d.widget(), nullptr) << t.caption;
        const UINT dpi = WindowDpi(d.widget());
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(d.widget(), MONITOR_DEFAULTTONEAREST), &monitor));
        const RECT& work = monitor.rcWork;
        RECT frame{};
        GetWindowRect(d.widget(), &frame);
        EXPECT_TRUE(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right
                    && frame.bottom <= work.bottom)
            << t.caption << " at " << dpi << " DPI: " << Width(frame) << "x" << Height(frame) << " at "
            << frame.left << "," << frame.top << " in a work area of " << Width(work) << "x" << Height(work);
        RECT inside{};
        GetClientRect(d.widget(), &inside);
        for (HWND control = GetWindow(d.widget(), GW_CHILD); control;
             control = GetWindow(control, GW_HWNDNEXT)) {
            const RECT placed = PlacedIn(d.widget(), control);
            EXPECT_TRUE(placed.left >= 0 && placed.top >= 0 && placed.right <= inside.right
                        && placed.bottom <= inside.bottom)
                << t.caption << ": control " << GetDlgCtrlID(control) << " outside the window";
        }
        const LONG templateFont = -MulDiv(t.fontPointSize, static_cast<int>(dpi), 72);
        const LONG shown = ShapeOf(DialogFont(d.widget())).lfHeight;
        if (t.id == IDD_ABOUTBOX) {
            EXPECT_EQ(shown, templateFont) << "the About box fits in its template's font";
        }
        if (t.id == IDD_TUNERHOST_DIALOG && dpi >= 192 && Width(work) <= 1280) {
            EXPECT_LT(-shown, -templateFont) << "the panel is shown in a smaller font than its template's";
        }
        d.DestroyDialogWindow();
    }
    InstallResources(&kResources);
}

} // namespace
