/*
 * Loads a small UI text with layers and states and checks what a change of state does: layers
 * hidden and shown, entry and exit scripts, and the queue of states to go back to. SetUp activates
 * state a and then clears the layer log and the trace, so each test sees only its own changes.
 * Tests switch directly with SetState or run single commands through Command, which wraps a line
 * in a script; Queue then turns the queue and the current state into one string.
 */
#include "lumora/modules/zqui/zquistate.h"

#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiuitesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

namespace
{

// Four TEST layers, and states over them: a (L1 L2), b (L2 L3), page3, q1..q4 (no layers).
const char* const STATES_UI = R"(<Header>
  <LAYER L1 TYPE="TEST">
  <LAYER L2 TYPE="TEST">
  <LAYER L3 TYPE="TEST">
  <LAYER L4 TYPE="TEST">
  <VAR vMark=0>
  <VAR vTicks=0>
  <VAR vName>
</Header>
<State a>
  <LAYER L1>
    <OBJ w1 SHOW>
  </LAYER>
  <LAYER L2>
  </LAYER>
  <SCRIPT init>
    0 vTicks.SET 0
    20 vTicks.SET 20
  </SCRIPT>
  <SCRIPT done>
    0 vTicks.SET 100
  </SCRIPT>
</State>
<State b>
  <LAYER L2>
  </LAYER>
  <LAYER L3>
  </LAYER>
</State>
<State page3>
</State>
<State q1>
</State>
<State q2>
</State>
<State q3>
</State>
<State q4>
</State>
)";

class ZQUISTATETEST : public UISCREENTEST
{
protected:
    void SetUp() override
    {
        UISCREENTEST::SetUp();
        Load(STATES_UI);
        pScreen->Activate("a");
        aLog.clear();
        TRACECAPTURE::aTrace.clear();
    }
    ZQUISTATE* St(const char* szName) { return pScreen->FindState(szName); }
    // Runs one command line on the screen through a script.
    void Command(const char* szLine)
    {
        // The script has no name and the caller's reference is given up below; the line is for
        // tick 0, so Run has executed it by then.
        ZQUISCRIPT* pScript = BuildScript(pScreen, nullptr, {szLine});
        pScript->Run(nullptr, 0);
        pScript->Release();
    }
    // The oldest entry comes first and the current state last, as in "q1 q2 > q3"; an empty queue
    // gives "> q1".
    std::string Queue()
    {
        std::string s;
        for (int i = 0; i < pScreen->lStateQueue.GetCount(); i++)
            s += std::string(pScreen->lStateQueue[i]->UIObjectName) + " ";
        return s + "> " + pScreen->CurrentState()->UIObjectName;
    }
};

} // namespace

TEST_F(ZQUISTATETEST, SwitchingHidesWhatIsShownThenShowsTheNewStatesLayers)
{
    pScreen->SetState(St("b"));
    // L2 belongs to both states and is still hidden along with L1 first, then shown again, so the
    // log has four entries.
    std::vector<std::string> aExpected = {"L1:23", "L2:23", "L2:22", "L3:22"};
    EXPECT_EQ(aLog, aExpected);
    EXPECT_FALSE(Layer("L1")->IsVisible());
    EXPECT_TRUE(Layer("L2")->IsVisible());
    EXPECT_TRUE(Layer("L3")->IsVisible());
    EXPECT_EQ(Var("vTicks")->nValue, 100) << "a's exit script ran";
}

TEST_F(ZQUISTATETEST, FirstActivationAttachesOnceAndOwnsTheLayersChildren)
{
    ZQUILAYER* pL1 = Layer("L1");
    EXPECT_EQ(pL1->bAttached, 1);
    EXPECT_EQ(pScreen->FindWidget("w1")->owner, static_cast<ZQUIOBJECT*>(St("a")));
    pScreen->SetState(St("b"));
    int nLayers = pScreen->pWindow->lLayers.GetCount();
    // L1 and L2 came with a, L3 with b; L4 is in no state and is not attached.
    EXPECT_EQ(nLayers, 3);
    pScreen->SetState(St("a"));
    pScreen->SetState(St("b"));
    EXPECT_EQ(pScreen->pWindow->lLayers.GetCount(), nLayers) << "attached once";
    // An event of the widget ends at the state.
    EXPECT_EQ(ZQUICallback(pScreen->FindWidget("w1"), pScreen->FindWidget("w1")->owner,
                           ZQUI_EVENT_STATECHANGED),
              ZQUI_OK);
}

TEST_F(ZQUISTATETEST, LeavingStopsTheEntryScriptAfterTheExitScriptRan)
{
    for (int i = 0; i < 10; i++)
        pScreen->TickA();
    pScreen->SetState(St("b"));
    EXPECT_EQ(Var("vTicks")->nValue, 100);
    // State a was left at tick 10; thirty more periods would pass tick 20 and set vTicks to 20 if
    // init still ran.
    for (int i = 0; i < 30; i++)
        pScreen->TickA();
    EXPECT_EQ(Var("vTicks")->nValue, 100) << "tick 20 never ran";
    EXPECT_EQ(TraceCount("Activate state: b"), 1);
}

