#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

#include <gtest/gtest.h>

static VECTOR3I V(int32_t x, int32_t y, int32_t z)
{
    VECTOR3I v;
    v.Set(x, y, z);
    return v;
}

TEST(ZQ3DMODEL, MeshSlotsAndTheirRelease)
{
    int nBefore = ZQ3DCountMeshes();
    {
        ZQ3DMODEL model;
        EXPECT_EQ(model.aSlot[0], -1);
        EXPECT_EQ(model.bTwoSided, 0);
        for (int nBad : {0, -1, ZQ3D_MAX_TRIANGLES + 1})
            EXPECT_EQ(model.CreateMesh(nBad, 7), -1) << nBad;
        EXPECT_EQ(model.AddTriangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), 1), 0); // no mesh
        int nMesh = model.CreateMesh(2, 65536000);
        ASSERT_GE(nMesh, 0);
        for (int i = 0; i < ZQ3D_SLOTS; i++) {
            EXPECT_EQ(model.aSlot[i], nMesh);
            EXPECT_EQ(model.aSlotValue[i], 65536000);
        }
        EXPECT_EQ(ZQ3DCountMeshes(), nBefore + 1);
        EXPECT_EQ(model.AddTriangle(V(0, 0, 0), V(3, 4, 0), V(0, 0, -12), 0xF800), 1);
        EXPECT_EQ(model.AddTriangle(V(-2, 0, 0), V(0, 0, 0), V(0, 0, 0), 0), 1);
        EXPECT_EQ(model.AddTriangle(V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), 0), 0); // full
        EXPECT_EQ(model.GetTriangleCount(), 2);
        EXPECT_EQ(model.GetMesh(0)->aTriangles[0].nColor, 0xF800);

        model.nBoundsWord = 5;
        model.CalcRadius();
        model.CheckBounds();
        EXPECT_EQ(model.nRadius, 12);
        EXPECT_EQ(model.nBoundsWord, 0u);
        EXPECT_EQ(model.vMin.x, -2);
        EXPECT_EQ(model.vMin.z, -12);
        EXPECT_EQ(model.vMax.x, 3);
        EXPECT_EQ(model.vMax.y, 4);
        EXPECT_EQ(model.vMax.z, 0);
    }
    EXPECT_EQ(ZQ3DCountMeshes(), nBefore); // the slots' mesh went with its model
}

TEST(ZQ3DMODEL, RadiusOfFarVerticesDoesNotOverflow)
{
    ZQ3DMODEL model;
    ASSERT_GE(model.CreateMesh(1, 0), 0);
    VECTOR3I far = V(INT32_MIN, INT32_MIN, INT32_MIN);
    model.AddTriangle(far, far, far, 0);
    model.CalcRadius();
    EXPECT_EQ(model.nRadius, INT32_MAX);
    EXPECT_EQ(model.LoadFiles("a.g3dm", 6, "b.g3dm", 6, "c.g3dm", 6, 0), 0); // not read yet
}
