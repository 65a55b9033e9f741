// The address list models over a writer-built map of one country: places by their words
// (parts and POIs of a listed settlement folded into it), postcodes and UK postcodes, the
// streets of a settlement or a postcode, and the address lookup of the map database answered
// by them.
#include <gtest/gtest.h>

#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "gpslib/visuals/model/historylistmodel.h"

#include "gpslib/geodb/indexer.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

[[maybe_unused]] static const bool bTablesFilled = (ZQInitMathTables(), true);

namespace
{

const DWORD MAP_ID = 0x00400400, NEIGHBOUR_ID = 0x00800400;
const DWORD VADUZ_COUNTRY_KEY = 100; // Vaduz in every map of the country that shares it
const DWORD S = 1u << 28, P = 2u << 28, U = 3u << 28; // settlement, POI, UK postcode hits
const DWORD VADUZ = S | 2, EBENHOLZ = S | 3, SCHAAN = S | 4, POSTCODE = 1, STADION = P | 0;
const GEOCOORD UK_POSITION(64 * 1100, 64 * 2900);

std::u16string Take(char16_t* p)
{
    std::u16string s = p ? std::u16string(p) : std::u16string(u"<none>");
    ZQFree(p);
    return s;
}

NAMEDRECORDPLAN Named(const std::u16string& sName, int nGroup, DWORD nKey, DWORD nParent = 0)
{
    NAMEDRECORDPLAN n;
    n.sName = sName;
    n.rec.nGroup = nGroup, n.rec.nKey = nKey, n.rec.nParent = nParent;
    return n;
}

const INDEXER& TestIndexer()
{
    static INDEXER* p = nullptr;
    if (!p) {
        p = new INDEXER;
        p->ParseTables(u"", u" -", u"");
    }
    return *p;
}

// A street index of the 1 x 1 grid's streets: (1 << 16) | 0..2 "Row r Street" (row 1 is
// "Herren Street": a typed street loses its digits), | 3..5 "Column c Avenue"; inline lists
// hold their ids alone.
INDEXPLAN GridStreets(const std::vector<DWORD>& aIds, bool bInline = false)
{
    static const char16_t* apNames[6] = {u"Row 0 Street",    u"Herren Street",
                                         u"Row 2 Street",    u"Column 0 Avenue",
                                         u"Column 1 Avenue", u"Column 2 Avenue"};
    INDEXPLAN p;
    if (bInline) {
        p.bInline = true;
        for (DWORD n : aIds)
            p.aInlineStreets.push_back(0x10000 | n);
        return p;
    }
    std::vector<NAMEDRECORDPLAN> aNames;
    for (DWORD n : aIds)
        aNames.push_back(Named(apNames[n], 0, 0x10000 | n));
    p = BuildWordIndex(RECTYPE_STREET, aNames, TestIndexer());
    p.nMaxBlockWords = 2, p.nMinChildWords = 1;
    return p;
}

// Filled by CountryMap: the road of junction row 1, and a junction inside the map.
DWORD row1 = 0;
GEOCOORD centre;

// The names of a 1 x 1 grid's streets in data table 0 (row r has key 1 + r, column c 1000 + c).
std::vector<std::u16string> GridNames(const GRIDMAP& grid)
{
    std::vector<std::u16string> aNames;
    for (int i = 1; i < 1000 + grid.nJunctionCols; i++) {
        std::string s =
            i < 1000 ? "Row " + std::to_string(i - 1) : "Column " + std::to_string(i - 1000);
        aNames.push_back(std::u16string(s.begin(), s.end()));
    }
    return aNames;
}

// Liechtenstein in one 1 x 1 street grid: the region Oberland (1) with Vaduz (2), its part
// Ebenholz (3) and Schaan (4); postcode 9490 (1); a POI of Vaduz, Rheinpark Stadion; a UK
// postcode. Vaduz's streets in a trie, Schaan's and the postcode's inline. With bShared,
// Vaduz is one settlement with the Vaduz of the neighbouring map.
MAPBYTES CountryMap(bool bShared = false)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    gp.nPoisPerArea = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = MAP_ID;
    memcpy(grid.map.szCountry, "LIE", 3);
    // The POI's name follows the grid's street names in data table 0.
    std::vector<std::u16string> aNames = GridNames(grid);
    aNames[1] = u"Herren";
    aNames.push_back(u"Rheinpark Stadion");
    grid.map.aTables[0].aPages = MakeTextPages(aNames);
    grid.roads.aAreas[0].gfx.aPois[0].nNameKey = DWORD(aNames.size());
    grid.map.aTables[1].aPages = MakeTextPages({u"9490"});
    grid.map.aTables[2].aPages = MakeSettlementPages({{u"Oberland", 0, 0, 0},
                                                      {u"Vaduz", 1, 1, 0},
                                                      {u"Ebenholz", 2, 2, 0},
                                                      {u"Schaan", 1, 1, 0}});

