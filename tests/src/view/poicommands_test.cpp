// The POI and speed-camera commands of the main screen on the demo map, with a user database
// of the test's own: browsing levels and their model kinds, the user POI groups by their ids
// (unknown ids change nothing), a user POI added at the cursor, renamed, moved and deleted,
// the visibility button and its save surviving a restart, the POI page's texts, and the camera
// editor's directions through a recording camera store.
#include "src/view/mainview.h"

#include "tests/gpslib/geodb/geodbtesting.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/findpoistrmodel.h"
#include "gpslib/visuals/model/poilistmodels.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Converts degrees to the map's fixed-point units, 8388608 to the degree, rounded to the nearest
// unit. Longitude 9.5227962 becomes 79883004. The largest longitude, 180 degrees, gives
// 1509949440, which still fits an int32_t.
GEOCOORD PoiDemoAt(double dLon, double dLat)
{
    return GEOCOORD(int32_t(std::lround(dLon * 8388608)), int32_t(std::lround(dLat * 8388608)));
}

// SetUp puts the map cursor here, so a POI or camera added at the cursor is expected at exactly
// these coordinates.
const GEOCOORD POI_VADUZ = PoiDemoAt(9.5227962, 47.1392862);

// One script argument of each kind; the list releases them.
struct POIARGS {
    // The list owns one reference to each variable. Pass it by reference: a copy would hold the
    // same pointers and release them a second time.
    ~POIARGS()
    {
        for (ZQUIVAR* p : a)
            p->Release();
    }
    // Each builder call appends one variable and returns the list, so the order of the chained
    // calls is the argument order: Object(p).Int(1).Var() makes the arguments 0, 1 and 2.
    POIARGS& Int(int n)
    {
        New()->SetInteger(n);
        return *this;
    }
    // Takes a number already scaled by 65536, so 90 degrees is passed as 90 * 65536.
    POIARGS& Real(int32_t nFixed)
    {
        New()->SetReal(nFixed);
        return *this;
    }
    POIARGS& Text(const char* sz)
    {
        New()->SetString(sz);
        return *this;
    }
    POIARGS& Wide(const char16_t* p)
    {
        New()->SetWString(p);
        return *this;
    }
    POIARGS& Object(ZQUIOBJECT* p)
    {
        New()->SetObject(p);
        return *this;
    }
    // An output argument. It starts at -12345, so a test that still reads this number afterwards
    // knows the command wrote nothing.
    POIARGS& Var()
    {
        New()->SetInteger(-12345);
        return *this;
    }
    ZQUIVAR* operator[](int n) { return a[size_t(n)]; }
    // The variable is in the list before its value is set, so the destructor releases it in every
    // case. Growing the vector moves only pointers, so the variables themselves stay where they
    // are.
    ZQUIVAR* New()
    {
        a.push_back(new ZQUIVAR);
        return a.back();
    }
    std::vector<ZQUIVAR*> a;
};

// A camera store that keeps what the commands ask of it.
struct RECORDINGSTORE : SPEEDCAMPROVIDER {
    // The fields stand in the parameter order of AddCamera and UpdateCamera, because the entries
    // are built from a plain brace list. A deletion knows only the position and leaves the other
    // four fields at 0.
    struct CAMERA {
        int32_t x, y;
        int nType, nValue, nHeading, nDirKind;
    };
    // No cells and no cell data: the store offers no cameras for an area, it just notes the calls
    // that reach it.
    int GetCells(int32_t, int32_t, int32_t, int32_t, DWORD*, int) override { return 0; }
    SPEEDCAMCELL* LoadCell(DWORD, DWORD) override { return nullptr; }
    void AddCamera(int32_t x, int32_t y, int t, int v, int h, int d) override
    {
        aAdded.push_back({x, y, t, v, h, d});
    }
    void UpdateCamera(int32_t x, int32_t y, int t, int v, int h, int d) override
    {
        aUpdated.push_back({x, y, t, v, h, d});
    }
    void DeleteCamera(int32_t x, int32_t y) override { aDeleted.push_back({x, y, 0, 0, 0, 0}); }
    // Hands out a fresh copy of the record on each call, so the caller can delete it without
    // touching the one the test has set up. Null stands for "no camera here" and is the answer
    // until a test sets bHasRecord.
    SPEEDCAMPARAMS* GetCameraParams(int32_t, int32_t) override
    {
        if (!bHasRecord)
            return nullptr;
        auto* p = new SPEEDCAMPARAMS;
        *p = record;
        return p;
    }
    void EndWarningSection() override { nSectionsEnded++; }
    // Entries are kept in call order, so aAdded[0] is the camera of the first add command.
    std::vector<CAMERA> aAdded, aUpdated, aDeleted;
    bool bHasRecord = false;
    SPEEDCAMPARAMS record;
    int nSectionsEnded = 0;
};

