/*
 * Runs short scripts against a screen and checks which variable changes follow, in what order and
 * in which period. Each script is a list of lines, a tick number and a command, handed to
 * BuildScript; Run executes tick 0 and each later clock period moves the running scripts on. The
 * fixture's watcher listens to four variables, and Seen hands over its record and empties it, so
 * an expectation covers the changes since the last call. The screen's lRunning list shows whether
 * a script is still active. Death tests at the end cover what is fatal.
 */
#include "lumora/modules/zqui/zquiscript.h"

#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/lumora/modules/zqui/zquitesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Records the value of every change of the variables it listens to.
class WATCHER : public ZQUIOBJECT
{
public:
    WATCHER() : ZQUIOBJECT(UI_OBJECT_APPSTATE) {}
    void OnVarChanged(ZQUIVAR* pVar, int) override
    {
        aSeen.push_back(std::string(pVar->UIObjectName) + "=" +
                        (pVar->isInteger() ? std::to_string(pVar->nValue) : std::string("?")));
    }
    std::vector<std::string> aSeen;
};

class ZQUISCRIPTTEST : public ZQUITEST
{
protected:
    void SetUp() override
    {
        ZQUITEST::SetUp();
        for (const char* szName : {"v1", "v2", "v3", "vLog"}) {
            ZQUIVAR* pVar = new ZQUIVAR;
            pVar->SetName(szName);
            pScreen->RegisterVar(pVar);
            pVar->AddListener(&watcher);
            // Release gives up the reference from new; the one the screen took in RegisterVar
            // keeps the variable alive, so the tests and TearDown can reach it through FindVar.
            pVar->Release();
        }
        pProbe = new PROBE(UI_OBJECT_WIDGET, "probe");
        pScreen->RegisterWidget(pProbe);
    }
    void TearDown() override
    {
        // The variables hold the address of watcher, a member of this fixture, and FindVar needs
        // the screen, so the listeners go before the base class tears down.
        for (const char* szName : {"v1", "v2", "v3", "vLog"})
            pScreen->FindVar(szName)->RemoveListener(&watcher);
        ZQUITEST::TearDown();
    }
    // Runs n periods of clock chain A.
    void Ticks(int n)
    {
        for (int i = 0; i < n; i++)
            pScreen->TickA();
    }
    int RunningEntries(ZQUISCRIPT* pScript)
    {
        int n = 0;
        for (int i = 0; i < pScreen->lRunning.GetCount(); i++)
            n += pScreen->lRunning[i] == pScript;
        return n;
    }
    std::vector<std::string> Seen()
    {
        std::vector<std::string> a = watcher.aSeen;
        watcher.aSeen.clear();
        return a;
    }

    WATCHER watcher;
    PROBE* pProbe = nullptr;
};

typedef std::vector<std::string> SEEN;

TEST_F(ZQUISCRIPTTEST, AScriptOfTickZeroEndsInsideRun)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc_once", {"0 v1.SET 7"});
    EXPECT_EQ(pScript->Run(nullptr, 0), ZQUI_OK);
    EXPECT_EQ(Seen(), SEEN({"v1=7"}));
    // Nothing is left after tick 0, so Run itself takes the script off the list and no period is
    // needed; the one reference left is the pool's.
    EXPECT_EQ(pScreen->lRunning.GetCount(), 0);
    EXPECT_EQ(pScript->RefCnt, 1);
    EXPECT_EQ(TraceCount("Run script: [sc_once]\n"), 1);
}

TEST_F(ZQUISCRIPTTEST, TicksRunInFileOrderOnePerPeriod)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 v1.SET 1", "0 v2.SET 2", "5 v3.SET 3"});
    pScript->Run(nullptr, 0);
    EXPECT_EQ(Seen(), SEEN({"v1=1", "v2=2"}));
    Ticks(4);
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(RunningEntries(pScript), 1);
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v3=3"}));
    EXPECT_EQ(RunningEntries(pScript), 0) << "finished at its last tick";
}

