// Control messages over real Windows controls.
#include "controls.h"
#include "background_release.h"
#include "control_messages.h"
#include "dialog_layout.h"
#include "foreign_text.h"
#include "list_order.h"
#include "list_pairs.h"

#include "ui_text.h"
#include "window_state.h"

#include <algorithm>
#include <commctrl.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ListEntry {
    std::string text;
    std::string key;       // the order of sorted lists (list_order.h)
    LPARAM data = 0;       // the item data, kept here too: FindEntry reads it without a message per row
    uint32_t textHash = 0; // see list_pairs.h
    uint32_t arrival = 0;
};

struct ListBox {
    bool sorted;
    // Each entry apart, so that an insertion among many entries moves pointers, not texts.
    std::vector<std::unique_ptr<ListEntry>> entries;
    ListPairs pairs;
    std::vector<int> tabStops; // as the program set them, in dialog units
    int widest = 0;            // pixels: a list with tab stops scrolls sideways this far
};

// Each list box of a template holds its own (read on every message it gets).
constexpr WindowState<ListBox> kLists(nullptr);

ListBox* ListOf(HWND window) { return kLists.Of(window); }

bool HasTabStops(HWND window) { return ::GetWindowLongW(window, GWL_STYLE) & LBS_USETABSTOPS; }

// What an entry shows: it may come from anywhere (a module's label, a device's name), so each
// column is shown as foreign text, as the Qt half shows it.
std::wstring ShownEntry(HWND window, const std::string& text)
{
    return ShownText(HasTabStops(window) ? ForeignColumns(text, "\t") : ForeignText(text));
}

// How wide the list draws these entries, in pixels: their columns at the tab stops (which the
// list counts in quarters of its font's average character width), in its font, with the pixel
// it leaves on either side.
int DrawnWidth(HWND window, const ListBox& list, const std::vector<std::wstring>& shown)
{
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    const int average = MeasureDialogUnits(font).x;
    std::vector<int> stops;
    for (int stop : list.tabStops) stops.push_back(MulDiv(stop, average, 4));
    // One stop means a stop every that many units; none, every 32.
    if (stops.empty()) stops.push_back(MulDiv(32, average, 4));
    HDC dc = ::GetDC(window);
    if (!dc) return 0;
    HGDIOBJ previous = ::SelectObject(dc, font);
    int widest = 0;
    for (const std::wstring& text : shown)
        widest = std::max(widest, static_cast<int>(LOWORD(
                                      ::GetTabbedTextExtentW(dc, text.c_str(), static_cast<int>(text.size()),
                                                             static_cast<int>(stops.size()), stops.data()))));
    ::SelectObject(dc, previous);
    ::ReleaseDC(window, dc);
    return widest + 2;
}

// A list with tab stops scrolls sideways as far as its widest entry reaches, and says so to
// LB_GETHORIZONTALEXTENT; called when its entries, stops or font change.
void FitExtent(HWND window, ListBox& list, const std::vector<std::wstring>& added)
{
    list.widest = std::max(list.widest, added.empty() ? 0 : DrawnWidth(window, list, added));
    ::SendMessageW(window, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(list.widest), 0);
}

void FitExtentAgain(HWND window, ListBox& list)
{
    if (!HasTabStops(window)) return; // a long list of services is not measured for nothing
    std::vector<std::wstring> shown;
    for (const auto& entry : list.entries) shown.push_back(ShownEntry(window, entry->text));
    list.widest = 0;
    FitExtent(window, list, shown);
}

