// The route settings of the scripts' variables in the route controller's preferences, the
// settings no route knows, and a route that needs the ferry the settings forbid.
#include "lumora/modules/localization2/localization2.h"
#include "tests/gpslib/algorithm/routetesting.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/tempdir.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"

#include <filesystem>
#include <string>

namespace
{

// One value for each variable that Declare registers. The test rows fill it by position, so a
// field moved or inserted here shifts the meaning of every row.
struct ROUTEVARS {
    int nCorrectness, bUnpaved, bHighway, bFerry, bToll, bUTurn, nPenalty, nCross;
    const char* szRouteType;
    int bSpecialRoad, nVehicle;
};

} // namespace

class ROUTEOPTIONS : public VIEWTEST
{
protected:
    // Registers all eleven variables, because SetRouteOptions dies on a missing one. Calling it
    // again before each SetRouteOptions replaces the values of the row before.
    void Declare(const ROUTEVARS& v)
    {
        IntVar("nCorrectness", v.nCorrectness);
        IntVar("bUnpaved", v.bUnpaved);
        IntVar("bHighway", v.bHighway);
        IntVar("bFerry", v.bFerry);
        IntVar("bToll", v.bToll);
        IntVar("bUTurn", v.bUTurn);
        IntVar("vUturn_penalty1", v.nPenalty);
        IntVar("vCrossBorderRoutes", v.nCross);
        TextVar("vRouteType", v.szRouteType);
        IntVar("bSpecialRoad", v.bSpecialRoad);
        IntVar("nVehicle", v.nVehicle);
    }
};

TEST_F(ROUTEOPTIONS, VariablesBecomeTheControllersPreferences)
{
    // The road mask has one bit per road class, at the position of its FOW_ value. Ferries take
    // two classes, so one bFerry setting has to switch both bits.
    const int HW = 1 << FOW_HIGHWAY, UP = 1 << FOW_UNPAVED;
    const int FERRIES = (1 << FOW_FERRY_A) | (1 << FOW_FERRY_B);
    struct CASE {
        const char* szName;
        ROUTEVARS v;
        // The preferences expected for the row. Road classes named in neither nRoadBitsSet nor
        // nRoadBitsClear are not checked: the "simple" row allows ferries but says nothing about
        // their bits.
        int nRouteType, nVehicleMask, nRoadBitsSet, nRoadBitsClear, bUTurn;
    } aCases[] = {
        {"car, fast, no special roads",
         {90, 0, 1, 1, 1, 0, 5, 1, "FAST", 0, 0},
         ROUTETYPE_FAST,
         0x81,
         HW | FERRIES,
         UP,
         0},
        {"short, special roads open",
         {70, 1, 0, 1, 0, 1, 0, 0, "SHORT", 1, 1},
         ROUTETYPE_SHORT,
         4,
         UP | FERRIES,
         HW,
         1},
        {"economical, no ferries",
         {90, 0, 1, 0, 1, 0, 0, 0, "ECO", 0, 2},
         ROUTETYPE_ECO,
         0x88,
         HW,
         UP | FERRIES,
         0},
        {"simple", {90, 0, 1, 1, 1, 0, 0, 0, "SIMPLE", 0, 3}, ROUTETYPE_SIMPLE, 0x82, HW, UP, 0},
        {"profile 4 ignores the special-road bit",
         {90, 0, 1, 1, 1, 0, 0, 0, "FAST", 0, 4},
         ROUTETYPE_FAST,
         0x4000,
         HW,
         UP,
         1},
        {"profile 5 on foot overrides method and roads",
         {90, 0, 1, 1, 1, 0, 0, 0, "FAST", 0, 5},
         ROUTETYPE_QUICK,
         64,
         UP | FERRIES,
         HW,
         1},
        {"profile 6 adds the special-road bit",
         {90, 0, 1, 1, 1, 0, 0, 0, "FAST", 0, 6},
         ROUTETYPE_FAST,
         0xA0,
         1 << FOW_PEDESTRIAN,
         HW,
         1},
    };
    ALGORITHM* a = pView->GetRoutePlanner();
    // The same planner serves all rows, so each call must also overwrite what the previous row
    // left. Profile 5 shows how far a vehicle can override the variables: it is given FAST,
    // highways 1 and unpaved 0, yet must end with ROUTETYPE_QUICK, the highway bit clear and the
    // unpaved bit set.
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Declare(c.v);
        pView->SetRouteOptions();
        EXPECT_EQ(a->nRouteType, c.nRouteType);
        EXPECT_EQ(a->nVehicleMask, c.nVehicleMask);
        // Comparing with the whole set demands every bit of it; the next check demands that none
        // of the forbidden bits is left.
        EXPECT_EQ(a->nFowMask & c.nRoadBitsSet, c.nRoadBitsSet);
        EXPECT_EQ(a->nFowMask & c.nRoadBitsClear, 0);
        EXPECT_EQ(a->nCorrectness, c.v.nCorrectness);
        // Compared with the row's own expectation and not with the variable: profiles 4 to 6 are
        // given bUTurn 0 and must still end with 1.
        EXPECT_EQ(a->bUTurn, c.bUTurn);
        // Toll and the penalties are compared for vehicles 0 to 3 only. The one vUturn_penalty1
        // value must reach both the general and the start penalty, 5 in the first row.
        if (c.v.nVehicle < 4) {
            EXPECT_EQ(a->bToll, c.v.bToll);
            EXPECT_EQ(a->nUTurnPenalty, c.v.nPenalty);
            EXPECT_EQ(a->nStartUTurnPenalty, c.v.nPenalty);
            EXPECT_EQ(a->nDirectionPenalty, 0);
        }
        EXPECT_EQ(a->nCrossBorderRoutes, c.v.nCross);
    }
    EXPECT_TRUE(aBoxes.empty());
}

