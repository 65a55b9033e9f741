/*
 * Loads small style texts and checks the zoom styles, looks, shapes and label sets that come out.
 * LoadStyle parses a text with ZQINIREAD and hands it to VISUALCONFIG::Load; Row and Quoted build
 * the fixed-length cell texts that such styles need. The fixture installs a small POI type table
 * first, because poi entries are resolved against it while loading. Much of the checking concerns
 * sharing: equal looks and label styles are stored once and referred to by index. The last tests
 * expect broken or oversized styles to end the process.
 */
#include "gpslib/geodb/visualconfig.h"

#include "lumora/base/tools/zqiniread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// A small POI type table: (group name, subgroup name) -> (group, subgroup).
struct POITYPEROW {
    const char* szGroup;
    const char* szSubgroup;
    int32_t nGroup, nSubgroup;
};
// Row order matters for wildcards, as the first row that fits is taken.
const POITYPEROW aPoiTypes[] = {
    {"Food", "Restaurant", 3, 1}, {"Food", "Cafe", 3, 2}, {"Transport", "Fuel", 5, 7}};

// Gives the first row that fits and returns 1, or returns 0 and leaves the outputs alone. "*" fits
// on either side, so ("Food", "*") yields 3 and 1 from the Restaurant row; the -1 that a style
// holds for every subgroup does not come from here.
int MatchTestPoiType(const char* szGroup, const char* szSubgroup, int32_t* pGroup,
                     int32_t* pSubgroup)
{
    for (const POITYPEROW& row : aPoiTypes) {
        bool bGroup = strcmp(szGroup, "*") == 0 || strcasecmp(szGroup, row.szGroup) == 0;
        bool bSub = strcmp(szSubgroup, "*") == 0 || strcasecmp(szSubgroup, row.szSubgroup) == 0;
        if (bGroup && bSub) {
            *pGroup = row.nGroup, *pSubgroup = row.nSubgroup;
            return 1;
        }
    }
    return 0;
}

const POITYPEMATCH testPoiTypes = {MatchTestPoiType};

// A row text of 32 characters: c at the forms of way listed, fill elsewhere.
std::string Row(char fill, std::initializer_list<std::pair<int, char>> cells = {})
{
    // A cell index must lie below NUM_FOWS; where an index is listed twice, the later character
    // stays.
    std::string s(NUM_FOWS, fill);
    for (auto& cell : cells)
        s[size_t(cell.first)] = cell.second;
    return s;
}

std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

// Symbols are registered before parsing so that names such as WIREFRAME turn into numbers. The
// reader is gone by the time the style is used, so a style must not lean on it.
std::unique_ptr<VISUALCONFIG> LoadStyle(const std::string& sText)
{
    ZQINIREAD ini;
    VISUALCONFIG::RegisterSymbols(ini);
    ini.Parse(sText.c_str());
    std::unique_ptr<VISUALCONFIG> pStyle(new VISUALCONFIG);
    pStyle->Load(ini);
    return pStyle;
}

class VISUALCONFIG_TEST : public ::testing::Test
{
protected:
    void SetUp() override { VisualConfigSetPoiTypes(&testPoiTypes); }
    void TearDown() override { VisualConfigSetPoiTypes(nullptr); }
};

} // namespace

