/*
 * Checks which guidance rule answers a junction. QUERYSPEC gathers a junction's values through
 * chained calls and copies them into a GUIDANCEQUERY, while Hit and GuidanceLine write the rule
 * table as text for an ITINERCONFIG to load. FindGuidanceRule then returns the rule's id and
 * reports the answering line through its second argument; a negative line means that a shortcut
 * answered and the table was not searched. Tests that load table text load the angles first, since
 * rules name angle classes. The last test runs the same lookup on the tables in data/config.
 */
#include <gtest/gtest.h>

#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/gpslib/algorithm/guidancetesting.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"

#include <sstream>
#include <string>
#include <vector>

namespace
{

// A side road of a class, straight off to the left unless told.
SIDEROAD Side(int frc, int rel_angle = 90, int flags = 0, int fow = 3)
{
    // Class and form are swapped between the parameters and the structure, because tests vary the
    // form least often. The fifth value is the one that [side=right] reads: 0 here, so a test that
    // needs a road on the right writes out the whole structure with a 1.
    return SIDEROAD{frc, fow, rel_angle, 0, 0, flags};
}

// A junction as the rows give it: on a road of class 5 and form 3, straight on, unless told.
struct QUERYSPEC {
    // The setters change the object and return it, so a whole junction fits into one initialiser
    // of a case table.
    QUERYSPEC& In(int frc, int fow)
    {
        in_frc = frc;
        in_fow = fow;
        return *this;
    }
    QUERYSPEC& Out(int frc, int fow)
    {
        out_frc = frc;
        out_fow = fow;
        return *this;
    }
    // Replaces the list and does not append, so a second call in a chain discards the roads of the
    // first.
    QUERYSPEC& Sides(std::vector<SIDEROAD> a)
    {
        aSides = a;
        return *this;
    }
    QUERYSPEC& Inner(std::vector<INNERROAD> a)
    {
        aInner = a;
        return *this;
    }
    QUERYSPEC& Flags(std::vector<int> a)
    {
        aFlags = a;
        return *this;
    }
    // Positive angles turn left and negative ones right. Leaving out nAbs sets the heading back to
    // 0, even if an earlier call had given one.
    QUERYSPEC& Turn(int nRel, int nAbs = 0)
    {
        rel_angle = nRel;
        abs_angle = nAbs;
        return *this;
    }
    // A value of 1 satisfies the filter T but not M, 3 satisfies both, and 0 satisfies F.
    QUERYSPEC& NameChange(int n)
    {
        nNameChange = n;
        return *this;
    }
    // Works on a const spec, so a case table can stay constant and one spec can fill many queries.
    void Fill(GUIDANCEQUERY& q) const
    {
        // The lists are appended to below, so they must be emptied first. Reset leaves the road
        // fields alone, which is why the class and form of both roads are all written here.
        q.Reset();
        q.in_frc = in_frc;
        q.in_fow = in_fow;
        q.out_frc = out_frc;
        q.out_fow = out_fow;
        for (const SIDEROAD& s : aSides)
            q.lSideRoads.Add(s);
        for (const INNERROAD& r : aInner)
            q.lInnerRoads.Add(r);
        for (int f : aFlags)
            q.lFlags.Add(f);
        q.rel_angle = rel_angle;
        q.abs_angle = abs_angle;
        q.nNameChange = nNameChange;
    }

    int in_frc = 5, in_fow = 3, out_frc = 5, out_fow = 3;
    std::vector<SIDEROAD> aSides;
    std::vector<INNERROAD> aInner;
    std::vector<int> aFlags;
    int rel_angle = 0, abs_angle = 0, nNameChange = 0;
};

QUERYSPEC Query()
{
    return QUERYSPEC();
}

// A table of one rule "hit" whose only filter stands in one column.
std::string Hit(int nColumn, const std::string& sFilter)
{
    // A column without a filter accepts everything, so this one filter alone decides whether the
    // rule answers. For the same reason a line with no filters at all serves as the catch-all at
    // the end of other tables.
    return GuidanceLine("hit", {{nColumn, sFilter}});
}

// Columns 1, 2 and 3 appear below as plain numbers: the arriving road's class, its form, and the
// leaving road's class.
const int ANY_OTHER_FRC = 5, INNER_FRC = 7, PROPERTIES = 8, ANGLE = 9, NAME_CHANGE = 10;

} // namespace

