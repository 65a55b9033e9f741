// The crossing streets of a street over the writer-built grid of the address model tests:
// one row per named crossing street in collation order, the junction where they meet, and
// a map that is not open.
#include <gtest/gtest.h>

#include "gpslib/visuals/model/junctionmodel.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <cstring>
#include <string>
#include <vector>

namespace junctiontest
{

const DWORD CROSS_MAP_ID = 0x00400400;
const DWORD VADUZ_ROW = (1u << 28) | 2;

// One area of 3 x 3 junctions: rows "Row 0" ... and columns named as given (empty: unnamed),
// all of street type 1 ("Street" in the writer's helper), in settlement Vaduz.
MAPBYTES CrossingMap(const std::vector<std::u16string>& aColumns, DWORD* pRow1)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = CROSS_MAP_ID;
    memcpy(grid.map.szCountry, "LIE", 3);
    std::vector<std::u16string> aNames;
    for (int i = 1; i < 1000 + grid.nJunctionCols; i++) {
        if (i >= 1000) {
            aNames.push_back(aColumns[size_t(i - 1000)]);
            continue;
        }
        std::string s = "Row " + std::to_string(i - 1);
        aNames.push_back(std::u16string(s.begin(), s.end()));
    }
    grid.map.aTables[0].aPages = MakeTextPages(aNames);
    grid.map.aTables[2].aPages = MakeSettlementPages({{u"Vaduz", 1, 0, 0}});
    *pRow1 = (grid.AreaOf(1, 0) << 16) | 1;
    return WriteRoadMap(grid.map, grid.roads);
}

// Inside the namespace the suite takes the model's name.
class JUNCTIONMODEL : public GEODBTEST
{
protected:
    void Open(const std::vector<std::u16string>& aColumns)
    {
        MAPBYTES map = CrossingMap(aColumns, &row1);
        pDB.reset();
        pDB.reset(new GEODB);
        pDB->InitCache(16 << 20);
        std::string sPath = WriteMapFile("cross.tzq", map);
        ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(map.size()), 0), 0);
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = 1;
        pDB->pIndexer->ParseTables(u"", u" -", u"");
    }
    static std::vector<std::u16string> Labels(::JUNCTIONMODEL& m)
    {
        std::vector<std::u16string> a;
        for (int i = 0; i < m.GetCount(); i++)
            a.push_back(m.GetItemLabel(i));
        return a;
    }
    DWORD row1 = 0;
};

// One row per crossing street, in collation order: a street that meets the chosen one at two
// junctions is listed once, unnamed ones not at all.
TEST_F(JUNCTIONMODEL, OneRowPerNamedCrossingStreet)
{
    struct CASE {
        std::vector<std::u16string> aColumns;
        std::vector<std::u16string> aLabels;
    } aCases[] = {
        {{u"Kirch", u"Au", u"Kirch"}, {u"Au Avenue", u"Kirch Avenue"}},
        {{u"Kirch", u"", u"Kirch"}, {u"Kirch Avenue"}},
        {{u"Zoll", u"Au", u"Mitte"}, {u"Au Avenue", u"Mitte Avenue", u"Zoll Avenue"}},
        {{u"", u"", u""}, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(int(&c - aCases));
        Open(c.aColumns);
        ::JUNCTIONMODEL m(CROSS_MAP_ID, VADUZ_ROW, row1);
        EXPECT_EQ(Labels(m), c.aLabels);
        EXPECT_EQ(std::u16string(m.GetTitle()), u"Row 1 Street Vaduz");
    }
}

TEST_F(JUNCTIONMODEL, RowsGiveTheirAddressAndJunction)
{
    Open({u"Kirch", u"Au", u"Kirch"});
    ::JUNCTIONMODEL m(CROSS_MAP_ID, VADUZ_ROW, row1);
    ASSERT_EQ(m.GetCount(), 2);
    EXPECT_EQ(std::u16string(m.GetItemText(0)), u"Au Avenue\nVaduz");
    EXPECT_EQ(m.GetItemText(2), nullptr);
    EXPECT_EQ(m.GetItemLabel(-1), nullptr);
    EXPECT_EQ(m.GetItemAdvId(0), 0);
    for (int i = 0; i < m.GetCount(); i++) {
        DWORD nJunction = DWORD(m.GetItemId(i));
        HELD<AREA> area(pDB.get(), pDB->GetArea(0, nJunction >> 16));
        ASSERT_TRUE(area);
        GEOCOORD at(0, 0);
        m.GetItemPosition(&at, i);
        EXPECT_EQ(at, area->GetJunction(int(nJunction & 0xFFFF))->gc_Pos);
    }
}

// Without rows, or without the map, the position is the current one; a map that is no
// longer open gives an empty list instead of ending the program.
TEST_F(JUNCTIONMODEL, EmptyListsAndMissingMapsAnswerTheCurrentPosition)
{
    Open({u"", u"", u""});
    ZQPOINT saved = theState->ptStartPosition;
    theState->ptStartPosition = ZQPOINT(1234, 5678);
    for (DWORD nMapId : {CROSS_MAP_ID, DWORD(0x7777)}) {
        ::JUNCTIONMODEL m(nMapId, VADUZ_ROW, row1);
        EXPECT_EQ(m.GetCount(), 0);
        GEOCOORD at(0, 0);
        m.GetItemPosition(&at, 0);
        EXPECT_EQ(at, GEOCOORD(1234, 5678));
    }
    ::JUNCTIONMODEL missing(0x7777, VADUZ_ROW, row1);
    EXPECT_EQ(std::u16string(missing.GetTitle()), u"");
    theState->ptStartPosition = saved;
}

} // namespace junctiontest
