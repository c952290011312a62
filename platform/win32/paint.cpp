// Device contexts over GDI: the window's own (BeginPaint/EndPaint) or an owner-drawn control's.
// Coordinates are the window's pixels.
#include "paint.h"

#include "default_processing.h"
#include "dpi.h"
#include "paint_surface.h"
#include "ui_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// The contexts alive now, by their handle: what CDC::FromHandle answers.
std::vector<std::pair<HDC, CDC*>> g_contexts;

// Selects `object` and keeps it in `slot`, deleting the one it replaces afterwards.
void SelectOwned(HDC dc, GdiObject& slot, HGDIOBJ object)
{
    // Selecting comes first: the assignment swaps, so the temporary takes the replaced object and
    // deletes it at the end of the statement, when the context no longer holds it.
    SelectObject(dc, object);
    slot = GdiObject(object);
}

// The GDI pen of `pen` for a window at `dpi`: its width and pattern scaled with it.
HPEN MakePen(const CPen& pen, UINT dpi)
{
    // MulDiv rounds: a 1-pixel pen at 144 DPI is 2 pixels wide.
    const int width = ScaleToDpi(pen.width, dpi);
    // A solid pen stays inside the rectangles it outlines.
    if (pen.style == PS_SOLID) return CreatePen(PS_INSIDEFRAME, width, pen.color);
    // GDI's own dots and dashes are one pixel wide; wider ones are drawn with the pattern
    // paint.h gives, scaled as the width is.
    if (width <= 1 || (pen.style != PS_DOT && pen.style != PS_DASH))
        return CreatePen(pen.style, width, pen.color);
    // At least one pixel; at 144 DPI the unit is 2, so dots are 2 on and 4 off, dashes 12 on and 6
    // off.
    const int unit = std::max(1, ScaleToDpi(1, dpi));
    const DWORD dots[] = {static_cast<DWORD>(unit), static_cast<DWORD>(2 * unit)};
    const DWORD dashes[] = {static_cast<DWORD>(6 * unit), static_cast<DWORD>(3 * unit)};
    const LOGBRUSH brush{BS_SOLID, pen.color, 0};
    // Flat ends keep each dash to its given length.
    return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, static_cast<DWORD>(width), &brush, 2,
                        pen.style == PS_DOT ? dots : dashes);
}
} // namespace

CDC::Surface::Surface(HDC context, HFONT font)
    : dc(context)
{
    if (!dc) return;
    // The DPI comes from the window the context belongs to.
    dpi = WindowDpi(WindowFromDC(dc));
    // Saved before `font` is selected, so RestoreDC in the destructor brings back the context's
    // own font too.
    saved = SaveDC(dc);
    if (font) ::SelectObject(dc, font);
}

CDC::Surface::Surface(HWND window)
    : paintedWindow(window)
{
    dpi = WindowDpi(window);
    dc = BeginPaint(window, &paint);
    if (dc) saved = SaveDC(dc);
    NotePainted(window);
}

CDC::Surface::~Surface()
{
    // What was selected before comes back, so the objects made here are free to go.
    if (dc && saved) RestoreDC(dc, saved);
    // After RestoreDC, because EndPaint gives the context back.
    if (paintedWindow) EndPaint(paintedWindow, &paint);
}

CDC::CDC(std::unique_ptr<Surface> surface) { Begin(std::move(surface)); }

void CDC::Begin(std::unique_ptr<Surface> surface)
{
    // Without a context nothing is kept: drawing calls then do nothing or return FALSE, while the
    // setters still record their values.
    if (!surface || !surface->dc) return;
    m_surface = std::move(surface);
    HDC dc = m_surface->dc;
    // The font selected at the start (the Surface's `font` when given): point-size fonts take its
    // face, and the default font returns to it.
    m_surface->baseFont = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
    GetObjectW(m_surface->baseFont, sizeof m_surface->baseLogFont, &m_surface->baseLogFont);
    ::SetTextColor(dc, m_textColor);
    ::SetBkMode(dc, m_bkMode);
    ::SetTextAlign(dc, m_textAlign);
    // The colour, modes, pen and brush recorded so far are applied to the new context.
    SelectObject(m_pen);
    SelectObject(m_brush);
    // Newest last, which FromHandle relies on.
    g_contexts.emplace_back(dc, this);
}

CDC::~CDC()
{
    // Every entry of this object goes, whichever handle it was under.
    std::erase_if(g_contexts, [this](const auto& entry) { return entry.second == this; });
}

