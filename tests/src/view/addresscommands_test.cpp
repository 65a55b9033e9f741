// The address search's commands on the main screen: the house-number step and the city history
// (ADDRESSCOMMANDS), the selection, hotspot, result-count and typed-text helpers
// (SELECTIONCOMMANDS) and the script utilities (SCRIPTUTILS), over the demo map.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/search/recordlist.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "gpslib/visuals/model/historylistmodel.h"
#include "gpslib/visuals/model/junctionmodel.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/zquitestlistmodel.h"
#include "tests/tools/narrowtext.h"
#include "tests/tools/programfolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// A null text becomes an empty string, because building a std::u16string from a null pointer is
// undefined.
std::u16string W(const char16_t* p)
{
    return p ? p : u"";
}

// Script arguments as a script passes them: plain values it owns, the screen's variables and
// widgets as they are.
class ARGLIST
{
public:
    // Releases only the variables that New() made. Those added through V() belong to the caller
    // and are left alone.
    ~ARGLIST()
    {
        for (ZQUIVAR* p : aOwn)
            p->Release();
    }
    ARGLIST& I(int n)
    {
        New()->SetInteger(n);
        return *this;
    }
    ARGLIST& S(const char* sz)
    {
        New()->SetString(sz);
        return *this;
    }
    ARGLIST& Wide(const char16_t* p)
    {
        New()->SetWString(p);
        return *this;
    }
    // The object travels inside a new variable that this list releases; the object itself stays
    // with whoever made it.
    ARGLIST& O(ZQUIOBJECT* p)
    {
        New()->SetObject(p);
        return *this;
    }
    // Adds the caller's own variable instead of a copy, so that a command can write its result
    // into it and the test can read it afterwards.
    ARGLIST& V(ZQUIVAR* p)
    {
        l.Add(p);
        return *this;
    }
    // Run passes this list to Invoke. The builders append in call order, so a chain such as
    // I(0).S("home") gives the command its arguments from left to right.
    ZQUIARGS l{0};

private:
    // Each new variable goes into both lists: aOwn for the release in the destructor, l for the
    // command. The setters then fill in its value.
    ZQUIVAR* New()
    {
        ZQUIVAR* p = new ZQUIVAR;
        aOwn.push_back(p);
        l.Add(p);
        return p;
    }
    std::vector<ZQUIVAR*> aOwn;
};

} // namespace

// A main screen over the demo map with the application state and its histories, a vector
// layer for the widgets the commands are handed, and the facade.
class ADDRESSTEST : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQLendProgramFolder(ZQ_APP_DIR, "addresscommands");
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        ASSERT_TRUE(display.Create(1, 240, 320));
        theState->CreateHistories();
        // The map has to be in the list before InitDBFiles runs, since the tests take the opened
        // demo map as lDBFiles[0].
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        ASSERT_GE(pDB->lDBFiles.GetCount(), 1);
        RegisterRoutePlanning();
        pView = new MainView(&display, nullptr, "main");
        // CreateLayer picks the layer's type by name, and dynamic_cast gives null for any other
        // type, so the assertion below stops the test before a wrong layer is used.
        pLayer = dynamic_cast<ZQUILAYER_VECTOR*>(pView->CreateLayer("VECTOR"));
        ASSERT_NE(pLayer, nullptr);
        pLayer->SetName("lay");
        pView->AddLayer(pLayer);
        // The vector is static and outlives each test object, so boxes recorded by an earlier test
        // have to be dropped here.
        aBoxes.clear();
        // The lambda captures nothing, so that it can serve as a plain function pointer; this is
        // why aBoxes is static. It records each box's text and answers 1 without waiting for a
        // user.
        ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t*, UINT) {
            aBoxes.push_back(W(p));
            std::string s;
            for (const char16_t* q = p; q && *q; q++)
                s += char(*q < 128 ? *q : '?');
            // EXPECT_DEATH matches its pattern against stderr, so text shown in a box just before
            // a fatal stop can be found there. Characters outside ASCII were replaced by '?'
            // above.
            fprintf(stderr, "%s\n", s.c_str());
            return 1;
        });
    }
    // Takes things down roughly in the reverse order of SetUp: the view goes first, while the
    // database, fonts, stocks and file system it was built over still exist.
    void TearDown() override
    {
        ZQOSSetMessageBoxHook(nullptr);
        delete pView;
        pView = nullptr;
        GeoDBSetAlgorithmMaker(nullptr);
        // A dictionary loaded by one test must not reach the next: the test of a street without
        // numbers expects the untranslated key.
        theDictionary.Clear();
        pDB.reset();
        theState->DestroyHistories();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        GEODBTEST::TearDown();
    }
    // Makes a widget on the test layer and registers it with the view under its name, so that it
    // can be reached by pointer and by name. The tests only borrow the returned pointer and do not
    // delete it.
    template <class T> T* Add(const char* szName)
    {
        T* w = new T(pLayer);
        w->SetName(szName);
        pLayer->AddChild(w);
        pView->RegisterWidget(w);
        return w;
    }
    // Finds the variable or makes it on first use. Repeated calls with one name give the same
    // variable, so a test can set Var("vDone") before a command and read it again afterwards.
    ZQUIVAR* Var(const char* szName)
    {
        ZQUIVAR* p = pView->FindVar(szName);
        if (!p) {
            p = new ZQUIVAR;
            p->SetName(szName);
            pView->RegisterVar(p);
            // Drops the creator's reference. The pointer is still returned and used, so this
            // relies on the view holding a reference of its own from RegisterVar.
            p->Release();
        }
        return p;
    }
    // Looks the command up by its name and invokes it as a script would, with no calling object.
    // The return value is the command's own result code, such as ZQUI_OK.
    int Run(const char* szCommand, ARGLIST& a)
    {
        return pView->Invoke(nullptr, pView->GetCommandId(szCommand), a.l);
    }
    void Dictionary(const std::u16string& sWords)
    {
        // The text is built as a file would hold it: a byte order mark, then the [words] section
        // with one key and its translation on each line.
        std::u16string s = u"\uFEFF[words]\n" + sWords;
        ZQUNIREAD* pReader = new ZQUNIREAD;
        pReader->bCaseSensitive = 1;
        // Parse takes the size in bytes, hence two for each char16_t, with the byte order mark
        // included.
        pReader->Parse(s.data(), s.size() * 2);
        // A failing ASSERT returns only from this helper; the test that called it runs on.
        ASSERT_NE(theDictionary.LoadParsed("english", pReader), 0);
    }
    UILOGIC* Logic() { return pView->SelectionLogic(); }
    DWORD DemoMapId() const { return pDB->lDBFiles[0]->GetMapId(); }
    // The first place row of a typed text in the demo map's country, with its ids.
    bool FindPlace(const char16_t* pText, std::u16string* pRow, DWORD* pUid, DWORD* pMapId)
    {
        char szCountry[8] = {};
        pDB->lDBFiles[0]->GetCountryCode(szCountry);
        // The model gets the country code from its second character on; the first one that
        // GetCountryCode writes is left out.
        FINDADDRESSLISTMODELCITYZIP model(szCountry + 1);
        // The flag is cleared on each model that lives on the stack, because no widget may delete
        // it. Models made with new and handed to a list box keep the default.
        model.bOwnedByWidget = 0;
        model.SetSearchText(pText);
        // Without a match the three outputs stay as they were, so callers have to check the result
        // before using the ids.
        if (model.GetCount() == 0)
            return false;
        *pRow = W(model.GetItemText(0));
        *pUid = DWORD(model.GetItemId(0));
        *pMapId = DWORD(model.GetItemAdvId(0));
        return true;
    }
    // The streets of a place row, the first whose label holds the text.
    int FindStreet(DWORD nMapId, DWORD nUid, const std::u16string& sPart, std::u16string* pLabel)
    {
        FINDADDRESSLISTMODELSTREET streets(nMapId, nUid);
        streets.bOwnedByWidget = 0;
        // The search text stays empty and the match is made below on the labels, so sPart may
        // stand anywhere in a label. The comparison is exact, including case and umlauts.
        streets.SetSearchText(u"");
        for (int i = 0; i < streets.GetCount(); i++) {
            std::u16string s = W(streets.GetItemLabel(i));
            if (s.find(sPart) != std::u16string::npos) {
                *pLabel = s;
                return streets.GetItemId(i);
            }
        }
        // -1 means that no label held the text, and pLabel is then unchanged. Callers assert a
        // result of at least 0 before they pass the id to a command.
        return -1;
    }

    ZQDISPLAY display;
    // Deleted by hand in TearDown, because it has to go before the database and the file system.
    MainView* pView = nullptr;
    ZQUILAYER_VECTOR* pLayer = nullptr;
    inline static std::vector<std::u16string> aBoxes;
};

