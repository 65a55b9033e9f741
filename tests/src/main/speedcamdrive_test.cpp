// A speed camera the user adds on the road of a planned route is warned of while the car drives
// the route on the demo map: the cameras go through the editor's commands into the program's
// own store over the user database, the drive's fixes through the main screen's position step
// with the camera warnings switched on. The warning's script runs with the camera's fields and
// the alert sounds once as the car nears the camera; a camera for the other direction stays
// silent; once the camera is passed the warning goes. The camera is a row of the user database,
// found again under the cursor, read by the editor and deleted.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/voicecommand.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/speedcamstore.h"
#include "gpslib/visuals/routesimulation.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "src/main/gpsapp.h"
#include "src/view/directionslayer.h"
#include "src/view/mainview.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/src/main/drivetesting.h"
#include "tests/tools/fixwriter.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

uint32_t nCamDriveNow = 0;

const LONLAT CAM_VADUZ{9.5227962, 47.1392862}; // the place nodes of the demo map
const LONLAT CAM_SCHAAN{9.510312, 47.1663397};

GEOCOORD CamMapAt(const LONLAT& p)
{
    return GEOCOORD(int32_t(std::lround(p.dLongitude * 8388608)),
                    int32_t(std::lround(p.dLatitude * 8388608)));
}

// Compass degrees from one point to another.
double CamBearing(const LONLAT& a, const LONLAT& b)
{
    const double dCos = std::cos(a.dLatitude * M_PI / 180);
    double d =
        std::atan2((b.dLongitude - a.dLongitude) * dCos, b.dLatitude - a.dLatitude) * 180 / M_PI;
    return d < 0 ? d + 360 : d;
}

class SPEEDCAMDRIVE : public GEODBTEST
{
protected:
    void SetUp() override
    {
        sFolder = ZQMakeTempDir("speedcamdrive");
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ZQOSSetTickSource([] { return nCamDriveNow; });
        nCamDriveNow = 1000000;
        // The shipped tables and the map view's pictures and fonts in a program folder of the
        // test's own (the guidance writes its refreshed tables there).
        std::filesystem::copy(std::string(ZQ_SOURCE_DIR) + "/data/config", sFolder + "/config",
                              std::filesystem::copy_options::recursive);
        for (const char* szDir : {"fonts", "uicommon", "gfx", "icons"})
            std::filesystem::copy(std::string(ZQ_APP_DIR "/") + szDir, sFolder + "/" + szDir,
                                  std::filesystem::copy_options::recursive);
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ResetMapViewState();
        ASSERT_EQ(theUserDB.Open(Widen(sFolder + "/Zerv.db").c_str()), 0);
        CreateUserPoiContainer();
        theState->pHistory = new HISTORY;
        theState->pCityHistory = new CITYHISTORY;
        theState->pCountryHistory = new COUNTRYHISTORY;
        // The program's own camera store, as the application registers it.
        RegisterSpeedCamCache();
        SpeedCamSetProviderMaker(MakeUserSpeedCamStore);
        mapList.Add(ZQ_DEMO_MAP, 3);
        RegisterRoutePlanning();
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        ASSERT_NE(SpeedCamCache(), nullptr);
        pView = new MainView(nullptr, nullptr, "main");
        pPlanner = pView->GetRoutePlanner();
        ASSERT_NE(pPlanner, nullptr);
        pPlanner->itiner->itinerConfig.Load();
        pPlanner->itiner->itinerConfig.LoadVoiceCommands(VOICE_UNITS_KMM);
        pView->pDirections->pfnSound = &Heard;
        pView->pDirections->pSoundContext = this;
        for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                                   "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
            BuildScript(pView, szName, {});
        pView->AddLayer(pView->CreateLayer("MAP"));
        pMap = pView->pMapLayer;
        ASSERT_NE(pMap, nullptr);
    }
    void TearDown() override
    {
        for (const char* sz :
             {"bSpeedCamWarnEnabled", "nSpeedWarnVisualType", "nSpeedWarnSoundType"})
            APPSTATE::FindVariable(sz)->SetInteger(0);
        delete pView;
        pView = nullptr;
        pDB.reset();
        SpeedCamSetProviderMaker(nullptr);
        GeoDBSetOverlayCacheMaker(nullptr);
        GeoDBSetAlgorithmMaker(nullptr);
        DestroyUserPoiContainer();
        delete theState->pHistory;
        delete theState->pCityHistory;
        delete theState->pCountryHistory;
        theState->pHistory = nullptr;
        theState->pCityHistory = nullptr;
        theState->pCountryHistory = nullptr;
        theUserDB.Close();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        ZQRemoveTree(sFolder);
        ZQOSSetTickSource(nullptr);
        GEODBTEST::TearDown();
        ZQOSSetProgramPath(nullptr);
    }
    static void Heard(void* pContext, int nHow, const char* szName)
    {
        static const char* const aHow[] = {"queue", "alert", "now", "sound", "clear", "drop"};
        static_cast<SPEEDCAMDRIVE*>(pContext)->aHeard.push_back(std::string(aHow[nHow]) + ":" +
                                                                (szName ? szName : ""));
    }

