// The itinerary log: its switch, its header, one line per examined junction with the fields
// the guidance tables are tuned by, and quoting that no street name can break.
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "tests/gpslib/algorithm/itinertesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace itinerlog_test
{

// The tests rely on the order as well as the names of these 13 columns: counting from 0, they read
// field 9 as "gname" and field 10 as "street name". A column added or moved here means changing
// those indices and the expected field count of 13.
const char* const szHeader = "\"in frc\",\"in fow\",\"out frc\",\"out fow\",\"angle\",\"turn\","
                             "\"namechange\",\"length\",\"gline\",\"gname\",\"street name\","
                             "\"others\",\"props\"";

// The fields of one comma-separated line: quoted fields unquoted, doubled quotes made single.
std::vector<std::string> Fields(const std::string& sLine)
{
    // Starting with one empty field means that n commas outside quotes give n + 1 fields, so empty
    // fields count too.
    std::vector<std::string> a(1);
    bool bQuoted = false;
    for (size_t i = 0; i < sLine.size(); i++) {
        char c = sLine[i];
        if (bQuoted) {
            // This check must come before the one for a closing quote: a doubled quote adds one
            // quote and skips its partner, so "Main, ""A""" in the log reads back as Main, "A".
            if (c == '"' && i + 1 < sLine.size() && sLine[i + 1] == '"')
                a.back() += '"', i++;
            else if (c == '"')
                bQuoted = false;
            else
                a.back() += c;
        } else if (c == '"') {
            bQuoted = true;
        } else if (c == ',') {
            a.emplace_back();
        } else {
            a.back() += c;
        }
    }
    EXPECT_FALSE(bQuoted) << sLine;
    return a;
}

// Splits at each newline and leaves the newline out. Text after the last newline is not returned
// but fails the check below, since `at` then stops short of the size. Empty text passes and gives
// no lines.
std::vector<std::string> Lines(const std::string& sText)
{
    std::vector<std::string> a;
    size_t at = 0;
    for (size_t n; (n = sText.find('\n', at)) != std::string::npos; at = n + 1)
        a.push_back(sText.substr(at, n - at));
    EXPECT_EQ(at, sText.size()) << "the last line ends";
    return a;
}

// Gives each test its own program folder, so that the log written there starts out absent and goes
// away with the folder. The program folder and `theSysIni` are global, so both are put back in
// TearDown.
class ITINERLOG : public ITINERTEST
{
protected:
    void SetUp() override
    {
        ITINERTEST::SetUp();
        sFolder = ZQMakeTempDir("itinerlog");
        // The old folder has to be read before it is replaced, or TearDown would have nothing to
        // restore.
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sFolder.c_str());
    }
    void TearDown() override
    {
        delete theSysIni;
        // Without the null, the next test's call of Setting would delete the same object again.
        theSysIni = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        ZQRemoveTree(sFolder);
        ITINERTEST::TearDown();
    }
    // Replaces the global settings with a [debug] section holding only this switch; a null value
    // leaves the section without the key. Tests call it before Build or OpenLog. A failed
    // assertion here only leaves this helper, not the calling test.
    void Setting(const char* szValue)
    {
        delete theSysIni;
        theSysIni = new ZQINIREAD;
        std::string s = "[debug]\n";
        if (szValue)
            s += std::string("logitiner = \"") + szValue + "\"\n";
        ASSERT_EQ(theSysIni->Parse(s.c_str()), 1);
    }
    std::string LogPath() const { return sFolder + "/itinerlog.csv"; }
    bool LogExists() const
    {
        struct stat st;
        return stat(LogPath().c_str(), &st) == 0;
    }
    // A street east, a turn north at junction 2 with a road going on east, the streets named.
    ROADGRAPH Corner(const std::u16string& sFirst)
    {
        ROADGRAPH g;
        int a = g.AddArea(2);
        RGROAD r1, r2, r3;
        r1.asNames[0] = sFirst;
        r2.asNames[0] = u"North Street";
        r3.asNames[0] = u"Other";
        g.aAreas[0].aRoads = {r1, r2, r3};
        // Junctions are numbered in this order from 0; x runs east and y north.
        const int32_t aPoints[][2] = {{0, 0}, {400, 0}, {800, 0}, {800, 400}, {1200, 0}};
        for (const auto& p : aPoints)
            g.AddJunction(a, p[0], p[1]);
        // Each row is from, to and road, the road counted from 1 in `aRoads`. The route 0-1-2-3
        // takes roads 1, 1 and 2; the segment 2-4 on road 3 is not driven and makes junction 2 a
        // real choice.
        const int aSegments[][3] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}, {2, 4, 3}};
        for (const auto& s : aSegments) {
            RGSEGMENT seg;
            seg.nFrom = s[0];
            seg.nTo = s[1];
            seg.nRoad = s[2];
            g.AddSegment(seg);
        }
        return g;
    }
    // Counts the descriptions that carry a rule, the itinerary's own figure to compare with the
    // log's named lines.
    int Maneuvers() const
    {
        int n = 0;
        for (int k = 0; k < it.lDesc.GetCount(); k++)
            n += it.lDesc[k]->nRule != -1;
        return n;
    }

    std::string sFolder, sOldFolder;
};