// ---- The house-number step and the city history ---------------------------------------------

class ADDRESSCOMMANDS : public ADDRESSTEST
{
};

// Walks the address search from the typed place to its street, the number range and the saved
// city. Each step uses the ids that the step before it returned.
TEST_F(ADDRESSCOMMANDS, VaduzItsStreetsItsHouseNumbersAndTheCityHistory)
{
    std::u16string sRow;
    DWORD nUid = 0, nMapId = 0;
    ASSERT_TRUE(FindPlace(u"vad", &sRow, &nUid, &nMapId));
    // The marked name takes seven characters and the line break is the eighth, so anything from
    // index 8 on is the context. Lower-case "vad" matches "Vad" and the row keeps the map's
    // spelling.
    EXPECT_EQ(sRow.substr(0, 8), u"^Vad^uz\n") << "the matched part marked, the context below";
    EXPECT_GT(sRow.size(), 8u);
    EXPECT_EQ(ADMIDX_GETTYPE(nUid), DWORD(ADMIDXTYPE_SETTLEMENT));
    std::u16string sStreet;
    ASSERT_GE(FindStreet(nMapId, nUid, u"St\u00E4dtle", &sStreet), 0) << "Vaduz has Städtle";
    int nStreet = FindStreet(nMapId, nUid, u"F\u00FCrst-Franz-Josef", &sStreet);
    ASSERT_GE(nStreet, 0);

    // The house-number step: the range into the widget, the prompt into the variable.
    Dictionary(u"<Enter number range (%s)> = \"Number (%s)\"\n");
    theState->nSelectedMapIndex = 5; // another map was searched before
    auto* pRange = Add<ZQUI_VECTOR_TEXT>("txt_range");
    ZQUIVAR* pPrompt = Var("vPrompt");
    ARGLIST a;
    // The command reads the map id and the street id, then writes the range into the text widget
    // and the prompt into the variable.
    a.I(int(nMapId)).I(nStreet).O(pRange).V(pPrompt);
    EXPECT_EQ(Run("FILL_FINDHOUSENUMBER_FIELDS", a), ZQUI_OK);
    std::u16string sRange = W(pRange->GetText());
    EXPECT_NE(sRange, u"");
    EXPECT_EQ(sRange, u"6-102") << "the lowest and highest numbers of the street";
    // The prompt is the dictionary's translation with %s replaced by the range, here "Number
    // (6-102)".
    EXPECT_EQ(W(pPrompt->wValue), u"Number (" + sRange + u")");
    EXPECT_EQ(theState->nSelectedMapIndex, 0) << "the search map moved to the street's file";
    EXPECT_TRUE(theState->IsModified());

    // The city saved twice is one entry, in front; the city history lists it first.
    theState->pCityHistory->RemoveAll();
    // Each round builds a fresh argument list with the same map, place and name; the second save
    // must not add another entry.
    for (int i = 0; i < 2; i++) {
        ARGLIST c;
        c.I(int(nMapId)).I(int(nUid)).Wide(u"Vaduz");
        EXPECT_EQ(Run("FINDCITY_SAVE_CITYDATA", c), ZQUI_OK);
    }
    EXPECT_EQ(theState->pCityHistory->GetCount(), 1);
    // The model is created after the saves, so that it lists the city just stored. Its row holds
    // the name, a line break and more text, hence the comparison of six characters.
    CITYHISTORYLISTMODEL cities;
    cities.bOwnedByWidget = 0;
    ASSERT_GE(cities.GetCount(), 1);
    EXPECT_EQ(W(cities.GetItemText(0)).substr(0, 6), u"Vaduz\n");
}