CDC* CDC::FromHandle(HDC dc)
{
    // Searched from the back, so when a handle comes again its newest context answers.
    const auto found = std::find_if(g_contexts.rbegin(), g_contexts.rend(),
                                    [dc](const auto& entry) { return entry.first == dc; });
    return found == g_contexts.rend() ? nullptr : found->second;
}

HDC CDC::GetSafeHdc() const { return m_surface ? m_surface->dc : nullptr; }

// Without a context pixels stay at 96 DPI's count.
int CDC::ScaledPixels(int pixels) const { return m_surface ? ScaleToDpi(pixels, m_surface->dpi) : pixels; }

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    return m_surface && icon && ::DrawIcon(m_surface->dc, x, y, icon);
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* previous = m_pen;
    // Null stands for the default pen; the previous one returned may be that default.
    m_pen = pen ? pen : &m_defaultPen;
    if (m_surface) SelectOwned(m_surface->dc, m_surface->pen, MakePen(*m_pen, m_surface->dpi));
    return previous;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* previous = m_brush;
    m_brush = brush ? brush : &m_defaultBrush;
    if (m_surface) {
        if (m_brush->hollow) {
            ::SelectObject(m_surface->dc, GetStockObject(NULL_BRUSH));
            // Emptying the slot deletes the brush made before, now that the stock brush has
            // replaced it.
            m_surface->brush = GdiObject();
        } else {
            SelectOwned(m_surface->dc, m_surface->brush, CreateSolidBrush(m_brush->color));
        }
    }
    return previous;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = m_font;
    m_font = font ? font : &m_defaultFont;
    if (m_surface) {
        if (m_font->pointSize10 > 0) {
            // The context's own face at the asked size.
            LOGFONTW shape = m_surface->baseLogFont;
            // `pointSize10` is tenths of a point: 90 at 96 DPI gives -MulDiv(90, 96, 720) = -12, a
            // negative height being the characters' own height.
            shape.lfHeight = -MulDiv(m_font->pointSize10, static_cast<int>(m_surface->dpi), 720);
            // Width 0 lets GDI pick the width that fits the height.
            shape.lfWidth = 0;
            SelectOwned(m_surface->dc, m_surface->font, CreateFontIndirectW(&shape));
        } else {
            ::SelectObject(m_surface->dc, m_surface->baseFont);
            // Deleted only after the base font is selected in its place.
            m_surface->font = GdiObject();
        }
    }
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF previous = m_textColor;
    m_textColor = color;
    if (m_surface) ::SetTextColor(m_surface->dc, color);
    return previous;
}

int CDC::SetBkMode(int mode)
{
    const int previous = m_bkMode;
    m_bkMode = mode;
    if (m_surface) ::SetBkMode(m_surface->dc, mode);
    return previous;
}

UINT CDC::SetTextAlign(UINT align)
{
    const UINT previous = m_textAlign;
    m_textAlign = align;
    if (m_surface) ::SetTextAlign(m_surface->dc, align);
    return previous;
}

CPoint CDC::MoveTo(int x, int y)
{
    const CPoint previous = m_position;
    m_position = {x, y};
    if (m_surface) MoveToEx(m_surface->dc, x, y, nullptr);
    return previous;
}

BOOL CDC::LineTo(int x, int y)
{
    // The position follows even without a context.
    m_position = {x, y};
    return m_surface && ::LineTo(m_surface->dc, x, y);
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom)
{
    // An empty or inverted rectangle is refused without drawing.
    if (!m_surface || right <= left || bottom <= top) return FALSE;
    return ::Rectangle(m_surface->dc, left, top, right, bottom);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    if (!m_surface) return;
    // `cx` and `cy` are width and height, not corners.
    const RECT area{x, y, x + cx, y + cy};
    const COLORREF previous = SetBkColor(m_surface->dc, color);
    // An opaque ExtTextOutW with no text fills the area in the background colour, which is then
    // restored.
    ExtTextOutW(m_surface->dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
    SetBkColor(m_surface->dc, previous);
}

CSize CDC::GetTextExtent(LPCSTR text)
{
    if (!m_surface) return {};
    // Null text measures as empty.
    const std::wstring shown = ShownText(text ? text : "");
    SIZE size{};
    GetTextExtentPoint32W(m_surface->dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    return {size.cx, size.cy};
}

BOOL CDC::TextOut(int x, int y, LPCSTR text)
{
    if (!m_surface) return FALSE;
    const std::wstring shown = ShownText(text ? text : "");
    return TextOutW(m_surface->dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
}

CPaintDC::CPaintDC(CWnd* window)
    : CDC(nullptr)
{
    // Only a window with a handle gets a painting surface; otherwise the context stays without
    // one.
    if (HWND w = window ? window->widget() : nullptr) Begin(std::make_unique<Surface>(w));
}