TEST_F(ZQUISCRIPTTEST, GotoBackLoopsWithTheGapOfTheTicks)
{
    ZQUISCRIPT* pScript =
        BuildScript(pScreen, "sc", {"2 v1.SET 2", "7 v2.SET 7", "7 GOTO 2", "7 v3.SET 99"});
    pScript->Run(nullptr, 0);
    Ticks(2);
    EXPECT_EQ(Seen(), SEEN({"v1=2"}));
    Ticks(5);
    // Tick 7, then at once tick 2 again; the command after the GOTO is skipped.
    EXPECT_EQ(Seen(), SEEN({"v2=7", "v1=2"}));
    // The jump left the counter at 2, so four periods reach tick 6 and the fifth reaches 7, where
    // the jump sets it back to 2.
    Ticks(4);
    EXPECT_TRUE(Seen().empty());
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v2=7", "v1=2"})) << "every five periods";
    EXPECT_EQ(pScript->nCurrentTick, 2);
}

// A jump to a tick that already ran in this period waits for the next one; run at once, 1 GOTO 1
// would never leave the pass.
TEST_F(ZQUISCRIPTTEST, GotoToItsOwnTickLoopsOncePerPeriod)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"1 v1.SET 1", "1 GOTO 1"});
    pScript->Run(nullptr, 0);
    for (int i = 0; i < 3; i++) {
        Ticks(1);
        EXPECT_EQ(Seen(), SEEN({"v1=1"}));
    }
    EXPECT_EQ(RunningEntries(pScript), 1);
}

// In each period tick 1 jumps to 3, which runs in the same pass; the jump back finds tick 1
// already run, so it waits and the next period starts there.
TEST_F(ZQUISCRIPTTEST, ACycleOfJumpsRunsEachTickOncePerPeriod)
{
    ZQUISCRIPT* pScript =
        BuildScript(pScreen, "sc", {"1 v1.SET 1", "1 GOTO 3", "3 v3.SET 3", "3 GOTO 1"});
    pScript->Run(nullptr, 0);
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v1=1", "v3=3"}));
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v1=1", "v3=3"}));
}

// Tick 4 has no command, so the jump only moves the counter: v1 at tick 3 is passed over and two
// periods lead from 4 to 6.
TEST_F(ZQUISCRIPTTEST, GotoToATickWithoutCommandsWaits)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 GOTO 4", "3 v1.SET 3", "6 v2.SET 6"});
    pScript->Run(nullptr, 0);
    EXPECT_EQ(pScript->nCurrentTick, 4);
    Ticks(2);
    EXPECT_EQ(Seen(), SEEN({"v2=6"}));
}

TEST_F(ZQUISCRIPTTEST, RestartingARunningScriptKeepsOneEntry)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 v1.SET 0", "2 v2.SET 2", "4 v3.SET 4"});
    pScript->Run(nullptr, 0);
    Ticks(1);
    // The script is still listed at tick 1; this sets its counter back to 0 and must not add a
    // second entry, which would move it twice per period.
    pScript->Run(nullptr, 0);
    EXPECT_EQ(RunningEntries(pScript), 1);
    EXPECT_EQ(pScript->nCurrentTick, 0);
    Seen();
    Ticks(1);
    EXPECT_TRUE(Seen().empty()) << "one tick per period: tick 1 has nothing";
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v2=2"}));
    Ticks(2);
    EXPECT_EQ(Seen(), SEEN({"v3=4"}));
    EXPECT_EQ(RunningEntries(pScript), 0);
    EXPECT_EQ(pScript->RefCnt, 1);
}

// RUN executes tick 0 of sc_child inside the parent's tick 1 and adds it to the list being walked,
// so the same pass still reaches it and runs its tick 1.
TEST_F(ZQUISCRIPTTEST, AScriptStartedDuringThePassRunsTickOneInIt)
{
    BuildScript(pScreen, "sc_child", {"0 v2.SET 0", "1 v2.SET 1"});
    ZQUISCRIPT* pParent = BuildScript(pScreen, "sc_parent", {"1 RUN sc_child"});
    pParent->Run(nullptr, 0);
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v2=0", "v2=1"}));
    EXPECT_EQ(pScreen->lRunning.GetCount(), 0);
}

