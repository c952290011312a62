// The picture canvas over GDI: a 32-bit bitmap the pictures are drawn into, then handed to
// static controls as a bitmap or made an icon. A picture is drawn in its own pixels, scaled
// to the bitmap's: sharp at any DPI, as the Qt half draws it for the screen's pixel ratio.
#include "picture_canvas.h"

#include "picture.h"
#include "resources.h"
#include "ui_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// What the bitmap holds before drawing: a colour no drawing uses, so that an icon's untouched
// pixels can be told apart and made transparent (GDI itself leaves the alpha byte alone).
constexpr std::uint32_t kUntouched = 0x00FF00FF;

COLORREF Gdi(PictureColor c) { return RGB(c.red, c.green, c.blue); }

class GdiCanvas : public CPictureCanvas {
public:
    // `scale` bitmap pixels for each of the picture's.
    GdiCanvas(int width, int height, double scale)
        : m_width(width),
          m_height(height),
          m_scale(scale)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_pixels = static_cast<std::uint32_t*>(bits);
        m_dc = CreateCompatibleDC(nullptr);
        m_previous = SelectObject(m_dc, m_bitmap);
        std::fill(m_pixels, m_pixels + static_cast<size_t>(width) * height, kUntouched);
        SetBkMode(m_dc, TRANSPARENT);
    }

    ~GdiCanvas() override
    {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
        if (m_bitmap) DeleteObject(m_bitmap);
    }

    bool Valid() const { return m_pixels != nullptr; }

    // Gives the bitmap away, every drawn pixel opaque and the others transparent (black).
    HBITMAP Take()
    {
        GdiFlush();
        for (std::uint32_t* p = m_pixels; p != m_pixels + static_cast<size_t>(m_width) * m_height; ++p)
            *p = *p == kUntouched ? 0 : (*p | 0xFF000000u);
        SelectObject(m_dc, m_previous);
        m_previous = nullptr;
        return std::exchange(m_bitmap, nullptr);
    }

    void FillRect(const PictureRect& r, PictureColor color) override
    {
        if (color.alpha == 255) {
            const RECT box = Box(r);
            HBRUSH brush = CreateSolidBrush(Gdi(color));
            ::FillRect(m_dc, &box, brush);
            DeleteObject(brush);
            return;
        }
        EachPixel(r, [&](int, int, std::uint32_t& p) { p = Blend(p, color); });
    }

    void FillRoundedRect(const PictureRect& r, double radius, PictureColor color) override
    {
        const RECT box = Box(r);
        WithBrush(color, [&] {
            const int d = static_cast<int>(std::lround(radius * 2 * m_scale));
            RoundRect(m_dc, box.left, box.top, box.right + 1, box.bottom + 1, d, d);
        });
    }

    void FillGradient(const PictureRect& r, PicturePoint start, PictureColor from, PicturePoint end,
                      PictureColor to) override
    {
        const double dx = (end.x - start.x) * m_scale;
        const double dy = (end.y - start.y) * m_scale;
        const double length = dx * dx + dy * dy;
        const double x0 = start.x * m_scale;
        const double y0 = start.y * m_scale;
        EachPixel(r, [&](int x, int y, std::uint32_t& p) {
            double t = length > 0 ? ((x + 0.5 - x0) * dx + (y + 0.5 - y0) * dy) / length : 0;
            t = std::clamp(t, 0.0, 1.0);
            const auto mix = [t](std::uint8_t a, std::uint8_t b) {
                return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
            };
            p = Blend(p, {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue),
                          mix(from.alpha, to.alpha)});
        });
    }

    void FillEllipse(PicturePoint c, double rx, double ry, PictureColor color) override
    {
        const RECT box = Box({c.x - rx, c.y - ry, 2 * rx, 2 * ry});
        WithBrush(color, [&] { Ellipse(m_dc, box.left, box.top, box.right + 1, box.bottom + 1); });
    }

    void StrokeArc(const PictureRect& r, double startDegrees, double spanDegrees, double width,
                   PictureColor color) override
    {
        HPEN pen =
            CreatePen(PS_SOLID, std::max(1, static_cast<int>(std::lround(width * m_scale))), Gdi(color));
        HGDIOBJ oldPen = SelectObject(m_dc, pen);
        const RECT box = Box(r);
        const double cx = (r.left + r.width / 2) * m_scale;
        const double cy = (r.top + r.height / 2) * m_scale;
        const auto at = [&](double degrees, int& x, int& y) {
            const double a = degrees * std::numbers::pi / 180;
            x = static_cast<int>(std::lround(cx + std::cos(a) * r.width * m_scale));
            y = static_cast<int>(std::lround(cy - std::sin(a) * r.height * m_scale));
        };
        int x1, y1, x2, y2;
        at(startDegrees, x1, y1);
        at(startDegrees + spanDegrees, x2, y2);
        // GDI runs counter-clockwise from the first point to the second, as the angles do.
        SetArcDirection(m_dc, spanDegrees >= 0 ? AD_COUNTERCLOCKWISE : AD_CLOCKWISE);
        Arc(m_dc, box.left, box.top, box.right, box.bottom, x1, y1, x2, y2);
        SelectObject(m_dc, oldPen);
        DeleteObject(pen);
    }

    void DrawText(const PictureRect& r, std::string_view text, int pixelSize, bool bold,
                  PictureColor color) override
    {
        HFONT font =
            CreateFontW(-static_cast<int>(std::lround(pixelSize * m_scale)), 0, 0, 0,
                        bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
        HGDIOBJ oldFont = SelectObject(m_dc, font);
        SetTextColor(m_dc, Gdi(color));
        RECT box = Box(r);
        const std::wstring shown = ShownText(text);
        ::DrawTextW(m_dc, shown.c_str(), static_cast<int>(shown.size()), &box,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(m_dc, oldFont);
        DeleteObject(font);
    }

private:
    // The picture's rectangle in the bitmap's pixels.
    RECT Box(const PictureRect& r) const
    {
        const auto at = [this](double v) { return static_cast<LONG>(std::lround(v * m_scale)); };
        return {at(r.left), at(r.top), at(r.left + r.width), at(r.top + r.height)};
    }

    // Colour over what is there, by the colour's own alpha.
    static std::uint32_t Blend(std::uint32_t under, PictureColor c)
    {
        if (under == kUntouched) under = 0;
        const auto channel = [&](int shift, std::uint8_t over) {
            const int base = static_cast<int>((under >> shift) & 0xFF);
            return static_cast<std::uint32_t>((over * c.alpha + base * (255 - c.alpha) + 127) / 255) << shift;
        };
        return channel(16, c.red) | channel(8, c.green) | channel(0, c.blue);
    }

    template <typename Paint> void EachPixel(const PictureRect& r, Paint paint)
    {
        GdiFlush();
        const RECT box = Box(r);
        for (int y = std::max<int>(0, box.top); y < std::min<int>(m_height, box.bottom); ++y)
            for (int x = std::max<int>(0, box.left); x < std::min<int>(m_width, box.right); ++x)
                paint(x, y, m_pixels[static_cast<size_t>(y) * m_width + x]);
    }

    template <typename Draw> void WithBrush(PictureColor color, Draw draw)
    {
        HBRUSH brush = CreateSolidBrush(Gdi(color));
        HGDIOBJ oldBrush = SelectObject(m_dc, brush);
        HGDIOBJ oldPen = SelectObject(m_dc, GetStockObject(NULL_PEN));
        draw();
        SelectObject(m_dc, oldPen);
        SelectObject(m_dc, oldBrush);
        DeleteObject(brush);
    }

    int m_width;
    int m_height;
    double m_scale;
    HBITMAP m_bitmap = nullptr;
    std::uint32_t* m_pixels = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
};

// The picture drawn `scale` times its own pixels into `width` by `height` pixels.
HBITMAP Render(const PictureResource& picture, int width, int height, double scale)
{
    GdiCanvas canvas(width, height, scale);
    if (!canvas.Valid()) return nullptr;
    picture.render(canvas, static_cast<int>(std::lround(width / scale)),
                   static_cast<int>(std::lround(height / scale)));
    return canvas.Take();
}

} // namespace