class POICOMMANDS : public GEODBTEST
{
protected:
    // Builds what the main screen needs from the bottom up: file system, drawing and font support,
    // user database, POI container, histories, map database, then the screen with its layers.
    // Later steps use the earlier ones, so a new step must go after whatever it reads.
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQLendProgramFolder(ZQ_APP_DIR, "poicommands");
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        // This state and the POI search state are global. Without the two resets a test would
        // start with what an earlier test in the same process left behind.
        ResetMapViewState();
        ResetPoiSearchState();
        // A fatal report dies with its text where the death tests look.
        ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t*, UINT) {
            // Narrows the UTF-16 text for the standard error stream, which is where a gtest death
            // test looks for its pattern. Characters beyond ASCII become '?', and a null text
            // gives an empty line.
            std::string s;
            for (const char16_t* q = p; q && *q; q++)
                s += char(*q < 128 ? *q : '?');
            fprintf(stderr, "%s\n", s.c_str());
            return 1;
        });
        // The database has to be open before the container is created, since the container reads
        // the stored groups and labels from it.
        ASSERT_EQ(theUserDB.Open(Widen(sDir + "/Zerv.db").c_str()), 0);
        CreateUserPoiContainer();
        // Adding a user POI also makes an entry in the history, so the histories must exist before
        // a command runs.
        theState->pHistory = new HISTORY;
        theState->pCityHistory = new CITYHISTORY;
        theState->pCountryHistory = new COUNTRYHISTORY;
        // The demo map is put on the list before InitDBFiles goes through it; with this one map
        // the expected result is 1.
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        pDB->InitAddons(); // the POI types and the POI visibility
        ASSERT_TRUE(display.Create(1, 240, 320));
        pView = new MainView(&display, nullptr, "main");
        ZQUILAYER* pLayer = pView->CreateLayer("MAP");
        ASSERT_NE(pLayer, nullptr);
        pLayer->SetName("map");
        pView->AddLayer(pLayer);
        // Read only after the map layer has been created, named and added to the screen.
        pMap = pView->pMapLayer;
        pMap->gcCursor = ZQPOINT(POI_VADUZ.gpHorizontal, POI_VADUZ.gpVertical);
        pWidgets = new ZQUILAYER_VECTOR;
        pWidgets->SetName("widgets");
        pView->AddLayer(pWidgets);
        // The texts differ from their English keys, so a test can tell that a caption or group
        // name went through the dictionary.
        Dictionary(u"My POI = \"Meine POI\"\n"
                   u"Show = \"Zeigen\"\n"
                   u"Hide = \"Verbergen\"\n"
                   u"Unnamed = \"Ohne Namen\"\n");
    }
    // Takes things down against the order of SetUp: the screen goes first, while the data it
    // refers to still exists, and the user POI container goes before the database it works on is
    // closed.
    void TearDown() override
    {
        ZQOSSetMessageBoxHook(nullptr);
        delete pView;
        ResetPoiSearchState();
        DestroyUserPoiContainer();
        theUserDB.Close();
        delete theState->pHistory;
        delete theState->pCityHistory;
        delete theState->pCountryHistory;
        // The state object outlives the test, so its pointers are cleared and cannot refer to
        // deleted histories.
        theState->pHistory = nullptr;
        theState->pCityHistory = nullptr;
        theState->pCountryHistory = nullptr;
        pDB.reset();
        theDictionary.Clear();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        GEODBTEST::TearDown();
    }
    // Parses the words as if they came from a dictionary file, with a byte order mark and a
    // section heading put in front. An ASSERT in here ends just this helper, not the calling SetUp
    // or test, though the failure is still recorded.
    void Dictionary(const std::u16string& sWords)
    {
        std::u16string s = u"\uFEFF[words]\n" + sWords;
        ZQUNIREAD* pReader = new ZQUNIREAD;
        pReader->bCaseSensitive = 1;
        // The length is wanted in bytes, hence two for each UTF-16 unit.
        pReader->Parse(s.data(), int(s.size() * 2));
        ASSERT_NE(theDictionary.LoadParsed("german", pReader), 0);
    }
    // Runs a command by its script name. The argument list gets the same variables that args
    // holds, not copies, and so a test can read a command's output from args after the call.
    int Run(const char* szCommand, POIARGS& args)
    {
        ZQUIARGS list(0);
        for (ZQUIVAR* p : args.a)
            list.Add(p);
        return pView->Invoke(nullptr, pView->GetCommandId(szCommand), list);
    }
    int Run(const char* szCommand)
    {
        POIARGS none;
        return Run(szCommand, none);
    }
    // Widgets of the test's layer, each with a name of its own in the screen's widget pool,
    // which deletes them with the screen.
    template <class WIDGET> WIDGET* Widget(const char* szKind)
    {
        // The counter is shared by all kinds of widget, so names never repeat within a test: a
        // list made first is "list1", and a text made after it is "text2".
        auto* w = new WIDGET(pWidgets);
        w->SetName((std::string(szKind) + std::to_string(++nWidgets)).c_str());
        pWidgets->AddChild(w);
        pView->RegisterWidget(w);
        return w;
    }
    ZQUI_VECTOR_LISTBOX* List() { return Widget<ZQUI_VECTOR_LISTBOX>("list"); }
    ZQUI_VECTOR_TEXT* Text() { return Widget<ZQUI_VECTOR_TEXT>("text"); }
    int nWidgets = 0;
    static int Int(ZQUIVAR* p) { return APPSTATE::IntegerOf(p); }
    // Turns a null text into a visible word, so a failed comparison prints it instead of reading
    // through a null pointer.
    static std::u16string Wide(const char16_t* p) { return p ? p : u"(null)"; }
    // A new group of the container, stored, with its id.
    int NewGroup(const char16_t* pName)
    {
        POIARGS a;
        a.Wide(pName).Int(2).Var();
        EXPECT_EQ(Run("POI_ADD_USER_GROUP", a), 0);
        // Looks the group up by name rather than trusting the command's output. A second call with
        // a name already in use therefore gives the id of the live group found under it, which the
        // tests use to learn the id of an existing group.
        WPOIGROUP* pGroup = thePOIContainer->lGroups[thePOIContainer->FindLiveGroup(pName)];
        return int(pGroup->GetID());
    }
    WPOILABEL* Current() { return GetPoiSearchState().pCurrentUserPOI; }
    // The user POIs as the next start reads them back: live names with their group's name.
    std::vector<std::u16string> StoredPois()
    {
        // Dropping the container and building it anew stands in for a restart. Every label and
        // group pointer taken before is dead afterwards, and the groups get new ids, so a caller
        // must fetch both again.
        DestroyUserPoiContainer();
        CreateUserPoiContainer();
        std::vector<std::u16string> a;
        for (int i = 0; i < thePOIContainer->lLabels.GetCount(); i++) {
            const WPOILABEL* p = thePOIContainer->lLabels[i];
            // The list can hold labels that are no longer live; they do not count as stored.
            if (!p->IsLive())
                continue;
            // idx_group is a position in lGroups, not a group id. The two are different numbers
            // and must not be swapped.
            const WPOIGROUP* g = thePOIContainer->lGroups[p->idx_group];
            a.push_back(Wide(p->szName) + u"@" + Wide(g->szName));
        }
        return a;
    }

    ZQDISPLAY display;
    MainView* pView = nullptr;
    ZQMAPLAYER* pMap = nullptr;
    ZQUILAYER_VECTOR* pWidgets = nullptr;
};

} // namespace