// Section names carry distances with units in either case: 1.5km becomes 1500, 20M becomes 20, and
// "*" as the upper end becomes the largest int32_t.
TEST_F(VISUALCONFIG_TEST, SectionNamesGiveHalfOpenScaleRanges)
{
    auto pStyle = LoadStyle("[Z0m-*]\ndraw=WIREFRAME\n[Z1.5km-3km]\ndraw=MIXED_NOLEVEL\n"
                            "[Z20M-1KM]\ndraw=7\n");
    ASSERT_EQ(pStyle->lZoomStyles.GetCount(), 3);
    const ZOOMSTYLE* z0 = pStyle->lZoomStyles[0];
    const ZOOMSTYLE* z1 = pStyle->lZoomStyles[1];
    EXPECT_EQ(z0->nFrom, 0);
    EXPECT_EQ(z0->nTo, 2147483647);
    EXPECT_EQ(z0->nDraw, RENDER_WIREFRAME);
    EXPECT_EQ(z1->nFrom, 1500);
    EXPECT_EQ(z1->nTo, 3000);
    EXPECT_EQ(z1->nDraw, RENDER_MIXED_NOLEVEL);
    EXPECT_EQ(pStyle->lZoomStyles[2]->nFrom, 20);
    EXPECT_EQ(pStyle->lZoomStyles[2]->nTo, 1000);
    EXPECT_EQ(pStyle->lZoomStyles[2]->nDraw, 7);
    // The first range that holds a scale answers.
    EXPECT_EQ(pStyle->FindZoomStyle(0), z0);
    // 2999 also lies in 1500 to 3000, yet the earlier section answers.
    EXPECT_EQ(pStyle->FindZoomStyle(2999), z0);
    auto pOnly = LoadStyle("[Z1.5km-3km]\ndraw=1\n");
    EXPECT_EQ(pOnly->FindZoomStyle(1499), nullptr);
    EXPECT_NE(pOnly->FindZoomStyle(1500), nullptr);
    EXPECT_NE(pOnly->FindZoomStyle(2999), nullptr);
    EXPECT_EQ(pOnly->FindZoomStyle(3000), nullptr);
}

TEST_F(VISUALCONFIG_TEST, GlobalValuesAndTheirDefaults)
{
    auto pEmpty = LoadStyle("");
    EXPECT_EQ(pEmpty->nMaxZoom, 0);
    EXPECT_EQ(pEmpty->nFullCoverScale, 90000);
    EXPECT_EQ(pEmpty->bShowCityName, 0);
    auto pSet = LoadStyle("[global]\nmaxzoom=500000\nFullCoverZoomLevel=1000\nshowcityname=1\n");
    EXPECT_EQ(pSet->nMaxZoom, 500000);
    EXPECT_EQ(pSet->nFullCoverScale, 1000);
    EXPECT_EQ(pSet->bShowCityName, 1);
}

TEST_F(VISUALCONFIG_TEST, ShowRowsGiveDrawCodesAndBlocks)
{
    // One letter per form of way; the numbers in front of the row text name the classes it applies
    // to, here 5 and 9.
    std::string sRow = Row('_', {{0, 'S'}, {3, 'A'}, {4, 'F'}, {5, 'D'}, {6, 'P'}, {7, 'x'}});
    auto pStyle = LoadStyle("[Z0m-1km]\ndraw=1\nshow=5,9," + Quoted(sRow) +
                            "\nshow=5," + Quoted(Row('?', {{8, 'S'}})) + "\n");
    // The second show row has "?" in its other cells. Unknown letters change nothing, so class 5
    // keeps what the first row gave it and gains cell 8.
    const ZOOMSTYLE* z = pStyle->lZoomStyles[0];
    EXPECT_EQ(z->GetDrawCode(5, 0), DRAW_STRAIGHT);
    EXPECT_EQ(z->GetDrawCode(5, 3), DRAW_AUTO);
    EXPECT_EQ(z->GetDrawCode(5, 4), DRAW_SHAPE);
    EXPECT_EQ(z->GetDrawCode(5, 5), DRAW_D);
    EXPECT_EQ(z->GetDrawCode(5, 6), DRAW_POLY);
    EXPECT_EQ(z->GetDrawCode(5, 7), DRAW_NONE) << "an unknown letter leaves the cell";
    EXPECT_EQ(z->GetDrawCode(5, 8), DRAW_STRAIGHT) << "a second row of the group adds to it";
    EXPECT_EQ(z->GetDrawCode(9, 8), DRAW_NONE);
    EXPECT_EQ(z->GetDrawCode(4, 0), DRAW_NONE) << "class 4 is not listed";
    EXPECT_EQ(z->anClassRow[4], 0);
    // Blocks: the largest code of their four classes; a block without drawn classes is 0.
    EXPECT_EQ(z->anBlocks[1], DRAW_POLY);
    EXPECT_EQ(z->anBlocks[2], DRAW_POLY);
    EXPECT_EQ(z->anBlocks[0], 0);
    EXPECT_EQ(z->anBlocks[3], 0);
    // Classes 5 and 9 began with the same row, but cell 8 now differs, so two rows are stored.
    EXPECT_EQ(z->lDrawRows.GetCount(), 2);
}

