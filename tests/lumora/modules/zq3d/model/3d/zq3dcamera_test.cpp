// The 3D camera's projection and frustum slopes, and the fixed-point matrix and vector maths.
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"
#include "lumora/modules/zq3d/model/3d/zq3dmath.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct MathTables {
    // The constructor runs when theCameraTables below is initialised, before main, so the tables
    // are filled before a test body needs a rotation or a length.
    MathTables() { ZQInitMathTables(); }
};
const MathTables theCameraTables;

// The camera as the map's model renderer builds it: 240 x 320, near 1/8, factor 16.
std::unique_ptr<ZQ3DCAMERA> MakeCamera()
{
    return std::make_unique<ZQ3DCAMERA>(0, 320, 0, 240, 0, 0, 0x2000, 240, 16);
}

// The screen fields start at -999, which no clamp to the viewport gives, so a vertex that was
// never written would show. The flags start at zero because Project skips a vertex already marked
// PROJECTED.
ZQ3DVERTEX Vertex(int32_t x, int32_t y, int32_t z)
{
    ZQ3DVERTEX v;
    v.vPos = FXVEC(x, y, z);
    v.nScreenX = v.nScreenY = -999;
    v.nFlags = 0;
    v.nSpare = 0;
    return v;
}

bool SameMatrix(const ZQMATRIX& a, const ZQMATRIX& b)
{
    for (int i = 0; i < 9; i++)
        if (a.m[i] != b.m[i])
            return false;
    return true;
}

} // namespace

TEST(CAMERA3D, SetupCentresAndSlopes)
{
    auto pCam = MakeCamera();
    EXPECT_EQ(pCam->nCenterX, 120);
    EXPECT_EQ(pCam->nCenterY, 160);
    // A slope is the distance from centre to edge plus two pixels, over 120, in 16.16: (120 + 2) *
    // 65536 / 120 = 66628, slightly more than one. Top and bottom use the same divisor: 162 *
    // 65536 / 120 = 88473.
    EXPECT_EQ(pCam->nSlopeLeft, 122 * 65536 / 120);
    EXPECT_EQ(pCam->nSlopeRight, 122 * 65536 / 120);
    EXPECT_EQ(pCam->nSlopeTop, 162 * 65536 / 120);
    EXPECT_EQ(pCam->nSlopeBottom, 162 * 65536 / 120);
    EXPECT_EQ(pCam->nFar, 0x7FFFFFFF);
    EXPECT_EQ(pCam->Target.nPitch, 240);
    EXPECT_EQ(pCam->Target.pFrame, nullptr);
    EXPECT_NE(pCam->Target.pDepth, nullptr);
    EXPECT_EQ(pCam->Target.nClipRight, 240);
    EXPECT_EQ(pCam->Target.nClipBottom, 320);
    ZQMATRIX mId;
    ZQMatIdentity(mId);
    EXPECT_TRUE(SameMatrix(pCam->mCamera, mId));
}

TEST(CAMERA3D, ViewportOffCentreGivesFourSlopes)
{
    auto pCam = MakeCamera();
    // The arguments are top, bottom, left, right, then the centre's x and y. The left slope
    // becomes 42 * 65536 / 120 = 22937; the divisor stays 120 although the viewport is now 180
    // wide.
    pCam->SetViewport(10, 300, 20, 200, 60, 100, 0);
    EXPECT_EQ(pCam->nSlopeLeft, (60 - 20 + 2) * 65536 / 120);
    EXPECT_EQ(pCam->nSlopeRight, (200 - 60 + 2) * 65536 / 120);
    EXPECT_EQ(pCam->nSlopeTop, (100 - 10 + 2) * 65536 / 120);
    EXPECT_EQ(pCam->nSlopeBottom, (300 - 100 + 2) * 65536 / 120);
    EXPECT_EQ(pCam->Target.nClipLeft, 20);
    EXPECT_EQ(pCam->Target.nClipBottom, 300);
    // A centre outside the viewport gives a negative slope: a product, never a shift.
    pCam->SetViewport(0, 320, 0, 240, 250, 160, 0);
    // The distance is -8 pixels, and -8 * 65536 / 120 truncates to -4369.
    EXPECT_EQ(pCam->nSlopeRight, (240 - 250 + 2) * 65536 / 120);
}

