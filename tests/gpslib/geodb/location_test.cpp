// Places in words on writer-built street grids (street names, road numbers, nameless roads of
// several kinds, settlements with parents, postcodes and house numbers), and the country
// configuration read through the engine's file system.
#include <gtest/gtest.h>

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/roadquery.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/historyitem.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/gridmap.h"

#include <cstdio>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

// Checks how a map position becomes an address text, how country and alternative-name files are
// read, and how an address lookup picks place, street and house number. Most tests build a small
// street grid as a plan, change roads, rules or settlements in it, then write it out and open it
// as a map. A later plan change shows only after another Open. The address lookup runs on fake
// lists fed through one shared search object, which also records each text asked. Global hooks,
// the program folder and the file system are set by fixtures or tests and put back in TearDown.
[[maybe_unused]] static const bool bLocationTablesFilled = (ZQInitMathTables(), true);

namespace
{

std::u16string Take(char16_t* p)
{
    std::u16string s = p ? std::u16string(p) : std::u16string(u"<none>");
    ZQFree(p);
    return s;
}

// Expected texts go through the same FormatAddress as the real ones, so a test checks which parts
// were chosen for the address, not how a template arranges them.
std::u16string Address(const char16_t* pCity, const char16_t* pZip, const char16_t* pStreet,
                       const char16_t* pType, const char16_t* pHouse, int nTemplate)
{
    char16_t aText[500];
    FormatAddress(pCity, pZip, pStreet, pType, pHouse, aText, 500, nTemplate);
    return aText;
}

// Seg rules of the test grids beside the grid's own two: a roundabout for the bent segment
// east of junction (0, 0), a ferry for the straight one east of (0, 1).
const int RULE_ROUNDABOUT = 2, RULE_FERRY = 3;

} // namespace

// Every test follows the same order: MakeGrid, changes to the plan, Open, then questions to pDB.
// With k = 3 the two areas hold columns 0..2 and 3..5, so a row that crosses the grid has one road
// record in each area.
class LOCATIONTEXT : public GEODBTEST
{
protected:
    // Clears the global algorithm maker, so that one set during a test does not stay in force for
    // the next.
    void TearDown() override
    {
        GEODBTEST::TearDown();
        GeoDBSetAlgorithmMaker(nullptr);
    }
    // A 2 x 1 grid (junction rows 0..2, columns 0..5) whose settlement table holds a region
    // (1), Vaduz (2, in region 1) and its part Ebenholz (3), with one postcode; the grid's
    // roads name settlement 1 (the region): the tests set what they need.
    void MakeGrid()
    {
        // Replaces the whole grid, so a test may call MakeGrid again to start a second map from a
        // fresh plan.
        GRIDMAPPLAN plan;
        grid = BuildGridMap(plan);
        grid.map.aTables[1].aPages = MakeTextPages({u"9490"});
        // Settlement keys count from 1 in list order and 0 stands for none: Vaduz names its region
        // as 1, and Ebenholz names its city as 2.
        SETTLEMENTENTRY region{u"Oberland", 0, 0, 0}, city{u"Vaduz", 1, 1, 0},
            part{u"Ebenholz", 2, 2, 0};
        grid.map.aTables[2].aPages = MakeSettlementPages({region, city, part});
        // The new rules must land at indexes 2 and 3 of every table, behind the grid's own two,
        // because RULE_ROUNDABOUT and RULE_FERRY are those indexes. Each is a copy of an existing
        // rule with only FOW changed, so the roundabout stays bent and the ferry straight.
        for (int t = 0; t < SEGRULE_TABLES; t++) {
            SEGRULE curved = grid.roads.helper.aSegRules[t][1];
            curved.FOW = 4;
            grid.roads.helper.aSegRules[t].push_back(curved);
            SEGRULE straight = grid.roads.helper.aSegRules[t][0];
            straight.FOW = 25;
            grid.roads.helper.aSegRules[t].push_back(straight);
        }
        // Moves the base roads from the region to Vaduz, the settlement most expected texts name.
        for (AREAPLAN& a : grid.roads.aAreas)
            for (GFXROADPLAN& road : a.gfx.aRoads)
                if (road.bBase)
                    road.aSettlements = {2};
    }
    // Street indexes (one inline street each) for the settlements, in ascending order.
    void IndexSettlements(const std::vector<DWORD>& aIds)
    {
        // Adds to the settlements already in the plan. To index another set on the same grid,
        // clear aSettlements first.
        for (DWORD nId : aIds) {
            STREETINDEXPLAN s;
            s.nId = nId, s.index.bInline = true, s.index.aInlineStreets = {0x10000};
            grid.roads.search.aSettlements.push_back(s);
        }
    }
    // The plan area holding junction row 0, column c.
    AREAPLAN& PlanArea(int nCol) { return grid.roads.aAreas[size_t(nCol / grid.plan.k)]; }
    // The plan segment east of junction (r, c) and the road record of row r in that area.
    AREASEGPLAN& EastPlan(int r, int c)
    {
        // An area has k - 1 eastward segments in each row, stored row by row: with k = 3, (1, 1)
        // gives 1 * 2 + 1 = 3. The column must not be the last of its area, since (0, 2) would
        // give 2, which is the segment of (1, 0).
        int k = grid.plan.k;
        return PlanArea(c).aSegments[size_t(r * (k - 1) + c % k)];
    }
    // The rows come first among an area's road records, so the row number is the index. To change
    // a whole row, tests call this for columns 0 and 3, one in each area.
    GFXROADPLAN& RowRoadPlan(int r, int c) { return PlanArea(c).gfx.aRoads[size_t(r)]; }
    void Open() { OpenOne(WriteRoadMap(grid.map, grid.roads, &layout)); }
    DWORD EastSegment(int r, int c) const
    {
        // The same numbering as EastPlan, put behind the area id in the upper 16 bits. This is the
        // id the opened map uses, so it is for questions to pDB, not for the plan.
        int k = grid.plan.k;
        return (grid.AreaOf(r, c) << 16) | DWORD(r % k * (k - 1) + c % k);
    }
    // The length comes from the opened map, so Open must have run. It is read before the area is
    // released, as the segment belongs to the area.
    int32_t Length(DWORD nSegment)
    {
        AREA* pArea = pDB->GetArea(0, nSegment >> 16);
        int32_t n = int32_t(pArea->GetSegment(int(nSegment & 0xFFFF))->nSegmentLen);
        pDB->ReleaseObject(pArea);
        return n;
    }
    // Measures nDistance from junction (r, c) along its eastward segment. Side -1 is the left and
    // 1 the right as seen from there, and nType is the address template.
    std::u16string Describe(int r, int c, int nDistance, int nSide, int nType)
    {
        return Take(pDB->DescribePosition(0, grid.JunctionId(r, c), EastSegment(r, c), nDistance,
                                          nSide, nType));
    }
    GRIDMAP grid;
    ROADMAPLAYOUT layout;
};

