#pragma once
// The one in-memory picture type of the graphics core, and the colour conversion every picture
// loader applies.
#include "lumora/base/tools/zqbase.h"

// Bitmap flags (ZQBITMAP::Flags).
constexpr DWORD GFX_PALETTE_ALPHA = 0x1; // run-length palette carries one alpha byte per entry
constexpr DWORD GFX_RLE = 0x1000000;     // pData holds run-length codes, not plain pixels
constexpr DWORD GFX_DOUBLE = 0x2000000;  // run-length picture drawn at twice its stored size

// Bitmap load flags understood by ZQConvertColor and the picture loaders.
constexpr DWORD LOAD_RGB444 = 0x200;
constexpr DWORD LOAD_RGB555 = 0x400;
constexpr DWORD LOAD_RGB565 = 0x800;
constexpr DWORD LOAD_FORMAT_MASK = 0xF00; // a request with none of these bits gets RGB565
constexpr DWORD LOAD_GRAYSCALE = 0x10000;
constexpr DWORD LOAD_INVERT = 0x20000;
constexpr DWORD LOAD_NO_RED = 0x40000;
constexpr DWORD LOAD_NO_GREEN = 0x80000;
constexpr DWORD LOAD_NO_BLUE = 0x100000;
constexpr DWORD LOAD_COLOR_STEPS = 0x1F0000;
constexpr DWORD LOAD_COLORCORRECT = 0x200000;
constexpr DWORD LOAD_DOUBLE = 0x2000000; // double the picture's size at load

constexpr ZQPIXEL ZQ_KEY_COLOR = 0xF81F; // magenta: a hole wherever the key is honoured

// Largest picture the engine keeps, plain or run-length (as drawn): far beyond any screen,
// and small enough that a pixel index or phase offset fits 32 bits.
constexpr int ZQ_MAX_BITMAP_SIDE = 16384;
constexpr int64_t ZQ_MAX_BITMAP_PIXELS = int64_t(1) << 24;
// True when a picture of nWidth x nHeight pixels is within those limits.
inline bool ZQBitmapSizeFits(int64_t nWidth, int64_t nHeight)
{
    return nWidth > 0 && nHeight > 0 && nWidth <= ZQ_MAX_BITMAP_SIDE &&
           nHeight <= ZQ_MAX_BITMAP_SIDE && nWidth * nHeight <= ZQ_MAX_BITMAP_PIXELS;
}

// A picture: RGB565 pixels with an optional alpha plane (0 transparent .. 32 opaque), or the
// run-length payload of a run-length sprite. Owned by the bitmap stock, which deletes it when
// its last reference is released; the bitmap owns its three buffers. Main thread only.
// A plain record: the blitters read its fields directly.
struct ZQBITMAP {
    ZQBITMAP();
    ~ZQBITMAP();
    ZQBITMAP(const ZQBITMAP&) = delete;
    ZQBITMAP& operator=(const ZQBITMAP&) = delete;

    // Allocates a plain bitmap of nWidth x nHeight pixels (contents undefined), with an alpha
    // plane when asked; null when the size is not positive or memory is short.
    static ZQBITMAP* Create(int nWidth, int nHeight, bool bWithAlpha);

    bool IsRunLength() const { return (Flags & GFX_RLE) != 0; }
    ZQPIXEL GetPixel(int x, int y) const;
    void SetPixel(int x, int y, ZQPIXEL nColor);
    // A private copy of pixels, alpha plane and (for run-length pictures) payload and row
    // table; null when memory is short.
    ZQBITMAP* Clone() const;

    // Grow a one-pixel contour of nColor around the non-key pixels (eight or four
    // neighbours). The alpha plane is dropped.
    void AddOutline(ZQPIXEL nColor);
    void AddOutline4(ZQPIXEL nColor);

    DWORD Sign;           // ZQSignature("PMBZ")
    int32_t SizeX;        // pixels
    int32_t SizeY;        // pixels
    DWORD Flags;          // GFX_*
    ZQPIXEL* pData;       // owned; plain pixels or run-length payload
    BYTE* pAlpha;         // owned or null; one byte per pixel, 0..32
    WORD nColors;         // run-length palette entries
    int32_t* pRowOffsets; // owned or null; run-length: byte offset of each stored row

private:
    void Outline(ZQPIXEL nColor, bool bDiagonals);
};

// Turns 8-bit red, green and blue into one pixel by the load flags (pixel format and
// colour steps).
ZQPIXEL ZQConvertColor(DWORD nLoadFlags, int nRed, int nGreen, int nBlue);

// Doubles a plain bitmap in place: every pixel (and alpha value) becomes a 2 x 2 block.
// Returns false (bitmap unchanged) when memory is short.
bool ZQDoubleBitmap(ZQBITMAP* pBmp);