// A stored setting that no route knows would stop every route request: it counts as the
// default, with one warning however often it is met; the route type compares exactly.
TEST_F(ROUTEOPTIONS, UnknownStoredSettingsCountAsTheDefaultWithOneWarning)
{
    ALGORITHM* a = pView->GetRoutePlanner();
    for (int i = 0; i < 3; i++) {
        // Only the lower-case route type is unknown here. Vehicle 1 with special roads is valid
        // and must keep its mask 4, so one bad setting does not reset the others.
        Declare({90, 0, 1, 1, 1, 0, 0, 0, "fast", 1, 1});
        pView->SetRouteOptions();
        EXPECT_EQ(a->nRouteType, ROUTETYPE_FAST);
        EXPECT_EQ(a->nVehicleMask, 4);
    }
    // An ASSERT, since the next line reads the first box and must not run on an empty list.
    ASSERT_EQ(aBoxes.size(), 1u);
    EXPECT_NE(aBoxes[0].find(u"vRouteType"), std::u16string::npos);
    // Now the route type is valid and vehicle 7 is not: SHORT stays, and the mask is the 0x81 that
    // vehicle 0 gets without special roads.
    for (int i = 0; i < 3; i++) {
        Declare({90, 0, 1, 1, 1, 0, 0, 0, "SHORT", 0, 7});
        pView->SetRouteOptions();
        EXPECT_EQ(a->nRouteType, ROUTETYPE_SHORT);
        EXPECT_EQ(a->nVehicleMask, 0x81) << "vehicle 0";
    }
    // The boxes add up over the test: one for vRouteType and one for nVehicle. The warning is thus
    // given once per setting, not once for all.
    ASSERT_EQ(aBoxes.size(), 2u);
    EXPECT_NE(aBoxes[1].find(u"nVehicle"), std::u16string::npos);
}

TEST_F(ROUTEOPTIONS, StartFromLastPositionQueuesTheSearchWhenAccepted)
{
    // No map: the start finds no road and nothing is queued.
    EXPECT_EQ(pView->StartFromLastPosition(), 0);
    EXPECT_EQ(pView->bBusy & MainView::BUSY_PLANNING, 0);
}

using ROUTEOPTIONSDeathTest = ROUTEOPTIONS;

TEST_F(ROUTEOPTIONSDeathTest, AMissingVariableIsFatal)
{
    // With one variable declared, SetRouteOptions gets past none of the others. The death happens
    // in a child process, whose error output must contain "pVar".
    IntVar("nCorrectness", 90);
    EXPECT_DEATH(pView->SetRouteOptions(), "pVar");
}