// Distance 0 gives the first number of a side and the full length the last, so the right side runs
// from 2 to 10. Starting from the far junction turns only the distance: side 1 still means the
// even numbers.
TEST_F(LOCATIONTEXT, AStreetWithItsTypeSettlementPostcodeAndHouseNumber)
{
    MakeGrid();
    Open();
    // Row 0 from column 0: odd numbers 1..9 on the left, even 2..10 on the right.
    EXPECT_EQ(Describe(0, 0, 0, -1, 1), Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"1", 1));
    EXPECT_EQ(Describe(0, 0, 0, 1, 2), Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"2", 2));
    int32_t nLength = Length(EastSegment(0, 0));
    EXPECT_EQ(Describe(0, 0, nLength, 1, 1),
              Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"10", 1));
    // Counted from the segment's other end, the distance is turned around.
    EXPECT_EQ(Take(pDB->DescribePosition(0, grid.JunctionId(0, 1), EastSegment(0, 0), 0, 1, 1)),
              Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"10", 1));
    // The road has a settlement of its own, so every template gets the same parts, even template
    // 0, which does not look for a nearby settlement.
    for (int nType = 0; nType <= 5; nType++)
        EXPECT_EQ(Describe(0, 0, 0, -1, nType),
                  Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"1", nType))
            << nType;
}

// A road without a name shows its road numbers if it has them, otherwise the kind of its segment.
// Type and house number stay empty in both cases, although the sides of these segments have
// numbers.
TEST_F(LOCATIONTEXT, NamelessRoadsGiveTheirKindOrTheirNumbers)
{
    MakeGrid();
    for (int c : {0, 3})
        RowRoadPlan(0, c).anNameKey[0] = 0; // row 0: no name
    EastPlan(0, 0).nRule = RULE_ROUNDABOUT;
    EastPlan(0, 1).nRule = RULE_FERRY;
    for (int c : {0, 3}) {
        RowRoadPlan(1, c).anNameKey[0] = 0; // row 1: road numbers "Row 5" / "Row 7"
        // Name keys count from 1, as 0 means no name, so 6 is "Row 5" and 8 is "Row 7". Entry 0 is
        // the name, entries 1 and 2 the road numbers.
        RowRoadPlan(1, c).anNameKey[1] = 6;
        RowRoadPlan(1, c).anNameKey[2] = 8;
    }
    Open();
    EXPECT_EQ(Describe(0, 0, 0, -1, 1),
              Address(u"Vaduz", u"9490", theDictionary.Translate("Roundabout"), u"", u"", 1));
    EXPECT_EQ(Describe(0, 1, 0, -1, 1),
              Address(u"Vaduz", u"9490", theDictionary.Translate("Ferry_line"), u"", u"", 1));
    EXPECT_EQ(Describe(1, 0, 0, -1, 1), Address(u"Vaduz", u"9490", u"Row 5 / Row 7", u"", u"", 1));
}

// Several kinds share a name, such as 5 and 9, and values without a name of their own, here 0, 3
// and 31, fall back to "Unnamed_road".
TEST_F(LOCATIONTEXT, RoadKindNames)
{
    MakeGrid();
    Open();
    struct CASE {
        int nFow;
        const char* szKey;
    } aCases[] = {{4, "Roundabout"},           {5, "Ramp"},          {9, "Ramp"},
                  {11, "Poor_condition_road"}, {12, "Unpaved_road"}, {13, "Pedestrian_road"},
                  {24, "Ferry_train_line"},    {25, "Ferry_line"},   {0, "Unnamed_road"},
                  {3, "Unnamed_road"},         {31, "Unnamed_road"}};
    for (const CASE& c : aCases)
        EXPECT_EQ(std::u16string(GEODB::GetRoadTypeName(c.nFow)),
                  std::u16string(theDictionary.Translate(c.szKey)))
            << c.nFow;
}

