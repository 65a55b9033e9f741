// The model table and the two stocks behind it, on model files of our own writer.
#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "model3dfixture.h"

#include <gtest/gtest.h>

class MODELTABLE : public MODEL3DFIXTURE
{
};

TEST_F(MODELTABLE, SameNamesShareOneEntryUntilTheLastRelease)
{
    PutTower("tower.g3d", "wall.bmp");
    PutTexture("wall.bmp", {255, 255, 255});
    PutTexture("roof.bmp", {0, 0, 0});
    // Starts at -1, so a 0 afterwards proves that the load wrote it.
    int bFound = -1;
    int c = RESModelsLoad("tower.g3d", nullptr, 0, &bFound); // the file's own texture
    EXPECT_EQ(bFound, 0);
    EXPECT_EQ(RESModelsEntry(c)->nKind, ZQ3D_KIND_DEFAULT);
    EXPECT_EQ(RESModelsEntry(c)->pTexture[0]->pTexels[0], 0xFFFF);
    // Same model but another texture, so the load reports nothing found and makes a second entry.
    int a = RESModelsLoad("tower.g3d", "roof.bmp", 0, &bFound);
    EXPECT_EQ(bFound, 0);
    EXPECT_NE(a, c);
    int b = RESModelsLoad("tower.g3d", "roof.bmp", 0, &bFound);
    EXPECT_EQ(bFound, 1);
    EXPECT_EQ(a, b);
    ASSERT_NE(RESModelsEntry(a), nullptr);
    EXPECT_EQ(RESModelsEntry(a)->nRefCnt, 2);
    EXPECT_EQ(RESModelsEntry(a)->nKind, ZQ3D_KIND_NAMED);
    EXPECT_STREQ(RESModelsEntry(a)->pMesh->szName, "models/tower.g3d");
    EXPECT_EQ(RESModelsEntry(a)->pTexture[0]->pTexels[0], 0);
    // Both entries are over the one mesh of the file.
    EXPECT_EQ(RESModelsEntry(c)->pMesh, RESModelsEntry(a)->pMesh);
    // The mesh counts the entries over it, not the loads: three loads have been made so far, but
    // they ended in two entries.
    EXPECT_EQ(theMeshStock->GetRefs(RESModelsEntry(a)->pMesh), 2);
    // Without a texture name the first entry of the model is taken, whatever its texture.
    EXPECT_EQ(RESModelsLoad("tower.g3d", nullptr, 0, &bFound), c);
    EXPECT_EQ(bFound, 1);
    RESModelsRelease(c);

    RESModelsRelease(a);
    ASSERT_NE(RESModelsEntry(a), nullptr);
    EXPECT_EQ(RESModelsEntry(a)->nRefCnt, 1);
    RESModelsRelease(a);
    EXPECT_EQ(RESModelsEntry(a), nullptr);
    RESModelsRelease(a); // an empty slot is left alone
    // Entry a took roof.bmp with it, and wall.bmp stays because entry c still uses it.
    EXPECT_EQ(theTextureStock->GetCount(), 1);
    RESModelsRelease(c);
    EXPECT_TRUE(RESModelsEmpty());
    EXPECT_EQ(theMeshStock->GetCount(), 0);
    EXPECT_EQ(theTextureStock->GetCount(), 0);
}

TEST_F(MODELTABLE, AfterSetTextureALoadMakesANewEntry)
{
    PutTower("tower.g3d", "wall.bmp");
    PutTexture("wall.bmp", {255, 255, 255});
    ZQ3DMODEL model;
    // The three levels name the same file, so they share one table entry, which counts three
    // references.
    model.Load("tower.g3d", nullptr, 1, "tower.g3d", nullptr, 2, "tower.g3d", nullptr, 3);
    int nIndex = model.nModelIdx[0];
    EXPECT_EQ(RESModelsEntry(nIndex)->nRefCnt, 3);
    EXPECT_EQ(model.bSharedMeshes, 0); // the first level loaded it
    ZQ3DTEXTURE* pOwn = ZQ3DTEXTURE::Create(32, 32);
    // Replaces the texture in the shared entry itself and turns its kind to private, so the three
    // levels of this model see the new texture together.
    model.SetTexture(pOwn);
    EXPECT_EQ(RESModelsEntry(nIndex)->nKind, ZQ3D_KIND_PRIVATE);
    EXPECT_EQ(RESModelsEntry(nIndex)->pTexture[0], pOwn);
    EXPECT_EQ(theTextureStock->GetRefs(pOwn), 1);
    int bFound = -1;
    // Without a texture name the first entry of the model would normally be taken. The private one
    // must be passed over, or this caller would get the replaced texture instead of wall.bmp.
    int nOther = RESModelsLoad("tower.g3d", nullptr, 0, &bFound);
    EXPECT_EQ(bFound, 0);
    EXPECT_NE(nOther, nIndex);
    EXPECT_EQ(RESModelsEntry(nOther)->pTexture[0]->pTexels[0], 0xFFFF);
    RESModelsRelease(nOther);

    // The other entry is released and the first is private, so this model makes a new entry. The
    // third model then finds that one, which sets its bSharedMeshes.
    ZQ3DMODEL second;
    second.Load("tower.g3d", nullptr, 1, "tower.g3d", nullptr, 2, "tower.g3d", nullptr, 3);
    ZQ3DMODEL third;
    third.Load("tower.g3d", nullptr, 1, "tower.g3d", nullptr, 2, "tower.g3d", nullptr, 3);
    EXPECT_EQ(third.bSharedMeshes, 1);
}

