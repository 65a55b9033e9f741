// What the map view draws over every presented frame after the overlays: the scale bar and,
// while a route is being planned, its progress bar.
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"
#include "lumora/truetype/zqttffont.h"

#include <algorithm>

namespace
{
// Gives 0, black in the 16-bit pixel format, while no database is loaded or no profile is active,
// so callers need no check of their own.
ZQPIXEL ProfileColor(const char* szName)
{
    const COLORPROFILE* p = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    return p ? p->GetColor(szName) : 0;
}

// Pixels of the window buffer that a paint may write: the paint rectangle, in window
// coordinates, rows the paint's stride apart.
struct PAINTPIXELS {
    ZQPIXEL* pPixels;
    int nRow;
    ZQRECT rc;
    // Takes window coordinates; the rectangle's right and bottom are exclusive. Rows count from
    // the buffer's start, not from rc.top, and a null result tells the caller to skip the pixel.
    ZQPIXEL* At(int x, int y) const
    {
        if (x < rc.left || x >= rc.right || y < rc.top || y >= rc.bottom)
            return nullptr;
        return pPixels + ptrdiff_t(y) * nRow + x;
    }
};
} // namespace

// The layer owns these sprites. Clearing the pointers makes a second call harmless and leaves an
// empty slot that DrawScaleBar can test when a label isn't rendered.
void ZQMAPLAYER::FreeScaleLabels()
{
    for (int i = 0; i < 2; i++) {
        delete apScaleLabels[i];
        delete apScaleGlows[i];
        apScaleLabels[i] = apScaleGlows[i] = nullptr;
    }
}

int ZQMAPLAYER::IsNear3DView()
{
    // Doubled so that one threshold serves both resolutions: an nScale of 80 passes at normal
    // resolution, but counts as 160 and fails at double.
    const int s = IsDoubleResolution() ? nScale * 2 : nScale;
    return nViewMode == MAPVIEW_3D && s < 150 && nHorizon > -nLayerHeight;
}

void ZQMAPLAYER::DrawScaleBar(ZQPAINTDATA* pPaint)
{
    const int bVGA = IsDoubleResolution();
    if (ZQUILAYER::nZ >= 20000 || !bZoomControlShow || ZQVECTORLAYER::nH < nZoomControlY + 20 ||
        ZQVECTORLAYER::nW < nZoomControlX + 130)
        return;
    const int s = bVGA ? nScale * 2 : nScale;
    const int B = bVGA ? 256 : 128;
    char16_t szHalf[FORMAT_TEXT_CHARS] = {}, szWhole[FORMAT_TEXT_CHARS] = {};
    int D = 0;
    FormatScaleBar(s / 2, &D, szHalf, szWhole, 2000);
    // s is the distance that the full B pixels span and D the labelled one, so L is D in pixels: s
    // = 300, D = 200, B = 128 gives 85. The product is 64-bit because D * B may exceed an int. A
    // scale of 0 gives L = 0, which returns before the division by L below.
    const int L = s > 0 ? int(int64_t(D) * B / s) : 0;
    const int x0 = nZoomControlX, y0 = nZoomControlY + 8;
    const int nPos = x0 * 65536 + y0;
    // Text is rendered again only when the scale or the bar's position changes; other frames reuse
    // the sprites.
    if (s != nScaleBarScale || nPos != nScaleBarPos) {
        FreeScaleLabels();
        nScaleBarBuilds++;
        if (pFont) {
            const char16_t* apTexts[2] = {szHalf, szWhole};
            const int anX[2] = {x0 + L / 2, x0 + L};
            const int nGlow = bVGA ? 4 : 2;
            for (int i = 0; i < 2; i++) {
                int nBaseline = 0;
                ZQSPRITE* pText = pFont->RenderToSprite(
                    apTexts[i], bVGA ? 20 : 10, ProfileColor("zoomcolorfont"), &nBaseline, false);
                if (!pText)
                    continue;
                pText->SetPos(anX[i], y0 - pText->SizeY - 4, 0);
                ZQSPRITE* pGlow = MakeGlowSprite(pText, nGlow, ProfileColor("zoomcolorglow"));
                if (pGlow)
                    pGlow->SetPos(pText->x - nGlow, pText->y - nGlow, 0);
                apScaleLabels[i] = pText;
                apScaleGlows[i] = pGlow;
            }
            // Where the bar is short and the texts long ("1000km" beside "2000km") the half's
            // label runs into the whole's: the whole alone is read, the half is left out.
            ZQSPRITE* pHalf = apScaleLabels[0];
            ZQSPRITE* pWhole = apScaleLabels[1];
            // When s < D the whole's label isn't drawn, so the half must stay as the only text.
            // With L = 85 the labels start 42 and 85 pixels along; at a glow of 2 a half label 41
            // pixels wide is dropped.
            if (pHalf && pWhole && s >= D && pHalf->x + pHalf->SizeX + nGlow >= pWhole->x) {
                delete apScaleLabels[0];
                delete apScaleGlows[0];
                apScaleLabels[0] = apScaleGlows[0] = nullptr;
            }
        }
        nScaleBarScale = s;
        nScaleBarPos = nPos;
    }
    // When s < D, L exceeds B and the whole distance ends beyond the bar, so its label is left
    // out. Each glow goes down before its text, or it would cover the letters.
    if (s >= D) {
        if (apScaleGlows[1])
            BlitSprite(pPaint, apScaleGlows[1], nullptr);
        if (apScaleLabels[1])
            BlitSprite(pPaint, apScaleLabels[1], nullptr);
    }
    if (apScaleGlows[0])
        BlitSprite(pPaint, apScaleGlows[0], nullptr);
    if (apScaleLabels[0])
        BlitSprite(pPaint, apScaleLabels[0], nullptr);
    if (L < 1)
        return;
    // The bar is written into the paint buffer at the layer's place, inside the paint
    // rectangle only: on a double-resolution screen it is wider and deeper than the size test
    // above allows for.
    const PAINTPIXELS paint = {pPaint->pPixels, pPaint->nRowStep / 2, pPaint->rcClip};
    const ZQPIXEL c1 = ProfileColor("zoomcolor1"), c2 = ProfileColor("zoomcolor2");
    const int nRows = bVGA ? 16 : 8, nTop = bVGA ? 6 : 3;
    const int bx = ZQVECTORLAYER::nX + x0, by = ZQVECTORLAYER::nY + y0;
    for (int i = 0; i < B; i++) {
        // q is the quarter of L that column i lies in, and it goes on counting past L. A tick
        // stands where q changes: L = 85 gives columns 0, 22, 43, 64, 85 and 107.
        const int q = 4 * i / L;
        const bool bTick = i == 0 || q != 4 * (i - 1) / L;
        for (int j = bTick ? 0 : nTop; j < nRows; j++) {
            ZQPIXEL* p = paint.At(bx + i, by + j);
            if (!p)
                continue;
            ZQPIXEL c = c1;
            // Odd quarters are hollow, c2 framed by c1, and even ones solid c1. The last column is
            // always c1, which closes a hollow quarter cut off by the bar's end.
            if (!bTick && (q & 1)) {
                const bool bBorder =
                    bVGA ? (j == 6 || j == 7 || j == 14 || j == 15) : (j == 3 || j == 7);
                c = bBorder || i == B - 1 ? c1 : c2;
            }
            // Columns beyond the labelled distance are averaged with the picture beneath, channel
            // by channel, so the bar fades after L.
            if (i > L) {
                const int r = (((*p >> 8) & 0xF8) + ((c >> 8) & 0xF8)) / 2;
                const int g = (((*p >> 3) & 0xFC) + ((c >> 3) & 0xFC)) / 2;
                const int b = (((*p << 3) & 0xF8) + ((c << 3) & 0xF8)) / 2;
                c = ZQPIXEL(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3));
            }
            *p = c;
        }
    }
}