// Row 2 loses its settlement in both areas, and its postcode too, so the expected text has no
// postcode even when a nearby settlement is found. Only the settlement name then comes from the
// walk; street, type and house number remain the road's own.
TEST_F(LOCATIONTEXT, WithoutASettlementTheNearestOneAlongTheRoadsIsNamed)
{
    // The walk along the roads is route planning's; it names only settlements of the index.
    RegisterRoutePlanning();
    MakeGrid();
    IndexSettlements({2, 3});
    for (int c : {0, 3}) {
        RowRoadPlan(2, c).aSettlements.clear(); // row 2 belongs to no settlement
        RowRoadPlan(2, c).aPostcodes.clear();
    }
    Open();
    EXPECT_EQ(Describe(2, 0, 0, -1, 0), Address(u"", u"", u"Row 2", u"Street", u"1", 0))
        << "type 0 looks for none";
    char16_t aNear[100];
    // Built from the same translated pattern as the real text, so the expectation does not depend
    // on the language of the dictionary.
    ZQSNPrintfW(aNear, 100, theDictionary.Translate("Near %s"), u"Vaduz");
    EXPECT_EQ(Describe(2, 0, 0, -1, 1), Address(aNear, u"", u"Row 2", u"Street", u"1", 1));
}

// The columns that row 2 meets belong to Ebenholz (3), yet the text says "Near Vaduz": a part is
// replaced by the city it lies in before it is named.
TEST_F(LOCATIONTEXT, ANearbySettlementPartIsNamedByItsCity)
{
    // The walk along the roads is route planning's; it names only settlements of the index.
    RegisterRoutePlanning();
    MakeGrid();
    IndexSettlements({2, 3});
    for (int c : {0, 3}) {
        RowRoadPlan(2, c).aSettlements.clear();
        RowRoadPlan(2, c).aPostcodes.clear();
    }
    // Records 0 to 2 of an area are its rows, so the columns start at 3.
    for (AREAPLAN& a : grid.roads.aAreas)
        for (size_t n = 3; n < a.gfx.aRoads.size(); n++) // the columns
            if (a.gfx.aRoads[n].bBase)
                a.gfx.aRoads[n].aSettlements = {3};
    Open();
    char16_t aNear[100];
    ZQSNPrintfW(aNear, 100, theDictionary.Translate("Near %s"), u"Vaduz");
    EXPECT_EQ(Describe(2, 0, 0, -1, 1), Address(aNear, u"", u"Row 2", u"Street", u"1", 1));
}

TEST_F(LOCATIONTEXT, HouseNumberZeroGivesNoNumber)
{
    MakeGrid();
    // Entry 0 belongs to the segment east of (0, 0), the first of its area. Default side plans
    // take the numbers away from both sides, and the rest of the address must stay as it was.
    PlanArea(0).ext.aSides[0].first = HOUSESIDEPLAN();
    PlanArea(0).ext.aSides[0].second = HOUSESIDEPLAN();
    Open();
    EXPECT_EQ(Describe(0, 0, 5, -1, 1), Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"", 1));
}

// The search finds a road around the position by itself, without a junction or segment given. Out
// of reach of any road it returns null, not an empty text.
TEST_F(LOCATIONTEXT, TheRoadNearestAPosition)
{
    MakeGrid();
    Open();
    GEOCOORD p = grid.Position(0, 0);
    EXPECT_EQ(Take(pDB->GetLocationText(p.gpHorizontal, p.gpVertical, 1)),
              Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"1", 1));
    GEOPROJ proj;
    proj.SetOrigin(p.gpHorizontal, p.gpVertical);
    GEOCOORD far;
    proj.FromMeters(0, 5600, &far); // 5,000 m and more beyond the grid's north edge
    EXPECT_EQ(pDB->GetLocationText(far.gpHorizontal, far.gpVertical, 1), nullptr);
}

// Mode 0 gives the settlement the road names, mode 1 its city, and mode 2 also depends on the
// record's choice and on the index. For row 0 with {0, 3} that is 3, 2 and 2; for the eastern
// record of row 1, which chooses 3, it is 3, 2 and 3.
TEST_F(LOCATIONTEXT, SettlementKeysOfARoadByMode)
{
    MakeGrid();
    RowRoadPlan(0, 0).aSettlements = {0, 3}; // the first non-zero entry: the part
    RowRoadPlan(1, 0).aSettlements = {2, 3};
    RowRoadPlan(1, 3).nSettlementChoice = 1; // the eastern record chooses entry 1
    Open();
    // A road id has the area id in the upper 16 bits and the record number below, so one row has a
    // different id in each area.
    DWORD nRow0 = (grid.AreaOf(0, 0) << 16) | 0, nRow1East = (grid.AreaOf(1, 3) << 16) | 1;
    DWORD nRow1West = (grid.AreaOf(1, 0) << 16) | 1;
    // Starts at a value that no answer has, so that both writes are seen: key 1 for "9490", and 0
    // for road id 0, which also clears the postcode.
    DWORD nPostcode = 7;
    EXPECT_EQ(pDB->GetRoadNameId(0, nRow0, &nPostcode, 0), 3u);
    EXPECT_EQ(nPostcode, 1u);
    EXPECT_EQ(pDB->GetRoadNameId(0, nRow0, nullptr, 1), 2u) << "the part's city";
    EXPECT_EQ(pDB->GetRoadNameId(0, nRow0, nullptr, 2), 2u);
    EXPECT_EQ(pDB->GetRoadNameId(0, nRow1West, nullptr, 0), 2u);
    EXPECT_EQ(pDB->GetRoadNameId(0, nRow1East, nullptr, 0), 3u);
    EXPECT_EQ(pDB->GetRoadNameId(0, nRow1East, nullptr, 1), 2u);
    EXPECT_EQ(pDB->GetRoadNameId(0, nRow1East, nullptr, 2), 3u)
        << "a chosen part keeps its key while the index does not hold the city";
    EXPECT_EQ(pDB->GetRoadNameId(0, 0, &nPostcode, 0), 0u);
    EXPECT_EQ(nPostcode, 0u);
}

