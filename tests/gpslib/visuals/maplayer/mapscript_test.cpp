// The map's script methods and the POI view page, called by name as the .ui scripts call them,
// on a screen of their own with the widgets the methods look for; and a few of them over the
// demo map around Vaduz.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Units per degree, 2 to the power 23. Being an integer constant, it makes each product with a
// fractional degree a double, which is then cut or rounded to int32_t.
static const int32_t SCRIPTDEG = 8388608;
// The hooks below are plain function pointers and can capture nothing, so what they read or record
// lives in statics. SetUp clears this one, and tests set it to 1 to ask for double resolution.
static int bScriptVGA = 0;
// Names of the scripts run, in order, as picked from the trace output. Tests clear it between
// steps to see only what the next call ran.
static std::vector<std::string> lScriptRuns;

// Makes text comparable with plain literals: each 16-bit unit from 128 up becomes a question mark,
// so "Städtle" reads "St?dtle". A null pointer gives an empty string.
static std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += *p < 128 ? char(*p) : '?';
    return s;
}

static void RecordScriptRun(const char16_t* pText)
{
    std::string s = Narrow(pText);
    // The prefix is 13 characters long, so the name starts at index 13 and ends before the first
    // closing bracket. In "Run script: [idle]" the bracket is at 17, and 17 - 13 = 4 characters
    // give "idle". Other trace lines are ignored.
    if (s.rfind("Run script: [", 0) == 0)
        lScriptRuns.push_back(s.substr(13, s.find(']') - 13));
}

// An argument list as a script passes it: values made here, variables passed themselves.
class ARGS
{
public:
    ARGS() : l(0) {}
    // Releases only the values made by I, S and O. A variable passed through V belongs to the test
    // or the screen and is left alone. Hand an ARGS on by reference: a copy would release the same
    // values again.
    ~ARGS()
    {
        for (ZQUIVAR* p : aOwn)
            p->Release();
    }
    // Returning the object lets calls be chained, so a.I(1).S("x") reads in the order in which the
    // method receives its arguments.
    ARGS& I(int n)
    {
        New()->SetInteger(n);
        return *this;
    }
    ARGS& S(const char* sz)
    {
        New()->SetString(sz);
        return *this;
    }
    ARGS& O(ZQUIOBJECT* p)
    {
        New()->SetObject(p);
        return *this;
    }
    // The variable itself goes into the list, not its value, so what the method writes into it can
    // be read by the test afterwards.
    ARGS& V(ZQUIVAR* p)
    {
        l.Add(p);
        return *this;
    }
    ZQUIARGS l;

private:
    // Each value is noted twice: in l for the method and in aOwn for the release at the end.
    ZQUIVAR* New()
    {
        auto* p = new ZQUIVAR;
        aOwn.push_back(p);
        l.Add(p);
        return p;
    }
    std::vector<ZQUIVAR*> aOwn;
};

// A route controller whose answers the tests set.
class ROUTEFAKE : public ALGORITHMSERVICE
{
public:
    int HasStartAndEnd() override { return bStartAndEnd; }
    int IsSimulating() override { return bSimulating; }
    int GetWaypointCount() override { return nWaypoints; }
    // Without waypoints it answers 0 and leaves pOut alone. Otherwise it lends the address of its
    // own list, so the view is good only while this object lives and follows later additions.
    int GetRouteResult(FINDPATHRESULTVIEW* pOut) override
    {
        if (lWaypoints.GetCount() == 0)
            return 0;
        pOut->plWaypoints = &lWaypoints;
        return 1;
    }
    // All zero at first, which means no route. Tests change the fields between calls on the same
    // layer.
    int bStartAndEnd = 0, bSimulating = 0, nWaypoints = 0;
    listof<WAYPOINT> lWaypoints;
};

// A list model that records the search texts it is given.
class RECORDINGMODEL : public MAPLISTMODEL
{
public:
    int GetCount() override { return nCount; }
    // Texts are appended, not replaced, so a test sees a second or unwanted call as an extra
    // entry.
    void SetSearchText(const char16_t* pText) override { aTexts.push_back(Narrow(pText)); }
    // A fixed 1, which the GETMUNICIPAL test expects to find in its output variable.
    int HasMunicipalList() override { return 1; }
    std::vector<std::string> aTexts;
    // The row count that the GETPOIRESULTCOUNT test reads back through the script method.
    int nCount = 3;
};

// The latest search request, copied by the hook in SetUp. Its name pointer is cleared; the text is
// kept in the string below.
static MAPPOISEARCH theLastSearch;
static std::u16string sLastSearchName; // the brand asked for
static int nSearchesMade = 0;
// Decides which callback a search runs: 1 leads to the "running" script, 0 to the "idle" one.
static int bSearchPending = 0;

class SCRIPTTESTBASE : public testing::Test
{
protected:
    // Builds everything a map layer relies on except the layer, which each test makes with Make.
    // Folder and user database come before the application globals, and the hooks and the screen
    // are ready before any script method can run.
    void SetUp() override
    {
        // A folder of its own for each test, so that the user database starts empty.
        std::string sFolder = ZQMakeTempDir("mapscript");
        ZQSetProgramFolder(sFolder.c_str());
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
        ZQOSSetTraceHook(RecordScriptRun);
        // Answers each message box with 1 at once, so that no test waits for a click. The death
        // test takes this hook away again.
        ZQOSSetMessageBoxHook([](const char16_t*, const char16_t*, UINT) { return 1; });
        lScriptRuns.clear();
        bScriptVGA = 0;
        bSearchPending = 0;
        nSearchesMade = 0;
        // The empty braces set the remaining callbacks to null; only the resolution question is
        // answered.
        ZQUIHOST host{};
        host.pfnIsDoubleResolution = [] { return bScriptVGA; };
        ZQUISetHost(&host);
        MAPLISTMODELMAKERS makers{};
        makers.pfnPoiSearch = [](const MAPPOISEARCH* p) -> MAPLISTMODEL* {
            // The request is copied because it belongs to the caller. The name text is copied
            // separately and the pointer cleared, so that theLastSearch does not point at text
            // that may be gone by the time a test reads it.
            theLastSearch = *p;
            sLastSearchName = p->pName ? p->pName : u"";
            theLastSearch.pName = nullptr;
            nSearchesMade++;
            return new RECORDINGMODEL;
        };
        makers.pfnPoiSearchPending = [] { return bSearchPending; };
        MapViewSetListModelMakers(&makers);
        ZQInitMathTables();
        ResetDebugOptions();
        // View and search states are global, hence the reset both here and in TearDown.
        ResetMapViewState();
        ResetPoiSearchState();
        CreateAppGlobals();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "scripttest");
        // Scripts that can be run by name. The last four are passed as callbacks by the search
        // tests, which then tell from the trace which one ran.
        for (const char* szName :
             {"cb_browse_mapfollow", "cb_navigate_mapfollow", "cb_browse_mapgrabbed",
              "cb_navigate_mapgrabbed", "running", "idle", "yes", "no"})
            AddScript(szName);
        pWidgets = new ZQUILAYER_VECTOR;
        pWidgets->SetName("widgets");
        pScreen->AddLayer(pWidgets);
    }
    // Layer, screen and globals go in the reverse order of their making. The user database is
    // closed only after the globals are destroyed, and the folder is forgotten after that.
    void TearDown() override
    {
        if (pLayer)
            pLayer->Release();
        ResetPoiSearchState();
        pScreen->Deactivate();
        delete pScreen;
        // Stored settings go back to their defaults while the globals still exist, so the values a
        // test wrote do not carry over.
        theState->ResetAllToDefaults();
        DestroyAppGlobals();
        MapViewSetListModelMakers(nullptr);
        ZQUISetHost(nullptr);
        ZQOSSetTraceHook(nullptr);
        ZQOSSetMessageBoxHook(nullptr);
        theUserDB.Close();
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
        ResetMapViewState();
    }
    void AddScript(const char* szName)
    {
        ZQUISCRIPT* pScript = new ZQUISCRIPT(pScreen);
        pScript->SetName(szName);
        pScreen->RegisterScript(pScript);
        // The screen keeps a reference of its own from the registration, so the one from new is
        // given up here.
        pScript->Release();
    }
    // Registers a variable that methods find by name. The returned pointer is borrowed: the
    // screen's reference keeps it alive until the screen is deleted, so callers must not release
    // it.
    ZQUIVAR* AddVar(const char* szName)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pScreen->RegisterVar(pVar);
        pVar->Release();
        return pVar;
    }
    // Brings a layer to the point where script methods can work: sized, shown, zoomed and with a
    // computed view. The fixture holds one layer, so a test that wants a second must release the
    // first and clear pLayer before calling again.
    ZQMAPLAYER* Make(ALGORITHMSERVICE* pAlgo = nullptr)
    {
        // Set before the layer is made, so that it starts at this centre near Vaduz, longitude
        // 9.52 and latitude 47.14.
        theState->SetMapCentre(ZQPOINT{int32_t(9.52 * SCRIPTDEG), int32_t(47.14 * SCRIPTDEG)});
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, pAlgo, 0);
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        pLayer->SetSize(240, 320);
        // The buffers depend on the size, so SetSize must come first.
        pLayer->CreateFrameBuffers();
        pLayer->ZQVECTORLAYER::Show(1);
        // Scale first, then the camera factors that depend on it, then the view. Tests that take
        // the cursor as a place need this finished.
        pLayer->SetZoom(1000, 0, 0);
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
        return pLayer;
    }
    // The text joins the widget layer and is registered by name, so both a lookup by name and the
    // returned pointer reach it.
    ZQUI_VECTOR_TEXT* AddText(const char* szName)
    {
        auto* pText = new ZQUI_VECTOR_TEXT(pWidgets);
        pText->SetName(szName);
        pScreen->RegisterWidget(pText);
        return pText;
    }
    ZQUI_VECTOR_LISTBOX* AddList(const char* szName)
    {
        auto* pList = new ZQUI_VECTOR_LISTBOX(pWidgets);
        pList->SetName(szName);
        pScreen->RegisterWidget(pList);
        return pList;
    }
    // Calls a method as a script would, by name through the member table. The map's own ids start
    // at 61000, so a name that is unknown (-1) or belongs to the underlying layer is reported
    // along with its text.
    int Call(const char* szName, ARGS& args)
    {
        int nId = pLayer->FindMember(szName);
        EXPECT_GE(nId, 61000) << szName;
        return pLayer->Invoke(nullptr, nId, args.l);
    }
    // For methods called without arguments; the list passed is empty, not null.
    int Call(const char* szName)
    {
        ARGS none;
        return Call(szName, none);
    }
    std::string TextOf(const char* szName)
    {
        auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen->FindWidget(szName));
        return p ? Narrow(p->GetText()) : "<none>";
    }

    ZQUISCREEN* pScreen = nullptr;
    ZQUILAYER_VECTOR* pWidgets = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
};