TEST_F(MODELTABLE, TheFortyNinthEntryGrowsTheTableBySixteen)
{
    EXPECT_EQ(RESModelsSlotCount(), 0);
    std::vector<int> aIndex;
    // The first 48 entries fill the table exactly. Indices count from zero, so the next entry gets
    // index 48 and takes the table to 48 + 16 = 64 slots.
    for (int i = 0; i < 48; i++)
        aIndex.push_back(RESModelsCreateEmpty(1));
    EXPECT_EQ(RESModelsSlotCount(), 48);
    aIndex.push_back(RESModelsCreateEmpty(1));
    EXPECT_EQ(aIndex.back(), 48);
    EXPECT_EQ(RESModelsSlotCount(), 64);
    for (int n : aIndex)
        RESModelsRelease(n);
    EXPECT_EQ(RESModelsSlotCount(), 64); // it never shrinks
    // The argument is a triangle count. Zero and one more than the maximum return -1 instead of an
    // index.
    EXPECT_EQ(RESModelsCreateEmpty(0), -1);
    EXPECT_EQ(RESModelsCreateEmpty(ZQ3D_MAX_TRIANGLES + 1), -1);
}

TEST_F(MODELTABLE, MakingOneEntryPrivateLeavesTheOtherMesh)
{
    PutTower("tower.g3d", "wall.bmp");
    PutTexture("wall.bmp", {255, 255, 255});
    PutTexture("roof.bmp", {0, 0, 0});
    int a = RESModelsLoad("tower.g3d", "wall.bmp", 0, nullptr);
    int b = RESModelsLoad("tower.g3d", "roof.bmp", 0, nullptr);
    ZQ3DMESH* pShared = RESModelsEntry(a)->pMesh;
    ASSERT_EQ(RESModelsEntry(b)->pMesh, pShared);
    EXPECT_EQ(theMeshStock->GetRefs(pShared), 2);
    // Entry a moves to a copy of the mesh, so the shared one drops from two references to one and
    // the copy starts with one.
    RESModelsMakePrivate(a);
    ZQ3DMESH* pOwn = RESModelsEntry(a)->pMesh;
    ASSERT_NE(pOwn, pShared);
    EXPECT_STREQ(pOwn->szName, "");
    EXPECT_EQ(theMeshStock->GetRefs(pShared), 1);
    EXPECT_EQ(theMeshStock->GetRefs(pOwn), 1);
    // Writing through the copy shows that the vertices were duplicated and not just pointed to.
    pOwn->aVertices[0].x = 12345;
    EXPECT_NE(pShared->aVertices[0].x, 12345);
    EXPECT_EQ(pOwn->nVertexNum, pShared->nVertexNum);
    EXPECT_STREQ(pOwn->pDefaultTextName, "wall.bmp");
    RESModelsRelease(a);
    RESModelsRelease(b);
    EXPECT_EQ(theMeshStock->GetCount(), 0);
}

TEST_F(MODELTABLE, StockNamesDifferingInTheFirstLetterLoadAgain)
{
    PutTower("tower.g3d", "wall.bmp");
    // Put adds "models/" in front, so this file lands in a sibling folder "Models". A file system
    // that tells case apart needs it there for the third Get.
    PutTower("../Models/tower.g3d", "wall.bmp");
    // Nothing is loaded through the table here, so the stock has to be set up and given its file
    // system by hand before the first Get.
    RESModelsInit();
    theMeshStock->SetFileSystem(theFileSystem);
    ZQ3DMESH* a = theMeshStock->Get(u"models/tower.g3d", 0, 1);
    ZQ3DMESH* b = theMeshStock->Get(u"models/TOWER.G3D", 0, 1);
    ZQ3DMESH* c = theMeshStock->Get(u"Models/tower.g3d", 0, 1);
    // Case is ignored after the first letter. No file TOWER.G3D was written, so where the file
    // system tells case apart the second Get can only be answered from the stock.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(theMeshStock->GetRefs(a), 2);
    theMeshStock->Release(a);
    theMeshStock->Release(b);
    theMeshStock->Release(c);
    EXPECT_EQ(theMeshStock->GetCount(), 0);
}