// In a column with several values a filter passes if some element matches an item; with all in
// front, every element must match one. For roads of classes 3 and 6, "!3" passes because 6 is not
// 3, "all!3" fails because of the 3, and "all 6, 3" passes since each road finds its item.
TEST(GUIDANCERULES, FiltersAnswerTheirCases)
{
    // The id and the line are kept apart because lines that share a name share an id, so the id
    // alone does not tell which line matched.
    struct RULECASE {
        const char* szWhy;
        std::string sLines;
        QUERYSPEC query;
        int nId, nLine; // -1: no rule answers
    };
    const std::string sTwoNames = GuidanceLine("a", {{1, "1"}}) + GuidanceLine("b", {{1, "5"}}) +
                                  GuidanceLine("a", {{1, "2"}});
    // Special classes are negative: -100 for the start, -98 for a U-turn, -99 for the destination,
    // -95 for a via point. That is why "<5" accepts class 4 but refuses -100, while an exact "-99"
    // still matches. With chk the order of the flags counts: keep_right followed by keep_left
    // passes, the reverse fails. A failed condition in brackets makes its item not match, so for a
    // class 3 road without priority "*[priority]" fails and "!3[priority]" passes.
    const RULECASE aCases[] = {
        // No side roads: every item counts as not matching.
        {"no side roads: one negated item passes", Hit(ANY_OTHER_FRC, "!3"), Query(), 0, 0},
        {"no side roads: one negated item passes with all", Hit(ANY_OTHER_FRC, "all!3"), Query(), 0,
         0},
        {"no side roads: one plain item fails", Hit(ANY_OTHER_FRC, "3"), Query(), -1, -1},
        {"no side roads: * fails", Hit(ANY_OTHER_FRC, "*,*"), Query(), -1, -1},
        {"no side roads: a plain item fails with all", Hit(ANY_OTHER_FRC, "all3"), Query(), -1, -1},
        {"no side roads: * fails with all", Hit(ANY_OTHER_FRC, "all*"), Query(), -1, -1},
        // Comparisons never match a negative value.
        {"a comparison on the route's start", Hit(1, "<5"), Query().In(-100, 3), -1, -1},
        {"a comparison on a plain class", Hit(1, "<5"), Query().In(4, 3), 0, 0},
        {"a comparison on the destination", Hit(3, ">=-99"), Query().Out(-99, 3), -1, -1},
        {"the equal comparison holds at its end", Hit(3, "<=5"), Query(), 0, 0},
        {"the value itself matches a negative class", Hit(3, "-99"), Query().Out(-99, 3), 0, 0},
        // Side roads of classes 3 and 6.
        {"item 3 on roads 3 and 6", Hit(ANY_OTHER_FRC, "3"), Query().Sides({Side(3), Side(6)}), 0,
         0},
        {"item 3 with all on roads 3 and 6", Hit(ANY_OTHER_FRC, "all3"),
         Query().Sides({Side(3), Side(6)}), -1, -1},
        {"above 2 with all on roads 3 and 6", Hit(ANY_OTHER_FRC, "all>2"),
         Query().Sides({Side(3), Side(6)}), 0, 0},
        {"not 3 on roads 3 and 6: the second is not", Hit(ANY_OTHER_FRC, "!3"),
         Query().Sides({Side(3), Side(6)}), 0, 0},
        {"not 3 with all on roads 3 and 6", Hit(ANY_OTHER_FRC, "all!3"),
         Query().Sides({Side(3), Side(6)}), -1, -1},
        {"a list: any item of it", Hit(ANY_OTHER_FRC, "all 6, 3"),
         Query().Sides({Side(3), Side(6)}), 0, 0},
        // chk carries the plain result over the elements.
        {"chk: keep_right then keep_left", Hit(PROPERTIES, "chkkeep_left,!keep_right"),
         Query().Flags({GUIDANCE_FLAG_KEEP_RIGHT, GUIDANCE_FLAG_KEEP_LEFT}), 0, 0},
        {"chk: keep_left then keep_right", Hit(PROPERTIES, "chkkeep_left,!keep_right"),
         Query().Flags({GUIDANCE_FLAG_KEEP_LEFT, GUIDANCE_FLAG_KEEP_RIGHT}), -1, -1},
        {"chk: the plain item earlier, nothing negated after",
         Hit(PROPERTIES, "chkkeep_left,!keep_right"),
         Query().Flags({GUIDANCE_FLAG_KEEP_LEFT, GUIDANCE_FLAG_PLURAL}), 0, 0},
        {"chk: no element matches", Hit(PROPERTIES, "chkkeep_left,!keep_right"),
         Query().Flags({GUIDANCE_FLAG_PLURAL}), -1, -1},
        {"a flag without prefix", Hit(PROPERTIES, "plural"),
         Query().Flags({GUIDANCE_FLAG_KEEP_LEFT, GUIDANCE_FLAG_PLURAL}), 0, 0},
        // Special classes.
        {"via answers an arrival at a via point", Hit(3, "via"), Query().Out(-95, 3), 0, 0},
        {"via is not the destination", Hit(3, "via"), Query().Out(-99, 3), -1, -1},
        {"goal answers the destination", Hit(3, "goal"), Query().Out(-99, 3), 0, 0},
        {"uturn", Hit(1, "uturn"), Query().In(-98, 3), 0, 0},
        {"start", Hit(1, "start"), Query().In(-100, 3), 0, 0},
        // Name change.
        {"T matches 1", Hit(NAME_CHANGE, "T"), Query().NameChange(1), 0, 0},
        {"T matches 3", Hit(NAME_CHANGE, "t"), Query().NameChange(3), 0, 0},
        {"T does not match 0", Hit(NAME_CHANGE, "T"), Query(), -1, -1},
        {"M matches 3", Hit(NAME_CHANGE, "M"), Query().NameChange(3), 0, 0},
        {"M does not match 1", Hit(NAME_CHANGE, "M"), Query().NameChange(1), -1, -1},
        {"F matches 0", Hit(NAME_CHANGE, "F"), Query(), 0, 0},
        {"F does not match 1", Hit(NAME_CHANGE, "false"), Query().NameChange(1), -1, -1},
        {"F does not match 3", Hit(NAME_CHANGE, "F"), Query().NameChange(3), -1, -1},
        // Lines and ids.
        {"the first line of a name", sTwoNames, Query().In(1, 3), 0, 0},
        {"another name between", sTwoNames, Query().In(5, 3), 1, 1},
        {"the second line of a name answers the first's id", sTwoNames, Query().In(2, 3), 0, 2},
        {"no line answers", sTwoNames, Query().In(3, 3), -1, -1},
        // The road's own values.
        {"inc: a side road of the arriving class", Hit(ANY_OTHER_FRC, "inc"),
         Query().In(2, 3).Sides({Side(4), Side(2)}), 0, 0},
        {"inc: no side road of it", Hit(ANY_OTHER_FRC, "inc"), Query().In(2, 3).Sides({Side(4)}),
         -1, -1},
        {"out: the arriving road's form is the leaving one's", Hit(2, "out"),
         Query().In(5, 7).Out(5, 7), 0, 0},
        {"out: a form that differs", Hit(2, "!out"), Query().In(5, 7).Out(5, 2), 0, 0},
        // Side-road conditions.
        {"a condition on the right road", Hit(ANY_OTHER_FRC, "3[side=right]"),
         Query().Sides({SIDEROAD{3, 3, -90, 0, 1, 0}}), 0, 0},
        {"a condition that fails", Hit(ANY_OTHER_FRC, "3[side=right]"), Query().Sides({Side(3)}),
         -1, -1},
        {"text behind the closing bracket is ignored", Hit(ANY_OTHER_FRC, "3[side=right]7"),
         Query().Sides({SIDEROAD{3, 3, -90, 0, 1, 0}}), 0, 0},
        {"conditions without a closing bracket", Hit(ANY_OTHER_FRC, "3[side=right"),
         Query().Sides({Side(3)}), -1, -1},
        {"a failed condition makes * fail", Hit(ANY_OTHER_FRC, "*[priority]"),
         Query().Sides({Side(3)}), -1, -1},
        {"a failed condition makes a negated item not match", Hit(ANY_OTHER_FRC, "!3[priority]"),
         Query().Sides({Side(3)}), 0, 0},
        {"two conditions", Hit(ANY_OTHER_FRC, "*[priority;angle=left]"),
         Query().Sides({Side(3, 30, SIDEROAD_PRIORITY)}), 0, 0},
        {"two conditions, one fails", Hit(ANY_OTHER_FRC, "*[priority;angle=right]"),
         Query().Sides({Side(3, 30, SIDEROAD_PRIORITY)}), -1, -1},
        {"the road's form", Hit(ANY_OTHER_FRC, "*[fow=1]"), Query().Sides({Side(3, 90, 0, 1)}), 0,
         0},
        {"the road's form differs", Hit(ANY_OTHER_FRC, "*[fow!=1]"),
         Query().Sides({Side(3, 90, 0, 1)}), -1, -1},
        {"an inner road's form", Hit(INNER_FRC, "2[fow=5]"), Query().Inner({INNERROAD{2, 5}}), 0,
         0},
        {"an inner road's other form", Hit(INNER_FRC, "2[fow=5]"), Query().Inner({INNERROAD{2, 4}}),
         -1, -1},
        {"the same road as the arriving one", Hit(ANY_OTHER_FRC, "*[name=inc]"),
         Query().Sides({Side(3, 90, SIDEROAD_SAME_AS_INCOMING)}), 0, 0},
        {"not the same road as the leaving one", Hit(ANY_OTHER_FRC, "*[name!=out]"),
         Query().Sides({Side(3, 90, SIDEROAD_SAME_AS_OUTGOING)}), -1, -1},
        {"usable and permitted", Hit(ANY_OTHER_FRC, "*[usable;permitted]"),
         Query().Sides({Side(3)}), 0, 0},
        {"restricted", Hit(ANY_OTHER_FRC, "*[restricted]"),
         Query().Sides({Side(3, 90, SIDEROAD_RESTRICTED)}), 0, 0},
        {"an end of bifurcation", Hit(ANY_OTHER_FRC, "*[ebifurcation]"),
         Query().Sides({Side(3, 90, SIDEROAD_EBIFURCATION)}), 0, 0},
        {"a road that continues the arriving one", Hit(ANY_OTHER_FRC, "*[cont]"),
         Query().In(2, 3).Out(5, 3).Sides({Side(1, 0)}), 0, 0},
        {"a road that does not", Hit(ANY_OTHER_FRC, "*[!cont]"),
         Query().In(2, 3).Out(5, 3).Sides({Side(1, 0)}), -1, -1},
        // The angle column.
        {"a left turn", Hit(ANGLE, "left"), Query().Turn(90), 0, 0},
        {"straight on is no left turn", Hit(ANGLE, "left"), Query().Turn(10), -1, -1},
        {"an absolute class reads the heading", Hit(ANGLE, "north"), Query().Turn(90, 10), 0, 0},
        {"all filters of a line must pass",
         GuidanceLine("hit", {{1, "5"}, {ANGLE, "left"}}) + GuidanceLine("other", {}),
         Query().Turn(10), 1, 1},
    };
    for (const RULECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A new config for each case, so that no rule of an earlier table can answer.
        ITINERCONFIG config;
        LoadAnglesText(config, szTestAngles);
        LoadGuidanceText(config, szGuidanceHeader + c.sLines);
        GUIDANCEQUERY q;
        c.query.Fill(q);
        // A marker value that no case expects as an answer, which makes an untouched nLine
        // recognisable.
        int nLine = -7;
        EXPECT_EQ(config.FindGuidanceRule(q, &nLine), c.nId);
        // When no rule answers, the lookup must leave the caller's line as it was, so -7 is
        // expected and the -1 in the table is not compared.
        EXPECT_EQ(nLine, c.nId < 0 ? -7 : c.nLine);
    }
}

