// The map's 3D model renderer over a map view of the test's own: the two model lists, the POI
// model requests of a frame, the handed user-POI models, and frames into paints of several
// shapes. Model files and textures come from our own writer.
#include "gpslib/globals/appglobals.h"
#include "gpslib/poimanager/userpoi/kmlmodel.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/modelrenderer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/zipwriter.h"
#include "tools/g3dmwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

const int32_t MODEL_LON = 9 * 8388608, MODEL_LAT = 47 * 8388608;
const int MODEL_W = 120, MODEL_H = 80;

std::vector<std::u16string> aBoxes;
int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    aBoxes.push_back(pText);
    return ZQID_OK;
}

} // namespace

class MODELRENDER : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        aBoxes.clear();
        ZQOSSetMessageBoxHook(RecordBox);
        ZQSetProgramFolder(sDir.c_str());
        theFileSystem = new ZQFILESYS;
        Put("models/tower.g3d", toolg3dm::TowerModel(65536, 65536, 2 * 65536, "wall.bmp").a);
        Put("materials/wall.bmp", toolg3dm::TextureBmp(32, 32, {{255, 255, 255}}, {}));
    }
    void TearDown() override
    {
        if (pLayer)
            pLayer->Release();
        if (pScreen) {
            pScreen->Deactivate();
            delete pScreen;
        }
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQOSSetMessageBoxHook(nullptr);
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    void Put(const std::string& sName, const toolg3dm::BYTES& a)
    {
        std::string sPath = sDir + "/" + sName;
        std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
        WriteTestFile(sPath, a);
    }
    void PutText(const std::string& sName, const std::string& s)
    {
        Put(sName, toolg3dm::BYTES(s.begin(), s.end()));
    }
    // The map view (its renderers read the lists as it is built), centred at MODEL_LON, MODEL_LAT.
    void MakeLayer()
    {
        pScreen = new ZQUISCREEN(nullptr, nullptr, "models");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        pLayer->SetSize(MODEL_W, MODEL_H);
        pLayer->gcCenter = ZQPOINT(MODEL_LON, MODEL_LAT);
        pLayer->nScale = 256;
        pLayer->dScale = 256;
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
        pRenderer = static_cast<MODEL3DRENDERER*>(pLayer->apRenderers[RENDERER_MODEL3D]);
    }
    // A frame into a paint of nPitch pixels a row with the layer at (x, y).
    std::vector<ZQPIXEL> Frame(int nPitch, int nRows, int x, int y, ZQPIXEL wBack = 0x0841)
    {
        std::vector<ZQPIXEL> a(size_t(nPitch) * size_t(nRows), wBack);
        pLayer->ZQVECTORLAYER::nX = x;
        pLayer->ZQVECTORLAYER::nY = y;
        ZQPAINTDATA paint{16, 2, nPitch * 2, a.data(), ZQRECT{x, y, x + MODEL_W, y + MODEL_H}};
        pRenderer->DrawFrame(&paint);
        return a;
    }

    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    MODEL3DRENDERER* pRenderer = nullptr;
};

static std::string Section(const std::string& sRot, const char* szExtra = "")
{
    return "[modellist]\nmodel1 = \"tower.g3d\", 10\nmodel2 = \"tower.g3d\", 20\nmodel3 = "
           "\"tower.g3d\", 30\n"
           "gcoor = " +
           std::to_string(MODEL_LON) + ", " + std::to_string(MODEL_LAT) + "\n" + sRot + szExtra +
           "\n";
}

// A section whose level-1 key has its values the wrong way round.
static std::string Swapped()
{
    std::string s = Section("rot = 0\n");
    std::string sFrom = "model2 = \"tower.g3d\", 20";
    return s.replace(s.find(sFrom), sFrom.size(), "model2 = 20, \"tower.g3d\"");
}

TEST_F(MODELRENDER, TheFixedListTurnsItsModelsAndSkipsBrokenSections)
{
    // The reader fills repeated sections key by key, so the section that lacks "rot" is
    // the last one.
    PutText("models/tempmodellist.ini",
            Section("rot = 90\n") + Section("rot = -45\n") + Swapped() + Section(""));
    MakeLayer();
    ASSERT_EQ(pRenderer->lTempModels.size(), 2u);
    EXPECT_EQ(pRenderer->lTempModels[0]->nModelRot, 1024);
    EXPECT_EQ(pRenderer->lTempModels[1]->nModelRot, -512);
    EXPECT_EQ(pRenderer->lTempModels[0]->nLodDist[2], 30 << 16);
    EXPECT_EQ(pRenderer->lTempModels[0]->gcPos.x, MODEL_LON);
    EXPECT_EQ(pRenderer->lTempModels[0]->bInScene, 1);
    EXPECT_EQ(aBoxes.size(), 2u) << "one warning for each broken section";
}

TEST_F(MODELRENDER, FinishModelWithTheSpaceKeyUpShowsNothing)
{
    MakeLayer();
    KMLMODEL model;
    ASSERT_GE(model.CreateMesh(1, 65536), 0);
    model.AddTriangle(0, 0, -65536, 65536, 0, 0, 0, 2 * 65536, 0, 0);
    model.nHeight = 5;
    MODEL3DRENDERER::FinishModel(&model);
    EXPECT_EQ(model.nHeight, 0);
    EXPECT_TRUE(aBoxes.empty());
    ZQOSSetKeyStateHook([](int nKey) { return nKey == ' ' ? 1 : 0; });
    MODEL3DRENDERER::FinishModel(&model);
    ZQOSSetKeyStateHook(nullptr);
    ASSERT_EQ(aBoxes.size(), 1u);
    EXPECT_EQ(aBoxes[0], u"magassag = 100 m\r\nalap = 100 m * 200 m\r\norigo magassaga = 100 m");
}