// The arguments are the list, the level, the output for the row count and one more number. Filling
// a level resets the choices that belong to that level and those below it, while choices made
// above it stay.
TEST_F(POICOMMANDS, TheLevelsFillTheTableAndNarrowTheBrowsingState)
{
    ZQUI_VECTOR_LISTBOX* pTable = List();
    // Any values other than -1 would do; they let the checks below see that level 1 really resets
    // both.
    theState->nCurPoiCat.SetInteger(7);
    theState->nCurPoiGroup.SetInteger(3);
    {
        POIARGS a;
        a.Object(pTable).Int(1).Var().Int(0);
        EXPECT_EQ(Run("POI_FILL_GROUPTABLE", a), 0);
        ZQUILISTMODEL* pModel = pTable->GetModel();
        ASSERT_NE(pModel, nullptr);
        EXPECT_EQ(pModel->GetModelKind(), POILIST_KIND_CATEGORIES);
        EXPECT_EQ(pTable->pPhaseModel->GetModelKind(), POILIST_KIND_VISIBILITY);
        EXPECT_GT(Int(a[2]), 1) << "\"My POI\" and the demo map's categories";
        EXPECT_EQ(Int(a[2]), pModel->GetCount());
        EXPECT_EQ(Wide(pModel->GetItemText(0)), u"Meine POI");
        // 100 is the id of the user's own category. The group list below and the POI commands use
        // the same number.
        EXPECT_EQ(pModel->GetItemId(0), 100);
        EXPECT_EQ(pTable->GetSelection(), 0);
        EXPECT_EQ(Int(&theState->nCurPoiCat), -1);
        EXPECT_EQ(Int(&theState->nCurPoiGroup), -1);
        EXPECT_EQ(Int(&theState->nActPOILevel), 1);
    }
    // The user's own groups at level 2, each with its id; no brands at level 3.
    const int nFriends = NewGroup(u"Friends");
    // Level 1 has just set the category to -1, so it is chosen by hand here; level 2 lists the
    // groups of the current category.
    theState->nCurPoiCat.SetInteger(100);
    {
        POIARGS a;
        a.Object(pTable).Int(2).Var().Int(1);
        EXPECT_EQ(Run("POI_FILL_GROUPTABLE", a), 0);
        EXPECT_EQ(pTable->GetModel()->GetModelKind(), POILIST_KIND_GROUPS);
        ASSERT_EQ(Int(a[2]), 1);
        EXPECT_EQ(Wide(pTable->GetModel()->GetItemText(0)), u"Friends");
        EXPECT_EQ(pTable->GetModel()->GetItemId(0), nFriends);
    }
    theState->nCurPoiGroup.SetInteger(nFriends);
    // A brand set beforehand, so that the null found afterwards shows that level 3 cleared it.
    theState->sCurPoiBrand.SetWString(u"Shell");
    {
        POIARGS a;
        a.Object(pTable).Int(3).Var().Int(0);
        EXPECT_EQ(Run("POI_FILL_GROUPTABLE", a), 0);
        EXPECT_EQ(pTable->GetModel()->GetModelKind(), POILIST_KIND_BRANDS);
        EXPECT_EQ(Int(a[2]), 0);
        EXPECT_EQ(theState->sCurPoiBrand.wValue, nullptr);
        EXPECT_EQ(Int(&theState->nCurPoiGroup), nFriends) << "level 3 keeps the group";
    }
    // Another level changes nothing, and a brand needs a brand list.
    {
        POIARGS a;
        a.Object(pTable).Int(4).Var().Int(0);
        EXPECT_EQ(Run("POI_FILL_GROUPTABLE", a), 0);
        EXPECT_EQ(Int(a[2]), -12345);
        POIARGS b;
        b.Object(pTable);
        // The table still holds the empty brand list from level 3, so there is no row to take a
        // brand from, and the old value is cleared rather than kept.
        theState->sCurPoiBrand.SetWString(u"x");
        EXPECT_EQ(Run("POI_SET_BRAND_ID", b), 0);
        EXPECT_EQ(theState->sCurPoiBrand.wValue, nullptr);
    }
}