TEST(GUIDANCERULES, ShortcutsAnswerStraightOnWithoutTheTable)
{
    // EXPECT_DEATH compares its pattern with what the dying process writes to stderr, so fatal
    // messages have to be sent there.
    ReportFatalsOnStderr();
    struct SHORTCUTCASE {
        const char* szWhy;
        QUERYSPEC query;
        int nId, nLine;
    };
    // These two are const because the cases build on them. Each case wraps them in QUERYSPEC(...)
    // to get a copy, since the setters change the object they are called on.
    const QUERYSPEC motorway = Query().In(0, 1).Out(0, 1);
    const QUERYSPEC road = Query().In(5, 2).Out(5, 2);
    // The motorway cases turn by 90 degrees, which the table would answer with "left", id 1; an
    // answer of 2 therefore proves that the table was passed over. Flags -84 and -83 still allow
    // the shortcut, but -86 does not. On ordinary roads the two forms must be equal and 2 or 3,
    // and the classes equal: 7 still qualifies, 8 does not. A side road of class 9 at 90 degrees
    // does no harm, but one of class 7, or one at 5 degrees, sends the lookup to the table.
    const SHORTCUTCASE aCases[] = {
        {"a motorway: the shortcut, whatever the table says", QUERYSPEC(motorway).Turn(90), 2, -2},
        {"a motorway with a crossing mark", QUERYSPEC(motorway).Turn(90).Flags({-84, -83}), 2, -2},
        {"a motorway with another flag", QUERYSPEC(motorway).Turn(90).Flags({-84, -86}), 1, 1},
        {"a motorway beside a motorway", QUERYSPEC(motorway).Turn(90).Sides({Side(0, 90, 0, 1)}), 1,
         1},
        {"a motorway beside a road with a flag",
         QUERYSPEC(motorway).Turn(90).Sides({Side(9, 90, SIDEROAD_PRIORITY)}), 1, 1},
        {"a motorway of another class", QUERYSPEC(motorway).In(1, 1).Turn(90), 1, 1},
        {"straight on along a road", QUERYSPEC(road).Turn(10).Sides({Side(9, 90)}), 2, -2},
        {"along a road of form 3", Query().In(7, 3).Out(7, 3).Turn(-20), 2, -2},
        {"a road of class 8", Query().In(8, 3).Out(8, 3), 2, 2},
        {"a road of another form", Query().In(5, 4).Out(5, 4), 2, 2},
        {"forms that differ", Query().In(5, 2).Out(5, 3), 2, 2},
        {"classes that differ", Query().In(5, 2).Out(4, 2), 2, 2},
        {"beside an important road", QUERYSPEC(road).Sides({Side(7, 90)}), 2, 2},
        {"beside a road straight ahead", QUERYSPEC(road).Sides({Side(9, 5)}), 2, 2},
        {"a turn beyond straight on", QUERYSPEC(road).Turn(30), 1, 1},
    };
    ITINERCONFIG config;
    LoadAnglesText(config, szTestAngles);
    // The order gives ids 0, 1 and 2. The catch-all has to stand last, because the first line that
    // passes answers.
    LoadGuidanceText(config, szGuidanceHeader + GuidanceLine("dest", {{3, "goal"}}) +
                                 GuidanceLine("left", {{ANGLE, "left"}}) +
                                 GuidanceLine("none", {}));
    // Looked up in the loaded angles, so it must come after them, and before ComputeShortcuts and
    // the lookups that decide whether a turn counts as straight on.
    config.nStraightAngleId = config.GetAngleId("straight");
    config.ComputeShortcuts();
    EXPECT_EQ(config.opt_highway_id, 2);
    EXPECT_EQ(config.opt_straight_id, 2);
    EXPECT_EQ(config.nOptHighwayLine, 2);
    EXPECT_EQ(config.nOptStraightLine, 2);
    for (const SHORTCUTCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        GUIDANCEQUERY q;
        c.query.Fill(q);
        int nLine = -7;
        EXPECT_EQ(config.FindGuidanceRule(q, &nLine), c.nId);
        EXPECT_EQ(nLine, c.nLine);
    }
    // Answers that differ are a broken table.
    ITINERCONFIG differ;
    LoadAnglesText(differ, szTestAngles);
    // The second line takes arriving roads of form 1. A motorway therefore answers id 1 and an
    // ordinary road falls through to id 2, but the two shortcuts must share one id.
    LoadGuidanceText(differ, szGuidanceHeader + GuidanceLine("dest", {{3, "goal"}}) +
                                 GuidanceLine("motorway", {{2, "1"}}) + GuidanceLine("none", {}));
    EXPECT_DEATH(differ.ComputeShortcuts(), FatalPattern("opt_straight_id == opt_highway_id"));
}