// ---- The member table and dispatch --------------------------------------------------------

class MAPSCRIPT : public SCRIPTTESTBASE
{
};

// Walks the member table to its entry without a name, which ends it, and looks up each name as
// written and in lower case.
TEST_F(MAPSCRIPT, EveryNameInEitherCaseGivesItsId)
{
    Make();
    int nCount = 0;
    std::vector<int> aSeen;
    for (const CommandTableEntry* p = MapMemberTable(); p->szName; p++, nCount++) {
        std::string sLower = p->szName;
        for (char& c : sLower)
            c = char(tolower(c));
        EXPECT_EQ(pLayer->FindMember(p->szName), p->nId) << p->szName;
        EXPECT_EQ(pLayer->FindMember(sLower.c_str()), p->nId) << sLower;
        aSeen.push_back(p->nId);
    }
    // With 67 entries whose sorted ids are 61000 to 61066, there can be no gap and no duplicate. A
    // new script method therefore needs the next free id and a change of both counts here.
    EXPECT_EQ(nCount, 67);
    std::sort(aSeen.begin(), aSeen.end());
    for (int i = 0; i < 67; i++)
        EXPECT_EQ(aSeen[size_t(i)], 61000 + i);
    // The layer's own members still answer.
    EXPECT_EQ(pLayer->FindMember("show"), ZQUI_SHOW);
    // An unknown name gives -1 after both the map's table and the layer's members have been tried.
    EXPECT_EQ(pLayer->FindMember("NOSUCHMETHOD"), -1);
}

// An id falls through from the map to the POI page and on to the vector layer. An id none of them
// knows must come back as an unknown command, while ZQUI_HIDE must arrive and hide the layer.
TEST_F(MAPSCRIPT, AnIdNeitherTheMapNorThePageKnowsReachesTheLayer)
{
    Make();
    ARGS args;
    EXPECT_EQ(pLayer->Invoke(nullptr, 9999, args.l), ZQUI_ERR_UNKNOWN_COMMAND);
    // The qualified call goes straight to the page's part, past the map's override. The page knows
    // neither the map's view command nor an unused id of the same range.
    EXPECT_EQ(pLayer->POIVIEW::Invoke(nullptr, MAPM_VIEW2D3D, args.l), ZQUI_ERR_UNKNOWN_COMMAND);
    EXPECT_EQ(pLayer->POIVIEW::Invoke(nullptr, 61999, args.l), ZQUI_ERR_UNKNOWN_COMMAND);
    EXPECT_EQ(pLayer->Invoke(nullptr, ZQUI_HIDE, args.l), ZQUI_OK);
    EXPECT_FALSE(pLayer->ZQVECTORLAYER::IsShown());
}

// Checks the mode, the view and the script variable together, as the variable has to follow the
// view outside the overview and stay as it is within it.
TEST_F(MAPSCRIPT, ViewAndModes)
{
    Make();
    AddVar("bBrowseMapView2d3d")->SetString("2D");
    pLayer->SetMapMode(MAPMODE_BROWSE);
    ARGS none1;
    ARGS minus;
    // Mode -1 stands for no change: the call succeeds and the browse mode remains.
    minus.I(-1);
    EXPECT_EQ(Call("MAPMODE", minus), ZQUI_OK);
    EXPECT_EQ(pLayer->nMapMode, MAPMODE_BROWSE);
    ARGS three;
    three.S("3D");
    pLayer->nTilt = 1000; // below the 3D minimum: the default tilt comes instead
    EXPECT_EQ(Call("VIEW2D3D", three), ZQUI_OK);
    EXPECT_EQ(pLayer->nViewMode, MAPVIEW_3D);
    // The tilt of 1000 set above was replaced, so switching to 3D also repairs a tilt that is too
    // flat.
    EXPECT_EQ(pLayer->nTilt, 6000);
    EXPECT_EQ(std::string(pScreen->FindVar("bBrowseMapView2d3d")->szValue), "3D");
    ARGS two;
    two.S("2D");
    Call("VIEW2D3D", two);
    EXPECT_EQ(pLayer->nViewMode, MAPVIEW_2D);
    EXPECT_EQ(std::string(pScreen->FindVar("bBrowseMapView2d3d")->szValue), "2D");
    // In the overview only the wish is recorded.
    pLayer->SetOverview(1, 0);
    pLayer->bOverviewWas2D = 1;
    Call("VIEW2D3D", three);
    EXPECT_EQ(pLayer->nViewMode, MAPVIEW_2D);
    // The flag remembers which view to return to after the overview. Asking for 3D clears it and
    // asking for 2D sets it again, while view and variable both stay at 2D.
    EXPECT_EQ(pLayer->bOverviewWas2D, 0);
    EXPECT_EQ(std::string(pScreen->FindVar("bBrowseMapView2d3d")->szValue), "2D");
    Call("VIEW2D3D", two);
    EXPECT_EQ(pLayer->bOverviewWas2D, 1);
}

