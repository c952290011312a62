// Painting a window's client area: what a minimised window draws (its icon).
#pragma once

#include "wnd.h"

#include <memory>

class CPaintDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    BOOL DrawIcon(int x, int y, HICON icon);
    // What the window is painted through, as a message parameter; 0 when nothing is.
    WPARAM GetSafeHdc() const;

    struct Surface; // the user-interface half's own

private:
    std::unique_ptr<Surface> m_surface;
};
