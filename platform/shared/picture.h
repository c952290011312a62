// The program's pictures (its icon, its banner) are drawn once, for every system, through this
// small canvas; each user-interface half implements it with its own painter. Coordinates are
// the picture's own pixels, from its top left corner.
#pragma once

// Windows' headers rename DrawText; every use then sees the same name as the declaration.
#include "wintypes.h"

#include <cstdint>
#include <string_view>

struct PictureColor {
    std::uint8_t red, green, blue;
    std::uint8_t alpha = 255;
};

struct PicturePoint {
    double x, y;
};

struct PictureRect {
    double left, top, width, height;
};

class CPictureCanvas {
public:
    virtual ~CPictureCanvas() = default;

    virtual void FillRect(const PictureRect& rect, PictureColor color) = 0;
    // Corners rounded with `radius` across and down.
    virtual void FillRoundedRect(const PictureRect& rect, double radius, PictureColor color) = 0;
    // Fills the rectangle with colours running from `from` at `start` to `to` at `end`.
    virtual void FillGradient(const PictureRect& rect, PicturePoint start, PictureColor from,
                              PicturePoint end, PictureColor to) = 0;
    virtual void FillEllipse(PicturePoint centre, double radiusX, double radiusY, PictureColor color) = 0;
    // An arc of the ellipse in `rect`, a line `width` wide: from `startDegrees` (0 at three
    // o'clock, counter-clockwise) over `spanDegrees`.
    virtual void StrokeArc(const PictureRect& rect, double startDegrees, double spanDegrees, double width,
                           PictureColor color) = 0;
    // One line of UTF-8 text at the left of `rect`, centred from top to bottom, in the
    // system's user-interface font at `pixelSize`.
    virtual void DrawText(const PictureRect& rect, std::string_view text, int pixelSize, bool bold,
                          PictureColor color) = 0;
};
