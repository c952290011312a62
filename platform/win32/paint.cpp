// Painting through BeginPaint and EndPaint on the window being painted.
#include "paint.h"

#include "default_processing.h"

struct CPaintDC::Surface {
    HWND window;
    PAINTSTRUCT paint;
    HDC dc;
};

CPaintDC::CPaintDC(CWnd* window)
{
    if (HWND w = window ? window->widget() : nullptr) {
        m_surface = std::make_unique<Surface>();
        m_surface->window = w;
        m_surface->dc = BeginPaint(w, &m_surface->paint);
        NotePainted();
    }
}

CPaintDC::~CPaintDC()
{
    if (m_surface) EndPaint(m_surface->window, &m_surface->paint);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    return m_surface && m_surface->dc && icon && ::DrawIcon(m_surface->dc, x, y, icon);
}

WPARAM CPaintDC::GetSafeHdc() const { return m_surface ? reinterpret_cast<WPARAM>(m_surface->dc) : 0; }
