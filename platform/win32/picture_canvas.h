// The program's pictures (resources.h) drawn with GDI, as Windows shows them.
#pragma once

#include "wintypes.h"

// Picture `id` drawn to fill `width` by `height` pixels (a static control's inside), as a bitmap
// that lives as long as the program; null when there is none.
HBITMAP PictureBitmap(int id, int width, int height);
// Picture `id` as an icon, transparent around its drawing; null when there is none.
HICON RenderIcon(int id);
