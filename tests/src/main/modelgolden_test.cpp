// The writer-built town in 3D with a textured landmark (our own writer's model file and
// texture) and a flat KML-style mesh handed over as a user POI's model, against golden
// pictures of the paint; and the map layer turned portrait, landscape and portrait again inside
// a wider window, drawn anew each time. The goldens are this program's own output, checked
// once by eye; to write them anew run the test with ZQ_WRITE_GOLDEN set.
#include "gpslib/geodb/geodb.h"
#include "gpslib/poimanager/userpoi/kmlmodel.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/modelrenderer.h"
#include "tests/src/main/townmap.h"
#include "tests/tools/mapviewhost.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zipwriter.h"
#include "tools/g3dmwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{

const int WINDOW = 160; // the window is square; the layer is 120 x 160 or 160 x 120 inside it

// The layer's rectangle of a paint of the whole window.
std::vector<ZQPIXEL> LayerPixels(const std::vector<ZQPIXEL>& a, int w, int h)
{
    std::vector<ZQPIXEL> v;
    for (int y = 0; y < h; y++)
        v.insert(v.end(), a.begin() + y * WINDOW, a.begin() + y * WINDOW + w);
    return v;
}

void ExpectModelGolden(const std::string& sName, const std::vector<ZQPIXEL>& a, int w, int h)
{
    const std::string sGolden = ZQ_SOURCE_DIR "/tests/src/main/golden/models_" + sName + ".bmp";
    if (getenv("ZQ_WRITE_GOLDEN")) {
        ASSERT_TRUE(WriteMapPaintBmp(sGolden, a, w, h));
        return;
    }
    const std::string sActual = ZQMakeTempDir("modelgolden") + "/" + sName + ".bmp";
    EXPECT_TRUE(MapPaintMatchesGolden(sGolden, sActual, a, w, h)) << sName;
}

} // namespace

TEST(MODELGOLDEN, TheTownWithALandmarkAndAFlatMeshInThreeDimensions)
{
    MAPVIEWHOST host;
    const std::string sMap = WriteTownFile("town.tzq");
    ASSERT_FALSE(sMap.empty());
    ASSERT_TRUE(host.Start(ZQ_APP_DIR, sMap, WINDOW, WINDOW));
    ZQMAPLAYER* pMap = host.pMap;
    delete pMap->apRenderers[RENDERER_LABEL];
    pMap->apRenderers[RENDERER_LABEL] = nullptr;
    auto* pModels = dynamic_cast<MODEL3DRENDERER*>(pMap->apRenderers[RENDERER_MODEL3D]);
    ASSERT_NE(pModels, nullptr);

    // A tower 60 m wide and 80 m tall with a red and yellow checker texture.
    namespace fs = std::filesystem;
    fs::create_directories(host.sFolder + "/models");
    fs::create_directories(host.sFolder + "/materials");
    WriteTestFile(
        host.sFolder + "/models/tower.g3d",
        toolg3dm::TowerModel(65536 * 6 / 10, 65536 * 6 / 10, 65536 * 8 / 10, "tower.bmp").a);
    std::vector<uint8_t> aChecker(32 * 32);
    for (int i = 0; i < 32 * 32; i++)
        aChecker[size_t(i)] = uint8_t(((i % 32) / 8 + (i / 32) / 8) % 2);
    WriteTestFile(host.sFolder + "/materials/tower.bmp",
                  toolg3dm::TextureBmp(32, 32, {{220, 40, 30}, {240, 210, 40}}, aChecker));
    const GEOCOORD mid = TownMiddle();
    const char* aszModel[3] = {"tower.g3d", "tower.g3d", "tower.g3d"};
    const int32_t anDist[3] = {50 << 16, 100 << 16, 200 << 16};
    KMLMODEL* pTower =
        pModels->MakeModel(aszModel, anDist, mid.gpHorizontal, mid.gpVertical + 3000, 300);
    ASSERT_NE(pTower, nullptr);
    pModels->lTempModels.push_back(pTower);
    // A flat blue square of 80 m as the KML import builds them: two triangles, two-sided.
    KMLMODEL* pMesh = new KMLMODEL;
    ASSERT_GE(pMesh->CreateMesh(2, KML_MESH_VALUE), 0);
    const int32_t S = 65536 * 4 / 10;
    pMesh->AddTriangle(-S, -S, 0, S, -S, 0, S, S, 0, 0x001F);
    pMesh->AddTriangle(-S, -S, 0, S, S, 0, -S, S, 0, 0x001F);
    pMesh->CalcRadius();
    pMesh->bDoubleSided = 1;
    pMesh->gcPos = ZQPOINT(mid.gpHorizontal - 6000, mid.gpVertical - 2000);
    EXPECT_TRUE(pMap->AddSceneNode(pMesh));

    struct SHAPE {
        const char* szName;
        int w, h;
    } aShapes[] = {{"portrait", 120, 160}, {"landscape", 160, 120}, {"portrait", 120, 160}};
    for (const SHAPE& s : aShapes) {
        SCOPED_TRACE(s.szName);
        pMap->SetSize(s.w, s.h);
        pMap->SetViewMode(MAPVIEW_3D);
        pMap->gcCenter.Set(mid.gpHorizontal, mid.gpVertical);
        pMap->SetZoom(700, 0, 0);
        pMap->nRotation = 0;
        pMap->UpdateView();
        pMap->Refresh(0);
        host.Paint();
        pMap->Refresh(0);
        host.PaintUntilComplete();
        std::vector<ZQPIXEL> a = host.Paint();
        // Nothing is drawn outside the layer in the wider window.
        for (int y = 0; y < WINDOW; y++)
            for (int x = 0; x < WINDOW; x++)
                if ((x >= s.w || y >= s.h) && a[size_t(y) * WINDOW + x] != 0)
                    ADD_FAILURE() << "drawn outside the layer at " << x << "," << y;
        ExpectModelGolden(std::string("3d_700_") + s.szName, LayerPixels(a, s.w, s.h), s.w, s.h);
    }
    delete pMesh; // its user POI's: it leaves the scene
    EXPECT_TRUE(pModels->lHandedNodes.empty());
}