    SEARCHPLAN plan;
    plan.places = BuildWordIndex(RECTYPE_PLACE,
                                 {Named(u"Vaduz", 1, 2), Named(u"Vaduz Ebenholz", 1, 3, 2),
                                  Named(u"Schaan", 1, 4), Named(u"9490 Vaduz", 0, 1),
                                  Named(u"Rheinpark Stadion Vaduz", 2, 0, 2)},
                                 TestIndexer());
    plan.uk = BuildUK7Index({{u"FL9 490", UK_POSITION.gpHorizontal, UK_POSITION.gpVertical}});
    STREETINDEXPLAN vaduz, schaan, postcode;
    vaduz.nId = 2, vaduz.index = GridStreets({0, 1, 2, 3, 4, 5});
    schaan.nId = 4, schaan.index = GridStreets({1, 4}, true);
    postcode.nId = 1, postcode.index = GridStreets({2}, true);
    plan.aSettlements = {vaduz, schaan};
    plan.aPostcodes = {postcode};
    grid.roads.search = plan;
    if (bShared)
        grid.roads.aKeys.push_back({2, VADUZ_COUNTRY_KEY});
    row1 = (grid.AreaOf(1, 0) << 16) | 1;
    centre = grid.Position(1, 1);
    return WriteRoadMap(grid.map, grid.roads);
}

// The neighbouring map of the country: more of Vaduz (settlement 1, shared), whose one street
// is row 0, "Kirch Street", east of the first map.
MAPBYTES NeighbourMap()
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    gp.nWest += 2 * gp.nAreaSize;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = NEIGHBOUR_ID;
    memcpy(grid.map.szCountry, "LIE", 3);
    std::vector<std::u16string> aNames = GridNames(grid);
    aNames[0] = u"Kirch";
    grid.map.aTables[0].aPages = MakeTextPages(aNames);
    grid.map.aTables[2].aPages = MakeSettlementPages({{u"Vaduz", 1, 0, 0}});
    SEARCHPLAN plan;
    plan.places = BuildWordIndex(RECTYPE_PLACE, {Named(u"Vaduz", 1, 1)}, TestIndexer());
    STREETINDEXPLAN vaduz;
    vaduz.nId = 1, vaduz.index = GridStreets({0}, true);
    plan.aSettlements = {vaduz};
    grid.roads.search = plan;
    grid.roads.aKeys.push_back({1, VADUZ_COUNTRY_KEY});
    return WriteRoadMap(grid.map, grid.roads);
}

} // namespace

class FINDADDRESSLISTMODEL : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        OpenMaps({CountryMap()});
    }
    // Opens the maps as the detail maps of the database, files 0, 1, ...
    void OpenMaps(const std::vector<MAPBYTES>& aMaps)
    {
        pDB.reset();
        pDB.reset(new GEODB);
        pDB->InitCache(16 << 20);
        for (size_t i = 0; i < aMaps.size(); i++) {
            std::string sPath = WriteMapFile("lie" + std::to_string(i) + ".tzq", aMaps[i]);
            ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(aMaps[i].size()), 0), int(i));
        }
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = int(aMaps.size());
        pDB->pIndexer->ParseTables(u"", u" -", u"");
    }
    // The address lookup of the start parameter "address", without a country.
    int Lookup(const char16_t* pPostcode, const char16_t* pCity, const char16_t* pStreet,
               GEOCOORD* pOut, std::u16string* pMessage)
    {
        char16_t aMessage[300];
        int n = pDB->TestAddressSearch(pOut, nullptr, pPostcode, pCity, pStreet, nullptr, aMessage,
                                       300);
        *pMessage = aMessage;
        return n;
    }
    void TearDown() override
    {
        GeoDBSetAddressListMakers(nullptr);
        GEODBTEST::TearDown();
    }
    static std::vector<DWORD> Ids(ADDRESSLIST& list)
    {
        std::vector<DWORD> a;
        for (int i = 0; i < list.GetCount(); i++)
            a.push_back(list.GetItemId(i));
        return a;
    }
    static std::vector<std::u16string> Texts(ADDRESSLIST& list)
    {
        std::vector<std::u16string> a;
        for (int i = 0; i < list.GetCount(); i++)
            a.push_back(Take(list.GetItemText(i)));
        return a;
    }
};

