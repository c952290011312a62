// Writes the program's icon for the desktop's icon theme: PNGs at the theme's usual sizes and
// a scalable SVG, all drawn by the function that draws the window's icon (resource 136).
// Usage: make_icons OUTPUT_DIR NAME SIZE..., writing OUTPUT_DIR/hicolor/<SIZE>x<SIZE>/apps/NAME.png
// for each SIZE and OUTPUT_DIR/hicolor/scalable/apps/NAME.svg.
#include "picture_canvas.h"
#include "res/resource.h"
#include "resources.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

// The picture is designed at its natural size; larger icons scale that drawing, so every
// size shows the same proportions as the window's icon.
void Draw(QPainter& painter, const PictureResource& icon, double width, double height)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width / icon.width, height / icon.height);
    CQtPictureCanvas canvas(painter);
    icon.render(canvas, icon.width, icon.height);
}

bool WritePng(const PictureResource& icon, int size, const QString& path)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Draw(painter, icon, size, size);
    painter.end();
    return image.save(path, "PNG");
}

bool WriteSvg(const PictureResource& icon, const QString& path)
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(icon.width, icon.height));
    svg.setViewBox(QRect(0, 0, icon.width, icon.height));
    svg.setTitle(QStringLiteral("tunerhost"));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    Draw(painter, icon, icon.width, icon.height);
    return painter.end();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_DIR NAME SIZE...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");
    const QString name = QString::fromLocal8Bit(argv[2]);
    InstallResources(&ProgramResources());
    const PictureResource* icon = FindPicture(IDR_MAINFRAME);
    if (!icon) {
        std::fprintf(stderr, "make_icons: the program has no icon %d\n", IDR_MAINFRAME);
        return 1;
    }

    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "make_icons: '%s' is not an icon size\n", argv[i]);
            return 2;
        }
        const QString dir = root + QStringLiteral("%1x%1/apps").arg(size);
        if (!QDir().mkpath(dir) || !WritePng(*icon, size, dir + '/' + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "make_icons: cannot write the %d px icon into %s\n", size, qPrintable(dir));
            return 1;
        }
    }
    const QString dir = root + QStringLiteral("scalable/apps");
    if (!QDir().mkpath(dir) || !WriteSvg(*icon, dir + '/' + name + QStringLiteral(".svg"))) {
        std::fprintf(stderr, "make_icons: cannot write the scalable icon into %s\n", qPrintable(dir));
        return 1;
    }
    return 0;
}