// Follows one group through change, save, reload and deletion. The ids are handles that last only
// as long as the container, so the id from before the reload serves as a realistic unknown id in
// the second half.
TEST_F(POICOMMANDS, GroupCommandsActOnTheCurrentGroupAndUnknownIdsChangeNothing)
{
    const int nId = NewGroup(u"Friends");
    EXPECT_GT(nId, 0) << "a handle, never the contacts group's 0";
    theState->nCurPoiGroup.SetInteger(nId);
    struct {
        const char* szCommand;
        int bInteger;
        int n;
        const char* szText;
        int nZoom;
    } aZooms[] = {{"POI_SET_CURRENT_GROUPZOOM", 0, 0, "abc", 1000},
                  {"POI_SET_CURRENT_GROUPZOOM", 1, 500, nullptr, 500},
                  {"POI_SET_CURRENT_GROUPZOOM", 0, 0, "10000", 10000},
                  {"POI_SET_CURRENT_GROUPZOOM", 0, 0, "100", 100}};
    // The zoom may come as a number or as text, and text without a number falls back to 1000. The
    // order matters: the last case leaves 100, which is the zoom expected after the reload.
    for (auto& c : aZooms) {
        SCOPED_TRACE(c.szText ? c.szText : "integer");
        POIARGS a;
        if (c.bInteger)
            a.Int(c.n);
        else
            a.Text(c.szText);
        EXPECT_EQ(Run(c.szCommand, a), 0);
        POIARGS info;
        // The three outputs are name, icon and zoom. Further down the same command is called with
        // fewer variables and fills those it gets.
        info.Var().Var().Var();
        EXPECT_EQ(Run("POI_GET_CURRENT_MYGROUPINFO", info), 0);
        EXPECT_EQ(Int(info[2]), c.nZoom);
    }
    POIARGS name, icon;
    name.Wide(u"Pals");
    icon.Int(9);
    EXPECT_EQ(Run("POI_SET_CURRENT_GROUPNAME", name), 0);
    EXPECT_EQ(Run("POI_SET_CURRENT_GROUPICON", icon), 0);
    POIARGS info;
    info.Var().Var();
    EXPECT_EQ(Run("POI_GET_CURRENT_MYGROUPINFO", info), 0);
    EXPECT_EQ(Wide(info[0]->wValue), u"Pals");
    EXPECT_EQ(Int(info[1]), 9);
    // The changes reach the user database with the visibility's save.
    EXPECT_EQ(Run("POI_SAVEVISIBILITY"), 0);
    DestroyUserPoiContainer();
    CreateUserPoiContainer();
    const int nPals = thePOIContainer->FindLiveGroup(u"Pals");
    ASSERT_GE(nPals, 0);
    EXPECT_EQ(thePOIContainer->lGroups[nPals]->nIcon, 9);
    EXPECT_EQ(thePOIContainer->lGroups[nPals]->nZoom, 100);
    // The old name must be gone, which shows that the save changed the stored group instead of
    // adding a second one.
    EXPECT_LT(thePOIContainer->FindLiveGroup(u"Friends"), 0);
    // The reload made new groups: the old id stands for none of them.
    EXPECT_EQ(Run("POI_GET_CURRENT_MYGROUPINFO", info), 0);
    EXPECT_EQ(Wide(info[0]->wValue), u"Pals") << "nothing read over the kept value";
    const int nPalsId = int(thePOIContainer->lGroups[nPals]->GetID());
    EXPECT_NE(nPalsId, nId);
    theState->nCurPoiGroup.SetInteger(nPalsId);

    // Editable: a group of the user's; never the contacts group (0) or an id of no group.
    for (int n : {nPalsId, 0, nId, nPalsId + 1000, -1}) {
        POIARGS a;
        a.Int(n).Var();
        EXPECT_EQ(Run("POI_GROUP_IS_EDITABLE", a), 0);
        // Of the five ids only the handle from the current container counts. nId was valid before
        // the reload and must now be refused like any made-up number.
        EXPECT_EQ(Int(a[1]), n == nPalsId ? 1 : 0) << n;
    }
    // An id that stands for no group: nothing read, nothing deleted.
    theState->nCurPoiGroup.SetInteger(nPalsId + 1000);
    POIARGS none;
    none.Var();
    EXPECT_EQ(Run("POI_GET_CURRENT_MYGROUPINFO", none), 0);
    EXPECT_EQ(Int(none[0]), -12345);
    POIARGS gone;
    gone.Int(nId);
    // The command still returns 0 for an unknown id, so the return value says nothing about a
    // deletion; the check on the next line does.
    EXPECT_EQ(Run("POI_DELETE_GROUP", gone), 0);
    EXPECT_GE(thePOIContainer->FindLiveGroup(u"Pals"), 0);
    // The group's own id deletes it.
    POIARGS del;
    del.Int(nPalsId);
    EXPECT_EQ(Run("POI_DELETE_GROUP", del), 0);
    EXPECT_LT(thePOIContainer->FindLiveGroup(u"Pals"), 0);
}

TEST_F(POICOMMANDS, AUserPoiAtTheCursorIsListedRenamedMovedAndDeleted)
{
    // No group yet: the POI goes into a new group named by the dictionary.
    POIARGS add;
    // The second argument is the position among the editable groups, counted from 0, not a group
    // id.
    add.Wide(u"Home").Int(0).Int(5);
    EXPECT_EQ(Run("POI_ADD_USER_POI", add), 0);
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->nX, POI_VADUZ.gpHorizontal);
    EXPECT_EQ(Current()->nY, POI_VADUZ.gpVertical);
    EXPECT_EQ(Int(&theState->nCurPoiCat), 100);
    // The group exists by now, so this call serves to get its id for the comparison.
    const int nUnnamed = NewGroup(u"Ohne Namen");
    EXPECT_EQ(Int(&theState->nCurPoiGroup), nUnnamed);
    ASSERT_EQ(theState->pHistory->GetCount(), 1);
    EXPECT_EQ(Wide(theState->pHistory->Get(0)->GetName()), u"Home");

    // A name search of the user's POIs lists it.
    FINDPOISTRMODEL search(0, 100, -1, nullptr, POI_VADUZ.gpHorizontal, POI_VADUZ.gpVertical, 0,
                           nullptr);
    // The search ignores case: "hom" finds "Home". In the row text a '^' opens and closes the
    // matched part, and the group name follows on a second line.
    search.SetSearchText(u"hom");
    ASSERT_EQ(search.GetCount(), 1);
    EXPECT_EQ(Wide(search.GetItemText(0)), u"^Hom^e\nOhne Namen") << "the typed part marked";

    // The n-th editable group; beyond them the first.
    NewGroup(u"Work");
    POIARGS second, beyond;
    // The editable groups are now "Ohne Namen" at 0 and "Work" at 1. "Office" with 1 goes to
    // "Work"; "Gym" with 7 is past the end and goes to "Ohne Namen".
    second.Wide(u"Office").Int(1).Int(2);
    beyond.Wide(u"Gym").Int(7).Int(2);
    EXPECT_EQ(Run("POI_ADD_USER_POI", second), 0);
    EXPECT_EQ(Run("POI_ADD_USER_POI", beyond), 0);

    POIARGS rename;
    // Renaming and moving act on the current user POI, which is the one added last, "Gym".
    rename.Wide(u"Gym 2");
    EXPECT_EQ(Run("POI_SET_CURRENT_MYPOINAME", rename), 0);
    POIARGS move;
    // Unlike the add command, the move takes a group id, not a position.
    move.Int(NewGroup(u"Work"));
    EXPECT_EQ(Run("POI_SET_CURRENT_MYPOIGROUP", move), 0);
    POIARGS moveNowhere;
    // An id of no group leaves the POI where it is, so the stored list below still shows it in
    // "Work".
    moveNowhere.Int(424242);
    EXPECT_EQ(Run("POI_SET_CURRENT_MYPOIGROUP", moveNowhere), 0);
    EXPECT_EQ(StoredPois(),
              (std::vector<std::u16string>{u"Home@Ohne Namen", u"Office@Work", u"Gym 2@Work"}));
    // After the restart the current POI is gone; pick "Office" again and delete it.
    ResetPoiSearchState();
    // StoredPois has rebuilt the container, so the label is taken from the new one. Index 1 is
    // "Office", following the stored order checked above.
    GetPoiSearchState().pCurrentUserPOI = thePOIContainer->lLabels[1];
    EXPECT_EQ(Run("POI_CURRENT_MYPOI_DELETE"), 0);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(StoredPois(), (std::vector<std::u16string>{u"Home@Ohne Namen", u"Gym 2@Work"}));
}