TEST_F(FINDADDRESSLISTMODEL, PlacesByTheirWords)
{
    struct CASE {
        const char16_t* pText;
        std::vector<DWORD> aIds;
        std::vector<std::u16string> aTexts;
        int bFolded;
    } aCases[] = {
        // The part and the POI of Vaduz are folded into it; the postcode names Vaduz too.
        {u"Vaduz", {VADUZ, POSTCODE}, {u"Vaduz", u"9490"}, 1},
        // Prefix hits sort by the names' ranks.
        {u"  vad-", {POSTCODE, VADUZ}, {u"9490", u"Vaduz"}, 1},
        // Without their settlement among the hits, they are listed themselves.
        {u"Ebenholz", {EBENHOLZ}, {u"Vaduz, Ebenholz"}, 0},
        {u"rheinpark", {STADION}, {u"Rheinpark Stadion"}, 0},
        {u"9490", {POSTCODE}, {u"9490"}, 0},
        {u"Schaan", {SCHAAN}, {u"Schaan"}, 0},
        // A UK postcode is looked up by the typed text itself, blanks and all.
        {u"FL9 4", {U | 0}, {u"FL9 490"}, 0},
        {u"Triesen", {}, {}, 0},
    };
    PLACEADDRESSLIST places("LIE");
    EXPECT_EQ(places.GetCount(), 0) << "nothing before the first text";
    for (const CASE& c : aCases) {
        SCOPED_TRACE(int(&c - aCases));
        places.SetSearchText(c.pText);
        EXPECT_EQ(Ids(places), c.aIds);
        EXPECT_EQ(Texts(places), c.aTexts);
        EXPECT_EQ(places.Model().HasSubMunicipal(), c.bFolded);
        for (int i = 0; i < places.GetCount(); i++)
            EXPECT_EQ(places.GetItemAdvId(i), MAP_ID);
    }
    // The UK postcode's position; no position for another hit.
    GEOCOORD position(-1, -1);
    places.SetSearchText(u"FL9 490");
    ASSERT_EQ(places.GetCount(), 1);
    ASSERT_TRUE(places.GetUkPostcodePosition(0, &position));
    EXPECT_EQ(position, UK_POSITION);
    places.SetSearchText(u"Vaduz");
    EXPECT_FALSE(places.GetUkPostcodePosition(0, &position));
    // Another country has none of them.
    PLACEADDRESSLIST other("CHE");
    other.SetSearchText(u"Vaduz");
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_EQ(Take(other.GetItemText(0)), u"<none>");
}

TEST_F(FINDADDRESSLISTMODEL, StreetsOfASettlementOrAPostcode)
{
    const DWORD ROW = 0x10000, COLUMN_1 = 0x10004;
    STREETADDRESSLIST vaduz(MAP_ID, VADUZ);
    ASSERT_NE(vaduz.GetFile(), nullptr);
    EXPECT_EQ(vaduz.GetFile()->GetMapId(), MAP_ID);
    vaduz.SetSearchText(u"");
    EXPECT_EQ(vaduz.GetCount(), 6) << "no words: every street";
    vaduz.SetSearchText(u"herr");
    EXPECT_EQ(Ids(vaduz), (std::vector<DWORD>{ROW | 1}));
    EXPECT_EQ(Texts(vaduz), (std::vector<std::u16string>{u"Herren Street"}));
    EXPECT_EQ(vaduz.GetItemAdvId(0), MAP_ID);
    EXPECT_EQ(vaduz.GetItemFile(0), vaduz.GetFile());
    vaduz.SetSearchText(u"Column 2");
    EXPECT_EQ(Texts(vaduz), (std::vector<std::u16string>{u"Column 2 Avenue"}));
    vaduz.SetSearchText(u"Lane");
    EXPECT_EQ(vaduz.GetCount(), 0);

    STREETADDRESSLIST postcode(MAP_ID, POSTCODE);
    postcode.SetSearchText(u"");
    EXPECT_EQ(Ids(postcode), (std::vector<DWORD>{ROW | 2}));
    STREETADDRESSLIST schaan(MAP_ID, SCHAAN);
    schaan.SetSearchText(u"");
    EXPECT_EQ(Texts(schaan), (std::vector<std::u16string>{u"Column 1 Avenue", u"Herren Street"}));
    EXPECT_EQ(Ids(schaan), (std::vector<DWORD>{COLUMN_1, ROW | 1}));

    // A POI and a UK postcode have no streets; a map that is not open has nothing.
    for (DWORD nPlace : {STADION, U | 0}) {
        STREETADDRESSLIST none(MAP_ID, nPlace);
        none.SetSearchText(u"");
        EXPECT_EQ(none.GetCount(), 0);
    }
    STREETADDRESSLIST missing(0x7777, VADUZ);
    missing.SetSearchText(u"");
    EXPECT_EQ(missing.GetCount(), 0);
    EXPECT_EQ(missing.GetFile(), nullptr);
}

