// Map frames of a hostile map: the input is opened as a map file by the program's reader and
// drawn by the map view's frame and renderers, in 2D and 3D at four scales (one close enough
// for road bands) over the middle of the map's rectangle. A broken map ends the program through the
// map database's fatal report, which the fatal end's hook turns into an exception that ends the
// input; only crashes, hangs and sanitizer reports are findings.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/zqmemory.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

const int FRAME_W = 120, FRAME_H = 160;

// The map view's font, from the system's fonts as the UI harness takes it.
void PutFont()
{
    FILE* f = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    if (!f)
        return;
    std::vector<char> a;
    char aBuffer[65536];
    for (size_t n; (n = fread(aBuffer, 1, sizeof(aBuffer), f)) > 0;)
        a.insert(a.end(), aBuffer, aBuffer + n);
    fclose(f);
    FuzzPutFile("fonts/tahoma.ttf", a.data(), a.size());
}

ZQMAPLAYER* StartFrameHost()
{
    static ZQMAPLAYER* pLayer = nullptr;
    if (pLayer)
        return pLayer;
    PutFont();
    // Level styles that queue road bands below 100 m (line modes for one form of way), wireframe
    // roads above, and fill every zone.
    const char* szStyle = "[global]\nmaxzoom = 500000\n[RPOLYTYPE]\n1 = 300\n2 = 900\n"
                          "[Z0m-100m]\ndraw = MIXED_NOLEVEL\n"
                          "show = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15, "
                          "\"PPPPAPPPPPPPPPPPPPPPPPPPPPPPPPPP\"\n"
                          "show = 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31, "
                          "\"PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP\"\n"
                          "color = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,"
                          "23,24,25,26,27,28,29,30,31, \"gggggggggggggggggggggggggggggggg\"\n"
                          "width = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,"
                          "23,24,25,26,27,28,29,30,31, \"11111111111111112222222222222222\"\n"
                          "[Z100m-*]\ndraw = WIREFRAME\n"
                          "show = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15, "
                          "\"AAAAAAAAAAAAAAAADDDDDDDDDDDDDDDD\"\n"
                          "color = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15, "
                          "\"gggggggggggggggggggggggggggggggg\"\n"
                          "width = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15, "
                          "\"22222222222222222222222222222222\"\n"
                          "[SHAPES]\nwater = 1, 2, \"water\"\nbuiltup = 0, 1, \"builtup\"\n";
    FuzzPutText("config/default.vis", szStyle);
    FuzzPutText("config/overview.vis", szStyle);
    if (!GmmGetInstance())
        GmmInit();
    ZQInitMathTables();
    ResetMapViewState();
    CreateAppGlobals();
    if (!theLanguageCfg)
        theLanguageCfg = new LANGUAGECFG;
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "fuzz");
    pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
    // The overlays' pictures are not what this harness reads.
    delete pLayer->pCircleSprite;
    delete pLayer->pNorthLockSprite;
    pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
    pLayer->SetSize(FRAME_W, FRAME_H);
    return pLayer;
}

void DrawFrames(ZQMAPLAYER* pLayer, DBFile* pFile)
{
    int64_t x1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X1));
    int64_t y1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1));
    int64_t x2 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X2));
    int64_t y2 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2));
    std::vector<ZQPIXEL> aPixels(size_t(FRAME_W) * FRAME_H);
    ZQPAINTDATA paint = {16, 2, FRAME_W * 2, aPixels.data(), {0, 0, FRAME_W, FRAME_H}};
    for (int nView : {MAPVIEW_2D, MAPVIEW_3D}) {
        for (int nScale : {50, 200, 20000, 200000}) {
            pLayer->SetViewMode(nView);
            pLayer->gcCenter.Set(int32_t((x1 + x2) / 2), int32_t((y1 + y2) / 2));
            pLayer->SetZoom(nScale, 0, 0);
            pLayer->UpdateView();
            pLayer->Refresh(0);
            pLayer->Render(&paint);
            pLayer->Refresh(0);
            pLayer->Render(&paint);
            for (int i = 0; i < 50 && pLayer->IsBusy(); i++)
                pLayer->IdleFrameStep();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    ZQMAPLAYER* pLayer = StartFrameHost();
    if (nSize > (1u << 20))
        return 0;
    FuzzPutFile("maps/fuzz.tzq", pData, nSize);
    const std::string sPath = FuzzFolder() + "maps/fuzz.tzq";
    const std::u16string sWide(sPath.begin(), sPath.end());
    GEODB* pDB = new GEODB;
    FuzzCatchFatalBegin();
    try {
        pDB->InitCache(4 << 20);
        pDB->LoadLevelStyles();
        const int nFile = pDB->AddDBFile(sWide.c_str(), 0, DWORD(nSize), 0);
        if (nFile >= 0) {
            pDB->lDBFiles.Get(nFile)->LoadStyle(nullptr);
            pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = pDB->anLevelEnd[2] = 1;
            DrawFrames(pLayer, pDB->lDBFiles.Get(nFile));
        }
    } catch (const FUZZFATAL&) {
        // The map ended the frame: what the frame kept of it goes with the database.
    }
    FuzzCatchFatalEnd();
    pLayer->ResetRender();
    ActLayerFreeQueue(pLayer->pActLayer);
    pLayer->pActLayer = nullptr;
    delete pDB; // a database left by a fatal end is the program's last, and goes too
    theGeoDB = nullptr;
    return 0;
}
