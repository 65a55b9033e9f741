#include <gtest/gtest.h>

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/geodb/sareadesc.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/osm2tzq/osmbuild.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sys/wait.h>

namespace
{
const double BASE_LAT = 47.14, BASE_LON = 9.52;

// An OpenStreetMap fixture in the XML form: nodes placed in metres east and north of a base
// point, ways and relations over them.
class OSMFIXTURE
{
public:
    typedef std::vector<std::pair<std::string, std::string>> TAGS;

    void Node(int64_t nId, double fEast, double fNorth, const TAGS& tags = {})
    {
        double fLat = BASE_LAT + fNorth / 111195.0;
        double fLon = BASE_LON + fEast / (111195.0 * std::cos(BASE_LAT * 3.14159265358979 / 180));
        char sz[160];
        std::snprintf(sz, sizeof(sz), "<node id=\"%lld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"",
                      static_cast<long long>(nId), fLat, fLon);
        s += sz;
        Tags(tags, "node");
        // Where the map puts it: the location as stored (1e-7 degree), snapped to the grid.
        int32_t x = OsmToMapUnits(std::llround(fLon * 1e7) / 1e7);
        int32_t y = OsmToMapUnits(std::llround(fLat * 1e7) / 1e7);
        positions[nId] =
            GEOCOORD(int32_t(std::floor(x / 64.0) * 64), int32_t(std::floor(y / 64.0) * 64));
    }
    void Way(int64_t nId, const std::vector<int64_t>& aNodes, const TAGS& tags)
    {
        s += "<way id=\"" + std::to_string(nId) + "\" version=\"1\">";
        for (int64_t n : aNodes)
            s += "<nd ref=\"" + std::to_string(n) + "\"/>";
        Tags(tags, "way", false);
    }
    struct MEMBER {
        const char* szType;
        int64_t nRef;
        const char* szRole;
    };
    void Relation(int64_t nId, const std::vector<MEMBER>& aMembers, const TAGS& tags)
    {
        s += "<relation id=\"" + std::to_string(nId) + "\" version=\"1\">";
        for (const MEMBER& m : aMembers)
            s += std::string("<member type=\"") + m.szType + "\" ref=\"" + std::to_string(m.nRef) +
                 "\" role=\"" + m.szRole + "\"/>";
        Tags(tags, "relation", false);
    }
    std::string Xml() const
    {
        return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n" + s + "</osm>\n";
    }
    std::map<int64_t, GEOCOORD> positions;

private:
    void Tags(const TAGS& tags, const char* szElement, bool bOpen = true)
    {
        if (bOpen && tags.empty()) {
            s += "/>\n";
            return;
        }
        if (bOpen)
            s += ">";
        for (const auto& t : tags)
            s += "<tag k=\"" + t.first + "\" v=\"" + t.second + "\"/>";
        s += std::string("</") + szElement + ">\n";
    }
    std::string s;
};

struct JUNCVIEW {
    DWORD nId;
    GEOCOORD pos;
    std::vector<PATHDESC> aSlots;
    std::vector<PROHIBITEDMANUEVER> aBans;
};

class OSM2TZQ : public GEODBTEST
{
protected:
    // Converts the fixture and opens the map; false when the converter refused it.
    void Convert(const OSMFIXTURE& fixture, size_t nMaxPerArea = 0)
    {
        std::string sPath = sDir + "/fixture.osm";
        FILE* pFile = fopen(sPath.c_str(), "wb");
        ASSERT_TRUE(pFile);
        std::string sXml = fixture.Xml();
        fwrite(sXml.data(), 1, sXml.size(), pFile);
        fclose(pFile);
        OSMEXTRACT extract = ReadOsmExtract(sPath, &report);
        OSMMAPOPTIONS options;
        options.sConfigDir = ZQ_SOURCE_DIR "/data/config";
        options.bOverview = bOverview;
        if (nMaxPerArea)
            options.nMaxPerArea = nMaxPerArea;
        map = BuildOsmMap(extract, options, &report);
        OpenOne(map.bytes);
        positions = fixture.positions;
        LoadGraph();
    }

    void LoadGraph()
    {
        DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
        ASSERT_TRUE(pHelper);
        DWORD nLast = pHelper->anLevelEnd[TREELEVELS - 1];
        pDB->ReleaseObject(pHelper);
        for (DWORD n = 1; n <= nLast; n++) {
            AREA* pArea = pDB->GetArea(0, n);
            ASSERT_TRUE(pArea) << n;
            for (int j = 0; j < pArea->nJuncNum; j++) {
                const JUNCTION* pJunc = pArea->GetJunction(j);
                JUNCVIEW v;
                v.nId = (n << 16) | DWORD(j);
                v.pos = pJunc->gc_Pos;
                for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++)
                    v.aSlots.push_back(*pArea->GetPathDesc(pJunc, k));
                for (int k = 0; k < pJunc->pRule->GetProhibitedCount(); k++)
                    v.aBans.push_back(*pArea->GetProhibitedManuever(pJunc, k));
                juncs[v.nId] = v;
            }
            for (int s = 0; s < pArea->GetSegNum(); s++) {
                segs[(n << 16) | DWORD(s)] = *pArea->GetSegment(s);
                rules[(n << 16) | DWORD(s)] = *pArea->GetSegment(s)->pRule;
            }
            pDB->ReleaseObject(pArea);
        }
    }