// Script coordinates are meant for the single resolution, so they are doubled when the host
// reports the double one.
TEST_F(MAPSCRIPT, PositionsDoubleOnVgaAndTheCompassTakesTwoColours)
{
    Make();
    // The member pointer names the field that the method should set, so one loop covers all of
    // them. 30 becomes 60 and 11 becomes 22 on VGA, while the cursor flag is not a coordinate: 5
    // is stored as 1.
    struct CASE {
        const char* szMethod;
        int bVGA, nValue, nExpected;
        int ZQMAPLAYER::*pField;
    } aCases[] = {
        {"COMPASS_X", 0, 30, 30, &ZQMAPLAYER::nCompassX},
        {"COMPASS_X", 1, 30, 60, &ZQMAPLAYER::nCompassX},
        {"compass_y", 1, 11, 22, &ZQMAPLAYER::nCompassY},
        {"ZOOMCONTROL_X", 1, 40, 80, &ZQMAPLAYER::nZoomControlX},
        {"ZOOMCONTROL_Y", 0, 7, 7, &ZQMAPLAYER::nZoomControlY},
        {"ZOOMCONTROL_SHOW", 1, 0, 0, &ZQMAPLAYER::bZoomControlShow},
        {"SHOWCURSOR", 0, 0, 0, &ZQMAPLAYER::bShowCursor},
        {"SHOWCURSOR", 0, 5, 1, &ZQMAPLAYER::bShowCursor},
    };
    for (const CASE& c : aCases) {
        // Read by the host callback at the moment of the call, so it can change from case to case
        // on the same layer.
        bScriptVGA = c.bVGA;
        ARGS a;
        a.I(c.nValue);
        Call(c.szMethod, a);
        EXPECT_EQ(pLayer->*c.pField, c.nExpected) << c.szMethod << " vga " << c.bVGA;
    }
    ARGS colours;
    // Colours are stored in 16 bits. 0x1F801F loses its upper part and becomes 0x801F; 0x7E0 fits
    // and is kept.
    colours.I(0x1F801F).I(0x7E0);
    Call("COMPASSCOLOR", colours);
    EXPECT_EQ(pLayer->wCompassColor[0], 0x801F);
    EXPECT_EQ(pLayer->wCompassColor[1], 0x07E0);
}

// The first three columns are the controller's answers, the last three what the scripts should
// read. A simulation alone satisfies only the second question, and a route has several segments
// from three waypoints on.
TEST_F(MAPSCRIPT, RouteQuestions)
{
    struct CASE {
        int bStartAndEnd, bSimulating, nWaypoints;
        int nValid, nValidOrSimulated, nMulti;
    } aCases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 0, 2, 1, 1, 0},
        {0, 1, 2, 0, 1, 0},
        {1, 0, 3, 1, 1, 1},
    };
    // The least form of the route controller has no route.
    ALGORITHMSERVICE least;
    Make(&least);
    ZQUIVAR* pA = AddVar("a");
    ZQUIVAR* pB = AddVar("b");
    // The 7 is a value that no method gives, so a 0 afterwards proves that the variable was
    // written.
    pA->SetInteger(7);
    pB->SetInteger(7);
    ARGS valid;
    valid.V(pA).V(pB);
    Call("ISROUTEVALID", valid);
    EXPECT_EQ(pA->GetInteger(), 0);
    EXPECT_EQ(pB->GetInteger(), 0);
    ARGS multi;
    multi.V(pA);
    Call("ISROUTEMULTISEGMENTED", multi);
    EXPECT_EQ(pA->GetInteger(), 0);
    // Make would overwrite pLayer and lose this one. The variables and the argument lists belong
    // to neither layer and are used again.
    pLayer->Release();
    pLayer = nullptr;
    ROUTEFAKE route;
    Make(&route);
    for (const CASE& c : aCases) {
        route.bStartAndEnd = c.bStartAndEnd;
        route.bSimulating = c.bSimulating;
        route.nWaypoints = c.nWaypoints;
        Call("ISROUTEVALID", valid);
        EXPECT_EQ(pA->GetInteger(), c.nValid);
        EXPECT_EQ(pB->GetInteger(), c.nValidOrSimulated);
        Call("ISROUTEMULTISEGMENTED", multi);
        EXPECT_EQ(pA->GetInteger(), c.nMulti);
    }
}

// The top four bits of a UID hold its kind. Kinds 2 and 3 count as POIs here, 0 and 1 do not. With
// kind 2 the argument is 2 * 268435456 + 5.
TEST_F(MAPSCRIPT, CitySelectedByUidKind)
{
    Make();
    ZQUIVAR* pIsPoi = AddVar("bIsPoi");
    ZQUIVAR* pHasKey = AddVar("bHasKey");
    ZQUIVAR* pStreet = AddVar("bStreet");
    struct CASE {
        unsigned nKind;
        int nIsPoi, nHasKey;
    } aCases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 7}, {3, 1, 7}};
    for (const CASE& c : aCases) {
        // Reset for each case, since the 7 must survive for kinds 2 and 3, where the key variable
        // is not touched.
        pHasKey->SetInteger(7);
        ARGS a;
        // The output variables are passed by name, not as objects; the method looks them up on the
        // screen.
        a.I(int(c.nKind << 28 | 5)).S("bIsPoi").S("bHasKey").I(99);
        Call("CITYSELECTED", a);
        EXPECT_EQ(pIsPoi->GetInteger(), c.nIsPoi) << c.nKind;
        // Without an open map no settlement has its key attribute.
        EXPECT_EQ(pHasKey->GetInteger(), c.nHasKey) << c.nKind;
        ARGS s;
        s.I(int(c.nKind << 28)).S("bStreet");
        Call("CITYSELECTED_IS_STREET", s);
        EXPECT_EQ(pStreet->GetInteger(), c.nIsPoi) << c.nKind;
    }
}

// The place text may have several lines, of which only the part before the first line break is the
// street. A line of 300 characters is cut to 250.
TEST_F(MAPSCRIPT, TheStreetAtTheCursorIsTheFirstLineCutAt250)
{
    Make();
    ZQUIVAR* pOut = AddVar("vStreet");
    struct CASE {
        std::u16string sPlace;
        std::string sExpected;
    } aCases[] = {
        {u"Städtle 12\nVaduz", "St?dtle 12"},
        {u"", ""},
        {std::u16string(300, u'x') + u"\nrest", std::string(250, 'x')},
    };
    for (const CASE& c : aCases) {
        // The layer holds an allocated text, so the old one is freed before a new copy takes its
        // place.
        ZQFree(pLayer->pCursorPlaceText);
        pLayer->pCursorPlaceText = WStrDup(c.sPlace.c_str());
        ARGS a;
        a.V(pOut);
        Call("GET_STREETNAME_AT_CURSOR", a);
        EXPECT_EQ(Narrow(pOut->wValue), c.sExpected);
    }
    ZQFree(pLayer->pCursorPlaceText);
    // Null, not only empty, is a state of its own: the output must become empty and not keep the
    // 250 characters of the case before.
    pLayer->pCursorPlaceText = nullptr;
    ARGS a;
    a.V(pOut);
    Call("GET_STREETNAME_AT_CURSOR", a);
    EXPECT_EQ(Narrow(pOut->wValue), "");
}

