// The program's pictures (resources.h) drawn with GDI, as Windows shows them.
#pragma once

#include "wintypes.h"

// Picture `id` drawn to fill `width` by `height` pixels (a static control's inside) of a window
// at `dpi`, as a bitmap that lives as long as the program; null when there is none.
HBITMAP PictureBitmap(int id, int width, int height, UINT dpi);
// Picture `id` as an icon `size` pixels square, transparent around its drawing, drawn once for
// each size and kept as long as the program, as loaded icons are; null when there is none.
HICON PictureIcon(int id, int size);
// The picture an icon of PictureIcon shows; 0 for any other icon.
int PictureOfIcon(HICON icon);