// The settings must be parsed before ResetDebugOptions for the switches to take effect. The second
// reset comes after the globals are gone, so that later tests describe positions without the extra
// numbers.
TEST_F(LOCATIONTEXT, DebugSwitchesDecorateTheText)
{
    MakeGrid();
    Open();
    CreateAppGlobals();
    theSysIni->Parse("[debug]\nshow_mapid = 1\nshow_segmentid = 1\nshow_roadid = 1\n");
    ResetDebugOptions();
    std::u16string sPlain = Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"1", 1);
    std::u16string sText = Describe(0, 0, 0, -1, 1);
    DestroyAppGlobals();
    ResetDebugOptions();
    theState = new APPSTATE; // the fixture's own state
    char16_t aExpected[600];
    // The numbers stand before the address in decimal, so map id 0x400 prints as 1024. The first
    // two are equal here, because segment 0 and road 0 lie in the same area.
    ZQSNPrintfW(aExpected, 600, u"%d %d %d %s", int(EastSegment(0, 0)),
                int((grid.AreaOf(0, 0) << 16) | 0), int(0x400), sPlain.c_str());
    EXPECT_EQ(sText, std::u16string(aExpected));
}

// The text may have at most 499 characters, which leaves room for the terminator in a buffer of
// 500. Part of the long name must survive the cut.
TEST_F(LOCATIONTEXT, ALongNameIsCutToTheBuffer)
{
    MakeGrid();
    std::vector<std::u16string> aNames = {std::u16string(700, u'x')};
    // This one name replaces the whole table, so only key 1 still has a text; row 0 is therefore
    // set to key 1 in both areas, and only row 0 is described.
    grid.map.aTables[0].aPages = MakeTextPages(aNames);
    for (int c : {0, 3})
        RowRoadPlan(0, c).anNameKey[0] = 1;
    Open();
    std::u16string s = Describe(0, 0, 0, -1, 1);
    EXPECT_LE(s.size(), 499u);
    EXPECT_NE(s.find(u"xxxx"), std::u16string::npos);
}

// ---- Country configuration ----------------------------------------------------------------------

class COUNTRYCONFIG : public GEODBTEST
{
protected:
    // The program folder is moved to the test's directory before the file system is created, so
    // that "config/..." is looked up there. The old folder is kept for TearDown.
    void SetUp() override
    {
        GEODBTEST::SetUp();
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sDir.c_str());
        theFileSystem = new ZQFILESYS();
        pDB.reset(new GEODB);
    }
    // Takes things down in reverse: the database goes while the file system still exists, and the
    // folder is put back before the base fixture cleans up.
    void TearDown() override
    {
        pDB.reset();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        GEODBTEST::TearDown();
    }
    // The name is relative to the test's directory. The result of mkdir is ignored, as the folder
    // exists from the second call on. Binary mode keeps UTF-16 bytes and line ends exactly as
    // given. A failed ASSERT here leaves only Put, not the calling test.
    void Put(const std::string& sName, const std::string& sBytes)
    {
        mkdir((sDir + "/config").c_str(), 0755);
        FILE* pFile = fopen((sDir + "/" + sName).c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fwrite(sBytes.data(), 1, sBytes.size(), pFile);
        fclose(pFile);
    }
    // UTF-16LE with a byte-order mark.
    static std::string Utf16(const std::u16string& s)
    {
        std::string b = "\xFF\xFE";
        // The low byte goes first, so u'K' (0x004B) becomes 4B 00. The zero bytes stay in the
        // string because they are appended one char at a time, and Put writes by size.
        for (char16_t c : s)
            b += char(c & 0xFF), b += char(c >> 8);
        return b;
    }
    // Copies the names out before the list is freed on return.
    std::vector<std::u16string> Alternates(const char16_t* pName)
    {
        std::unique_ptr<textlistof<char16_t>> pList(pDB->GetAlternateNames(pName));
        std::vector<std::u16string> a;
        for (int i = 0; i < pList->GetCount(); i++)
            a.push_back((*pList)[i]);
        return a;
    }
    // Returns "none" when no country is found. A hit that wrote no code would show as "---", so
    // the two cases cannot be confused.
    std::string Code(const char16_t* pName)
    {
        char szCode[4] = "---";
        return pDB->FindCountryCode(pName, szCode) ? szCode : "none";
    }
    std::string sOldFolder;
};

