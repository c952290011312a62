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
QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

COLORREF FromColor(const QColor& c)
{
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
} // namespace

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
    return size10 > 0;
}

CDC::CDC(QPainter* painter)
    : m_painter(painter)
{
    if (m_painter) Begin();
}

void CDC::Begin()
{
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
    pen.setStyle(m_pen->style == PS_DASH  ? Qt::DashLine
                 : m_pen->style == PS_DOT ? Qt::DotLine
                                          : Qt::SolidLine);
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
    return previous;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = m_font;
    m_font = font ? font : &m_defaultFont;
    if (m_painter) {
        QFont f = m_painter->font();
        f.setPointSizeF((m_font->pointSize10 > 0 ? m_font->pointSize10 : m_basePointSize10) / 10.0);
        m_painter->setFont(f);
    }
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF previous = m_textColor;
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
    m_position = {x, y};
    return previous;
}

// A horizontal or vertical run of the pen: the pixels from `from` up to, not including, `to`
// along the run, the pen's width across it (centred), dashed as the pen's style says. A pen
// wider than a pixel also covers half its width beyond each end, so that steps join squarely.
void CDC::PenRun(int from, int to, int across, bool horizontal)
{
    const int width = m_pen->width;
    int first = to > from ? from : to + 1;
    int last = to > from ? to - 1 : from; // inclusive
    if (width > 1) {
        first -= width / 2;
        last += width - 1 - width / 2;
    }
    const int on = m_pen->style == PS_DOT ? 1 : m_pen->style == PS_DASH ? 6 : last - first + 1;
    const int off = m_pen->style == PS_DOT ? 2 : m_pen->style == PS_DASH ? 3 : 0;
    const QColor color = ToColor(m_pen->color);
    const int top = across - width / 2;
    for (int at = first; at <= last; at += on + off) {
        const int length = std::min(on, last - at + 1);
        m_painter->fillRect(horizontal ? QRect(at, top, length, width) : QRect(top, at, width, length),
                            color);
    }
}

BOOL CDC::LineTo(int x, int y)
{
    if (!m_painter) return FALSE;
    const CPoint from = m_position;
    m_position = {x, y};
    if (from.y == y && from.x != x)
        PenRun(from.x, x, y, true);
    else if (from.x == x && from.y != y)
        PenRun(from.y, y, x, false);
    else if (from.x != x) {
        // A slanted line, as the painter draws it, short of its end point.
        ApplyPen();
        const double steps = std::max(std::abs(x - from.x), std::abs(y - from.y));
        m_painter->drawLine(QPointF(from.x, from.y),
                            QPointF(x - (x - from.x) / steps, y - (y - from.y) / steps));
    }
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom)
{
    if (!m_painter || right <= left || bottom <= top) return FALSE;
    if (!m_brush->hollow)
        m_painter->fillRect(QRect(left, top, right - left, bottom - top), ToColor(m_brush->color));
    // The outline lies inside the rectangle, one pen width wide.
    const QColor color = ToColor(m_pen->color);
    const int w = std::min({m_pen->width, (right - left + 1) / 2, (bottom - top + 1) / 2});
    m_painter->fillRect(QRect(left, top, right - left, w), color);
    m_painter->fillRect(QRect(left, bottom - w, right - left, w), color);
    m_painter->fillRect(QRect(left, top, w, bottom - top), color);
    m_painter->fillRect(QRect(right - w, top, w, bottom - top), color);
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
    const int left = horizontal == TA_CENTER ? x - width / 2 : horizontal == TA_RIGHT ? x - width : x;
    const UINT vertical = m_textAlign & TA_BASELINE;
    const int top = vertical == TA_BASELINE ? y - metrics.ascent()
                    : vertical == TA_BOTTOM ? y - metrics.height()
                                            : y;
    if (m_bkMode == OPAQUE) m_painter->fillRect(QRect(left, top, width, metrics.height()), Qt::white);
    const QPen pen = m_painter->pen();
    m_painter->setPen(ToColor(m_textColor));
    m_painter->drawText(left, top + metrics.ascent(), shown);
    m_painter->setPen(pen);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* window)
    : CDC(nullptr)
{
    if (QWidget* w = window ? window->widget() : nullptr) {
        m_ownPainter = std::make_unique<QPainter>(w);
        m_painter = m_ownPainter.get();
        Begin();
    }
}

CPaintDC::~CPaintDC() = default;
