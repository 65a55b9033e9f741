// The speed-camera parts of the bundled main skin: the cockpit's warning that the directions
// layer runs with a camera's fields (the limit, or "???" for none) and clears again, and the
// camera editor's steppers, which wrap round or stop at their bounds, and its switch of the
// warnings.
#include "src/view/mainview.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Loads the real skin file into a live view for each test, so the tests drive the skin's own
// scripts by name and read the outcome back from its widgets and variables.
class SPEEDCAMSKIN : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQLendProgramFolder(ZQ_APP_DIR, "speedcamskin");
        // The globals' earlier values are set aside here and put back in TearDown, so what this
        // test installs does not stay behind for tests that run later in the same process.
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr;
        pEarlierState = theState;
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        pState = new APPSTATE;
        theState = pState;
        pView = new MainView(nullptr, nullptr, "main");
        pState->RegisterSettings(pView);
        // A failure here skips the test body, but TearDown still runs; by now everything it
        // deletes has been created.
        ASSERT_EQ(pView->LoadUi("ui/main_240_320.ui"), ZQUI_OK);
    }
    void TearDown() override
    {
        // Undoes SetUp from the far end: the view goes first, while the state it was registered
        // with still exists and theState still points to it.
        pState->UnregisterSettings(pView);
        delete pView;
        theState = pEarlierState;
        delete pState;
        // The variable table is a global, not reached through pState, so it is reset on its own
        // once the view and the state are gone.
        for (int i = 0; i < APPSTATE_VARIABLE_COUNT; i++)
            APPSTATE_Variables[i].Reset();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
    }
    // Runs a script of the skin with integer or text arguments ("?" texts as texts).
    void RunScript(const char* szName, const std::vector<std::string>& aArgs = {})
    {
        ZQUISCRIPT* pScript = pView->FindScript(szName);
        // This leaves only RunScript, not the calling test, whose later expectations still run.
        ASSERT_NE(pScript, nullptr) << szName;
        ZQUIARGS args(0);
        // Keeps the pointers so that each variable is released after the script has run, not
        // before.
        std::vector<ZQUIVAR*> aVars;
        for (const std::string& s : aArgs) {
            auto* p = new ZQUIVAR;
            if (s[0] == '?')
                p->SetString(s.c_str());
            else
                p->SetInteger(std::stoi(s));
            args.Add(p);
            aVars.push_back(p);
        }
        pScript->Run(&args, 0);
        for (ZQUIVAR* p : aVars)
            p->Release();
    }
    // A missing widget also yields an empty text, so the check is what tells it from a cleared
    // one. Characters are cut to char just as in Words, which keeps the two comparable.
    std::string Text(const char* szWidget)
    {
        auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pView->FindWidget(szWidget));
        EXPECT_NE(p, nullptr) << szWidget;
        std::string s;
        for (const char16_t* q = p ? p->GetText() : nullptr; q && *q; q++)
            s += char(*q);
        return s;
    }
    // A dictionary key's text as the widgets show it (the key itself while none is loaded).
    static std::string Words(const char* szKey)
    {
        std::string s;
        for (const char16_t* q = theDictionary.Translate(szKey); q && *q; q++)
            s += char(*q);
        return s;
    }
    int Int(const char* szVar)
    {
        ZQUIVAR* p = pView->FindVar(szVar);
        EXPECT_NE(p, nullptr) << szVar;
        // A number no test expects, so a variable that is missing or holds no integer fails the
        // comparison.
        return p && p->isInteger() ? p->GetInteger() : -12345;
    }
    // The variable must exist in the view, as the result of the lookup is used directly.
    void Set(const char* szVar, int n) { pView->FindVar(szVar)->SetInteger(n); }

    MainView* pView = nullptr;
    APPSTATE* pState = nullptr;
    APPSTATE* pEarlierState = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
};

TEST_F(SPEEDCAMSKIN, TheCockpitShowsACameraAheadAndClearsItAgain)
{
    RunScript("sc_enable_speedwarning", {"0", "1", "80", "120", "50"});
    EXPECT_FALSE(Text("txt_speedcam_warn").empty());
    EXPECT_EQ(Text("txt_speedcam_limit"), "80");
    // Runs without clearing first, so the new text also has to replace the "80" still shown.
    RunScript("sc_enable_speedwarning", {"3", "0", "???", "40", "90"});
    EXPECT_EQ(Text("txt_speedcam_limit"), "???") << "a camera without a limit";
    RunScript("sc_disable_speedwarning");
    EXPECT_EQ(Text("txt_speedcam_warn"), "");
    EXPECT_EQ(Text("txt_speedcam_limit"), "");
}

TEST_F(SPEEDCAMSKIN, TheEditorsSteppersWrapOrStopAtTheirBounds)
{
    // Kind and direction go from 3 back to 0, while the limit moves by 10 and stays put at 245 and
    // at 5.
    const struct {
        const char* szVar;
        const char* szScript;
        int nFrom, nTo;
    } aCases[] = {
        {"vCamKind", "cam_kind_next", 0, 1},     {"vCamKind", "cam_kind_next", 3, 0},
        {"vCamChoice", "cam_dir_next", 2, 3},    {"vCamChoice", "cam_dir_next", 3, 0},
        {"vCamLimit", "cam_limit_more", 50, 60}, {"vCamLimit", "cam_limit_more", 245, 245},
        {"vCamLimit", "cam_limit_less", 50, 40}, {"vCamLimit", "cam_limit_less", 5, 5},
    };
    for (const auto& c : aCases) {
        // Each row sets its own start value, so no row depends on the one before.
        Set(c.szVar, c.nFrom);
        RunScript(c.szScript);
        EXPECT_EQ(Int(c.szVar), c.nTo) << c.szScript << " from " << c.nFrom;
    }
    // Set directly, without the steppers, so cam_show has to bring the values into the texts; kind
    // 2 is compared with the key "cam_kind_2".
    Set("vCamLimit", 70);
    Set("vCamKind", 2);
    Set("vCamChoice", 1);
    RunScript("cam_show");
    EXPECT_EQ(Text("txt_cam_limit"), "70");
    EXPECT_EQ(Text("txt_cam_kind"), Words("cam_kind_2"));
    EXPECT_EQ(Text("txt_cam_dir"), Words("cam_dir_1"));
}

TEST_F(SPEEDCAMSKIN, TheEditorSwitchesTheWarningsOnAndOff)
{
    // Starting with both types at 0 shows that switching on also raises them to 1.
    Set("bSpeedCamWarnEnabled", 0);
    Set("nSpeedWarnVisualType", 0);
    Set("nSpeedWarnSoundType", 0);
    RunScript("cam_warn_switch");
    EXPECT_EQ(Int("bSpeedCamWarnEnabled"), 1);
    EXPECT_EQ(Int("nSpeedWarnVisualType"), 1);
    EXPECT_EQ(Int("nSpeedWarnSoundType"), 1);
    EXPECT_EQ(Text("txt_cam_warn"), Words("cam_warn_on"));
    // The same script switches back; after this only the flag and the text are checked, not the
    // two types.
    RunScript("cam_warn_switch");
    EXPECT_EQ(Int("bSpeedCamWarnEnabled"), 0);
    EXPECT_EQ(Text("txt_cam_warn"), Words("cam_warn_off"));
}

} // namespace
