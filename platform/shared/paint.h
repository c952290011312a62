// Painting a window's client area through a device context: what a minimised window draws
// (its icon), and what an owner-drawn control draws (lines, rectangles, text, with pens,
// brushes and fonts), in pixels of the window. The styles and colours are the platform's
// (wintypes.h).
#pragma once

#include "wnd.h"

#include <memory>

class QPainter;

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
    BOOL CreatePen(int style, int width, COLORREF color);
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    bool hollow = true; // a brush never created fills nothing
    COLORREF color = 0;
};

class CFont {
public:
    // A font of the dialogs' face at pointSize10 tenths of a point.
    BOOL CreatePointFont(int pointSize10, LPCSTR faceName);
    int pointSize10 = 0;
};

// A device context on a painter. Selecting a pen, brush or font returns the one it replaces.
class CDC {
public:
    explicit CDC(QPainter* painter);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    static CDC* FromHandle(HDC dc) { return reinterpret_cast<CDC*>(dc); }
    HDC GetSafeHdc() { return reinterpret_cast<HDC>(this); }

    BOOL DrawIcon(int x, int y, HICON icon);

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
    // Takes the painter's font as the default and the default pen.
    void Begin();
    QPainter* m_painter = nullptr;

private:
    void ApplyPen();
    void PenRun(int from, int to, int across, bool horizontal);
    int m_basePointSize10 = 0;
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
    ~CPaintDC() override;

private:
    std::unique_ptr<QPainter> m_ownPainter;
};