// The filter methods take their list from the second argument or, without one, look for a list of
// a known name. Each remembers the model it fed, which the checks on the layer's fields show.
TEST_F(MAPSCRIPT, AddressFiltersFindTheirListAndTheCityListIsMadeOnce)
{
    Make();
    ZQUI_VECTOR_TEXT* pInput = AddText("input");
    pInput->SetTextW(u"Sta");
    ZQUI_VECTOR_LISTBOX* pResult = AddList("lb_result");
    ZQUI_VECTOR_LISTBOX* pOther = AddList("lb_other");
    auto* pResultModel = new RECORDINGMODEL;
    auto* pOtherModel = new RECORDINGMODEL;
    pResult->SetModel(pResultModel);
    pOther->SetModel(pOtherModel);
    ARGS one;
    // Only the input is passed, so the method has to find the list named lb_result itself.
    one.O(pInput);
    Call("ADDRESSCHANGESTREET", one);
    EXPECT_EQ(pResultModel->aTexts, std::vector<std::string>{"Sta"});
    EXPECT_EQ(pLayer->pStreetModel, pResultModel);
    ARGS two;
    two.O(pInput).O(pOther);
    // With a list given, its model gets the text. The two models record separately, so a call to
    // the wrong one would show.
    Call("ADDRESSCHANGECITYZIP", two);
    EXPECT_EQ(pOtherModel->aTexts, std::vector<std::string>{"Sta"});
    EXPECT_EQ(pLayer->pCityZipModel, pOtherModel);
    // A list that already shows a model keeps it.
    ZQUI_VECTOR_TEXT* pTitle = AddText("title");
    ARGS attach;
    attach.O(pOther).O(pTitle);
    Call("ATTACHFINDADDRESSMODELCITYZIP", attach);
    EXPECT_EQ(pOther->GetModel(), pOtherModel);
    // The title stays empty as well: the method left the whole request alone because the list was
    // already served.
    EXPECT_EQ(TextOf("title"), "");
    // An empty list gets the place list of the country and the title.
    AddVar("vSelectedCountryCode")->SetString("LIE");
    ZQUI_VECTOR_LISTBOX* pEmpty = AddList("lb_empty");
    ARGS attach2;
    attach2.O(pEmpty).O(pTitle);
    Call("ATTACHFINDADDRESSMODELCITYZIP", attach2);
    EXPECT_NE(pEmpty->GetModel(), nullptr);
    EXPECT_EQ(pLayer->pCityZipModel, pEmpty->GetModel());
    // The title carries the country code from the variable, behind an underscore.
    EXPECT_EQ(TextOf("title"), "Select City / _LIE");
    // The municipality question goes to the widget's model.
    ZQUIVAR* pHas = AddVar("bHas");
    ARGS municipal;
    municipal.O(pOther).V(pHas);
    Call("GETMUNICIPAL", municipal);
    // The 1 is RECORDINGMODEL's fixed answer, passed on through the widget and the script
    // variable.
    EXPECT_EQ(pHas->GetInteger(), 1);
}

TEST_F(MAPSCRIPT, PinsPutAndRemovedByTheScript)
{
    Make();
    ASSERT_EQ(pLayer->lPins.GetCount(), 0);
    // The pin goes to the cursor, which does not move between the calls. The second call meets the
    // first pin there and takes it away, so the method works as a switch.
    Call("PUTPIN");
    EXPECT_EQ(pLayer->lPins.GetCount(), 1);
    Call("PUTPIN");
    EXPECT_EQ(pLayer->lPins.GetCount(), 0);
    ZQUIVAR* pOut = AddVar("bAdded");
    ARGS a;
    a.V(pOut);
    Call("PUTPIN_TOGPS", a);
    // The output is written even when no pin is placed, so a script can tell the two results
    // apart.
    EXPECT_EQ(pOut->GetInteger(), 0); // no GPS position
}

// A pin at the GPS position: one already there keeps a second away; a pin across the date line
// from the position is far from it.
TEST_F(MAPSCRIPT, PinsAtTheGpsPositionOnEitherSideOfTheDateLine)
{
    Make();
    ZQUIVAR* pOut = AddVar("bAdded");
    ARGS a;
    a.V(pOut);
    MAPVIEWSTATE& view = GetMapViewState();
    // Without this flag the method has no position to use and adds nothing, as the test before
    // shows.
    view.bGpsPositionValid = 1;
    // 1509110579 units. The raw difference between east and west is 3018221158, more than a signed
    // 32-bit number holds, so a distance taken in 32 bits would wrap around.
    const int32_t nEast = int32_t(179.9 * 8388608);
    // The order matters: both sides get a pin first, then each is tried again and refused because
    // of the pin already there. Two pins remain.
    struct CASE {
        int32_t x;
        int bAdded;
    } aCases[] = {{nEast, 1}, {-nEast, 1}, {nEast, 0}, {-nEast, 0}};
    for (const CASE& c : aCases) {
        view.gcGpsPosition.Set(c.x, int32_t(10.0 * 8388608));
        Call("PUTPIN_TOGPS", a);
        EXPECT_EQ(pOut->GetInteger(), c.bAdded) << c.x;
    }
    EXPECT_EQ(pLayer->lPins.GetCount(), 2);
}

// Checks the fallbacks in turn on one layer: the cursor, then a known GPS position, then the
// route. Each step adds a better source without removing the earlier ones.
TEST_F(MAPSCRIPT, CitySearchWithoutARouteLooksAroundTheGpsPositionOrTheCursor)
{
    ROUTEFAKE route;
    Make(&route);
    AddVar("vSelectedCountryCode")->SetString("LIE");
    ZQUI_VECTOR_LISTBOX* pList = AddList("lb");
    ZQUI_VECTOR_TEXT* pTitle = AddText("title");
    GetPoiSearchState().nPoiSearchMode = POISEARCH_DESTINATION;
    // Small values that are easy to recognise; the maker hook only records them, so they need not
    // be a real place.
    pLayer->gcCursor.Set(100, 200);
    ARGS a;
    a.O(pList).O(pTitle);
    Call("ATTACHMODELCITYSEARCH", a);
    EXPECT_EQ(theLastSearch.x, 100);
    EXPECT_EQ(theLastSearch.y, 200);
    EXPECT_EQ(theLastSearch.nFlags, 4 | 8 | 16);
    EXPECT_EQ(theLastSearch.nGroup, 0) << "the settlements' category";
    EXPECT_EQ(theLastSearch.nSubgroup, -1);
    // The list shows the same model that the layer keeps for later calls.
    EXPECT_EQ(pList->GetModel(), pLayer->pSearchModel);
    MAPVIEWSTATE& view = GetMapViewState();
    view.bGpsPositionKnown = 1;
    view.gcGpsPosition.Set(300, 400);
    Call("ATTACHMODELCITYSEARCH", a);
    EXPECT_EQ(theLastSearch.x, 300);
    // With a route its next waypoint.
    route.bStartAndEnd = 1;
    // The waypoints lie at (500, 600) and (501, 601). The expected centre is the second, so entry
    // 0 is not taken as the next one.
    for (int i = 0; i < 2; i++) {
        auto* w = new WAYPOINT;
        w->gc_Pos = GEOCOORD(500 + i, 600 + i);
        route.lWaypoints.Add(w);
    }
    Call("ATTACHMODELCITYSEARCH", a);
    EXPECT_EQ(theLastSearch.x, 501);
    EXPECT_EQ(theLastSearch.y, 601);
}

// A first argument that is no list: no model is kept or used, and the title is still set.
TEST_F(MAPSCRIPT, SearchListsGivenAWidgetThatIsNoListKeepNoModel)
{
    Make();
    AddVar("vSelectedCountryCode")->SetString("LIE");
    ZQUI_VECTOR_TEXT* pTitle = AddText("title");
    ZQUI_VECTOR_TEXT* pNoList = AddText("nolist");
    GetPoiSearchState().nPoiSearchMode = POISEARCH_DESTINATION;
    ARGS city;
    city.O(pNoList).O(pTitle);
    Call("ATTACHMODELCITYSEARCH", city);
    EXPECT_EQ(pLayer->pSearchModel, nullptr);
    EXPECT_NE(pTitle->GetText(), nullptr);
    // The null test is repeated because EXPECT_NE lets the test go on after a failure.
    EXPECT_GT(std::u16string(pTitle->GetText() ? pTitle->GetText() : u"").size(), 0u);
    ARGS poi;
    poi.O(pNoList).I(1);
    Call("ATTACHMODELPOISTR", poi);
    EXPECT_EQ(pLayer->pSearchModel, nullptr);
}

