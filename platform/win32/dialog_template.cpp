// Templates and menus for Windows, built from the resource table's data.
#include "dialog_template.h"

#include "ui_text.h"

#include <string>

namespace {

// Windows' predefined control classes, by ordinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kListBoxClass = 0x0083;
constexpr WORD kComboBoxClass = 0x0085;

// Collects the 16-bit words of an in-memory dialog template in order; the vector it hands back is
// what CreateDialogIndirectParamW reads.
class TemplateWriter {
public:
    void Word(WORD w) { m_words.push_back(w); }
    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    // Writes each character as one word and then a 0 terminator, so an empty string is a single 0
    // word.
    void Text(const std::wstring& text)
    {
        for (wchar_t c : text) Word(static_cast<WORD>(c));
        Word(0);
    }
    // Items start on a DWORD boundary.
    void Align()
    {
        // The count is taken from the template's first word, so an odd number of words gets one 0
        // word of padding.
        if (m_words.size() % 2) Word(0);
    }
    // Moves the words out, leaving the writer empty.
    std::vector<WORD> Take() { return std::move(m_words); }

private:
    std::vector<WORD> m_words;
};

} // namespace

// Only the style bits listed for each kind pass from the resource table; any other bit in
// `c.style` is dropped.
DWORD ControlStyle(const ControlTemplate& c)
{
    const DWORD common = WS_CHILD | WS_VISIBLE | (c.style & (WS_TABSTOP | WS_GROUP | WS_BORDER | WS_VSCROLL));
    switch (c.kind) {
    case ControlKind::DefPushButton: return common | BS_DEFPUSHBUTTON;
    case ControlKind::PushButton: return common | BS_PUSHBUTTON;
    case ControlKind::Edit: return common | ES_LEFT | (c.style & (ES_AUTOHSCROLL | ES_READONLY));
    // The list sorts by the program's own order (see controls.h), so Windows does not.
    // One with columns scrolls sideways when they are wider than it.
    case ControlKind::ListBox:
        return common | (c.style & (LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT))
               | ((c.style & LBS_USETABSTOPS) ? WS_HSCROLL : 0);
    // Three states, toggled by the dialog between checked and clear on a click.
    case ControlKind::AutoCheckBox: return common | BS_3STATE;
    // A group box never takes a tab stop, even when the table gives it one.
    case ControlKind::GroupBox: return (common & ~WS_TABSTOP) | BS_GROUPBOX | (c.style & BS_CENTER);
    case ControlKind::Static:
        // An owner-drawn static is drawn whole by its dialog (WM_DRAWITEM).
        if ((c.style & SS_TYPEMASK) == SS_OWNERDRAW) return common | SS_OWNERDRAW;
        return common | (c.style & (SS_CENTER | SS_RIGHT | SS_NOPREFIX | SS_SUNKEN));
    case ControlKind::ComboBox: return common | (c.style & CBS_DROPDOWNLIST);
    case ControlKind::Picture: return common | SS_BITMAP | SS_CENTERIMAGE | (c.style & SS_SUNKEN);
    case ControlKind::Icon: return common | SS_ICON | SS_CENTERIMAGE;
    case ControlKind::Progress: return common | (c.style & PBS_SMOOTH);
    }
    // A kind not handled above gets only the common styles.
    return common;
}

std::vector<WORD> BuildDialogTemplate(const DialogTemplate& t)
{
    TemplateWriter out;
    // DS_SETFONT requires the point size and face that follow the caption; DS_CENTER centres the
    // dialog, so x and y are written as 0.
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    if (t.minMaxBoxes) style |= WS_MINIMIZEBOX;
    if (t.resizable) style |= WS_THICKFRAME;
    out.Dword(style);
    out.Dword(0); // extended style
    // This must equal the number of items written by the loop below, which writes one for each of
    // `controlCount`.
    out.Word(static_cast<WORD>(t.controlCount));
    out.Word(0); // x, y: centred
    out.Word(0);
    out.Word(static_cast<WORD>(t.cx));
    out.Word(static_cast<WORD>(t.cy));
    out.Word(0); // no menu here: the menu bar is attached once the window exists
    out.Word(0); // the dialog class
    out.Text(ShownText(t.caption ? t.caption : ""));
    out.Word(static_cast<WORD>(t.fontPointSize));
    out.Text(ShownText(t.fontName ? t.fontName : ""));
    for (int i = 0; i < t.controlCount; ++i) {
        const ControlTemplate& c = t.controls[i];
        // Each item is aligned to a DWORD before its style.
        out.Align();
        out.Dword(ControlStyle(c));
        // Edits and list boxes get a sunken client edge.
        out.Dword(c.kind == ControlKind::Edit || c.kind == ControlKind::ListBox ? WS_EX_CLIENTEDGE : 0);
        out.Word(static_cast<WORD>(c.x));
        out.Word(static_cast<WORD>(c.y));
        out.Word(static_cast<WORD>(c.cx));
        out.Word(static_cast<WORD>(c.cy));
        // An id of -1 is written as 0xFFFF.
        out.Word(static_cast<WORD>(c.id));
        switch (c.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton:
        case ControlKind::AutoCheckBox:
        case ControlKind::GroupBox:
            // 0xFFFF marks that a class ordinal follows instead of a class name.
            out.Word(0xFFFF);
            out.Word(kButtonClass);
            break;
        case ControlKind::Edit:
            out.Word(0xFFFF);
            out.Word(kEditClass);
            break;
        case ControlKind::ListBox:
            out.Word(0xFFFF);
            out.Word(kListBoxClass);
            break;
        case ControlKind::ComboBox:
            out.Word(0xFFFF);
            out.Word(kComboBoxClass);
            break;
        case ControlKind::Static:
        case ControlKind::Picture:
        case ControlKind::Icon:
            out.Word(0xFFFF);
            out.Word(kStaticClass);
            break;
        // The progress bar has no ordinal and goes by its class name.
        case ControlKind::Progress: out.Text(PROGRESS_CLASSW); break;
        }
        out.Text(ShownText(c.text ? c.text : ""));
        // A count of 0 for the creation data ends the item.
        out.Word(0); // no creation data
    }
    return out.Take();
}

// Builds the menu from a flat list: each depth 0 item opens a new popup on the bar, and every
// deeper item, at any depth, goes into the most recent popup. Items before the first depth 0 item
// are dropped.
HMENU BuildMenuBar(const MenuTemplate& menu)
{
    HMENU bar = CreateMenu();
    HMENU popup = nullptr;
    for (int i = 0; i < menu.itemCount; ++i) {
        const MenuTemplateItem& item = menu.items[i];
        if (item.depth == 0) {
            popup = CreatePopupMenu();
            AppendMenuW(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                        ShownText(item.text).c_str());
        } else if (popup) {
            // An item with no text becomes a separator.
            if (!item.text)
                AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
            else
                AppendMenuW(popup, MF_STRING, item.command, ShownText(item.text).c_str());
        }
    }
    return bar;
}