    std::vector<const JUNCVIEW*> JunctionsAt(int64_t nNode) const
    {
        std::vector<const JUNCVIEW*> a;
        for (const auto& j : juncs) {
            if (j.second.pos == positions.at(nNode))
                a.push_back(&j.second);
        }
        return a;
    }
    const JUNCVIEW* JunctionAt(int64_t nNode) const
    {
        std::vector<const JUNCVIEW*> a = JunctionsAt(nNode);
        EXPECT_EQ(a.size(), 1u) << "junctions at node " << nNode;
        return a.size() == 1 ? a[0] : nullptr;
    }
    // The slot of junction A whose segment leads to the junction at node B.
    int SlotTowards(const JUNCVIEW* pA, int64_t nB) const
    {
        const JUNCVIEW* pB = JunctionAt(nB);
        for (size_t k = 0; pA && pB && k < pA->aSlots.size(); k++) {
            if (pA->aSlots[k].GetOtherEnd() == pB->nId)
                return int(k);
        }
        return -1;
    }
    // Whether a car may drive the segment from node A to node B.
    bool CanDrive(int64_t nA, int64_t nB) const
    {
        const JUNCVIEW* pA = JunctionAt(nA);
        int k = SlotTowards(pA, nB);
        EXPECT_GE(k, 0) << nA << " and " << nB << " are not joined";
        if (k < 0)
            return false;
        const PATHDESC& d = pA->aSlots[size_t(k)];
        BYTE nFlags = rules.at(d.nSegmentId).nFlags;
        return d.GetDirection() == 0 ? (nFlags & SEGFLAG_OPEN_FORWARD) != 0
                                     : (nFlags & SEGFLAG_OPEN_BACKWARD) != 0;
    }
    const SEGRULE& RuleBetween(int64_t nA, int64_t nB) const
    {
        const JUNCVIEW* pA = JunctionAt(nA);
        int k = SlotTowards(pA, nB);
        if (k < 0)
            throw std::runtime_error("not joined");
        return rules.at(pA->aSlots[size_t(k)].nSegmentId);
    }
    DWORD RoadBetween(int64_t nA, int64_t nB) const
    {
        const JUNCVIEW* pA = JunctionAt(nA);
        int k = SlotTowards(pA, nB);
        return k < 0 ? 0 : segs.at(pA->aSlots[size_t(k)].nSegmentId).nRoadId;
    }
    // Whether the turn from the segment coming from node F over via node V into the segment
    // leading to node T is banned.
    bool IsBanned(int64_t nF, int64_t nV, int64_t nT) const
    {
        const JUNCVIEW* pV = JunctionAt(nV);
        int f = SlotTowards(pV, nF), t = SlotTowards(pV, nT);
        EXPECT_GE(f, 0);
        EXPECT_GE(t, 0);
        for (const PROHIBITEDMANUEVER& b : pV->aBans) {
            if (b.nIndexFrom == f && b.nIndexTo == t)
                return true;
        }
        return false;
    }
    std::u16string RoadName(DWORD nRoad)
    {
        char16_t* p = pDB->lDBFiles.Get(0)->pStreetTable->GetText(nRoad, 0);
        std::u16string s = p ? p : u"";
        ZQFree(p);
        return s;
    }
    // Every POI of the map's graphics records.
    std::vector<GFXPOI> Pois()
    {
        std::vector<GFXPOI> a;
        for (DWORD n = 1; n <= map.roads.helper.anLevelEnd[TREELEVELS - 1]; n++) {
            AREAGFXDESC* pGfx = pDB->GetGfxArea(0, n);
            for (int i = 0; pGfx && i < pGfx->lPois.GetCount(); i++)
                a.push_back(*pGfx->GetPoi(i));
            if (pGfx)
                pDB->ReleaseObject(pGfx);
        }
        return a;
    }

    bool bOverview = false; // convert into an overview map
    OSMREPORT report;
    OSMMAP map;
    std::map<int64_t, GEOCOORD> positions;
    std::map<DWORD, JUNCVIEW> juncs;
    std::map<DWORD, SEGMENT> segs;
    std::map<DWORD, SEGRULE> rules;
};

const OSMFIXTURE::TAGS RESIDENTIAL = {{"highway", "residential"}};

// A plus of two named streets crossing at node 5: 1-5-2 west to east, 3-5-4 north to south.
OSMFIXTURE Crossing(const OSMFIXTURE::TAGS& extraA = {}, const OSMFIXTURE::TAGS& extraB = {})
{
    OSMFIXTURE f;
    f.Node(1, -100, 0), f.Node(2, 100, 0), f.Node(3, 0, 100), f.Node(4, 0, -100), f.Node(5, 0, 0);
    OSMFIXTURE::TAGS a = {{"highway", "residential"}, {"name", "Kirchstrasse"}};
    OSMFIXTURE::TAGS b = {{"highway", "secondary"}, {"name", "Landstrasse"}};
    a.insert(a.end(), extraA.begin(), extraA.end());
    b.insert(b.end(), extraB.begin(), extraB.end());
    f.Way(10, {1, 5, 2}, a);
    f.Way(11, {3, 5, 4}, b);
    return f;
}

TEST_F(OSM2TZQ, CrossingOfTwoNamedStreetsIsOneJunctionOfFour)
{
    Convert(Crossing());
    const JUNCVIEW* pCross = JunctionAt(5);
    ASSERT_TRUE(pCross);
    EXPECT_EQ(pCross->aSlots.size(), 4u);
    for (int64_t n : {1, 2, 3, 4})
        EXPECT_EQ(JunctionAt(n)->aSlots.size(), 1u) << n;
    EXPECT_EQ(juncs.size(), 5u);
    EXPECT_EQ(RoadName(RoadBetween(5, 1)), u"Kirchstrasse");
    EXPECT_EQ(RoadName(RoadBetween(5, 2)), u"Kirchstrasse");
    EXPECT_EQ(RoadName(RoadBetween(5, 3)), u"Landstrasse");
    // The residential street sits at level 2 and the secondary one at level 1: they cross
    // between areas of two levels, and the graph is joined all the same.
    EXPECT_NE(RoadBetween(5, 1) >> 16, RoadBetween(5, 3) >> 16);
    for (int64_t n : {1, 2, 3, 4}) {
        EXPECT_TRUE(CanDrive(5, n));
        EXPECT_TRUE(CanDrive(n, 5));
    }
}