// Städtle has no house numbers in the demo map.
TEST_F(ADDRESSCOMMANDS, AStreetWithoutNumbersOffersNotApplicableAndSaysSo)
{
    std::u16string sRow, sStreet;
    DWORD nUid = 0, nMapId = 0;
    ASSERT_TRUE(FindPlace(u"vaduz", &sRow, &nUid, &nMapId));
    int nBare = FindStreet(nMapId, nUid, u"St\u00E4dtle", &sStreet);
    ASSERT_GE(nBare, 0);
    auto* pRange = Add<ZQUI_VECTOR_TEXT>("txt_range");
    ZQUIVAR* pPrompt = Var("vPrompt");
    ARGLIST a;
    a.I(int(nMapId)).I(nBare).O(pRange).V(pPrompt);
    EXPECT_EQ(Run("FILL_FINDHOUSENUMBER_FIELDS", a), ZQUI_OK);
    EXPECT_EQ(W(pRange->GetText()), u"n/a");
    EXPECT_EQ(W(pPrompt->wValue), u"<No house numbers>")
        << "no dictionary: the key of the words that say so";
}

// An id that belongs to no open map is not an error for these commands: both return ZQUI_OK and
// leave the widget, the variable and the city history untouched.
TEST_F(ADDRESSCOMMANDS, AMapNoLongerOpenChangesNothing)
{
    theState->nSelectedMapIndex = 0;
    auto* pRange = Add<ZQUI_VECTOR_TEXT>("txt_range");
    // The outputs start with known texts, so that even writing an empty string would be noticed.
    pRange->SetTextW(u"before");
    ZQUIVAR* pPrompt = Var("vPrompt");
    pPrompt->SetWString(u"kept");
    ARGLIST a;
    a.I(0x7777).I(1).O(pRange).V(pPrompt);
    EXPECT_EQ(Run("FILL_FINDHOUSENUMBER_FIELDS", a), ZQUI_OK);
    EXPECT_EQ(W(pRange->GetText()), u"before");
    EXPECT_EQ(W(pPrompt->wValue), u"kept");
    ARGLIST c;
    c.I(0x7777).I(0x10000001).Wide(u"Nowhere");
    EXPECT_EQ(Run("FINDCITY_SAVE_CITYDATA", c), ZQUI_OK);
    EXPECT_EQ(theState->pCityHistory->GetCount(), 0);
}

// ---- Selections, hotspots and the helpers ---------------------------------------------------

class SELECTIONCOMMANDS : public ADDRESSTEST
{
};

// Selecting a house number has two outcomes, told apart by the script that the command starts. In
// both of them a position on the street is selected and the map view's selection follows it.
TEST_F(SELECTIONCOMMANDS, AHouseNumberIsSelectedOnItsStreetAndTheMapFollows)
{
    std::u16string sRow, sStreet;
    DWORD nUid = 0, nMapId = 0;
    ASSERT_TRUE(FindPlace(u"vaduz", &sRow, &nUid, &nMapId));
    const int nNumbered = FindStreet(nMapId, nUid, u"F\u00FCrst-Franz-Josef", &sStreet);
    const int nBare = FindStreet(nMapId, nUid, u"St\u00E4dtle", &sStreet);
    ASSERT_GE(nNumbered, 0);
    ASSERT_GE(nBare, 0);
    // The two scripts stand in for the screen's own and only leave a mark in vDone: 1 when the
    // search goes on, 2 when the number was not found.
    BuildScript(pView, "sc_next_find_done", {"0 vDone.SET 1"});
    BuildScript(pView, "sc_no_house_number_selected_msgbox", {"0 vDone.SET 2"});
    struct CASE {
        int nStreet;
        const char16_t* pStreet;
        const char16_t* pNumber;
        int nScript; // which of the two scripts ran
    };
    // A number the street has, none at all, one beyond its range, and a number on a street
    // without numbers: each is placed on the street, never at the origin.
    const CASE aCases[] = {
        {nNumbered, u"F\u00FCrst", u"6", 1},
        {nNumbered, u"F\u00FCrst", u"", 1},
        {nNumbered, u"F\u00FCrst", u"99999", 2},
        {nBare, u"St\u00E4dtle", u"5", 2},
    };
    int i = 0;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(i++);
        // Cleared for each case, so that a mark left by the previous one cannot pass for this
        // one's.
        Var("vDone")->SetInteger(0);
        theState->nSelectedMapIndex = 0;
        ARGLIST b;
        // Kind 3 takes the map id before the street id, with the typed number as the last
        // argument.
        b.I(3).I(int(nMapId)).I(0).I(c.nStreet).Wide(c.pNumber);
        EXPECT_EQ(Run("SELECTGEOITEM", b), ZQUI_OK);
        EXPECT_EQ(Var("vDone")->nValue, c.nScript);
        ZQPOINT p{0, 0};
        ASSERT_TRUE(Logic()->GetSelectedPosition(&p));
        EXPECT_FALSE(p.x == 0 && p.y == 0);
        // Coordinates are integers with 8388608 units to a degree, x for longitude and y for
        // latitude. The division gives degrees, and 0.03 leaves room for any point along the two
        // streets.
        EXPECT_NEAR(p.x / 8388608.0, 9.52, 0.03);
        EXPECT_NEAR(p.y / 8388608.0, 47.14, 0.03);
        char16_t aName[256];
        Logic()->GetSelectedName(aName, 256);
        EXPECT_NE(W(aName).find(c.pStreet), std::u16string::npos) << "the name text";
        // The typed number stays in the name even when the street does not have it, as with 99999.
        // The empty number fits any name, because find returns 0 for an empty text.
        EXPECT_NE(W(aName).find(c.pNumber), std::u16string::npos);
        // The map view's last choice is the selection, for the cursor to move there.
        EXPECT_EQ(GetMapSelection().gcPosition.x, p.x);
        EXPECT_EQ(GetMapSelection().gcPosition.y, p.y);
    }
}

