// States and scripts that switch to or start each other at once: entry scripts that change
// state at their tick 0, scripts that RUN themselves or each other from their own tick. None
// may recurse without end; a cycle of state changes that never settles is a clear fatal end.
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "tests/lumora/modules/zqui/zquiuitesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class ZQUISTATELOOP : public UISCREENTEST
{
protected:
    std::string Entered()
    {
        std::string s;
        for (const std::string& sLine : TRACECAPTURE::aTrace) {
            if (sLine.rfind("Activate state: ", 0) == 0)
                s += sLine.substr(16, sLine.find('\n') - 16) + " ";
        }
        return s;
    }
    int Count(const char* szEntry)
    {
        int n = 0;
        for (const std::string& s : aLog)
            n += s == szEntry;
        return n;
    }
};

// The two states of the report, written as a user would.
const char* const PINGPONG_UI = R"(<Header></Header>
<State a>
  <SCRIPT init>
    0 NEXTSTATE b
  </SCRIPT>
</State>
<State b>
  <SCRIPT init>
    0 NEXTSTATE a
  </SCRIPT>
</State>
)";

} // namespace

TEST_F(ZQUISTATELOOP, StatesThatSwitchToEachOtherAtOnceEndWithAMessageNamingThem)
{
    Load(PINGPONG_UI);
    EXPECT_EXIT(pScreen->Activate(nullptr), testing::ExitedWithCode(1),
                "states switch to each other without end(.|\n)*a -> b -> a -> b");
}

TEST_F(ZQUISTATELOOP, ChangesAskedForWhileEnteringFollowInOrderAfterTheEntry)
{
    Load(R"(<Header>
  <LAYER L1 TYPE="TEST">
  <LAYER L2 TYPE="TEST">
</Header>
<State a>
  <SCRIPT init>
    0 NEXTSTATE b
    0 L1.SHOW
  </SCRIPT>
  <SCRIPT done>
    0 L2.SHOW
  </SCRIPT>
</State>
<State b>
  <SCRIPT init>
    0 STATE c
  </SCRIPT>
</State>
<State c></State>
)");
    pScreen->Activate("a");
    EXPECT_EQ(Entered(), "a b c ");
    // a's entry script finished its tick before a was left; a's exit script ran on leaving;
    // then entering b hid what was shown.
    std::vector<std::string> aExpected = {"L1:22", "L2:22", "L1:23", "L2:23"};
    EXPECT_EQ(aLog, aExpected);
    ASSERT_EQ(pScreen->lStateQueue.GetCount(), 1);
    EXPECT_STREQ(pScreen->lStateQueue[0]->UIObjectName, "a") << "pushed when b was entered";
    EXPECT_STREQ(pScreen->CurrentState()->UIObjectName, "c");
}

// 64 changes at once settle; one more is the cycle's end.
TEST_F(ZQUISTATELOOP, SettleBoundIsSixtyFourChangesAtOnce)
{
    for (int nStates : {64, 65}) {
        SCOPED_TRACE(nStates);
        std::string sUi = "<Header></Header>\n";
        for (int i = 0; i < nStates; i++) {
            sUi += "<State s" + std::to_string(i) + ">";
            if (i + 1 < nStates)
                sUi += "\n<SCRIPT init>\n0 STATE s" + std::to_string(i + 1) + "\n</SCRIPT>\n";
            sUi += "</State>\n";
        }
        pScreen->Deactivate();
        Load(sUi);
        if (nStates == 64) {
            pScreen->Activate(nullptr);
            EXPECT_STREQ(pScreen->CurrentState()->UIObjectName, "s63");
        } else {
            EXPECT_EXIT(pScreen->Activate(nullptr), testing::ExitedWithCode(1),
                        "64 changes at once(.|\n)*s62 -> s63");
        }
    }
}