TEST_F(OSM2TZQ, OneWayRulesFollowTheWayWhicheverWayItIsDrawn)
{
    OSMFIXTURE f;
    for (int i = 0; i < 4; i++) {
        f.Node(100 + i, 0, 60.0 * i);  // drawn northwards
        f.Node(200 + i, 80, 60.0 * i); // drawn southwards below
    }
    f.Way(1, {100, 101}, {{"highway", "residential"}, {"oneway", "yes"}});
    f.Way(2, {101, 102}, {{"highway", "residential"}, {"oneway", "-1"}});
    f.Way(3, {203, 202}, {{"highway", "residential"}, {"oneway", "yes"}});
    f.Way(4, {202, 201}, {{"highway", "residential"}, {"oneway", "-1"}});
    f.Way(5, {102, 103}, {{"highway", "residential"}, {"oneway", "no"}});
    f.Way(6, {103, 203}, RESIDENTIAL);
    f.Way(7, {100, 200, 201}, RESIDENTIAL);
    Convert(f);
    struct CASE {
        int64_t a, b;
        bool bForward, bBackward;
    } aCases[] = {
        {100, 101, true, false}, {101, 102, false, true}, {203, 202, true, false},
        {202, 201, false, true}, {102, 103, true, true},  {103, 203, true, true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::to_string(c.a) + "->" + std::to_string(c.b));
        EXPECT_EQ(CanDrive(c.a, c.b), c.bForward);
        EXPECT_EQ(CanDrive(c.b, c.a), c.bBackward);
    }
}

TEST_F(OSM2TZQ, RoundaboutWithoutOnewayTagIsOneWayRound)
{
    OSMFIXTURE f;
    // A ring of six nodes drawn anticlockwise, an approach road at node 1.
    for (int i = 0; i < 6; i++)
        f.Node(1 + i, 30 * std::cos(i * 1.047), 30 * std::sin(i * 1.047));
    f.Node(9, 120, 0);
    f.Way(20, {1, 2, 3, 4, 5, 6, 1}, {{"highway", "primary"}, {"junction", "roundabout"}});
    f.Way(21, {9, 1}, {{"highway", "primary"}});
    Convert(f);
    const JUNCVIEW* pEntry = JunctionAt(1);
    ASSERT_TRUE(pEntry);
    // The closed way is cut at a node of its own, so no segment ends where it starts.
    EXPECT_EQ(pEntry->aSlots.size(), 3u);
    EXPECT_EQ(JunctionAt(4)->aSlots.size(), 2u);
    EXPECT_EQ(JunctionsAt(2).size(), 0u); // a shape point
    for (const auto& j : juncs) {
        for (const PATHDESC& d : j.second.aSlots) {
            EXPECT_NE(d.GetOtherEnd(), j.first);
            const SEGRULE& rule = rules.at(d.nSegmentId);
            if (rule.FOW == 4) {
                EXPECT_NE(rule.nFlags & (SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD),
                          SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD);
            }
        }
    }
    EXPECT_TRUE(CanDrive(1, 4));
    EXPECT_FALSE(CanDrive(4, 1));
    EXPECT_TRUE(CanDrive(9, 1));
    EXPECT_TRUE(CanDrive(1, 9));
}

TEST_F(OSM2TZQ, ViaNodeRestrictionsBecomeBansAndViaWayOnesAreDropped)
{
    // Junction 5: west 1, east 2, north 3, south 4. Coming from the south (way 11, 4 -> 5):
    // no left turn (west, way 12); coming from the west (way 12): only right turn (south).
    OSMFIXTURE f;
    f.Node(1, -100, 0), f.Node(2, 100, 0), f.Node(3, 0, 100), f.Node(4, 0, -100), f.Node(5, 0, 0);
    f.Node(6, 200, 0);
    f.Way(11, {4, 5}, RESIDENTIAL);
    f.Way(12, {1, 5}, RESIDENTIAL);
    f.Way(13, {5, 2}, RESIDENTIAL);
    f.Way(14, {3, 5}, RESIDENTIAL);
    f.Way(15, {2, 6}, RESIDENTIAL);
    f.Relation(30, {{"way", 11, "from"}, {"node", 5, "via"}, {"way", 12, "to"}},
               {{"type", "restriction"}, {"restriction", "no_left_turn"}});
    f.Relation(31, {{"way", 12, "from"}, {"node", 5, "via"}, {"way", 11, "to"}},
               {{"type", "restriction"}, {"restriction", "only_right_turn"}});
    f.Relation(32, {{"way", 12, "from"}, {"way", 13, "via"}, {"way", 15, "to"}},
               {{"type", "restriction"}, {"restriction", "no_straight_on"}});
    Convert(f);
    EXPECT_TRUE(IsBanned(4, 5, 1));
    EXPECT_FALSE(IsBanned(4, 5, 2));
    EXPECT_FALSE(IsBanned(4, 5, 3));
    EXPECT_FALSE(IsBanned(1, 5, 4)); // the one allowed
    EXPECT_TRUE(IsBanned(1, 5, 2));
    EXPECT_TRUE(IsBanned(1, 5, 3));
    EXPECT_TRUE(IsBanned(1, 5, 1)); // turning back counts as another exit
    EXPECT_EQ(JunctionAt(5)->aBans.size(), 4u);
    EXPECT_TRUE(JunctionAt(2)->aBans.empty());
    EXPECT_EQ(report.Get("turn restrictions via a way (dropped)"), 1);
    EXPECT_EQ(report.Get("turn restrictions kept"), 2);
}

TEST_F(OSM2TZQ, LakeWithAnIslandLeavesTheIslandOutside)
{
    OSMFIXTURE f = Crossing();
    f.Node(40, 300, 300), f.Node(41, 700, 300), f.Node(42, 700, 700), f.Node(43, 300, 700);
    f.Node(44, 450, 450), f.Node(45, 550, 450), f.Node(46, 550, 550), f.Node(47, 450, 550);
    f.Node(48, 350, 350); // in the water
    f.Node(49, 500, 500); // on the island
    f.Way(50, {40, 41, 42, 43, 40}, {});
    f.Way(51, {44, 45, 46, 47, 44}, {});
    f.Relation(52, {{"way", 50, "outer"}, {"way", 51, "inner"}},
               {{"type", "multipolygon"}, {"natural", "water"}});
    Convert(f);
    SAREALIST list;
    GEOCOORD aQuad[4] = {{0, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MAX, 0}, {0, 0}};
    std::copy(aQuad, aQuad + 4, list.aQuad);
    DBFile* pFile = pDB->lDBFiles.Get(0);
    pDB->EnumAreas(pFile, GEOCOORD(0, INT32_MAX), GEOCOORD(INT32_MAX, 0), 2, &list);
    ASSERT_EQ(list.lItems.GetCount(), 1);
    const AREALISTITEM& item = list.lItems[0];
    SAREADESC* pDesc = pDB->GetSAreaDesc(0, item.index * 8 + item.nLevel);
    ASSERT_TRUE(pDesc);
    ASSERT_EQ(pDesc->nItems, 1);
    EXPECT_EQ(pDesc->pItems[0].polys.nRings, 2);
    GEOCOORD water = positions.at(48), island = positions.at(49);
    EXPECT_TRUE(PointInPolygonSet(water.gpHorizontal, water.gpVertical, pDesc->pItems[0].polys));
    EXPECT_FALSE(PointInPolygonSet(island.gpHorizontal, island.gpVertical, pDesc->pItems[0].polys));
    pDB->ReleaseObject(pDesc);
    EXPECT_EQ(report.Get("areas kept (water)"), 1);
}

