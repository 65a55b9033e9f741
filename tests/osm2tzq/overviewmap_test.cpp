// The shipped maps as the map view draws them around Vaduz: the detail map alone draws the
// country up to the scale where its areas stop, and with the overview map beside it the country
// is drawn further out as well. Frames come from zq_maptool render, which opens the maps with
// the program's map list and draws them with its main screen and shipped styles.
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct RGB {
    int r, g, b;
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct FRAME {
    int w = 0, h = 0;
    std::vector<RGB> aPixels; // top row first
    const RGB& At(int x, int y) const { return aPixels[size_t(y) * size_t(w) + size_t(x)]; }
};

// The tool's 24-bit BMP: 54 header bytes, rows bottom-up, blue first, padded to 4 bytes.
bool ReadBmp(const std::string& sPath, FRAME* pFrame)
{
    std::string s = ZQReadFileText(sPath);
    if (s.size() < 54 || s[0] != 'B' || s[1] != 'M')
        return false;
    auto word = [&](size_t n) {
        return uint32_t(uint8_t(s[n])) | uint32_t(uint8_t(s[n + 1])) << 8 |
               uint32_t(uint8_t(s[n + 2])) << 16 | uint32_t(uint8_t(s[n + 3])) << 24;
    };
    pFrame->w = int(word(18)), pFrame->h = int(word(22));
    size_t nRow = (size_t(pFrame->w) * 3 + 3) & ~size_t(3);
    if (s.size() < 54 + nRow * size_t(pFrame->h))
        return false;
    pFrame->aPixels.resize(size_t(pFrame->w) * size_t(pFrame->h));
    for (int y = 0; y < pFrame->h; y++) {
        const char* p = s.data() + 54 + nRow * size_t(pFrame->h - 1 - y);
        for (int x = 0; x < pFrame->w; x++, p += 3)
            pFrame->aPixels[size_t(y) * size_t(pFrame->w) + size_t(x)] = {
                uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0])};
    }
    return true;
}

// The frame's drawn pixels (not the background of its corner), those of them that are wood
// green (only the detail map draws woods), and the box they lie in.
struct DRAWN {
    long nPixels = 0, nWood = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

DRAWN Drawn(const FRAME& f)
{
    DRAWN d;
    const RGB background = f.At(0, 0);
    for (int y = 0; y < f.h; y++) {
        for (int x = 0; x < f.w; x++) {
            const RGB& c = f.At(x, y);
            if (c == background)
                continue;
            d.nPixels++;
            if (c.g > c.r + 20 && c.g > c.b + 20)
                d.nWood++;
            d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
            d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
        }
    }
    return d;
}

TEST(OVERVIEWMAP, TheCountryIsDrawnAtEveryScaleUpToTheOverviewOnes)
{
    const std::string sDir = ZQMakeTempDir("overviewmap");
    struct CASE {
        int nScale;
        bool bOverview;
        bool bDrawn; // anything of the country
        bool bWood;  // the detail map's woods
    } aCases[] = {
        {80000, false, true, true},
        // Beyond 90000 the detail map's areas are not drawn: alone it leaves the screen empty.
        {100000, false, false, false},
        {80000, true, true, true},
        {100000, true, true, false},
        {300000, true, true, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nScale) + (c.bOverview ? " with the overview" : " alone"));
        const std::string sOut = sDir + "/frame.bmp";
        std::remove(sOut.c_str());
        std::string sCommand = std::string(ZQ_MAPTOOL) + " render " + ZQ_DEMO_MAP +
                               (c.bOverview ? std::string(" --map ") + ZQ_DEMO_OVERVIEW : "") +
                               " --lon 9.5228 --lat 47.1393 --scale " + std::to_string(c.nScale) +
                               " --size 240x320 --out " + sOut + " 2>" + sDir + "/render.err";
        ASSERT_EQ(std::system(sCommand.c_str()), 0) << ZQReadFileText(sDir + "/render.err");
        FRAME f;
        ASSERT_TRUE(ReadBmp(sOut, &f));
        ASSERT_EQ(f.w, 240);
        DRAWN d = Drawn(f);
        if (!c.bDrawn) {
            EXPECT_EQ(d.nPixels, 0);
            continue;
        }
        EXPECT_GT(d.nPixels, c.nScale > 200000 ? 10 : 100);
        EXPECT_EQ(d.nWood > 0, c.bWood) << d.nWood << " wood pixels";
        // Liechtenstein, 25 km from north to south, around the centre of the screen.
        EXPECT_GE(d.x0, 60) << "drawn left of the country";
        EXPECT_LE(d.x1, 180) << "drawn right of the country";
        EXPECT_GE(d.y0, 40) << "drawn above the country";
        EXPECT_LE(d.y1, 280) << "drawn below the country";
        EXPECT_LE(d.x0, 120);
        EXPECT_GE(d.x1, 120);
    }
}

} // namespace