TEST_F(POICOMMANDS, ThePoiPageShowsTheCurrentPoi)
{
    // The page fills six texts in argument order. This test checks the name in 0, the group or
    // category in 1 and the contact in 5.
    ZQUI_VECTOR_TEXT* w[6];
    POIARGS a;
    for (auto& p : w) {
        p = Text();
        a.Object(p);
    }
    // A user POI: its group, its name, and a description that looks like a phone number.
    const struct {
        const char16_t* pText;
        const char16_t* pContact;
    } aCases[] = {{u"+423 123", u"+423 123"},
                  {u"0791234", u"0791234"},
                  {u"(0)79", u"(0)79"},
                  {u"Abc 12", u""},
                  {u"(x", u""}};
    // The description is shown as a contact only if it reads like a phone number. Brackets are
    // allowed around digits, as in "(0)79", but a bracket alone is not enough: "(x" gives an empty
    // text.
    for (auto& c : aCases) {
        WPOILABEL* p = WPOILABEL::Create(u"Friends", u"Anna", c.pText, POI_VADUZ.gpHorizontal,
                                         POI_VADUZ.gpVertical, 3, 1);
        ASSERT_NE(p, nullptr);
        GetPoiSearchState().pCurrentUserPOI = p;
        EXPECT_EQ(Run("POI_GET_INFO", a), 0);
        EXPECT_EQ(Wide(w[0]->GetText()), u"Anna");
        EXPECT_EQ(Wide(w[1]->GetText()), u"Friends");
        // The message gives the length of the description, which is different in each of the five
        // cases and so tells which one failed.
        EXPECT_EQ(Wide(w[5]->GetText()), c.pContact) << Wide(c.pText).size();
    }
    // A map POI of a type the table does not know: no category text, no fatal end.
    auto* pPoi = new POIRECORD;
    pPoi->nGroupId = 99;
    pPoi->nSubGroup = 99;
    pPoi->pName = WStrDup(u"Unknown");
    pPoi->pBrandName = WStrDup(u"OTHER");
    // The search state owns its current map POI, so the old one is deleted before the pointer is
    // replaced.
    delete GetPoiSearchState().pCurrentPoi;
    // The user POI of the last case is still set, so the checks below also show that a current map
    // POI takes precedence on the page.
    GetPoiSearchState().pCurrentPoi = pPoi;
    EXPECT_EQ(Run("POI_GET_INFO", a), 0);
    EXPECT_EQ(Wide(w[1]->GetText()), u"");
    // The brand comes before the name, with "OTHER" turned into "Other".
    EXPECT_EQ(Wide(w[0]->GetText()), u"Other: Unknown");
}

TEST_F(POICOMMANDS, VisibilityButtonAndItsSaveSurviveARestart)
{
    POIVISDATA* pVis = theGeoDB->pPoiVisData;
    ASSERT_NE(pVis, nullptr);
    // The test works on category 2, so at least three categories must exist.
    ASSERT_GT(pVis->GetGroupCount(), 2);
    ZQUI_VECTOR_TEXT* pButton = Text();
    // Mode 0 just brings the button up to date, mode 1 switches the visibility first. The caption
    // names what a press would do, not the present state: a hidden category shows "Zeigen".
    auto Show = [&](int nLevel, int nMode) {
        POIARGS a;
        a.Int(nLevel).Int(nMode).Object(pButton);
        EXPECT_EQ(Run("POI_VISIBILITY", a), 0);
        return Wide(pButton->GetText());
    };
    theState->nCurPoiCat.SetInteger(0);
    pButton->SetTextW(u"Zeigen");
    EXPECT_EQ(Show(1, 1), u"Zeigen") << "category 0 cannot be switched";
    Show(1, 0);
    EXPECT_FALSE(pButton->IsEnabled());
    theState->nCurPoiCat.SetInteger(2);
    // -1 as the second number addresses the category as a whole. The state is set outright, so the
    // test does not depend on what the map or a stored state had.
    pVis->SetState(NOT_VISIBLE, 2, -1);
    EXPECT_EQ(Show(1, 0), u"Zeigen");
    EXPECT_TRUE(pButton->IsEnabled());
    EXPECT_EQ(Show(1, 1), u"Verbergen");
    EXPECT_EQ(pVis->GetState(2, -1), VISIBLE);
    EXPECT_EQ(Run("POI_SAVEVISIBILITY"), 0);
    // Switched once more after the save, so memory and database now differ. Otherwise the check
    // after Load would pass even if Load did nothing.
    EXPECT_EQ(Show(1, 1), u"Zeigen");
    EXPECT_EQ(pVis->GetState(2, -1), NOT_VISIBLE);
    // The saved state comes back with the next start.
    pVis->Load();
    EXPECT_EQ(pVis->GetState(2, -1), VISIBLE);
    EXPECT_EQ(Show(1, 0), u"Verbergen");
}