TEST(GUIDANCERULES, IsContinuation)
{
    // n is the index in the query's side roads of the road being judged; the remaining side roads
    // are what it is weighed against.
    struct CONTINUATIONCASE {
        const char* szWhy;
        QUERYSPEC query;
        int n;
        int nExpected;
    };
    // The limits are tried from both sides. A side road at -40 degrees can continue the arriving
    // one, at 41 it cannot; with the plural flag the other roads may lie up to 45 degrees off, and
    // 46 is too far. A lower class number is more important: arriving on class 2, the class 1 road
    // ahead continues it while the way out is 5 and the other road 6, but not once either of those
    // is a 2 as well.
    const CONTINUATIONCASE aCases[] = {
        {"a road off by more than 40 degrees never continues",
         Query().In(3, 3).Out(5, 3).NameChange(1).Sides({Side(0, 41, SIDEROAD_SAME_AS_INCOMING)}),
         0, 0},
        {"the arriving road itself where the name changes",
         Query().In(3, 3).Out(1, 3).NameChange(1).Sides({Side(3, -40, SIDEROAD_SAME_AS_INCOMING)}),
         0, 1},
        {"plural with every other road ahead",
         Query()
             .In(3, 3)
             .Out(1, 3)
             .Flags({GUIDANCE_FLAG_PLURAL})
             .Sides({Side(3, 10), Side(0, -45)}),
         0, 1},
        {"plural with another road off to the side",
         Query().In(3, 3).Out(1, 3).Flags({GUIDANCE_FLAG_PLURAL}).Sides({Side(3, 10), Side(0, 46)}),
         0, 0},
        {"more important than the way out and every other road",
         Query().In(2, 3).Out(5, 3).Sides({Side(6, 90), Side(1, 0)}), 1, 1},
        {"another road as important", Query().In(2, 3).Out(5, 3).Sides({Side(2, 90), Side(1, 0)}),
         1, 0},
        {"the way out as important", Query().In(2, 3).Out(2, 3).Sides({Side(1, 0)}), 0, 0},
    };
    // No tables are loaded, because the answer comes from the query's own values.
    ITINERCONFIG config;
    for (const CONTINUATIONCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        GUIDANCEQUERY q;
        c.query.Fill(q);
        EXPECT_EQ(config.IsContinuation(q, c.n), c.nExpected);
    }
}