// A number inside the range the house-number step offers is found, wherever the map keeps only
// the numbers it saw on a side (Schaan's Landstrasse offers 2-152 and has no 10); numbers
// outside the range are not.
TEST_F(SELECTIONCOMMANDS, ANumberInsideTheOfferedRangeIsFound)
{
    std::u16string sRow, sStreet;
    DWORD nUid = 0, nMapId = 0;
    ASSERT_TRUE(FindPlace(u"schaan", &sRow, &nUid, &nMapId));
    const int nStreet = FindStreet(nMapId, nUid, u"Landstrasse", &sStreet);
    ASSERT_GE(nStreet, 0);
    auto* pRange = Add<ZQUI_VECTOR_TEXT>("txt_range");
    ARGLIST a;
    // The range is read first, so that the cases below are known to lie inside or outside what the
    // user is offered.
    a.I(int(nMapId)).I(nStreet).O(pRange).V(Var("vPrompt"));
    EXPECT_EQ(Run("FILL_FINDHOUSENUMBER_FIELDS", a), ZQUI_OK);
    EXPECT_EQ(W(pRange->GetText()), u"2-152");
    BuildScript(pView, "sc_next_find_done", {"0 vDone.SET 1"});
    BuildScript(pView, "sc_no_house_number_selected_msgbox", {"0 vDone.SET 2"});
    const struct {
        // The cases sit on the edges of 2-152: both ends count as found, while 1 and 153, one step
        // outside, do not.
        const char16_t* pNumber;
        int nScript; // 1 found, 2 not found
    } aCases[] = {{u"8", 1}, {u"10", 1}, {u"2", 1}, {u"152", 1}, {u"153", 2}, {u"1", 2}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(AsciiNarrow(c.pNumber));
        Var("vDone")->SetInteger(0);
        ARGLIST b;
        b.I(3).I(int(nMapId)).I(0).I(nStreet).Wide(c.pNumber);
        EXPECT_EQ(Run("SELECTGEOITEM", b), ZQUI_OK);
        EXPECT_EQ(Var("vDone")->nValue, c.nScript);
        ZQPOINT p{0, 0};
        // Checked for 1 and 153 as well: a number that is not found still leaves the selection on
        // the street.
        ASSERT_TRUE(Logic()->GetSelectedPosition(&p));
        EXPECT_NEAR(p.x / 8388608.0, 9.509, 0.01) << "on Schaan's Landstrasse";
        EXPECT_NEAR(p.y / 8388608.0, 47.163, 0.01);
        // The map names the address as it was typed (the result page's popup, the route).
        if (c.nScript == 1) {
            const MAPSELECTION& sel = GetMapSelection();
            EXPECT_EQ(sel.nKind, 2);
            std::u16string sName(sel.szName);
            // The name can contain cut marks, which are no part of the address. std::remove moves
            // the other characters forward and erase drops the rest, on a copy, so the map's
            // selection keeps its marks.
            sName.erase(std::remove(sName.begin(), sName.end(), ADDRESS_CUT_MARK), sName.end());
            EXPECT_EQ(sName, u"Landstrasse " + std::u16string(c.pNumber));
        }
    }
}

// Kind 8 selects a search hit by place id, and it does nothing, still with ZQUI_OK, when the id is
// not a settlement or the map is not open.
TEST_F(SELECTIONCOMMANDS, SearchHitsSelectSettlementsOnlyWhenTheyAreSettlements)
{
    std::u16string sRow;
    DWORD nUid = 0, nMapId = 0;
    ASSERT_TRUE(FindPlace(u"vaduz", &sRow, &nUid, &nMapId));
    // Kind 8 with a postcode uid changes nothing.
    ARGLIST a;
    // The place's type sits from bit 28 upwards and its key below, so this is a postcode with key
    // 1. Unlike kind 3, kind 8 takes the place id before the map id.
    a.I(8).I(int(DWORD(ADMIDXTYPE_ZIP) << 28 | 1)).I(int(nMapId));
    EXPECT_EQ(Run("SELECTGEOITEM", a), ZQUI_OK);
    EXPECT_EQ(Logic()->pLastSelectedItem, nullptr);
    // An unknown map changes nothing either.
    ARGLIST u;
    u.I(8).I(int(nUid)).I(0x7777);
    EXPECT_EQ(Run("SELECTGEOITEM", u), ZQUI_OK);
    EXPECT_EQ(Logic()->pLastSelectedItem, nullptr);
    // Vaduz has its centre POI: the settlement is selected there.
    DBFile* pFile = pDB->FindFileById(nMapId);
    // Looks up the key's attribute, which holds the id of the centre POI plus one; 0 means that
    // there is none. An attribute of 5 would stand for POI 4.
    DWORD nAttr = pFile->pSTables->GetKeyAttr(ADMIDX_GETKEY(nUid));
    ARGLIST s;
    s.I(8).I(int(nUid)).I(int(nMapId));
    EXPECT_EQ(Run("SELECTGEOITEM", s), ZQUI_OK);
    // Both outcomes are accepted, depending on the map's data: with an attribute the POI is
    // selected, without one the selection stays empty.
    if (nAttr) {
        ASSERT_NE(Logic()->pLastSelectedItem, nullptr);
        EXPECT_EQ(APPSTATE::IntegerOf(&theState->nCurPoiItemID), int(nAttr - 1));
    } else {
        EXPECT_EQ(Logic()->pLastSelectedItem, nullptr);
    }
}