TEST_F(ZQUISCRIPTTEST, AFinishedScriptRestartedLaterInThePassRunsOn)
{
    ZQUISCRIPT* pFirst = BuildScript(pScreen, "sc_first", {"0 v1.SET 0", "1 v1.SET 1"});
    ZQUISCRIPT* pSecond = BuildScript(pScreen, "sc_second", {"0 v2.SET 0", "1 RUN sc_first"});
    // The order of the starts matters: sc_first is listed first, so its tick 1 runs, and ends it,
    // before sc_second restarts it.
    pFirst->Run(nullptr, 0);
    pSecond->Run(nullptr, 0);
    Seen();
    // sc_first finishes with its tick 1; sc_second then restarts it in the same pass.
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v1=1", "v1=0"}));
    EXPECT_EQ(RunningEntries(pFirst), 1) << "the restart keeps it on the list";
    EXPECT_EQ(RunningEntries(pSecond), 0);
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v1=1"}));
    EXPECT_EQ(RunningEntries(pFirst), 0);
    EXPECT_EQ(pFirst->RefCnt, 2) << "the pool's and the RUN argument's";
}

TEST_F(ZQUISCRIPTTEST, ASubprocessKeepsItsScriptRunningUntilItEnds)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 probe.BLENDALPHA 3"});
    pScript->Run(nullptr, 0);
    EXPECT_EQ(RunningEntries(pScript), 1);
    // BLENDALPHA 3 asks for three polls: tick 0 leaves 2, the next two periods 1 and 0. No command
    // follows, so only the unfinished blend keeps the script listed.
    EXPECT_EQ(pProbe->nBlendPolls, 2) << "polled once in tick 0";
    Ticks(1);
    EXPECT_EQ(RunningEntries(pScript), 1);
    Ticks(1);
    EXPECT_EQ(pProbe->nBlendPolls, 0);
    EXPECT_EQ(RunningEntries(pScript), 0);
    for (auto& call : pProbe->aCalls)
        EXPECT_EQ(call.first, pScript) << "the script is the caller of every poll";
    EXPECT_EQ(TraceCount("Registersubprocess: Running: 0, Terminated: 0\n"), 1);
    EXPECT_EQ(TraceCount("Unregistersubprocess: Running: 1, Terminated: 0\n"), 1);

    // Stopped half way: the blend stays where it is and is polled no more.
    pScript->Run(nullptr, 0);
    pScript->Stop();
    size_t nCalls = pProbe->aCalls.size();
    Ticks(3);
    EXPECT_EQ(pProbe->aCalls.size(), nCalls);
    EXPECT_EQ(pProbe->nBlendPolls, 2);
    EXPECT_EQ(RunningEntries(pScript), 0);
}

// A pair is an object and a callback number, and the answers are indices into the running or the
// ended list. Once b and the second pair of a have ended, the running list holds only the first
// pair of a, so b taken back gets index 1 and one ended pair remains.
TEST_F(ZQUISCRIPTTEST, SubprocessRegistrationAnswers)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {});
    PROBE a, b;
    EXPECT_EQ(Registersubprocess(pScript, &a, 20000), 0) << "new: its index";
    EXPECT_EQ(Registersubprocess(pScript, &b, 20000), 1);
    EXPECT_EQ(Registersubprocess(pScript, &a, 20000), -1) << "already polled";
    EXPECT_EQ(Registersubprocess(pScript, &a, 20001), 2) << "another callback is another pair";
    EXPECT_EQ(Unregistersubprocess(pScript, &b, 20000), 0);
    EXPECT_EQ(Unregistersubprocess(pScript, &b, 20000), 0) << "already ended: its index there";
    EXPECT_EQ(Unregistersubprocess(pScript, &a, 20001), 1);
    EXPECT_EQ(Registersubprocess(pScript, &b, 20000), 1) << "an ended pair taken back";
    EXPECT_EQ(pScript->lTerminatedSub.GetCount(), 1);
    EXPECT_EQ(Unregistersubprocess(pScript, &b, 20001), -1) << "never polled";
    pScript->Stop();
    EXPECT_EQ(pScript->lRunningSub.GetCount(), 0);
    EXPECT_EQ(pScript->lTerminatedSub.GetCount(), 0);
}