// The start parameter "address" finds addresses of the map once the models are registered.
TEST_F(FINDADDRESSLISTMODEL, TheAddressLookupAnswersFromTheMap)
{
    theState->SetMapCentre(ZQPOINT(centre.gpHorizontal, centre.gpVertical)); // in "LIE"
    GEOCOORD position, house;
    std::u16string sMessage;
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Herren Street 12", &position, &sMessage), 0)
        << "nothing registered: no city is found";

    RegisterAddressListModels();
    ASSERT_EQ(Lookup(u"", u"Vaduz", u"Herren Street 12", &position, &sMessage), 1)
        << std::string(sMessage.begin(), sMessage.end());
    pDB->FindHouseNumber(0, row1, 12, &house);
    EXPECT_EQ(position, house);
    ASSERT_EQ(Lookup(u"9490", u"", u"Row Street 4", &position, &sMessage), 1);
    pDB->FindHouseNumber(0, (row1 & 0xFFFF0000) | 2, 4, &house);
    EXPECT_EQ(position, house);
    ASSERT_EQ(Lookup(u"FL9 490", u"", u"", &position, &sMessage), 1);
    EXPECT_EQ(position, UK_POSITION);
    // Two streets begin with "Row": the range is named.
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Row", &position, &sMessage), 0);
    EXPECT_NE(sMessage.find(u"[Row 0 Street]-[Row 2 Street]"), std::u16string::npos);
}

// A settlement the country's maps share lists the streets of every map, each with its own
// map; an address on a street of the second map is placed in that map.
TEST_F(FINDADDRESSLISTMODEL, ASharedSettlementsStreetsComeFromEveryMap)
{
    OpenMaps({CountryMap(true), NeighbourMap()});
    STREETADDRESSLIST vaduz(MAP_ID, VADUZ);
    vaduz.SetSearchText(u"kirch");
    ASSERT_EQ(vaduz.GetCount(), 1);
    EXPECT_EQ(Take(vaduz.GetItemText(0)), u"Kirch Street");
    EXPECT_EQ(vaduz.GetItemAdvId(0), NEIGHBOUR_ID);
    EXPECT_EQ(vaduz.GetItemFile(0), pDB->lDBFiles.Get(1));
    EXPECT_EQ(vaduz.GetFile(), pDB->lDBFiles.Get(0));
    // Vaduz is listed once, from the first map.
    PLACEADDRESSLIST places("LIE");
    places.SetSearchText(u"Vaduz");
    EXPECT_EQ(Ids(places), (std::vector<DWORD>{VADUZ, POSTCODE}));

    theState->SetMapCentre(ZQPOINT(centre.gpHorizontal, centre.gpVertical));
    RegisterAddressListModels();
    GEOCOORD position, house;
    std::u16string sMessage;
    ASSERT_EQ(Lookup(u"", u"Vaduz", u"Kirch Street 3", &position, &sMessage), 1)
        << std::string(sMessage.begin(), sMessage.end());
    pDB->FindHouseNumber(1, vaduz.GetItemId(0), 3, &house);
    EXPECT_EQ(position, house);
}

// ---- As the widgets show them ---------------------------------------------------------------

