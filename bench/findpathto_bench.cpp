// A destination chosen on the map: the whole FINDPATH_TO request of the main screen (the
// selection into the history, the route options, the planner's end point, the search stepped in
// the screen's idle frames) to the finished route Vaduz - Schaan on the demo map, beside its
// floor: ALGORITHM::AddEndPoint and the same search stepped directly.
#include "bench/sidebyside.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "src/view/mainview.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Turns degrees into the map's integer units, 2^23 (8388608) to a degree, rounded to the nearest:
// longitude 9.5227962 becomes 79883004. Even 180 degrees, 1509949440 units, fits the signed 32
// bits.
GEOCOORD At(double fLon, double fLat)
{
    return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
}

// Gives the view a named integer variable. The caller's own reference is released once the
// variable is registered; from then on it is reached by name, as FindVar does for vRouteType.
void IntVar(MainView* pView, const char* szName, int n)
{
    auto* pVar = new ZQUIVAR;
    pVar->SetName(szName);
    pVar->SetInteger(n);
    pView->RegisterVar(pVar);
    pVar->Release();
}

// The program folder: the build's, with the user database of a folder of its own.
void LinkProgramFolder(const std::string& sFolder)
{
    DIR* pDir = opendir(ZQ_PROGRAM_DIR);
    if (!pDir)
        return;
    while (dirent* e = readdir(pDir)) {
        std::string sName = e->d_name;
        // Besides "." and "..", this leaves out names that begin with "Zerv", so the build's
        // Zerv.db is not linked and the history the bench writes stays in its own folder.
        if (sName[0] == '.' || sName.find("Zerv") == 0 || sName == "registry.ini")
            continue;
        if (symlink((std::string(ZQ_PROGRAM_DIR) + "/" + sName).c_str(),
                    (sFolder + "/" + sName).c_str()) != 0)
            perror(sName.c_str());
    }
    closedir(pDir);
}
} // namespace