TEST_F(ZQUISCRIPTTEST, ArgumentsOfEarlierStartsStay)
{
    ZQUISCRIPT* pCallee = BuildScript(pScreen, "sc_callee", {"0 v1.SET $1", "0 v2.SET $2"});
    ZQUISCRIPT* pTwo = BuildScript(pScreen, "sc_two", {"0 RUN sc_callee, 10, 20"});
    ZQUISCRIPT* pOne = BuildScript(pScreen, "sc_one", {"0 RUN sc_callee, 11"});
    pTwo->Run(nullptr, 0);
    EXPECT_EQ(Seen(), SEEN({"v1=10", "v2=20"}));
    // One argument binds only $1: 10 becomes 11, while $2 keeps the 20 of the earlier start. The
    // variables are reused, so their count stays at two.
    pOne->Run(nullptr, 0);
    EXPECT_EQ(Seen(), SEEN({"v1=11", "v2=20"}));
    EXPECT_EQ(pCallee->lLocalVars.GetCount(), 2);
    // The argument variables are the screen's, under names no file can write.
    EXPECT_NE(pScreen->FindVar(pCallee->lLocalVars[1]->UIObjectName), nullptr);
    EXPECT_LT(strlen(pCallee->lLocalVars[1]->UIObjectName), size_t(ZQUI_NAME_SIZE));
}

// The argument v2 is read each time the command runs, not once when the script starts, so tick 0
// passes 5 and tick 1 passes 6.
TEST_F(ZQUISCRIPTTEST, AVariableArgumentPassesItsCurrentValue)
{
    pScreen->FindVar("v2")->SetInteger(5);
    Seen();
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 v1.SET v2", "1 v1.SET v2"});
    pScript->Run(nullptr, 0);
    pScreen->FindVar("v2")->SetInteger(6);
    Ticks(1);
    EXPECT_EQ(Seen(), SEEN({"v1=5", "v2=6", "v1=6"}));
}

TEST_F(ZQUISCRIPTTEST, AMemberTheVariableLacksReachesTheObjectItHolds)
{
    ZQUIVAR* pHolder = new ZQUIVAR;
    pHolder->SetName("vHolder");
    pScreen->RegisterVar(pHolder);
    pHolder->Release();
    pHolder->SetObject(pProbe);
    // SHOW goes on to the probe with the script as caller. SET stays with the variable and
    // replaces what it holds, so it comes second, and the probe counts one call.
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 vHolder.SHOW", "0 vHolder.SET 3"});
    pScript->Run(nullptr, 0);
    ASSERT_EQ(pProbe->aCalls.size(), 1u);
    EXPECT_EQ(pProbe->aCalls[0].first, pScript);
    EXPECT_EQ(pProbe->aCalls[0].second, ZQUI_SHOW);
    EXPECT_EQ(pHolder->GetInteger(), 3) << "SET is the variable's own member";
}

struct CHAINCASE {
    std::vector<const char*> aLines;
    SEEN aExpected;
    const char* szWhy;
};

// RUNIF starts its third argument if the first two are equal; an ELSE form counts only if no
// earlier branch was taken. In the second case RUNIF 1, 1 holds, so ELSE_RUNIF 2, 2 is skipped
// although it is true.
TEST_F(ZQUISCRIPTTEST, ConditionalChainsRunAtMostOneBranch)
{
    BuildScript(pScreen, "s1", {"0 vLog.SET 1"});
    BuildScript(pScreen, "s2", {"0 vLog.SET 2"});
    BuildScript(pScreen, "s3", {"0 vLog.SET 3"});
    const CHAINCASE aCases[] = {
        {{"0 RUNIF 1, 2, s1", "0 ELSE_RUNIF 2, 2, s2", "0 ELSE_RUN s3"},
         {"vLog=2"},
         "the first true branch"},
        {{"0 RUNIF 1, 1, s1", "0 ELSE_RUNIF 2, 2, s2", "0 ELSE_RUN s3"},
         {"vLog=1"},
         "a held condition skips the rest"},
        {{"0 RUNIF 1, 2, s1", "0 ELSE_RUNIF 1, 2, s2", "0 ELSE_RUN s3"},
         {"vLog=3"},
         "nothing held: the ELSE_RUN"},
        {{"0 RUNIF 1, 2, s1", "0 ELSE_RUN s3"}, {"vLog=3"}, "a failed RUNIF, then ELSE_RUN"},
        {{"0 RUNIF 1, 1, s1", "0 ELSE_RUN s3"}, {"vLog=1"}, "a held RUNIF, then ELSE_RUN"},
        {{"0 RUNIFNOT 1, 1, s1", "0 ELSE_RUNIFNOT 1, 2, s2", "0 ELSE_RUN s3"},
         {"vLog=2"},
         "the NOT forms invert"},
        {{"0 RUNIF 1, 2, s1", "3 ELSE_RUN s3"},
         {"vLog=3"},
         "a chain may stretch over ticks without another command between"},
        {{"0 RUNIF L\"A\", L\"A\", s1", "0 ELSE_RUN s3"},
         {"vLog=3"},
         "two wide texts are not equal"},
        {{"0 RUNIF \"\", L\"\", s1", "0 ELSE_RUN s3"}, {"vLog=1"}, "two empty texts are equal"},
        {{"0 RUNIF 1, 1, s1", "0 RUNIF 1, 1, s2"},
         {"vLog=1", "vLog=2"},
         "a new RUNIF starts a new chain"},
    };
    int nCase = 0;
    for (const CHAINCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::string sName = "chain" + std::to_string(nCase++);
        ZQUISCRIPT* pScript = BuildScript(pScreen, sName.c_str(), c.aLines);
        pScript->Run(nullptr, 0);
        // Four periods pass tick 3, the latest tick in the table.
        Ticks(4);
        EXPECT_EQ(Seen(), c.aExpected);
        EXPECT_EQ(pScript->nLastIfSuccess == 0 || pScript->nLastIfSuccess == 1 ||
                      pScript->nLastIfSuccess == 2,
                  true);
    }
}