namespace
{

// A country of 299 settlements "Gasse 1 Nord" ... and "Gasse Sud", with full postcodes
// "GASSE NORD 1A", "GASSE NORD 1B" and "GASSE SUD 1": typing "gasse" finds 300 settlements,
// "gasse nord" 299 and then the postcodes of that phrase.
MAPBYTES ManyPlacesMap()
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = MAP_ID;
    memcpy(grid.map.szCountry, "LIE", 3);
    grid.map.aTables[0].aPages = MakeTextPages(GridNames(grid));
    std::vector<SETTLEMENTENTRY> aSettlements;
    std::vector<NAMEDRECORDPLAN> aNames;
    for (int i = 1; i <= 300; i++) {
        std::string s = i < 300 ? "Gasse " + std::to_string(i) + " Nord" : "Gasse Sud";
        aSettlements.push_back({std::u16string(s.begin(), s.end()), 1, 0, 0});
        aNames.push_back(Named(std::u16string(s.begin(), s.end()), 1, DWORD(i)));
    }
    grid.map.aTables[2].aPages = MakeSettlementPages(aSettlements);
    SEARCHPLAN plan;
    plan.places = BuildWordIndex(RECTYPE_PLACE, aNames, TestIndexer());
    plan.uk = BuildUK7Index(
        {{u"GASSE NORD 1A", 64, 64}, {u"GASSE NORD 1B", 128, 64}, {u"GASSE SUD 1", 64, 128}});
    grid.roads.search = plan;
    return WriteRoadMap(grid.map, grid.roads);
}

// Vaduz under a region whose name is longer than a row.
MAPBYTES LongNamesMap(const std::u16string& sRegion, const std::u16string& sName)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = MAP_ID;
    memcpy(grid.map.szCountry, "LIE", 3);
    grid.map.aTables[0].aPages = MakeTextPages(GridNames(grid));
    grid.map.aTables[2].aPages = MakeSettlementPages({{sRegion, 0, 0, 0}, {sName, 1, 1, 0}});
    SEARCHPLAN plan;
    plan.places = BuildWordIndex(RECTYPE_PLACE, {Named(u"Vaduz", 1, 2)}, TestIndexer());
    grid.roads.search = plan;
    return WriteRoadMap(grid.map, grid.roads);
}

std::u16string Text(const char16_t* p)
{
    return p ? std::u16string(p) : std::u16string(u"<null>");
}

} // namespace

// Each kind of place row: the highlighted name over its context, the plain name as label, and
// the icon phase of its kind.
TEST_F(FINDADDRESSLISTMODEL, PlaceRowsByKind)
{
    struct CASE {
        const char16_t* pTyped;
        int nRow;
        DWORD nId;
        const char16_t* pText;
        const char16_t* pLabel;
        int nPhase;
    } aCases[] = {
        {u"vad", 0, POSTCODE, u"9490\n_LIE", u"9490", 0},
        {u"vad", 1, VADUZ, u"^Vad^uz\nOberland, _LIE", u"Vaduz", 0},
        {u"ebenholz", 0, EBENHOLZ, u"Vaduz, ^Ebenholz^\nOberland, _LIE", u"Vaduz, Ebenholz", 0},
        // A place-like POI is named with the settlement it belongs to.
        {u"stad", 0, STADION, u"Vaduz, Rheinpark ^Stad^ion\n_LIE", u"Rheinpark Stadion", 1},
        // A full postcode: the typed words mark its parts.
        {u"FL9 4", 0, U | 0, u"^FL9^ ^4^90\n_LIE", u"FL9 490", 1},
    };
    FINDADDRESSLISTMODELCITYZIP places("LIE");
    EXPECT_EQ(places.GetItemText(0), nullptr) << "no list yet";
    EXPECT_EQ(places.GetItemLabel(0), nullptr);
    EXPECT_EQ(places.GetItemIcon(0), nullptr);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(int(&c - aCases));
        places.SetSearchText(c.pTyped);
        ASSERT_GT(places.GetCount(), c.nRow);
        EXPECT_EQ(DWORD(places.GetItemId(c.nRow)), c.nId);
        EXPECT_EQ(DWORD(places.GetItemAdvId(c.nRow)), MAP_ID);
        EXPECT_EQ(Text(places.GetItemText(c.nRow)), c.pText);
        EXPECT_EQ(Text(places.GetItemLabel(c.nRow)), c.pLabel);
        EXPECT_EQ(places.GetIconPhase(c.nRow), c.nPhase);
    }

    FINDADDRESSLISTMODELSTREET streets(MAP_ID, VADUZ);
    EXPECT_EQ(streets.GetItemText(0), nullptr) << "no list yet";
    streets.SetSearchText(u"herr");
    ASSERT_EQ(streets.GetCount(), 1);
    EXPECT_EQ(Text(streets.GetItemText(0)), u"^Herr^en Street\nOberland 9490");
    EXPECT_EQ(Text(streets.GetItemLabel(0)), u"Herren Street");
    EXPECT_EQ(DWORD(streets.GetItemAdvId(0)), MAP_ID);
}

