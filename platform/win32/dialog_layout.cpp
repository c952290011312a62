// Dialogs at their window's DPI: pictures, icons, and the layout again on WM_DPICHANGED.
#include "dialog_layout.h"

#include "control_messages.h"
#include "dpi.h"
#include "picture_canvas.h"
#include "window_state.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Kept per dialog window from BeginDialogLayout until EndDialogLayout. Each index of `controls` is
// the same index in `dialog->controls`, and it may hold fewer entries than the template if Windows
// made fewer children. `icons` is indexed by `which == ICON_BIG`, so 0 is the small icon and 1 the
// big one; 0 in a slot means no picture has been given for it.
struct Layout {
    const DialogTemplate* dialog;
    std::vector<HWND> controls; // in template order
    HFONT ownFont = nullptr;    // made here on a change of DPI; until then the dialog manager's
    DialogUnits units;
    int icons[2] = {0, 0}; // the pictures of the window's small and big icon
};

// Each dialog's window holds its own (read as its controls are drawn and placed).
constexpr WindowState<Layout> kLayouts(nullptr);

// Null for a window without a kept layout, which every caller checks for before using it.
Layout* LayoutOf(HWND window) { return kLayouts.Of(window); }

// The template's font at `dpi`: the dialog's own face at the template's point size.
HFONT FontAt(HWND window, const Layout& layout, UINT dpi)
{
    // The current font's face and attributes are copied, and only the height changes; lfWidth 0
    // lets the font mapper pick the width for that height.
    LOGFONTW shape{};
    GetObjectW(DialogFont(window), sizeof shape, &shape);
    // Points to pixels at `dpi`, negative for a character height: 9 pt at 144 DPI gives -MulDiv(9,
    // 144, 72) = -18.
    shape.lfHeight = -MulDiv(layout.dialog->fontPointSize, static_cast<int>(dpi), 72);
    shape.lfWidth = 0;
    return CreateFontIndirectW(&shape);
}

// The template's position and size in dialog units, as a rectangle for DialogUnits::ToPixels.
RECT TemplateRect(const ControlTemplate& c) { return {c.x, c.y, c.x + c.cx, c.y + c.cy}; }