TEST_F(ZQUISCRIPTTEST, RunRunvarTermAndTermif)
{
    BuildScript(pScreen, "sc_x", {"0 v1.SET 1", "5 v1.SET 5"});
    BuildScript(pScreen, "page3", {"0 v2.SET 3"});
    // RUNVAR joins its two arguments into a name: "sc_" and "x" give sc_x, "page" and 3 give
    // page3. The unknown sc_none starts nothing and is no error, and the same holds for RUN with a
    // dash.
    ZQUISCRIPT* pStarter = BuildScript(pScreen, "sc_start",
                                       {"0 RUNVAR \"sc_\", \"x\"", "0 RUNVAR \"page\", 3",
                                        "0 RUNVAR \"sc_\", \"none\"", "0 RUN -"});
    pStarter->Run(nullptr, 0);
    EXPECT_EQ(Seen(), SEEN({"v1=1", "v2=3"}));
    ZQUISCRIPT* pX = pScreen->FindScript("sc_x");
    EXPECT_EQ(RunningEntries(pX), 1);

    // Names are matched without regard to case: TERM SC_X stops sc_x. Stopping sets bTerminated
    // and leaves the entry to the next pass, and v1=5 of tick 5 never comes.
    ZQUISCRIPT* pTerm = BuildScript(pScreen, "sc_term", {"0 TERM SC_X"});
    pTerm->Run(nullptr, 0);
    EXPECT_TRUE(pX->bTerminated);
    EXPECT_EQ(RunningEntries(pX), 1) << "a stopped script leaves at the next tick";
    Ticks(1);
    EXPECT_EQ(RunningEntries(pX), 0);
    Ticks(5);
    EXPECT_TRUE(Seen().empty());

    // TERMIF with two values stops the calling script; with differing values nothing.
    ZQUISCRIPT* pSelf =
        BuildScript(pScreen, "sc_self", {"0 TERMIF 1, 2", "1 TERMIF 4, 4", "2 v3.SET 2"});
    pSelf->Run(nullptr, 0);
    Ticks(3);
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(RunningEntries(pSelf), 0);
    pX->Run(nullptr, 0);
    ZQUISCRIPT* pOther = BuildScript(pScreen, "sc_other", {"0 TERMIF 4, 4, sc_x"});
    pOther->Run(nullptr, 0);
    EXPECT_TRUE(pX->bTerminated);
}

// Building the script accepts the unknown name; the first Run looks the target up, so a widget
// registered in between is found.
TEST_F(ZQUISCRIPTTEST, AnUnknownTargetIsFoundOnlyAtTheFirstStart)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"3 later.SHOW"});
    PROBE* pLater = new PROBE(UI_OBJECT_WIDGET, "later");
    pScreen->RegisterWidget(pLater); // made after the script, before it runs
    pScript->Run(nullptr, 0);
    Ticks(3);
    ASSERT_EQ(pLater->aCalls.size(), 1u);
}