TEST_F(MODELRENDER, PoiRequestsMakeModelsForOneFrameAndFarOnesAreDropped)
{
    PutText("models/poimodellist.ini", "[poi_model_3]\nmodel1 = \"tower.g3d\", 10\n"
                                       "model2 = \"tower.g3d\", 20\nmodel3 = \"tower.g3d\", 30\n"
                                       "[poi_model_5]\nmodel1 = \"tower.g3d\"\n");
    MakeLayer();
    EXPECT_EQ(pLayer->abPoiModelType[3], 1);
    EXPECT_EQ(pLayer->abPoiModelType[5], 0); // a broken section gives no type
    EXPECT_EQ(aBoxes.size(), 1u);
    pLayer->RequestPoiModel(MODEL_LON, MODEL_LAT, 0, 3);               // at the centre: stays
    pLayer->RequestPoiModel(MODEL_LON + 8388608 / 2, MODEL_LAT, 0, 3); // 38 km away, limit 3 km
    pLayer->lPoiModelRequests.Add(
        new POIMODELREQUEST{MODEL_LON, MODEL_LAT + 100, 0, 4}); // no type 4
    ASSERT_EQ(pLayer->lPoiModelRequests.GetCount(), 3);
    Frame(MODEL_W, MODEL_H, 0, 0);
    EXPECT_TRUE(pRenderer->lPoiModels.empty());
    EXPECT_EQ(pRenderer->pScene->CountNodes(), 0);
    ASSERT_EQ(pLayer->lPoiModelRequests.GetCount(), 2);
    EXPECT_EQ(pLayer->lPoiModelRequests[0]->x, MODEL_LON);
    EXPECT_EQ(pLayer->lPoiModelRequests[1]->nType, 4);
}

TEST_F(MODELRENDER, HandedModelsAreListedOnceAndLeaveWithTheirOwner)
{
    MakeLayer();
    KMLMODEL* pModel = new KMLMODEL;
    ASSERT_GE(pModel->CreateMesh(1, 1000 << 16), 0);
    pModel->AddTriangle(-65536 / 2, -65536 / 2, 0, 65536 / 2, -65536 / 2, 0, 0, 65536 / 2, 0,
                        0xF800);
    pModel->CalcRadius();
    pModel->bDoubleSided = 1;
    pModel->gcPos = ZQPOINT(MODEL_LON, MODEL_LAT);
    EXPECT_TRUE(pLayer->AddSceneNode(pModel));
    EXPECT_TRUE(pLayer->AddSceneNode(pModel));
    EXPECT_EQ(pRenderer->lHandedNodes.size(), 1u);
    EXPECT_EQ(pRenderer->pScene->CountNodes(), 1);
    std::vector<ZQPIXEL> a = Frame(MODEL_W, MODEL_H, 0, 0);
    // Shaded by how it faces the eye: red, darker or not.
    auto Red = [](const std::vector<ZQPIXEL>& v) {
        return std::count_if(v.begin(), v.end(),
                             [](ZQPIXEL c) { return c != 0x0841 && !(c & 0x07FF); });
    };
    EXPECT_NE(Red(a), 0) << "drawn at the centre";
    delete pModel; // its user POI's: it leaves the scene and the list
    EXPECT_TRUE(pRenderer->lHandedNodes.empty());
    EXPECT_EQ(pRenderer->pScene->CountNodes(), 0);
    a = Frame(MODEL_W, MODEL_H, 0, 0);
    EXPECT_EQ(Red(a), 0);
}

TEST_F(MODELRENDER, FramesOfChangingShapesStayInsideTheirBuffers)
{
    PutText("models/tempmodellist.ini", Section("rot = 0\n"));
    MakeLayer();
    ASSERT_EQ(pRenderer->lTempModels.size(), 1u);
    struct CASE {
        int nPitch, nRows, x, y;
    } aCases[] = {
        {MODEL_W, MODEL_H, 0, 0},             // the layer is the window
        {MODEL_W + 200, MODEL_H + 60, 0, 0},  // a wider window
        {MODEL_W + 40, MODEL_H + 90, 30, 70}, // a layer neither at the top nor at the left
        {MODEL_W, MODEL_H, 0, 0},             // back again
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nPitch << " " << c.y);
        std::vector<ZQPIXEL> a = Frame(c.nPitch, c.nRows, c.x, c.y);
        int nChanged = 0;
        for (int y = 0; y < c.nRows; y++) {
            for (int x = 0; x < c.nPitch; x++) {
                bool bInside = x >= c.x && x < c.x + MODEL_W && y >= c.y && y < c.y + MODEL_H;
                bool bChanged = a[size_t(y) * c.nPitch + x] != 0x0841;
                nChanged += bChanged;
                if (bChanged && !bInside)
                    ADD_FAILURE() << "drawn outside the layer at " << x << "," << y;
            }
        }
        EXPECT_GT(nChanged, 0) << "the landmark at the centre";
        EXPECT_GE(pRenderer->pCamera->DepthRows(), c.y + MODEL_H);
    }
}
