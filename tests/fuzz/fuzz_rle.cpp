// Run-length pictures: a file's payload checked at load, then every use of the picture:
// pixel lookups, a private copy and the blitter at several positions and phases.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/rle/rle.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstring>
#include <new>
#include <vector>

// Builds the picture twice from one input, without and with LOAD_DOUBLE, and a rejected build
// moves on to the next pass. An accepted bitmap is sampled, cloned, then attached to a sprite and
// drawn into a small frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize < size_t(RLE_HEADER_SIZE) || nSize > (4u << 20))
        return 0;
    // The low byte comes first: 0x34 0x12 gives 0x1234, and no result is negative.
    auto Word = [&](int n) { return int(pData[n] | pData[n + 1] << 8); };
    for (DWORD nFlags : {DWORD(0), DWORD(LOAD_DOUBLE)}) {
        int nPayload = int(nSize) - RLE_HEADER_SIZE;
        // A header-only input has a payload of 0 bytes but still gets a one-byte buffer.
        BYTE* pPayload = new (std::nothrow) BYTE[nPayload > 0 ? nPayload : 1];
        if (!pPayload)
            return 0;
        memcpy(pPayload, pData + RLE_HEADER_SIZE, size_t(nPayload));
        ZQBITMAP* pBmp =
            ZQRleCreate(WORD(Word(2)), Word(4), Word(6), Word(8), pPayload, nPayload, nFlags);
        if (!pBmp)
            continue;
        // The steps cap the lookups at 8 by 8 however large the picture: height 100 steps by 13
        // and reads rows 0 to 91.
        for (int y = 0; y < pBmp->SizeY; y += 1 + pBmp->SizeY / 8)
            for (int x = 0; x < pBmp->SizeX; x += 1 + pBmp->SizeX / 8)
                pBmp->GetPixel(x, y);
        delete pBmp->Clone();
        ZQSPRITE spr;
        spr.AttachBitmap(pBmp);
        // Height 9 gives stripes of 4 rows for the two phases; height 1 stays unstriped.
        spr.pBase->Stripes = pBmp->SizeY > 1 ? pBmp->SizeY / 2 : 0;
        spr.SizeY = spr.pBase->Stripes ? spr.pBase->Stripes : pBmp->SizeY;
        std::vector<ZQPIXEL> aFrame(64 * 48, 0x1234);
        ZQPAINTDATA paint{};
        paint.pPixels = aFrame.data();
        paint.nRowStep = 64 * 2;
        paint.nXStep = 2;
        ZQBLITCLIP clip{};
        // The clip matches the 64 by 48 frame exactly, so pixels drawn past it would leave the
        // vector.
        clip.nRight = 64;
        clip.nBottom = 48;
        for (int nPhase : {0, 1}) {
            spr.SetPhase(nPhase);
            for (DWORD nSpriteFlags :
                 {DWORD(0), DWORD(ALPHA_PIXEL | GRAB_CENTER), DWORD(BLT_DYNAMIC)}) {
                spr.Flags = nSpriteFlags;
                // From here, an uncentred picture wider than 44 or taller than 38 crosses the
                // clip's edge.
                spr.x = 20;
                spr.y = 10;
                ZQRleBlit(&paint, &spr, &clip);
                spr.IsHit(20, 10, 0, 0);
            }
        }
    }
    return 0;
}
