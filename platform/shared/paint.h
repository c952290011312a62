// Painting a window's client area: what a minimised window draws (its icon).
#pragma once

#include "wnd.h"

#include <memory>

class QPainter;

class CPaintDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    BOOL DrawIcon(int x, int y, HICON icon);
    WPARAM GetSafeHdc() const { return reinterpret_cast<WPARAM>(m_painter.get()); }

private:
    std::unique_ptr<QPainter> m_painter;
};