// A small country: its boundary, a primary road into a secondary one, a residential street
// with a house number, a track, a lake, a wood, the capital village and a fuel station.
OSMFIXTURE SmallCountry()
{
    OSMFIXTURE f;
    f.Node(1, -2000, -2000), f.Node(2, 2000, -2000), f.Node(3, 2000, 2000), f.Node(4, -2000, 2000);
    f.Way(5, {1, 2, 3, 4, 1}, {{"boundary", "administrative"}});
    f.Relation(6, {{"way", 5, "outer"}},
               {{"type", "boundary"},
                {"boundary", "administrative"},
                {"admin_level", "2"},
                {"name", "Testland"},
                {"ISO3166-1", "TL"},
                {"ISO3166-1:alpha3", "TLD"}});
    f.Node(10, -1500, 0), f.Node(11, 0, 0), f.Node(12, 1500, 0), f.Node(13, 0, 1500);
    f.Node(14, 0, -1500), f.Node(15, 800, -800);
    f.Way(20, {10, 11}, {{"highway", "primary"}, {"name", "Hauptstrasse"}});
    f.Way(21, {11, 12}, {{"highway", "secondary"}, {"name", "Landstrasse"}});
    f.Way(22, {11, 13}, {{"highway", "residential"}, {"name", "Kirchgasse"}});
    f.Way(23, {11, 14, 15}, {{"highway", "track"}});
    f.Node(16, 10, 700, {{"addr:housenumber", "7"}, {"addr:street", "Kirchgasse"}});
    f.Node(30, 500, 500), f.Node(31, 900, 500), f.Node(32, 900, 900), f.Node(33, 500, 900);
    f.Way(34, {30, 31, 32, 33, 30}, {{"natural", "water"}});
    f.Node(40, -900, 500), f.Node(41, -500, 500), f.Node(42, -500, 900), f.Node(43, -900, 900);
    f.Way(44, {40, 41, 42, 43, 40}, {{"landuse", "forest"}});
    f.Node(50, 100, 100, {{"place", "village"}, {"name", "Mitteldorf"}, {"capital", "yes"}});
    f.Node(51, -100, -100, {{"amenity", "fuel"}, {"name", "Tank"}});
    return f;
}

// What a map converted from the small country holds.
struct SMALLCOUNTRYMAP {
    bool bOverview;
    std::set<std::u16string> roads;
    std::set<WORD> zones; // 0 country, 1 water, 2 forest
};
void PrintTo(const SMALLCOUNTRYMAP& m, std::ostream* pOut)
{
    *pOut << (m.bOverview ? "overview" : "detail");
}

class OSM2TZQLEVELS : public OSM2TZQ, public testing::WithParamInterface<SMALLCOUNTRYMAP>
{
};

// The overview map of a country lies at the overview level and keeps what is drawn at its
// scales: the major roads in the upper tree levels, the country itself, its water; no minor
// roads, woods, POIs, house numbers, search index or start settlement. The detail map keeps
// them all, in the lower tree levels.
TEST_P(OSM2TZQLEVELS, OverviewMapKeepsTheMajorRoadsAndTheCountry)
{
    const SMALLCOUNTRYMAP& c = GetParam();
    bOverview = c.bOverview;
    Convert(SmallCountry());
    DBFile* pFile = pDB->lDBFiles.Get(0);
    EXPECT_EQ(MapIdLevel(pFile->GetMapId()), c.bOverview ? 2 : 3);
    EXPECT_EQ(pFile->GetMapId() >= 0xCA000000u, c.bOverview) << "drawn with the overview style";
    EXPECT_EQ(pFile->GetMapId() & 0x01FFFFFF, OsmMapIdOf("TLD") & 0x01FFFFFF);
    // Roads: by name, each in an area of the tree levels its kind of map uses.
    std::set<std::u16string> roads;
    DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
    ASSERT_TRUE(pHelper);
    for (const auto& s : segs) {
        int nLevel = pHelper->GetAreaClass(s.first >> 16);
        EXPECT_EQ(nLevel >= 4, c.bOverview) << "segment " << s.first << " at level " << nLevel;
        if (s.second.nRoadId)
            roads.insert(RoadName(s.second.nRoadId));
    }
    pDB->ReleaseObject(pHelper);
    EXPECT_EQ(roads, c.roads);
    EXPECT_EQ(report.Get("minor roads (not in the overview)"), c.bOverview ? 2 : 0);
    EXPECT_EQ(Pois().empty(), c.bOverview);
    EXPECT_EQ(report.Get("house numbers kept"), c.bOverview ? 0 : 1);
    EXPECT_EQ(pFile->GetHeaderWord(MAPH_START_SETTLEMENT) == 0xFFFFFFFFu, c.bOverview);
    // The drawn zones (tree level 2).
    SAREALIST list;
    GEOCOORD aQuad[4] = {{0, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MAX, 0}, {0, 0}};
    std::copy(aQuad, aQuad + 4, list.aQuad);
    pDB->EnumAreas(pFile, GEOCOORD(0, INT32_MAX), GEOCOORD(INT32_MAX, 0), 2, &list);
    std::set<WORD> zones;
    for (int i = 0; i < list.lItems.GetCount(); i++) {
        const AREALISTITEM& item = list.lItems[i];
        SAREADESC* pDesc = pDB->GetSAreaDesc(0, item.index * 8 + item.nLevel);
        ASSERT_TRUE(pDesc);
        for (int k = 0; k < pDesc->nItems; k++)
            zones.insert(pDesc->pItems[k].zone);
        pDB->ReleaseObject(pDesc);
    }
    EXPECT_EQ(zones, c.zones);
}

