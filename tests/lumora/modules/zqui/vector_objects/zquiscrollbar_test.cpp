/*
 * Tests scroll bars in two forms: one with a track and a thumb, which holds a position, and one
 * with arrows alone, which sends events and keeps no position. Values arrive by script, through a
 * bound variable or from the pen, and the tests follow them to nCurrentValue, to the logged sounds
 * and events and to the thumb's visibility. Pen and tick handlers are called directly on the bar,
 * with time taken from the shared nNow. Many expected numbers follow from the fixture's picture
 * sizes, so pictures and cases have to change together.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using LOG = std::vector<std::string>;

// A vertical bar: a track of 10 x 200 with end zones of 10 and a thumb of 10 x 20, so the
// thumb travels 160 pixels; a horizontal one of 200 x 10 with no end zones.
class ZQUISCROLLBAR : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        nNow = 5000;
        Picture("ui/vtrack.bmp", 10, 200, [](int, int) -> uint32_t { return 0x0000F8; });
        Picture("ui/vthumb.bmp", 10, 20, [](int, int) -> uint32_t { return 0xF80000; });
        Picture("ui/htrack.bmp", 200, 10, [](int, int) -> uint32_t { return 0x0000F8; });
        Picture("ui/hthumb.bmp", 20, 10, [](int, int) -> uint32_t { return 0xF80000; });
        // Six phases of 10 lines, three for the up arrow and then three for the down arrow.
        Picture("ui/arrows.bmp", 16, 60,
                [](int, int y) -> uint32_t { return uint32_t(y / 10) * 0x30; });
        LoadWidgets(R"(    <VSCROLLBAR vs X=10 Y=20 BMP="vtrack.bmp" SPRIND="vthumb.bmp" ENDSIZE=10
      ONCHANGE='PLAYSOUND "change"'>
    <HSCROLLBAR hs X=50 Y=20 BMP="htrack.bmp" SPRIND="hthumb.bmp">
    <VSCROLLBAR va X=300 Y=20 BMP="arrows.bmp" VBARMODE=1>)",
                    "", "  <VAR vOut=0>");
        // Events of these two bars go to the log as "event:" entries; the horizontal bar is not
        // recorded.
        Record(S());
        Record(S("va"));
        aLog.clear();
    }
    ZQUI_VECTOR_SCROLLBAR* S(const char* sz = "vs") { return W<ZQUI_VECTOR_SCROLLBAR>(sz); }
    void Tap(const char* sz, int dx, int dy)
    {
        ZQUI_VECTOR_SCROLLBAR* s = S(sz);
        s->OnPenDown(s->nScreenX + dx, s->nScreenY + dy);
        s->OnPenUp(s->nScreenX + dx, s->nScreenY + dy);
    }
};

} // namespace

TEST_F(ZQUISCROLLBAR, ValueChangesAndReportsOnlyInsideTheRange)
{
    struct CASE {
        const char* szValue;
        int nPosition;
        LOG aLog;
    };
    // The order matters: the second 500 finds the value already set, and -3 has to undo a valid
    // position. A value outside 0..1000 gives position -1, no report and a hidden thumb.
    const CASE aCases[] = {
        {"1001", -1, {}},
        {"500", 500, {"sound:change", "event:10000"}},
        {"500", 500, {"sound:change", "event:10000"}}, // the same value reports again
        {"-3", -1, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szValue);
        aLog.clear();
        Command((std::string("0 vs.VALUE ") + c.szValue).c_str());
        EXPECT_EQ(S()->nCurrentValue, c.nPosition);
        EXPECT_EQ(aLog, c.aLog);
        Render();
        EXPECT_EQ(!(S()->pThumb->Flags & INVISIBLE), c.nPosition >= 0);
    }
}

TEST_F(ZQUISCROLLBAR, PossibleValuesMapValuesToPositions)
{
    // Commas, blanks and tabs all separate the values. Three values make the positions 0 to 2.
    Command("0 vs.POSSIBLEVALUES \"10, 20\t30\"");
    EXPECT_EQ(S()->nMinValue, 0);
    EXPECT_EQ(S()->nMaxValue, 2);
    struct CASE {
        int nValue, nPosition, nGet;
    };
    // A value goes to the first listed one that is not below it: 15 goes to 20 at position 1.
    // Beyond the last, 99 stays at 30, and GET returns the listed value, not the position.
    for (const CASE& c : {CASE{15, 1, 20}, CASE{99, 2, 30}, CASE{-5, 0, 10}, CASE{20, 1, 20}}) {
        SCOPED_TRACE(c.nValue);
        Command(("0 vs.VALUE " + std::to_string(c.nValue)).c_str());
        EXPECT_EQ(S()->nCurrentValue, c.nPosition);
        Command("0 vs.GET \"vOut\"");
        EXPECT_EQ(Var("vOut")->nValue, c.nGet);
    }
    // A group variable gets the position; our own write is not read back as a value.
    ZQUIVAR* pRef = new ZQUIVAR;
    pRef->SetObject(Var("vOut"));
    ZQUIARGS args(0);
    args.Add(pRef);
    S()->Invoke(nullptr, ZQUI_GROUP, args);
    args.Clear();
    pRef->Release();
    Command("0 vs.VALUE 30");
    // The variable receives position 2, not the value 30. If that 2 were read back as a value it
    // would map to 10 at position 0, and the check below would fail.
    EXPECT_EQ(Var("vOut")->nValue, 2);
    EXPECT_EQ(S()->nCurrentValue, 2);
    Var("vOut")->SetInteger(12);
    // 12 is nearer to 10 but still goes up to 20, at position 1.
    EXPECT_EQ(S()->nCurrentValue, 1) << "a value from outside is mapped";
}

TEST_F(ZQUISCROLLBAR, ZonesStepByUnitAndBlock)
{
    Render();
    struct CASE {
        int dy, nAfter;
        const char* szEvent;
    };
    // Thumb at 10 + 500 * 160 / 1000 = 90: track above is 10..89, below 110..189.
    const CASE aCases[] = {
        {5, 490, "event:10002"},
        {195, 499, "event:10001"},
        {50, 449, "event:10002"},
        {150, 498, "event:10001"},
    };
    Command("0 vs.VALUE 500");
    S()->nCurrentValue = 500;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.dy);
        aLog.clear();
        Tap("vs", 5, c.dy);
        EXPECT_EQ(S()->nCurrentValue, c.nAfter);
        // The report of the new value comes before the event that tells the direction.
        EXPECT_EQ(aLog[1], "event:10000");
        EXPECT_EQ(aLog[2], c.szEvent);
    }
    // A negative increment is a count of positions.
    ZQUIVAR* v = new ZQUIVAR;
    // -196608 is -3 * 65536, which stands for three positions: the tap below moves 498 to 501.
    v->SetReal(-196608);
    ZQUIARGS args(0);
    args.Add(v);
    S()->Invoke(nullptr, ZQUI_UNITINCREMENT, args);
    args.Clear();
    v->Release();
    Tap("vs", 5, 195);
    EXPECT_EQ(S()->nCurrentValue, 501);
}

TEST_F(ZQUISCROLLBAR, HeldArrowsRepeatEvery150Ms)
{
    Command("0 vs.VALUE 500");
    S()->OnPenDown(S()->nScreenX + 5, S()->nScreenY + 195);
    // The first step comes with the press itself, before any time has passed.
    EXPECT_EQ(S()->nCurrentValue, 509);
    std::vector<int> aSteps;
    for (int t = 0; t < 500; t += 10) {
        nNow += 10;
        int nBefore = S()->nCurrentValue;
        S()->Tick();
        if (S()->nCurrentValue != nBefore)
            aSteps.push_back(int(nNow - 5000));
    }
    // 160 is the first 10 ms tick past 150, and the wait starts again from there, which gives 320
    // and 480 and not 300 and 450.
    EXPECT_EQ(aSteps, (std::vector<int>{160, 320, 480}));
    // The point lies off the bar, yet the release still ends the hold.
    S()->OnPenUp(0, 0);
    EXPECT_EQ(S()->nPressed, 0);
    // A horizontal arrow zone tapped with the pen steps once.
    Command("0 hs.ENDSIZE 10");
    Command("0 hs.VALUE 100");
    S("hs")->OnPenDown(S("hs")->nScreenX + 2, S("hs")->nScreenY + 5);
    EXPECT_EQ(S("hs")->nCurrentValue, 90);
    nNow += 1000;
    // No release was sent, and a full second later the tick still does not repeat the step.
    S("hs")->Tick();
    EXPECT_EQ(S("hs")->nCurrentValue, 90);
}

TEST_F(ZQUISCROLLBAR, DragMovesTheThumbWithThePen)
{
    Command("0 vs.VALUE 500");
    Render();
    // At 500 the thumb covers 90 to 109 of the bar, so 95 grabs it and does not hit the track.
    int x = S()->nScreenX + 5, y = S()->nScreenY + 95;
    EXPECT_EQ(S()->OnPenDown(x, y), 1);
    EXPECT_TRUE(Lay()->bMoveCaptured);
    S()->OnPenDrag(x, y + 16); // 1001 * 64 / 160 * 16 / 64 = 100
    EXPECT_EQ(S()->nCurrentValue, 600);
    // A drag far past either end stops at the limits of the range, 1000 and 0.
    S()->OnPenDrag(x, y + 500);
    EXPECT_EQ(S()->nCurrentValue, 1000);
    S()->OnPenDrag(x, y - 500);
    EXPECT_EQ(S()->nCurrentValue, 0);
}

TEST_F(ZQUISCROLLBAR, NoUsableGeometryNoThumbNoDrag)
{
    struct CASE {
        const char* szSetup;
        int nValue;
    };
    const CASE aCases[] = {
        {"0 vs.MAX 0", 0},      // one value
        {"0 vs.ENDSIZE 95", 0}, // 200 - 20 - 190 < 0
        {"0 vs.MIN 600", 500},  // left outside the range
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szSetup);
        // Undoes the case before. The value has to be set while the range is still 0..1000,
        // because the last case then moves the minimum above it.
        Command("0 vs.MIN 0");
        Command("0 vs.MAX 1000");
        Command("0 vs.ENDSIZE 10");
        Command(("0 vs.VALUE " + std::to_string(c.nValue)).c_str());
        Command(c.szSetup);
        S()->StateChanged();
        Render();
        EXPECT_FALSE(!(S()->pThumb->Flags & INVISIBLE));
        EXPECT_EQ(S()->OnPenDown(S()->nScreenX + 5, S()->nScreenY + 100), 0);
        // The refused press took no capture, so it is set by hand here; the 0 from OnPenDrag is
        // then due to the geometry and not to a missing capture.
        Lay()->SetMoveCapture(S(), S()->nScreenX + 5, S()->nScreenY + 100);
        EXPECT_EQ(S()->OnPenDrag(S()->nScreenX + 5, S()->nScreenY + 150), 0);
        Lay()->ReleaseMoveCapture();
    }
}

TEST_F(ZQUISCROLLBAR, ArrowModeSendsOnlyEventsAndShowsPhases)
{
    Render();
    ZQUI_VECTOR_SCROLLBAR* a = S("va");
    EXPECT_EQ(a->nContentW, 16);
    // Two arrows of 10 lines, one above the other: the upper is hit at y 0 to 9, the lower at 10
    // to 19.
    EXPECT_EQ(a->nContentH, 20);
    ASSERT_TRUE(a->pUpSpr && a->pDownSpr);
    EXPECT_EQ(a->pUpSpr->nPhase, 0);
    EXPECT_EQ(a->pDownSpr->nPhase, 3);
    aLog.clear();
    a->OnPenDown(a->nScreenX + 5, a->nScreenY + 15);
    // The press sends the direction event and a sound, but no value event, and the position stays
    // at -1.
    EXPECT_EQ(aLog, (LOG{"event:10001", "sound:1"}));
    EXPECT_EQ(a->nCurrentValue, -1);
    Render();
    EXPECT_EQ(a->pDownSpr->nPhase, 4);
    a->bDecEnabled = 0;
    a->OnPenUp(0, 0);
    // The field was written directly, so the bar has to be told before Render shows the disabled
    // phase.
    a->StateChanged();
    Render();
    EXPECT_EQ(a->pUpSpr->nPhase, 2);
    EXPECT_EQ(a->pDownSpr->nPhase, 3);
    EXPECT_EQ(a->OnPenDown(a->nScreenX + 5, a->nScreenY + 5), 0) << "a disabled arrow";
}