LRESULT ListWindowProc(HWND window, ListBox& list, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case LB_ADDSTRING: {
        ListEntry entry;
        entry.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        entry.key = ListSortKey(entry.text);
        entry.textHash = ListTextHash(entry.text);
        entry.arrival = list.pairs.NextArrival();
        // After every entry whose key is not greater: equal texts keep the order they came in.
        const auto at = list.sorted
                            ? std::upper_bound(list.entries.begin(), list.entries.end(), entry.key,
                                               [](const std::string& k, const std::unique_ptr<ListEntry>& e) {
                                                   return k < e->key;
                                               })
                            : list.entries.end();
        const auto row = static_cast<WPARAM>(at - list.entries.begin());
        const std::wstring shown = ShownEntry(window, entry.text);
        const LRESULT placed =
            ::SendMessageW(window, LB_INSERTSTRING, row, reinterpret_cast<LPARAM>(shown.c_str()));
        if (placed < 0) return placed;
        if (HasTabStops(window)) FitExtent(window, list, {shown});
        list.pairs.Add(entry.textHash, 0, entry.arrival);
        list.entries.insert(at, std::make_unique<ListEntry>(std::move(entry)));
        return static_cast<LRESULT>(row);
    }
    case LB_RESETCONTENT: {
        ReleaseStore(list.entries, list.entries.size());
        list.pairs.Clear();
        const LRESULT reset = ::SendMessageW(window, LB_RESETCONTENT, 0, 0);
        FitExtentAgain(window, list);
        return reset;
    }
    case LB_SETTABSTOPS: {
        const auto* stops = reinterpret_cast<const int*>(lParam);
        list.tabStops.assign(stops, stops + (stops ? wParam : 0));
        const LRESULT set = ::SendMessageW(window, message, wParam, lParam);
        FitExtentAgain(window, list);
        return set;
    }
    case LB_SETCURSEL:
        // An index outside the list clears the selection, as -1 does.
        if (wParam >= list.entries.size()) {
            ::SendMessageW(window, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            return LB_ERR;
        }
        return ::SendMessageW(window, LB_SETCURSEL, wParam, 0);
    case LB_SETITEMDATA:
        if (wParam < list.entries.size()) {
            ListEntry& entry = *list.entries[wParam];
            list.pairs.Change(entry.textHash, entry.data, lParam, entry.arrival);
            entry.data = lParam;
        }
        break;
    case LB_GETITEMDATA: return wParam < list.entries.size() ? list.entries[wParam]->data : LB_ERR;
    case LB_GETTEXTLEN:
        return wParam < list.entries.size() ? static_cast<LRESULT>(list.entries[wParam]->text.size())
                                            : LB_ERR;
    case LB_GETTEXT: {
        if (wParam >= list.entries.size()) return LB_ERR;
        const std::string& text = list.entries[wParam]->text;
        std::copy(text.c_str(), text.c_str() + text.size() + 1, reinterpret_cast<char*>(lParam));
        return static_cast<LRESULT>(text.size());
    }
    }
    return ::SendMessageW(window, message, wParam, lParam);
}

} // namespace

void AdoptListBox(HWND list, bool sorted) { kLists.Keep(list, ListBox{sorted, {}, {}, {}}); }

void ForgetListBox(HWND list)
{
    if (ListBox* kept = ListOf(list)) {
        // A long list's entries go to the release thread, as when the list is emptied.
        ReleaseStore(kept->entries, kept->entries.size());
        kept->pairs.Clear();
    }
    kLists.Forget(list);
}

void RefreshListTabStops(HWND list)
{
    ListBox* kept = ListOf(list);
    if (!kept) return;
    if (!kept->tabStops.empty())
        ::SendMessageW(list, LB_SETTABSTOPS, kept->tabStops.size(),
                       reinterpret_cast<LPARAM>(kept->tabStops.data()));
    FitExtentAgain(list, *kept);
}

LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window) return (message >= LB_ADDSTRING && message <= LB_SETITEMDATA) ? LB_ERR : 0;
    if (ListBox* list = ListOf(window)) return ListWindowProc(window, *list, message, wParam, lParam);
    // A drop-down list's entries are display text: UTF-16 for Windows.
    if (message == CB_ADDSTRING)
        return ::SendMessageW(
            window, CB_ADDSTRING, 0,
            reinterpret_cast<LPARAM>(ShownText(lParam ? reinterpret_cast<const char*>(lParam) : "").c_str()));
    if (message == PBM_SETPOS) {
        // A position outside the range shows at the nearest end.
        PBRANGE range{};
        ::SendMessageW(window, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        const int pos = std::clamp(static_cast<int>(static_cast<LONG>(wParam)), range.iLow, range.iHigh);
        return ::SendMessageW(window, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
    }
    return ::SendMessageW(window, message, wParam, lParam);
}

int CListBox::FindEntry(LPCSTR text, LPARAM data)
{
    ListBox* list = ListOf(m_widget);
    if (!list) return static_cast<int>(LB_ERR);
    const std::string wanted(text ? text : "");
    const std::string key = list->sorted ? ListSortKey(wanted) : std::string();
    // The entry that arrived as `arrival` is where its text and arrival put it (list_pairs.h).
    const auto rowOf = [&](uint32_t arrival) -> LRESULT {
        const auto at = std::partition_point(
            list->entries.begin(), list->entries.end(), [&](const std::unique_ptr<ListEntry>& e) {
                return list->sorted && e->key != key ? e->key < key : e->arrival < arrival;
            });
        if (at == list->entries.end() || (*at)->arrival != arrival) return LB_ERR;
        return (*at)->data == data && (*at)->text == wanted ? at - list->entries.begin() : LB_ERR;
    };
    return static_cast<int>(list->pairs.Find(ListTextHash(wanted), data, rowOf));
}