// Covers a search from the request to the picked row: the model collects its rows in small steps
// while the screen is idle, the order is checked against distances worked out here, and the first
// row is then made the current POI.
TEST_F(POICOMMANDS, ANameSearchFillsInIdleFramesNearestFirst)
{
    RegisterPoiSearchModel();
    // The hooks are global, so the old ones are kept and put back after the last search.
    MAINVIEWPOISEARCHHOOKS saved = theMainViewPoiSearchHooks;
    theMainViewPoiSearchHooks.pfnIsCurrent = MapViewPoiSearchPending;
    theMainViewPoiSearchHooks.pfnStep = MapViewStepPoiSearch;
    ZQUI_VECTOR_LISTBOX* pList = List();
    MAPPOISEARCH request;
    request.nFlags = 2 | 8 | 16;
    request.pName = u"";
    request.x = POI_VADUZ.gpHorizontal;
    request.y = POI_VADUZ.gpVertical;
    request.nRadius = 50000;
    MAPLISTMODEL* pModel = MapViewMakePoiSearchModel(&request);
    ASSERT_EQ(pModel->GetModelKind(), FINDPOISTR_MODEL_KIND);
    pList->SetModel(pModel);
    // The idle frames step the search through the main screen's hook until it ends.
    auto Search = [&](const char16_t* pText) {
        pModel->SetSearchText(pText);
        // The limit on the frames turns a search that never ends into a failed check instead of a
        // hanging test.
        for (int n = 0; MapViewPoiSearchPending() && n < 100000; n++)
            pView->OnIdle();
        EXPECT_FALSE(MapViewPoiSearchPending());
    };
    // Without words: every POI in reach, nearest first, at most 300.
    Search(u"");
    ASSERT_GT(pModel->GetCount(), 1);
    EXPECT_LE(pModel->GetCount(), 300);
    // One degree on the sphere is about 111195 metres, so one map unit is about 0.0133 metres.
    // East-west distances shrink by the cosine of the latitude, about 0.68 here.
    const double dCos = std::cos(47.14 * M_PI / 180), dMetres = 6371000.0 * M_PI / 180 / 8388608;
    double dLast = 0;
    for (int i = 0; i < pModel->GetCount(); i++) {
        DBFile* pFile = nullptr;
        DWORD nId = 0;
        ASSERT_TRUE(pModel->GetRowObject(i, &pFile, &nId));
        ASSERT_NE(pFile, nullptr);
        // GetPoi returns a record that the caller must delete, so a smart pointer takes it at
        // once.
        std::unique_ptr<POIRECORD> pPoi(static_cast<POITABLE*>(pFile->pPoiTable)->GetPoi(nId));
        ASSERT_NE(pPoi, nullptr);
        double dx = (pPoi->x - POI_VADUZ.gpHorizontal) * dCos * dMetres,
               dy = (pPoi->y - POI_VADUZ.gpVertical) * dMetres;
        double d = std::sqrt(dx * dx + dy * dy);
        // The flat formula here need not agree exactly with the model's own distance, so 1 percent
        // and 5 metres are allowed: after a row at 1000 metres the next may be as near as 985.
        EXPECT_GE(d, dLast * 0.99 - 5) << "row " << i;
        // Keeps the largest distance so far, so small steps back within the tolerance cannot add
        // up over many rows.
        dLast = std::max(dLast, d);
    }
    // The first word of the nearest POI's name finds it again, marked.
    std::u16string sName = Wide(pModel->GetItemLabel(0));
    std::u16string sWord;
    // Takes the name up to the first space or hyphen and lowers A to Z only; other letters, such
    // as umlauts, stay as they are. "Hotel-Post" would give "hotel".
    for (char16_t c : sName) {
        if (c == u' ' || c == u'-')
            break;
        sWord += c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    }
    ASSERT_FALSE(sWord.empty());
    Search(sWord.c_str());
    theMainViewPoiSearchHooks = saved;
    ASSERT_GT(pModel->GetCount(), 0) << "searching for the word of a POI's name";
    // The nearest hit is that POI, its word marked (a word that a shortened name cuts off
    // shows no mark).
    std::u16string sRow = Wide(pModel->GetItemText(0));
    EXPECT_EQ(sRow.find(u'^'), 0u) << std::string(sRow.begin(), sRow.end());
    // The first row becomes the current POI, and the page's filter text is the typed one. The
    // list knows its rows once it has drawn them.
    pList->DrawItems();
    pList->SetSelection(0);
    POIARGS pick;
    pick.Object(pList);
    EXPECT_EQ(Run("POI_SET_CURRENT", pick), 0);
    ASSERT_NE(GetPoiSearchState().pCurrentPoi, nullptr);
    // Map POI and user POI exclude each other: picking one clears the other.
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Int(&theState->nCurPoiCat), int(GetPoiSearchState().pCurrentPoi->nGroupId));
    EXPECT_EQ(Int(&theState->nCurPoiItemID), pModel->GetItemId(0));
    POIARGS filter;
    filter.Object(pList).Var();
    EXPECT_EQ(Run("POI_GET_FILTERTEXT", filter), 0);
    EXPECT_EQ(Wide(filter[1]->wValue), sWord);
    // Without a selection nothing is picked.
    delete GetPoiSearchState().pCurrentPoi;
    GetPoiSearchState().pCurrentPoi = nullptr;
    pList->SetSelection(-1);
    EXPECT_EQ(Run("POI_SET_CURRENT", pick), 0);
    EXPECT_EQ(GetPoiSearchState().pCurrentPoi, nullptr);
}

