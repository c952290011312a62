// Painting through a QPainter on the window being painted.
#include "paint.h"

#include "qttext.h"

#include <QPainter>

struct CPaintDC::Surface {
    explicit Surface(QWidget* widget)
        : painter(widget)
    {
    }
    QPainter painter;
};

CPaintDC::CPaintDC(CWnd* window)
{
    if (QWidget* w = window ? window->widget() : nullptr) m_surface = std::make_unique<Surface>(w);
}

CPaintDC::~CPaintDC() = default;

WPARAM CPaintDC::GetSafeHdc() const { return m_surface ? reinterpret_cast<WPARAM>(&m_surface->painter) : 0; }

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    if (!m_surface || !icon) return FALSE;
    QPainter& painter = m_surface->painter;
    const int size = GetSystemMetrics(SM_CXICON);
    painter.drawPixmap(x, y, icon->icon.pixmap(QSize(size, size), painter.device()->devicePixelRatioF()));
    return TRUE;
}