TEST_F(VISUALCONFIG_TEST, SectionsOfOneGroupFormOneZoomStyle)
{
    // The reader puts a repeated key into the next section of the group.
    auto pStyle = LoadStyle("[Z0m-1km]\ndraw=1\nshow=1," + Quoted(Row('S')) + "\n[Z0m-1km]\nshow=2," +
                            Quoted(Row('F')) + "\n");
    ASSERT_EQ(pStyle->lZoomStyles.GetCount(), 1);
    EXPECT_EQ(pStyle->lZoomStyles[0]->GetDrawCode(1, 0), DRAW_STRAIGHT);
    EXPECT_EQ(pStyle->lZoomStyles[0]->GetDrawCode(2, 31), DRAW_SHAPE);
}

TEST_F(VISUALCONFIG_TEST, WidthsAndColourKeysMakeDeduplicatedLooks)
{
    // Cell 0 and cells 3 to 31 are lines of width 2 in colour r, cell 1 is a polygon, and cell 2
    // has width 0 and colour g: three distinct looks.
    std::string sShow = Row('S', {{1, 'P'}});
    std::string sWidth = Row('2', {{1, '4'}, {2, '_'}});
    std::string sColor = Row('R', {{2, 'g'}});
    auto pStyle = LoadStyle("[RPOLYTYPE]\n4=700\n12=5\n[Z0m-1km]\ndraw=1\nshow=0,1," + Quoted(sShow) +
                            "\ncolor=0,1," + Quoted(sColor) + "\nwidth=0,1," + Quoted(sWidth) + "\n");
    const ZOOMSTYLE* z = pStyle->lZoomStyles[0];
    // For a polygon cell the width digit is a key into [RPOLYTYPE]: 4 gives 700. For a line the
    // digit is the width itself, as cell 0 shows with 2.
    const ROADLOOK* pPoly = z->GetLook(0, 1);
    ASSERT_NE(pPoly, nullptr);
    EXPECT_EQ(pPoly->nWidth, 700);
    EXPECT_NEAR(pPoly->fRealWidth, 528.06, 0.01);
    EXPECT_EQ(pPoly->nColorKey, 'r') << "upper case becomes lower case";
    const ROADLOOK* pLine = z->GetLook(0, 0);
    EXPECT_EQ(pLine->nWidth, 2);
    EXPECT_EQ(pLine->fRealWidth, 0.0f);
    EXPECT_EQ(z->GetLook(0, 2)->nWidth, 0) << "\"_\" is width 0";
    EXPECT_EQ(z->GetLook(0, 2)->nColorKey, 'g');
    // Three different looks for two classes of identical rows.
    EXPECT_EQ(z->lLooks.GetCount(), 3);
    // Each class has a row of its own even when the rows are alike, while their cells point to the
    // same shared looks.
    EXPECT_EQ(z->lLookRows.GetCount(), 2);
    EXPECT_EQ(z->lLookRows[0].a[5], z->lLookRows[1].a[5]);
}

// FindShapeStyle ignores case and falls back to the first entry of [SHAPES], so the order in that
// section matters. With no entries it gives null, which callers must expect.
TEST_F(VISUALCONFIG_TEST, ShapesBecomeShapeStylesFoundByZoneName)
{
    auto pStyle = LoadStyle("[SHAPES]\nwater=1,2,\"water\"\nforest=3,0,\"green\"\n");
    ASSERT_EQ(pStyle->lShapeStyles.GetCount(), 2);
    const SHAPESTYLE* pWater = pStyle->lShapeStyles[0];
    EXPECT_EQ(pWater->sName, "water");
    EXPECT_EQ(pWater->nLine, 2);
    EXPECT_EQ(pWater->nSecond, 2);
    EXPECT_EQ(pWater->sColor, "water");
    EXPECT_EQ(pStyle->FindShapeStyle("FOREST"), pStyle->lShapeStyles[1]);
    EXPECT_EQ(pStyle->FindShapeStyle("desert"), pWater) << "an unknown zone takes the first";
    EXPECT_EQ(LoadStyle("")->FindShapeStyle("water"), nullptr);
}

