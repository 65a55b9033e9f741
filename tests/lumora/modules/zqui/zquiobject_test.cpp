/*
 * Checks the base behaviour of UI objects, the texts of the error box and the defaults of the host
 * hooks. PROBE objects record the calls that reach them, so a test can link owners, invoke a
 * member and see how far the call climbed and who was named as caller. Error boxes are collected
 * by TRACECAPTURE and compared as text. The tests also hold the reference rule: an object starts
 * with one reference, goes at its last Release, and may be deleted directly only at count one,
 * except during a fatal shut-down.
 */
#include "lumora/modules/zqui/zquiobject.h"

#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/lumora/modules/zqui/zquitesting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace
{

struct LOOKUPCASE {
    const char* szName;
    int nExpected;
    const char* szWhy;
};

TEST(ZQUIOBJECT, MemberLookupIsCaselessFirstMatchThenTheBase)
{
    // 'S', 's' and '3' have the codes 83, 115 and 51, which all leave 19 when divided by 32. A
    // lookup by that remainder finds both letter cases together, but it must still compare the
    // whole name, or "3HOW" would pass for SHOW.
    static const LOOKUPCASE aCases[] = {
        {"HIDE", ZQUI_HIDE, "as in the table"},
        {"hide", ZQUI_HIDE, "small letters find the same id"},
        {"sHOW", ZQUI_SHOW, "a first letter of the other case is found"},
        {"3HOW", -1, "'3' has the remainder of 'S' modulo 32 but is another character"},
        {"SHOWX", -1, "a longer name is another name"},
        {"SHO", -1, "a prefix is another name"},
        {"UNKNOWN", -1, "neither the table nor the base knows it"},
        {"", -1, "the empty name"},
    };
    PROBE probe;
    for (const LOOKUPCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(probe.FindMember(c.szName), c.nExpected);
    }
    // The probe's table lists SHOW twice (22, then 58): the first entry wins.
    EXPECT_EQ(probe.FindMember("show"), ZQUI_SHOW);
    EXPECT_EQ(probe.FindMember(nullptr), -1);
}

TEST(ZQUIOBJECT, SharedNumberingKeepsTheFixedIds)
{
    // The numbers are written out on purpose: an entry added or removed in a way that shifts the
    // later ids shows at the next id checked here.
    EXPECT_EQ(ZQUI_GET, 1);
    EXPECT_EQ(ZQUI_SET, 2);
    EXPECT_EQ(ZQUI_HIDE, 23);
    EXPECT_EQ(ZQUI_TEXT, 58);
    EXPECT_EQ(ZQUI_ELSE_RUN, 207);
    EXPECT_EQ(ZQUI_VIEW_BOTTOM, 244);
    EXPECT_EQ(ZQUI_EVENT_STATECHANGED, 10000);
    EXPECT_EQ(ZQUI_CALLBACK_BLEND, 20000);
    EXPECT_EQ(ZQUI_CALLBACK_SPRITEANIM, 20001);
    EXPECT_EQ(ZQUI_DO_ANIM, 59001);
}

class ZQUIOBJECTINVOKE : public ZQUITEST
{
};

TEST_F(ZQUIOBJECTINVOKE, UnknownMembersGiveTwoAndEventsClimbToTheScreen)
{
    ZQUIVAR var;
    // Ids that are neither known members nor events are refused at once, with no owner needed.
    EXPECT_EQ(var.Invoke(nullptr, 5, theEmptyArgs), ZQUI_ERR_UNKNOWN_COMMAND);
    EXPECT_EQ(var.Invoke(nullptr, 9999, theEmptyArgs), ZQUI_ERR_UNKNOWN_COMMAND);

    // Builds the chain widget, layer, outer, screen, along which an event travels through the
    // owner pointers.
    PROBE widget(UI_OBJECT_WIDGET, "w"), layer(UI_OBJECT_LAYER, "l"), outer(UI_OBJECT_LAYER, "o");
    widget.owner = &layer;
    layer.owner = &outer;
    outer.owner = pScreen;
    EXPECT_EQ(widget.Invoke(&widget, ZQUI_EVENT_STATECHANGED, theEmptyArgs), ZQUI_OK);
    // Each owner on the way saw the raising widget as the caller.
    ASSERT_EQ(layer.aCalls.size(), 1u);
    EXPECT_EQ(layer.aCalls[0].first, &widget);
    EXPECT_EQ(layer.aCalls[0].second, ZQUI_EVENT_STATECHANGED);
    ASSERT_EQ(outer.aCalls.size(), 1u);
    EXPECT_EQ(outer.aCalls[0].first, &widget);

    // An owner that handles the id ends the climb.
    layer.aHandledEvents.push_back(ZQUI_EVENT_SCROLLINC);
    EXPECT_EQ(widget.Invoke(&widget, ZQUI_EVENT_SCROLLINC, theEmptyArgs), ZQUI_OK);
    // Still the one call from the first event, so the second one stopped at the layer.
    EXPECT_EQ(outer.aCalls.size(), 1u);

    // A screen accepts what reaches it; an object without owner answers 0 as well.
    EXPECT_EQ(pScreen->Invoke(nullptr, ZQUI_CALLBACK_BLEND, theEmptyArgs), ZQUI_OK);
    // 9999 is one below ZQUI_EVENT_STATECHANGED, so even the screen treats it as an unknown
    // command, not as an event to accept.
    EXPECT_EQ(pScreen->Invoke(nullptr, 9999, theEmptyArgs), ZQUI_ERR_UNKNOWN_COMMAND);
    PROBE orphan;
    EXPECT_EQ(orphan.Invoke(&orphan, ZQUI_EVENT_SCROLLDEC, theEmptyArgs), ZQUI_OK);
}

TEST_F(ZQUIOBJECTINVOKE, CallbackWithoutTargetDoesNothing)
{
    PROBE caller;
    // No target is a normal case and counts as success; the call must not fall back to the caller.
    EXPECT_EQ(ZQUICallback(&caller, nullptr, ZQUI_EVENT_STATECHANGED), ZQUI_OK);
    EXPECT_TRUE(caller.aCalls.empty());
    EXPECT_EQ(ZQUITargetLayer(nullptr), nullptr);

    PROBE target;
    EXPECT_EQ(ZQUICallback(&caller, &target, ZQUI_HIDE), ZQUI_OK);
    ASSERT_EQ(target.aCalls.size(), 1u);
    EXPECT_EQ(target.aCalls[0].first, &caller);
}

TEST(ZQUIOBJECT, TheLayerToRepaintIsTheTargetOrItsOwner)
{
    // The variable belongs directly to the screen and the widget to a layer, so the two differ in
    // whether the owner is a layer. The layer answers itself although it has an owner.
    PROBE layer(UI_OBJECT_LAYER), widget(UI_OBJECT_WIDGET), var(UI_OBJECT_VAR),
        screen(UI_OBJECT_SCREEN);
    widget.owner = &layer;
    var.owner = &screen;
    layer.owner = &screen;
    EXPECT_EQ(ZQUITargetLayer(&layer), &layer);
    EXPECT_EQ(ZQUITargetLayer(&widget), &layer);
    EXPECT_EQ(ZQUITargetLayer(&var), nullptr);
    EXPECT_EQ(ZQUITargetLayer(&screen), nullptr);
}

TEST(ZQUIOBJECT, ReleaseDestroysAtTheLastReference)
{
    // The counter lives outside the object, because it is read after the object is gone.
    int nDestroyed = 0;
    PROBE* p = new PROBE;
    p->pDestroyed = &nDestroyed;
    p->AddRef();
    EXPECT_EQ(p->RefCnt, 2);
    p->Release();
    EXPECT_EQ(p->RefCnt, 1);
    EXPECT_EQ(nDestroyed, 0);
    p->Release();
    EXPECT_EQ(nDestroyed, 1);
}

TEST(ZQUIOBJECT, NamesKeepAtMost63Characters)
{
    PROBE p;
    EXPECT_STREQ(p.UIObjectName, "");
    std::string sLong(80, 'n');
    p.SetName(sLong.c_str());
    // The remaining characters are cut off without an error. A null name, as below, clears the old
    // one.
    EXPECT_EQ(std::string(p.UIObjectName), std::string(63, 'n'));
    p.SetName(nullptr);
    EXPECT_STREQ(p.UIObjectName, "");
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others. The count is 2 at the
// delete, and the pattern is the failed condition as the check prints it.
TEST(ZQUIOBJECTDeathTest, DeletingAHeldObjectIsFatal)
{
    EXPECT_DEATH(
        {
            PROBE* p = new PROBE;
            p->AddRef();
            delete p;
        },
        "RefCnt==1");
}

struct STATUSCASE {
    int nCode;
    const char* szName;
    const char16_t* pBox;
};

class ZQUIERRORBOX : public ZQUITEST
{
};

TEST_F(ZQUIERRORBOX, EveryCodeHasItsNameAndText)
{
    // The name and the box text come from separate choices: codes 6, 7 and 8 have a name, yet
    // their box shows just the number. That number is printed unsigned, so -1 appears as
    // 4294967295.
    static const STATUSCASE aCases[] = {
        {0, "OK", u"ZQUIERROR: Code=0"},
        {1, "Unknown attribute", u"ZQUIERROR: Unknown attribute\n Name=[x1]"},
        {2, "Unknown command", u"ZQUIERROR: Unknown command\n Name=[x1]"},
        {3, "Unknown object", u"ZQUIERROR: Unknown object identifier\n Identifier=[x1]"},
        {4, "Unknown layer", u"ZQUIERROR: Unknown layer referenced\n Identifier=[x1]"},
        {5, "Unknown layer type", u"ZQUIERROR: Unknown layer type\n Typename=[x1]"},
        {6, "Unknown object type", u"ZQUIERROR: Code=6"},
        {7, "Attribute value type error", u"ZQUIERROR: Code=7"},
        {8, "Parse error", u"ZQUIERROR: Code=8"},
        {9, "Duplicate object id",
         u"ZQUIERROR: Same identifier is used for different objects\n Identifier=[x1]"},
        {10, "UNDEFINED_ERROR", u"ZQUIERROR: Code=10"},
        {11, "Unknown script local variable referenced",
         u"ZQUIERROR: Unknown script local variable referenced [$x1]"},
        {12, "UNDEFINED_ERROR", u"ZQUIERROR: Code=12"},
        {-1, "UNDEFINED_ERROR", u"ZQUIERROR: Code=4294967295"},
    };
    for (const STATUSCASE& c : aCases) {
        SCOPED_TRACE(c.nCode);
        EXPECT_STREQ(ZQUIStatusName(c.nCode), c.szName);
        ZQUIErrorInfo info = {c.nCode, u"x1", nullptr};
        ZQUIError(&info);
        // Stops here if no box was shown, since back() on an empty list is undefined.
        ASSERT_FALSE(TRACECAPTURE::aBoxes.empty());
        EXPECT_EQ(TRACECAPTURE::aBoxes.back(), std::u16string(c.pBox));
        EXPECT_EQ(TRACECAPTURE::aBoxTitles.back(), u"ZQUI error.");
    }
}

TEST_F(ZQUIERRORBOX, AScriptAddsItsNameAndTickAndIsCleared)
{
    ZQUISCRIPT* pScript = new ZQUISCRIPT(pScreen);
    pScript->SetName("sc_demo");
    ZQUIErrorInfo info = {2, u"FOO", pScript};
    ZQUIError(&info);
    // The call clears the pointer in the info but leaves the script alive, so the pointer has to
    // be set again before the second report.
    EXPECT_EQ(info.pScript, nullptr);
    EXPECT_EQ(TRACECAPTURE::aBoxes.back(),
              u"ZQUIERROR: Unknown command\n Name=[FOO]\nScript [sc_demo] at tick 0")
        << "a script that has not run shows tick 0";
    pScript->nCurrentTick = 12;
    info.pScript = pScript;
    ZQUIError(&info);
    EXPECT_EQ(TRACECAPTURE::aBoxes.back(),
              u"ZQUIERROR: Unknown command\n Name=[FOO]\nScript [sc_demo] at tick 12");
    // A name holding a format is shown as it stands.
    ZQUIErrorInfo hostile = {3, u"%s%n%d", nullptr};
    ZQUIError(&hostile);
    EXPECT_EQ(TRACECAPTURE::aBoxes.back(),
              u"ZQUIERROR: Unknown object identifier\n Identifier=[%s%n%d]");
    pScript->Release();
}

ZQHWND FakeMainWindow()
{
    // A recognisable value that is compared but has no window behind it.
    return reinterpret_cast<ZQHWND>(0x1234);
}

TEST_F(ZQUIERRORBOX, HooksAnswerTheLeastFormUntilSet)
{
    EXPECT_EQ(ZQUIMainWindow(), nullptr);
    EXPECT_EQ(IsDoubleResolution(), 0);
    EXPECT_EQ(IsPNADevice(), 0);
    EXPECT_STREQ(ZQUIReleaseText(), "");
    // Starts away from -1, so the checks prove that both coordinates were written.
    int x = 5, y = 5;
    ZQUIGetPenDownPoint(&x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    PlayUISound(0, nullptr); // nothing to play through: no crash
    ZQUIHOST host = {};
    host.pfnGetMainWindow = FakeMainWindow;
    ZQUISetHost(&host);
    EXPECT_EQ(ZQUIMainWindow(), FakeMainWindow());
    // A null host brings the defaults back, which also keeps this local host from reaching later
    // tests.
    ZQUISetHost(nullptr);
    EXPECT_EQ(ZQUIMainWindow(), nullptr);
}

} // namespace

// The shut-down that follows a fatal end (a termination signal closed its box) releases
// objects that the interrupted work still held: no second fatal "RefCnt==1".
TEST(ZQUIOBJECT, ShutDownAfterAFatalEndDeletesHeldObjectsQuietly)
{
    // The failed assertion opens a message box, the hook raises SIGTERM from inside it, and the
    // fatal end then calls the shut-down hook. "released" is printed after the delete, so finding
    // it proves that the delete came back.
    EXPECT_EXIT(
        {
            ZQOSCatchTermination();
            ZQOSSetMessageBoxHook([](const char16_t*, const char16_t*, UINT) {
                raise(SIGTERM);
                return int(ZQID_OK);
            });
            static ZQUIVAR* pHeld = new ZQUIVAR;
            pHeld->AddRef(); // a frame that will never return holds it
            ZQSetFatalShutdownHook([] {
                // The count is 2 at this point. The pointer is static so that this lambda can
                // reach it without a capture.
                delete pHeld;
                fprintf(stderr, "released\n");
            });
            ZQASSERT(1 > 2);
        },
        testing::ExitedWithCode(1), "released");
    // Outside a fatal end the check stands.
    ZQUIVAR* pVar = new ZQUIVAR;
    pVar->AddRef();
    // The delete happens in the child process. Here the object still has both references, which
    // the two calls below give back.
    EXPECT_DEATH(delete pVar, "RefCnt==1");
    pVar->Release();
    pVar->Release();
}
