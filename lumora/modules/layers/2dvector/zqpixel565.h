#pragma once
// RGB565 pixel helpers shared by the rasterizer's renderers, the span filler and the solid
// layer. Internal to the layers library.
#include "lumora/base/tools/zqbase.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 8-bit expansions of the three channels; the low bits stay zero.
inline int Red8(ZQPIXEL p)
{
    return (p >> 8) & 0xF8;
}
inline int Green8(ZQPIXEL p)
{
    return (p >> 3) & 0xFC;
}
inline int Blue8(ZQPIXEL p)
{
    return (p << 3) & 0xF8;
}

inline ZQPIXEL Pack565(int r, int g, int b)
{
    return ZQPIXEL(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xFF) >> 3));
}

// Coverage blend of source s into d with weight c (0..255), truncating to 5, 6 and 5 bits.
inline ZQPIXEL BlendCover565(ZQPIXEL d, ZQPIXEL s, int c)
{
    int r = (Red8(d) << 8) + (Red8(s) - Red8(d)) * c;
    int g = (Green8(d) << 8) + (Green8(s) - Green8(d)) * c;
    int b = (Blue8(d) << 8) + (Blue8(s) - Blue8(d)) * c;
    return ZQPIXEL(((r >> 11) << 11) | (((g >> 10) & 63) << 5) | (b >> 11));
}

// Writes n pixels of colour c: one pixel to reach a 4-byte boundary, then pairs as 32-bit
// words, then a last odd pixel. The reference of FillPixels565, and its form for machines
// without SSE2.
inline void FillPixels565Scalar(ZQPIXEL* p, int n, ZQPIXEL c)
{
    if (n <= 0)
        return;
    if (reinterpret_cast<uintptr_t>(p) & 2) {
        *p++ = c;
        n--;
    }
    const uint32_t nPair = uint32_t(c) * 0x10001u;
    while (n >= 2) {
        memcpy(p, &nPair, sizeof(nPair));
        p += 2;
        n -= 2;
    }
    if (n)
        *p = c;
}

// Writes n pixels of colour c. The hot inner loop of every solid fill: from eight pixels on,
// 16-byte stores, the first and the last unaligned (they may overlap the others) and those
// between on 16-byte boundaries; up to sixteen pixels, those two alone. Shorter runs, the
// most common on a map, take two stores that may overlap, without a loop.
inline void FillPixels565(ZQPIXEL* p, int n, ZQPIXEL c)
{
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i v = _mm_set1_epi16(short(c));
        ZQPIXEL* pLast = p + n - 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pLast), v);
        if (n <= 16)
            return;
        ZQPIXEL* q =
            reinterpret_cast<ZQPIXEL*>((reinterpret_cast<uintptr_t>(p) + 16) & ~uintptr_t(15));
        for (; q < pLast; q += 8)
            _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
        return;
    }
#else
    if (n >= 8) {
        FillPixels565Scalar(p, n, c);
        return;
    }
#endif
    if (n >= 4) {
        const uint64_t nQuad = uint64_t(c) * 0x0001000100010001ull;
        memcpy(p, &nQuad, sizeof(nQuad));
        memcpy(p + n - 4, &nQuad, sizeof(nQuad));
    } else if (n >= 2) {
        const uint32_t nPair = uint32_t(c) * 0x10001u;
        memcpy(p, &nPair, sizeof(nPair));
        memcpy(p + n - 2, &nPair, sizeof(nPair));
    } else if (n == 1) {
        *p = c;
    }
}
