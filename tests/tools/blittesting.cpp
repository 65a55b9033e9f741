/*
 * Builds the inputs of a blit test by hand: a bitmap filled pixel by pixel from functions, a
 * sprite around it, and a clip as large as the frame's picture.
 */
#include "tests/tools/blittesting.h"

std::unique_ptr<ZQSPRITE> MakeSprite(ZQBITMAP* pBmp, DWORD nFlags, int x, int y)
{
    std::unique_ptr<ZQSPRITE> pSpr(new ZQSPRITE);
    pSpr->AttachBitmap(pBmp);
    pSpr->Flags = nFlags;
    pSpr->x = x;
    pSpr->y = y;
    return pSpr;
}

ZQBITMAP* MakeBitmap(int nWidth, int nHeight, ZQPIXEL (*pfnPixel)(int, int),
                     BYTE (*pfnAlpha)(int, int))
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(nWidth, nHeight, pfnAlpha != nullptr);
    for (int y = 0; y < nHeight; y++) {
        for (int x = 0; x < nWidth; x++) {
            pBmp->pData[y * nWidth + x] = pfnPixel(x, y);
            if (pfnAlpha)
                pBmp->pAlpha[y * nWidth + x] = pfnAlpha(x, y);
        }
    }
    return pBmp;
}

ZQBLITCLIP FullClip(const BLITFRAME& frame)
{
    // The extent is the picture's width, not the pitch, so each row's extra pixels stay outside.
    return ZQBLITCLIP{0, 0, 0, 0, frame.nWidth, frame.nHeight};
}
