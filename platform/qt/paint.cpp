// Device contexts over a QPainter on the window being painted. Coordinates are the window's
// pixels; Qt maps them to the screen's, so lines and text stay sharp at any display scale.
#include "paint.h"

#include "paint_surface.h"
#include "qttext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {
// The COLORREF's red, green and blue bytes become an opaque QColor.
QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The colour's alpha is dropped.
COLORREF FromColor(const QColor& c)
{
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
} // namespace

// Colours are read from the application's current palette. An index not listed here returns 0,
// which is black.
COLORREF GetSysColor(int index)
{
    const QPalette palette = QApplication::palette();
    switch (index) {
    case COLOR_WINDOW: return FromColor(palette.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return FromColor(palette.color(QPalette::Text));
    case COLOR_HIGHLIGHT: return FromColor(palette.color(QPalette::Highlight));
    case COLOR_BTNFACE: return FromColor(palette.color(QPalette::Window));
    case COLOR_GRAYTEXT: return FromColor(palette.color(QPalette::Disabled, QPalette::Text));
    }
    return 0;
}

namespace {
// PS_DASH and PS_DOT are mapped to Qt styles, and every other style draws solid. The flat cap
// keeps the painter's lines from reaching past their end points.
void ApplyPen(QPainter& painter, const CPen& cpen)
{
    QPen pen(ToColor(cpen.color));
    pen.setWidth(cpen.width);
    pen.setStyle(cpen.style == PS_DASH ? Qt::DashLine : cpen.style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
}

// A horizontal or vertical run of the pen: the pixels from `from` up to, not including, `to`
// along the run, the pen's width across it (centred), dashed as the pen's style says. A pen
// wider than a pixel also covers half its width beyond each end, so that steps join squarely.
void PenRun(QPainter& painter, const CPen& pen, int from, int to, int across, bool horizontal)
{
    // The run covers one end but not the other. With width 1, a run from 2 to 6 covers pixels
    // 2..5, and a run from 6 to 2 covers 3..6. Width 3 widens this by 1 at each end, and width 4
    // by 2 before and 1 after.
    const int width = pen.width;
    int first = to > from ? from : to + 1;
    int last = to > from ? to - 1 : from; // inclusive
    if (width > 1) {
        first -= width / 2;
        last += width - 1 - width / 2;
    }
    // A solid pen draws one piece the length of the whole run. A dot pen draws 1 pixel on and 2
    // off, and a dash pen 6 on and 3 off. For example, a dotted run over pixels 0..6 fills 0, 3
    // and 6.
    const int on = pen.style == PS_DOT ? 1 : pen.style == PS_DASH ? 6 : last - first + 1;
    const int off = pen.style == PS_DOT ? 2 : pen.style == PS_DASH ? 3 : 0;
    const QColor color = ToColor(pen.color);
    // The run is centred across its line. Width 3 at 10 covers 9..11, and width 4 at 10 covers
    // 8..11.
    const int top = across - width / 2;
    for (int at = first; at <= last; at += on + off) {
        // The last piece is cut at the end of the run.
        const int length = std::min(on, last - at + 1);
        painter.fillRect(horizontal ? QRect(at, top, length, width) : QRect(top, at, width, length), color);
    }
}
} // namespace

CDC::CDC(std::unique_ptr<Surface> surface) { Begin(std::move(surface)); }

void CDC::Begin(std::unique_ptr<Surface> surface)
{
    m_surface = std::move(surface);
    // Without a painter, the context has no surface. Its drawing calls then return FALSE or do
    // nothing, while the selection setters still record their values.
    if (!m_surface || !m_surface->painter) {
        m_surface.reset();
        return;
    }
    // The painter's starting font size is kept in tenths of a point (9 pt gives 90). SelectObject
    // falls back to it for a font without a size.
    m_surface->basePointSize10 = static_cast<int>(m_surface->painter->font().pointSizeF() * 10);
    // The pen selected before Begin is applied to the new painter.
    ApplyPen(*m_surface->painter, *m_pen);
}

CDC::~CDC() = default;

// On Qt a device context's handle is the context itself.
CDC* CDC::FromHandle(HDC dc) { return reinterpret_cast<CDC*>(dc); }

// This is the inverse of FromHandle, so a CDC pointer round-trips through an HDC.
HDC CDC::GetSafeHdc() const { return reinterpret_cast<HDC>(const_cast<CDC*>(this)); }

// The painter's pixels are device-independent: Qt scales them for the screen.
int CDC::ScaledPixels(int pixels) const { return pixels; }

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    if (!m_surface || !icon) return FALSE;
    // The icon is drawn as a square of the system icon size. The pixmap is taken at the device's
    // pixel ratio, so it stays sharp on scaled screens.
    const int size = GetSystemMetrics(SM_CXICON);
    m_surface->painter->drawPixmap(
        x, y, icon->icon.pixmap(QSize(size, size), m_surface->painter->device()->devicePixelRatioF()));
    return TRUE;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* previous = m_pen;
    // A null pen selects the context's default pen. As in Win32, the call returns the previous
    // pen.
    m_pen = pen ? pen : &m_defaultPen;
    if (m_surface) ApplyPen(*m_surface->painter, *m_pen);
    return previous;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* previous = m_brush;
    // The brush is only recorded here. Rectangle is its only reader.
    m_brush = brush ? brush : &m_defaultBrush;
    return previous;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = m_font;
    m_font = font ? font : &m_defaultFont;
    if (m_surface) {
        QFont f = m_surface->painter->font();
        // Only the size changes, and the rest of the painter's font stays. A pointSize10 of 120
        // gives 12.0 pt, and 0 or less restores the starting size.
        f.setPointSizeF((m_font->pointSize10 > 0 ? m_font->pointSize10 : m_surface->basePointSize10) / 10.0);
        m_surface->painter->setFont(f);
    }
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF previous = m_textColor;
    // The text colour, background mode and alignment set in these setters are read only by
    // TextOut.
    m_textColor = color;
    return previous;
}

int CDC::SetBkMode(int mode)
{
    const int previous = m_bkMode;
    m_bkMode = mode;
    return previous;
}

UINT CDC::SetTextAlign(UINT align)
{
    const UINT previous = m_textAlign;
    m_textAlign = align;
    return previous;
}

CPoint CDC::MoveTo(int x, int y)
{
    const CPoint previous = m_position;
    // MoveTo only moves the current position that LineTo draws from. It draws nothing.
    m_position = {x, y};
    return previous;
}

BOOL CDC::LineTo(int x, int y)
{
    // Without a surface, the position is not advanced. A zero-length line draws nothing but still
    // returns TRUE.
    if (!m_surface) return FALSE;
    const CPoint from = m_position;
    m_position = {x, y};
    if (from.y == y && from.x != x)
        PenRun(*m_surface->painter, *m_pen, from.x, x, y, true);
    else if (from.x == x && from.y != y)
        PenRun(*m_surface->painter, *m_pen, from.y, y, x, false);
    else if (from.x != x) {
        // A slanted line, as the painter draws it, short of its end point.
        ApplyPen(*m_surface->painter, *m_pen);
        // The end point is pulled back one step along the longer axis, so the last pixel is left
        // out, as in the straight runs. For example, (0,0) to (4,2) draws to (3,1.5).
        const double steps = std::max(std::abs(x - from.x), std::abs(y - from.y));
        m_surface->painter->drawLine(QPointF(from.x, from.y),
                                     QPointF(x - (x - from.x) / steps, y - (y - from.y) / steps));
    }
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom)
{
    // An empty or inverted rectangle draws nothing and returns FALSE.
    if (!m_surface || right <= left || bottom <= top) return FALSE;
    if (!m_brush->hollow)
        m_surface->painter->fillRect(QRect(left, top, right - left, bottom - top), ToColor(m_brush->color));
    // The outline lies inside the rectangle, one pen width wide.
    const QColor color = ToColor(m_pen->color);
    // The outline width is capped at half of each side, rounded up, so the edges cannot overrun
    // the rectangle. For a 5x3 rectangle with a pen of 4, w is 2.
    const int w = std::min({m_pen->width, (right - left + 1) / 2, (bottom - top + 1) / 2});
    m_surface->painter->fillRect(QRect(left, top, right - left, w), color);
    m_surface->painter->fillRect(QRect(left, bottom - w, right - left, w), color);
    m_surface->painter->fillRect(QRect(left, top, w, bottom - top), color);
    m_surface->painter->fillRect(QRect(right - w, top, w, bottom - top), color);
    return TRUE;
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    // FillSolidRect ignores the selected pen and brush.
    if (m_surface) m_surface->painter->fillRect(QRect(x, y, cx, cy), ToColor(color));
}

CSize CDC::GetTextExtent(LPCSTR text)
{
    // The extent is measured in the painter's current font. Without a surface it is 0 by 0.
    if (!m_surface) return {};
    const QFontMetrics metrics(m_surface->painter->font());
    return {metrics.horizontalAdvance(ToQt(text)), metrics.height()};
}

BOOL CDC::TextOut(int x, int y, LPCSTR text)
{
    if (!m_surface) return FALSE;
    const QString shown = ToQt(text);
    const QFontMetrics metrics(m_surface->painter->font());
    const int width = metrics.horizontalAdvance(shown);
    // TA_CENTER serves as the mask for the horizontal alignment bits, and TA_BASELINE as the mask
    // for the vertical ones. Centred text 40 pixels wide at x=100 starts at 80.
    const UINT horizontal = m_textAlign & TA_CENTER;
    const int left = horizontal == TA_CENTER ? x - width / 2 : horizontal == TA_RIGHT ? x - width : x;
    const UINT vertical = m_textAlign & TA_BASELINE;
    const int top = vertical == TA_BASELINE ? y - metrics.ascent()
                    : vertical == TA_BOTTOM ? y - metrics.height()
                                            : y;
    // An opaque background is always painted white under the text's box.
    if (m_bkMode == OPAQUE)
        m_surface->painter->fillRect(QRect(left, top, width, metrics.height()), Qt::white);
    // The painter's pen is saved and restored, so the text colour does not replace the selected
    // CPen for later lines.
    const QPen pen = m_surface->painter->pen();
    m_surface->painter->setPen(ToColor(m_textColor));
    m_surface->painter->drawText(left, top + metrics.ascent(), shown);
    m_surface->painter->setPen(pen);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* window)
    : CDC(nullptr)
{
    // With no window or widget, the context stays without a surface and every drawing call fails.
    if (QWidget* w = window ? window->widget() : nullptr) {
        auto own = std::make_unique<QPainter>(w);
        // The surface draws through the painter it was lent and then takes ownership of it, so the
        // painter ends with the context.
        auto surface = std::make_unique<Surface>(own.get());
        surface->own = std::move(own);
        Begin(std::move(surface));
    }
}
