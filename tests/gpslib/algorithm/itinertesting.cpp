/*
 * Feeds an itinerary with hand-made input so that a single step of it can be tested without a
 * route search. Set-up loads the guidance tables, Open lends the itinerary the graph's database,
 * and LayRoute then fills the controller's result, reading segment lengths from that database.
 * Open must therefore come before LayRoute.
 */
#include "tests/gpslib/algorithm/itinertesting.h"

#include "gpslib/geodb/areadesc.h"
#include "tests/tools/tempdir.h"
#include "tests/gpslib/algorithm/guidancetesting.h"
#include "tests/gpslib/algorithm/routetesting.h"

void ITINERTEST::SetUp()
{
    GRAPHTEST::SetUp();
    TABLEFOLDER folder;
    for (const char* szName : {"angles.csv", "guidance.csv", "lights.csv"}) {
        std::string sText = ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/data/config/" + szName);
        ASSERT_FALSE(sText.empty()) << szName;
        folder.Put(std::string("config/") + szName, sText);
    }
    it.itinerConfig.Load();
}

void ITINERTEST::TearDown()
{
    // The itinerary only borrows the database, so it lets go of everything before the base class
    // tears down.
    it.Clear();
    it.ReleaseCaches(1);
    it.pGeoDB = nullptr;
    algo.result.Clear();
    GRAPHTEST::TearDown();
}

void ITINERTEST::Open(const ROADGRAPH& g)
{
    OpenGraph(g);
    it.pGeoDB = pDB.get();
}

int ITINERTEST::Joining(const ROADGRAPH& g, int a, int b)
{
    for (size_t s = 0; s < g.aSegments.size(); s++) {
        const RGSEGMENT& seg = g.aSegments[s];
        // Either direction matches; of parallel segments the lowest index wins.
        if ((seg.nFrom == a && seg.nTo == b) || (seg.nFrom == b && seg.nTo == a))
            return int(s);
    }
    return -1;
}

void ITINERTEST::LayRoute(const ROADGRAPH& g, const std::vector<int>& aJunctions)
{
    FINDPATHRESULT& r = algo.result;
    r.ClearRoute();
    while (r.lWaypoints.GetCount() < 2)
        r.lWaypoints.Add(new WAYPOINT);
    r.nStartFlagWaypointId = 0;
    r.nResultTarget = 0;
    r.nEndFlagWaypointId = 1;
    int nFirst = aJunctions.front();
    // Each entry pairs a junction with the segment leading to it, so the first has segment 0.
    // Junctions {0, 1, 2} give three entries, with the start node on the second and the end node
    // on the third.
    r.AddEntry(g.FileOfJunction(nFirst), int(g.JunctionId(nFirst)), 0, -1, 0);
    for (size_t k = 1; k < aJunctions.size(); k++) {
        int a = aJunctions[k - 1], b = aJunctions[k];
        int s = Joining(g, a, b);
        ASSERT_GE(s, 0) << a << "-" << b;
        int nFile = g.FileOfSegment(s);
        int nNode = -1;
        if (k == 1) {
            // The id's high 16 bits are the area, the low 16 the segment's index there: 0x00010002
            // is segment 2 of area 1.
            AREA* pArea = pDB->GetArea(nFile, g.SegmentId(s) >> 16);
            int nLength = int(pArea->GetSegment(int(g.SegmentId(s) & 0xFFFF))->nSegmentLen);
            pDB->ReleaseObject(pArea);
            nNode = AddStartNode(&r, 0, nLength);
        }
        if (k + 1 == aJunctions.size())
            nNode = AddEndNode(&r, 1, 0);
        r.AddEntry(g.FileOfJunction(b), int(g.JunctionId(b)), int(g.SegmentId(s)), nNode, 0);
    }
}

std::vector<const ITINERDESC*> ITINERTEST::Descs(int nType) const
{
    std::vector<const ITINERDESC*> a;
    for (int k = 0; k < it.lDesc.GetCount(); k++) {
        if (it.lDesc[k]->nType == nType)
            a.push_back(it.lDesc[k]);
    }
    return a;
}

std::string ITINERTEST::RuleName(int nRule) const
{
    return nRule < 0 ? "" : it.itinerConfig.lGuidanceRules[nRule]->name;
}

std::string ItinerText(const char16_t* p)
{
    std::string s;
    // Null gives an empty string; each non-ASCII UTF-16 unit becomes one '?'.
    for (; p && *p; p++)
        s += *p < 128 ? char(*p) : '?';
    return s;
}
