// The main screen's command table and dispatcher: names in any case, the screen's own members
// beside them, the names without effect, the minimise step before HIDE, and the commands that
// later parts fill.
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquihost.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <cctype>
#include <set>

class MAINCOMMANDS : public VIEWTEST
{
};

TEST_F(MAINCOMMANDS, EveryNameInAnyCaseGivesItsId)
{
    std::set<int> ids;
    int nCommands = 0;
    for (const CommandTableEntry* p = MainViewCommandTable(); p->szName; p++) {
        SCOPED_TRACE(p->szName);
        EXPECT_TRUE(ids.insert(p->nId).second) << "ids are unique";
        std::string sLower = p->szName, sMixed = p->szName;
        for (size_t i = 0; i < sLower.size(); i++) {
            sLower[i] = char(tolower(sLower[i]));
            if (i % 2)
                sMixed[i] = char(tolower(sMixed[i]));
        }
        for (const std::string& s : {std::string(p->szName), sLower, sMixed})
            EXPECT_EQ(pView->GetCommandId(s.c_str()), p->nId) << s;
        nCommands += p->nId >= MainView::CMD_FIRST && p->nId <= MainView::CMD_LAST;
    }
    // 60001 to 60215 less the three unused ids 60075, 60117 and 60185.
    EXPECT_EQ(nCommands, 212);
    EXPECT_EQ(ids.count(ZQUI_EVENT_STATECHANGED), 1u);
    EXPECT_EQ(pView->GetCommandId("FINDPATH_TO"), 60003);
    EXPECT_EQ(pView->GetCommandId("findpath_to"), 60003);
    EXPECT_EQ(pView->GetCommandId("STORE_COUNRYCODE_SELECTED"), 60143);
    EXPECT_EQ(pView->GetCommandId("TMCLISTMODEL_SHOW"), 60215);
    EXPECT_EQ(pView->GetCommandId("FINDPATH_TOO"), -1);
    EXPECT_EQ(pView->GetCommandId("STORE_COUNTRYCODE_SELECTED"), -1) << "spelled as the scripts do";
}

TEST_F(MAINCOMMANDS, StateAndRunAreTheScreensOwnMembers)
{
    EXPECT_EQ(pView->GetCommandId("STATE"), ZQUI_STATE);
    EXPECT_EQ(pView->GetCommandId("run"), ZQUI_RUN);
    EXPECT_EQ(pView->GetCommandId("Hide"), ZQUI_HIDE);
    // RUN on the main screen starts the script as the screen would.
    ZQUIVAR* pFlag = IntVar("vFlag", 0);
    BuildScript(pView, "sc_set", {"0 vFlag.SET 7"});
    BuildScript(pView, "sc_caller", {"0 RUN sc_set"});
    pView->FindScript("sc_caller")->Run(nullptr, 0);
    EXPECT_EQ(pFlag->nValue, 7);
    // An id neither table has is the framework's answer: unknown below 10000.
    EXPECT_EQ(pView->Invoke(nullptr, 9999, theEmptyArgs), ZQUI_ERR_UNKNOWN_COMMAND);
    EXPECT_EQ(pView->Invoke(nullptr, 59999, theEmptyArgs), ZQUI_OK);
}

TEST_F(MAINCOMMANDS, NamesWithoutEffectAnswerZeroAndWarnNothing)
{
    IntVar("vFlag", 3);
    for (const char* sz : {"FINDPATH_SHORT", "FINDPATH_FAST", "SET_ROTATE_MODE",
                           "SET_GROUPZOOMLEVEL", "EVENT_STATECHANGED"}) {
        SCOPED_TRACE(sz);
        EXPECT_EQ(pView->Invoke(nullptr, pView->GetCommandId(sz), theEmptyArgs), ZQUI_OK);
    }
    EXPECT_EQ(pView->FindVar("vFlag")->nValue, 3);
    EXPECT_EQ(CountTrace(u"Warning"), 0);
    EXPECT_TRUE(aBoxes.empty());
}

// Every named command has its work now; an id of the table's range that no name has (a script
// cannot name it, a caller can pass it) answers 0 with one warning.
TEST_F(MAINCOMMANDS, AnIdWithoutANameAnswersZeroWithOneWarning)
{
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pView->Invoke(nullptr, 60075, theEmptyArgs), ZQUI_OK);
    EXPECT_EQ(CountTrace(u"? (60075)"), 1);
    EXPECT_TRUE(aBoxes.empty()) << "a log line, not a box in the user's way";
}

TEST_F(MAINCOMMANDS, HideRunsTheApplicationsMinimiseFirst)
{
    static std::vector<std::string> aSteps;
    aSteps.clear();
    MAINVIEWAPPHOOKS saved = theMainViewAppHooks;
    theMainViewAppHooks.pfnMinimize = [] { aSteps.push_back("minimise"); };
    ZQUIHOST host = ZQUIGetHost();
    ZQUIHOST hidden = host;
    hidden.pfnHideMainWindow = [] { aSteps.push_back("hide"); };
    ZQUISetHost(&hidden);
    EXPECT_EQ(pView->Invoke(nullptr, pView->GetCommandId("HIDE"), theEmptyArgs), ZQUI_OK);
    ZQUISetHost(&host);
    theMainViewAppHooks = saved;
    EXPECT_EQ(aSteps, (std::vector<std::string>{"minimise", "hide"}));
}

// What a command receives: the main screen's dispatcher sees the script's arguments as the
// runner made them.
class ARGSPY : public MainView
{
public:
    using MainView::MainView;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override
    {
        // The zoom command itself takes integers only: the spy keeps the real to itself.
        if (nId == 60020 && args.GetCount() == 1) {
            aSeen.push_back({args[0]->nKind, args[0]->nValue});
            return ZQUI_OK;
        }
        return MainView::Invoke(pCaller, nId, args);
    }
    std::vector<std::pair<int, int>> aSeen;
};

TEST_F(MAINCOMMANDS, ARealArgumentArrivesInFixedPoint)
{
    ARGSPY spy(&display, nullptr, "spy");
    ZQUIVAR* pReal = new ZQUIVAR;
    pReal->SetName("vReal");
    pReal->SetReal(5 * 65536 / 2);
    spy.RegisterVar(pReal);
    pReal->Release();
    BuildScript(&spy, "sc_zoom", {"0 SETMAPZOOMLEVEL vReal"});
    spy.FindScript("sc_zoom")->Run(nullptr, 0);
    ASSERT_EQ(spy.aSeen.size(), 1u);
    EXPECT_EQ(spy.aSeen[0].first, int(ZQUIVAR_REAL));
    EXPECT_EQ(spy.aSeen[0].second, 163840);
}