// Takes a selection through a round trip: typed coordinates are selected, stored in the history
// and selected again from the history's list.
TEST_F(SELECTIONCOMMANDS, SimpleKindsAndTheHistory)
{
    // Nine degrees east and 47 north. Even 180 degrees, 1509949440 units, fits a signed 32-bit
    // integer.
    theState->ptStartPosition = ZQPOINT(9 * 8388608, 47 * 8388608);
    ARGLIST a;
    a.I(0);
    EXPECT_EQ(Run("SELECTGEOITEM", a), ZQUI_OK);
    ASSERT_NE(Logic()->pLastSelectedItem, nullptr);
    // Typed coordinates from two variables.
    Var("vLat")->SetInteger(47 * 8388608 + 5);
    // The odd units, 5 for latitude and 7 for longitude, make swapped axes or a rounded value fail
    // the exact comparisons below.
    Var("vLon")->SetInteger(9 * 8388608 + 7);
    ARGLIST c;
    // Kind 4 gets the names of the variables rather than their values, latitude first, although x,
    // the longitude, comes first in the point.
    c.I(4).S("vLat").S("vLon");
    EXPECT_EQ(Run("SELECTGEOITEM", c), ZQUI_OK);
    ZQPOINT p{0, 0};
    ASSERT_TRUE(Logic()->GetSelectedPosition(&p));
    EXPECT_EQ(p.x, 9 * 8388608 + 7);
    EXPECT_EQ(p.y, 47 * 8388608 + 5);
    // Into the history, then chosen again from its list (row 0: the newest).
    ARGLIST none;
    EXPECT_EQ(Run("ADDSELECTEDITEMTOHISTORY", none), ZQUI_OK);
    ASSERT_GE(theState->pHistory->GetCount(), 1);
    auto* pList = Add<ZQUI_VECTOR_LISTBOX>("lb_history");
    // The model is made after the item was stored, and it is handed to the list box without
    // clearing bOwnedByWidget.
    pList->SetModel(new HISTORYLISTMODEL);
    EXPECT_EQ(pList->GetModel()->GetModelKind(), 1);
    pList->SetSelection(0);
    ARGLIST h;
    // Kind 2 takes the list box and uses its selected row, so the row has to be set before the
    // command runs.
    h.I(2).O(pList);
    EXPECT_EQ(Run("SELECTGEOITEM", h), ZQUI_OK);
    ASSERT_TRUE(Logic()->GetSelectedPosition(&p));
    EXPECT_EQ(p.x, 9 * 8388608 + 7);
}

// Kind 9 reads the selected row of a junction list. The list box is first used without a model,
// then with the crossings of one street.
TEST_F(SELECTIONCOMMANDS, AJunctionRowBecomesACrossing)
{
    std::u16string sRow, sStreet;
    DWORD nUid = 0, nMapId = 0;
    ASSERT_TRUE(FindPlace(u"vaduz", &sRow, &nUid, &nMapId));
    int nStreet = FindStreet(nMapId, nUid, u"St\u00E4dtle", &sStreet);
    ASSERT_GE(nStreet, 0);
    auto* pList = Add<ZQUI_VECTOR_LISTBOX>("lb_cross");
    // Without a model or a row nothing is selected.
    ARGLIST a;
    a.I(9).O(pList);
    EXPECT_EQ(Run("SELECTGEOITEM", a), ZQUI_OK);
    EXPECT_EQ(Logic()->pLastSelectedItem, nullptr);
    pList->SetModel(new JUNCTIONMODEL(nMapId, nUid, DWORD(nStreet)));
    ASSERT_GT(pList->GetModel()->GetCount(), 0) << "Städtle has crossings";
    pList->SetSelection(0);
    // The same argument list serves again: it holds the list box itself, so the command now finds
    // the model and the row set since the first call.
    EXPECT_EQ(Run("SELECTGEOITEM", a), ZQUI_OK);
    ASSERT_NE(Logic()->pLastSelectedItem, nullptr);
    EXPECT_EQ(Logic()->pLastSelectedItem->GetType(), 4);
    ZQPOINT p{0, 0};
    ASSERT_TRUE(Logic()->GetSelectedPosition(&p));
    EXPECT_FALSE(p.x == 0 && p.y == 0);
}

// CHECKFINDRESULTCOUNT gives three answers about a list: a class for the layout, a text to show
// and the exact count.
TEST_F(SELECTIONCOMMANDS, ResultClassesAndCounts)
{
    auto* pList = Add<ZQUI_VECTOR_LISTBOX>("lb");
    ZQUIVAR* pClass = Var("vClass");
    ZQUIVAR* pText = Var("vText");
    ZQUIVAR* pCount = Var("vCount");
    struct CASE {
        int nRows; // -1: no model
        int bLandscape;
        int nClass;
        const char16_t* pText;
    };
    // Class 2 is an empty list, 1 a short one and 0 a longer one or no model. Short means up to 6
    // rows upright and up to 5 in landscape, so 6 rows give 1 upright but 0 in landscape. The text
    // turns into ">300" from 300 rows on, while the count stays exact.
    const CASE aCases[] = {
        {-1, 0, 0, u"0"},    {0, 0, 2, u"0"},      {6, 0, 1, u"6"},
        {6, 1, 0, u"6"},     {5, 1, 1, u"5"},      {7, 0, 0, u"7"},
        {299, 0, 0, u"299"}, {300, 0, 0, u">300"}, {301, 1, 0, u">300"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nRows);
        pList->SetModel(c.nRows < 0 ? nullptr : TESTLISTMODEL::Numbered(c.nRows));
        theState->nScreenOrientation = c.bLandscape;
        // The outputs start with values that no case expects, so a result that the command failed
        // to write would show.
        pClass->SetInteger(-5);
        pCount->SetInteger(-5);
        pText->SetString("x");
        ARGLIST a;
        a.O(pList).V(pClass).V(pText).V(pCount);
        EXPECT_EQ(Run("CHECKFINDRESULTCOUNT", a), ZQUI_OK);
        EXPECT_EQ(pClass->nValue, c.nClass);
        EXPECT_EQ(W(pText->wValue), c.pText);
        EXPECT_EQ(pCount->nValue, c.nRows < 0 ? 0 : c.nRows);
    }
    // The last case left landscape set, so the orientation goes back to upright.
    theState->nScreenOrientation = 0;
}

// KEYB_GEO_HACK chooses the sign that the key offers next from what has been typed so far, and
// writes it on the key's text.
TEST_F(SELECTIONCOMMANDS, UnitSignsForTypedCoordinates)
{
    auto* pInput = Add<ZQUI_VECTOR_INPUTTEXT>("in");
    auto* pKey = Add<ZQUI_VECTOR_TEXT>("key");
    struct CASE {
        const char16_t* pTyped;
        const char16_t* pSign;
    };
    const CASE aCases[] = {
        {u"", u"\u00B0"},
        {u"12", u"\u00B0"},
        {u"12\u00B0", u"'"},
        {u"12\u00B030'", u"\""},
        {u"12.5\u00B0", u"\u00B0"},
        {u"12\u00B030.5'", u"'"},
        {u"12\u00B030'15\"", u"\""},
    };
    int i = 0;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(i++);
        // The text is set directly, without going through key input.
        pInput->sText = c.pTyped;
        ARGLIST a;
        a.O(pInput).O(pKey);
        EXPECT_EQ(Run("KEYB_GEO_HACK", a), ZQUI_OK);
        EXPECT_EQ(W(pKey->GetText()), c.pSign);
    }
}

