#pragma once
// Run-length sprites: pictures with few colours and large transparent areas, stored as a
// palette and rows of byte codes (file magic "RL"). Loaded into a ZQBITMAP with GFX_RLE and
// drawn 1:1 (or doubled) by their own blitter.
//
// Row codes: 0x00 one transparent pixel; 0x01..0xFD one pixel of that palette entry;
// 0xFE i n: n pixels of entry i; 0xFF n: n transparent pixels.
#include "lumora/base/tools/zqbase.h"

struct ZQBITMAP;
struct ZQFILESTREAM;
struct ZQPAINTDATA;
struct ZQBLITCLIP;
class ZQSPRITE;

enum : BYTE {
    RLE_CODE_CLEAR = 0x00,
    RLE_CODE_RUN = 0xFE,
    RLE_CODE_CLEAR_RUN = 0xFF,
};

constexpr WORD RLE_FILE_PALETTE_ALPHA = 0x1; // file flag: one alpha byte per palette entry
constexpr int RLE_HEADER_SIZE = 12;          // "RL", flags, width, height, entries, unused

// Makes a run-length bitmap from a stream positioned after "RL". Of the load flags only
// 0x2000000 (double size) counts. A file whose header, row table or codes do not agree with
// each other (rows not covering exactly the width, indexes beyond the palette, data cut
// short) gives null.
ZQBITMAP* ZQLoadRle(ZQFILESTREAM* pStream, DWORD nLoadFlags);

// The same from the parts of a file held in memory: the header fields and the payload (the
// file from offset 12: palette, row-length table, rows). Takes ownership of pPayload (made
// with new[]) in every case. Used by the loader and by renderers that build run-length
// pictures in memory.
ZQBITMAP* ZQRleCreate(WORD nFileFlags, int nWidth, int nHeight, int nColors, BYTE* pPayload,
                      int nPayloadBytes, DWORD nLoadFlags);

// Colour at column x, row y of the picture as drawn (doubled coordinates for GFX_DOUBLE):
// the key 0xF81F inside a transparent run, else the palette colour. A column beyond the row
// is fatal.
ZQPIXEL ZQRleGetPixel(const ZQBITMAP* pBmp, int x, int y);
// Run-length pictures cannot be changed pixel by pixel: always fatal.
void ZQRleSetPixel(ZQBITMAP* pBmp, int x, int y, ZQPIXEL nColor);

// Number of stored rows (half the drawn height for GFX_DOUBLE) and payload size in bytes.
int ZQRleStoredRows(const ZQBITMAP* pBmp);
int ZQRleDataSize(const ZQBITMAP* pBmp);

// Draws a sprite whose bitmap is run-length encoded, 1:1 or doubled, inside the clip.
void ZQRleBlit(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);

// Stores nValue into nCount consecutive words; returns nCount.
int ZQFillWords(WORD* pDst, WORD nValue, int nCount);