TEST_F(ZQUISTATETEST, GetNamesTheStateAndRefusesObjectsThatShowNoValue)
{
    ZQUIARGS args(1);
    ZQUIVAR* pArg = new ZQUIVAR;
    args.Add(pArg);
    // The same argument is refilled for each case. An unknown name, or an object handed over
    // directly, even vName itself, is answered with an error; an integer, or a name that leads to
    // a layer, is fatal.
    pArg->SetString("vName");
    EXPECT_EQ(St("a")->Invoke(nullptr, ZQUI_GET, args), ZQUI_OK);
    EXPECT_STREQ(Var("vName")->szValue, "a");
    pArg->SetString("nothing");
    EXPECT_EQ(St("a")->Invoke(nullptr, ZQUI_GET, args), ZQUI_ERR_UNKNOWN_OBJECT);
    pArg->SetObject(Layer("L1"));
    EXPECT_EQ(St("a")->Invoke(nullptr, ZQUI_GET, args), ZQUI_ERR_ATTRIBUTE_TYPE)
        << "a layer has no value to show";
    pArg->SetObject(Var("vName"));
    EXPECT_EQ(St("a")->Invoke(nullptr, ZQUI_GET, args), ZQUI_ERR_ATTRIBUTE_TYPE);
    pArg->SetInteger(1);
    EXPECT_DEATH(St("a")->Invoke(nullptr, ZQUI_GET, args), "FALSE");
    pArg->SetString("vTicks");
    EXPECT_EQ(St("a")->Invoke(nullptr, ZQUI_GET, args), ZQUI_OK);
    pArg->SetString("L1");
    EXPECT_DEATH(St("a")->Invoke(nullptr, ZQUI_GET, args), "o->UIObjectType==UI_OBJECT_VAR");
}

TEST_F(ZQUISTATETEST, DeletingAStateTracesItsFullAddress)
{
    ZQUISTATE* pState = new ZQUISTATE(pScreen);
    pState->SetName("gone");
    // Formatted before the delete, as the pointer's value cannot be relied on afterwards.
    std::string sAddress = ZQFormatA("%p", static_cast<void*>(pState)).GetChars();
    delete pState;
    EXPECT_EQ(TraceCount(("Deleting State gone (" + sAddress + ")").c_str()), 1);
}

// The queue cases: the commands run in order from state q1 with an empty queue.
TEST_F(ZQUISTATETEST, StateQueueCommands)
{
    struct CASE {
        std::vector<const char*> aLines;
        const char* szQueue;
        const char* szTrace;
        const char* szWhy;
    };
    // NEXTSTATE pushes the state it leaves, STATE does not. In the fourth case the queue is q1 q2
    // with q3 current; STATE q2 keeps it, then PREVSTATE drops q2 as the current state and enters
    // q1. In the sixth SETMARKER stores the queue's length, 1; CLEARTOMARKER 1 enters the entry at
    // index 1, q2, and keeps only q1 before it.
    const CASE aCases[] = {
        {{"0 NEXTSTATE q2", "0 NEXTSTATE q3"}, "q1 q2 > q3", "QUEUE: q1, q2, ", "push twice"},
        {{"0 NEXTSTATE q2", "0 NEXTSTATE q3", "0 PREVSTATE"}, "q1 > q2", "Pop() => [q2]", "back"},
        {{"0 NEXTSTATE q2", "0 NEXTSTATE q2"}, "q1 > q2", "Push [q1]", "pushing the current"},
        {{"0 NEXTSTATE q2", "0 NEXTSTATE q3", "0 STATE q2", "0 PREVSTATE"},
         "> q1",
         "Pop() => [q1]",
         "entries of the same state are dropped"},
        {{"0 NEXTSTATE q2", "0 STATE q1", "0 PREVSTATE"},
         "> q1",
         "Pop() => [q1]",
         "the queue runs out while dropping: the state last entered stays"},
        {{"0 NEXTSTATE q2", "0 SETMARKER vMark", "0 NEXTSTATE q3", "0 NEXTSTATE q4",
          "0 CLEARTOMARKER 1"},
         "q1 > q2",
         "ClearTo(1) => [q2]  next state is: [q2]",
         "back to the marker"},
        {{"0 NEXTSTATE q2", "0 SETMARKER vMark", "0 NEXTSTATE q3", "0 CLEARTOMARKER 1, q4"},
         "q1 > q4",
         "next state is: [q4]",
         "to a given state"},
        {{"0 NEXTSTATE q2", "0 EMPTYSTATEQUEUE"}, "> q2", "Empty Queue", "emptied"},
        {{"0 STATEVAR \"page\", 3"}, "> page3", "QUEUE: ", "a state named by parts"},
        {{"0 NEXTSTATEVAR \"q\", \"4\""}, "q1 > q4", "QUEUE: q1, ", "pushed by parts"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        pScreen->lStateQueue.Clear();
        pScreen->SetState(St("q1"));
        TRACECAPTURE::aTrace.clear();
        for (const char* szLine : c.aLines)
            Command(szLine);
        EXPECT_EQ(Queue(), c.szQueue);
        EXPECT_GE(TraceCount(c.szTrace), 1);
    }
    EXPECT_EQ(Var("vMark")->nValue, 1);
}

TEST_F(ZQUISTATETEST, QueueMisuseIsFatal)
{
    pScreen->SetState(St("q1"));
    Command("0 NEXTSTATE q2");
    Command("0 STATE q1");
    // The queue ends in q1 and q1 is current, so a marker set here is refused. The expected text
    // is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(Command("0 SETMARKER vMark"), "lStateQueue\\[nCount-1\\] != pCurrentState");
    Command("0 EMPTYSTATEQUEUE");
    // With an empty queue there is nothing to pop, and for the next line no entry at index 0.
    EXPECT_DEATH(Command("0 PREVSTATE"), "pSt");
    EXPECT_DEATH(Command("0 CLEARTOMARKER 0"), "pSt");
    EXPECT_DEATH(Command("0 STATEVAR \"nos\", 1"), "sc2");
    EXPECT_DEATH(Command("0 STATE vMark"), "args\\[0\\]");
}