// Covers two commands that edit a widget's text in place: one puts a plus before positive numbers,
// the other can take back the last typed character.
TEST_F(SELECTIONCOMMANDS, AddSignAndTheFilterCheck)
{
    auto* pText = Add<ZQUI_VECTOR_TEXT>("txt");
    struct CASE {
        const char16_t* pIn;
        const char16_t* pOut;
    };
    // Only a text that starts with a positive number changes, and what follows the number is kept,
    // as in "12 km". Zero, negative numbers and words stay as they are.
    for (const CASE& c : {CASE{u"5", u"+5"}, CASE{u"-5", u"-5"}, CASE{u"0", u"0"},
                          CASE{u"abc", u"abc"}, CASE{u"12 km", u"+12 km"}}) {
        pText->SetTextW(c.pIn);
        ARGLIST a;
        a.O(pText);
        EXPECT_EQ(Run("ADD_SIGN", a), ZQUI_OK);
        EXPECT_EQ(W(pText->GetText()), c.pOut);
    }
    // A long text keeps its first 98 characters after the sign.
    std::u16string sLong = u"7" + std::u16string(150, u'x');
    pText->SetTextW(sLong.c_str());
    ARGLIST a;
    a.O(pText);
    EXPECT_EQ(Run("ADD_SIGN", a), ZQUI_OK);
    // The input has 151 characters. With the sign in front it would have 152, of which the first
    // 99 remain: the sign and 98 characters.
    EXPECT_EQ(W(pText->GetText()), (u"+" + sLong).substr(0, 99));

    // Mode 2 takes the last typed character back; other modes leave the text.
    auto* pInput = Add<ZQUI_VECTOR_INPUTTEXT>("in");
    pInput->sText = u"vadx";
    ARGLIST f1;
    f1.O(pInput).I(1);
    EXPECT_EQ(Run("CHECKFINDFILTER", f1), ZQUI_OK);
    EXPECT_EQ(pInput->sText, u"vadx");
    ARGLIST f2;
    f2.O(pInput).I(2);
    EXPECT_EQ(Run("CHECKFINDFILTER", f2), ZQUI_OK);
    EXPECT_EQ(pInput->sText, u"vad");
    pInput->sText = u"";
    // Taking a character back from an empty text must leave it empty; the argument list from the
    // call before is used again.
    EXPECT_EQ(Run("CHECKFINDFILTER", f2), ZQUI_OK);
    EXPECT_EQ(pInput->sText, u"");
}

// Checks commands that build their texts from variables and the dictionary: the POI menu's title,
// the letters on the phone keys and a message box.
TEST_F(SELECTIONCOMMANDS, PoiMenuTitleKeypadAndMessage)
{
    auto* pTitle = Add<ZQUI_VECTOR_TEXT>("txt_title");
    // The labels hold the characters that the title has to clean up: an underscore and a line
    // break become spaces, and a hyphen before a line break disappears with it, so "Pizze-\nria"
    // becomes "Pizzeria". The blank second label must be skipped.
    Var("vSelectedPoiLabelLvl1")->SetWString(u"Eat_and\ndrink");
    Var("vSelectedPoiLabelLvl2")->SetWString(u" ");
    Var("vSelectedPoiLabelLvl3")->SetWString(u"Pizze-\nria");
    Dictionary(u"Searching POI in: %s = \"Looking in %s\"\nkeys_2 = \"abc\"\n"
               u"keys_3 = \"defghijklmnop\"\nno_house = \"Not found\"\n");
    struct CASE {
        int nLevel;
        const char16_t* pTitle;
    };
    // The title at level n joins the labels of the levels below n with " / ". Level 1 has none,
    // level 3 adds only the blank label and so equals level 2, and level 4 adds the third label.
    for (const CASE& c : {CASE{1, u""}, CASE{2, u"Eat and drink"}, CASE{3, u"Eat and drink"},
                          CASE{4, u"Eat and drink / Pizzeria"}}) {
        ZQUIVAR* pOut = Var("vOut");
        pOut->SetWString(u"-");
        ARGLIST a;
        a.I(c.nLevel).O(pTitle).V(pOut);
        EXPECT_EQ(Run("POIMENU_GETTITLE", a), ZQUI_OK);
        EXPECT_EQ(W(pTitle->GetText()), c.pTitle);
        // The prompt is filled in even for an empty title, which gives "Looking in " with nothing
        // after it.
        EXPECT_EQ(W(pOut->wValue), u"Looking in " + W(c.pTitle));
    }
    ARGLIST k;
    k.I(1);
    EXPECT_EQ(Run("PHONEKEYINPUT", k), ZQUI_OK);
    EXPECT_TRUE(pView->bPhoneKeyInput);
    // The index is one less than the key's digit: keys_2 goes to index 1 and keys_3 to index 2.
    // Index 9 has no entry in this dictionary and stays empty.
    EXPECT_EQ(W(pView->phoneKeyTexts[1]), u"abc");
    // The entry has 13 letters, of which the first nine, d to l, are kept.
    EXPECT_EQ(W(pView->phoneKeyTexts[2]), u"defghijkl") << "nine letters kept";
    EXPECT_EQ(W(pView->phoneKeyTexts[9]), u"");
    // Without an argument the command switches the mode off and also clears the key texts.
    ARGLIST off;
    EXPECT_EQ(Run("PHONEKEYINPUT", off), ZQUI_OK);
    EXPECT_FALSE(pView->bPhoneKeyInput);
    EXPECT_EQ(W(pView->phoneKeyTexts[1]), u"");

    ARGLIST m;
    m.S("no_house");
    EXPECT_EQ(Run("MESSAGEBOX", m), ZQUI_OK);
    // The box reaches the hook from SetUp, which stored its text. The argument is a dictionary
    // key, and the box shows its translation.
    ASSERT_EQ(aBoxes.size(), 1u);
    EXPECT_EQ(aBoxes[0], u"Not found");
}

