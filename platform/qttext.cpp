// Pictures of the resource table, drawn into pixmaps.
#include "qttext.h"

#include "resources.h"

#include <QImage>
#include <QPainter>

QPixmap RenderPicture(int id)
{
    const PictureResource* picture = FindPicture(id);
    if (!picture) return {};
    QImage image(picture->width, picture->height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture->render(painter, picture->width, picture->height);
    painter.end();
    return QPixmap::fromImage(image);
}
