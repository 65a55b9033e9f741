// A full repaint of a frame (a solid layer, then three frame-sized sprites: opaque,
// colour-keyed and constant alpha) against one memcpy of the frame, the floor any repaint
// has to pay. Medians of alternating rounds; only the ratios mean anything.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/modules/layers/fade/zqlayer_fade.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/layers/zqlayer_solid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// Times whole-frame painting at two screen sizes and prints each result as a multiple of a memcpy.
// A SCENE owns the frame, the copy's destination, the solid layer and the sprites, and its methods
// are the pieces of work that main passes to Time. The first table sets the layer's own sprite
// blitting beside the scalar rows, the second the fast and scalar forms of the two fade rows.
// Within a round the variants run one after another on the same frame, so a change in machine load
// tends to reach them all.
typedef std::chrono::steady_clock CLOCK;

// Exists so that SCENE has a layer to call BlitSprite on; its own Paint draws nothing.
class SPRITELAYER : public ZQLAYER
{
public:
    void Paint(ZQPAINTDATA*) override {}
};

ZQBITMAP* RandomBitmap(int nWidth, int nHeight, int nKeyEvery, std::mt19937& rng)
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(nWidth, nHeight, false);
    // With nKeyEvery 0 the test stops before the modulo, which would otherwise divide by zero, and
    // all pixels are random. With 3, about one pixel in three becomes 0xF81F.
    for (int i = 0; i < nWidth * nHeight; ++i)
        pBmp->pData[i] = nKeyEvery && rng() % nKeyEvery == 0 ? ZQPIXEL(0xF81F) : ZQPIXEL(rng());
    return pBmp;
}

struct SCENE {
    // Must stay ahead of aFrame, whose size is computed from these members during construction;
    // aCopy in turn takes its size from aFrame.
    int nWidth, nHeight;
    std::vector<ZQPIXEL> aFrame, aCopy;
    ZQSOLIDLAYER solid;
    SPRITELAYER layer;
    ZQSPRITE aSprites[3];

    SCENE(int nNewWidth, int nNewHeight)
        : nWidth(nNewWidth), nHeight(nNewHeight), aFrame(size_t(nWidth) * nHeight),
          aCopy(aFrame.size())
    {
        std::mt19937 rng(5);
        // One entry per sprite, in painting order: opaque, colour-keyed, constant alpha.
        static const DWORD aFlags[3] = {0, TRANS_COLOR, ALPHA_LAYER};
        for (int i = 0; i < 3; ++i) {
            // Just the colour-keyed sprite, index 1, gets the extra key pixels.
            aSprites[i].AttachBitmap(RandomBitmap(nWidth, nHeight, i == 1 ? 3 : 0, rng));
            aSprites[i].Flags = aFlags[i];
            aSprites[i].nAlpha = 13;
        }
        solid.SetColor(0x39E7);
    }
    ZQPAINTDATA Paint()
    {
        // The row pitch is in bytes: 800 pixels of two bytes make 1600.
        return ZQPAINTDATA{16, 2, nWidth * 2, aFrame.data(), ZQRECT{0, 0, nWidth, nHeight}};
    }
    void Repaint()
    {
        ZQPAINTDATA paint = Paint();
        solid.Paint(&paint);
        ZQBLITCLIP clip = {0, 0, 0, 0, nWidth, nHeight};
        for (ZQSPRITE& spr : aSprites) {
            // Built anew for each sprite, so nothing an earlier paint call changed in it carries
            // over.
            paint = Paint();
            layer.BlitSprite(&paint, &spr, &clip);
        }
    }
    // The same work through the scalar rows, for comparison.
    void RepaintScalar()
    {
        ZQPAINTDATA paint = Paint();
        solid.Paint(&paint);
        for (ZQSPRITE& spr : aSprites) {
            // Picks the row variant from the sprite's own flags, so both repaints handle the same
            // three cases.
            DWORD nVariant = spr.Flags & BLIT_VARIANT_MASK;
            const ZQPIXEL* pSrc = spr.pBase->pBmp->pData;
            // Bitmap and frame have the same width, so row y starts at y * nWidth in both.
            for (int y = 0; y < nHeight; ++y)
                ZQBlitUnscaledRow(nVariant, pSrc + size_t(y) * nWidth, nullptr,
                                  &aFrame[size_t(y) * nWidth], nWidth, spr.nAlpha, false);
        }
    }
    // At 800x480 with two-byte pixels this moves 768,000 bytes.
    void Copy() { memcpy(aCopy.data(), aFrame.data(), aFrame.size() * sizeof(ZQPIXEL)); }
    // The fade layer over the whole frame, both modes, through the rows it paints with.
    void Fade(bool bFast)
    {
        // Works in place, so each call fades what the last one left. The frame starts as zeros,
        // because the fade table's scene is never repainted.
        for (int y = 0; y < nHeight; ++y)
            ZQFadeBlendRow(&aFrame[size_t(y) * nWidth], nWidth, 0x5ACB, 13, bFast);
    }
    void Divide(bool bFast)
    {
        for (int y = 0; y < nHeight; ++y)
            ZQFadeDivideRow(&aFrame[size_t(y) * nWidth], nWidth, 1, 2, 2, bFast);
    }
};

