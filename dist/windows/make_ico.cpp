// Writes the program's icon as a Windows icon file for the programs' files, the installer, its
// uninstaller and the Start menu shortcut: one image a size, each drawn with GDI by the function
// that draws the window's icon (resource 136), so every place shows what the running program
// shows. Usage: make_ico OUTPUT.ico SIZE... (run under Wine in the cross build).
#include "picture_canvas.h"
#include "res/resource.h"
#include "resources.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One image as an icon file holds it: a bitmap header of twice the height (colours, then the
// mask), the 32-bit colours from the bottom row up, and the 1-bit mask (set where transparent),
// its rows padded to four bytes.
std::vector<std::uint8_t> IconImage(const std::uint32_t* pixels, int size)
{
    std::vector<std::uint8_t> out;
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(size * 2));
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i) Put32(out, 0); // BI_RGB, then sizes and colour counts left to the reader
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) Put32(out, pixels[static_cast<size_t>(y) * size + x]);
    const int maskRow = (size + 31) / 32 * 4;
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<size_t>(maskRow), 0);
        for (int x = 0; x < size; ++x)
            if ((pixels[static_cast<size_t>(y) * size + x] >> 24) == 0) row[x / 8] |= 0x80 >> (x % 8);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_ico OUTPUT.ico SIZE...\n");
        return 2;
    }
    InstallResources(&ProgramResources());
    const PictureResource* icon = FindPicture(IDR_MAINFRAME);
    if (!icon) {
        std::fprintf(stderr, "make_ico: the program has no icon %d\n", IDR_MAINFRAME);
        return 1;
    }
    std::vector<int> sizes;
    std::vector<std::vector<std::uint8_t>> images;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 256) {
            std::fprintf(stderr, "make_ico: '%s' is not an icon size\n", argv[i]);
            return 2;
        }
        // From its natural size to twice that, drawn to fill the icon at 1:1, as the window's
        // icon is at 100 %: the strokes keep their width. Smaller, the natural drawing made
        // smaller, as the window's small icon is (strokes of full width would fill a 16-pixel
        // square); larger, the drawing at twice its size made larger, or its strokes would thin
        // to hairlines at 256 pixels.
        const int drawn = std::clamp(size, icon->width, 2 * icon->width);
        const UINT dpi = static_cast<UINT>(USER_DEFAULT_SCREEN_DPI * size / drawn);
        HBITMAP bitmap = PictureBitmap(IDR_MAINFRAME, size, size, dpi);
        DIBSECTION dib{};
        if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) {
            std::fprintf(stderr, "make_ico: could not draw the %d px icon\n", size);
            return 1;
        }
        // The canvas's bitmap runs from the top row down.
        images.push_back(IconImage(static_cast<const std::uint32_t*>(dib.dsBm.bmBits), size));
        sizes.push_back(size);
    }

    // The directory: a header, one entry a size (256 is written as 0), then the images.
    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<std::uint8_t>(sizes[i] % 256));
        file.push_back(static_cast<std::uint8_t>(sizes[i] % 256));
        file.push_back(0); // no palette
        file.push_back(0);
        Put16(file, 1);  // planes
        Put16(file, 32); // bits per pixel
        Put32(file, static_cast<std::uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "make_ico: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