TEST_F(COUNTRYCONFIG, AlternativeNamesOfTheirLine)
{
    // The three lines end in \r\n, in \n and at the end of the file, so each way to end a line is
    // covered. The name asked for comes first in the answer, followed by the others in the order
    // of the line.
    Put("config/alternames.txt",
        Utf16(u"~K\u00f6ln~Cologne~Colonia~\r\n~Deutschland~Germany~Allemagne~\n~Wien~Vienna~"));
    pDB->LoadCountryConfig();
    EXPECT_EQ(Alternates(u"Cologne"),
              (std::vector<std::u16string>{u"Cologne", u"K\u00f6ln", u"Colonia"}));
    EXPECT_EQ(Alternates(u"K\u00f6ln"),
              (std::vector<std::u16string>{u"K\u00f6ln", u"Cologne", u"Colonia"}))
        << "the first line keeps its opening ~ after the byte-order mark";
    EXPECT_EQ(Alternates(u"Vienna"), (std::vector<std::u16string>{u"Vienna", u"Wien"}));
    EXPECT_EQ(Alternates(u"cologne"), (std::vector<std::u16string>{u"cologne"}))
        << "found case-sensitively";
    EXPECT_EQ(Alternates(u"Paris"), (std::vector<std::u16string>{u"Paris"}));
    pDB->FreeCountryConfig();
    EXPECT_EQ(Alternates(u"Cologne"), (std::vector<std::u16string>{u"Cologne"}));
}

// "Deutschland" is not in the country list; it is found because its line of alternatives also
// holds "Germany". "Land Austria" loses "Land", four letters against seven, and then matches.
TEST_F(COUNTRYCONFIG, CountriesByNameAlternativeOrShorterName)
{
    Put("config/countries.txt",
        "[countries]\nLIE = \"Liechtenstein\"\nDEU = \"Germany\"\nAUT = \"Austria\"\n");
    Put("config/alternames.txt", Utf16(u"~Deutschland~Germany~\n"));
    pDB->LoadCountryConfig();
    EXPECT_EQ(Code(u"Liechtenstein"), "LIE");
    EXPECT_EQ(Code(u"liechtenstein"), "LIE") << "names compare ignoring case";
    EXPECT_EQ(Code(u"Deutschland"), "DEU");
    EXPECT_EQ(Code(u"Land Austria"), "AUT") << "the shorter word goes";
    EXPECT_EQ(Code(u"Narnia"), "none");
    EXPECT_EQ(Code(u"Land of Narnia"), "none");
}

// Neither file is written here. Loading must cope with that, and a name still has itself as its
// only alternative.
TEST_F(COUNTRYCONFIG, WithoutTheFilesNothingIsRecognised)
{
    pDB->LoadCountryConfig();
    EXPECT_EQ(Code(u"Liechtenstein"), "none");
    EXPECT_EQ(Alternates(u"Cologne"), (std::vector<std::u16string>{u"Cologne"}));
}

// Among words of equal length the first goes, so "Bad" is dropped rather than "vor" or "der". Only
// the first five words count: of "one two three four five six seven", "six seven" is cut and "one"
// dropped. Blanks shrink to one between words, and a text of fewer than two words stays as it is,
// with result 0.
TEST_F(COUNTRYCONFIG, DropShortestWord)
{
    struct CASE {
        std::u16string sIn, sOut;
        int nResult;
    } aCases[] = {
        {u"Bad Homburg vor der H\u00f6he", u"Homburg vor der H\u00f6he", 1},
        {u"one two three four five six seven", u"two three four five", 1},
        {u"a bb ccc", u"bb ccc", 1},
        {u"  Main   Street ", u"Street", 1},
        {u"Vaduz", u"Vaduz", 0},
        {u"", u"", 0},
        {u"   ", u"   ", 0},
    };
    for (const CASE& c : aCases) {
        // The text is edited in place, so each case works on a copy. The string object keeps its
        // old length, which is why the result is read through c_str() up to the new terminator.
        std::u16string s = c.sIn;
        EXPECT_EQ(GEODB::DropShortestWord(&s[0]), c.nResult)
            << std::string(c.sIn.begin(), c.sIn.end());
        EXPECT_EQ(std::u16string(s.c_str()), c.sOut);
    }
}

// Both functions edit in place and return the new length: "Main Street b" has 13 characters, "12"
// has 2.
TEST_F(COUNTRYCONFIG, DigitsRemovedOrKept)
{
    std::u16string a = u"Main Street 12b", b = a;
    EXPECT_EQ(GEODB::RemoveDigits(&a[0]), 13);
    EXPECT_EQ(std::u16string(a.c_str()), u"Main Street b");
    EXPECT_EQ(GEODB::KeepDigits(&b[0]), 2);
    EXPECT_EQ(std::u16string(b.c_str()), u"12");
}

TEST_F(COUNTRYCONFIG, TheShippedFilesRecogniseTheDemoCountryAndItsNeighbours)
{
    // The file system from SetUp looks in the test's directory, so it is replaced by one made
    // after the folder changes to the source tree's data. TearDown deletes the new one and
    // restores the original folder.
    delete theFileSystem;
    ZQSetProgramFolder(ZQ_SOURCE_DIR "/data");
    theFileSystem = new ZQFILESYS();
    pDB->LoadCountryConfig();
    EXPECT_EQ(Code(u"Liechtenstein"), "LIE");
    EXPECT_EQ(Code(u"F\u00fcrstentum Liechtenstein"), "LIE");
    EXPECT_EQ(Code(u"Schweiz"), "CHE");
    EXPECT_EQ(Code(u"\u00d6sterreich"), "AUT");
    EXPECT_EQ(Alternates(u"Liechtenstein").size(), 3u) << "the first line after the mark";
}

