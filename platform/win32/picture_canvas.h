// The program's pictures (resources.h) drawn with GDI, as Windows shows them.
#pragma once

#include "wintypes.h"

// Picture `id` as a bitmap for a static control, drawn once; null when there is none.
HBITMAP PictureBitmap(int id);
// Picture `id` as an icon, transparent around its drawing; null when there is none.
HICON RenderIcon(int id);