int main()
{
    std::string sFolder = ZQMakeTempDir("findpathtobench");
    LinkProgramFolder(sFolder);
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    ZQStocksCreate();
    ZQTTFInit();
    ZQInitMathTables();
    ResetMapViewState();
    // Stays 1 unless a route stands at the end, so a user database, map or display that does not
    // open makes the run fail.
    int nResult = 1;
    if (theUserDB.Open(u"Zerv.db") == 0) {
        CreateAppGlobals();
        RegisterRoutePlanning();
        GEODB db;
        db.InitCache(64 << 20);
        std::u16string sPath = u"maps/liechtenstein.tzq";
        ZQDISPLAY display;
        // AddDBFile returns 0 on success, and the display is only created once the map is open.
        if (db.AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) == 0 && display.Create(1, 240, 320)) {
            // The ends are running file indexes: 0, 0 and 1 leave the first two levels empty and
            // put the map, file 0, in the third.
            db.anLevelEnd[0] = db.anLevelEnd[1] = 0;
            db.anLevelEnd[2] = db.lDBFiles.GetCount();
            auto* pView = new MainView(&display, nullptr, "main");
            auto* pMap = dynamic_cast<ZQMAPLAYER*>(pView->CreateLayer("MAP"));
            pMap->SetName("map");
            pView->AddLayer(pMap);
            // No screen script is loaded into this view, so the variables for the route options
            // are registered by hand. They keep the same values throughout, which gives both sides
            // the same search in each round.
            for (const char* szName : {"bUnpaved", "bFerry", "bToll", "vUturn_penalty1",
                                       "vCrossBorderRoutes", "bSpecialRoad", "nVehicle"})
                IntVar(pView, szName, 0);
            IntVar(pView, "nCorrectness", 90);
            IntVar(pView, "bHighway", 1);
            IntVar(pView, "bUTurn", 1);
            IntVar(pView, "vRouteType", 0);
            pView->FindVar("vRouteType")->SetString("FAST");
            // These four scripts hold no instructions, so running one adds no script work to the
            // timed request.
            for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                                       "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
                BuildScript(pView, szName, {});
            pMap->SetMapMode(MAPMODE_BROWSE);
            ALGORITHM* pPlanner = pView->GetRoutePlanner();
            const GEOCOORD vaduz = At(9.5227962, 47.1392862), schaan = At(9.510312, 47.1663397);
            const int ROUNDS = 5;
            // Both sides use the view's one planner, so each request first drops the points and
            // the route of the one before. This is called outside the timed part.
            auto Start = [&] {
                pPlanner->ClearAll();
                pPlanner->AddStartPoint(vaduz, nullptr, nullptr);
            };
            ZQUIARGS none(0);
            CompareSideBySide(
                "FINDPATH_TO to the finished route", "ALGORITHM::AddEndPoint + FindPathStep",
                "request", ROUNDS,
                [&] {
                    double t = 0;
                    for (int i = 0; i < ROUNDS; i++) {
                        Start();
                        // The request carries no arguments: the destination reaches it through the
                        // cursor and the selection, which must therefore be set before Invoke.
                        // Choosing them is not timed.
                        pMap->SetCursor(schaan.gpHorizontal, schaan.gpVertical, 0);
                        pView->uiLogic.SelectPosition(schaan.gpHorizontal, schaan.gpVertical);
                        t += MicrosecondsOf([&] {
                            pView->Invoke(pView, MainView::CMD_FINDPATH_TO, none);
                            // Invoke only starts the search. Each OnIdle call takes it further,
                            // and the busy bit drops when it ends; the loop calls OnIdle without a
                            // pause, so no waiting between frames is measured.
                            while (pView->bBusy & MainView::BUSY_ROUTESEARCH)
                                pView->OnIdle();
                        });
                    }
                    return t;
                },
                [&] {
                    double t = 0;
                    for (int i = 0; i < ROUNDS; i++) {
                        Start();
                        t += MicrosecondsOf([&] {
                            // The name and description come from the map layer's current
                            // selection, which this side reads but does not set.
                            pPlanner->AddEndPoint(schaan, pMap->szSelectedName,
                                                  pMap->szSelectedDescription);
                            // The condition does the work: each call advances the search by one
                            // step and returns nonzero while there is more to do.
                            while (pPlanner->FindPathStep()) {
                            }
                        });
                    }
                    return t;
                });
            // The part of the request that keeps the destination: the history written to the
            // user database.
            CompareSideBySide(
                "UILOGIC::AddSelectedToHistory", "ALGORITHM::AddEndPoint + FindPathStep", "request",
                ROUNDS,
                [&] {
                    // This uses the selection left by the comparison above. Nothing has to be
                    // reset between two calls, so a single measurement spans the whole loop,
                    // unlike the searches, which are timed one by one.
                    return MicrosecondsOf([&] {
                        for (int i = 0; i < ROUNDS; i++)
                            pView->uiLogic.AddSelectedToHistory();
                    });
                },
                [&] {
                    double t = 0;
                    for (int i = 0; i < ROUNDS; i++) {
                        Start();
                        t += MicrosecondsOf([&] {
                            pPlanner->AddEndPoint(schaan, nullptr, nullptr);
                            while (pPlanner->FindPathStep()) {
                            }
                        });
                    }
                    return t;
                });
            // The planner still holds the result of the last search run above, and the exit code
            // depends on it.
            nResult = pPlanner->HasRoute() ? 0 : 1;
            // The view was built on the display and goes first; the display and then the map
            // database are destroyed at the end of the enclosing blocks, before the font and stock
            // clean-up below.
            delete pView;
        } else {
            printf("cannot open the demo map or the display\n");
        }
        DestroyAppGlobals();
        theUserDB.Close();
    }
    ZQTTFDone();
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder("");
    ZQOSSetProgramPath(nullptr);
    // The folder goes last, after the user database in it is closed and the program folder no
    // longer points to it.
    ZQRemoveTree(sFolder);
    return nResult;
}
