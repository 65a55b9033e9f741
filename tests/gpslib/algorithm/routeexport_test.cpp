// The route's KML export: numbered files created, never overwritten; placemarks for the
// manoeuvres; the route line drawn only where it is driven; every text escaped and in UTF-8.
// Each file is checked with xmllint and read back through its XPath queries.
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/areadesc.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/gpslib/algorithm/guidancetesting.h"
#include "tests/gpslib/algorithm/itinertesting.h"
#include "tests/gpslib/algorithm/routetesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace routeexport_test
{

// The program folder of one test, where the exports go.
class EXPORTFOLDER
{
public:
    EXPORTFOLDER() : sFolder(ZQMakeTempDir("kml")), sOld(ZQGetProgramFolderPath())
    {
        ZQSetProgramFolder(sFolder.c_str());
    }
    ~EXPORTFOLDER()
    {
        ZQSetProgramFolder(sOld.c_str());
        ZQRemoveTree(sFolder);
    }
    std::string Path(const std::string& sName) const { return sFolder + "/" + sName; }
    void Put(const std::string& sName, const std::string& sText) const
    {
        FILE* f = fopen(Path(sName).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(sText.c_str(), f);
        fclose(f);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> a;
        DIR* d = opendir(sFolder.c_str());
        for (dirent* e; d && (e = readdir(d)) != nullptr;) {
            if (e->d_name[0] != '.')
                a.push_back(e->d_name);
        }
        if (d)
            closedir(d);
        return a;
    }

    std::string sFolder, sOld;
};

std::string Run(const std::string& sCommand, int* pStatus)
{
    std::string sOut;
    FILE* p = popen(sCommand.c_str(), "r");
    if (!p) {
        *pStatus = -1;
        return sOut;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        sOut.append(buf, n);
    *pStatus = pclose(p);
    while (!sOut.empty() && sOut.back() == '\n')
        sOut.pop_back();
    return sOut;
}

// The result of an XPath expression on a KML file (element names without their namespace).
std::string XPath(const std::string& sFile, const std::string& sExpression)
{
    int nStatus = 0;
    std::string s =
        Run("xmllint --nonet --xpath \"" + sExpression + "\" '" + sFile + "' 2>&1", &nStatus);
    EXPECT_EQ(nStatus, 0) << sExpression << ": " << s;
    return s;
}

void ExpectWellFormed(const std::string& sFile)
{
    int nStatus = 0;
    std::string s = Run("xmllint --nonet --noout '" + sFile + "' 2>&1", &nStatus);
    EXPECT_EQ(nStatus, 0) << s;
    EXPECT_EQ(s, "");
}

// The points of a coordinates text, in map units (degrees x 2^23).
std::vector<GEOCOORD> Points(const std::string& s)
{
    std::vector<GEOCOORD> a;
    std::istringstream in(s);
    for (std::string sPoint; in >> sPoint;) {
        double x = 0, y = 0, z = 0;
        EXPECT_EQ(sscanf(sPoint.c_str(), "%lf,%lf,%lf", &x, &y, &z), 3) << sPoint;
        a.emplace_back(int32_t(std::lround(x * 8388608)), int32_t(std::lround(y * 8388608)));
    }
    return a;
}

// The route line's points.
std::vector<GEOCOORD> LinePoints(const std::string& sFile)
{
    return Points(
        XPath(sFile, "string(//*[local-name()='LineString']/*[local-name()='coordinates'])"));
}

// Metres between two positions.
double Metres(const GEOCOORD& a, const GEOCOORD& b)
{
    GEOPROJ proj;
    proj.SetOrigin(a.gpHorizontal, a.gpVertical);
    int32_t dx, dy;
    proj.ToCentimeters(b.gpHorizontal, b.gpVertical, &dx, &dy);
    return std::hypot(double(dx), double(dy)) / 100;
}

int CountOf(const std::string& s, const std::string& sPart)
{
    int n = 0;
    for (size_t at = s.find(sPart); at != std::string::npos; at = s.find(sPart, at + 1))
        n++;
    return n;
}

class ROUTEEXPORT : public ITINERTEST
{
protected:
    // A street of two 400 m segments east, then a turn north onto a second street of two,
    // with a road going on east at the turn; the streets' names as given.
    ROADGRAPH Corner(const std::u16string& sFirst, const std::u16string& sSecond)
    {
        ROADGRAPH g;
        int a = g.AddArea(2);
        RGROAD r1, r2, r3;
        r1.asNames[0] = sFirst;
        r2.asNames[0] = sSecond;
        r3.asNames[0] = u"Other";
        g.aAreas[0].aRoads = {r1, r2, r3};
        const int32_t aPoints[][2] = {{0, 0},     {400, 0},   {800, 0},
                                      {800, 400}, {800, 800}, {1200, 0}};
        for (const auto& p : aPoints)
            g.AddJunction(a, p[0], p[1]);
        const int aSegments[][3] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}, {3, 4, 2}, {2, 5, 3}};
        for (const auto& s : aSegments) {
            RGSEGMENT seg;
            seg.nFrom = s[0];
            seg.nTo = s[1];
            seg.nRoad = s[2];
            g.AddSegment(seg);
        }
        return g;
    }
    void Name(int nWaypoint, const char16_t* pName)
    {
        WAYPOINT* w = algo.result.lWaypoints[nWaypoint];
        ZQFree(w->wName2);
        w->wName2 = WStrDup(pName);
    }
    int Maneuvers() const
    {
        int n = 0;
        for (int k = 0; k < it.lDesc.GetCount(); k++)
            n += it.lDesc[k]->nRule != -1;
        return n;
    }
    // Exports into the folder and answers the new file's path, checked as XML.
    std::string Export(const EXPORTFOLDER& f, const char* szExpected = "route000.kml")
    {
        it.ExportKml();
        std::string sPath = f.Path(szExpected);
        struct stat st;
        EXPECT_EQ(stat(sPath.c_str(), &st), 0) << szExpected;
        ExpectWellFormed(sPath);
        return sPath;
    }
};
using ROUTEEXPORTDeathTest = ROUTEEXPORT;

TEST(ROUTEEXPORTTEXT, WideToUtf8GivesUtf8AndLeavesOutTheMarker)
{
    struct CASE {
        const char16_t* pText;
        const char* szUtf8;
    } aCases[] = {
        {nullptr, ""},
        {u"", ""},
        {u"Main", "Main"},
        {u"\u00e4", "\xc3\xa4"},
        {u"\u20ac1", "\xe2\x82\xac"
                     "1"},
        {u"a\u7faab", "ab"},
        // A pair of surrogates is one character of four bytes.
        {u"\U0001F600!", "\xf0\x9f\x98\x80!"},
        // A lone surrogate is no character; it stands as the replacement character.
        {u"x\xd800y", "x\xef\xbf\xbdy"},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(std::string(WideToUtf8(c.pText)), c.szUtf8);
}

TEST_F(ROUTEEXPORT, TheRouteWithItsManoeuvresReadsBack)
{
    ROADGRAPH g = Corner(u"West Street", u"North Street");
    Open(g);
    LayRoute(g, {0, 1, 2, 3, 4});
    it.Build();
    Name(0, u"Home");
    Name(1, u"Work");
    ASSERT_GE(Maneuvers(), 2);
    EXPORTFOLDER f;
    std::string sPath = Export(f);
    std::string sText = ZQReadFileText(sPath);
    EXPECT_EQ(sText.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n<Folder>\n",
                          0),
              0u);
    EXPECT_EQ(XPath(sPath, "string(/*/*[local-name()='Folder']/*[local-name()='name'])"),
              "From Home to Work");
    // One placemark per manoeuvre, and the route's.
    EXPECT_EQ(XPath(sPath, "count(//*[local-name()='Placemark'][*[local-name()='LookAt']])"),
              std::to_string(Maneuvers()));
    EXPECT_EQ(XPath(sPath, "count(//*[local-name()='Placemark'])"),
              std::to_string(Maneuvers() + 1));
    // The line runs from the start to the destination through every junction.
    std::vector<GEOCOORD> a = LinePoints(sPath);
    ASSERT_EQ(a.size(), 5u);
    for (int j = 0; j < 5; j++) {
        EXPECT_LE(std::abs(a[size_t(j)].gpHorizontal - g.Position(j).gpHorizontal), 2) << j;
        EXPECT_LE(std::abs(a[size_t(j)].gpVertical - g.Position(j).gpVertical), 2) << j;
    }
    // Each placemark after the first tells how far it lies from the one before.
    for (int k = 0; k < it.lDesc.GetCount(); k++) {
        const ITINERDESC* d = it.lDesc[k];
        if (d->nRule == -1)
            continue;
        std::string sAfter = "<description>After " + std::to_string(d->nLength) + " meters";
        EXPECT_EQ(sText.find(sAfter) != std::string::npos, k > 0) << k;
    }
    // The turn onto the second street lies at the corner, the view heading east as the
    // route arrives there; the arrival lies at the end, the view heading north.
    const std::string sTurn =
        "//*[local-name()='Placemark'][*[local-name()='name']='North Street']";
    EXPECT_EQ(XPath(sPath, "string(" + sTurn + "//*[local-name()='heading'])"), "90.0000");
    EXPECT_EQ(XPath(sPath, "string(" + sTurn + "//*[local-name()='href'])"), "diricon.png");
    std::vector<GEOCOORD> aAt = Points(XPath(
        sPath, "string(" + sTurn + "/*[local-name()='Point']/*[local-name()='coordinates'])"));
    ASSERT_EQ(aAt.size(), 1u);
    EXPECT_LE(std::abs(aAt[0].gpHorizontal - g.Position(2).gpHorizontal), 2);
    EXPECT_LE(std::abs(aAt[0].gpVertical - g.Position(2).gpVertical), 2);
    const std::string sLast = "(//*[local-name()='Placemark'][*[local-name()='LookAt']])[last()]";
    EXPECT_EQ(XPath(sPath, "string(" + sLast + "//*[local-name()='heading'])"), "0.0000");
    aAt = Points(XPath(sPath, "string(" + sLast +
                                  "/*[local-name()='Point']/*[local-name()='coordinates'])"));
    ASSERT_EQ(aAt.size(), 1u);
    EXPECT_LE(std::abs(aAt[0].gpHorizontal - g.Position(4).gpHorizontal), 2);
    EXPECT_LE(std::abs(aAt[0].gpVertical - g.Position(4).gpVertical), 2);
}

TEST_F(ROUTEEXPORT, AManoeuvreAtListIndexZeroHasNoDistance)
{
    ROADGRAPH g = Corner(u"West Street", u"North Street");
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    it.Build();
    ASSERT_GT(it.lDesc.GetCount(), 0);
    // The first description made a manoeuvre with a long way before it.
    it.lDesc[0]->nRule = 0;
    it.lDesc[0]->nLength = 4321;
    it.lDesc[0]->nSymbol = 2;
    EXPORTFOLDER f;
    std::string sText = ZQReadFileText(Export(f));
    EXPECT_EQ(sText.find("After 4321 meters"), std::string::npos);
    EXPECT_EQ(CountOf(sText, "<description>"), Maneuvers() - 1);
    // The symbol picks its icon from the small strip, 56 pixels a step from the bottom.
    EXPECT_NE(sText.find("<href>diricon_small.png</href><y>2016</y><h>56</h>"), std::string::npos);
}

TEST_F(ROUTEEXPORT, NamesAreEscapedAndInUtf8)
{
    ROADGRAPH g = Corner(u"A & B <1>", u"Stra\u00dfe \"\u00e4\" \U0001F600\u7faa");
    Open(g);
    LayRoute(g, {0, 1, 2, 3, 4});
    it.Build();
    Name(0, u"Tom's <home>");
    Name(1, u"R&D");
    EXPORTFOLDER f;
    std::string sPath = Export(f);
    EXPECT_EQ(XPath(sPath, "string(/*/*[local-name()='Folder']/*[local-name()='name'])"),
              "From Tom's <home> to R&D");
    std::string sNames =
        XPath(sPath, "//*[local-name()='Placemark']/*[local-name()='name']/text()");
    EXPECT_NE(sNames.find("A &amp; B &lt;1&gt;"), std::string::npos) << sNames;
    std::string sSecond =
        XPath(sPath, "string(//*[local-name()='Placemark'][contains(*[local-name()='name'],"
                     "'Stra')]/*[local-name()='name'])");
    EXPECT_EQ(sSecond, "Stra\xc3\x9f"
                       "e \"\xc3\xa4\" \xf0\x9f\x98\x80");
    std::string sText = ZQReadFileText(sPath);
    EXPECT_NE(sText.find("\xc3\xa4"), std::string::npos);
    EXPECT_EQ(sText.find("\xe7\xbe\xaa"), std::string::npos) << "U+7FAA left out";
}

// The export takes the first free number and never writes over a file that is there, even
// one that is a link to somewhere else (which a test-then-open would have followed).
TEST_F(ROUTEEXPORT, TheNextFreeNumberIsCreatedAndNothingIsOverwritten)
{
    ROADGRAPH g = Corner(u"West Street", u"North Street");
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    it.Build();
    EXPORTFOLDER f;
    f.Put("route000.kml", "zero");
    f.Put("ROUTE001.KML", "one");
    std::string sOutside = f.Path("outside.txt");
    ASSERT_EQ(symlink(sOutside.c_str(), f.Path("route002.kml").c_str()), 0);
    Export(f, "route003.kml");
    EXPECT_EQ(ZQReadFileText(f.Path("route000.kml")), "zero");
    EXPECT_EQ(ZQReadFileText(f.Path("ROUTE001.KML")), "one");
    struct stat st;
    EXPECT_NE(lstat(sOutside.c_str(), &st), 0) << "the link's target was created";
    Export(f, "route004.kml");
}

TEST_F(ROUTEEXPORT, WithEveryNameTakenNothingIsWritten)
{
    ROADGRAPH g = Corner(u"West Street", u"North Street");
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    it.Build();
    EXPORTFOLDER f;
    for (int n = 0; n < 1000; n++) {
        char sz[32];
        snprintf(sz, sizeof sz, "route%03d.kml", n);
        f.Put(sz, "");
    }
    it.ExportKml();
    EXPECT_EQ(f.Names().size(), 1000u);
    EXPECT_EQ(ZQReadFileText(f.Path("route999.kml")), "");
}

// A start and a target on one segment draw only the part between them, in the driving
// direction, whichever way the segment's shape is stored and however it bends.
TEST_F(ROUTEEXPORT, StartAndTargetOnOneSegmentDrawOnlyTheDrivenPart)
{
    struct CASE {
        const char* szWhy;
        std::vector<std::pair<int32_t, int32_t>> aShape; // metres from junction 0
        int32_t nLength;
        bool bBackwards; // driven from junction 1 to junction 0
        int nFrom, nTo;  // metres from where the drive along the segment begins
        std::vector<std::pair<int32_t, int32_t>> aExpected; // metres from junction 0
    };
    const CASE aCases[] = {
        {"straight", {}, -1, false, 50, 200, {{50, 0}, {200, 0}}},
        {"straight, driven backwards", {}, -1, true, 50, 200, {{350, 0}, {200, 0}}},
        {"bent", {{200, 150}}, 500, false, 100, 400, {{80, 60}, {200, 150}, {320, 60}}},
        {"bent, driven backwards", {{200, 150}}, 500, true, 100, 150, {{320, 60}, {280, 90}}},
        {"the whole segment", {{200, 150}}, 500, false, 0, 500, {{0, 0}, {200, 150}, {400, 0}}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ROADGRAPH g;
        int a = g.AddArea(2);
        g.AddJunction(a, 0, 0);
        g.AddJunction(a, 400, 0);
        RGSEGMENT seg;
        seg.nFrom = 0;
        seg.nTo = 1;
        seg.nLength = c.nLength;
        seg.aShape = c.aShape;
        g.AddSegment(seg);
        Open(g);
        FINDPATHRESULT& r = algo.result;
        LayRoute(g, c.bBackwards ? std::vector<int>{1, 0} : std::vector<int>{0, 1});
        int nLength = it.GetSegmentLength(0, g.SegmentId(0));
        ASSERT_GE(nLength, c.nTo);
        r.lNodes.Clear();
        auto* pNode = new FINDPATHRESULTNODE_StartAndEndNode;
        pNode->nOffset = c.nFrom;
        pNode->nEndOffset = c.nTo;
        pNode->nStartWaypointId = 0;
        pNode->nEndWaypointId = 1;
        r.lNodes.Add(pNode);
        r.lEntries[1].nNode = 0;
        it.Build();
        EXPORTFOLDER f;
        std::vector<GEOCOORD> aLine = LinePoints(Export(f));
        ASSERT_EQ(aLine.size(), c.aExpected.size());
        GEOPROJ proj;
        proj.SetOrigin(g.Position(0).gpHorizontal, g.Position(0).gpVertical);
        for (size_t k = 0; k < aLine.size(); k++) {
            GEOCOORD expected;
            proj.FromMeters(c.aExpected[k].first, c.aExpected[k].second, &expected);
            // The ends lie at whole metres along the stored length, which on a bent segment
            // differs from the metres of its shape (on the map's grid) by one or two.
            EXPECT_LT(Metres(aLine[k], expected), 3) << k;
        }
        it.Clear();
        it.ReleaseCaches(1);
        algo.result.Clear();
    }
}

TEST_F(ROUTEEXPORTDeathTest, AnUnknownMarkerKindIsFatal)
{
    ReportFatalsOnStderr();
    ROADGRAPH g = Corner(u"West Street", u"North Street");
    Open(g);
    LayRoute(g, {0, 1, 2});
    it.Build();
    algo.result.lNodes[algo.result.lEntries[1].nNode]->nKind = 7;
    EXPORTFOLDER f;
    EXPECT_DEATH(it.ExportKml(), FatalPattern("0"));
}

GEOCOORD DemoAt(double fLon, double fLat)
{
    return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
}

TEST_F(ROUTEEXPORT, ARouteOnTheDemoMapReadsBack)
{
    mapList.Add(ZQ_DEMO_MAP, 3);
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    it.pGeoDB = pDB.get();
    ASSERT_EQ(algo.AddStartPoint(DemoAt(9.5227962, 47.1392862), nullptr, nullptr), 0);
    ASSERT_EQ(algo.AddEndPoint(DemoAt(9.510312, 47.1663397), nullptr, nullptr), 1);
    FINDPATH* p = algo.lFindPath[0];
    p->Init();
    for (int n = 0; p->Step() && n < 100000; n++) {
    }
    ASSERT_GT(it.lList.GetCount(), 10);
    EXPORTFOLDER f;
    std::string sPath = Export(f);
    EXPECT_EQ(XPath(sPath, "count(//*[local-name()='Placemark'][*[local-name()='LookAt']])"),
              std::to_string(Maneuvers()));
    std::vector<GEOCOORD> aLine = LinePoints(sPath);
    ASSERT_GE(aLine.size(), 2u);
    const GEOCOORD& start = algo.result.lWaypoints[0]->gc_RoadPos;
    const GEOCOORD& target = algo.result.lWaypoints[1]->gc_RoadPos;
    // The driven parts are measured in whole metres along the stored segment lengths, which
    // differ from the metres of the drawn shape by about one: both ends lie within that of the
    // road points the waypoints were snapped to.
    EXPECT_LT(Metres(aLine.front(), start), 1.5);
    EXPECT_LT(Metres(aLine.back(), target), 1.5);
    // The first point is the start marker's point on its segment, to the map unit.
    const FINDPATHRESULTENTRY& e = algo.result.lEntries[1];
    ASSERT_GE(e.nNode, 0);
    const FINDPATHRESULTNODE* pNode = algo.result.lNodes[e.nNode];
    ASSERT_EQ(pNode->nKind, FINDPATHRESULTNODE_KIND_START);
    GEOCOORD first;
    pDB->GetPointOnSegment(e.nFileId, DWORD(e.nJunctionId), DWORD(e.nSegmentId),
                           pNode->nOffset * 100, nullptr, &first, 0, nullptr, 0);
    EXPECT_LE(std::abs(aLine.front().gpHorizontal - first.gpHorizontal), 2);
    EXPECT_LE(std::abs(aLine.front().gpVertical - first.gpVertical), 2);
    // Consecutive points never repeat: each piece continues from the last point written.
    for (size_t k = 1; k < aLine.size(); k++)
        EXPECT_FALSE(aLine[k] == aLine[k - 1]) << k;
}

} // namespace routeexport_test
