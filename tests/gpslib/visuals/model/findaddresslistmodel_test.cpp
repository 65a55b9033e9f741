// The address list models over a writer-built map of one country: places by their words
// (parts and POIs of a listed settlement folded into it), postcodes and UK postcodes, the
// streets of a settlement or a postcode, and the address lookup of the map database answered
// by them.
#include <gtest/gtest.h>

#include "gpslib/visuals/model/findaddresslistmodel.h"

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
