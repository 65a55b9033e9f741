// The display's presenting half: a shadow copy of what the main window shows, and (with a
// real video driver) an RGB565 texture updated one rectangle at a time.
#include "lumora/platform/linux/zqdisplay.h"

#include "lumora/platform/zqmemory.h"

#include <cstring>

struct ZQOSSURFACE {
    int nWidth, nHeight;
    ZQPIXEL* pPresented; // width x height, top-down; what the window shows
};

ZQOSSURFACE* ZQOSSurfaceCreate(int nWidth, int nHeight)
{
    ZQOSSURFACE* pSurface = static_cast<ZQOSSURFACE*>(ZQCalloc(1, sizeof(ZQOSSURFACE)));
    if (!pSurface)
        return nullptr;
    pSurface->nWidth = nWidth;
    pSurface->nHeight = nHeight;
    pSurface->pPresented =
        static_cast<ZQPIXEL*>(ZQCalloc(size_t(nWidth) * size_t(nHeight), sizeof(ZQPIXEL)));
    if (!pSurface->pPresented) {
        ZQFree(pSurface);
        return nullptr;
    }
    // FIXME: size and centre the main window and create its texture once the shell's
    // window lands.
    return pSurface;
}

void ZQOSSurfaceDestroy(ZQOSSURFACE* pSurface)
{
    if (!pSurface)
        return;
    ZQFree(pSurface->pPresented);
    ZQFree(pSurface);
}

void ZQOSSurfacePresent(ZQOSSURFACE* pSurface, const ZQPIXEL* pPixels, int nRowStep,
                        const ZQRECT* aRects, int nRects)
{
    if (!pSurface)
        return;
    ZQRECT rcSurface{0, 0, pSurface->nWidth, pSurface->nHeight};
    for (int i = 0; i < nRects; i++) {
        ZQRECT r = aRects[i];
        r.left = r.left > 0 ? r.left : 0;
        r.top = r.top > 0 ? r.top : 0;
        r.right = r.right < rcSurface.right ? r.right : rcSurface.right;
        r.bottom = r.bottom < rcSurface.bottom ? r.bottom : rcSurface.bottom;
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        size_t nBytes = size_t(r.right - r.left) * sizeof(ZQPIXEL);
        for (int y = r.top; y < r.bottom; y++) {
            const BYTE* pSource = reinterpret_cast<const BYTE*>(pPixels) + ptrdiff_t(y) * nRowStep +
                                  ptrdiff_t(r.left) * sizeof(ZQPIXEL);
            memcpy(pSurface->pPresented + size_t(y) * pSurface->nWidth + r.left, pSource, nBytes);
        }
    }
}

const ZQPIXEL* ZQOSSurfaceGetPresented(const ZQOSSURFACE* pSurface)
{
    return pSurface ? pSurface->pPresented : nullptr;
}