HBITMAP PictureBitmap(int id, int width, int height, UINT dpi)
{
    // Drawn once for each size; the bitmaps live as long as the program, as loaded resources do.
    static std::map<std::tuple<int, int, int, UINT>, HBITMAP> cache;
    const auto key = std::make_tuple(id, width, height, dpi);
    auto found = cache.find(key);
    if (found == cache.end()) {
        const PictureResource* picture = FindPicture(id);
        const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
        found = cache
                    .emplace(key, picture && width > 0 && height > 0 && dpi > 0
                                      ? Render(*picture, width, height, scale)
                                      : nullptr)
                    .first;
    }
    return found->second;
}

namespace {
std::map<std::pair<int, int>, HICON> g_icons; // by picture and size

HICON RenderIcon(int id, int size)
{
    const PictureResource* picture = FindPicture(id);
    if (!picture || size <= 0) return nullptr;
    HBITMAP colour = Render(*picture, size, size, static_cast<double>(size) / picture->width);
    if (!colour) return nullptr;
    // With an alpha channel in the colour bitmap, Windows takes transparency from it; the mask
    // only needs the size.
    const std::vector<BYTE> clear(static_cast<size_t>((size + 15) / 16 * 2) * size, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, clear.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}
} // namespace

HICON PictureIcon(int id, int size)
{
    const auto key = std::make_pair(id, size);
    auto found = g_icons.find(key);
    if (found == g_icons.end()) found = g_icons.emplace(key, RenderIcon(id, size)).first;
    return found->second;
}

int PictureOfIcon(HICON icon)
{
    for (const auto& [key, made] : g_icons)
        if (made && made == icon) return key.first;
    return 0;
}