// Typing a separator after a word keeps the rows; the street list asks again on every empty
// text.
TEST_F(FINDADDRESSLISTMODEL, QueriesRunOnlyWhenTheWordsChange)
{
    FINDADDRESSLISTMODELCITYZIP places("LIE");
    places.SetSearchText(u"Vaduz");
    EXPECT_EQ(places.GetQueryCount(), 1);
    EXPECT_EQ(places.HasMunicipalList(), 1);
    int nFolded = places.GetCount();
    places.ShowMunicipalList(1);
    int nAll = places.GetCount();
    EXPECT_GT(nAll, nFolded);
    for (const char16_t* pSame : {u"vaduz -", u" VADUZ", u"Vaduz"}) {
        places.SetSearchText(pSame);
        EXPECT_EQ(places.GetQueryCount(), 1);
        EXPECT_EQ(places.GetCount(), nAll) << "the shown list stays";
    }
    places.ShowMunicipalList(0);
    EXPECT_EQ(places.GetCount(), nFolded);
    places.SetSearchText(u"Vaduz Eb");
    EXPECT_EQ(places.GetQueryCount(), 2);
    // Nothing found: no list of every hit to switch to, and no end of the program.
    places.SetSearchText(u"Triesen");
    EXPECT_EQ(places.HasSubMunicipal(), 0);
    places.ShowSubMunicipal(1);
    EXPECT_EQ(places.GetCount(), 0);

    FINDADDRESSLISTMODELSTREET streets(MAP_ID, VADUZ);
    const char16_t* apTyped[] = {u"", u"", u"herr", u"Herr-", u"", u"row"};
    const int anQueries[] = {1, 2, 3, 3, 4, 5};
    for (int i = 0; i < 6; i++) {
        streets.SetSearchText(apTyped[i]);
        EXPECT_EQ(streets.GetQueryCount(), anQueries[i]) << i;
    }
    EXPECT_EQ(streets.GetCount(), 2);
}

// A full list of word hits skips the postcode phrase; one short of it gets the postcodes
// appended after the word hits, cut back to the list's size.
TEST_F(FINDADDRESSLISTMODEL, FullPostcodesFillAListThatIsNotFull)
{
    struct CASE {
        const char16_t* pTyped;
        int nCount;
        int nPostcodes;
    } aCases[] = {{u"gasse", 300, 0}, {u"gasse nord", 300, 1}, {u"Gasse Sud", 2, 1}};
    OpenMaps({ManyPlacesMap()});
    for (const CASE& c : aCases) {
        SCOPED_TRACE(int(&c - aCases));
        FINDADDRESSLISTMODELCITYZIP places("LIE");
        places.SetSearchText(c.pTyped);
        ASSERT_EQ(places.GetCount(), c.nCount);
        int nPostcodes = 0;
        for (int i = 0; i < places.GetCount(); i++) {
            bool bPostcode = DWORD(places.GetItemId(i)) >> 28 == 3;
            nPostcodes += bPostcode;
            EXPECT_EQ(bPostcode, i >= c.nCount - c.nPostcodes) << "postcodes come last";
        }
        EXPECT_EQ(nPostcodes, c.nPostcodes);
    }
    // Blanks of the typed text became "^" in the phrase.
    FINDADDRESSLISTMODELCITYZIP places("LIE");
    places.SetSearchText(u"Gasse Sud");
    EXPECT_EQ(Text(places.GetItemLabel(1)), u"GASSE SUD 1");
}