// The item takes the address in template 1 as its name. Far from every road it gets the translated
// "unnamed" instead of an empty name.
TEST_F(LOCATIONTEXT, APickedPositionIsNamedAfterItsRoad)
{
    MakeGrid();
    Open();
    GEOCOORD p = grid.Position(0, 0);
    std::unique_ptr<HISTORYITEM_POSITION> pItem(
        HISTORYITEM_POSITION::FromMapPosition(p.gpHorizontal, p.gpVertical));
    EXPECT_EQ(std::u16string(pItem->GetName()),
              Address(u"Vaduz", u"9490", u"Row 0", u"Street", u"1", 1));
    EXPECT_FALSE(pItem->IsPin());
    std::unique_ptr<HISTORYITEM_POSITION> pFar(
        HISTORYITEM_POSITION::FromMapPosition(p.gpHorizontal, p.gpVertical + 64 * 8000));
    EXPECT_EQ(std::u16string(pFar->GetName()), std::u16string(theDictionary.Translate("unnamed")));
}

// ---- The address lookup -------------------------------------------------------------------------

namespace
{
// The address search as the lookup sees it: places and streets whose texts begin with the
// search text (ignoring case and trailing blanks), and every search text asked for.
struct FAKEHIT {
    std::u16string sText;
    // For places, nId has the kind of hit in its top four bits and the key below; for streets it
    // is the road id.
    DWORD nId, nMapId;
    GEOCOORD ukPosition{0, 0};
};
// Shared by the fake lists and the tests, because the lookup creates its lists itself. aAsked
// collects the texts of place and street lists together, in the order they were asked.
struct FAKESEARCH {
    std::vector<FAKEHIT> aPlaces, aStreets;
    std::vector<std::u16string> aAsked;
    std::string sCountry;
    DBFile* pStreetFile = nullptr;
} search;

class FAKELIST : public ADDRESSLIST
{
public:
    // Copies the hits, so a change to the search object reaches only lists created afterwards.
    explicit FAKELIST(const std::vector<FAKEHIT>& _aAll) : aAll(_aAll) {}
    // Records the text before matching, so searches without a hit are logged too. The hits keep
    // the order of the full list. An empty text matches everything, and "Vaduz" matches both
    // "Vaduz" and "Vaduz-Nord".
    void SetSearchText(const char16_t* pText) override
    {
        std::u16string s = pText;
        while (!s.empty() && s.back() == u' ')
            s.pop_back();
        search.aAsked.push_back(s);
        aHits.clear();
        for (const FAKEHIT& h : aAll) {
            bool bPrefix = h.sText.size() >= s.size();
            for (size_t i = 0; bPrefix && i < s.size(); i++)
                bPrefix = ZQCharLowerW(h.sText[i]) == ZQCharLowerW(s[i]);
            if (bPrefix)
                aHits.push_back(h);
        }
    }
    int GetCount() override { return int(aHits.size()); }
    DWORD GetItemId(int n) override { return aHits[size_t(n)].nId; }
    DWORD GetItemAdvId(int n) override { return aHits[size_t(n)].nMapId; }
    // Hands out a fresh copy, not a pointer into aHits, which the next SetSearchText clears.
    char16_t* GetItemText(int n) override { return WStrDup(aHits[size_t(n)].sText.c_str()); }
    // Only hits whose top four bits are ADDRESSHIT_UK7ZIP have a position; for others pOut is left
    // untouched.
    bool GetUkPostcodePosition(int n, GEOCOORD* pOut) override
    {
        if (aHits[size_t(n)].nId >> 28 != ADDRESSHIT_UK7ZIP)
            return false;
        *pOut = aHits[size_t(n)].ukPosition;
        return true;
    }
    // Read at the time of the call, so a test can take the file away by setting the pointer to
    // null.
    DBFile* GetFile() override { return search.pStreetFile; }

private:
    std::vector<FAKEHIT> aAll, aHits;
};

ADDRESSLIST* MakeFakePlaces(const char* szCountry)
{
    search.sCountry = szCountry;
    return new FAKELIST(search.aPlaces);
}
// Ignores both arguments, so the streets offered do not depend on the place that was chosen.
ADDRESSLIST* MakeFakeStreets(DWORD, DWORD)
{
    return new FAKELIST(search.aStreets);
}
} // namespace

class ADDRESSLOOKUP : public LOCATIONTEXT
{
protected:
    // The country code must be in the plan before Open, as the lookup learns the country from the
    // road at the map centre. The makers are static because their address is handed over and used
    // after SetUp has returned.
    void SetUp() override
    {
        LOCATIONTEXT::SetUp();
        search = FAKESEARCH();
        static const ADDRESSLISTMAKERS makers = {MakeFakePlaces, MakeFakeStreets};
        GeoDBSetAddressListMakers(&makers);
        MakeGrid();
        memcpy(grid.map.szCountry, "LIE", 4);
        Open();
        theState->SetMapCentre(
            ZQPOINT(grid.Position(1, 1).gpHorizontal, grid.Position(1, 1).gpVertical));
        search.pStreetFile = pDB->lDBFiles.Get(0);
        nRow1 = (grid.AreaOf(1, 0) << 16) | 1;
        search.aPlaces = {{u"Vaduz", DWORD(ADDRESSHIT_SETTLEMENT) << 28 | 2, 0x400},
                          {u"Vaduz-Nord", DWORD(ADDRESSHIT_SETTLEMENT) << 28 | 3, 0x400},
                          {u"9490", DWORD(ADDRESSHIT_ZIP) << 28 | 1, 0x400}};
        search.aStreets = {{u"Main Street", nRow1, 0x400}};
    }
    void TearDown() override
    {
        GeoDBSetAddressListMakers(nullptr);
        LOCATIONTEXT::TearDown();
    }
    // Sets the position to (-1, -1) first, so a result from an earlier lookup cannot pass for a
    // new one. No country is given, which makes the map centre decide it.
    int Lookup(const char16_t* pPostcode, const char16_t* pCity, const char16_t* pStreet,
               const char16_t* pHouse)
    {
        position = GEOCOORD(-1, -1);
        char16_t aMessage[300];
        int n = pDB->TestAddressSearch(&position, nullptr, pPostcode, pCity, pStreet, pHouse,
                                       aMessage, 300);
        sMessage = aMessage;
        return n;
    }
    // Expected positions come from FindHouseNumber itself, so the tests check which number the
    // lookup used, not where that house lies. -1 stands for no number.
    GEOCOORD HouseAt(int32_t nNumber)
    {
        GEOCOORD p;
        pDB->FindHouseNumber(0, nRow1, nNumber, &p);
        return p;
    }
    std::u16string Translated(const char* szKey) { return theDictionary.Translate(szKey); }
    DWORD nRow1 = 0;
    GEOCOORD position;
    std::u16string sMessage;
};