    void Plan(const LONLAT& from, const LONLAT& to)
    {
        ASSERT_GE(pPlanner->AddStartPoint(CamMapAt(from), nullptr, nullptr), 0);
        ASSERT_EQ(pPlanner->AddEndPoint(CamMapAt(to), nullptr, nullptr), 1);
        pView->TickA();
        for (int n = 0; n < 100000 && (pView->bBusy & MainView::BUSY_PLANNING); n++)
            pView->OnIdle();
        ASSERT_TRUE(pPlanner->HasRoute());
    }
    // The route's road as a vehicle of its own drives it, a position a second.
    std::vector<LONLAT> RoadOfTheRoute()
    {
        ROUTESIMULATION sim(pPlanner);
        sim.Start(ROUTESIM_NORMAL, 1);
        std::vector<LONLAT> aPath;
        for (int n = 0; n < 3000 && sim.bRunning; n++) {
            LONLAT p{sim.gcLast.gpHorizontal / 8388608.0, sim.gcLast.gpVertical / 8388608.0};
            if (aPath.empty() || FIXWRITER::Metres(aPath.back(), p) > 0.5)
                aPath.push_back(p);
            nCamDriveNow += 1000;
            sim.Step();
        }
        return aPath;
    }
    int Run(const char* szCommand, std::vector<ZQUIVAR*> aArgs = {})
    {
        ZQUIARGS list(0);
        for (ZQUIVAR* p : aArgs)
            list.Add(p);
        int r = pView->Invoke(nullptr, pView->GetCommandId(szCommand), list);
        for (ZQUIVAR* p : aArgs)
            p->Release();
        return r;
    }
    static ZQUIVAR* Int(int n)
    {
        auto* p = new ZQUIVAR;
        p->SetInteger(n);
        return p;
    }
    static ZQUIVAR* Real(double d)
    {
        auto* p = new ZQUIVAR;
        p->SetReal(int32_t(d * 65536));
        return p;
    }
    // The editor's add at a point of the road: the direction the traffic there drives, the
    // camera for it (choice 0) or for the other way (choice 1).
    void AddCamera(const std::vector<LONLAT>& aPath, size_t k, int nChoice)
    {
        const GEOCOORD at = CamMapAt(aPath[k]);
        pMap->gcCursor = ZQPOINT(at.gpHorizontal, at.gpVertical);
        const double dHeading = CamBearing(aPath[k - 2], aPath[k + 2]);
        ASSERT_EQ(Run("POI_ADD_SPEEDCAM", {Int(0), Int(50), Real(dHeading), Int(nChoice)}), 0);
        EXPECT_TRUE(pMap->nCursorHit & 4) << "the cursor stands on the new camera";
    }
    ZQUIVAR* NewVar(const char* szName)
    {
        auto* p = new ZQUIVAR;
        p->SetName(szName);
        p->SetInteger(-1);
        pView->RegisterVar(p);
        p->Release();
        return p;
    }
    int TableRows()
    {
        listof<SQLRECORD> lRows;
        if (theUserDB.SelectHeaders(SPEEDCAMSTORE::TABLE, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0,
                                    0) != 0)
            return -1;
        return lRows.GetCount();
    }

    std::string sFolder, sOldFolder;
    MainView* pView = nullptr;
    ALGORITHM* pPlanner = nullptr;
    ZQMAPLAYER* pMap = nullptr;
    std::vector<std::string> aHeard;
};

