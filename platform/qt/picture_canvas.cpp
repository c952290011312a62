// The pictures' canvas over a QPainter: shapes filled without an outline, arcs without a fill.
#include "picture_canvas.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {
// The colour's alpha carries over, so canvas colours can be translucent.
QColor ToQColor(PictureColor c) { return QColor(c.red, c.green, c.blue, c.alpha); }
QRectF ToQRect(const PictureRect& r) { return QRectF(r.left, r.top, r.width, r.height); }
} // namespace

void CQtPictureCanvas::FillRect(const PictureRect& rect, PictureColor color)
{
    // Each fill clears the pen, so shapes have no outline. The brush stays set on the painter
    // afterwards.
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(ToQColor(color));
    m_painter.drawRect(ToQRect(rect));
}

void CQtPictureCanvas::FillRoundedRect(const PictureRect& rect, double radius, PictureColor color)
{
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(ToQColor(color));
    // The same radius is used for both corners' axes, in the rectangle's own units.
    m_painter.drawRoundedRect(ToQRect(rect), radius, radius);
}

void CQtPictureCanvas::FillGradient(const PictureRect& rect, PicturePoint start, PictureColor from,
                                    PicturePoint end, PictureColor to)
{
    // The gradient runs from start to end in canvas coordinates, whatever the rectangle. The
    // rectangle only bounds what is filled.
    QLinearGradient gradient(start.x, start.y, end.x, end.y);
    gradient.setColorAt(0, ToQColor(from));
    gradient.setColorAt(1, ToQColor(to));
    m_painter.fillRect(ToQRect(rect), gradient);
}

void CQtPictureCanvas::FillEllipse(PicturePoint centre, double radiusX, double radiusY, PictureColor color)
{
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(ToQColor(color));
    m_painter.drawEllipse(QPointF(centre.x, centre.y), radiusX, radiusY);
}

void CQtPictureCanvas::StrokeArc(const PictureRect& rect, double startDegrees, double spanDegrees,
                                 double width, PictureColor color)
{
    m_painter.setPen(QPen(ToQColor(color), width));
    // The arc clears the brush, so only its outline is stroked.
    m_painter.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree.
    m_painter.drawArc(ToQRect(rect), static_cast<int>(std::lround(startDegrees * 16)),
                      static_cast<int>(std::lround(spanDegrees * 16)));
}

void CQtPictureCanvas::DrawText(const PictureRect& rect, std::string_view text, int pixelSize, bool bold,
                                PictureColor color)
{
    QFont font = m_painter.font();
    // The size is in pixels, not points. The font stays on the painter after the call.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    m_painter.setFont(font);
    m_painter.setPen(ToQColor(color));
    // The text is read as UTF-8, placed at the rectangle's left and centred vertically.
    m_painter.drawText(ToQRect(rect), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