template <class F> double Time(F f)
{
    CLOCK::time_point start = CLOCK::now();
    f();
    return std::chrono::duration<double, std::micro>(CLOCK::now() - start).count();
}

// Takes a copy because it sorts. The list must not be empty. With 41 samples it returns index 20,
// the true middle; an even count would give the upper of the two middle values.
double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

} // namespace

int main()
{
    printf("%-10s %12s %12s %12s %10s %10s\n", "frame", "memcpy us", "repaint us", "scalar us",
           "repaint:", "scalar:");
    static const int aSizes[][2] = {{800, 480}, {480, 272}};
    for (const auto& size : aSizes) {
        SCENE scene(size[0], size[1]);
        std::vector<double> aCopy, aRepaint, aScalar;
        // An odd number of rounds gives a single middle value, and a few slow ones, such as a
        // first round on cold memory, hardly move it.
        for (int r = 0; r < 41; ++r) {
            aCopy.push_back(Time([&] { scene.Copy(); }));
            aRepaint.push_back(Time([&] { scene.Repaint(); }));
            aScalar.push_back(Time([&] { scene.RepaintScalar(); }));
        }
        double fCopy = Median(aCopy), fRepaint = Median(aRepaint), fScalar = Median(aScalar);
        char szFrame[16];
        snprintf(szFrame, sizeof(szFrame), "%dx%d", size[0], size[1]);
        printf("%-10s %12.1f %12.1f %12.1f %9.1fx %9.1fx  (x one memcpy of the frame)\n", szFrame,
               fCopy, fRepaint, fScalar, fRepaint / fCopy, fScalar / fCopy);
    }
    printf("\n%-16s %6s %12s %12s %10s %10s\n", "fade", "memcpy", "fast us", "scalar us",
           "fast:", "scalar:");
    for (const auto& size : aSizes) {
        SCENE scene(size[0], size[1]);
        // Mode 0 blends and mode 1 divides. Both use one scene, so dividing starts from the frame
        // that blending left.
        for (int nMode = 0; nMode < 2; ++nMode) {
            std::vector<double> aCopy, aFast, aScalar;
            for (int r = 0; r < 41; ++r) {
                aCopy.push_back(Time([&] { scene.Copy(); }));
                aFast.push_back(Time([&] { nMode ? scene.Divide(true) : scene.Fade(true); }));
                aScalar.push_back(Time([&] { nMode ? scene.Divide(false) : scene.Fade(false); }));
            }
            double fCopy = Median(aCopy), fFast = Median(aFast), fScalar = Median(aScalar);
            char szFrame[32];
            snprintf(szFrame, sizeof(szFrame), "%s %dx%d", nMode ? "divide" : "blend", size[0],
                     size[1]);
            printf("%-16s %6.1f %12.1f %12.1f %9.1fx %9.1fx  (x one memcpy of the frame)\n",
                   szFrame, fCopy, fFast, fScalar, fFast / fCopy, fScalar / fCopy);
        }
    }
    // The ratios are for reading and don't affect the exit code.
    return 0;
}