void ZQMAPLAYER::DrawSearchProgress()
{
    if (!pAlgorithm || !pAlgorithm->IsFindPathRunning() || !pTargetPixels)
        return;
    int nTotal = 0, nCurrent = -1, nPart = 0;
    pAlgorithm->GetFindPathProgress(&nTotal, &nCurrent, &nPart);
    // A search that reports no parts has no share to show.
    if (nCurrent < 0 || nTotal <= 0)
        return;
    // Progress in thousandths, with nPart as the thousandths done of the current part: part 1 of 4
    // at 500 gives 1500 / 4 = 375, which fills 37 of 100 columns or 75 of 200.
    const int p = (nCurrent * 1000 + std::max(nPart, 0)) / nTotal;
    const int bVGA = IsDoubleResolution();
    const int nBarW = bVGA ? 200 : 100, nBarH = bVGA ? 16 : 8;
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    const int nLeft = (W - nBarW) / 2, nTopRow = (H - nBarH) / 2;
    const int nFilled = bVGA ? p / 5 : p / 10;
    const int nRow = TargetRowPixels();
    // Within the layer and, on the window, within the paint rectangle.
    ZQRECT rc = {0, 0, W, H};
    // The target is addressed from the layer's corner but the paint rectangle is in window
    // coordinates, so the layer's origin is subtracted. The back frame needs only the layer's own
    // bounds. An empty intersection draws nothing.
    if (pPaintTarget && pTargetPixels != FramePixels(pBackFrame)) {
        rc.left = std::max(0, int(pPaintTarget->rcClip.left) - ZQVECTORLAYER::nX);
        rc.top = std::max(0, int(pPaintTarget->rcClip.top) - ZQVECTORLAYER::nY);
        rc.right = std::min(W, int(pPaintTarget->rcClip.right) - ZQVECTORLAYER::nX);
        rc.bottom = std::min(H, int(pPaintTarget->rcClip.bottom) - ZQVECTORLAYER::nY);
    }
    for (int i = 0; i < nBarW; i++) {
        const bool bTick = bVGA ? (i % 50 == 48 || i % 50 == 49 || i <= 1)
                                : (i == 0 || i == 24 || i == 49 || i == 74 || i == 99);
        const bool bEdge = bVGA ? (i <= 1 || i >= 198) : (i == 0 || i == 99);
        for (int j = bTick ? 0 : (bVGA ? 6 : 3); j < nBarH; j++) {
            const int x = nLeft + i, y = nTopRow + j;
            if (x < rc.left || x >= rc.right || y < rc.top || y >= rc.bottom)
                continue;
            const bool bInner = !bEdge && (bVGA ? (j >= 8 && j <= 13) : (j >= 4 && j <= 6));
            // Every bar pixel is averaged with the picture, towards red where filled and towards
            // black elsewhere: white keeps red 248 when filled and drops to 120 when not. Since
            // the result depends on what is already there, a second pass over the same pixels
            // would darken them further.
            const int t = bInner && i < nFilled ? 255 : 0;
            ZQPIXEL& px = pTargetPixels[ptrdiff_t(y) * nRow + x];
            const int r = (((px >> 8) & 0xF8) + t) / 2;
            const int g = ((px >> 3) & 0xFC) / 2;
            const int b = ((px << 3) & 0xF8) / 2;
            px = ZQPIXEL(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3));
        }
    }
}