// The modes that refer to a chosen or remembered place find none here, as nothing was selected and
// the history is empty. The search then uses the cursor and changes the mode to match.
TEST_F(MAPSCRIPT, PoiListsWithoutALocationUseTheCursor)
{
    Make();
    ZQUI_VECTOR_LISTBOX* pList = AddList("lb");
    pLayer->gcCursor.Set(11, 22);
    for (int nMode : {POISEARCH_FIRST_SELECTED, POISEARCH_SECOND_SELECTED, POISEARCH_HISTORY}) {
        ARGS mode;
        mode.I(nMode);
        Call("CHANGEPOISEARCHCENTER", mode);
        EXPECT_EQ(GetPoiSearchState().pPoiSearchFromLocation, nullptr);
        ARGS a;
        a.O(pList).I(1);
        Call("ATTACHMODELPOISTR", a);
        EXPECT_EQ(theLastSearch.x, 11) << nMode;
        EXPECT_EQ(theLastSearch.y, 22);
        EXPECT_EQ(theLastSearch.nFlags, 2 | 8 | 16 | 64);
        EXPECT_EQ(GetPoiSearchState().nPoiSearchMode, POISEARCH_CURSOR);
        ZQUI_VECTOR_TEXT* pText = AddText(("t" + std::to_string(nMode)).c_str());
        // The attach call has turned the mode into POISEARCH_CURSOR, so it is set again to show
        // that the text method makes the same fallback by itself.
        Call("CHANGEPOISEARCHCENTER", mode);
        ARGS init;
        init.O(pText);
        Call("INITPOILOCATION", init);
        EXPECT_EQ(Narrow(pText->GetText()), "Around: ^cursor^");
    }
    // A history entry is a location of its own.
    HISTORYITEM_POSITION home(77, 88, 0, u"Home");
    theState->pHistory->Add(&home); // the history keeps a copy
    ARGS mode;
    mode.I(POISEARCH_HISTORY);
    Call("CHANGEPOISEARCHCENTER", mode);
    ARGS a;
    a.O(pList);
    Call("ATTACHMODELPOISTR", a);
    // With an entry in the history its coordinates replace the cursor's, which are still (11, 22).
    EXPECT_EQ(theLastSearch.x, 77);
    EXPECT_EQ(theLastSearch.nRadius, 10000);
    EXPECT_EQ(theLastSearch.nFlags, 2 | 8 | 16);
}

// The POI search asks for the category (a map POI group), the group inside it and the brand
// that the browsing state holds, each reset first below its browsing level.
TEST_F(MAPSCRIPT, ThePoiSearchTakesTheBrowsingStateBelowItsLevel)
{
    Make();
    ZQUI_VECTOR_LISTBOX* pList = AddList("lb");
    // Each level keeps one more part of the choice: level 2 the category 5, level 3 also the group
    // 3, level 4 also the brand. Parts that are not kept read -1 or are empty.
    struct CASE {
        int nLevel;
        int nGroup, nSubgroup;
        const char* szBrand;
    } aCases[] = {
        {1, -1, -1, ""},
        {2, 5, -1, ""},
        {3, 5, 3, ""},
        {4, 5, 3, "Brand"},
    };
    for (const CASE& c : aCases) {
        theState->nActPOILevel.SetInteger(c.nLevel);
        // All values are written again for each case, since the method resets those below the
        // level and would leave nothing for the next case.
        theState->nCurPoiCat.SetInteger(5);
        theState->nCurPoiGroup.SetInteger(3);
        theState->sCurPoiBrand.SetWString(u"Brand");
        ARGS a;
        a.O(pList);
        Call("ATTACHMODELPOISTR", a);
        EXPECT_EQ(theLastSearch.nGroup, c.nGroup) << c.nLevel;
        EXPECT_EQ(theLastSearch.nSubgroup, c.nSubgroup) << c.nLevel;
        EXPECT_EQ(Narrow(sLastSearchName.c_str()), c.szBrand) << c.nLevel;
    }
}

// Every argument contract of the scripts, broken once.
TEST_F(MAPSCRIPT, BrokenArgumentsAreFatal)
{
    Make();
    // Each entry breaks one rule, and its text is a regular expression for the report, which is
    // why brackets are escaped. IF_INFOLLOWMODE appears twice: once with too few arguments and
    // once with values that are not scripts.
    struct CASE {
        const char* szMethod;
        void (*pfnArgs)(ARGS& a);
        const char* szText;
    } aCases[] = {
        {"ATTACHFINDADDRESSMODELSTREET", [](ARGS& a) { a.I(1).I(2); },
         "args\\[0\\]->isObject\\(\\)"},
        {"ATTACHHISTMODEL", [](ARGS& a) { a.I(1); }, "args\\[0\\]->isObject\\(\\)"},
        {"ZOOMCONTROL_X", [](ARGS& a) { a.S("x"); }, "args\\[0\\]->isInteger\\(\\)"},
        {"COMPASS_Y", [](ARGS& a) { a.S("x"); }, "args\\[0\\]->isInteger\\(\\)"},
        {"MAPMODE", [](ARGS& a) { a.S("x"); }, "args\\[0\\]->isInteger\\(\\)"},
        {"POPUPMENU", [](ARGS& a) { a.I(1); }, "args\\[0\\]->isString\\(\\)"},
        {"VIEW2D3D", [](ARGS& a) { a.I(3); }, "args\\[0\\]->isString\\(\\)"},
        {"SHOWCURSOR", [](ARGS& a) { a.S("on"); }, "args\\[0\\]->isInteger\\(\\)"},
        {"GET_STREETNAME_AT_CURSOR", [](ARGS&) {}, "args.GetCount\\(\\) == 1"},
        {"IF_INFOLLOWMODE", [](ARGS& a) { a.I(1); }, "args.GetCount\\(\\)==2"},
        {"IF_INFOLLOWMODE", [](ARGS& a) { a.I(1).I(2); }, "UI_OBJECT_SCRIPT"},
        {"SET_OVERVIEW", [](ARGS& a) { a.S("x"); }, "args\\[0\\]->isInteger\\(\\)"},
        {"ISROUTEVALID", [](ARGS& a) { a.S("x").I(1); }, "args\\[0\\]->isInteger\\(\\)"},
        {"CITYSELECTED", [](ARGS& a) { a.S("x"); }, "args\\[0\\]->isInteger\\(\\)"},
        {"CITYSELECTED_IS_STREET", [](ARGS& a) { a.I(1).S("nosuchvar"); }, "pVar"},
        {"POI_SET_CURRENT_AROUND_CURSOR", [](ARGS& a) { a.I(1).I(2); }, "args.nCount == 1"},
        {"EDITORVIEWSELECTEDPOI", [](ARGS& a) { a.I(0).I(0); }, "args\\[0\\]->isObject\\(\\)"},
        {"PROGRESS_CONTROL", [](ARGS& a) { a.I(0); }, "args\\[0\\]->isObject\\(\\)"},
        {"ONCHANGEPOISTR", [](ARGS& a) { a.I(0).I(0).I(0); }, "\n0\n"},
        {"CHANGEPOICALLBACK", [](ARGS& a) { a.I(0).I(0); }, "args\\[0\\]->isObject\\(\\)"},
        {"CHANGEPOISEARCHCENTER", [](ARGS& a) { a.I(9); }, "FALSE"},
        {"CHANGEPOISEARCHRADIUS", [](ARGS& a) { a.S("9"); }, "args\\[0\\]->isInteger\\(\\)"},
        {"GETPOIRESULTCOUNT", [](ARGS& a) { a.I(0).I(0); }, "args\\[0\\]->isObject\\(\\)"},
        {"VIEWSELECTEDPOI", [](ARGS& a) { a.I(0); }, "args\\[0\\]->isObject\\(\\)"},
    };
    for (const CASE& c : aCases) {
        // The arguments are built in the parent. The call itself runs in the child process of the
        // death test, so the hook removed there is still set for the next case.
        ARGS a;
        c.pfnArgs(a);
        // The report's box writes its text where the death test reads it.
        EXPECT_DEATH(
            {
                ZQOSSetMessageBoxHook(nullptr);
                Call(c.szMethod, a);
            },
            c.szText)
            << c.szMethod;
    }
}