TEST(GUIDANCERULES, NamesAndTheQueryReset)
{
    EXPECT_EQ(FlagFromName("keep_left"), -86);
    EXPECT_EQ(FlagFromName("last_right_cross"), -83);
    EXPECT_EQ(FlagFromName("sbifurcation"), -91);
    // An unknown name gives 0, which cannot be mistaken for a flag as the flags are negative.
    // "keep" is the beginning of two real names, so this also shows that the whole name has to
    // match.
    EXPECT_EQ(FlagFromName("keep"), 0);
    // The distinction matters to the prefix all, which is fatal on a column that holds a single
    // value.
    EXPECT_TRUE(GUIDANCERULE::IsMultipleValueFilter(GUIDANCERULE::any_other_frc));
    EXPECT_TRUE(GUIDANCERULE::IsMultipleValueFilter(GUIDANCERULE::properties));
    EXPECT_FALSE(GUIDANCERULE::IsMultipleValueFilter(GUIDANCERULE::out_fow));
    EXPECT_FALSE(GUIDANCERULE::IsMultipleValueFilter(GUIDANCERULE::angle));

    GUIDANCEQUERY q;
    q.lSideRoads.Add(Side(3));
    q.lInnerRoads.Add(INNERROAD{1, 2});
    q.lFlags.Add(-86);
    q.nWaypoint = 2;
    q.nSide = 1;
    q.in_frc = 4;
    q.Reset();
    // Counts cannot be negative, so a sum of 0 means that all three lists are empty.
    EXPECT_EQ(q.lSideRoads.GetCount() + q.lInnerRoads.GetCount() + q.lFlags.GetCount(), 0);
    EXPECT_EQ(q.nWaypoint, -1);
    EXPECT_EQ(q.nSide, 0);
    EXPECT_EQ(q.in_frc, 4) << "the road fields are the filler's";

    ITINERCONFIG config;
    LoadAnglesText(config, szTestAngles);
    // The bracket behind a name sets the rule's kind and is cut off together with the spaces, so
    // "a b[r]" is stored as "ab". The last two lines, one starting with a semicolon and one
    // without a name, must produce no rule.
    LoadGuidanceText(
        config, szGuidanceHeader + GuidanceLine("a b[r]", {}) + GuidanceLine("c[re]", {}) +
                    GuidanceLine("d[u]", {}) + GuidanceLine("e[p]", {}) + GuidanceLine("f[s]", {}) +
                    GuidanceLine("g", {}) + ";h,*,*,*,*,*,*,*,*,*,*\n" + ",*,*,*,*,*,*,*,*,*,*\n");
    ASSERT_EQ(config.lGuidanceRules.GetCount(), 6);
    EXPECT_STREQ(config.lGuidanceRules[0]->name, "ab");
    // The suffixes r, re, u, p and s give the kinds 1 to 5 in that order, and the sixth rule has
    // none: for i = 5 the formula gives 6 % 6 = 0.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(config.lGuidanceRules[i]->rule_spec, (i + 1) % 6);
    EXPECT_EQ(config.FindCommandIndex("ab"), 0);
    EXPECT_EQ(config.FindCommandIndex("g"), 5);
    EXPECT_EQ(config.FindCommandIndex("h"), -1);
}