// streetname, roadname and altname stand for kinds 0, 1 and 2. Naming one or more limits the label
// to them; when none is named, as with shield and align alone or a name in another case, the label
// serves all three kinds.
TEST_F(VISUALCONFIG_TEST, RoadLabelPropertiesChooseTheNameKinds)
{
    struct CASE {
        const char* szProps;
        bool abKinds[3];
    };
    const CASE aCases[] = {{"", {true, true, true}},
                           {"roadname", {false, true, false}},
                           {"streetname;altname", {true, false, true}},
                           {"shield=2;align=1", {true, true, true}},
                           {"RoadName", {true, true, true}}}; // names are exact
    for (const CASE& c : aCases) {
        // A road entry lists its classes, a row of cells, the font as name:size:colour, and the
        // properties.
        auto pStyle = LoadStyle("[Label0m-1km]\nroad=6," + Quoted(Row('x', {{3, '_'}})) +
                                ",\"tahoma:12:roadlabel\"," + Quoted(c.szProps) + "\n");
        const LABELSET* pSet = pStyle->lLabelSets[0];
        for (int k = 0; k < LABEL_KINDS; k++) {
            EXPECT_EQ(pSet->GetRoadLabel(pStyle.get(), 6, 0, k) != 0, c.abKinds[k])
                << c.szProps << " kind " << k;
            EXPECT_EQ(pSet->GetRoadLabel(pStyle.get(), 6, 3, k), 0) << "\"_\" is no label";
        }
        EXPECT_TRUE(pSet->IsClassLabelled(6));
        EXPECT_FALSE(pSet->IsClassLabelled(7));
        EXPECT_EQ(pSet->anBlocks[1], 1);
    }
}

TEST_F(VISUALCONFIG_TEST, RoadLabelStylesAreKeptOnce)
{
    auto pStyle = LoadStyle(
        "[Label0m-1km]\nroad=1," + Quoted(Row('x')) + ",\"arial:10:red:extra\",\"shield=3;shield_color=blue\"\n"
        "road=2," + Quoted(Row('x')) + ",\"arial:10:red:extra\",\"shield=3;shield_color=blue\"\n"
        "road=3," + Quoted(Row('x')) + ",\"arial:11:red\",\"\"\narea=2,9\n");
    ASSERT_EQ(pStyle->lRoadLabelStyles.GetCount(), 2);
    const ROADLABELSTYLE* s = pStyle->lRoadLabelStyles[0];
    EXPECT_EQ(s->sFont, "arial");
    EXPECT_EQ(s->nSize, 10);
    EXPECT_EQ(s->sColor, "red:extra") << "a third \":\" stays in the colour name";
    EXPECT_EQ(s->nShield, 3);
    EXPECT_EQ(s->sShieldColor, "blue");
    EXPECT_EQ(s->sShieldExtColor, "shield_border");
    EXPECT_EQ(pStyle->lRoadLabelStyles[1]->sShieldColor, "shield_fill");
    const LABELSET* pSet = pStyle->lLabelSets[0];
    // Label numbers start at 1 because 0 means no label, so 1 stands for lRoadLabelStyles[0].
    EXPECT_EQ(pSet->GetRoadLabel(pStyle.get(), 1, 0, 0), 1);
    EXPECT_EQ(pSet->GetRoadLabel(pStyle.get(), 3, 0, 0), 2);
    // Classes 1 and 2 share one label row.
    EXPECT_EQ(pSet->anClassRow[1], pSet->anClassRow[2]);
    EXPECT_NE(pSet->anClassRow[1], pSet->anClassRow[3]);
    EXPECT_EQ(pStyle->lLabelRows.GetCount(), 2);
    EXPECT_EQ(pSet->anBlocks[2], 2) << "area labels of block 2";
    // Block 0 holds road classes 1 to 3 and also area class 2, yet reads 1: the area entry that
    // follows does not replace the road mark.
    EXPECT_EQ(pSet->anBlocks[0], 1);
}

