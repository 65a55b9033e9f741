#pragma once
// The BMP reader: uncompressed 4, 8, 16, 24 and 32-bit pictures into plain RGB565 bitmaps.
#include "lumora/base/tools/zqbase.h"

struct ZQBITMAP;
struct ZQFILESTREAM;

// Reads a BMP file from a stream positioned after "BM". Pixels are converted by the load
// flags (ZQConvertColor); 32-bit pictures get an alpha plane (0..32); 0x2000000 doubles the
// picture. Compressed, top-down, empty, oversized, truncated or otherwise malformed files
// give null.
ZQBITMAP* ZQLoadBmp(ZQFILESTREAM* pStream, DWORD nLoadFlags);
