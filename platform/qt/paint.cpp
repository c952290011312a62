// Painting through a QPainter on the window being painted.
#include "paint.h"

#include "qttext.h"

#include <QPainter>

CPaintDC::CPaintDC(CWnd* window)
{
    if (QWidget* w = window ? window->widget() : nullptr) m_painter = std::make_unique<QPainter>(w);
}

CPaintDC::~CPaintDC() = default;

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    if (!m_painter || !icon) return FALSE;
    const int size = GetSystemMetrics(SM_CXICON);
    m_painter->drawPixmap(x, y,
                          icon->icon.pixmap(QSize(size, size), m_painter->device()->devicePixelRatioF()));
    return TRUE;
}