TEST_F(VISUALCONFIG_TEST, TextsCountOnlyTheirFirstHundredCharacters)
{
    // The colour name would run past the cut; the property beyond it is never seen.
    std::string sFont = "f:1:" + std::string(200, 'c');
    // The 99 separators leave room for the "r" alone, which names no kind, so all kinds stay on.
    // Had "roadname" been read whole, kind 0 would have no label.
    std::string sProps = std::string(99, ';') + "roadname";
    auto pStyle = LoadStyle("[Label0m-1km]\nroad=0," + Quoted(Row('x')) + "," + Quoted(sFont) + "," +
                            Quoted(sProps) + "\n");
    EXPECT_EQ(pStyle->lRoadLabelStyles[0]->sColor, std::string(96, 'c'));
    EXPECT_NE(pStyle->lLabelSets[0]->GetRoadLabel(pStyle.get(), 0, 0, 0), 0)
        << "\"roadname\" lies beyond the cut";
}

TEST_F(VISUALCONFIG_TEST, PoiEntriesMatchTheTypeTable)
{
    // Entries give type, font, colour, size, icon list and its parameter, then optionally a second
    // list and parameter. The fourth entry repeats the first and adds no style.
    auto pStyle = LoadStyle("[Label0m-1km]\n"
                            "poi=\"food.restaurant\",\"tahoma\",\"red\",-12,\"poi\",4\n"
                            "poi=\"Food.*\",\"tahoma\",\"red\",9,\"poi\",1,\"poi2\",2\n"
                            "poi=\"*.fuel\",\"tahoma\",\"red\",9,\"poi\",1,\"\",7\n"
                            "poi=\"food.restaurant\",\"tahoma\",\"red\",-12,\"poi\",4\n");
    ASSERT_EQ(pStyle->lPoiLabelStyles.GetCount(), 3);
    const POILABELSTYLE* r = pStyle->lPoiLabelStyles[0];
    EXPECT_EQ(r->nGroup, 3);
    EXPECT_EQ(r->nSubgroup, 1);
    EXPECT_EQ(r->nSize, 12);
    EXPECT_EQ(r->bNegativeSize, 1);
    EXPECT_EQ(r->sIconList2, "poi") << "no second icon list: the first serves";
    EXPECT_EQ(r->nIconParam2, 4);
    const POILABELSTYLE* g = pStyle->lPoiLabelStyles[1];
    EXPECT_EQ(g->nGroup, 3);
    EXPECT_EQ(g->nSubgroup, -1) << "\"*\" is every subgroup";
    EXPECT_EQ(g->sIconList2, "poi2");
    EXPECT_EQ(g->nIconParam2, 2);
    const POILABELSTYLE* f = pStyle->lPoiLabelStyles[2];
    // A wildcard group is not kept as -1 here: "*.fuel" takes group and subgroup from the table
    // row it matches.
    EXPECT_EQ(f->nGroup, 5);
    EXPECT_EQ(f->nSubgroup, 7);
    EXPECT_EQ(f->sIconList2, "poi") << "an empty second name: the first name and parameter";
    EXPECT_EQ(f->nIconParam2, 1);
    const LABELSET* pSet = pStyle->lLabelSets[0];
    ASSERT_EQ(pSet->lPoiStyles.GetCount(), 3) << "each style once per set";
}

