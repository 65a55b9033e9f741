// Model instances and scenes: built meshes, levels of detail, the per-face pipeline (back
// faces, flat shading, vertex room), texture overrides and the scene's list.
#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/modules/zq3d/model/3d/zq3dmath.h"
#include "model3dfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// 1.0 in 16.16 fixed point.
const int32_t UNIT = 65536;

// What reached the rasterizer: one entry per polygon, its flat colour.
std::vector<WORD> aRasteredColors;
// Has a rasterizer's signature but draws nothing, so a test sees which faces passed culling and
// clipping and what colour the shading gave them. The list is shared by the tests and must be
// cleared before each Draw.
void RecordingRaster(ZQ3DPOLYGON* pPoly, ZQ3DTARGET*)
{
    aRasteredColors.push_back(pPoly->wFlatColor);
}

// A 100 x 100 view looking along +z from the origin.
struct MODELVIEW {
    // The frame and the depth buffer have 101 rows for a viewport of 100, one more than the bottom
    // edge. The orientation is the identity, and with the camera at the origin a model's view
    // position equals its world position.
    MODELVIEW() : cam(0, 100, 0, 100, 0, 0, 0x2000, 100, 16), aFrame(100 * 101, 0)
    {
        cam.SetOrientation(FXVEC(0, 0, UNIT), FXVEC(0, -UNIT, 0));
        cam.vPos = FXVEC64(0, 0, 0);
        cam.SetFrameBuffer(aFrame.data());
        // 0xFFFF is the farthest depth, so whatever is drawn first passes the depth test.
        for (int i = 0; i < 100 * 101; i++)
            cam.Target.pDepth[i] = 0xFFFF;
    }
    ZQ3DCAMERA cam;
    std::vector<ZQPIXEL> aFrame;
};

} // namespace

