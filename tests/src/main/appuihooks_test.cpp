/*
 * Checks the hooks the application gives the interface library: the name of each sound type, when
 * a sound is played or held back, the double-resolution answer and the release text. Played sounds
 * are observed through the system trace, which a hook collects in a shared list. The hooks, the
 * screen pointer and the globals are process-wide, so the tests put them back when done.
 */
#include "src/main/appuihooks.h"

#include "gpslib/globals/appglobals.h"
#include "lumora/base/tools/zqiniread.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::u16string> aTrace;
void RecordTrace(const char16_t* p)
{
    aTrace.push_back(p);
}

struct SOUNDCASE {
    int nType;
    const char* szExpected; // null: no sound
};

TEST(APPUIHOOKS, EveryInterfaceSoundTypeHasItsName)
{
    static const SOUNDCASE aCases[] = {
        {0, "!button"},  {1, "!button"},   {2, "!button"},  {3, "!key"},       {13, "!key"},
        {4, "!invalid"}, {18, "!invalid"}, {5, "!success"}, {6, "!success"},   {7, nullptr},
        {8, "!checkon"}, {9, "!checkoff"}, {10, "!radio"},  {11, "!ding"},     {12, "!ding"},
        {15, "!ding"},   {16, "!ding"},    {14, "!back"},   {17, "!mapclick"}, {19, nullptr},
        {-1, nullptr},
    };
    for (const SOUNDCASE& c : aCases) {
        SCOPED_TRACE(c.nType);
        if (c.szExpected)
            EXPECT_STREQ(AppUISoundName(c.nType), c.szExpected);
        else
            EXPECT_EQ(AppUISoundName(c.nType), nullptr);
    }
}

TEST(APPUIHOOKS, SuppressedSoundsLetOnlyTheInvalidOneThrough)
{
    ZQSCREEN screen(nullptr, "s");
    // The test's screen is a local object, so the previous pointer must return before it goes out
    // of scope.
    ZQSCREEN* pPrevious = theScreen;
    aTrace.clear();
    ZQOSSetTraceHook(RecordTrace);
    theScreen = nullptr;
    AppPlayUISound(0, nullptr);
    EXPECT_TRUE(aTrace.empty()) << "no screen of the application: nothing plays";
    theScreen = &screen;
    AppPlayUISound(0, nullptr);
    // Type 7 has no name and leaves no trace line.
    AppPlayUISound(7, nullptr);
    // A name passed in replaces the type's own: "alarm" is traced, not "!invalid".
    AppPlayUISound(4, "alarm");
    // Type 8 is swallowed and type 4 still plays; type 9 plays too, since the flag is back at 0 by
    // then without the test clearing it.
    bSuppressUISound = 1;
    AppPlayUISound(8, nullptr);
    AppPlayUISound(4, nullptr);
    AppPlayUISound(9, nullptr);
    EXPECT_EQ(bSuppressUISound, 0);
    EXPECT_EQ(aTrace, std::vector<std::u16string>(
                          {u"PlayUISound: !button\n", u"PlayUISound: alarm\n",
                           u"PlayUISound: !invalid\n", u"PlayUISound: !checkoff\n"}));
    ZQOSSetTraceHook(nullptr);
    theScreen = pPrevious;
}

TEST(APPUIHOOKS, DoubleResolutionFollowsTheDisplaySize)
{
    AppRegisterUiHooks(240, 320);
    EXPECT_EQ(IsDoubleResolution(), 0);
    AppRegisterUiHooks(480, 640);
    EXPECT_EQ(IsDoubleResolution(), 1);
    // Landscape counts as well as portrait.
    AppRegisterUiHooks(640, 480);
    EXPECT_EQ(IsDoubleResolution(), 1);
    EXPECT_EQ(IsPNADevice(), 0);
    EXPECT_STREQ(ZQUIReleaseText(), "Zerv Navigation Software 2006") << "no sys.txt: the default";
    ZQUISetHost(nullptr);
}

TEST(APPUIHOOKS, ReleaseTextComesFromSysTxt)
{
    // The settings must exist before the hooks are registered, because the release text is taken
    // from them at that moment.
    CreateAppGlobals();
    // The key stands before the first section.
    ASSERT_EQ(theSysIni->Parse("release = \"EU 2006.1\"\n[interface]\nrelease = \"no\"\n"), 1);
    AppRegisterUiHooks(240, 320);
    EXPECT_STREQ(ZQUIReleaseText(), "EU 2006.1");
    DestroyAppGlobals();
    EXPECT_STREQ(ZQUIReleaseText(), "EU 2006.1") << "read once, at start";
    ZQUISetHost(nullptr);
}

} // namespace
