/*
 * Drives sprite widgets through script commands, ticks and pen input, and checks the resulting
 * widget and picture state. The fixture loads a screen with one three-phase picture shared by
 * several widgets, plus one widget without a picture. Commands change the widget, Render carries
 * the change to the picture, and TickA advances running scripts, so the tests read picture fields
 * after the step that updates them. Sounds, events and the close request are compared through
 * aLog.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using LOG = std::vector<std::string>;

class ZQUISPRITEWIDGET : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        // The suffix #3 splits the 30 rows into three phases of 10, so the sprite shows 40 x 10
        // and only phase 0 is red.
        Picture("ui/three.bmp", 40, 30,
                [](int, int y) -> uint32_t { return y < 10 ? 0xFF0000 : 0x00FF00; });
        LoadWidgets(R"(    <SPRITE sp BMP="three.bmp#3" X=10 Y=10>
    <SPRITE none X=100 Y=100>
    <SPRITE click BMP="three.bmp#3" X=10 Y=100 ONCLICK='PLAYSOUND "click"'>
    <SPRITE release BMP="three.bmp#3" X=10 Y=150 ONRELEASE='PLAYSOUND "release"'>
    <SPRITE bare BMP="three.bmp#3" X=10 Y=200>
    <SPRITE below BMP="three.bmp#3" X=10 Y=200 ONCLICK='PLAYSOUND "below"'>)");
        // Entries made while loading must not count in a test's comparison.
        aLog.clear();
    }
    ZQUI_VECTOR_SPRITE* S(const char* szName = "sp") { return W<ZQUI_VECTOR_SPRITE>(szName); }
};

} // namespace

TEST_F(ZQUISPRITEWIDGET, AnimationRunsAnimTimeStepsAfterTheFirst)
{
    for (int nTime : {0, 5}) {
        SCOPED_TRACE(nTime);
        Command(("0 sp.ANIMTIME " + std::to_string(nTime)).c_str());
        ZQUISCRIPT* pScript = BuildScript(pScreen, nullptr, {"0 sp.ANIMATE \"spin\""});
        pScript->Run(nullptr, 0);
        EXPECT_EQ(S()->nAnimCounter, 1u) << "the first step comes with ANIMATE";
        int nCallbacks = 1;
        // The count starts at 1 for the step taken inside Run. With ANIMTIME 5 there are 6 steps
        // and a seventh callback that ends the animation; the bound of 20 keeps a never-ending one
        // from hanging the test.
        while (S()->bAnimating && nCallbacks < 20) {
            pScreen->TickA();
            nCallbacks++;
        }
        EXPECT_EQ(nCallbacks, nTime + 2) << "steps, then one callback that ends it";
        EXPECT_EQ(S()->nPhase, 0);
        pScreen->TickA();
        EXPECT_FALSE(pScript->bRunning) << "nobody polls any more";
        pScript->Release();
    }
    // Long enough that the animation is still running when the second ANIMATE comes one tick
    // later. A restart would put the counter back to 1.
    Command("0 sp.ANIMTIME 50");
    ZQUISCRIPT* pScript =
        BuildScript(pScreen, nullptr, {"0 sp.ANIMATE \"spin\"", "1 sp.ANIMATE \"spin\""});
    pScript->Run(nullptr, 0);
    pScreen->TickA();
    EXPECT_EQ(S()->nAnimCounter, 2u) << "ANIMATE while running restarts nothing";
    Command("0 sp.STOPANIM");
    EXPECT_FALSE(S()->bAnimating);
    pScreen->TickA();
    EXPECT_FALSE(pScript->bRunning);
    pScript->Release();
}

TEST_F(ZQUISPRITEWIDGET, NextAndPreviousPhaseWrap)
{
    std::vector<int> aPhases;
    for (const char* szMember : {"NEXTPHASE", "NEXTPHASE", "NEXTPHASE", "PREVPHASE", "PREVPHASE"}) {
        Command((std::string("0 sp.") + szMember).c_str());
        Render();
        aPhases.push_back(S()->pPicture->nPhase);
    }
    // Three phases wrap both ways: 2 goes on to 0, and 0 goes back to 2.
    EXPECT_EQ(aPhases, (std::vector<int>{1, 2, 0, 2, 1}));
}

TEST_F(ZQUISPRITEWIDGET, WithoutAPictureMembersDoNothing)
{
    for (const char* szLine : {"0 none.ANIMATE \"spin\"", "0 none.NEXTPHASE", "0 none.PREVPHASE",
                               "0 none.STOPANIM", "0 none.SIZEX 5", "0 none.ALPHA 3"}) {
        SCOPED_TRACE(szLine);
        ZQUISCRIPT* pScript = BuildScript(pScreen, nullptr, {szLine});
        // A missing picture is no script error: the command reports ZQUI_OK and has no effect, so
        // even ALPHA 3 leaves the widget at 32.
        EXPECT_EQ(pScript->Run(nullptr, 0), ZQUI_OK);
        EXPECT_FALSE(S("none")->bAnimating);
        pScript->Release();
    }
    EXPECT_EQ(S("none")->nPhase, 0);
    EXPECT_EQ(S("none")->nAlpha, 32);
}

TEST_F(ZQUISPRITEWIDGET, SizeIsAtMostThePictures)
{
    struct CASE {
        const char* szCommand;
        int nWidth, nHeight;
    };
    // The rows build on each other: the width of 12 set in the third stays for the SIZEY rows. -1
    // asks for the full width. The height is limited by all 30 rows of the bitmap, not by the 10
    // of one phase.
    const CASE aCases[] = {
        {"0 sp.SIZEX 500", 40, 10}, {"0 sp.SIZEX -1", 40, 10}, {"0 sp.SIZEX 12", 12, 10},
        {"0 sp.SIZEY 25", 12, 25},  {"0 sp.SIZEY 99", 12, 30},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szCommand);
        Command(c.szCommand);
        EXPECT_EQ(S()->pPicture->SizeX, c.nWidth);
        EXPECT_EQ(S()->pPicture->SizeY, c.nHeight);
    }
    S()->pPicture->Unload();
    S()->pPicture->Load();
    EXPECT_EQ(S()->pPicture->SizeX, 12) << "the forced size survives a reload";
    EXPECT_EQ(S()->pPicture->SizeY, 30);
}

TEST_F(ZQUISPRITEWIDGET, PenAnswersByScripts)
{
    struct CASE {
        const char* szName;
        int x, y;
        LOG aDown;
        int nDownResult;
        LOG aUp;
    };
    // A widget with either pen script takes the pen, so release returns 1 on Down though its sound
    // comes only on Up. Without a script, bare sees the event first and the pen goes on to below,
    // which lies at the same place and answers.
    const CASE aCases[] = {
        {"click", 20, 105, {"sound:click"}, 1, {"event:10000"}},
        {"release", 20, 155, {"event:10000"}, 1, {"sound:release"}},
        {"bare", 20, 205, {"event:10000", "sound:below"}, 1, {"event:10000"}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Record(S(c.szName));
        Record(S("below"));
        aLog.clear();
        EXPECT_EQ(Down(c.x, c.y), c.nDownResult);
        EXPECT_EQ(aLog, c.aDown);
        aLog.clear();
        Up(c.x, c.y);
        EXPECT_EQ(aLog, c.aUp);
    }
}

TEST_F(ZQUISPRITEWIDGET, ZoomAndRotationOfThePicture)
{
    Command("0 sp.ZOOM 2048");
    Render();
    // 1024 is 1:1, so 2048 doubles the 40 x 10 phase, and the content comes out one pixel larger
    // each way: 81 x 21.
    EXPECT_EQ(S()->nContentW, 81);
    EXPECT_EQ(S()->nContentH, 21);
    EXPECT_EQ(S()->pPicture->Flags & RZ_MASK, RZ_ZOOMED);
    // Degrees in 16.16 fixed point. The field is written directly, so the test has to report the
    // state change itself before Render.
    S()->nRotate = 90 * 65536;
    S()->StateChanged();
    Render();
    EXPECT_EQ(S()->pPicture->Flags & RZ_MASK, RZ_ROTOZOOMED);
    EXPECT_EQ(S()->pPicture->nZoom, 1024u) << "a rotated sprite is drawn at 1:1";
}

TEST_F(ZQUISPRITEWIDGET, ExitClosesTheProgram)
{
    Command("0 sp.EXIT");
    EXPECT_EQ(aLog, LOG({"close"}));
}