INSTANTIATE_TEST_SUITE_P(DetailAndOverview, OSM2TZQLEVELS,
                         testing::Values(
                             SMALLCOUNTRYMAP{
                                 false, {u"Hauptstrasse", u"Landstrasse", u"Kirchgasse"}, {1, 2}},
                             SMALLCOUNTRYMAP{true, {u"Hauptstrasse", u"Landstrasse"}, {0, 1}}),
                         [](const testing::TestParamInfo<SMALLCOUNTRYMAP>& info) {
                             return info.param.bOverview ? "Overview" : "Detail";
                         });

TEST_F(OSM2TZQ, HouseNumbersKeepTheirNumberAndDropRanges)
{
    OSMFIXTURE f = Crossing();
    struct ADDRESS {
        int64_t nId;
        double x, y;
        const char* szNumber;
    } aAddresses[] = {{60, -70, 15, "12"},
                      {61, -40, 15, "12a"},
                      {62, -20, -15, "3-5"},
                      {63, 40, 15, "7"},
                      {64, 70, 15, "Hof"}};
    for (const ADDRESS& a : aAddresses)
        f.Node(a.nId, a.x, a.y,
               {{"addr:street", "Kirchstrasse"}, {"addr:housenumber", a.szNumber}});
    f.Node(65, 60, -15, {{"addr:street", "Landstrassse"}, {"addr:housenumber", "4"}});
    Convert(f);
    EXPECT_EQ(report.Get("house numbers kept"), 3);
    EXPECT_EQ(report.Get("house numbers that are not a number (dropped)"), 2);
    EXPECT_EQ(report.Get("addresses whose street names no road (dropped)"), 1);
    GEOCOORD pos;
    DWORD nWest = RoadBetween(5, 1), nEast = RoadBetween(5, 2);
    EXPECT_EQ(pDB->FindHouseNumber(0, nWest, 12, &pos), 1);
    EXPECT_EQ(pDB->FindHouseNumber(0, nEast, 7, &pos), 1);
    EXPECT_NE(pDB->FindHouseNumber(0, nWest, 3, &pos), 1);
}

TEST_F(OSM2TZQ, FuelStationKeepsItsBrand)
{
    OSMFIXTURE f = Crossing();
    f.Node(70, 20, 20, {{"amenity", "fuel"}, {"brand", "Migrol"}, {"name", "Migrol Vaduz"}});
    f.Node(71, -20, 20, {{"amenity", "fuel"}});
    f.Node(72, -20, -20, {{"amenity", "restaurant"}, {"name", "Adler"}});
    f.Node(73, 20, -20, {{"amenity", "bench"}});
    Convert(f);
    std::vector<GFXPOI> aPois = Pois();
    ASSERT_EQ(aPois.size(), 3u);
    POIBRANDTABLE* pBrands = pDB->GetPoiBrands(0);
    ASSERT_TRUE(pBrands);
    const POIBRANDSET* pSet = pBrands->Find(1, 0);
    ASSERT_TRUE(pSet);
    int nBranded = 0;
    for (const GFXPOI& p : aPois) {
        if (p.nGroupId == 1 && p.nBrand) {
            nBranded++;
            ASSERT_LT(int(p.nBrand), pSet->lPairs.GetCount());
            EXPECT_EQ(std::u16string(pSet->lPairs[p.nBrand].pName), u"Migrol");
        }
    }
    EXPECT_EQ(nBranded, 1);
    EXPECT_EQ(pBrands->Find(2, 0), nullptr);
    pDB->ReleaseObject(pBrands);
}

TEST_F(OSM2TZQ, NumericSpeedLimitsOnlyAndAccessBits)
{
    OSMFIXTURE f =
        Crossing({{"maxspeed", "30"}, {"access", "private"}}, {{"maxspeed", "CH:urban"}});
    f.Node(80, 0, -300);
    f.Way(81, {4, 80}, {{"highway", "residential"}, {"motor_vehicle", "no"}});
    Convert(f);
    const SEGRULE& limited = RuleBetween(5, 1);
    EXPECT_TRUE(limited.nFlags & SEGFLAG_LIMIT_IS_REAL);
    EXPECT_EQ(limited.nSpeedLimitReal, 30);
    EXPECT_EQ(limited.nSpeedLimitOriginal, 30);
    EXPECT_EQ(limited.nRestrictions & 0x1F, 0x10u); // residents only
    const SEGRULE& urban = RuleBetween(5, 3);
    EXPECT_FALSE(urban.nFlags & SEGFLAG_LIMIT_IS_REAL);
    EXPECT_GT(urban.nSpeedLimitOriginal, 0);
    EXPECT_EQ(urban.nRestrictions, 0u);
    EXPECT_TRUE(JunctionsAt(80).empty()); // the closed way is gone
    EXPECT_EQ(report.Get("roads closed to cars (dropped)"), 1);
}

TEST_F(OSM2TZQ, ClosedLoopTouchingTheNetworkAtOneNodeRoutesBothWaysRound)
{
    OSMFIXTURE f;
    f.Node(1, -200, 0), f.Node(2, 0, 0);
    f.Node(3, 100, 60), f.Node(4, 200, 0), f.Node(5, 100, -60);
    f.Way(10, {1, 2}, RESIDENTIAL);
    f.Way(11, {2, 3, 4, 5, 2}, RESIDENTIAL);
    Convert(f);
    const JUNCVIEW* pTouch = JunctionAt(2);
    ASSERT_TRUE(pTouch);
    EXPECT_EQ(pTouch->aSlots.size(), 3u);
    ASSERT_EQ(JunctionAt(4)->aSlots.size(), 2u); // the loop is split at its far node
    EXPECT_TRUE(CanDrive(2, 4));
    EXPECT_TRUE(CanDrive(4, 2));
    // Both connections of the far node lead back to the touching node, by two segments.
    const JUNCVIEW* pFar = JunctionAt(4);
    EXPECT_EQ(pFar->aSlots[0].GetOtherEnd(), pTouch->nId);
    EXPECT_EQ(pFar->aSlots[1].GetOtherEnd(), pTouch->nId);
    EXPECT_NE(pFar->aSlots[0].nSegmentId, pFar->aSlots[1].nSegmentId);
}

