// Sprite definition files: read through the sprite stock over a fixed picture, then a sprite
// made from them placed, animated through every animation and hit-tested.
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzPutPicture("p.bmp");
    // The picture line comes first, so the file's own "bmp" keys (first match wins) never
    // name a missing picture, which is fatal by design.
    FuzzPutText("in.spr",
                "bmp = \"p.bmp\"\n" + std::string(reinterpret_cast<const char*>(pData), nSize));
    for (int bDouble = 0; bDouble < 2; bDouble++) {
        ZQSPRITE spr;
        if (!spr.Load(u"in.spr", 0, bDouble))
            continue;
        spr.x = 10;
        spr.y = 10;
        spr.GetRect(0, 0);
        spr.IsHit(10, 10, 0, 0);
        spr.IsHit(11, 13, 0, 0);
        for (int a = 0; a < spr.pBase->lAnims.GetCount() && a < 8; a++) {
            spr.SetAnimation(spr.pBase->lAnims[a].pName);
            for (int nTick = 0; nTick < 300; nTick++)
                spr.Animate();
            spr.StopAnimation();
            spr.Animate();
        }
    }
    return 0;
}