TEST(CAMERA3D, ProjectionAndItsClamp)
{
    struct CASE {
        int32_t x, y, z;
        int32_t nSX, nSY;
        const char* szWhy;
    };
    // A coordinate is the centre plus 256 * x / z: x = 0x4000 at z = 0x10000 gives 120 + 64 = 184,
    // and y = -0x2000 gives 160 - 32 = 128. Right and bottom are exclusive, so the clamp ends at
    // 239 and 319.
    static const CASE aCases[] = {
        {0, 0, 0x10000, 120, 160, "on the axis: the centre"},
        {0x10000 / 4, -0x10000 / 8, 0x10000, 184, 128, "x/z = 1/4 lands 64 pixels right"},
        {0x10000, 0, 0x10000, 239, 160, "beyond the right edge: right - 1"},
        {-0x10000, 0, 0x10000, 0, 160, "left of the left edge: left"},
        {0, 0x10000, 0x10000, 120, 319, "below the bottom: bottom - 1"},
        {0, -0x10000, 0x10000, 120, 0, "above the top: top"},
        {-0x100, 0, 0x20000, 120, 160, "truncated towards zero: -0.5 pixel is the centre"},
        {0x10000, 0x10000, 0, 239, 319, "no depth: no division by zero, pinned to the edge"},
        {0x7FFFFFFF, 0, 0x10000, 239, 160, "a product beyond 32 bits still clamps"},
    };
    auto pCam = MakeCamera();
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQ3DVERTEX v = Vertex(c.x, c.y, c.z);
        pCam->ProjectVertex(v);
        EXPECT_EQ(v.nScreenX, c.nSX);
        EXPECT_EQ(v.nScreenY, c.nSY);
    }
}

TEST(CAMERA3D, ProjectingTwiceChangesNothing)
{
    auto pCam = MakeCamera();
    ZQ3DVERTEX v = Vertex(0x4000, 0x2000, 0x10000);
    pCam->Project(v);
    EXPECT_EQ(v.nFlags & ZQ3DVERTEX::PROJECTED, ZQ3DVERTEX::PROJECTED);
    int32_t nX = v.nScreenX, nY = v.nScreenY;
    // The first projection gave 120 + 64 = 184. With the centre moved to 30 the flag makes Project
    // keep 184, while ProjectVertex ignores the flag and gives 94. After moving the view, a
    // vertex's flag must be cleared before Project will place it again.
    pCam->SetViewport(0, 320, 0, 240, 30, 40, 0);
    pCam->Project(v);
    EXPECT_EQ(v.nScreenX, nX);
    EXPECT_EQ(v.nScreenY, nY);
    pCam->ProjectVertex(v); // the unconditional form sees the moved centre
    EXPECT_NE(v.nScreenX, nX);
}

TEST(CAMERA3D, ViewportBeyondTheDepthBufferIsFatal)
{
    auto pCam = MakeCamera();
    pCam->SetViewport(0, 320, 0, 240, 120, 160, 0); // the rows it was built with
    // Bottom 320 is accepted and 321 refused, so this camera has 321 depth rows. EXPECT_DEATH runs
    // the call in a child process and searches its error output for the condition's text, so
    // rewording the assertion breaks the test.
    EXPECT_DEATH(pCam->SetViewport(0, 321, 0, 240, 120, 160, 0), "nBottom < nDepthRows");
}

TEST(CAMERA3D, SettersAndNodeDefaults)
{
    FXVEC v(1, 2, 3);
    v.SetX(-4);
    v.SetY(5);
    v.SetZ(-6);
    EXPECT_EQ(v.GetX(), -4);
    EXPECT_EQ(v.GetY(), 5);
    EXPECT_EQ(v.GetZ(), -6);
    FXVEC64 w;
    w.Set(int64_t(1) << 40, -7, 8);
    auto pCam = MakeCamera();
    EXPECT_EQ(pCam->bInScene, 0);
    EXPECT_EQ(pCam->pNext, nullptr);
    pCam->SetPos(w);
    EXPECT_EQ(pCam->vPos.GetX(), int64_t(1) << 40);
    EXPECT_EQ(pCam->vPos.GetY(), -7);
    // The answer 1 keeps a node in its scene; ZQ3DSCENE::Update deletes nodes that answer 0.
    EXPECT_EQ(pCam->Update(nullptr, nullptr), 1);
    // Starting at 9 tells a written zero from an untouched variable.
    int nResult = 9;
    EXPECT_EQ(pCam->QueryValue(3, &nResult), &nResult);
    EXPECT_EQ(nResult, 0);
}

TEST(CAMERA3D, OrientationOfTheMapRendererIsTheIdentity)
{
    auto pCam = MakeCamera();
    // With a = z and b = -y the columns are a x b = x, -b = y and a = z, hence the identity.
    pCam->SetOrientation(FXVEC(0, 0, 0x10000), FXVEC(0, -0x10000, 0));
    ZQMATRIX mId;
    ZQMatIdentity(mId);
    EXPECT_TRUE(SameMatrix(pCam->mCamera, mId));
    // Looking along x with z up: columns a x b, -b, a.
    pCam->SetOrientation(FXVEC(0x10000, 0, 0), FXVEC(0, 0, 0x10000));
    FXVEC c0, c1, c2;
    ZQMatColumn(c0, pCam->mCamera, 0);
    ZQMatColumn(c1, pCam->mCamera, 1);
    ZQMatColumn(c2, pCam->mCamera, 2);
    EXPECT_EQ(c0.y, -0x10000); // x cross z = -y
    EXPECT_EQ(c1.z, -0x10000);
    EXPECT_EQ(c2.x, 0x10000);
}

