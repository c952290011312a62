// Pictures of the resource table, drawn into pixmaps.
#include "qttext.h"

#include "resources.h"

#include <QImage>
#include <QPainter>
#include <QtMath>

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
    picture->render(painter, picture->width, picture->height);
    painter.end();
    return QPixmap::fromImage(image);
}