// What Windows leaves in pixels: pictures drawn to fill their controls, icons at the DPI's size.
void ShowPictures(const Layout& layout, UINT dpi)
{
    // Walks only the controls Windows made, so the template index `i` never passes the controls
    // that exist.
    for (size_t i = 0; i < layout.controls.size(); ++i) {
        const ControlTemplate& c = layout.dialog->controls[i];
        HWND control = layout.controls[i];
        if (c.kind == ControlKind::Picture) {
            RECT inside{};
            GetClientRect(control, &inside);
            // The bitmap is drawn at the control's current client size, so it is drawn again after
            // every relayout.
            if (HBITMAP bitmap = PictureBitmap(c.resource, inside.right, inside.bottom, dpi))
                SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        }
        if (c.kind == ControlKind::Icon) {
            const PictureResource* picture = FindPicture(c.resource);
            // The icon's side is the picture's own width scaled to `dpi`; a resource with no
            // picture leaves the control as it is.
            if (HICON icon = picture ? PictureIcon(c.resource, ScaleToDpi(picture->width, dpi)) : nullptr)
                SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
    }
}

// The window's small or big icon at the size of its DPI.
LRESULT ShowWindowIcon(HWND window, const Layout& layout, WPARAM which)
{
    // `big` picks both the icon slot and the system metric, SM_CXICON for the big icon and
    // SM_CXSMICON for the small one, read at the window's own DPI.
    const bool big = which == ICON_BIG;
    HICON icon =
        PictureIcon(layout.icons[big], SystemMetricForDpi(big ? SM_CXICON : SM_CXSMICON, WindowDpi(window)));
    return SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

// Every control in `font`, placed where `layout.units` (the font's) put it.
void PlaceControls(const Layout& layout, HFONT font)
{
    for (size_t i = 0; i < layout.controls.size(); ++i) {
        HWND control = layout.controls[i];
        // FALSE asks for no redraw here; RelayoutDialog redraws the whole window once everything
        // is placed.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Refreshed after each change of font.
        RefreshListTabStops(control);
        // Each control goes back to its template rectangle in the new units, not scaled from where
        // it was.
        const RECT placed = layout.units.ToPixels(TemplateRect(layout.dialog->controls[i]));
        SetWindowPos(control, nullptr, placed.left, placed.top, placed.right - placed.left,
                     placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The window's outside around the template's inside laid out in `units`.
SIZE OutsideFor(HWND window, const Layout& layout, const DialogUnits& units, UINT dpi)
{
    // The template's inside in pixels; AdjustWindowRectForDpi then adds the frame, the caption and
    // any menu bar for the window's styles at `dpi`.
    RECT outside = units.ToPixels({0, 0, layout.dialog->cx, layout.dialog->cy});
    AdjustWindowRectForDpi(&outside, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                           GetMenu(window) != nullptr,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    return {outside.right - outside.left, outside.bottom - outside.top};
}

RECT WorkAreaOf(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // On failure the rectangle is empty, which FitDialogToWorkArea and KeepInWorkArea take as no
    // room and do nothing.
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return {};
    return monitor.rcWork;
}

} // namespace

RECT DialogUnits::ToPixels(const RECT& u) const
{
    // With x 7 and y 16, a left of 8 units gives MulDiv(8, 7, 4) = 14 pixels, and a top of 8 units
    // gives MulDiv(8, 16, 8) = 16.
    return {MulDiv(u.left, x, 4), MulDiv(u.top, y, 8), MulDiv(u.right, x, 4), MulDiv(u.bottom, y, 8)};
}

DialogUnits MeasureDialogUnits(HFONT font)
{
    DialogUnits units;
    HDC dc = GetDC(nullptr);
    // Without a screen context both units stay 0, which ScaledDialogSize refuses and
    // FitDialogToWorkArea's search skips.
    if (!dc) return units;
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE letters{};
    // 52 is the count of kLetters without its terminator.
    GetTextExtentPoint32W(dc, kLetters, 52, &letters);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    // The average over 52, rounded.
    units.x = (letters.cx / 26 + 1) / 2;
    units.y = metrics.tmHeight;
    return units;
}

void BeginDialogLayout(HWND window, const DialogTemplate& dialog, std::vector<HWND> controls)
{
    // Windows' dialog manager on per-monitor v2 would lay the dialog out again by itself, but
    // not what is drawn here; one way for every version of Windows instead.
    TakeOverDpiChanges(window);
    // The layout DPI is recorded before measuring, and the units are measured in the font the
    // dialog manager chose for that DPI.
    const UINT dpi = SystemWindowDpi(window);
    SetLayoutDpi(window, dpi);
    const DialogUnits units = MeasureDialogUnits(DialogFont(window));
    // No own font and no icons at the start; DialogFont keeps returning the dialog manager's font
    // until a relayout or a fit makes one here.
    kLayouts.Keep(window, Layout{&dialog, std::move(controls), nullptr, units, {0, 0}});
}

void ShowDialogPictures(HWND window)
{
    // Read at the DPI the window has when the posted message arrives.
    if (const Layout* layout = LayoutOf(window)) ShowPictures(*layout, WindowDpi(window));
}

void EndDialogLayout(HWND window)
{
    // Only a font made here is deleted; the dialog manager's font is not.
    if (Layout* layout = LayoutOf(window))
        if (layout->ownFont) DeleteObject(layout->ownFont);
    kLayouts.Forget(window);
    SetLayoutDpi(window, 0);
}

RECT MapDialogUnits(HWND window, const RECT& units)
{
    // Uses the layout's units, so the result follows any font made here; a window without a layout
    // falls back to Windows' MapDialogRect with its own units.
    if (const Layout* layout = LayoutOf(window)) return layout->units.ToPixels(units);
    RECT pixels = units;
    MapDialogRect(window, &pixels);
    return pixels;
}

HFONT DialogFont(HWND window)
{
    const Layout* layout = LayoutOf(window);
    if (layout && layout->ownFont) return layout->ownFont;
    return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
}

LRESULT SetDialogIcon(HWND window, WPARAM which, HICON icon)
{
    Layout* layout = LayoutOf(window);
    // An icon not among the program's pictures, or a window with no layout, goes to the window
    // unchanged, and no size is kept to redo on a change of DPI.
    if (const int picture = PictureOfIcon(icon); layout && picture) {
        layout->icons[which == ICON_BIG] = picture;
        return ShowWindowIcon(window, *layout, which);
    }
    return SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

bool ScaledDialogSize(HWND window, UINT dpi, SIZE* size)
{
    const Layout* layout = LayoutOf(window);
    // Both old units serve as divisors below, so a layout measured as 0 declines and Windows keeps
    // its own size.
    if (!layout || !size || !layout->units.x || !layout->units.y) return false;
    HFONT font = FontAt(window, *layout, dpi);
    const DialogUnits units = MeasureDialogUnits(font);
    DeleteObject(font);
    RECT inside{};
    GetClientRect(window, &inside);
    // The inside grows as the units do: 300 pixels wide with x going from 6 to 9 becomes
    // MulDiv(300, 9, 6) = 450.
    RECT outside{0, 0, MulDiv(inside.right, units.x, layout->units.x),
                 MulDiv(inside.bottom, units.y, layout->units.y)};
    AdjustWindowRectForDpi(&outside, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                           GetMenu(window) != nullptr,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    *size = {outside.right - outside.left, outside.bottom - outside.top};
    return true;
}

void RelayoutDialog(HWND window, UINT dpi, const RECT& suggested)
{
    Layout* layout = LayoutOf(window);
    // A DPI of 0 is ignored.
    if (!layout || !dpi) return;
    HFONT font = FontAt(window, *layout, dpi);
    layout->units = MeasureDialogUnits(font);
    SetLayoutDpi(window, dpi);
    // Controls are moved to the new font before the old own font is deleted, so no control is left
    // pointing at a deleted font.
    PlaceControls(*layout, font);
    // The controls show the new font now: the one it replaces can go.
    if (layout->ownFont) DeleteObject(layout->ownFont);
    layout->ownFont = font;
    // The rectangle Windows suggests with WM_DPICHANGED, sized by the answer from
    // ScaledDialogSize.
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowPictures(*layout, dpi);
    // Only icons given through SetDialogIcon are redone; an empty slot is skipped.
    for (WPARAM which : {ICON_SMALL, ICON_BIG})
        if (layout->icons[which == ICON_BIG]) ShowWindowIcon(window, *layout, which);
    // RDW_FRAME repaints the caption and frame too, since their metrics change with DPI.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void FitDialogToWorkArea(HWND window)
{
    Layout* layout = LayoutOf(window);
    const RECT work = WorkAreaOf(window);
    const SIZE room{work.right - work.left, work.bottom - work.top};
    // Without a layout or a work area, nothing happens, and the window is not moved either.
    if (!layout || room.cx <= 0 || room.cy <= 0) return;
    const UINT dpi = WindowDpi(window);
    const auto fits = [&](const DialogUnits& units) {
        const SIZE size = OutsideFor(window, *layout, units, dpi);
        return size.cx <= room.cx && size.cy <= room.cy;
    };
    if (!fits(layout->units)) {
        // The dialog's face a pixel smaller at a time, down to the first size that fits.
        LOGFONTW shape{};
        GetObjectW(DialogFont(window), sizeof shape, &shape);
        HFONT chosen = nullptr;
        // Starts one pixel under the current height and stops at the first size that fits; at
        // height 1 that font is taken even if it does not fit.
        for (LONG height = std::abs(shape.lfHeight) - 1; height >= 1 && !chosen; --height) {
            shape.lfHeight = -height;
            shape.lfWidth = 0;
            HFONT font = CreateFontIndirectW(&shape);
            const DialogUnits units = MeasureDialogUnits(font);
            if ((units.x > 0 && units.y > 0 && fits(units)) || height == 1) {
                chosen = font;
                layout->units = units;
            } else {
                DeleteObject(font);
            }
        }
        PlaceControls(*layout, chosen);
        if (layout->ownFont) DeleteObject(layout->ownFont);
        layout->ownFont = chosen;
        const SIZE size = OutsideFor(window, *layout, layout->units, dpi);
        // Only resized here, with the corner kept; KeepInWorkArea below then moves the window back
        // onto the screen.
        SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    KeepInWorkArea(window);
}

void KeepInWorkArea(HWND window)
{
    const RECT work = WorkAreaOf(window);
    RECT frame{};
    // An empty work area or an unreadable window rectangle leaves the window where it is.
    if (work.right <= work.left || !GetWindowRect(window, &frame)) return;
    // With work 0 to 1000 and a 300-wide frame at 900, min(900, 700) gives 700; with a 1200-wide
    // frame, -200 is raised to 0, so a window too wide keeps its left edge on the screen.
    const LONG x = std::max(work.left, std::min(frame.left, work.right - (frame.right - frame.left)));
    const LONG y = std::max(work.top, std::min(frame.top, work.bottom - (frame.bottom - frame.top)));
    if (x != frame.left || y != frame.top)
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