// ---- The POI view page --------------------------------------------------------------------

// The suite bears the page's name, so it lives apart from the page's class.
namespace pageview
{

// The suite has the same name as the page's class and hides it inside this namespace. Tests that
// need the class itself write ::POIVIEW.
class POIVIEW : public SCRIPTTESTBASE
{
protected:
    // Registers what the page fills, the state it is shown as and the two buttons it hides for map
    // POIs. Only tests that open the page need it, and they call it before filling in a POI.
    void MakePage()
    {
        for (const char* szName :
             {"l_viewpoi_group", "l_viewpoi_name", "l_viewpoi_address", "l_viewpoi_address2",
              "l_viewpoi_phone", "btn_viewpoi_edit", "btn_viewpoi_delete"})
            AddText(szName);
        auto* pState = new ZQUISTATE(pScreen);
        pState->SetName("st_viewpoi");
        pScreen->RegisterState(pState);
    }
    // Gives 0 for an unknown widget too, so a check that something is hidden does not also prove
    // that it exists.
    int Shown(const char* szName)
    {
        auto* p = dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen->FindWidget(szName));
        return p && p->IsVisible();
    }
    ZQUISCRIPT* Script(const char* szName) { return pScreen->FindScript(szName); }
};

// Follows one pair of callbacks through its life: set with the search, kept, cleared, and set by
// its own method. Which of the two runs depends on bSearchPending alone.
TEST_F(POIVIEW, TheSearchCallbacksRunByTheSearchState)
{
    Make();
    ZQUI_VECTOR_TEXT* pInput = AddText("input");
    pInput->SetTextW(u"Bank");
    ZQUI_VECTOR_LISTBOX* pList = AddList("lb");
    auto* pModel = new RECORDINGMODEL;
    pList->SetModel(pModel);
    ARGS four;
    // The order is text source, result list, script while searching, script when done.
    four.O(pInput).O(pList).O(Script("running")).O(Script("idle"));
    Call("ONCHANGEPOISTR", four);
    EXPECT_EQ(pModel->aTexts, std::vector<std::string>{"Bank"});
    EXPECT_EQ(pLayer->pSearchModel, pModel);
    EXPECT_EQ(lScriptRuns, std::vector<std::string>{"idle"});
    // Two arguments keep the callbacks set before.
    bSearchPending = 1;
    // Cleared before each step, so that the comparison sees just the scripts of the next call.
    lScriptRuns.clear();
    ARGS two;
    two.O(pInput).O(pList);
    Call("ONCHANGEPOISTR", two);
    EXPECT_EQ(lScriptRuns, std::vector<std::string>{"running"});
    // Cleared, none runs.
    Call("CHANGEPOICALLBACK");
    lScriptRuns.clear();
    Call("ONCHANGEPOISTR", two);
    EXPECT_TRUE(lScriptRuns.empty());
    ARGS set;
    // The same order as before: "yes" for a search under way, "no" for a finished one. With the
    // pending flag back at 0 it is "no" that runs.
    set.O(Script("yes")).O(Script("no"));
    Call("CHANGEPOICALLBACK", set);
    bSearchPending = 0;
    Call("ONCHANGEPOISTR", two);
    EXPECT_EQ(lScriptRuns, std::vector<std::string>{"no"});
    // The result count is the model's.
    ZQUIVAR* pCount = AddVar("nCount");
    pCount->SetInteger(0);
    ARGS count;
    count.O(pList).V(pCount);
    Call("GETPOIRESULTCOUNT", count);
    // The variable started at 0 and now holds the 3 rows of RECORDINGMODEL.
    EXPECT_EQ(pCount->GetInteger(), 3);
}

// An entry field hands on the typed text, never the title it shows beside it.
TEST_F(POIVIEW, AnEntryFieldSearchesForWhatWasTyped)
{
    Make();
    auto* pEntry = new ZQUI_VECTOR_INPUTTEXT(pWidgets);
    pEntry->SetName("entry");
    pScreen->RegisterWidget(pEntry);
    // The widget carries two texts: this is its title, and sText below is what the user typed. A
    // method that took the general text of the widget would search for "Name".
    pEntry->SetTextW(u"Name");
    pEntry->sText = u"markt";
    ZQUI_VECTOR_LISTBOX* pList = AddList("lb");
    auto* pModel = new RECORDINGMODEL;
    pList->SetModel(pModel);
    ARGS two;
    two.O(pEntry).O(pList);
    Call("ONCHANGEPOISTR", two);
    EXPECT_EQ(pModel->aTexts, std::vector<std::string>{"markt"});
}

// The history case has no location yet, so the text method itself changes the mode to the cursor.
// The GPS and destination modes keep their mode and have a fixed text.
TEST_F(POIVIEW, TheSearchCentreText)
{
    Make();
    ZQUI_VECTOR_TEXT* pText = AddText("centre");
    struct CASE {
        int nMode;
        int bFollow, bKnown;
        int nModeAfter;
        const char* szText;
    } aCases[] = {
        {POISEARCH_HISTORY, 0, 0, POISEARCH_CURSOR, "Around: ^cursor^"},
        {POISEARCH_GPS, 0, 0, POISEARCH_GPS, "Around: ^current GPS^ location"},
        {POISEARCH_DESTINATION, 0, 0, POISEARCH_DESTINATION, "Around: ^route destination^"},
    };
    for (const CASE& c : aCases) {
        GetPoiSearchState().nPoiSearchMode = c.nMode;
        ARGS a;
        a.O(pText);
        Call("GETPOISEARCHCENTER", a);
        EXPECT_EQ(GetPoiSearchState().nPoiSearchMode, c.nModeAfter);
        EXPECT_EQ(Narrow(pText->GetText()), c.szText);
    }
    // A named location, its name cut to the 256-character buffer.
    std::u16string sLong = u"Home" + std::u16string(400, u'y');
    HISTORYITEM_POSITION home(1, 2, 0, sLong.c_str());
    theState->pHistory->Add(&home); // the history keeps a copy
    ARGS mode;
    mode.I(POISEARCH_HISTORY);
    Call("CHANGEPOISEARCHCENTER", mode);
    ARGS a;
    a.O(pText);
    Call("INITPOILOCATION", a);
    std::string sShown = Narrow(pText->GetText());
    EXPECT_EQ(sShown.rfind("Around ^Homeyyy", 0), 0u);
    EXPECT_EQ(sShown.size(), 255u);
    // The radius, cut to its ten characters.
    ARGS radius;
    // Written out, this has 11 characters with the sign. The last digit falls away and ten remain,
    // which shows the limit without an overrun.
    radius.I(-2000000000);
    Call("CHANGEPOISEARCHRADIUS", radius);
    ARGS get;
    get.O(pText);
    Call("GETPOISEARCHRADIUS", get);
    EXPECT_EQ(Narrow(pText->GetText()), "-200000000");
}

// The cursor mode turns into the GPS mode only if the map follows and a position is known. The
// first case has both, the next two lack one each, and the last two show that other modes are kept
// even with both.
TEST_F(POIVIEW, PreInitSwitchesOnlyTheCursorModeWhileFollowingAPosition)
{
    Make();
    struct CASE {
        int nMode, bFollow, bKnown, nAfter;
    } aCases[] = {
        {POISEARCH_CURSOR, 1, 1, POISEARCH_GPS},
        {POISEARCH_CURSOR, 0, 1, POISEARCH_CURSOR},
        {POISEARCH_CURSOR, 1, 0, POISEARCH_CURSOR},
        {POISEARCH_HISTORY, 1, 1, POISEARCH_HISTORY},
        {POISEARCH_DESTINATION, 1, 1, POISEARCH_DESTINATION},
    };
    for (const CASE& c : aCases) {
        GetPoiSearchState().nPoiSearchMode = c.nMode;
        // The follow flag and the known position are written directly, so no GPS data is needed.
        GetMapViewState().bFollowGps = c.bFollow;
        GetMapViewState().bGpsPositionKnown = c.bKnown;
        Call("PREINITPOILOCATION");
        EXPECT_EQ(GetPoiSearchState().nPoiSearchMode, c.nAfter);
    }
}

