// Text between the program and Qt; pictures of the resource table, drawn into pixmaps.
#include "qttext.h"

#include "foreign_text.h"
#include "picture_canvas.h"
#include "resources.h"

#include <QImage>
#include <QPainter>
#include <QStringDecoder>
#include <QtMath>

#include <algorithm>

// Converts the program's byte strings to and from Qt strings, and draws picture resources into
// pixmaps. ToQt reads pure ASCII as Latin-1, valid UTF-8 as UTF-8, and anything else byte by byte
// as Windows-1252, while FromQt always gives UTF-8.
QString ToQt(std::string_view text)
{
    const auto size = static_cast<qsizetype>(text.size());
    // ASCII reads the same in Latin-1 and UTF-8, so the cheaper conversion serves; an empty text
    // takes this path too.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(text.data(), size);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString shown = utf8.decode(QByteArrayView(text.data(), size));
    if (!utf8.hasError()) return shown;
    // On invalid UTF-8 each byte becomes one character, so three bytes give three characters.
    shown.resize(size);
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        shown[i] = QChar(static_cast<char16_t>(Windows1252Char(byte)));
    }
    return shown;
}

CString FromQt(const QString& text)
{
    // A text first shown from non-UTF-8 bytes comes back as different bytes.
    const QByteArray bytes = text.toUtf8();
    return CString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString PlainToolTip(const QString& text)
{
    // Escaping keeps markup-like text literal; pre-wrap keeps blanks and line breaks yet still
    // wraps long lines.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QPixmap RenderPicture(int id, qreal devicePixelRatio, QSize room)
{
    const PictureResource* picture = FindPicture(id);
    if (!picture) return {};
    qreal scale = 1;
    // Only shrinks: a 64x32 picture in a 48x48 room gets scale min(0.75, 1.5) = 0.75 and is drawn
    // 48x24.
    if (room.isValid() && (room.width() < picture->width || room.height() < picture->height))
        scale = std::min(qreal(room.width()) / picture->width, qreal(room.height()) / picture->height);
    // Rounded up, so 48x24 at ratio 1.5 gives 72x36 device pixels.
    QImage image(qCeil(picture->width * scale * devicePixelRatio),
                 qCeil(picture->height * scale * devicePixelRatio), QImage::Format_ARGB32_Premultiplied);
    // The painter then draws in the picture's own pixels, scaled to the device's.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    CQtPictureCanvas canvas(painter);
    // The renderer still gets the natural size; the painter's scale fits it into the image.
    picture->render(canvas, picture->width, picture->height);
    painter.end();
    return QPixmap::fromImage(image);
}