class ZQUISCRIPTDeathTest : public ZQUISCRIPTTEST
{
};

TEST_F(ZQUISCRIPTDeathTest, CommandsOutOfTickOrder)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"5 v1.SET 5", "3 v1.SET 3"});
    pScript->Run(nullptr, 0);
    Ticks(4);
    // The check fails once tick 5 is reached and the next command is due at 3. EXPECT_DEATH runs
    // its statement in a child process, so the script here stays at tick 4.
    EXPECT_DEATH(Ticks(1), "cmd->when>=Tick");
}

TEST_F(ZQUISCRIPTDeathTest, AnElseWithoutAConditionBefore)
{
    BuildScript(pScreen, "s1", {});
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 v1.SET 1", "0 ELSE_RUN s1"});
    EXPECT_DEATH(pScript->Run(nullptr, 0), "ss->nLastIfSuccess < 0");
    // A condition counts only for the commands right after it: v1.SET between RUNIF and ELSE_RUNIF
    // ends the chain.
    ZQUISCRIPT* pLater =
        BuildScript(pScreen, "sc2", {"0 RUNIF 1, 1, s1", "0 v1.SET 1", "0 ELSE_RUNIF 1, 1, s1"});
    EXPECT_DEATH(pLater->Run(nullptr, 0), "ss->nLastIfSuccess < 0");
}

TEST_F(ZQUISCRIPTDeathTest, AnArgumentBeyondTheBoundOnesShowsElevenAndEnds)
{
    BuildScript(pScreen, "sc_callee", {"0 v1.SET $1", "0 v2.SET $3"});
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 RUN sc_callee, 10, 20"});
    EXPECT_DEATH({ pScript->Run(nullptr, 0); }, "err==ZQUI_OK");
    // The box comes first; in this process the script runs up to it.
    ZQUISCRIPT* pCallee = pScreen->FindScript("sc_callee");
    ZQUIARGS args(0);
    ZQUIVAR a;
    a.SetInteger(1);
    args.Add(&a);
    // The box text reaches the hook, not stderr, so the hook compares it whole and writes a marker
    // that EXPECT_EXIT can match. Set in the child process, the hook does not outlast it.
    EXPECT_EXIT(
        {
            ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t*, UINT) {
                if (std::u16string(p) == u"ZQUIERROR: Unknown script local variable referenced "
                                         u"[$3]\nScript [sc_callee] at tick 0")
                    fprintf(stderr, "box11seen\n");
                return 1;
            });
            pCallee->Run(&args, 0);
        },
        testing::ExitedWithCode(1), "box11seen");
}

TEST_F(ZQUISCRIPTDeathTest, AnUnknownTargetEndsTheFirstStart)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 nobody.SHOW"});
    EXPECT_DEATH(pScript->Run(nullptr, 0), "FALSE\nObject in script can't be resolved\nnobody");
}

TEST_F(ZQUISCRIPTDeathTest, UnknownMembersAndNamesEndTheScript)
{
    ZQUISCRIPT* pMember = BuildScript(pScreen, "sc_m", {"0 probe.FLY"});
    EXPECT_DEATH(pMember->Run(nullptr, 0), "err==ZQUI_OK");
    // v1 holds no object that SHOW could be passed on to, unlike vHolder above.
    ZQUISCRIPT* pEmpty = BuildScript(pScreen, "sc_e", {"0 v1.SHOW"});
    EXPECT_DEATH(pEmpty->Run(nullptr, 0), "err==ZQUI_OK");
    ZQUISCRIPT* pName = BuildScript(pScreen, "sc_n", {"0 v1.SET missing"});
    EXPECT_DEATH(pName->Run(nullptr, 0), "FALSE");
    ZQUISCRIPT* pGoto = BuildScript(pScreen, "sc_g", {"0 v1.SET 1"});
    // Invoked directly with an empty argument list, GOTO fails when it reads its first argument;
    // without a calling script it is fatal too.
    EXPECT_DEATH(pScreen->Invoke(pGoto, ZQUI_GOTO, theEmptyArgs), "n >= 0 && n < nCount");
    EXPECT_DEATH(pScreen->Invoke(nullptr, ZQUI_GOTO, theEmptyArgs), "sc");
}

} // namespace