// Follows hotspot slot 0 from empty to filled, back into the selection and to empty again,
// checking at each turn which script the slot's state starts.
TEST_F(SELECTIONCOMMANDS, HotspotsSaveAndRecallTheSelection)
{
    Var("vRan")->SetInteger(0);
    // The command puts "defined_" or "undefined_" before the name it is given, depending on
    // whether the slot is filled, and runs the script of that name.
    BuildScript(pView, "defined_home", {"0 vRan.SET 1"});
    BuildScript(pView, "undefined_home", {"0 vRan.SET 2"});
    ARGLIST q;
    q.I(0).S("home");
    EXPECT_EQ(Run("HOTSPOTSELECTED", q), ZQUI_OK);
    EXPECT_EQ(Var("vRan")->nValue, 2) << "an empty slot";
    // The selection into slot 0; its description into a text.
    Var("vLat")->SetInteger(47 * 8388608);
    Var("vLon")->SetInteger(9 * 8388608);
    ARGLIST c;
    c.I(4).S("vLat").S("vLon");
    EXPECT_EQ(Run("SELECTGEOITEM", c), ZQUI_OK);
    ARGLIST s;
    s.I(0);
    EXPECT_EQ(Run("HOTSPOT_SETFROMSELECTEDITEM", s), ZQUI_OK);
    ASSERT_NE(Logic()->GetHotspot(0), nullptr);
    EXPECT_TRUE(theState->IsModified());
    EXPECT_EQ(Run("HOTSPOTSELECTED", q), ZQUI_OK);
    EXPECT_EQ(Var("vRan")->nValue, 1) << "a filled slot";
    ARGLIST nothing;
    // The slot is filled by now, but no script belongs to "work". This is not an error: the result
    // is ZQUI_OK and nothing runs.
    nothing.I(0).S("work");
    Var("vRan")->SetInteger(0);
    EXPECT_EQ(Run("HOTSPOTSELECTED", nothing), ZQUI_OK);
    EXPECT_EQ(Var("vRan")->nValue, 0) << "no such script";
    auto* pDesc = Add<ZQUI_VECTOR_TEXT>("txt_desc");
    ARGLIST d;
    d.I(0).O(pDesc);
    EXPECT_EQ(Run("HOTSPOT_GETDESC", d), ZQUI_OK);
    EXPECT_NE(W(pDesc->GetText()), u"");
    // The slot back into the selection.
    ARGLIST h;
    // Kind 6 takes the slot's number and makes the stored hotspot the current selection.
    h.I(6).I(0);
    EXPECT_EQ(Run("SELECTGEOITEM", h), ZQUI_OK);
    ZQPOINT p{0, 0};
    ASSERT_TRUE(Logic()->GetSelectedPosition(&p));
    EXPECT_EQ(p.y, 47 * 8388608);
    // Saving without a selection empties the slot; slots other than 0 and 1 are left alone.
    delete Logic()->pLastSelectedItem;
    // The item was deleted by hand, so the pointer has to be cleared before the next command reads
    // it.
    Logic()->pLastSelectedItem = nullptr;
    EXPECT_EQ(Run("HOTSPOT_SETFROMSELECTEDITEM", s), ZQUI_OK);
    EXPECT_EQ(Logic()->GetHotspot(0), nullptr);
    ARGLIST far;
    far.I(7);
    EXPECT_EQ(Run("HOTSPOT_SETFROMSELECTEDITEM", far), ZQUI_OK);
}

using SELECTIONCOMMANDSDeathTest = SELECTIONCOMMANDS;

TEST_F(SELECTIONCOMMANDSDeathTest, AnUnknownKindAndAMissingSelectionAreFatal)
{
    // In this style the child process starts the program anew and runs the test from its
    // beginning, SetUp included, instead of going on from a fork of a process that may have
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ARGLIST a;
    a.I(10);
    // Kinds outside the known ones stop the program; the pattern is looked for in what the child
    // writes to stderr.
    EXPECT_DEATH(Run("SELECTGEOITEM", a), "FALSE");
    ARGLIST none;
    EXPECT_DEATH(Run("ADDSELECTEDITEMTOHISTORY", none), "pLastSelectedItem");
    ARGLIST s;
    s.O(pLayer);
    // The second O() call is part of the death statement, so it runs in the child only. There the
    // list has two arguments and the check for exactly one fails.
    EXPECT_DEATH(Run("ADD_SIGN", s.O(pLayer)), "args.nCount == 1");
}

// ---- Script utilities -----------------------------------------------------------------------

class SCRIPTUTILS : public ADDRESSTEST
{
protected:
    // Registers bare states under the given names, as targets to switch between.
    void States(std::initializer_list<const char*> l)
    {
        for (const char* sz : l) {
            ZQUISTATE* st = new ZQUISTATE(pView);
            st->SetName(sz);
            pView->RegisterState(st);
        }
    }
    // Gives an empty string when no state is current, so that the comparison fails cleanly instead
    // of reading through a null pointer.
    std::string Current()
    {
        ZQUISTATE* st = pView->CurrentState();
        return st ? st->UIObjectName : "";
    }
};

TEST_F(SCRIPTUTILS, SwitchStateByIntPicksTheNthName)
{
    States({"a", "b", "c", "start"});
    struct CASE {
        std::vector<const char*> aNames;
        int n;
        const char* szState; // where it ends, from "start"
        int nResult;
    };
    // The number counts from 1, so 2 out of a, b, c gives b. Zero, a number past the last name and
    // an empty name leave the state as it is with ZQUI_OK. Names match regardless of case, and
    // only a chosen name without a state is an error.
    const CASE aCases[] = {
        {{"a", "b", "c"}, 2, "b", ZQUI_OK}, {{"a", "b"}, 3, "start", ZQUI_OK},
        {{"", "b"}, 1, "start", ZQUI_OK},   {{"a"}, 2, "start", ZQUI_OK},
        {{"a"}, 1, "a", ZQUI_OK},           {{"a", "b", "c"}, 0, "start", ZQUI_OK},
        {{"a", "B"}, 2, "b", ZQUI_OK},      {{"a", "nowhere"}, 2, "start", ZQUI_ERR_UNKNOWN_OBJECT},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.n);
        // Each case starts from the same state, since the case before may have switched it.
        pView->SetState(pView->FindState("start"));
        ARGLIST a;
        a.I(c.n);
        for (const char* sz : c.aNames)
            a.S(sz);
        EXPECT_EQ(Run("SWITCHSTATEBYINT", a), c.nResult);
        EXPECT_EQ(Current(), c.szState);
    }
}

