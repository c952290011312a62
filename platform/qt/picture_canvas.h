// The pictures' canvas over a QPainter.
#pragma once

#include "picture.h"

// Adapts the abstract picture canvas to a borrowed QPainter, so that each drawing call a picture's
// renderer makes goes to that painter, which must outlive the canvas.
class QPainter;

class CQtPictureCanvas final : public CPictureCanvas {
public:
    explicit CQtPictureCanvas(QPainter& painter)
        : m_painter(painter)
    {
    }

    void FillRect(const PictureRect& rect, PictureColor color) override;
    void FillRoundedRect(const PictureRect& rect, double radius, PictureColor color) override;
    void FillGradient(const PictureRect& rect, PicturePoint start, PictureColor from, PicturePoint end,
                      PictureColor to) override;
    void FillEllipse(PicturePoint centre, double radiusX, double radiusY, PictureColor color) override;
    void StrokeArc(const PictureRect& rect, double startDegrees, double spanDegrees, double width,
                   PictureColor color) override;
    void DrawText(const PictureRect& rect, std::string_view text, int pixelSize, bool bold,
                  PictureColor color) override;

private:
    // A reference and not owned: whatever the caller set on the painter, such as its device, scale
    // and render hints, applies to every call.
    QPainter& m_painter;
};
