// What a device context draws through on Windows: a GDI device context, its state saved when
// the context begins and restored when it ends, with the pens, brushes and fonts it made.
#pragma once

#include "paint.h"

// A GDI object the device context made; deleted once no longer selected.
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(HGDIOBJ object)
        : m_object(object)
    {
    }
    ~GdiObject()
    {
        if (m_object) DeleteObject(m_object);
    }
    GdiObject(GdiObject&& other) noexcept
        : m_object(other.m_object)
    {
        other.m_object = nullptr;
    }
    GdiObject& operator=(GdiObject&& other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    HGDIOBJ get() const { return m_object; }

private:
    HGDIOBJ m_object = nullptr;
};

struct CDC::Surface {
    // `font` (may be null) is selected first: an owner-drawn control's context starts with the
    // system font, not its dialog's.
    Surface(HDC context, HFONT font);
    // A window's context between BeginPaint and EndPaint.
    explicit Surface(HWND window);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC dc = nullptr;
    HWND paintedWindow = nullptr;
    UINT dpi = USER_DEFAULT_SCREEN_DPI; // the window's, which fonts and pens follow
    PAINTSTRUCT paint{};
    int saved = 0;
    HFONT baseFont = nullptr;
    LOGFONTW baseLogFont{};
    // Selected now; each replaced one is deleted after its successor is selected.
    GdiObject pen, brush, font;
};