// The ranges 0 to 1000 and 500 to 2000 overlap in 500 to 1000. The middle set carries the labels
// and POI styles of both sections, the outer ones those of their own section, so one lookup is
// enough for a scale.
TEST_F(VISUALCONFIG_TEST, OverlappingLabelSetsAreCutIntoDisjointRanges)
{
    auto pStyle = LoadStyle("[Label0m-1000m]\nroad=0," + Quoted(Row('x')) + ",\"a:1:one\",\"\"\n"
                            "poi=\"food.cafe\",\"a\",\"one\",1,\"poi\",0\n"
                            "[Label500m-2000m]\nroad=1," + Quoted(Row('x')) + ",\"a:1:two\",\"\"\n"
                            "poi=\"transport.fuel\",\"a\",\"two\",1,\"poi\",0\n");
    ASSERT_EQ(pStyle->lLabelSets.GetCount(), 3);
    struct EXPECTED {
        int32_t nFrom, nTo;
        bool bFirst, bSecond;
    };
    const EXPECTED aExpected[] = {{0, 500, true, false}, {500, 1000, true, true},
                                  {1000, 2000, false, true}};
    for (int i = 0; i < 3; i++) {
        const LABELSET* pSet = pStyle->lLabelSets[i];
        const EXPECTED& e = aExpected[i];
        EXPECT_EQ(pSet->nFrom, e.nFrom) << i;
        EXPECT_EQ(pSet->nTo, e.nTo) << i;
        EXPECT_EQ(pSet->IsClassLabelled(0), e.bFirst) << i;
        EXPECT_EQ(pSet->IsClassLabelled(1), e.bSecond) << i;
        EXPECT_EQ(pSet->lPoiStyles.GetCount(), int(e.bFirst) + int(e.bSecond)) << i;
        EXPECT_EQ(pStyle->FindLabelSet(e.nFrom), pSet);
        EXPECT_EQ(pStyle->FindLabelSet(e.nTo - 1), pSet);
    }
    EXPECT_EQ(pStyle->FindLabelSet(2000), nullptr);
}

// The list is not sorted by scale. The first section's set stays first, trimmed if need be, the
// second follows, and a third piece goes to the end: 0-1000 with 200-300 inside gives 0-200,
// 200-300, 300-1000, while the same two in reverse order give 200-300, 0-200, 300-1000.
TEST_F(VISUALCONFIG_TEST, LabelSetsCutInEveryArrangement)
{
    // (ranges of the sections) -> ranges of the sets in list order.
    struct CASE {
        const char* szA;
        const char* szB;
        std::vector<std::pair<int32_t, int32_t>> aRanges;
    };
    const CASE aCases[] = {
        {"0m-1000m", "0m-400m", {{400, 1000}, {0, 400}}},    // same from, B shorter
        {"0m-400m", "0m-1000m", {{0, 400}, {400, 1000}}},    // same from, B longer
        {"0m-1000m", "600m-1000m", {{0, 600}, {600, 1000}}}, // same to, B later
        {"600m-1000m", "0m-1000m", {{600, 1000}, {0, 600}}}, // same to, B earlier
        {"0m-1000m", "200m-300m", {{0, 200}, {200, 300}, {300, 1000}}}, // B inside A
        {"200m-300m", "0m-1000m", {{200, 300}, {0, 200}, {300, 1000}}}, // A inside B
        {"0m-100m", "100m-200m", {{0, 100}, {100, 200}}},               // touching
    };
    for (const CASE& c : aCases) {
        auto pStyle = LoadStyle(std::string("[Label") + c.szA + "]\nroad=0," + Quoted(Row('x')) +
                                ",\"a:1:one\",\"\"\n[Label" + c.szB + "]\nroad=1," +
                                Quoted(Row('x')) + ",\"a:1:two\",\"\"\n");
        ASSERT_EQ(pStyle->lLabelSets.GetCount(), int(c.aRanges.size())) << c.szA << " " << c.szB;
        for (size_t i = 0; i < c.aRanges.size(); i++) {
            EXPECT_EQ(pStyle->lLabelSets[int(i)]->nFrom, c.aRanges[i].first) << c.szA << " " << c.szB;
            EXPECT_EQ(pStyle->lLabelSets[int(i)]->nTo, c.aRanges[i].second) << c.szA << " " << c.szB;
        }
    }
}

// The section names differ, but 1km and 1000m are the same distance, so the ranges are equal and
// one set results.
TEST_F(VISUALCONFIG_TEST, EqualRangesMergeWithTheFirstSectionWinning)
{
    auto pStyle = LoadStyle("[Label0m-1km]\nroad=0," + Quoted(Row('x')) + ",\"a:1:one\",\"\"\n"
                            "poi=\"food.cafe\",\"a\",\"one\",1,\"poi\",0\n"
                            "[Label0m-1000m]\nroad=0," + Quoted(Row('x')) + ",\"a:1:two\",\"\"\n"
                            "road=2," + Quoted(Row('x')) + ",\"a:1:two\",\"\"\n"
                            "poi=\"transport.fuel\",\"a\",\"two\",1,\"poi\",0\n");
    ASSERT_EQ(pStyle->lLabelSets.GetCount(), 1);
    const LABELSET* pSet = pStyle->lLabelSets[0];
    EXPECT_EQ(pSet->GetRoadLabel(pStyle.get(), 0, 0, 0), 1) << "the first section's cell";
    EXPECT_EQ(pSet->GetRoadLabel(pStyle.get(), 2, 0, 0), 2) << "an empty cell takes the second";
    // The second's missing POI styles go to the front.
    ASSERT_EQ(pSet->lPoiStyles.GetCount(), 2);
    // POI styles are listed by index from 0, unlike road labels: 1 is the transport.fuel style, 0
    // is food.cafe.
    EXPECT_EQ(pSet->lPoiStyles[0], 1);
    EXPECT_EQ(pSet->lPoiStyles[1], 0);
}

