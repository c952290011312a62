// Conversions between the program's 8-bit texts and Qt. Text is shown as UTF-8 when it is
// valid UTF-8 (the locale's encoding, in which names are typed and files are named) and
// otherwise as Windows-1252, the module's 8-bit text; what Qt hands back is UTF-8.
#pragma once

#include "c_string.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <string>
#include <string_view>

QString ToQt(std::string_view text);
inline QString ToQt(const char* text) { return ToQt(std::string_view(text ? text : "")); }
inline QString ToQt(const std::string& text) { return ToQt(std::string_view(text)); }
CString FromQt(const QString& text);
// A tooltip that shows `text` as it is, markup-like or not: Qt takes a tooltip for markup when
// it looks like markup, so the text is given to it escaped, its blanks kept, its lines wrapped
// to a width the screen holds.
QString PlainToolTip(const QString& text);

// Draws picture resource `id` at its natural size for a screen of `devicePixelRatio` device
// pixels per pixel, so that it stays sharp at any display scale; a null pixmap when there is none.
// Given a `room` smaller than that size (a dialog laid out small to fit its screen), the picture
// is drawn as large as fits in it, in its own proportions.
QPixmap RenderPicture(int id, qreal devicePixelRatio = 1.0, QSize room = {});

// What an HICON stands for.
struct HICON__ {
    QIcon icon;
};
