// Whole scenes through the clipper, the projection and every rasterizer: random clipped
// triangles against the slow reference, and golden pictures of two cubes, one of them crossing
// the near plane. The goldens are this program's own output, checked once by eye; to write
// them anew: ZQ_WRITE_GOLDEN=1.
#include "lumora/modules/zq3d/model/3d/zq3dclip.h"

#include "raster3dfixture.h"
#include "raster3dref.h"
#include "tests/tools/scene3d.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace
{

// Built at namespace scope, so the tables exist before a test body runs.
const MathTables3D theSceneTables;
const int32_t SONE = 0x10000;
const int aSceneEntries[] = {0, 1, 2, 3, 4, 5, 6, 7, REF_TINT, REF_FLAT};

std::unique_ptr<ZQ3DCAMERA> SceneCamera()
{
    return std::make_unique<ZQ3DCAMERA>(0, 320, 0, 240, 0, 0, 0x2000, 240, 16);
}

// A file that can't be opened gives an empty string, so a missing golden shows up as a difference.
std::string ReadFileBytes(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(SPANRASTER, RandomClippedTrianglesMatchTheReference)
{
    auto pCam = SceneCamera();
    std::vector<std::unique_ptr<ZQ3DTEXTURE>> aTex;
    for (int s = 5; s <= 8; s++)
        aTex.emplace_back(Scene3DTexture(s));
    // The reference buffers start empty and take their size from the assignments inside the loop.
    std::vector<WORD> aFrame(240 * 321), aDepth(240 * 321), aRefFrame, aRefDepth;
    std::mt19937 rng(7108);
    std::uniform_int_distribution<int32_t> dxy(-3 * SONE, 3 * SONE), dz(-SONE, 6 * SONE);
    std::uniform_int_distribution<int32_t> duv(-200 * SONE, 200 * SONE);
    int nDrawn = 0;
    for (int nTry = 0; nTry < 4000; nTry++) {
        // The member changes with each try and the texture after every ten, so 40 tries pair each
        // member with each texture size, and 4000 tries give 100 per pair.
        int nEntry = aSceneEntries[nTry % 10];
        SCOPED_TRACE(std::string(RasterName(nEntry)) + " try " + std::to_string(nTry));
        pCam->nVertexCount = 3;
        ZQ3DPOLYGON aPolies[2];
        ZQ3DPOLYGON* pWork = &aPolies[0];
        ZQ3DPOLYGON* pBuffer = &aPolies[1];
        pWork->nVertexNum = 3;
        pWork->pTexture = aTex[(nTry / 10) % 4].get();
        pWork->wFlatColor = WORD(nTry * 31);
        // In 5-6-5 colour this keeps red and blue and sets green full: 0x1111 becomes 0x1011, then
        // 0x17F1.
        pWork->wTintMask = 0xF81F;
        pWork->wTintColor = 0x07E0;
        for (int k = 0; k < 3; k++) {
            ZQ3DVERTEX& v = pCam->Vertices[k];
            v.vPos = FXVEC(dxy(rng), dxy(rng), dz(rng));
            v.nFlags = 0;
            pWork->Corners[k].pVertex = &v;
            pWork->Corners[k].u = duv(rng);
            pWork->Corners[k].v = duv(rng);
        }
        // From here the polygon is read only through pWork, not through aPolies[0]. A triangle
        // with nothing left is skipped.
        if (!ZQ3DClipPolygon(pWork, pBuffer, *pCam))
            continue;
        for (uint32_t k = 0; k < pWork->nVertexNum; k++)
            pCam->Project(*pWork->Corners[k].pVertex);
        if (!ZQ3DRemoveRepeatedCorners(*pWork))
            continue;
        // Neighbouring pixels differ in both patterns, so a stray write outside the polygon shows
        // too. Depths stay within 0x4000 to 0xBFFF: pixel 5 gets 0x4000 + 39595 % 32768 = 0x5AAB.
        for (size_t i = 0; i < aFrame.size(); i++) {
            aFrame[i] = WORD(i * 13 + nTry);
            aDepth[i] = WORD(0x4000 + (i * 7919) % 0x8000);
        }
        aRefFrame = aFrame;
        aRefDepth = aDepth;
        // Copying the camera's target keeps its other settings the same for both drawings; only
        // the buffers differ.
        ZQ3DTARGET t = pCam->Target;
        t.pFrame = aFrame.data();
        t.pDepth = aDepth.data();
        ZQ3DTARGET r = t;
        r.pFrame = aRefFrame.data();
        r.pDepth = aRefDepth.data();
        // The perspective members write one-over-z values into the corners they are given, so the
        // reference goes first and sees the polygon as the clipper left it.
        RefRaster(nEntry, *pWork, r);
        RasterOfEntry(nEntry)(pWork, &t);
        ASSERT_TRUE(aFrame == aRefFrame);
        ASSERT_TRUE(aDepth == aRefDepth);
        nDrawn++;
    }
    // Skipped tries compare nothing, so this keeps the test from passing when almost all of them
    // are skipped.
    EXPECT_GT(nDrawn, 1000);
}

// Two cubes, one turned in the middle distance and one crossing the near plane in front of it,
// for every member and texture size.
TEST(SPANRASTER, CubesMatchTheirGoldens)
{
    // Multiplying before dividing keeps the fractions: SONE * 35 / 100 is 22937, just under 0.35,
    // while 35 / 100 alone would be 0.
    SCENE3DMESH far, near;
    Scene3DAddCube(far, FXVEC(-SONE * 3 / 10, -SONE / 5, 3 * SONE), SONE * 3 / 5, 300, 500, 2);
    Scene3DAddCube(near, FXVEC(SONE * 6 / 100, SONE / 10, SONE * 35 / 100), SONE * 15 / 100, 3800,
                   250, 1);
    bool bWrite = getenv("ZQ_WRITE_GOLDEN") != nullptr;
    for (int nEntry : aSceneEntries) {
        bool bTextured = nEntry < REF_TINT;
        // Textured members run for sizes 32 to 256; flat and tint run once, with no size in the
        // name.
        for (int s = bTextured ? 5 : 0; s <= (bTextured ? 8 : 0); s++) {
            std::string sName = std::string(RasterName(nEntry)) +
                                (bTextured ? "_" + std::to_string(1 << s) : std::string());
            SCOPED_TRACE(sName);
            std::unique_ptr<ZQ3DTEXTURE> pTex(bTextured ? Scene3DTexture(s) : nullptr);
            auto pCam = SceneCamera();
            std::vector<ZQPIXEL> aFrame(240 * 320);
            for (int y = 0; y < 320; y++)
                for (int x = 0; x < 240; x++)
                    aFrame[y * 240 + x] = WORD((y / 10) << 11 | (x / 4) << 5 | 8);
            // 0xFFFF is the farthest depth. The far cube is drawn first because entries 0 to 3
            // have no depth test and simply paint over what is there.
            std::fill(pCam->Target.pDepth, pCam->Target.pDepth + 240 * 321, 0xFFFF);
            pCam->SetFrameBuffer(aFrame.data());
            ZQ3DRASTERIZER pfn = RasterOfEntry(nEntry);
            EXPECT_GT(Scene3DDraw(far, *pCam, pfn, pTex.get()), 0);
            EXPECT_GT(Scene3DDraw(near, *pCam, pfn, pTex.get()), 0);
            std::string sBmp = Scene3DBmp(aFrame.data(), 240, 320);
            std::string sGolden =
                ZQ_SOURCE_DIR "/tests/lumora/modules/zq3d/model/3d/golden/cubes_" + sName + ".bmp";
            // A writing run compares nothing; only a run without the variable checks the pictures.
            if (bWrite) {
                std::ofstream(sGolden, std::ios::binary) << sBmp;
                continue;
            }
            EXPECT_TRUE(ReadFileBytes(sGolden) == sBmp) << "differs from " << sGolden;
        }
    }
}