// Areas are cut small here: a cluster of short streets at the long street's north end puts
// the cell that holds its first junction (a stored segment starts at its junction of the lower
// id, here the north one) and the segment itself far from its middle, where a shorter street
// lies 300 m east.
TEST_F(OSM2TZQ, NearestRoadFindsALongStreetFarFromTheCellsItStartsIn)
{
    OSMFIXTURE f;
    f.Node(2, 0, 3000), f.Node(4, 0, 0);
    f.Node(5, 300, 1400), f.Node(6, 300, 1600);
    f.Node(99, 0, 1500); // on the long street, halfway
    f.Way(21, {2, 4}, RESIDENTIAL);
    f.Way(22, {5, 6}, RESIDENTIAL);
    for (int i = 0; i < 6; i++) {
        f.Node(100 + i, -150 + 60 * i, 3040), f.Node(200 + i, -150 + 60 * i, 3080);
        f.Way(30 + i, {100 + i, 200 + i}, RESIDENTIAL);
    }
    f.Way(40, {2, 100, 101, 102, 103, 104, 105}, RESIDENTIAL);
    Convert(f, 4);
    const JUNCVIEW* pNorth = JunctionAt(2);
    ASSERT_TRUE(pNorth);
    int k = SlotTowards(pNorth, 4);
    ASSERT_GE(k, 0);
    ASSERT_EQ(pNorth->aSlots[size_t(k)].GetDirection(), 0); // the stored start
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPosition = 0;
    int nSide = 0, nFile = -1;
    const GEOCOORD& p = positions.at(99);
    int nDistance = pDB->FindNearestRoad(p.gpHorizontal, p.gpVertical, &nSegment, &nStart, &nEnd,
                                         &nPosition, &nSide, &nFile);
    EXPECT_GE(nDistance, 0);
    EXPECT_LE(nDistance, 2);
    EXPECT_EQ(nSegment, pNorth->aSlots[size_t(k)].nSegmentId);
    EXPECT_NEAR(nPosition, 1500, 5);
}

TEST_F(OSM2TZQ, UnrelatedWaysSharingAGridCellStayApart)
{
    OSMFIXTURE f;
    f.Node(1, -100, 0), f.Node(2, 0, 0), f.Node(3, 0, 100), f.Node(4, 0.1, 0.1);
    f.Way(10, {1, 2}, RESIDENTIAL);
    f.Way(11, {3, 4}, RESIDENTIAL);
    Convert(f);
    ASSERT_EQ(positions.at(2), positions.at(4)); // one grid point
    std::vector<const JUNCVIEW*> aAt = JunctionsAt(2);
    ASSERT_EQ(aAt.size(), 2u);
    for (const JUNCVIEW* p : aAt)
        EXPECT_EQ(p->aSlots.size(), 1u);
}

TEST_F(OSM2TZQ, BrokenInputIsCountedNotFatal)
{
    OSMFIXTURE f = Crossing();
    f.Node(40, 300, 300), f.Node(41, 700, 300), f.Node(42, 700, 700);
    f.Way(90, {1, 999, 2}, {{"highway", "residential"}, {"name", ""}}); // node 999 is missing
    f.Way(91, {998, 997}, RESIDENTIAL);                                 // no node known
    f.Way(92, {40, 41, 42}, {});
    f.Relation(52, {{"way", 92, "outer"}}, {{"type", "multipolygon"}, {"natural", "water"}});
    Convert(f);
    EXPECT_EQ(report.Get("road nodes missing (skipped)"), 3);
    EXPECT_EQ(report.Get("roads without two known nodes (dropped)"), 1);
    EXPECT_EQ(report.Get("empty road names (skipped)"), 1);
    EXPECT_EQ(report.Get("multipolygons that do not assemble (dropped)"), 1);
    bool bNamed = false;
    for (const std::string& s : report.aNotes)
        bNamed = bNamed || s.find("52") != std::string::npos;
    EXPECT_TRUE(bNamed);
}

TEST_F(OSM2TZQ, RefusesAJunctionTheMapCannotHold)
{
    OSMFIXTURE f;
    f.Node(1, 0, 0);
    for (int i = 0; i < 100; i++) {
        f.Node(100 + i, 300 * std::cos(i * 0.0628), 300 * std::sin(i * 0.0628));
        f.Way(1000 + i, {1, 100 + i}, RESIDENTIAL);
    }
    try {
        Convert(f);
        FAIL() << "a junction of 100 roads was written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("100 or more"), std::string::npos) << e.what();
    }
}
} // namespace