// A cycle with a clock period between its changes is an animation, not a fault.
TEST_F(ZQUISTATELOOP, ChangesOnePeriodApartRunOnWithoutEnd)
{
    Load(R"(<Header></Header>
<State a>
  <SCRIPT init>
    1 STATE b
  </SCRIPT>
</State>
<State b>
  <SCRIPT init>
    1 STATE a
  </SCRIPT>
</State>
)");
    pScreen->Activate(nullptr);
    for (int i = 0; i < 300; i++)
        pScreen->TickA();
    EXPECT_STREQ(pScreen->CurrentState()->UIObjectName, "a");
    // A state entered during a clock pass has its entry script ticked in the same pass.
    EXPECT_GE(TraceCount("Activate state: "), 301);
}

TEST_F(ZQUISTATELOOP, ScriptThatRunsItselfAtTickZeroRestartsAtTheNextPeriod)
{
    Load(R"(<Header>
  <LAYER L1 TYPE="TEST">
</Header>
<State a>
  <SCRIPT init>
    0 L1.SHOW
    0 RUN a_init
    0 L1.HIDE
  </SCRIPT>
</State>
)");
    pScreen->Activate(nullptr);
    // The RUN finishes as a command; the rest of the tick is skipped, as after a GOTO.
    EXPECT_EQ(Count("L1:22"), 1);
    EXPECT_EQ(Count("L1:23"), 0);
    ZQUISCRIPT* pInit = pScreen->FindScript("a_init");
    ASSERT_NE(pInit, nullptr);
    ASSERT_EQ(pScreen->lRunning.GetCount(), 1) << "one entry, still running";
    EXPECT_EQ(pScreen->lRunning[0], pInit);
    for (int i = 0; i < 5; i++)
        pScreen->TickA();
    EXPECT_EQ(Count("L1:22"), 6) << "once per period";
    EXPECT_EQ(Count("L1:23"), 0);
    EXPECT_EQ(pScreen->lRunning.GetCount(), 1);
}

TEST_F(ZQUISTATELOOP, ScriptsThatRunEachOtherAtTickZeroTakeTurnsPerPeriod)
{
    Load(R"(<Header>
  <LAYER L1 TYPE="TEST">
  <LAYER L2 TYPE="TEST">
</Header>
<State a>
  <SCRIPT x>
    0 L1.SHOW
    0 RUN y
  </SCRIPT>
  <SCRIPT y>
    0 L2.SHOW
    0 RUN x
  </SCRIPT>
  <SCRIPT init>
    0 RUN x
  </SCRIPT>
</State>
)");
    pScreen->Activate(nullptr);
    EXPECT_EQ(Count("L1:22"), 1);
    EXPECT_EQ(Count("L2:22"), 1);
    for (int i = 0; i < 4; i++)
        pScreen->TickA();
    // x restarts each period and starts y afresh, which asks for x again.
    EXPECT_EQ(Count("L1:22"), 5);
    EXPECT_EQ(Count("L2:22"), 5);
}

// A restart from outside the script's own tick still runs tick 0 at once.
TEST_F(ZQUISTATELOOP, RestartFromOutsideRunsTickZeroAtOnce)
{
    Load(R"(<Header>
  <LAYER L1 TYPE="TEST">
</Header>
<State a>
  <SCRIPT s>
    0 L1.SHOW
    5 L1.HIDE
  </SCRIPT>
</State>
)");
    pScreen->Activate(nullptr);
    ZQUISCRIPT* pScript = pScreen->FindScript("s");
    ASSERT_NE(pScript, nullptr);
    pScript->Run(nullptr, 0);
    pScreen->TickA();
    pScript->Run(nullptr, 0);
    EXPECT_EQ(Count("L1:22"), 2);
    for (int i = 0; i < 4; i++)
        pScreen->TickA();
    EXPECT_EQ(Count("L1:23"), 0) << "tick 5 counts from the restart";
    pScreen->TickA();
    EXPECT_EQ(Count("L1:23"), 1);
}