TEST(GUIDANCERULES, AnUnreadableCodeIsFatal)
{
    ReportFatalsOnStderr();
    // code replaces the compiled filters of one rule, and sPattern is the message the lookup must
    // die with.
    struct CODECASE {
        const char* szWhy;
        std::vector<uint8_t> code;
        std::string sPattern;
    };
    const CODECASE aCases[] = {
        {"no filter type", {12, 5}, "guidance error in line 1: invalid filter"},
        {"a filter cut short", {0, 210}, "guidance error in line 1: invalid filter"},
        {"a list without its end", {4, 206, 3}, "guidance error in line 1: invalid filter"},
        {"inc where it means nothing",
         {0, 159},
         "guidance error in line 1: inc used in invalid filter"},
        {"out where it means nothing",
         {2, 160},
         "guidance error in line 1: out used in invalid filter"},
        {"a list end with no list",
         {0, 207},
         FatalPattern("list_mode || rule->code[c]!=GUIDANCERULE::listop::list_end")},
        {"all on a single value",
         {0, 208, 3},
         FatalPattern("GUIDANCERULE::IsMultipleValueFilter(filter)")},
    };
    for (const CODECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ITINERCONFIG config;
        LoadAnglesText(config, szTestAngles);
        LoadGuidanceText(config, szGuidanceHeader + GuidanceLine("a", {{1, "3"}}) +
                                     GuidanceLine("b", {{1, "4"}}));
        GUIDANCERULE* pRule = config.lGuidanceRules[1];
        // The buffer is exchanged with the same allocator family that the rule uses, so that it
        // can later be released in the normal way. The length must be changed with it, as the
        // cases that are cut short depend on where the code ends.
        ZQFree(pRule->code);
        pRule->code = static_cast<uint8_t*>(ZQMalloc(c.code.size()));
        memcpy(pRule->code, c.code.data(), c.code.size());
        pRule->nCodeLength = int(c.code.size());
        GUIDANCEQUERY q;
        int nLine = 0;
        // The lookup dies in a child process, so the loop carries on with the next case.
        EXPECT_DEATH(config.FindGuidanceRule(q, &nLine), c.sPattern);
    }
}

