// Conversions between the program's 8-bit texts and Qt: each byte stands for the character of
// the same code (Latin-1), so every text survives the round trip unchanged.
#pragma once

#include "CString.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <string>

inline QString ToQt(const char* text) { return QString::fromLatin1(text ? text : ""); }
inline QString ToQt(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
inline CString FromQt(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return CString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// Draws picture resource `id` at its natural size for a screen of `devicePixelRatio` device
// pixels per pixel, so that it stays sharp at any display scale; a null pixmap when there is none.
QPixmap RenderPicture(int id, qreal devicePixelRatio = 1.0);

// What an HICON stands for.
struct HICON__ {
    QIcon icon;
};