TEST_F(ITINERLOG, TheSwitchDecidesWhichJunctionsAreLogged)
{
    ROADGRAPH g = Corner(u"West Street");
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    struct CASE {
        const char* szValue; // null: no key
        bool bFile;
    } aCases[] = {{nullptr, false}, {"off", false}, {"yes", false}, {"on", true}, {"full", true}};
    std::vector<std::string> aOn, aFull;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szValue ? c.szValue : "(none)");
        // Removes the log of the previous case, so that LogExists tells only of this build. In the
        // first case there is none and the failed removal does not matter.
        remove(LogPath().c_str());
        Setting(c.szValue);
        it.Build();
        EXPECT_EQ(it.pLogFile, nullptr) << "closed with the build";
        ASSERT_EQ(LogExists(), c.bFile);
        if (!c.bFile)
            continue;
        std::vector<std::string> a = Lines(ZQReadFileText(LogPath()));
        ASSERT_GE(a.size(), 1u);
        EXPECT_EQ(a[0], szHeader);
        for (size_t k = 1; k < a.size(); k++)
            EXPECT_EQ(Fields(a[k]).size(), 13u) << a[k];
        (std::string(c.szValue) == "on" ? aOn : aFull) = a;
    }
    // Every junction the rules examined is in the full log; those that got a manoeuvre
    // (whose rule is named and not "none") are missing from the other.
    int nNamed = 0;
    for (size_t k = 1; k < aFull.size(); k++) {
        std::string sRule = Fields(aFull[k])[9];
        nNamed += sRule != "-" && sRule != "none";
    }
    EXPECT_EQ(nNamed, Maneuvers());
    // At least two manoeuvres are required, because with none the comparison of the two logs would
    // hold without showing anything.
    ASSERT_GE(Maneuvers(), 2);
    // Both sizes include the header, so it cancels out: a full log of 1 + 5 lines with 2 named
    // rules would need an "on" log of 1 + 3.
    EXPECT_EQ(aOn.size() + size_t(nNamed), aFull.size());
    for (size_t k = 1; k < aOn.size(); k++) {
        std::string sRule = Fields(aOn[k])[9];
        EXPECT_TRUE(sRule == "-" || sRule == "none") << aOn[k];
    }
}

TEST_F(ITINERLOG, EachBuildReplacesTheLog)
{
    ROADGRAPH g = Corner(u"West Street");
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    Setting("full");
    it.Build();
    std::string sFirst = ZQReadFileText(LogPath());
    it.Build();
    // Equal text shows that the second build started the file afresh; appending would have doubled
    // it, header included.
    EXPECT_EQ(ZQReadFileText(LogPath()), sFirst);
    // A build without a route leaves the header alone.
    algo.result.ClearRoute();
    it.Build();
    EXPECT_EQ(ZQReadFileText(LogPath()), std::string(szHeader) + "\n");
}

// A street name with quotes and commas stays one field; a character beyond 8 bits shows as '?'.
TEST_F(ITINERLOG, QuotesInAStreetNameAreDoubled)
{
    ROADGRAPH g = Corner(u"The \"Long\", Road \u0122");
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    Setting("full");
    it.Build();
    std::string sText = ZQReadFileText(LogPath());
    // The raw text shows the doubling itself; the parsed fields below show that the comma within
    // the name does not split the line.
    EXPECT_NE(sText.find("\"The \"\"Long\"\", Road ?\""), std::string::npos) << sText;
    std::vector<std::string> a = Lines(sText);
    int nFound = 0;
    for (size_t k = 1; k < a.size(); k++) {
        std::vector<std::string> f = Fields(a[k]);
        ASSERT_EQ(f.size(), 13u) << a[k];
        nFound += f[10] == "The \"Long\", Road ?";
    }
    EXPECT_GE(nFound, 1);
}