TEST(GUIDANCERULES, TheShippedTablesLoad)
{
    // Load writes guidance.dat beside the tables it reads. Working on copies keeps that file out
    // of the source folder, and finding it below shows that it was really written.
    TABLEFOLDER folder;
    for (const char* szName : {"angles.csv", "guidance.csv", "lights.csv"}) {
        std::string sText = ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/data/config/" + szName);
        // An unreadable table stops the test here under its own name, before Load can fail in a
        // less obvious way.
        ASSERT_FALSE(sText.empty()) << szName;
        folder.Put(std::string("config/") + szName, sText);
    }
    ITINERCONFIG config;
    config.Load();
    // Id 0 belongs to the first rule of the table, which is not the one for driving straight on.
    EXPECT_NE(config.opt_highway_id, 0);
    EXPECT_EQ(config.opt_highway_id, config.opt_straight_id);
    // The id also serves as an index into the rule list.
    EXPECT_STREQ(config.lGuidanceRules[config.opt_highway_id]->name, "none");
    EXPECT_NE(folder.Read("config/guidance.dat"), "");

    std::istringstream lights(folder.Read("config/lights.csv"));
    std::string sLine;
    int nNamed = 0;
    while (std::getline(lights, sLine)) {
        // If a line has no comma, find returns npos and substr takes the whole line as the name.
        std::string sName = sLine.substr(0, sLine.find(','));
        if (sName.empty())
            continue;
        // Every name in the lights table has to be a rule's name as well, so renaming a rule in
        // one table means renaming it in the other.
        EXPECT_GE(config.FindCommandIndex(sName.c_str()), 0) << sName;
        nNamed++;
    }
    // Without this an empty or nameless table would pass, since the loop would have checked
    // nothing.
    EXPECT_GT(nNamed, 0);

    struct SHIPPEDCASE {
        const char* szWhy;
        QUERYSPEC query;
        const char* szRule;
        int nRuleSpec;
    };
    // Form 4 on one side only is what separates entering a roundabout, kind 1, from leaving it,
    // kind 2; with form 4 on both sides the answer is "none". The angles keep their sign rule: 90
    // is a left turn and -30 a slight right one.
    const SHIPPEDCASE aCases[] = {
        {"straight on along the road", Query(), "none", 0},
        {"straight on onto another road", Query().Out(4, 3).NameChange(1), "straight", 0},
        {"a left turn", Query().Turn(90).NameChange(1), "turn_left", 0},
        {"a slight right turn", Query().Turn(-30), "turn_slight_right", 0},
        {"a sharp left turn", Query().Turn(150), "turn_sharp_left", 0},
        {"the destination", Query().Out(-99, 3).Turn(90), "destination", 0},
        {"a via point", Query().Out(-95, 3), "via_point", 0},
        {"a U-turn", Query().In(-98, 3).Turn(-179), "uturn", 0},
        {"into a roundabout", Query().Out(5, 4).Turn(-40), "roundabout", 1},
        {"out of a roundabout", Query().In(5, 4).Turn(40), "roundabout_exit", 2},
        {"round the roundabout", Query().In(5, 4).Out(5, 4).Turn(40), "none", 0},
        {"off the motorway", Query().In(0, 1).Out(1, 5).Turn(-30), "exit_motorway", 0},
        {"onto the motorway", Query().In(2, 5).Out(0, 1).Turn(20), "enter_motorway", 0},
        {"keep left at a fork", Query().Flags({GUIDANCE_FLAG_KEEP_LEFT}).Turn(10), "keep_left", 0},
        {"keep right at a fork", Query().Flags({GUIDANCE_FLAG_KEEP_RIGHT}), "keep_right", 0},
    };
    for (const SHIPPEDCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        GUIDANCEQUERY q;
        c.query.Fill(q);
        int nLine = 0;
        int id = config.FindGuidanceRule(q, &nLine);
        // Stops before the lines below use the answer, because without a matching rule nLine would
        // still be 0 and point to an unrelated line.
        ASSERT_GE(id, 0);
        const GUIDANCERULE* pLine = config.lGuidanceRules[nLine < 0 ? -nLine : nLine];
        // The answering line may be a later one of its name, so its stored id is compared and not
        // its position.
        EXPECT_EQ(pLine->id, id);
        EXPECT_STREQ(pLine->name, c.szRule);
        EXPECT_EQ(pLine->rule_spec, c.nRuleSpec);
    }
}