TEST_F(ADDRESSLOOKUP, TheHouseNumberComesFromTheStreetWhenNoneIsGiven)
{
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main Street 12", nullptr), 1);
    EXPECT_EQ(sMessage, u"");
    EXPECT_EQ(search.sCountry, "LIE") << "the country of the road at the map centre";
    ASSERT_EQ(search.aAsked.size(), 2u);
    EXPECT_EQ(search.aAsked[0], u"Vaduz");
    EXPECT_EQ(search.aAsked[1], u"Main Street") << "digits removed";
    EXPECT_EQ(position, HouseAt(12));
    // Makes sure the check above means something: if both numbers gave the same place, a lost
    // house number would go unnoticed.
    EXPECT_FALSE(HouseAt(12) == HouseAt(-1));

    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main Street", nullptr), 1);
    EXPECT_EQ(position, HouseAt(-1)) << "no digits: -1";
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main St.", u"No. 3"), 1);
    EXPECT_EQ(search.aAsked.back(), u"Main St");
    EXPECT_EQ(position, HouseAt(3));
}

// "Nowhere" is not among the places, yet the lookup succeeds: the postcode alone settles the
// place.
TEST_F(ADDRESSLOOKUP, APostcodeIsTriedWithoutItsCountryLetters)
{
    EXPECT_EQ(Lookup(u"FL-9490", u"Nowhere", u"Main Street", u"5"), 1);
    ASSERT_GE(search.aAsked.size(), 2u);
    EXPECT_EQ(search.aAsked[0], u"FL-9490");
    EXPECT_EQ(search.aAsked[1], u"9490");
    EXPECT_EQ(position, HouseAt(5));
}

TEST_F(ADDRESSLOOKUP, FailuresSayWhy)
{
    EXPECT_EQ(Lookup(u"", u"Schaan", u"Main Street", nullptr), 0);
    EXPECT_EQ(sMessage, Translated("City not found!"));

    // Now no place is called exactly "Vaduz", so the lookup reports the first and last hit and
    // their count. With the fixture's list the same text also had two hits, but the exact one won.
    search.aPlaces = {{u"Vaduz Ost", 1u << 28 | 2, 0x400}, {u"Vaduz West", 1u << 28 | 3, 0x400}};
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main Street", nullptr), 0);
    EXPECT_EQ(sMessage,
              Translated("Try to type city name in range:") + u"[Vaduz Ost]-[Vaduz West] 2 hit");

    search.aPlaces = {{u"Vaduz", 1u << 28 | 2, 0x400}};
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Side Lane", nullptr), 0);
    EXPECT_EQ(sMessage, Translated("Street not found!"));

    // "Main" matches all three but equals none, so again the first and last texts are reported.
    search.aStreets = {{u"Main Street", nRow1, 0x400},
                       {u"Main Street", nRow1, 0x400},
                       {u"Main Street North", nRow1, 0x400}};
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main", nullptr), 0);
    EXPECT_EQ(sMessage, Translated("Try to type streeth name in range:") +
                            u"[Main Street]-[Main Street North]");

    search.aStreets = {{u"Main Street", nRow1, 0x400}};
    search.pStreetFile = nullptr;
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main Street", nullptr), 0);
    EXPECT_EQ(sMessage, Translated("Fatal error, coutry file error!"));

    theState->SetMapCentre(ZQPOINT(0, 0)); // no road near it, and no country named
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main Street", nullptr), 0);
    EXPECT_EQ(sMessage, Translated("Coutry not found!"));
}

// "Rd" is the shortest of the three words, so the second attempt asks for "Main Street".
TEST_F(ADDRESSLOOKUP, AStreetNotFoundIsTriedWithoutItsShortestWord)
{
    EXPECT_EQ(Lookup(u"", u"Vaduz", u"Main Street Rd", nullptr), 1);
    EXPECT_EQ(search.aAsked.back(), u"Main Street");
}