// ---- Broken styles ---------------------------------------------------------------------------

using VISUALCONFIG_DEATH = VISUALCONFIG_TEST;

TEST_F(VISUALCONFIG_DEATH, BrokenStylesAreFatal)
{
    struct CASE {
        std::string sText;
        // A regular expression matched against what the dying process prints, hence the escaped
        // parentheses.
        const char* szReport;
    };
    // In order: the units mi and ft, which are not accepted; a name without a range; a zoom
    // section without draw; cell texts of 3 and 33 characters; a font text without a colour; a POI
    // type without a dot; a type that is not in the table.
    const CASE aCases[] = {
        {"[Z0mi-1km]\ndraw=1\n", "false"},
        {"[Label0m-1ft]\narea=1\n", "false"},
        {"[Z0m]\ndraw=1\n", "pDash"},
        {"[Z0m-1km]\nshow=1," + Quoted(Row('S')) + "\n", "pDraw"},
        {"[Label0m-1km]\nroad=1,\"SSS\",\"a:1:b\",\"\"\n", "strlen\\(FOW\\)==NUM_FOWS"},
        {"[Label0m-1km]\nroad=1," + Quoted(Row('x') + "x") + ",\"a:1:b\",\"\"\n",
         "strlen\\(FOW\\)==NUM_FOWS"},
        {"[Label0m-1km]\nroad=1," + Quoted(Row('x')) + ",\"a:1\",\"\"\n", "nFontPropIndex==2"},
        {"[Label0m-1km]\npoi=\"food\",\"a\",\"b\",1,\"poi\",0\n", "delim!=NULL"},
        {"[Label0m-1km]\npoi=\"food.pizza\",\"a\",\"b\",1,\"poi\",0\n",
         "nPoiSubgroup!=pPOICSV->lRecs.nCount"},
    };
    for (const CASE& c : aCases)
        EXPECT_DEATH(LoadStyle(c.sText), c.szReport) << c.sText;
}

// Both limits come from indexes that must stay below 255. Road labels count from 1, so 254 fit and
// the next would be 255; POI styles count from 0, so 255 fit, as 0 to 254.
TEST_F(VISUALCONFIG_DEATH, TooManyLabelStylesAreFatal)
{
    std::string sRoads = "[Label0m-1km]\n";
    // The size differs each time, since equal styles would be stored once and the limit would not
    // be reached.
    for (int i = 0; i < 254; i++)
        sRoads += "road=0," + Quoted(Row('x')) + ",\"a:" + std::to_string(i) + ":c\",\"\"\n";
    EXPECT_EQ(LoadStyle(sRoads)->lRoadLabelStyles.GetCount(), 254);
    sRoads += "road=0," + Quoted(Row('x')) + ",\"a:999:c\",\"\"\n";
    EXPECT_DEATH(LoadStyle(sRoads), "index<255");
    std::string sPois = "[Label0m-1km]\n";
    for (int i = 0; i < 255; i++)
        sPois += "poi=\"food.cafe\",\"a\",\"b\"," + std::to_string(i) + ",\"poi\",0\n";
    EXPECT_EQ(LoadStyle(sPois)->lPoiLabelStyles.GetCount(), 255);
    sPois += "poi=\"food.cafe\",\"a\",\"b\",999,\"poi\",0\n";
    EXPECT_DEATH(LoadStyle(sPois), "nIdx<255");
}