// One line's fields from a query made by hand.
TEST_F(ITINERLOG, AJunctionsLineHoldsItsFieldsInOrder)
{
    Setting("full");
    // OpenLog and CloseLog stand in for the build here, as LogJunction is called directly. The
    // file is read only after CloseLog, when everything written has reached it.
    it.OpenLog();
    ASSERT_NE(it.pLogFile, nullptr);
    // This is the source of the "length" column, which does not come from the query.
    it.nDescLength = 345;
    GUIDANCEQUERY q;
    q.in_frc = 2;
    q.in_fow = 3;
    q.out_frc = 4;
    q.out_fow = 1;
    q.rel_angle = -90;
    q.abs_angle = 270;
    q.nNameChange = 1;
    // Appears as [3:2 left 85]: the first two values, then the side and the angle. A positive
    // angle reads left and a negative one right, as with -10 below, whose five flags become
    // "beUNiNo". The fourth and fifth values do not show in the line.
    q.lSideRoads.Add(SIDEROAD{3, 2, 85, 5, 0, 0});
    q.lSideRoads.Add(SIDEROAD{1, 6, -10, 100, 1,
                              SIDEROAD_SBIFURCATION | SIDEROAD_EBIFURCATION | SIDEROAD_UNUSABLE |
                                  SIDEROAD_SAME_AS_INCOMING | SIDEROAD_SAME_AS_OUTGOING});
    q.lInnerRoads.Add(INNERROAD{5, 7});
    q.lFlags.Add(GUIDANCE_FLAG_KEEP_LEFT);
    q.lFlags.Add(GUIDANCE_FLAG_PLURAL);
    int nRule = it.itinerConfig.FindCommandIndex("uturn");
    ASSERT_GE(nRule, 0);
    // The line number is taken from the loaded table, so the expected text still fits when rules
    // move within it.
    int nTableLine = it.itinerConfig.lGuidanceRules[nRule]->line;
    // The cases vary what the query does not fix: name change 1, 3 and 0 gives T, M and F, mode 2
    // adds [!PLURAL!] and mode 1 adds [!SKIP!] after the query's own flags.
    struct CASE {
        int nMode, nRule, nLine, nNameChange;
        std::string sExpected;
    } aCases[] = {
        {0, nRule, nRule, 1,
         "2,3,4,1,\"-90/270\",\"right\",\"T\",345," + std::to_string(nTableLine) +
             ",\"uturn\",\"Main, \"\"A\"\"\",\"[3:2 left 85][1:6 right beUNiNo -10][i5:7]\","
             "\"[keep_left][plural]\""},
        // Through a shortcut the line is negative; without a rule it is -1.
        {2, nRule, -nRule, 3,
         "2,3,4,1,\"-90/270\",\"right\",\"M\",345,-" + std::to_string(nTableLine) +
             ",\"uturn\",\"Main, \"\"A\"\"\",\"[3:2 left 85][1:6 right beUNiNo -10][i5:7]\","
             "\"[keep_left][plural][!PLURAL!]\""},
        {1, -1, 0, 0,
         "2,3,4,1,\"-90/270\",\"right\",\"F\",345,-1,\"-\",\"Main, \"\"A\"\"\","
         "\"[3:2 left 85][1:6 right beUNiNo -10][i5:7]\",\"[keep_left][plural][!SKIP!]\""},
    };
    for (CASE& c : aCases) {
        // The same query serves all cases, so the third line also shows that logging leaves no
        // [!PLURAL!] mark behind in its flags.
        q.nNameChange = c.nNameChange;
        it.LogJunction(q, u"Main, \"A\"", c.nMode, c.nRule, c.nLine, 0);
    }
    it.CloseLog();
    std::vector<std::string> a = Lines(ZQReadFileText(LogPath()));
    ASSERT_EQ(a.size(), 4u);
    for (size_t k = 0; k < 3; k++)
        EXPECT_EQ(a[k + 1], aCases[k].sExpected) << k;
}

TEST_F(ITINERLOG, WithOnAManoeuvreWritesNoLine)
{
    Setting("on");
    it.OpenLog();
    ASSERT_NE(it.pLogFile, nullptr);
    GUIDANCEQUERY q;
    // The last argument marks a junction that got a manoeuvre: this call passes 1 and must leave
    // no line, the next passes 0 and must leave one.
    it.LogJunction(q, u"Made", 0, 0, 0, 1);
    it.LogJunction(q, u"None", 0, -1, 0, 0);
    it.CloseLog();
    std::vector<std::string> a = Lines(ZQReadFileText(LogPath()));
    // The header and one junction; the street name then tells which of the two calls wrote it.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(Fields(a[1])[10], "None");
}

TEST_F(ITINERLOG, ALogThatCannotBeOpenedLeavesTheBuildAlone)
{
    ROADGRAPH g = Corner(u"West Street");
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    // A folder of that name cannot be opened as a file for writing, so opening the log fails
    // whatever rights the user has.
    ASSERT_EQ(mkdir(LogPath().c_str(), 0755), 0); // a folder stands where the log would go
    Setting("full");
    it.Build();
    EXPECT_EQ(it.pLogFile, nullptr);
    EXPECT_GE(Maneuvers(), 2);
}

} // namespace itinerlog_test