// The suites' fixtures; inside the ZQ3DMODEL suite the model class is ::ZQ3DMODEL.
namespace suites
{
using ZQ3DMODEL = MODEL3DFIXTURE;
using SCENE3D = MODEL3DFIXTURE;

TEST_F(ZQ3DMODEL, BuiltMeshesHoldOneEntryInThreePlaces)
{
    ::ZQ3DMODEL model;
    EXPECT_EQ(model.nModelIdx[0], -1);
    EXPECT_EQ(model.nNear, 0x2000);
    EXPECT_EQ(model.pRasterizer, RasterTexAffineZ); // entry 4 until a mode is chosen
    // A refused count leaves the model without a mesh, which is why AddTriangle then answers 0.
    for (int nBad : {0, -1, ZQ3D_MAX_TRIANGLES + 1})
        EXPECT_EQ(model.CreateMesh(nBad, 7), -1) << nBad;
    EXPECT_EQ(model.AddTriangle(0, 0, 0, 1, 0, 0, 0, 1, 0, 1), 0); // no mesh
    int nIndex = model.CreateMesh(2, 1000 * UNIT);
    ASSERT_GE(nIndex, 0);
    for (int k = 0; k < ZQ3D_LEVELS; k++) {
        EXPECT_EQ(model.nModelIdx[k], nIndex);
        EXPECT_EQ(model.nLodDist[k], 1000 * UNIT);
    }
    EXPECT_EQ(model.pRasterizer, RasterFlatZ);
    EXPECT_EQ(model.nRasterIdx, ZQ3D_RASTER_FLAT);
    // The levels share one entry and hold a single reference between them, so it must be released
    // once and not once per level.
    EXPECT_EQ(RESModelsEntry(nIndex)->nRefCnt, 1);
    EXPECT_EQ(model.AddTriangle(0, 0, 0, 3 * UNIT, 4 * UNIT, 0, 0, 0, -12 * UNIT, 0xF800), 1);
    EXPECT_EQ(model.AddTriangle(-2 * UNIT, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(model.GetTriangleCount(), 2);
    EXPECT_EQ(model.GetMesh(0)->aFaces[0].wColor, 0xF800);
    model.CalcRadius();
    // The radius is the distance of the farthest vertex from the origin: (3, 4, 0) is 5 away and
    // (0, 0, -12) is 12.
    EXPECT_EQ(model.nRadius, 12 * UNIT);
    model.CheckBounds(); // the space key is up: no box
    EXPECT_EQ(model.vExtentMin.x, -2 * UNIT);
    EXPECT_EQ(model.vExtentMin.z, -12 * UNIT);
    EXPECT_EQ(model.vExtentMax.y, 4 * UNIT);
    EXPECT_EQ(model.vExtentMax.z, 0);
}

TEST_F(ZQ3DMODEL, ARadiusBeyondThirtyOneBitsIsKept)
{
    ::ZQ3DMODEL model;
    ASSERT_GE(model.CreateMesh(1, 0), 0);
    // The length is 10000 times the root of 3, about 17320.5. Its square, 3 * 10^8, is far beyond
    // the 32767 a 32-bit 16.16 number can hold, so the sum needs a wider type.
    model.AddTriangle(10000 * UNIT, 10000 * UNIT, 10000 * UNIT, 0, 0, 0, 0, 0, 0, 0);
    model.CalcRadius();
    EXPECT_NEAR(double(model.nRadius) / UNIT, 17320.5, 10.0); // the root table's precision
}

} // namespace suites

using SCENE3D = MODEL3DFIXTURE;

TEST_F(SCENE3D, LevelsOfDetailByDepth)
{
    ZQ3DMODEL model;
    model.nLodDist[0] = 10 * UNIT;
    model.nLodDist[1] = 20 * UNIT;
    model.nLodDist[2] = 30 * UNIT;
    struct CASE {
        int nForced;
        int32_t z;
        int nLevel;
    } aCases[] = {
        {-1, 0, 0},
        {-1, 10 * UNIT, 0},
        {-1, 10 * UNIT + 1, 1},
        {-1, 20 * UNIT, 1},
        {-1, 20 * UNIT + 1, 2},
        {-1, 30 * UNIT, 2},
        {-1, 30 * UNIT + 1, -1},
        {2, 0, 2},
        {2, 30 * UNIT, 2},
        {2, 30 * UNIT + 1, -1},
        {0, 25 * UNIT, 0},
    };
    for (const CASE& c : aCases) {
        model.nForcedLod = c.nForced;
        EXPECT_EQ(model.ChooseLevel(c.z), c.nLevel) << c.nForced << " " << c.z;
    }
}

TEST_F(SCENE3D, BackFacesEdgeOnFacesAndFlatShading)
{
    MODELVIEW view;
    const int32_t Q = UNIT / 4;
    struct CASE {
        const char* szWhat;
        FXVEC a, b, c;
        int bDoubleSided;
        // Swapping two corners turns the normal (b - a) x (c - a) round. In the first case it
        // points along -z, at the eye, and the face is drawn in full light; in the second it
        // points away. The edge-on triangle lies in the plane x = 0 that contains the eye, so it
        // faces neither way and is dropped.
        std::vector<WORD> aExpected;
    } aCases[] = {
        {"facing the eye", FXVEC(-Q, -Q, 0), FXVEC(0, Q, 0), FXVEC(Q, -Q, 0), 0, {0xFFFF}},
        {"seen from behind", FXVEC(-Q, -Q, 0), FXVEC(Q, -Q, 0), FXVEC(0, Q, 0), 0, {}},
        {"behind, two-sided", FXVEC(-Q, -Q, 0), FXVEC(Q, -Q, 0), FXVEC(0, Q, 0), 1, {0xFFFF}},
        {"edge-on", FXVEC(0, -Q, -Q), FXVEC(0, Q, -Q), FXVEC(0, 0, Q), 0, {}},
        // A wall along the viewing axis, seen obliquely: a quarter of the light.
        {"along the axis",
         FXVEC(-Q, -Q, -Q),
         FXVEC(-Q, Q, 0),
         FXVEC(-Q, -Q, Q),
         0,
         {WORD(7 << 11 | 15 << 5 | 7)}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        ZQ3DMODEL model;
        ASSERT_GE(model.CreateMesh(1, 100 * UNIT), 0);
        model.AddTriangle(c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z, c.c.x, c.c.y, c.c.z, 0xFFFF);
        model.CalcRadius();
        model.bDoubleSided = c.bDoubleSided;
        // This must come after CreateMesh, which sets the flat rasterizer itself.
        model.pRasterizer = RecordingRaster;
        model.vPos = FXVEC64(0, 0, 4 * UNIT);
        aRasteredColors.clear();
        model.Draw(nullptr, &view.cam);
        EXPECT_EQ(model.bDrawn, 1);
        EXPECT_EQ(model.vViewPos.z, 4 * UNIT);
        EXPECT_EQ(aRasteredColors, c.aExpected);
    }
}

TEST_F(SCENE3D, AModelLeavingTheClipperTooLittleRoomIsNotDrawn)
{
    MODELVIEW view;
    for (int nTriangles : {996, 997}) { // 2988 and 2991 vertices of the 3000
        SCOPED_TRACE(nTriangles);
        ZQ3DMODEL model;
        // The size given to CreateMesh counts against the vertex buffer, not the triangles added.
        // 996 triangles leave 12 free vertices and 997 leave 9, while five planes with two new
        // vertices each can take 10. The unfilled triangles have no area and never reach the
        // rasterizer.
        ASSERT_GE(model.CreateMesh(nTriangles, 100 * UNIT), 0);
        model.AddTriangle(-UNIT, -UNIT, 0, 0, UNIT, 0, UNIT, -UNIT, 0, 0x07E0);
        model.CalcRadius();
        model.pRasterizer = RecordingRaster;
        model.vPos = FXVEC64(0, 0, 4 * UNIT);
        aRasteredColors.clear();
        model.Draw(nullptr, &view.cam);
        EXPECT_EQ(aRasteredColors.size(), nTriangles == 996 ? 1u : 0u);
    }
}

TEST_F(SCENE3D, ABuiltModelDrawsFlatIntoTheFrame)
{
    MODELVIEW view;
    ZQ3DMODEL model;
    ASSERT_GE(model.CreateMesh(1, 100 * UNIT), 0);
    model.AddTriangle(-UNIT / 4, -UNIT / 4, 0, 0, UNIT / 4, 0, UNIT / 4, -UNIT / 4, 0, 0x07E0);
    model.CalcRadius();
    model.vPos = FXVEC64(0, 0, 4 * UNIT);
    ZQ3DSCENE scene;
    scene.SetCamera(&view.cam);
    scene.AddNode(&model);
    // The pitch is in bytes: 100 pixels of 2 bytes are 200.
    ZQPAINTDATA paint{16, 2, 200, view.aFrame.data(), ZQRECT{0, 0, 100, 100}};
    // With no camera passed, the scene draws with the one given to SetCamera.
    scene.Draw(&paint, nullptr);
    // The triangle squarely faces the eye, so its colour arrives unshaded.
    EXPECT_EQ(view.aFrame[50 * 100 + 50], 0x07E0);
    EXPECT_LT(view.cam.Target.pDepth[50 * 100 + 50], 0xFFFF);
    EXPECT_EQ(view.aFrame[2 * 100 + 2], 0); // outside the triangle
    // The scene did not allocate this model, so it is unlinked before either of them goes out of
    // scope.
    scene.RemoveNode(&model);
}

TEST_F(SCENE3D, TheOverrideIsDrawnAndEachEntryGetsItsTextureBack)
{
    PutTower("a.g3d", "a.bmp");
    PutTower("b.g3d", "b.bmp");
    PutTexture("a.bmp", {255, 0, 0});
    PutTexture("b.bmp", {0, 255, 0});
    MODELVIEW view;
    ZQ3DMODEL model;
    // Levels 1 and 2 name the same file and so share an entry; there are two distinct textures to
    // put back, not three.
    model.Load("a.g3d", nullptr, 100 * UNIT, "b.g3d", nullptr, 200 * UNIT, "b.g3d", nullptr,
               300 * UNIT);
    ZQ3DTEXTURE* pA = model.Entry(0)->pTexture[0];
    ZQ3DTEXTURE* pB = model.Entry(1)->pTexture[0];
    ASSERT_NE(pA, pB);
    std::unique_ptr<ZQ3DTEXTURE> pOver(ZQ3DTEXTURE::Create(32, 32));
    model.pTextureOverride = pOver.get();
    model.vPos = FXVEC64(0, UNIT, 10 * UNIT);
    model.SelectRaster(0, 1, 1, 0);
    // Drawing with an override puts it into the entries for the time of the call only. Entries are
    // shared resources, so one left behind would change other models using the same file.
    model.Draw(nullptr, &view.cam);
    EXPECT_EQ(model.Entry(0)->pTexture[0], pA);
    EXPECT_EQ(model.Entry(1)->pTexture[0], pB);
    // SwapTexture replaces the texture in each distinct entry but returns just the last old one,
    // pB; pA must have been saved beforehand.
    EXPECT_EQ(model.SwapTexture(pOver.get()), pB); // the last distinct level's
    EXPECT_EQ(model.Entry(0)->pTexture[0], pOver.get());
    // pOver is destroyed at the end of the test, before the model, so the entries must stop
    // pointing at it first.
    RESModelsEntry(model.nModelIdx[0])->pTexture[0] = pA;
    RESModelsEntry(model.nModelIdx[1])->pTexture[0] = pB;
}

TEST_F(SCENE3D, AnglesDistanceAndScaling)
{
    ZQ3DMODEL model;
    // 1024 is a quarter turn. The angle is stored with 16 fraction bits, and the orientation must
    // match a plain ZQRotZ of the same angle.
    model.SetAngles(0, 0, 1024, 5);
    EXPECT_EQ(model.nAngleZ, 1024 << 16);
    EXPECT_EQ(model.nAngleW, 5);
    ZQMATRIX mZ;
    ZQRotZ(mZ, 1024);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(model.mOrient.m[i], mZ.m[i], 2) << i;

    ZQ3DNODE viewer;
    viewer.vPos = FXVEC64(3 * UNIT, 4 * UNIT, 0);
    model.MeasureDistance(&viewer);
    // The squared distance stays in 16.16: 3 * 3 + 4 * 4 = 25, with no root taken.
    EXPECT_EQ(model.llDist2, 25 * UNIT);

    ASSERT_GE(model.CreateMesh(1, UNIT), 0);
    model.AddTriangle(UNIT, 0, 0, 0, UNIT, 0, 0, 0, UNIT, 0);
    model.Scale(2 * UNIT);
    EXPECT_EQ(model.GetMesh(0)->aVertices[0].x, 2 * UNIT);
    // CalcRadius was not called, so Scale works out the radius itself.
    EXPECT_EQ(model.nRadius, 2 * UNIT);
    model.Scale(2 * UNIT); // once only
    EXPECT_EQ(model.GetMesh(0)->aVertices[0].x, 2 * UNIT);
    // ScaleLod is not held back by the earlier Scale: half of 2 gives 1.
    model.ScaleLod(UNIT / 2, 0);
    EXPECT_EQ(model.GetMesh(0)->aVertices[0].x, UNIT);
}

TEST_F(SCENE3D, NodesAreLinkedOnceAndUpdateDropsTheDeadOnes)
{
    struct MORTAL : ZQ3DNODE {
        int bAlive = 1;
        int nAdded = 0;
        int* pDeleted = nullptr;
        // Update's answer decides a node's life: the scene unlinks and deletes a node that answers
        // 0. Nodes on the stack, like a and b, must therefore keep answering 1.
        int Update(ZQ3DSCENE*, ZQ3DCAMERA*) override { return bAlive; }
        void OnAddedToScene() override { nAdded++; }
        ~MORTAL() override
        {
            if (pDeleted)
                (*pDeleted)++;
        }
    };
    ZQ3DSCENE scene;
    MORTAL a, b;
    int nDeleted = 0;
    // Allocated with new because the scene will delete it; the destructor counts that through
    // pDeleted, which stays null for the other nodes.
    MORTAL* pDying = new MORTAL;
    pDying->bAlive = 0;
    pDying->pDeleted = &nDeleted;
    scene.AddNode(&a);
    // Adding a node twice does nothing the second time; linking it again would break the list's
    // pointers.
    scene.AddNode(&a);
    EXPECT_EQ(a.nAdded, 1);
    EXPECT_EQ(scene.CountNodes(), 1);
    scene.RemoveNode(&b); // not in the scene
    EXPECT_EQ(scene.CountNodes(), 1);
    scene.AddNode(pDying);
    // New nodes go to the front, so the list is b, pDying, a. The dying node sits in the middle,
    // which makes Update join both neighbours: b.pNext and a.pPrev must then point at each other.
    scene.AddNode(&b);
    EXPECT_EQ(scene.pFirst, &b);
    EXPECT_EQ(scene.CountNodes(), 3);
    scene.Update(0);
    EXPECT_EQ(nDeleted, 1);
    EXPECT_EQ(scene.CountNodes(), 2);
    EXPECT_EQ(b.pNext, &a);
    EXPECT_EQ(a.pPrev, &b);
    scene.RemoveNode(&a);
    scene.RemoveNode(&b);
    EXPECT_EQ(scene.pFirst, nullptr);
}