namespace
{
// ---- The command on small extracts -----------------------------------------------------------

// What zq_osm2tzq does with an extract: its exit status, what it printed (report and messages),
// and whether zq_maptool check accepts the map it left.
struct OSM2TZQRUN {
    int nStatus = -1;
    std::string sOutput;
    bool bMapLeft = false;
    int nCheckStatus = -1;
    // A count of the report ("   12  kind"), -1 when the kind is not reported.
    long Count(const std::string& sKind) const
    {
        size_t nAt = sOutput.find("  " + sKind + "\n");
        if (nAt == std::string::npos)
            return -1;
        size_t nLine = sOutput.rfind('\n', nAt);
        nLine = nLine == std::string::npos ? 0 : nLine + 1;
        return std::atol(sOutput.substr(nLine, nAt - nLine).c_str());
    }
};

static int Osm2TzqTestRun(const std::string& sCommand, std::string* pOutput)
{
    FILE* pPipe = popen((sCommand + " 2>&1").c_str(), "r");
    if (!pPipe)
        return -1;
    char aBuffer[4096];
    for (size_t n; (n = fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0;)
        pOutput->append(aBuffer, n);
    int nStatus = pclose(pPipe);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Converts sText (a file sName in sDir) with the command; bDefaultConfig runs it from sDir
// without its CONFIG argument.
static OSM2TZQRUN Osm2TzqTestConvert(const std::string& sDir, const std::string& sName,
                                     const std::string& sText, const std::string& sOptions = "",
                                     bool bDefaultConfig = false)
{
    std::string sIn = sDir + "/" + sName, sOut = sDir + "/out.tzq";
    FILE* pFile = fopen(sIn.c_str(), "wb");
    fwrite(sText.data(), 1, sText.size(), pFile);
    fclose(pFile);
    std::remove(sOut.c_str());
    OSM2TZQRUN run;
    const std::string sCommand = std::string(ZQ_OSM2TZQ) + " " + sOptions + " " + sIn + " " + sOut;
    run.nStatus = Osm2TzqTestRun(bDefaultConfig ? "cd '" + sDir + "' && " + sCommand
                                                : sCommand + " " + ZQ_SOURCE_DIR "/data/config",
                                 &run.sOutput);
    FILE* pMap = fopen(sOut.c_str(), "rb");
    run.bMapLeft = pMap != nullptr;
    if (pMap) {
        fclose(pMap);
        std::string sCheck;
        run.nCheckStatus = Osm2TzqTestRun(std::string(ZQ_MAPTOOL) + " check " + sOut, &sCheck);
        std::remove(sOut.c_str());
    }
    std::remove(sIn.c_str());
    return run;
}

// A road with exactly one house number beside a road without: the number is read back where
// the writer put it, in one area and with three such segments.
const char* const OPL_ONE_NUMBER =
    "n1 v1 x1.5200000 y42.5000000 T\n"
    "n2 v1 x1.5300000 y42.5000000 T\n"
    "n3 v1 x1.5250000 y42.5002000 Taddr:housenumber=11,addr:street=Carrer%20%Major\n"
    "n4 v1 x1.5400000 y42.5000000 T\n"
    "w10 v1 Thighway=residential,name=Carrer%20%Major Nn1,n2\n"
    "w11 v1 Thighway=residential Nn2,n4\n";
const char* const OPL_ONE_NUMBER_THREE_SEGMENTS =
    "n1 v1 x1.5200000 y42.5000000 T\n"
    "n2 v1 x1.5300000 y42.5000000 T\n"
    "n3 v1 x1.5250000 y42.5002000 Taddr:housenumber=11,addr:street=Carrer%20%Major\n"
    "n4 v1 x1.5400000 y42.5000000 T\n"
    "n5 v1 x1.5500000 y42.5000000 T\n"
    "n6 v1 x1.5600000 y42.5000000 T\n"
    "w10 v1 Thighway=residential,name=Carrer%20%Major Nn1,n2\n"
    "w11 v1 Thighway=residential Nn2,n4\n"
    "w12 v1 Thighway=residential Nn4,n5\n"
    "w13 v1 Thighway=residential Nn5,n6\n";
// 130 degrees from west to east: more than a map can span.
const char* const OPL_WIDE = "n1 v1 x-65.0000000 y10.0000000 T\n"
                             "n2 v1 x65.0000000 y10.0000000 T\n"
                             "w1 v1 Thighway=residential Nn1,n2\n";
// Near the 180th meridian and the south pole, with a node beyond the world's range (XML keeps
// it; OPL readers refuse it).
const char* const XML_EDGE_OF_THE_WORLD =
    "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n"
    "<node id=\"1\" version=\"1\" lat=\"-89.0\" lon=\"179.9\"/>\n"
    "<node id=\"2\" version=\"1\" lat=\"-89.01\" lon=\"179.99\"/>\n"
    "<node id=\"3\" version=\"1\" lat=\"10\" lon=\"185\"/>\n"
    "<node id=\"4\" version=\"1\" lat=\"-88.9\" lon=\"179.95\"/>\n"
    "<way id=\"1\" version=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/><nd ref=\"4\"/>"
    "<tag k=\"highway\" v=\"residential\"/></way>\n</osm>\n";

// A country (level 2, with its codes) of two municipalities at admin level 7 inside one region
// at level 4; a village in each, a hamlet outside both with a street beside it, two field
// names, and a street far from every place.
std::string OplCountryOfLevel7()
{
    std::string s;
    auto node = [&](int n, double x, double y, const std::string& sTags = "") {
        char sz[200];
        std::snprintf(sz, sizeof(sz), "n%d v1 x%.7f y%.7f T%s\n", n, x, y, sTags.c_str());
        s += sz;
    };
    // Rings: country 1..4, region 11..14, municipalities 21..24 (west) and 31..34 (east).
    const double aBoxes[4][4] = {{1.0, 42.0, 1.2, 42.2},
                                 {1.01, 42.01, 1.19, 42.19},
                                 {1.02, 42.02, 1.09, 42.09},
                                 {1.11, 42.02, 1.18, 42.09}};
    for (int b = 0; b < 4; b++) {
        int n0 = b == 0 ? 1 : 10 * b + 1;
        node(n0, aBoxes[b][0], aBoxes[b][1]), node(n0 + 1, aBoxes[b][2], aBoxes[b][1]);
        node(n0 + 2, aBoxes[b][2], aBoxes[b][3]), node(n0 + 3, aBoxes[b][0], aBoxes[b][3]);
    }
    node(41, 1.05, 42.05, "place=village,name=Westdorf");
    node(42, 1.15, 42.05, "place=village,name=Ostdorf,capital=yes");
    node(43, 1.10, 42.15, "place=hamlet,name=Berg");
    // Field names, in a municipality and outside every one: places where nobody lives.
    node(44, 1.06, 42.06, "place=locality,name=Riet");
    node(45, 1.12, 42.17, "place=locality,name=Moos");
    // Streets: in Westdorf, beside Berg, far from everything (outside the region too).
    node(51, 1.04, 42.04), node(52, 1.06, 42.04);
    node(53, 1.10, 42.151), node(54, 1.105, 42.151);
    node(55, 1.195, 42.195), node(56, 1.198, 42.198);
    s += "w1 v1 Tboundary=administrative Nn1,n2,n3,n4,n1\n";
    s += "w2 v1 Tboundary=administrative Nn11,n12,n13,n14,n11\n";
    s += "w3 v1 Tboundary=administrative Nn21,n22,n23,n24,n21\n";
    s += "w4 v1 Tboundary=administrative Nn31,n32,n33,n34,n31\n";
    s += "w10 v1 Thighway=residential,name=Dorfstrasse Nn51,n52\n";
    s += "w11 v1 Thighway=residential,name=Bergweg Nn53,n54\n";
    s += "w12 v1 Thighway=track,name=Feldweg Nn55,n56\n";
    s += "r1 v1 Ttype=boundary,boundary=administrative,admin_level=2,name=Testland,"
         "ISO3166-1=TL,ISO3166-1:alpha3=TLD Mw1@outer\n";
    s += "r2 v1 Ttype=boundary,boundary=administrative,admin_level=4,name=Region Mw2@outer\n";
    s += "r3 v1 Ttype=boundary,boundary=administrative,admin_level=7,name=Westdorf Mw3@outer\n";
    s += "r4 v1 Ttype=boundary,boundary=administrative,admin_level=7,name=Ostdorf Mw4@outer\n";
    return s;
}

// The description names the map, then its source and edition, then the licence's lines: the
// map information shows them as title, subtitle and further lines. What the reader would take
// for markup never reaches it, and the header's 255 bytes hold whole lines only.
TEST(OSMMAPDESCRIPTION, NameEditionAndLicenceLines)
{
    struct CASE {
        std::string sCountry, sLicence, sExpected;
    } aCases[] = {
        {"Liechtenstein", "\xAC OSM\nODbL",
         "Liechtenstein\\nOpenStreetMap 2026.12\\n\xAC OSM\\nODbL"},
        {"", "", "OpenStreetMap\\nOpenStreetMap 2026.12"},
        // UTF-8: Latin-1 stays (as 8-bit), the rest becomes "?".
        {"\xC3\x96sterreich \xD0\x96", "", "\xD6sterreich ?\\nOpenStreetMap 2026.12"},
        {"A\\n[x]", "l[1]", "A/n(x)\\nOpenStreetMap 2026.12\\nl(1)"},
        {"L", std::string(240, 'x') + "\nshort", "L\\nOpenStreetMap 2026.12"},
        {"L", "short\n" + std::string(240, 'x'), "L\\nOpenStreetMap 2026.12\\nshort"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.sCountry);
        std::string s = OsmMapDescription(c.sCountry, 0x07EA000C, c.sLicence);
        EXPECT_EQ(s, c.sExpected);
        EXPECT_LE(s.size(), 255u);
    }
}

TEST_F(OSM2TZQ, CommandOnSmallExtracts)
{
    struct CASE {
        const char* szName;
        std::string sText;
        std::string sOptions;
        int nStatus;
        const char* szPrinted; // a text the command prints
        std::vector<std::pair<const char*, long>> counts;
    } aCases[] = {
        {"one.opl", OPL_ONE_NUMBER, "", 0, "", {{"house numbers kept", 1}, {"segments kept", 2}}},
        {"three.opl", OPL_ONE_NUMBER_THREE_SEGMENTS, "", 0, "", {{"house numbers kept", 1}}},
        {"wide.opl", OPL_WIDE, "", 1, "a map covers at most 128", {}},
        {"edge.osm",
         XML_EDGE_OF_THE_WORLD,
         "",
         0,
         "",
         {{"nodes outside 180 degrees of longitude or 90 of latitude (dropped)", 1},
          {"segments kept", 1}}},
        {"level7.opl",
         OplCountryOfLevel7(),
         "",
         0,
         "country TLD \"Testland\", map id 03461000, start \"Ostdorf\"",
         {{"municipality admin level", 7},
          {"settlements from boundaries", 2},
          {"settlements from places outside every boundary", 1},
          {"settlements kept", 4},               // with the region, without the field names
          {"settlements in the place index", 3}, // the region is none
          {"streets inside a municipality", 1},
          {"streets given the nearest place within reach", 1},
          {"streets outside every settlement given the nearest one", 1}}},
        {"level7.opl",
         OplCountryOfLevel7(),
         "--country-code ABC --country-name Testland --start Westdorf --map-id 0x1000400 "
         "--municipality-level 4",
         0,
         "country ABC \"Testland\", map id 01000400, start \"Westdorf\"",
         {{"municipality admin level", 4}, {"settlements from boundaries", 1}}},
        {"nostart.opl",
         OplCountryOfLevel7(),
         "--start Nirgendwo",
         0,
         "warning: the start settlement \"Nirgendwo\" is not found",
         {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szName) + " " + c.sOptions);
        OSM2TZQRUN run = Osm2TzqTestConvert(sDir, c.szName, c.sText, c.sOptions);
        EXPECT_EQ(run.nStatus, c.nStatus) << run.sOutput;
        EXPECT_NE(run.sOutput.find(c.szPrinted), std::string::npos) << run.sOutput;
        // A map is left exactly when the command succeeds, and then the reader accepts it.
        EXPECT_EQ(run.bMapLeft, c.nStatus == 0);
        if (run.bMapLeft) {
            EXPECT_EQ(run.nCheckStatus, 0);
        }
        for (const auto& count : c.counts)
            EXPECT_EQ(run.Count(count.first), count.second) << count.first << "\n" << run.sOutput;
    }
}

// Without CONFIG the command reads the configuration the program ships with, whatever the
// working folder: run from elsewhere it still converts.
TEST_F(OSM2TZQ, CommandWithoutAConfigFolderReadsTheProgramsOwn)
{
    OSM2TZQRUN run = Osm2TzqTestConvert(sDir, "one.opl", OPL_ONE_NUMBER, "", true);
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    EXPECT_EQ(run.sOutput.find("cannot read"), std::string::npos) << run.sOutput;
    EXPECT_TRUE(run.bMapLeft);
    EXPECT_EQ(run.Count("house numbers kept"), 1) << run.sOutput;
}
} // namespace
