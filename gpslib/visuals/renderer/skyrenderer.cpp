/*
 * Paints straight into the map layer's 16-bit target: one pass overwrites the frame with a flat
 * colour and may scatter stars over it, the other blends a fading band into the pixels already
 * there, so it has to run after them. Both take colours from the active profile, getting 0 when
 * there is none, and step down by the target's row length, which may differ from the visible
 * width. The star generator keeps its state in one file-wide variable.
 */
#include "gpslib/visuals/renderer/skyrenderer.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cmath>

static uint32_t nStarState = 1;

void StarRandomSeed(uint32_t nSeed)
{
    nStarState = nSeed;
}

int StarRandom()
{
    nStarState = nStarState * 1103515245u + 12345u;
    // Bits 16 to 30 are used because the low bits of such a generator repeat after few steps.
    return int((nStarState >> 16) & 0x7FFF);
}

static ZQPIXEL ProfileColor(const char* szName, char cKey)
{
    const COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    if (!pProfile)
        return 0;
    return szName ? pProfile->GetColor(szName) : pProfile->GetColorByKey(cKey);
}

void BACKGROUNDRENDERER::Draw(ACTLAYER*)
{
    ZQMAPLAYER* pLayer = pMapLayer;
    ZQPIXEL* pPixels = pLayer->pTargetPixels;
    const int w = pLayer->ZQVECTORLAYER::nW, h = pLayer->ZQVECTORLAYER::nH;
    if (!pPixels || w <= 0 || h <= 0)
        return;
    const int nRow = pLayer->TargetRowPixels();
    const bool bSpace = pLayer->GetViewMode() == MAPVIEW_2D && GetDebugOptions()->smart_2d_active;
    const ZQPIXEL c = bSpace ? ProfileColor("space", 0) : ProfileColor(nullptr, '0');
    const int nPixels = w * h;
    if (nRow == w) {
        // Whole blocks, then the pixels after the last whole block, which would otherwise keep
        // the last frame's colours.
        const int nBlocks = nPixels / FILLBLOCK_PIXELS;
        FillBlocks(pPixels, c, nBlocks);
        std::fill(pPixels + nBlocks * FILLBLOCK_PIXELS, pPixels + nPixels, c);
    } else {
        for (int y = 0; y < h; y++)
            std::fill(pPixels + ptrdiff_t(y) * nRow, pPixels + ptrdiff_t(y) * nRow + w, c);
    }
    if (!bSpace)
        return;
    // The same pattern every frame, moved one pixel along the buffer per 1/8 degree of the
    // centre's longitude.
    const ZQPIXEL nStar = ProfileColor("stars", 0);
    StarRandomSeed(0);
    int nPos = pLayer->gcCenter.x >> 20;
    // Brings western longitudes from -1440..-1 to 0..1439: -90 degrees gives -720, hence 720.
    if (pLayer->gcCenter.x < 0)
        nPos += 1440;
    // nPos + nLeft stays equal to nPixels, so stopping once nLeft reaches 0 keeps every star
    // inside the frame.
    int nLeft = nPixels - nPos;
    for (;;) {
        const int nStep = StarRandom() % 1000 + 1000;
        nPos += nStep;
        nLeft -= nStep;
        if (nLeft <= 0)
            break;
        pPixels[ptrdiff_t(nPos / w) * nRow + nPos % w] = nStar;
    }
    // Without this, the next user of the shared generator would continue the star field's fixed
    // sequence.
    StarRandomSeed(ZQOSGetTickCount());
}

void HAZERENDERER::Draw(ACTLAYER*)
{
    ZQMAPLAYER* pLayer = pMapLayer;
    ZQPIXEL* pPixels = pLayer->pTargetPixels;
    const int w = pLayer->ZQVECTORLAYER::nW, h = pLayer->ZQVECTORLAYER::nH;
    if (!pPixels || w <= 0)
        return;
    const int nRow = pLayer->TargetRowPixels();
    const ZQPIXEL c = ProfileColor("hazecolor", 0);
    int y0 = h / 2 + pLayer->nHorizon;
    int y1 = y0 + int(200 * std::cos(pLayer->dTiltRad));
    y0 = std::max(y0, 0);
    y1 = std::min(y1, h);
    if (y1 <= y0)
        return;
    const int hr = (c >> 8) & 0xF8, hg = (c >> 3) & 0xFC, hb = (c << 3) & 0xF8;
    for (int y = y0; y < y1; y++) {
        // The first row gets 255; in a band of 100 rows the 51st gets 50 * 255 / 100 = 127 and the
        // last 2. The ends are already clipped, so the fade fits the visible rows.
        const int a = std::max((y1 - y) * 255 / (y1 - y0), 0), b = 255 - a;
        const int ar = hr * a, ag = hg * a, ab = hb * a;
        // Pixel by pixel in 16 bits: any width, any alignment.
        ZQPIXEL* p = pPixels + ptrdiff_t(y) * nRow;
        for (int x = 0; x < w; x++) {
            const ZQPIXEL v = p[x];
            const int r = std::min(((v >> 8) & 0xF8) * b + ar, 0xFF00);
            const int g = std::min(((v >> 3) & 0xFC) * b + ag, 0xFF00);
            const int bl = std::min(((v << 3) & 0xF8) * b + ab, 0xFF00);
            p[x] =
                ZQPIXEL((((r / 256) & 0xF8) << 8) | (((g / 256) & 0xFC) << 3) | ((bl / 256) >> 3));
        }
    }
}
