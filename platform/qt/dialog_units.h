// Dialog units, the measure of dialog templates: a quarter of the dialog font's average
// character width across, an eighth of its height down.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

struct DialogUnits {
    double x, y; // pixels per dialog unit
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics fm(font);
        const int width =
            fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        x = (width / 26.0 + 1) / 2 / 4;
        y = fm.height() / 8.0;
    }
    QRect Rect(int left, int top, int cx, int cy) const
    {
        return QRect(qRound(left * x), qRound(top * y), qRound(cx * x), qRound(cy * y));
    }
};
