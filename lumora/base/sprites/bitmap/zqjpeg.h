#pragma once
// JPEG pictures decoded by libjpeg from a buffer that holds the whole file.
#include "lumora/base/tools/zqbase.h"

struct ZQBITMAP;
struct jpeg_decompress_struct;

// Decodes a JPEG file held in memory into a plain RGB565 bitmap (greyscale pictures come out
// grey). Of the load flags only 0x2000000 (double size) counts. A damaged, truncated beyond
// repair, CMYK or oversized picture gives null.
ZQBITMAP* ZQLoadJpeg(const BYTE* pBuffer, int nSize, DWORD nLoadFlags);

// Feeds a decompressor from a memory buffer; the buffer must outlive the decoding.
void ZQJpegMemorySource(jpeg_decompress_struct* pInfo, const BYTE* pBuffer, int nSize);