// The list at the cursor mixes map POIs, user POIs and a final "New" row. Each kind must set its
// own current POI and clear the other.
TEST_F(POICOMMANDS, ThePoisAtTheCursorArePickedByKind)
{
    POIARGS add;
    add.Wide(u"Here").Int(0).Int(1);
    EXPECT_EQ(Run("POI_ADD_USER_POI", add), 0);
    WPOILABEL* pHere = Current();
    ASSERT_NE(pHere, nullptr);
    // The zoom limits of the POI and its group are both raised far above the zoom of 2000 set
    // below, so neither keeps the new POI off the list.
    pHere->nZoom = 1 << 30;
    thePOIContainer->lGroups[pHere->idx_group]->nZoom = 1 << 30;
    pMap->SetZoom(2000, 0, 0);
    // Collects the items for the present cursor and zoom, so it must come after both are set and
    // before the rows are read.
    pMap->RefreshItemsAtCursor();
    ZQUI_VECTOR_LISTBOX* pList = List();
    auto* pModel = new POILISTONMAPMODEL(&pMap->lItemsAtCursor);
    pList->SetModel(pModel);
    pList->DrawItems();
    int nUserRow = -1, nMapRow = -1;
    // The selected id tells the kind of a row: 2 for a user POI, 1 for a map POI. The label
    // pointer is compared too, since other user POIs could lie here.
    for (int i = 0; i < pMap->lItemsAtCursor.GetCount(); i++) {
        if (pModel->GetSelectedId(i) == 2 && pModel->GetRow(i)->pLabel == pHere)
            nUserRow = i;
        if (pModel->GetSelectedId(i) == 1 && nMapRow < 0)
            nMapRow = i;
    }
    ASSERT_GE(nUserRow, 0) << "the new POI lies under the cursor";
    POIARGS pick;
    pick.Object(pList);
    // Whether the demo map has a POI of its own at this spot is left open, so this part runs only
    // if a row was found.
    if (nMapRow >= 0) {
        pList->SetSelection(nMapRow);
        EXPECT_EQ(Run("POI_SET_CURRENT_FROMMAPLIST", pick), 0);
        ASSERT_NE(GetPoiSearchState().pCurrentPoi, nullptr);
        EXPECT_EQ(Current(), nullptr);
        EXPECT_NE(Int(&theState->nCurPoiCat), 100);
    }
    // A number the command would not set by itself. Picking from the search list does change this
    // id; picking from the list at the cursor must not.
    theState->nCurPoiItemID.SetInteger(77);
    pList->SetSelection(nUserRow);
    EXPECT_EQ(Run("POI_SET_CURRENT_FROMMAPLIST", pick), 0);
    EXPECT_EQ(Current(), pHere);
    EXPECT_EQ(GetPoiSearchState().pCurrentPoi, nullptr);
    EXPECT_EQ(Int(&theState->nCurPoiCat), 100);
    EXPECT_EQ(Int(&theState->nCurPoiItemID), 77) << "kept by the list at the cursor";
    // The "New" row and no selection pick nothing.
    for (int nRow : {pModel->GetCount() - 1, -1}) {
        // Cleared in each round, since the user POI picked before would otherwise remain and hide
        // what the command did.
        GetPoiSearchState().pCurrentUserPOI = nullptr;
        pList->SetSelection(nRow);
        EXPECT_EQ(Run("POI_SET_CURRENT_FROMMAPLIST", pick), 0);
        EXPECT_EQ(Current(), nullptr) << nRow;
    }
}

using POICOMMANDSDeathTest = POICOMMANDS;

TEST_F(POICOMMANDSDeathTest, GroupAndPoiCommandsNeedTheirCurrentOne)
{
    // In this style gtest starts the test program afresh for the dying statement, so SetUp runs
    // again in the child instead of continuing in a forked copy of a process that may have
    // threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // -1 means that no group is chosen. Unlike an id of no group, which the command tolerates,
    // this ends the program.
    theState->nCurPoiGroup.SetInteger(-1);
    POIARGS info;
    info.Var();
    EXPECT_DEATH(Run("POI_GET_CURRENT_MYGROUPINFO", info), "theState->nCurPoiGroup != -1");
}

// The POI page of the user's own category, reached with no row chosen: its buttons change
// nothing.
TEST_F(POICOMMANDS, UserPoiCommandsWithoutACurrentPoiChangeNothing)
{
    GetPoiSearchState().pCurrentUserPOI = nullptr;
    EXPECT_EQ(Run("POI_CURRENT_MYPOI_DELETE"), ZQUI_OK);
    POIARGS name;
    name.Wide(u"Renamed");
    EXPECT_EQ(Run("POI_SET_CURRENT_MYPOINAME", name), ZQUI_OK);
    EXPECT_EQ(GetPoiSearchState().pCurrentUserPOI, nullptr);
}

// ---- Speed cameras ----

class SPEEDCAMCOMMANDS : public POICOMMANDS
{
protected:
    // Replaces the overlay cache of the map database with one whose provider is the recording
    // store, so the camera commands end up there. The base SetUp must run first, because it
    // creates the database.
    void SetUp() override
    {
        POICOMMANDS::SetUp();
        delete theGeoDB->pOverlayCache;
        auto* pCache = new SPEEDCAMCACHE;
        theGeoDB->pOverlayCache = pCache;
        pStore = new RECORDINGSTORE;
        pCache->AddProvider(pStore);
    }
    RECORDINGSTORE* pStore = nullptr;
};

TEST_F(SPEEDCAMCOMMANDS, DirectionChoicesBecomeTheStoresModeAndAngle)
{
    const struct {
        int nChoice, nAngle, nMode, nStored;
    } aCases[] = {{0, 90, 0, 90}, {1, 90, 0, 270}, {1, 350, 0, 170},
                  {2, 45, 1, 45}, {3, 45, 2, 45},  {0, -10, 0, 350}};
    // Choice 0 keeps the angle, 1 turns it round, and 2 and 3 keep it but set mode 1 or 2. The
    // result is brought into 0 to 359: 350 turned round is 530, stored as 170, and -10 becomes
    // 350.
    for (auto& c : aCases) {
        int nMode = -1, nAngle = -1;
        MainView::ConvertCamDirection(c.nChoice, c.nAngle, &nMode, &nAngle);
        EXPECT_EQ(nMode, c.nMode) << c.nChoice << " " << c.nAngle;
        EXPECT_EQ(nAngle, c.nStored) << c.nChoice << " " << c.nAngle;
    }
    // 90.7 degrees with choice 1: the whole degrees, turned round.
    POIARGS a;
    // The arguments are type, value, angle and direction choice. The fraction is dropped before
    // the turn: 90.7 becomes 90, then 270.
    a.Int(2).Int(50).Real(int32_t(90.7 * 65536)).Int(1);
    EXPECT_EQ(Run("POI_ADD_SPEEDCAM", a), 0);
    POIARGS b;
    b.Int(1).Int(80).Real(350 * 65536).Int(1);
    EXPECT_EQ(Run("POI_ADD_SPEEDCAM", b), 0);
    ASSERT_EQ(pStore->aAdded.size(), 2u);
    EXPECT_EQ(pStore->aAdded[0].nHeading, 270);
    EXPECT_EQ(pStore->aAdded[0].nDirKind, 0);
    EXPECT_EQ(pStore->aAdded[0].nType, 2);
    EXPECT_EQ(pStore->aAdded[0].nValue, 50);
    EXPECT_EQ(pStore->aAdded[0].x, POI_VADUZ.gpHorizontal);
    EXPECT_EQ(pStore->aAdded[1].nHeading, 170);
}

