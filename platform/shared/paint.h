// Painting a window's client area through a device context: what a minimised window draws
// (its icon), and what an owner-drawn control draws (lines, rectangles, text, with pens,
// brushes and fonts), in pixels of the window. The styles and colours are the platform's
// (wintypes.h). Pens' widths and patterns are given in pixels at 100 % and drawn for the
// display's scale: Qt counts device-independent pixels; on Windows, where a window's pixels are
// the monitor's own, they grow with the window's DPI, as fonts' point sizes do.
#pragma once

#include "wnd.h"

#include <memory>

struct CPoint {
    int x = 0, y = 0;
};

struct CSize {
    int cx = 0, cy = 0;
};

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int penStyle, int penWidth, COLORREF penColor)
    {
        style = penStyle;
        width = penWidth < 1 ? 1 : penWidth;
        color = penColor;
        return TRUE;
    }
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF brushColor)
    {
        hollow = false;
        color = brushColor;
        return TRUE;
    }
    bool hollow = true; // a brush never created fills nothing
    COLORREF color = 0;
};

class CFont {
public:
    // A font of the dialogs' face (whatever `faceName` says, so that drawn text reads as the
    // controls around it do) at size10 tenths of a point.
    BOOL CreatePointFont(int size10, LPCSTR /*faceName*/)
    {
        pointSize10 = size10;
        return size10 > 0;
    }
    int pointSize10 = 0;
};

// A device context: what drawing goes through is the user-interface half's own `Surface`
// (a painter on Qt, a GDI device context on Windows). Selecting a pen, brush or font returns the
// one it replaces.
class CDC {
public:
    struct Surface;
    // Without a surface (nullptr) everything draws nothing.
    explicit CDC(std::unique_ptr<Surface> surface);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // The device context `dc` names while it lives (an owner-drawn control's, in OnDrawItem).
    static CDC* FromHandle(HDC dc);
    HDC GetSafeHdc() const;

    BOOL DrawIcon(int x, int y, HICON icon);
    // `pixels` at 100 % in this context's pixels: as they are on Qt, the window's DPI over 96
    // times as many on Windows. For gaps and marks measured in pixels, so that they keep their
    // size beside the text at any display scale.
    int ScaledPixels(int pixels) const;

    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    COLORREF SetTextColor(COLORREF color);
    int SetBkMode(int mode);
    UINT SetTextAlign(UINT align);

    CPoint MoveTo(int x, int y);
    // A line from the current position up to, not including, (x, y), which becomes current.
    // Level and upright lines cover whole pixels at any scale; dots are 1 on 2 off, dashes 6 on 3.
    BOOL LineTo(int x, int y);
    // Outlined with the pen (inside it), filled with the brush; right and bottom are outside.
    BOOL Rectangle(int left, int top, int right, int bottom);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    BOOL TextOut(int x, int y, LPCSTR text);
    CSize GetTextExtent(LPCSTR text);

protected:
    // Takes the surface's font as the default and the default pen.
    void Begin(std::unique_ptr<Surface> surface);
    std::unique_ptr<Surface> m_surface;

private:
    CPen m_defaultPen{PS_SOLID, 1, 0};
    CBrush m_defaultBrush{RGB(255, 255, 255)};
    CFont m_defaultFont;
    CPen* m_pen = &m_defaultPen;
    CBrush* m_brush = &m_defaultBrush;
    CFont* m_font = &m_defaultFont;
    COLORREF m_textColor = 0;
    int m_bkMode = OPAQUE;
    UINT m_textAlign = TA_LEFT | TA_TOP;
    CPoint m_position;
};

// The device context of a window being painted.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
};