TEST_F(POIVIEW, GroupNamesLoseUnderscoresAndLineBreaks)
{
    // A line break becomes a space, but a hyphen before the break marks a divided word: both go
    // and the halves join, so "Shop-\nping" becomes "Shopping". An empty text stays empty.
    struct CASE {
        const char16_t* pIn;
        const char* szOut;
    } aCases[] = {
        {u"Petrol_Station", "Petrol Station"},
        {u"Car\nRepair", "Car Repair"},
        {u"Shop-\nping_Centre", "Shopping Centre"},
        {u"", ""},
    };
    for (const CASE& c : aCases) {
        // The cleaning works in place, so a writable copy is needed and not the literal. No result
        // is longer than its input.
        char16_t aText[64];
        ZQStrCpyNW(aText, 64, c.pIn);
        ::POIVIEW::CleanGroupText(aText);
        EXPECT_EQ(Narrow(aText), c.szOut);
    }
}

TEST_F(POIVIEW, AUserPoiShowsItsButtonsAndAMapPoiHidesThem)
{
    // Groups and labels created below register themselves with this container, so it must exist
    // before them. As a local it is gone before TearDown starts.
    POICONTAINER container;
    Make();
    MakePage();
    new WPOIGROUP(u"Friends", 3, 1000, 1, 0); // the container owns it
    WPOILABEL* pPoi = WPOILABEL::Create(u"Friends", u"Anna", u"note", 100, 200, 4, 1);
    ASSERT_NE(pPoi, nullptr);
    pLayer->FillUserPoi(pPoi);
    EXPECT_EQ(TextOf("l_viewpoi_group"), "Friends");
    EXPECT_EQ(TextOf("l_viewpoi_name"), "Anna");
    // A user POI has no phone number, so the field must be empty and not keep an earlier text.
    EXPECT_EQ(TextOf("l_viewpoi_phone"), "");
    EXPECT_TRUE(Shown("btn_viewpoi_edit") && Shown("btn_viewpoi_delete"));
    // A map POI of a type the table lacks: the page without the group text.
    POIRECORD record;
    record.nGroupId = 999;
    record.pName = WStrDup(u"Post");
    // The brand goes in front of the name with only its first letter as a capital, so "OTHER" and
    // "Post" give "Other: Post".
    record.pBrandName = WStrDup(u"OTHER");
    record.pPhone = WStrDup(u"+423");
    record.pSettlement = WStrDup(u"Vaduz");
    pLayer->FillPoi(&record);
    // The field still held "Friends" from the user POI. An unknown group must clear it.
    EXPECT_EQ(TextOf("l_viewpoi_group"), "");
    EXPECT_EQ(TextOf("l_viewpoi_name"), "Other: Post");
    EXPECT_EQ(TextOf("l_viewpoi_address"), "Vaduz\n");
    EXPECT_EQ(TextOf("l_viewpoi_phone"), "+423");
    EXPECT_FALSE(Shown("btn_viewpoi_edit") || Shown("btn_viewpoi_delete"));
    // Texts longer than the page's buffer are cut to it.
    ZQFree(record.pName);
    std::u16string sLong(700, u'n');
    record.pName = WStrDup(sLong.c_str());
    pLayer->FillPoi(&record);
    // "Other: " takes 7 characters and the name 492, together 499. With the terminator that fills
    // a buffer of 500.
    EXPECT_EQ(TextOf("l_viewpoi_name"), "Other: " + std::string(492, 'n'));
}

TEST_F(POIVIEW, EditingWithoutACurrentUserPoiDoesNothing)
{
    Make();
    ZQUIVAR* pGroupName = AddVar("vGroup");
    // A marker text: if it is still there afterwards, the method did not touch the variable.
    pGroupName->SetString("kept");
    ZQUIVAR* pScale = AddVar("vScale");
    pScale->SetString("kept");
    AddVar("vName");
    AddVar("vMode")->SetInteger(0);
    AddVar("vGroupId");
    ZQUI_VECTOR_TEXT* pIcon = AddText("icon");
    // The editor passes its variables by name and only the icon as an object, in this fixed order.
    auto Edit = [&] {
        ARGS a;
        a.S("vGroup").S("vName").O(pIcon).S("vMode").S("vGroupId").S("vScale");
        Call("EDITSELECTEDPOI", a);
    };
    Edit();
    // Without a current user POI the mode stays at 0, so no editing was begun.
    EXPECT_EQ(pScreen->FindVar("vMode")->GetInteger(), 0);
    // A user POI whose group is gone keeps the group and scale variables.
    WPOILABEL poi;
    poi.AssignName(u"Loose");
    // No group has this number, so there is no group name or scale to hand out. The POI's own name
    // and the edit mode are set all the same.
    poi.idx_group = 42;
    GetPoiSearchState().pCurrentUserPOI = &poi;
    Edit();
    EXPECT_EQ(std::string(pGroupName->szValue), "kept");
    EXPECT_EQ(std::string(pScale->szValue), "kept");
    EXPECT_EQ(Narrow(pScreen->FindVar("vName")->wValue), "Loose");
    EXPECT_EQ(pScreen->FindVar("vMode")->GetInteger(), 4);
    EXPECT_EQ(GetPoiSearchState().nSelectedKind, 100);
    // The POI is a local object. The global state must let go of it before the test ends, or
    // TearDown would find a pointer to a dead object.
    GetPoiSearchState().pCurrentUserPOI = nullptr;
}

// Takes one POI through all the steps a user would: found at the cursor, listed, viewed, made
// current, edited, deleted. Each step relies on the state left by the one before, so their order
// cannot be changed.
TEST_F(POIVIEW, AUserPoiAtTheCursorIsListedViewedEditedAndDeleted)
{
    POICONTAINER container;
    Make();
    MakePage();
    new WPOIGROUP(u"Friends", 3, 1000, 1, 0); // the container owns it
    ZQPOINT at = pLayer->gcCursor;
    std::u16string sLong(600, u'n');
    // Ten units are about a tenth of a metre, so the POI lies well within reach of the cursor.
    WPOILABEL* pPoi = WPOILABEL::Create(u"Friends", sLong.c_str(), u"note", at.x + 10, at.y, 4, 1);
    ASSERT_NE(pPoi, nullptr);
    Call("REFRESHPOILISTATCURSOR");
    ASSERT_EQ(pLayer->lItemsAtCursor.GetCount(), 1);
    ZQUI_VECTOR_LISTBOX* pList = AddList("lb_poi");
    ARGS attach;
    attach.O(pList);
    Call("ATTACHPOILISTMODEL", attach);
    ASSERT_NE(pList->GetModel(), nullptr);
    EXPECT_EQ(pList->GetModel()->GetCount(), 1);
    // Viewing it fills the page and shows the page.
    ARGS view;
    view.I(0);
    Call("VIEWSELECTEDPOIFROMMAPLIST", view);
    // Compared with the label's own name and not with the 600 characters given, since the label
    // may hold a shorter text.
    EXPECT_EQ(TextOf("l_viewpoi_name"), Narrow(pPoi->szName));
    EXPECT_EQ(GetPoiSearchState().pCurrentUserPOI, pPoi);
    EXPECT_TRUE(Shown("btn_viewpoi_delete"));
    // As the current POI its group variables say "user POI".
    ARGS current;
    current.I(0);
    Call("POI_SET_CURRENT_AROUND_CURSOR", current);
    EXPECT_EQ(theState->nCurPoiCat.GetInteger(), 100) << "the user POIs' category";
    EXPECT_EQ(theState->nCurPoiGroup.GetInteger(), 1) << "its group is shown";
    // The list's "New" row (one past the items), no row and a row far off are no item: the
    // current POI and the variables stay.
    theState->nCurPoiGroup.SetInteger(7);
    for (int nRow : {1, -1, 1000}) {
        ARGS outside;
        outside.I(nRow);
        Call("POI_SET_CURRENT_AROUND_CURSOR", outside);
        EXPECT_EQ(GetPoiSearchState().pCurrentUserPOI, pPoi) << nRow;
        EXPECT_EQ(theState->nCurPoiGroup.GetInteger(), 7) << nRow;
    }
    // The editor's variables.
    AddVar("vGroup");
    AddVar("vName");
    AddVar("vMode");
    AddVar("vGroupId");
    AddVar("vScale");
    ZQUI_VECTOR_TEXT* pIcon = AddText("icon");
    ARGS edit;
    edit.S("vGroup").S("vName").O(pIcon).S("vMode").S("vGroupId").S("vScale");
    Call("EDITSELECTEDPOI", edit);
    EXPECT_EQ(Narrow(pScreen->FindVar("vGroup")->wValue), "Friends");
    // The group was created with 1000, which comes back here as text.
    EXPECT_EQ(std::string(pScreen->FindVar("vScale")->szValue), "1000");
    EXPECT_EQ(pScreen->FindVar("vMode")->GetInteger(), 4);
    // Deleting the selected row takes it off the list.
    pList->SetSelection(0);
    ARGS del;
    del.O(pList);
    Call("DELETESELECTEDPOI", del);
    EXPECT_EQ(pLayer->lItemsAtCursor.GetCount(), 0);
    // The state must not keep the POI once it is deleted; a later edit would otherwise use a dead
    // pointer.
    EXPECT_EQ(GetPoiSearchState().pCurrentUserPOI, nullptr);
    pLayer->lItemsAtCursor.Clear();
}

} // namespace pageview

