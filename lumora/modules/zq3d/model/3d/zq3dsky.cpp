/*
 * Places points on a half sphere once, then projects them into the frame each time they are drawn.
 * The owner sets nPoints, GeneratePoints fills aPoints, and Paint binds and clears the frame
 * before DrawPoints turns the points with the camera matrix. Both random sequences start from
 * constants, so field and shades repeat exactly.
 */
#include "lumora/modules/zq3d/model/3d/zq3dsky.h"

FXVEC SphereToVector(int nAzimuth, int nElevation, int32_t nFactor)
{
    int64_t se = ZQSin(nElevation), ce = ZQCos(nElevation);
    int64_t sa = ZQSin(nAzimuth), ca = ZQCos(nAzimuth);
    // Products of two 2.30 values to 16.16.
    int32_t x = int32_t((se * ca) >> 44);
    int32_t y = int32_t(-(ce >> 14));
    int32_t z = int32_t((((se * sa) >> 44) * nFactor));
    return FXVEC(x, y, z);
}

ZQ3DSKY::ZQ3DSKY(int nFlags) : nMode(nFlags), nPoints(0) {}

ZQ3DSKY::~ZQ3DSKY()
{
    Clear();
}

void ZQ3DSKY::Clear()
{
    // nPoints goes too, so the owner must set it again before another GeneratePoints.
    aPoints.clear();
    nPoints = 0;
}

// The generator of the point field and its shades: the classic linear congruential one.
static uint32_t NextRandom(uint32_t& nState)
{
    nState = nState * 214013u + 2531011u;
    return (nState >> 16) & 0x7FFF;
}

void ZQ3DSKY::GeneratePoints()
{
    if (!(nMode & MODE_POINTS) || nPoints <= 0)
        return;
    aPoints.resize(size_t(nPoints));
    uint32_t nState = 1234;
    for (FXVEC& p : aPoints) {
        uint32_t r1 = NextRandom(nState), r2 = NextRandom(nState);
        // Both angles stay in 0..2047, under half a turn, so neither sine is negative and z is
        // never below 0.
        p = SphereToVector(int(r1 * 2048 / 32768), int(r2 * 2048 / 32768), 1);
    }
}

void ZQ3DSKY::Paint(ZQLAYER*, ZQPIXEL* pFrame, ZQPAINTDATA* pPaint, ZQ3DCAMERA* pCamera)
{
    if (!pCamera)
        return;
    pCamera->SetFrameBuffer(pFrame);
    pCamera->ClearViewport();
    if (nMode & MODE_POINTS)
        DrawPoints(pPaint, pCamera);
}

void ZQ3DSKY::Draw(ZQ3DSCENE*, ZQ3DCAMERA* pCamera)
{
    DrawPoints(nullptr, pCamera);
}

void ZQ3DSKY::DrawPoints(ZQPAINTDATA*, ZQ3DCAMERA* pCamera)
{
    if (!pCamera || !pCamera->Target.pFrame)
        return;
    const ZQ3DTARGET& t = pCamera->Target;
    const int32_t* m = pCamera->mCamera.m;
    int nCenterX = (t.nClipLeft + t.nClipRight) / 2, nCenterY = (t.nClipTop + t.nClipBottom) / 2;
    uint32_t nState = 4567;
    auto Plot = [&](int x, int y, ZQPIXEL c) {
        // The renderer's own row stride: a frame wider than 240 pixels gets its points where
        // they belong.
        if (x >= t.nClipLeft && x < t.nClipRight && y >= t.nClipTop && y < t.nClipBottom)
            t.pFrame[int64_t(y) * t.nPitch + x] = c;
    };
    for (size_t i = 0; i < aPoints.size(); i++) {
        // Drawn before the range test, so a skipped point still uses up its shade and the others
        // keep theirs as the camera turns.
        uint32_t r = NextRandom(nState);
        const FXVEC& p = aPoints[i];
        int32_t v[3];
        for (int k = 0; k < 3; k++)
            v[k] = (m[3 * k] >> 22) * (p.x >> 8) + (m[3 * k + 1] >> 22) * (p.y >> 8) +
                   (m[3 * k + 2] >> 22) * (p.z >> 8);
        // The limit bounds the offset from the centre: 26040 * 151 >> 15 is 119, and -26040 gives
        // -120.
        if (v[0] < -26040 || v[0] > 26040 || v[1] < -26040 || v[1] > 26040)
            continue;
        // A point behind the camera is mirrored through the centre instead of dropped, so half a
        // sphere serves every direction.
        int nFactor = v[2] < 0 ? -151 : 151;
        int x = int16_t(nCenterX + ((v[0] * nFactor) >> 15));
        int y = int16_t(nCenterY + ((v[1] * nFactor) >> 15));
        // r >> 11 is 0..15 and 0x0841 is one grey step in RGB565, giving 0x7BCF up to 0xF79E
        // without overflow.
        ZQPIXEL c = ZQPIXEL((r >> 11) * 0x0841 + 0x7BCF);
        Plot(x, y, c);
        // Indices 0, 1, 4, 5 and so on become 2x2 blocks; 2, 3, 6, 7 stay single pixels.
        if (!(i & 2)) {
            Plot(x + 1, y, c);
            Plot(x, y + 1, c);
            Plot(x + 1, y + 1, c);
        }
    }
}