TEST(CAMERA3D, MatrixProductsAndIdentity)
{
    ZQMATRIX mId, a, b, r;
    ZQMatIdentity(mId);
    ZQRotZ(a, 300);
    ZQRotX(b, 1000);
    ZQMatMul(r, mId, a);
    EXPECT_TRUE(SameMatrix(r, a));
    ZQMatMul(r, a, mId);
    EXPECT_TRUE(SameMatrix(r, a));
    // r = b * a: applying r is applying a, then b.
    ZQMatMul(r, a, b);
    FXVEC v(0x10000, 0x8000, -0x4000), w = v;
    v.Transform(r);
    w.Transform(a).Transform(b);
    // Two transforms in turn round twice and the product rounds differently, so the results agree
    // only to a few 1/65536.
    EXPECT_NEAR(v.x, w.x, 4);
    EXPECT_NEAR(v.y, w.y, 4);
    EXPECT_NEAR(v.z, w.z, 4);
    // The product written over one of its factors.
    ZQMATRIX c = a;
    ZQMatMul(c, c, b);
    EXPECT_TRUE(SameMatrix(c, r));
    // A rotation's transpose is its inverse.
    ZQMATRIX t;
    ZQMatTranspose(t, a);
    ZQMatMul(r, a, t);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(r.m[i], mId.m[i], 8) << i;
    ZQMatTranspose(t);
    EXPECT_TRUE(SameMatrix(t, a));
    EXPECT_NEAR(ZQMatRowLength(a.m), 1.0, 1e-6);
}

TEST(CAMERA3D, RowsAndColumnsConvertBetween16And30)
{
    ZQMATRIX m;
    ZQMatFromRows(m, FXVEC(0x10000, -0x8000, 0), FXVEC(0, 0x4000, -0x10000), FXVEC(1, 2, 3));
    // Going from 16 to 30 fraction bits is a factor of 2^14: 0x10000 becomes 0x40000000, and the
    // raw 3 becomes 3 << 14. ZQMatColumn takes the 14 bits off again.
    EXPECT_EQ(m.m[0], 0x40000000);
    EXPECT_EQ(m.m[1], -0x20000000);
    EXPECT_EQ(m.m[5], -0x40000000);
    EXPECT_EQ(m.m[8], 3 << 14);
    FXVEC c;
    ZQMatColumn(c, m, 1);
    EXPECT_EQ(c.x, -0x8000);
    EXPECT_EQ(c.y, 0x4000);
    EXPECT_EQ(c.z, 2);
}

TEST(CAMERA3D, VectorLengthsAndNormalize)
{
    EXPECT_EQ(FXVEC(3 << 16, 4 << 16, 0).Length(), 5 << 16);
    // The squares reach 25 * 2^68, beyond 64 bits, so the length cannot come from a plain sum of
    // squares; one part in 1024 is allowed for the loss.
    EXPECT_NEAR(ZQVecLength64(FXVEC64(int64_t(3) << 34, int64_t(4) << 34, 0)), int64_t(5) << 34,
                int64_t(5) << 24);
    FXVEC n = FXVEC(3 << 16, 0, 4 << 16);
    n.Normalize();
    EXPECT_NEAR(n.x, 0x10000 * 3 / 5, 64);
    EXPECT_NEAR(n.z, 0x10000 * 4 / 5, 64);
    // Shorter than 128/65536: left as it is.
    FXVEC s(50, -60, 70);
    s.Normalize();
    EXPECT_EQ(s.x, 50);
    EXPECT_EQ(s.y, -60);
    EXPECT_EQ(s.z, 70);
    // The largest components: the squares' sum is cut, never overflowing.
    FXVEC big(INT32_MAX, INT32_MIN, INT32_MAX);
    EXPECT_GE(big.Length(), 0);
}

TEST(CAMERA3D, DotCrossAndSub)
{
    FXVEC x(0x10000, 0, 0), y(0, 0x10000, 0), r;
    ZQVecCross(r, x, y);
    EXPECT_EQ(r.z, 0x10000);
    EXPECT_EQ(r.x, 0);
    ZQVecCross(r, y, x);
    EXPECT_EQ(r.z, -0x10000);
    EXPECT_EQ(ZQVecDot(FXVEC(0x20000, 0x10000, -0x10000), FXVEC(0x8000, 0x10000, 0x10000)),
              0x10000);
    // Long vectors: the dot product does not wrap at 32 bits.
    EXPECT_EQ(ZQVecDot(FXVEC(0x40000000, 0, 0), FXVEC(0x40000000, 0, 0)), int64_t(1) << 44);
    ZQVecSub(r, FXVEC(5, 6, 7), FXVEC(1, 8, -3));
    EXPECT_EQ(r.x, 4);
    EXPECT_EQ(r.y, -2);
    EXPECT_EQ(r.z, 10);
}