TEST_F(SPEEDCAMDRIVE, ACameraAddedOnTheRoadOfTheRouteIsWarnedOfDuringTheDrive)
{
    Plan(CAM_VADUZ, CAM_SCHAAN);
    const std::vector<LONLAT> aPath = RoadOfTheRoute();
    ASSERT_GT(aPath.size(), 100u);
    const size_t nCam = aPath.size() * 6 / 10, nOther = aPath.size() * 3 / 10;
    AddCamera(aPath, nCam, 0);
    AddCamera(aPath, nOther, 1);
    ASSERT_EQ(TableRows(), 2);
    const LONLAT cam = aPath[nCam], other = aPath[nOther];

    ZQUIVAR* pKind = NewVar("nCamKind");
    ZQUIVAR* pLimit = NewVar("nCamLimit");
    ZQUIVAR* pMetres = NewVar("nCamMetres");
    ZQUIVAR* pOff = NewVar("nCamOff");
    BuildScript(pView, "sc_enable_speedwarning",
                {"0 nCamKind.SET $1", "0 nCamLimit.SET $3", "0 nCamMetres.SET $4"});
    BuildScript(pView, "sc_disable_speedwarning", {"0 nCamOff.SET 1"});
    APPSTATE::FindVariable("bSpeedCamWarnEnabled")->SetInteger(1);
    APPSTATE::FindVariable("nSpeedWarnVisualType")->SetInteger(1);
    APPSTATE::FindVariable("nSpeedWarnSoundType")->SetInteger(1);

    FIXPLAN plan;
    plan.dSpeedKmh = 50;
    FIXWRITER w(plan, nCamDriveNow + 1000);
    w.Drive(aPath);
    int nFirstWarned = -1, nLastWarned = -1;
    double dFirstMetres = 0;
    for (size_t i = 0; i < w.aFixes.size(); i++) {
        const ROUTEFIX& f = w.aFixes[i];
        nCamDriveNow = f.dwTick;
        pView->ProcessPosition(LiveFixOf(f));
        if (!pView->pDirections->bCamShown)
            continue;
        const LONLAT here{f.dLongitude, f.dLatitude};
        EXPECT_LT(FIXWRITER::Metres(here, cam), FIXWRITER::Metres(here, other))
            << "fix " << i << ": only the camera for this direction warns";
        if (nFirstWarned < 0) {
            nFirstWarned = int(i);
            dFirstMetres = FIXWRITER::Metres(here, cam);
        }
        nLastWarned = int(i);
    }
    ASSERT_GE(nFirstWarned, 0) << "the camera was never warned of";
    EXPECT_GT(dFirstMetres, 100) << "warned in time";
    EXPECT_LT(dFirstMetres, 1000);
    EXPECT_EQ(pKind->GetInteger(), 0);
    EXPECT_EQ(pLimit->GetInteger(), 50);
    EXPECT_GE(pMetres->GetInteger(), 0);
    EXPECT_LT(pMetres->GetInteger(), 60) << "the last warning came close to the camera";
    EXPECT_EQ(std::count(aHeard.begin(), aHeard.end(), "now:!alert5"), 1) << "announced once";
    // Passed: the warning went.
    EXPECT_LT(nLastWarned, int(w.aFixes.size()) - 1);
    EXPECT_EQ(pView->pDirections->bCamShown, 0);
    EXPECT_EQ(pOff->GetInteger(), 1);

    // A tap beside the camera puts the cursor on it; the editor reads it and deletes it.
    const GEOCOORD at = CamMapAt(cam);
    pMap->SetCursor(at.gpHorizontal + 100000, at.gpVertical, 1); // about 900 m
    EXPECT_FALSE(pMap->nCursorHit & 4) << "a tap far from it";
    pMap->SetCursor(at.gpHorizontal + 30, at.gpVertical - 30, 1);
    ASSERT_TRUE(pMap->nCursorHit & 4);
    EXPECT_EQ(pMap->gcCursor.x, at.gpHorizontal);
    EXPECT_EQ(pMap->gcCursor.y, at.gpVertical);
    std::vector<ZQUIVAR*> aOut;
    for (int i = 0; i < 5; i++)
        aOut.push_back(Int(-1));
    for (ZQUIVAR* p : aOut)
        p->AddRef();
    ASSERT_EQ(Run("POI_GET_SPEEDCAM_PARAMS", aOut), 0);
    EXPECT_EQ(aOut[0]->GetInteger(), 0);
    EXPECT_EQ(aOut[1]->GetInteger(), 50);
    EXPECT_EQ(aOut[3]->GetInteger(), 0);
    const int nHeading = int(CamBearing(aPath[nCam - 2], aPath[nCam + 2]));
    EXPECT_EQ(aOut[2]->fValue, nHeading * 65536);
    for (ZQUIVAR* p : aOut)
        p->Release();
    ASSERT_EQ(Run("POI_DELETE_SPEEDCAM"), 0);
    EXPECT_FALSE(pMap->nCursorHit & 4);
    EXPECT_EQ(TableRows(), 1);
}

} // namespace