// ---- Over the demo map --------------------------------------------------------------------

class MAPSCRIPTDEMO : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        ResetPoiSearchState();
        // Supplies the address lists that the street method asks for; TearDown removes them again.
        RegisterAddressListModels();
        // Created only if there are none yet, and the flag makes TearDown destroy only what was
        // created here.
        if (!theState->pCityHistory) {
            theState->CreateHistories();
            bOwnHistories = true;
        }
        // The map must be in the list before InitDBFiles, which opens what is listed; the 1 it
        // returns is the single demo map.
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        pScreen = new ZQUISCREEN(nullptr, nullptr, "demo");
        pWidgets = new ZQUILAYER_VECTOR;
        pScreen->AddLayer(pWidgets);
        // The methods read and write these variables by name, so they have to exist before the
        // first call.
        for (const char* szName : {"vSelectedCountryCode", "vSelectedUID", "vSelectedAdvUID"}) {
            ZQUIVAR* pVar = new ZQUIVAR;
            pVar->SetName(szName);
            pScreen->RegisterVar(pVar);
            pVar->Release();
        }
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        pLayer->SetSize(240, 320);
        pLayer->gcCursor = VADUZ_SQUARE;
    }
    void TearDown() override
    {
        // The layer goes before the screen and the database, since it was built on the one and
        // reads the other.
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        GeoDBSetAddressListMakers(nullptr);
        if (bOwnHistories)
            theState->DestroyHistories();
        ResetPoiSearchState();
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    int Call(const char* szName, ARGS& args)
    {
        return pLayer->Invoke(nullptr, pLayer->FindMember(szName), args.l);
    }
    ZQUIVAR* Var(const char* szName) { return pScreen->FindVar(szName); }

    // In the centre of Vaduz, by the Städtle.
    const ZQPOINT VADUZ_SQUARE{int32_t(std::lround(9.5215 * SCRIPTDEG)),
                               int32_t(std::lround(47.1395 * SCRIPTDEG))};
    ZQUISCREEN* pScreen = nullptr;
    ZQUILAYER_VECTOR* pWidgets = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    bool bOwnHistories = false;
};

// Follows the path of an address search: country, town, streets, address. The UID found in one
// step is put into the variables that the next step reads.
TEST_F(MAPSCRIPTDEMO, VaduzItsCountryItsStreetsAndTheStreetAtTheCursor)
{
    ARGS none;
    Call("GET_COUNTRY_ON_CURSOR", none);
    ASSERT_TRUE(Var("vSelectedCountryCode")->isString());
    EXPECT_EQ(std::string(Var("vSelectedCountryCode")->szValue), "LIE");
    // The last city is the settlement at the cursor, and joins the settlement history.
    ZQUIVAR* apOut[5];
    ARGS city;
    // These variables are not registered anywhere. The test holds the only reference of its own
    // and releases it at the end, as ARGS does not.
    for (ZQUIVAR*& p : apOut) {
        p = new ZQUIVAR;
        city.V(p);
    }
    // Only the growth by one is checked, because the histories may have existed before this test.
    int nBefore = theState->pCityHistory->GetCount();
    Call("GETLASTCITY", city);
    EXPECT_EQ(apOut[4]->GetInteger(), 1);
    EXPECT_EQ(Narrow(apOut[0]->wValue), "Vaduz");
    // The top four bits hold the kind. The cast to unsigned keeps the shift from drawing in sign
    // bits. Kind 1 is one of those that CITYSELECTED does not count as a POI.
    EXPECT_EQ(unsigned(apOut[1]->GetInteger()) >> 28, 1u);
    EXPECT_EQ(theState->pCityHistory->GetCount(), nBefore + 1);
    // New entries join at the end, so the last one is the town just found.
    EXPECT_EQ(Narrow(theState->pCityHistory->Get(theState->pCityHistory->GetCount() - 1)->pName),
              "Vaduz");
    // Its streets, Städtle among them, under the title "Vaduz, ...".
    Var("vSelectedUID")->SetInteger(apOut[1]->GetInteger());
    Var("vSelectedAdvUID")->SetInteger(apOut[2]->GetInteger());
    // Emptied on purpose: the street method has to work out the country from the UID and write it
    // back, which is checked further down.
    Var("vSelectedCountryCode")->SetString("");
    auto* pList = new ZQUI_VECTOR_LISTBOX(pWidgets);
    auto* pTitle = new ZQUI_VECTOR_TEXT(pWidgets);
    ARGS streets;
    streets.O(pList).O(pTitle);
    Call("ATTACHFINDADDRESSMODELSTREET", streets);
    ZQUILISTMODEL* pModel = pList->GetModel();
    ASSERT_NE(pModel, nullptr);
    // More than ten, as a loose lower limit that does not depend on the exact number of streets in
    // the map.
    EXPECT_GT(pModel->GetCount(), 10);
    bool bStaedtle = false;
    // Looks for a name that begins with the word, wherever it stands in the list, so the sort
    // order does not matter.
    for (int i = 0; i < pModel->GetCount(); i++)
        bStaedtle |= std::u16string(pModel->GetItemText(i)).rfind(u"Städtle", 0) == 0;
    EXPECT_TRUE(bStaedtle);
    EXPECT_EQ(Narrow(pTitle->GetText()).rfind("Vaduz, ", 0), 0u) << Narrow(pTitle->GetText());
    EXPECT_EQ(std::string(Var("vSelectedCountryCode")->szValue), "LIE");
    // The address of a new POI at the cursor names the street there (Äulestrasse) and the town.
    ARGS address;
    address.O(pTitle);
    Call("GETNEWPOIADDRESS", address);
    // The first letter is outside ASCII and comes out of Narrow as a question mark. The comparison
    // at position 0 shows that the street stands before the town.
    EXPECT_EQ(Narrow(pTitle->GetText()).rfind("?ulestrasse", 0), 0u) << Narrow(pTitle->GetText());
    EXPECT_NE(Narrow(pTitle->GetText()).find("Vaduz"), std::string::npos);
    // List and title were not registered with the screen, so the test gives up its references
    // itself, after the last use of the model and the text.
    pList->Release();
    pTitle->Release();
    for (ZQUIVAR* p : apOut)
        p->Release();
}