// Two map files that meet only through a ferry: with "bFerry" 0 the leg between them cannot
// be planned, and the controller says why.
class ROUTEOPTIONSFERRY : public ROUTETEST
{
protected:
    void SetUp() override
    {
        ROUTETEST::SetUp();
        // W is 25600, so the two grids are placed at 64000 and 38400.
        const int32_t W = 64 * 400;
        OpenGrids({
            {64 * 1000, "DEU", {{0x10001, 12, 0, 0, 1}}, 1},
            {64 * 1000 - W, "DEU", {{0x10000, 12, 0, 0, 1}}, 1},
        });
        RegisterRoutePlanning();
        // The main screen's route controller reads the shipped guidance and voice tables.
        sOldFolder = ZQGetProgramFolderPath();
        sFolder = ZQMakeTempDir("ferry");
        ZQSetProgramFolder(sFolder.c_str());
        std::string sConfig = sFolder + "/config";
        std::filesystem::create_directories(sConfig);
        for (const char* sz :
             {"angles.csv", "guidance.csv", "lights.csv", "commands.csv", "distances.csv"})
            std::filesystem::copy_file(std::string(ZQ_APP_DIR "/config/") + sz, sConfig + "/" + sz,
                                       std::filesystem::copy_options::overwrite_existing);
        // The file system is global and may already exist. Only one made here is marked as owned,
        // and TearDown deletes no other.
        if (!theFileSystem) {
            theFileSystem = new ZQFILESYS;
            bOwnFileSystem = true;
        }
        // Built last, when the maps, the program folder with its tables and the file system are in
        // place.
        pView = new MainView(nullptr, nullptr, "main");
    }
    // The view goes first, while the file system and folder it was built on still exist. The old
    // program folder is set again before the temporary one is removed.
    void TearDown() override
    {
        delete pView;
        if (bOwnFileSystem) {
            delete theFileSystem;
            theFileSystem = nullptr;
        }
        ZQSetProgramFolder(sOldFolder.c_str());
        std::filesystem::remove_all(sFolder);
        GeoDBSetAlgorithmMaker(nullptr);
        ROUTETEST::TearDown();
    }
    // A text makes a string variable and n is then ignored; without one the variable holds n.
    void Var(const char* szName, int n, const char* szText = nullptr)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        if (szText)
            pVar->SetString(szText);
        else
            pVar->SetInteger(n);
        pView->RegisterVar(pVar);
        pVar->Release();
    }
    MainView* pView = nullptr;
    bool bOwnFileSystem = false;
    std::string sFolder, sOldFolder;
};

TEST_F(ROUTEOPTIONSFERRY, NoFerryMakesAFerryRouteFail)
{
    // Every variable must exist before SetRouteOptions runs. The zeros are mere starting values;
    // the loop sets bFerry itself.
    for (const char* sz :
         {"nCorrectness", "bUnpaved", "bHighway", "bToll", "bUTurn", "vUturn_penalty1",
          "vCrossBorderRoutes", "bSpecialRoad", "nVehicle", "bFerry"})
        Var(sz, 0);
    Var("vRouteType", 0, "FAST");
    // The allowed case comes first and proves that the leg can be planned, so the second failure
    // is due to the setting. The value is also the expected number of paths: 1 with the ferry, 0
    // without.
    for (int bFerry : {1, 0}) {
        SCOPED_TRACE(bFerry);
        pView->FindVar("bFerry")->SetInteger(bFerry);
        pView->SetRouteOptions();
        ALGORITHM* a = pView->GetRoutePlanner();
        a->ClearAll();
        a->result.lWaypoints.Add(HandWaypoint(0, Position(0, 0)));
        a->result.lWaypoints.Add(HandWaypoint(1, Position(0, 0)));
        a->result.nStartFlagWaypointId = 0;
        a->result.nEndFlagWaypointId = 1;
        a->SetReportErrors(1);
        // Reset in each pass, so that the second does not start with the message state of the
        // first.
        a->nMessageState = 0;
        a->StartPlanningRun();
        a->Findpath_Start(0, 1, nullptr);
        EXPECT_EQ(a->lFindPath.GetCount(), bFerry);
        // The caller owns the returned text and frees it with ZQFree, after copying it. Null
        // stands for no message and becomes an empty string, as a std::u16string cannot be built
        // from null.
        char16_t* pMessage = a->TakeMessage();
        std::u16string sMessage = pMessage ? pMessage : u"";
        ZQFree(pMessage);
        EXPECT_EQ(sMessage, bFerry ? u"" : u"Can't find path without\nthe use of a ferry");
    }
}