TEST_F(SPEEDCAMCOMMANDS, AwayFromEveryCameraAndRoadTheEditorGetsDefaults)
{
    // Far out at sea: no road within reach.
    pMap->gcCursor = ZQPOINT(0, 0);
    POIARGS a;
    // The five outputs are type, value, stored angle, direction choice and the angle to draw on
    // the map.
    a.Var().Var().Var().Var().Var();
    EXPECT_EQ(Run("POI_GET_SPEEDCAM_PARAMS", a), 0);
    EXPECT_EQ(Int(a[0]), 0);
    EXPECT_EQ(Int(a[1]), 30);
    ASSERT_TRUE(a[2]->isReal());
    EXPECT_EQ(a[2]->fValue, 270 * 65536);
    EXPECT_EQ(Int(a[3]), 0);
    EXPECT_EQ(a[4]->fValue, 90 * 65536) << "(720 - 270 + 0) mod 360 with the map north up";
    // Update and delete need the cursor on a camera.
    POIARGS u;
    // The cursor is on no camera, so both commands return 0 without calling the store; the empty
    // lists prove it.
    u.Int(1).Int(50).Real(0).Int(0);
    EXPECT_EQ(Run("POI_UPDATE_SPEEDCAM", u), 0);
    EXPECT_EQ(Run("POI_DELETE_SPEEDCAM"), 0);
    EXPECT_TRUE(pStore->aUpdated.empty());
    EXPECT_TRUE(pStore->aDeleted.empty());
    EXPECT_EQ(Run("SPEEDWARN_END_SECTION"), 0);
    EXPECT_EQ(pStore->nSectionsEnded, 1);
}

TEST_F(SPEEDCAMCOMMANDS, OnARoadTheDefaultsFollowIt)
{
    int32_t nDirection = 0;
    int nLimit = 0;
    // Asks the screen for the road directly and then expects the command's defaults to agree, so
    // the test needs no fixed numbers from the map.
    pView->GetRoadAtCursor(&nDirection, &nLimit);
    EXPECT_NE(nDirection, 0) << "Vaduz has a road at the cursor";
    EXPECT_GE(nLimit, 0) << "the map's own limit of that road";
    POIARGS a;
    a.Var().Var().Var().Var().Var();
    EXPECT_EQ(Run("POI_GET_SPEEDCAM_PARAMS", a), 0);
    EXPECT_EQ(Int(a[1]), nLimit);
    // The direction is scaled by 65536. A quarter turn is added, the fraction dropped, and the
    // angle then counted the other way round: 30 degrees gives g = 120 and (720 - 120) % 360 =
    // 240. A direction of 0 gives 270, the default found away from any road.
    const int g = (nDirection + 90 * 65536) / 65536;
    EXPECT_EQ(a[2]->fValue, ((720 - g) % 360) * 65536);
}

TEST_F(SPEEDCAMCOMMANDS, TheCameraUnderTheCursorIsReadUpdatedAndDeleted)
{
    // Sets the cursor's camera bit by hand, because the recording store supplies no cells in which
    // the map could find one.
    pMap->nCursorHit |= 4;
    pStore->bHasRecord = true;
    pStore->record.nType = 2;
    pStore->record.nValue = 70;
    // The reverse of the conversion used when storing: mode 1 comes back as choice 2.
    pStore->record.nDirKind = 1;
    pStore->record.nHeading = 30;
    pMap->SetRotation(1024, 0); // a quarter turn: the map heading is 90
    POIARGS a;
    a.Var().Var().Var().Var().Var();
    EXPECT_EQ(Run("POI_GET_SPEEDCAM_PARAMS", a), 0);
    EXPECT_EQ(Int(a[0]), 2);
    EXPECT_EQ(Int(a[1]), 70);
    EXPECT_EQ(a[2]->fValue, 30 * 65536);
    EXPECT_EQ(Int(a[3]), 2);
    // The drawn angle takes in the map's rotation: 720 - 30 + 90 = 780, which leaves 60.
    EXPECT_EQ(a[4]->fValue, ((720 - 30 + 90) % 360) * 65536);
    // A kind the editor does not know leaves the variable alone.
    pStore->record.nType = 9;
    pStore->record.nDirKind = 0;
    POIARGS b;
    b.Var().Var().Var().Var().Var();
    EXPECT_EQ(Run("POI_GET_SPEEDCAM_PARAMS", b), 0);
    EXPECT_EQ(Int(b[0]), -12345);
    EXPECT_EQ(Int(b[3]), 0);
    POIARGS u;
    // Choice 3 must reach the store as mode 2.
    u.Int(1).Int(50).Real(10 * 65536).Int(3);
    EXPECT_EQ(Run("POI_UPDATE_SPEEDCAM", u), 0);
    EXPECT_EQ(Run("POI_DELETE_SPEEDCAM"), 0);
    ASSERT_EQ(pStore->aUpdated.size(), 1u);
    EXPECT_EQ(pStore->aUpdated[0].nDirKind, 2);
    EXPECT_EQ(pStore->aDeleted.size(), 1u);
    // A camera is addressed by its position alone, here that of the cursor.
    EXPECT_EQ(pStore->aDeleted[0].x, pMap->gcCursor.x);
}
