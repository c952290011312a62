// What a device context draws through on Qt: a painter, the context's own or one lent to it.
#pragma once

#include "paint.h"

#include <QPainter>

#include <memory>

struct CDC::Surface {
    explicit Surface(QPainter* lent)
        : painter(lent)
    {
    }
    QPainter* painter;
    std::unique_ptr<QPainter> own;
    int basePointSize10 = 0; // the painter's font when the context began
};
