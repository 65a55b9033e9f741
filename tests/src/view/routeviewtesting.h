#pragma once
// A main screen over the demo map for the route requests and the start parameters: a program
// folder of its own with the guidance tables and a fresh user database, the application state,
// the route planner, the map view on a 240 x 320 display, the user POIs and the address search.
#include "src/view/mainview.h"

#include "tests/tools/programfolder.h"
#include "tests/src/view/demotesting.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

inline GEOCOORD RouteDemoAt(double dLon, double dLat)
{
    return GEOCOORD(int32_t(std::lround(dLon * 8388608)), int32_t(std::lround(dLat * 8388608)));
}

class ROUTEVIEWTEST : public DEMOFOLDERTEST
{
protected:
    ROUTEVIEWTEST() : DEMOFOLDERTEST("routeview") {}
    void SetUp() override
    {
        DEMOFOLDERTEST::SetUp();
        // Fonts, pictures and maps are the build's program folder's.
        DIR* pDir = opendir(ZQ_APP_DIR);
        ASSERT_NE(pDir, nullptr);
        while (dirent* e = readdir(pDir)) {
            std::string sName = e->d_name;
            if (sName[0] == '.' || sName == "config" || sName == "sys.txt" ||
                ZQIsRunDataName(sName))
                continue;
            ASSERT_EQ(symlink((std::string(ZQ_APP_DIR) + "/" + sName).c_str(),
                              (sFolder + "/" + sName).c_str()),
                      0);
        }
        closedir(pDir);
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ResetMapViewState();
        ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
        CreateAppGlobals();
        thePOIContainer = new POICONTAINER;
        mapList.Add(ZQ_DEMO_MAP, 3);
        RegisterRoutePlanning();
        RegisterAddressListModels();
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        ASSERT_TRUE(display.Create(1, 240, 320));
        pView = new MainView(&display, nullptr, "main");
        pPlanner = pView->GetRoutePlanner();
        ASSERT_NE(pPlanner, nullptr);
        if (szSkin) {
            // As the start does: the settings join the screen before its files are read.
            theState->RegisterSettings(pView);
            ASSERT_EQ(pView->LoadUi(szSkin), ZQUI_OK);
            pMap = pView->pMapLayer;
            ASSERT_NE(pMap, nullptr);
        } else {
            pMap = dynamic_cast<ZQMAPLAYER*>(pView->CreateLayer("MAP"));
            ASSERT_NE(pMap, nullptr);
            pMap->SetName("map");
            pView->AddLayer(pMap);
            ASSERT_EQ(pView->pMapLayer, pMap);
        }
        // The route options and the follow scripts a skin declares.
        for (const char* szName :
             {"nCorrectness", "bUnpaved", "bHighway", "bFerry", "bToll", "bUTurn",
              "vUturn_penalty1", "vCrossBorderRoutes", "bSpecialRoad", "nVehicle", "bMapAutoZoom"})
            IntVar(szName, 0);
        IntVar("nCorrectness", 100);
        IntVar("bHighway", 1);
        IntVar("bUTurn", 1);
        IntVar("vRouteType", 0)->SetString("FAST");
        if (!szSkin)
            for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                                       "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
                BuildScript(pView, szName, {});
    }
    ZQUIVAR* IntVar(const char* szName, int n)
    {
        ZQUIVAR* pVar = pView->FindVar(szName);
        if (!pVar) {
            pVar = new ZQUIVAR;
            pVar->SetName(szName);
            pView->RegisterVar(pVar);
            pVar->Release();
        }
        pVar->SetInteger(n);
        return pVar;
    }
    void TearDown() override
    {
        if (szSkin && pView)
            theState->UnregisterSettings(pView);
        delete pView;
        pView = nullptr;
        GeoDBSetAlgorithmMaker(nullptr);
        GeoDBSetAddressListMakers(nullptr);
        pDB.reset();
        delete thePOIContainer;
        thePOIContainer = nullptr;
        DestroyAppGlobals();
        theUserDB.Close();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        DEMOFOLDERTEST::TearDown();
    }
    void WriteFile(const std::string& sName, const std::string& sText)
    {
        FILE* f = fopen((sFolder + "/" + sName).c_str(), "wb");
        ASSERT_NE(f, nullptr) << sName;
        fwrite(sText.data(), 1, sText.size(), f);
        fclose(f);
    }
    // The place chosen on the map: the cursor there and the selection of the facade.
    void Choose(const GEOCOORD& p)
    {
        pMap->SetCursor(p.gpHorizontal, p.gpVertical, 0);
        pView->uiLogic.SelectPosition(p.gpHorizontal, p.gpVertical);
    }
    int Run(int nId)
    {
        ZQUIARGS args(0);
        return pView->Invoke(pView, nId, args);
    }
    int RunInt(int nId, int n)
    {
        ZQUIVAR v;
        v.SetInteger(n);
        ZQUIARGS args(0);
        args.Add(&v);
        return pView->Invoke(pView, nId, args);
    }
    // Idle frames until the search is over: whether it ended.
    bool Finish()
    {
        for (int n = 0; n < 200000 && (pView->bBusy & MainView::BUSY_ROUTESEARCH); n++)
            pView->OnIdle();
        return !(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    }
    int HistoryCount() { return theState->pHistory ? theState->pHistory->GetCount() : 0; }

    ZQDISPLAY display;
    MainView* pView = nullptr;
    ALGORITHM* pPlanner = nullptr;
    ZQMAPLAYER* pMap = nullptr;
    // The shipped skin the screen loads instead of a bare map layer ("ui/main_240_320.ui"), or
    // none; a derived fixture sets it before the set-up.
    const char* szSkin = nullptr;
};