TEST_F(MODELTABLE, TexturesOfAModelFileWithoutANameAndOfAMask)
{
    toolg3dm::G3DMFILE f;
    f.Coor({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}).Triangles({{0, {0, 1, 2}, {}, {}}});
    Put("models/plain.g3d", f.a);
    // No name in the file: the entry has no texture (formatting a missing name would read
    // a file that is not there).
    int a = RESModelsLoad("plain.g3d", nullptr, 0, nullptr);
    EXPECT_EQ(RESModelsEntry(a)->pTexture[0], nullptr);
    // The mask 4 asks for the names with 4, 2 and 1. All three files are written first, because a
    // missing texture ends the process.
    for (const char* sz : {"set4.bmp", "set2.bmp", "set1.bmp"})
        PutTexture(sz, {255, 0, 0});
    int b = RESModelsLoad("plain.g3d", "set", 4, nullptr);
    EXPECT_EQ(RESModelsEntry(b)->nKind, 4);
    for (int k = 0; k < ZQ3D_ENTRY_TEXTURES; k++)
        EXPECT_NE(RESModelsEntry(b)->pTexture[k], nullptr) << k;
    // Three textures for three files, so the plain entry added none.
    EXPECT_EQ(theTextureStock->GetCount(), 3);
}

TEST_F(MODELTABLE, MissingFilesAndAFullMeshAreFatal)
{
    // The exit happens in a child process, so the table of this process is untouched by the failed
    // load.
    EXPECT_EXIT(RESModelsLoad("none.g3d", nullptr, 0, nullptr), testing::ExitedWithCode(1), "");
    PutTower("tower.g3d", "missing.bmp");
    EXPECT_EXIT(RESModelsLoad("tower.g3d", nullptr, 0, nullptr), testing::ExitedWithCode(1), "");
    // Room for a single triangle: the first AddTriangle fills the mesh and the second one ends the
    // process.
    int n = RESModelsCreateEmpty(1);
    ZQ3DMESH* pMesh = RESModelsEntry(n)->pMesh;
    pMesh->AddTriangle(FXVEC(0, 0, 0), FXVEC(65536, 0, 0), FXVEC(0, 65536, 0), 0x1234);
    EXPECT_EQ(pMesh->nTriangleNum, 1);
    EXPECT_EQ(pMesh->aFaces[0].CornerCount(), 3);
    EXPECT_EQ(pMesh->aFaces[0].Corners[2].nVertex, 2);
    // The edges run along x and y, so the normal points along z with length 1.0, which is 65536.
    EXPECT_EQ(pMesh->aNormals[0].z, 65536);
    EXPECT_EQ(pMesh->vMax.x, 65536);
    EXPECT_EXIT(pMesh->AddTriangle(FXVEC(0, 0, 0), FXVEC(0, 0, 0), FXVEC(0, 0, 0), 0),
                testing::ExitedWithCode(1), "");
}

TEST_F(MODELTABLE, ReloadingTexturesAppliesTheNewContrastAndDropsTheUnused)
{
    PutTower("tower.g3d", "wall.bmp");
    PutTexture("wall.bmp", {255, 255, 255});
    PutTexture("roof.bmp", {0, 0, 0});
    int a = RESModelsLoad("tower.g3d", nullptr, 0, nullptr);
    int b = RESModelsLoad("tower.g3d", "roof.bmp", 0, nullptr);
    ZQ3DTEXTURE* pWall = RESModelsEntry(a)->pTexture[0];
    EXPECT_EQ(pWall->pTexels[0], 0xFFFF);
    // An unreferenced entry of a kept stock would stay until the reload drops it.
    theTextureStock->SetKeep(1);
    RESModelsRelease(b);
    // Entry b is gone, but the kept stock still holds its texture beside the wall.
    EXPECT_EQ(theTextureStock->GetCount(), 2);
    // Contrast is applied while a file is read, so texels already loaded change at the reload and
    // not here.
    thePictureContrast = 64;
    // Returns 1 because just the wall is read again; the unreferenced roof is dropped.
    EXPECT_EQ(theTextureStock->ReloadAll(), 1);
    // Set back at once, since this global would also change the textures that later tests read.
    thePictureContrast = 128;
    EXPECT_EQ(RESModelsEntry(a)->pTexture[0], pWall); // the same object, new texels
    EXPECT_EQ(pWall->pTexels[0], ZQPIXEL((191 >> 3) << 11 | (191 >> 2) << 5 | (191 >> 3)));
}