TEST_F(SCRIPTUTILS, IncAndDecStepWithinTheirLimits)
{
    ZQUIVAR* pX = Var("nX");
    pX->SetInteger(0);
    int nHeard = 0;
    struct LISTENER : ZQUIOBJECT {
        int* p;
        explicit LISTENER(int* _p) : ZQUIOBJECT(0), p(_p) {}
        // Counts the notifications, so that the test can tell a change made in place from one that
        // is announced to listeners.
        void OnVarChanged(ZQUIVAR*, int) override { ++*p; }
    } listener(&nHeard);
    pX->AddListener(&listener);
    struct CASE {
        const char* szCommand;
        int nStart;
        std::vector<int> aArgs; // step, limit, more
        int nEnd;
    };
    // A step that would pass the limit is not taken at all: 6 + 5 is over 10, so 6 stays, while 5
    // + 5 lands on 10 and is allowed. Without arguments the step is 1. A step alone has no limit,
    // so 1 - 4 gives -3. With three numbers they are ignored and the step is 1 again.
    const CASE aCases[] = {
        {"INCVAL", 6, {5, 10}, 6}, {"INCVAL", 5, {5, 10}, 10}, {"DECVAL", 4, {5, 0}, 4},
        {"DECVAL", 5, {5, 0}, 0},  {"INCVAL", 1, {}, 2},       {"DECVAL", 1, {}, 0},
        {"INCVAL", 1, {4}, 5},     {"DECVAL", 1, {4}, -3},     {"INCVAL", 1, {4, 9, 9}, 2},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szCommand) + " " + std::to_string(c.nStart));
        pX->nValue = c.nStart; // in place: the listener hears only real changes
        ARGLIST a;
        a.S("nX");
        for (int n : c.aArgs)
            a.I(n);
        EXPECT_EQ(Run(c.szCommand, a), ZQUI_OK);
        EXPECT_EQ(pX->nValue, c.nEnd);
    }
    EXPECT_EQ(nHeard, 0) << "changed in place";
    // The variable stays registered until TearDown, while the listener lives on this function's
    // stack, so it has to be taken off before the function returns.
    pX->RemoveListener(&listener);
    // A missing name, and a widget of that name, are not integer variables.
    Add<ZQUI_VECTOR_TEXT>("txt_w");
    for (const char* sz : {"nNone", "txt_w"}) {
        ARGLIST a;
        a.S(sz);
        // A name that is not found and a name that belongs to another kind of object give the same
        // error.
        EXPECT_EQ(Run("INCVAL", a), ZQUI_ERR_UNKNOWN_OBJECT) << sz;
        EXPECT_EQ(Run("DECVAL", a), ZQUI_ERR_UNKNOWN_OBJECT) << sz;
    }
}

// In ZQD the first argument is the mode: 0 shows the index of the search map as the sprite's
// phase, 1 steps to the next map and then shows it, and 2 does nothing.
TEST_F(SCRIPTUTILS, ZqdShowsAndStepsTheSearchMap)
{
    auto* pSprite = Add<ZQUI_VECTOR_SPRITE>("spr");
    const int nFiles = pDB->lDBFiles.GetCount();
    // Starts on the last file, so that one step has to wrap around to index 0.
    theState->nSelectedMapIndex = nFiles - 1;
    ARGLIST show;
    show.I(0).O(pSprite);
    EXPECT_EQ(Run("ZQD", show), ZQUI_OK);
    EXPECT_EQ(pSprite->nPhase, nFiles - 1);
    ARGLIST step;
    step.I(1).O(pSprite);
    EXPECT_EQ(Run("ZQD", step), ZQUI_OK);
    EXPECT_EQ(theState->nSelectedMapIndex, 0) << "the last map wraps to the first";
    EXPECT_EQ(pSprite->nPhase, 0);
    EXPECT_TRUE(theState->IsModified());
    // A phase that no map index here would give, so any write by mode 2 would be seen.
    pSprite->nPhase = 9;
    ARGLIST other;
    other.I(2).O(pSprite);
    EXPECT_EQ(Run("ZQD", other), ZQUI_OK);
    EXPECT_EQ(pSprite->nPhase, 9);

    auto* pText = Add<ZQUI_VECTOR_TEXT>("txt_sync");
    ARGLIST sync;
    sync.O(pText);
    EXPECT_EQ(Run("SYNC_START", sync), ZQUI_OK);
    EXPECT_EQ(W(pText->GetText()), u"xxx");
}

// Pins the kind number of each address model. The models are built from real ids, a place and one
// of its streets, taken from the demo map.
TEST_F(SCRIPTUTILS, TheAddressModelsCarryTheirKinds)
{
    std::u16string sRow, sStreet;
    DWORD nUid = 0, nMapId = 0;
    ASSERT_TRUE(FindPlace(u"vaduz", &sRow, &nUid, &nMapId));
    int nStreet = FindStreet(nMapId, nUid, u"St\u00E4dtle", &sStreet);
    ASSERT_GE(nStreet, 0);
    char szCountry[8] = {};
    pDB->lDBFiles[0]->GetCountryCode(szCountry);
    FINDADDRESSLISTMODELCITYZIP places(szCountry + 1);
    places.bOwnedByWidget = 0;
    EXPECT_EQ(places.GetModelKind(), 2);
    FINDADDRESSLISTMODELSTREET streets(nMapId, nUid);
    streets.bOwnedByWidget = 0;
    EXPECT_EQ(streets.GetModelKind(), 12);
    JUNCTIONMODEL junctions(nMapId, nUid, DWORD(nStreet));
    junctions.bOwnedByWidget = 0;
    EXPECT_EQ(junctions.GetModelKind(), 14);
}