// Rows fit their buffer whatever the names hold; typed texts of any length are bounded.
TEST_F(FINDADDRESSLISTMODEL, LongNamesAndTextsStayInBounds)
{
    const int ROW = FINDADDRESSLISTMODELCITYZIP::ROW_CHARS;
    const int FIRST = FINDADDRESSLISTMODELCITYZIP::FIRST_LINE_CHARS;
    std::u16string sLong(1500, u'r');
    std::u16string sName = u"Vaduz " + std::u16string(700, u'v');
    OpenMaps({LongNamesMap(sLong, sName)});
    FINDADDRESSLISTMODELCITYZIP places("LIE");
    places.SetSearchText(u"vaduz");
    ASSERT_EQ(places.GetCount(), 1);
    std::u16string sRow = Text(places.GetItemText(0));
    EXPECT_LT(int(sRow.size()), ROW);
    size_t nBreak = sRow.find(u'\n');
    ASSERT_NE(nBreak, std::u16string::npos);
    EXPECT_LE(int(nBreak), FIRST);
    EXPECT_EQ(sRow.substr(0, 8), u"^Vaduz^ ");
    EXPECT_LT(ZQStrLenW(places.GetItemLabel(0)), ROW);

    // Only the first 20 words are asked: texts that differ after them are the same query.
    std::u16string sTwenty;
    for (int i = 0; i < 20; i++)
        sTwenty += u"w" + std::u16string(1, char16_t(u'a' + i)) + u" ";
    places.SetSearchText((sTwenty + u"one").c_str());
    int nQueries = places.GetQueryCount();
    places.SetSearchText((sTwenty + u"two three").c_str());
    EXPECT_EQ(places.GetQueryCount(), nQueries);
    // 400 characters: the phrase is cut, nothing overflows.
    std::u16string sTyped = u"vaduz " + std::u16string(400, u'x');
    places.SetSearchText(sTyped.c_str());
    EXPECT_EQ(places.GetCount(), 0);
    FINDADDRESSLISTMODELSTREET streets(MAP_ID, VADUZ);
    streets.SetSearchText(sTyped.c_str());
    EXPECT_EQ(streets.GetCount(), 0);
}

// On the demo map, through the makers the map view's script methods use: "vad" lists Vaduz
// with its context line, and its streets include the Städtle.
TEST_F(FINDADDRESSLISTMODEL, TheDemoMapThroughTheMapViewsMakers)
{
    pDB.reset();
    mapList.Add(ZQ_DEMO_MAP, 3);
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    MAPLISTMODELMAKERS makers{};
    FillAddressModelMakers(&makers);
    MapViewSetListModelMakers(&makers);
    std::unique_ptr<MAPLISTMODEL> pPlaces(MapViewMakeCityZipModel("LIE"));
    ASSERT_NE(dynamic_cast<FINDADDRESSLISTMODELCITYZIP*>(pPlaces.get()), nullptr);
    pPlaces->SetSearchText(u"vad");
    int nVaduz = -1;
    for (int i = 0; i < pPlaces->GetCount() && nVaduz < 0; i++)
        if (Text(pPlaces->GetItemText(i)).rfind(u"^Vad^uz\n", 0) == 0)
            nVaduz = i;
    ASSERT_GE(nVaduz, 0);
    EXPECT_GT(Text(pPlaces->GetItemText(nVaduz)).size(), std::u16string(u"^Vad^uz\n").size())
        << "a context line";
    EXPECT_EQ(Text(pPlaces->GetItemLabel(nVaduz)), u"Vaduz");

    std::unique_ptr<MAPLISTMODEL> pStreets(MapViewMakeStreetModel(
        DWORD(pPlaces->GetItemAdvId(nVaduz)), DWORD(pPlaces->GetItemId(nVaduz))));
    ASSERT_NE(dynamic_cast<FINDADDRESSLISTMODELSTREET*>(pStreets.get()), nullptr);
    pStreets->SetSearchText(u"stadtle");
    bool bFound = false;
    for (int i = 0; i < pStreets->GetCount(); i++)
        bFound = bFound || Text(pStreets->GetItemLabel(i)).find(u"St\u00e4dtle") == 0;
    EXPECT_TRUE(bFound);
    EXPECT_NE(dynamic_cast<HISTORYLISTMODEL*>(
                  std::unique_ptr<MAPLISTMODEL>(MapViewMakeHistoryModel()).get()),
              nullptr);
    MapViewSetListModelMakers(nullptr);
}
