// Device contexts over a QPainter on the window being painted. Coordinates are the window's
// pixels; Qt maps them to the screen's, so lines and text stay sharp at any display scale.
#include "paint.h"

#include "qttext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {
// Only the red, green and blue bytes carry over, and the result is opaque.
QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

COLORREF FromColor(const QColor& c)
{
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
} // namespace

// Maps the few indices below to roles of the application's current palette, so drawn colours
// follow the theme. Any other index gives 0.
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

BOOL CPen::CreatePen(int penStyle, int penWidth, COLORREF penColor)
{
    style = penStyle;
    // A width below 1, such as 0, is raised to 1, so every pen is at least one pixel wide.
    width = penWidth < 1 ? 1 : penWidth;
    color = penColor;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF brushColor)
{
    hollow = false;
    color = brushColor;
    return TRUE;
}

BOOL CFont::CreatePointFont(int size10, LPCSTR)
{
    // The dialogs' own face, so that drawn text reads as the controls around it do.
    pointSize10 = size10;
    // The size is in tenths of a point, for example 90 for 9 pt. A size of zero or less is
    // reported as failure but still stored, so selecting this font falls back to the base size.
    return size10 > 0;
}

CDC::CDC(QPainter* painter)
    : m_painter(painter)
{
    // With a null painter nothing is set up, and every drawing call returns FALSE or does nothing
    // until a painter is supplied and Begin is called.
    if (m_painter) Begin();
}

void CDC::Begin()
{
    // Records the painter's starting font in tenths of a point (9.5 pt gives 95). A selected font
    // without a size of its own returns to this size.
    m_basePointSize10 = static_cast<int>(m_painter->font().pointSizeF() * 10);
    ApplyPen();
}

CDC::~CDC() = default;

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    if (!m_painter || !icon) return FALSE;
    const int size = GetSystemMetrics(SM_CXICON);
    m_painter->drawPixmap(x, y,
                          icon->icon.pixmap(QSize(size, size), m_painter->device()->devicePixelRatioF()));
    return TRUE;
}

void CDC::ApplyPen()
{
    QPen pen(ToColor(m_pen->color));
    pen.setWidth(m_pen->width);
    // Only dash and dot have counterparts here; every other style draws solid.
    pen.setStyle(m_pen->style == PS_DASH  ? Qt::DashLine
                 : m_pen->style == PS_DOT ? Qt::DotLine
                                          : Qt::SolidLine);
    // Flat caps end the stroke exactly at its end points, which LineTo's half-pixel shortening
    // depends on.
    pen.setCapStyle(Qt::FlatCap);
    m_painter->setPen(pen);
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* previous = m_pen;
    m_pen = pen ? pen : &m_defaultPen;
    if (m_painter) ApplyPen();
    return previous;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* previous = m_brush;
    m_brush = brush ? brush : &m_defaultBrush;
    // The brush is only stored here; Rectangle reads it when it draws.
    return previous;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = m_font;
    m_font = font ? font : &m_defaultFont;
    if (m_painter) {
        QFont f = m_painter->font();
        // A font with no size of its own restores the size recorded by Begin. Only the size
        // changes; the painter's face stays.
        f.setPointSizeF((m_font->pointSize10 > 0 ? m_font->pointSize10 : m_basePointSize10) / 10.0);
        m_painter->setFont(f);
    }
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF previous = m_textColor;
    // This setter and the next two only store the value and return the old one; TextOut reads all
    // three at drawing time.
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
    // Moves without drawing. LineTo starts from this point and then advances it, so successive
    // LineTo calls draw a connected path.
    m_position = {x, y};
    return previous;
}

BOOL CDC::LineTo(int x, int y)
{
    if (!m_painter) return FALSE;
    // Pixel centres, so that a one-pixel line covers whole pixels at every scale.
    const QPointF from(m_position.x + 0.5, m_position.y + 0.5);
    const QPointF to(x + 0.5, y + 0.5);
    if (from != to) {
        // The end point is not drawn: shorten the line by one pixel along its larger axis.
        const double dx = to.x() - from.x();
        const double dy = to.y() - from.y();
        const double steps = std::max(std::abs(dx), std::abs(dy));
        // Example: from (0,0) to (10,0), the stroke runs from x 0.5 to 10.0 and covers pixels 0 to
        // 9. Going to (4,2), the larger axis steps 4, so the stroke ends at (4.0, 2.25).
        m_painter->drawLine(from, QPointF(to.x() - dx / steps * 0.5, to.y() - dy / steps * 0.5));
    }
    m_position = {x, y};
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom)
{
    // Right and bottom are exclusive; an empty or inverted rectangle draws nothing and returns
    // FALSE.
    if (!m_painter || right <= left || bottom <= top) return FALSE;
    if (!m_brush->hollow)
        m_painter->fillRect(QRect(left, top, right - left, bottom - top), ToColor(m_brush->color));
    // Clearing the painter's brush stops drawRect from filling a second time with whatever brush
    // it held.
    m_painter->setBrush(Qt::NoBrush);
    // The outline runs through pixel centres. For (0,0,10,5) it spans x 0.5 to 9.5, covering
    // columns 0 to 9 and rows 0 to 4, the same pixels as the fill.
    m_painter->drawRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
    return TRUE;
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    if (m_painter) m_painter->fillRect(QRect(x, y, cx, cy), ToColor(color));
}

CSize CDC::GetTextExtent(LPCSTR text)
{
    if (!m_painter) return {};
    const QFontMetrics metrics(m_painter->font());
    return {metrics.horizontalAdvance(ToQt(text)), metrics.height()};
}

BOOL CDC::TextOut(int x, int y, LPCSTR text)
{
    if (!m_painter) return FALSE;
    const QString shown = ToQt(text);
    const QFontMetrics metrics(m_painter->font());
    const int width = metrics.horizontalAdvance(shown);
    const UINT horizontal = m_textAlign & TA_CENTER;
    // Example: text 40 wide at x 100 starts at 80 when centred, at 60 when right-aligned, and
    // otherwise at 100.
    const int left = horizontal == TA_CENTER ? x - width / 2 : horizontal == TA_RIGHT ? x - width : x;
    const UINT vertical = m_textAlign & TA_BASELINE;
    // With an ascent of 12, baseline alignment at y 50 puts the top at 38, so text drawn at top
    // plus ascent sits on y 50.
    const int top = vertical == TA_BASELINE ? y - metrics.ascent()
                    : vertical == TA_BOTTOM ? y - metrics.height()
                                            : y;
    // The opaque background is always white and covers exactly the text's box.
    if (m_bkMode == OPAQUE) m_painter->fillRect(QRect(left, top, width, metrics.height()), Qt::white);
    // The line pen is saved and restored, so the text colour does not carry into later lines.
    const QPen pen = m_painter->pen();
    m_painter->setPen(ToColor(m_textColor));
    m_painter->drawText(left, top + metrics.ascent(), shown);
    m_painter->setPen(pen);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* window)
    : CDC(nullptr)
{
    // With no window or no widget, the context has no painter and every drawing call does nothing.
    if (QWidget* w = window ? window->widget() : nullptr) {
        // The painter lives exactly as long as this object.
        m_ownPainter = std::make_unique<QPainter>(w);
        m_painter = m_ownPainter.get();
        Begin();
    }
}

CPaintDC::~CPaintDC() = default;
