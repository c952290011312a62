// Text between the program and Qt; pictures of the resource table, drawn into pixmaps.
#include "qttext.h"

#include "picture_canvas.h"
#include "resources.h"

#include <QImage>
#include <QPainter>
#include <QStringDecoder>
#include <QtMath>

#include <algorithm>

namespace {
// Windows-1252 from 0x80 to 0x9F; the five codes it leaves open stand for the C1 controls.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

QString ToQt(std::string_view text)
{
    const auto size = static_cast<qsizetype>(text.size());
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(text.data(), size);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString shown = utf8.decode(QByteArrayView(text.data(), size));
    if (!utf8.hasError()) return shown;
    shown.resize(size);
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        shown[i] = QChar(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return shown;
}

CString FromQt(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return CString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QPixmap RenderPicture(int id, qreal devicePixelRatio)
{
    const PictureResource* picture = FindPicture(id);
    if (!picture) return {};
    QImage image(qCeil(picture->width * devicePixelRatio), qCeil(picture->height * devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    // The painter then draws in the picture's own pixels, scaled to the device's.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    CQtPictureCanvas canvas(painter);
    picture->render(canvas, picture->width, picture->height);
    painter.end();
    return QPixmap::fromImage(image);
}