TEST_F(ADDRESSLOOKUP, AFullUkPostcodeIsPlacedThenSearchedByItsFirstPart)
{
    GEOCOORD full(100, 200), part(300, 400);
    // The full code matches only the first entry. "AB12 3" then matches both, and the position
    // must come from the entry with exactly that text, not from the first hit.
    search.aPlaces = {{u"AB12 3CD", DWORD(ADDRESSHIT_UK7ZIP) << 28 | 7, 0x400, full},
                      {u"AB12 3", DWORD(ADDRESSHIT_UK7ZIP) << 28 | 8, 0x400, part}};
    EXPECT_EQ(Lookup(u"AB12 3CD", u"", u"", nullptr), 1);
    ASSERT_EQ(search.aAsked.size(), 2u);
    EXPECT_EQ(search.aAsked[1], u"AB12 3");
    EXPECT_EQ(position, part);
    EXPECT_EQ(Lookup(u"AB12 3", u"", u"", nullptr), 1) << "seven characters: placed and done";
    EXPECT_EQ(search.aAsked.back(), u"AB12 3");
}

// ---- The nearest indexed road name (route planning's walk) -------------------------------

namespace
{

class INDEXEDROADNAME : public LOCATIONTEXT
{
protected:
    // Row 1 in Vaduz (2), the columns in Ebenholz (3), rows 0 and 2 in none; both indexed.
    void Streets()
    {
        // Gives row 1 and the columns different settlements, so the key returned by the walk tells
        // which kind of road was named.
        MakeGrid();
        for (int c : {0, 3}) {
            for (int r : {0, 2}) {
                RowRoadPlan(r, c).aSettlements.clear();
                RowRoadPlan(r, c).aPostcodes.clear();
            }
            RowRoadPlan(1, c).aSettlements = {2};
        }
        for (AREAPLAN& a : grid.roads.aAreas)
            for (size_t n = 3; n < a.gfx.aRoads.size(); n++)
                if (a.gfx.aRoads[n].bBase)
                    a.gfx.aRoads[n].aSettlements = {3};
        IndexSettlements({2, 3});
    }
    // The walk from the segment east of (1, 1), from its west end.
    DWORD Walk()
    {
        // Returns the settlement key of the road found, or 0 when no indexed one is within reach.
        ALGORITHM algo;
        return algo.FindIndexedRoadName(0, grid.JunctionId(1, 1), grid.JunctionId(1, 2),
                                        EastSegment(1, 1), 0);
    }
    // The indexed keys of the roads leaving (1, 1) other than the start segment, in
    // connection order; 0 for an unnamed one.
    std::vector<DWORD> KeysAtStart()
    {
        std::vector<DWORD> a;
        DWORD nJunc = grid.JunctionId(1, 1);
        AREA* pArea = pDB->GetArea(0, nJunc >> 16);
        const JUNCTION* pJunc = pArea->GetJunction(int(nJunc & 0xFFFF));
        for (int i = 0; i < pJunc->pRule->nConnectedSegments; i++) {
            DWORD nSeg = pArea->GetPathDesc(pJunc, i)->nSegmentId;
            if (nSeg == EastSegment(1, 1))
                continue;
            // A segment's area is taken from its own id, as a connection may lead into another
            // area than the junction's. It is released once the road id is read, while pArea is
            // held to the end because pJunc points into it.
            AREA* pSegArea = pDB->GetArea(0, nSeg >> 16);
            DWORD nRoad = pSegArea->GetSegment(int(nSeg & 0xFFFF))->nRoadId;
            pDB->ReleaseObject(pSegArea);
            a.push_back(nRoad ? pDB->GetRoadNameId(0, nRoad, nullptr, 0) : 0);
        }
        pDB->ReleaseObject(pArea);
        return a;
    }
};

TEST_F(INDEXEDROADNAME, TheLastIndexedStreetOfTheFirstJunctionWins)
{
    Streets();
    Open();
    std::vector<DWORD> a = KeysAtStart();
    // Four roads meet at (1, 1). Without the start segment there remain the west part of row 1
    // with key 2 and both halves of the column with key 3.
    ASSERT_EQ(a.size(), 3u);
    // Both streets leave the junction; the one met last in connection order is named.
    EXPECT_NE(std::find(a.begin(), a.end(), 2u), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), 3u), a.end());
    EXPECT_EQ(Walk(), a.back());
}

TEST_F(INDEXEDROADNAME, UnnamedAndUnindexedRoadsAreNotNamed)
{
    // The west road of the junction has no road record: the column is named.
    Streets();
    // The segment east of (1, 0) is the junction's west road, the only one there with key 2
    // besides the start segment.
    EastPlan(1, 0).nRoadId = 0;
    Open();
    EXPECT_EQ(Walk(), 3u);

    // Settlements that are not in the index are passed over.
    Streets();
    grid.roads.search.aSettlements.clear();
    IndexSettlements({3});
    // With only 3 in the index, the columns move to settlement 2 like row 1, so no road names an
    // indexed settlement and the walk ends with 0.
    for (AREAPLAN& a : grid.roads.aAreas)
        for (size_t n = 3; n < a.gfx.aRoads.size(); n++)
            if (a.gfx.aRoads[n].bBase)
                a.gfx.aRoads[n].aSettlements = {2};
    Open();
    EXPECT_EQ(Walk(), 0u);

    // No settlement anywhere: nothing within reach.
    MakeGrid();
    IndexSettlements({2});
    for (AREAPLAN& a : grid.roads.aAreas)
        for (GFXROADPLAN& road : a.gfx.aRoads)
            road.aSettlements.clear();
    Open();
    EXPECT_EQ(Walk(), 0u);
}

} // namespace
