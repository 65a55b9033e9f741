/*
 * Holds a picture in memory, draws into it with clipping and saves it as an uncompressed BMP. Save
 * builds the whole file in a vector and writes it in one go.
 */
#pragma once
// The pictures the build-time tools draw: RGB pixels, top row first, saved as 24-bit BMP
// files, bottom-up, as any picture editor writes them. Shared by zq_uipicgen and
// zq_iconstripgen; never part of the program.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace toolpic
{

struct RGB {
    int r, g, b;
};

constexpr RGB rgbKey = {255, 0, 255};

class PICTURE
{
public:
    // The pixels start as zeros, so a new picture is black.
    PICTURE(int nWidth, int nHeight) : w(nWidth), h(nHeight), aPixels(size_t(nWidth) * nHeight) {}
    void Set(int x, int y, RGB c)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            aPixels[size_t(y) * w + x] = c;
    }
    // x1 and y1 are exclusive: Fill(0, 0, 2, 2) sets four pixels. Parts outside the picture are
    // dropped by Set.
    void Fill(int x0, int y0, int x1, int y1, RGB c)
    {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                Set(x, y, c);
    }
    bool Save(const std::string& sPath) const;

    int w, h;
    std::vector<RGB> aPixels; // top row first
};

inline void Put16(std::vector<uint8_t>& a, uint32_t n)
{
    a.push_back(uint8_t(n));
    a.push_back(uint8_t(n >> 8));
}

inline void Put32(std::vector<uint8_t>& a, uint32_t n)
{
    Put16(a, n & 0xFFFF);
    Put16(a, n >> 16);
}

inline bool PICTURE::Save(const std::string& sPath) const
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const uint32_t nStride = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t nData = nStride * uint32_t(h);
    std::vector<uint8_t> a;
    a.push_back('B');
    a.push_back('M');
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header.
    Put32(a, 54 + nData);
    Put32(a, 0);
    Put32(a, 54);
    Put32(a, 40);
    Put32(a, uint32_t(w));
    // A positive height means the bottom row comes first, which the loop below must match.
    Put32(a, uint32_t(h));
    Put16(a, 1);
    Put16(a, 24);
    Put32(a, 0);
    Put32(a, nData);
    // Pixels per metre, about 72 per inch.
    Put32(a, 2835);
    Put32(a, 2835);
    Put32(a, 0);
    Put32(a, 0);
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const RGB& c = aPixels[size_t(y) * w + x];
            // BMP stores blue first.
            a.push_back(uint8_t(c.b));
            a.push_back(uint8_t(c.g));
            a.push_back(uint8_t(c.r));
        }
        for (uint32_t i = uint32_t(w) * 3; i < nStride; i++)
            a.push_back(0);
    }
    FILE* pFile = fopen(sPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bOk = fwrite(a.data(), 1, a.size(), pFile) == a.size();
    return fclose(pFile) == 0 && bOk;
}

// 0 gives a and 256 gives b. The division drops the fraction: from 0 to 255 at 128 gives 127.
inline RGB Mix(RGB a, RGB b, int nOf256)
{
    return {a.r + (b.r - a.r) * nOf256 / 256, a.g + (b.g - a.g) * nOf256 / 256,
            a.b + (b.b - a.b) * nOf256 / 256};
}

} // namespace toolpic
