/*
 * Checks a text entry widget by feeding it keys and script commands. The fixture loads eight
 * fields that differ in their attributes, and most tests compare a key's return value, the
 * resulting text and the logged sounds and events. Time is the variable nNow, which moves only
 * when a test calls Wait. The coordinate check is global, so it is registered before each test and
 * removed after it.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"

#include "gpslib/globals/coordtext.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using LOG = std::vector<std::string>;

const int BACKSPACE = 8;
// As the raw code it marks a character from the on-screen keyboard, which skips the filter that
// device keys go through.
const int FROM_PANEL = -1;

// One key press as the field gets it: the engine key and the raw code.
struct KEY {
    int nKey;
    int nRaw;
};
// A device key: its code is both.
KEY Dev(int c)
{
    return {c, c};
}
KEY Panel(char16_t c)
{
    return {c, FROM_PANEL};
}

class ZQUIINPUTTEXT : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        nNow = 1000;
        // Needed by the fields with SPECCHARS_EXTENTION: without a registered check they refuse
        // every digit.
        RegisterCoordinateTextCheck();
        LoadWidgets(
            R"(    <INPUTTEXT plain X=10 Y=20 W=200 TITLE="Name: " EMPTYTITLE="Type here" EMPTYCOLOR=#00FF00>
    <INPUTTEXT lat X=10 Y=60 SPECCHARS_EXTENTION=1>
    <INPUTTEXT lon X=10 Y=100 SPECCHARS_EXTENTION=2>
    <INPUTTEXT short X=10 Y=140 MAXLENGTH=3>
    <INPUTTEXT none X=10 Y=180 MAXLENGTH=-5>
    <INPUTTEXT delayed X=10 Y=220 DELAYED>
    <INPUTTEXT dlat X=10 Y=260 DELAYED SPECCHARS_EXTENTION=1>
    <INPUTTEXT scripted X=10 Y=300 ONCHANGE='PLAYSOUND "changed"'>)",
            "", "  <VAR vOut>");
        for (const char* sz : {"plain", "lat", "lon", "short", "none", "delayed", "dlat"})
            Record(F(sz));
        aLog.clear();
    }
    void TearDown() override
    {
        // The check is held outside the fixture, so leaving it set would carry it into tests that
        // never registered it.
        ZQUISetCoordinateCheck(nullptr);
        WIDGETTEST::TearDown();
    }
    ZQUI_VECTOR_INPUTTEXT* F(const char* sz) { return W<ZQUI_VECTOR_INPUTTEXT>(sz); }
    std::u16string Text(const char* sz) { return F(sz)->GetInputText(); }
    // Lets time pass in ticks of 50 ms, ticking the layer (which ticks its widgets).
    void Wait(int nMs)
    {
        // Time moves before each tick, and a wait that isn't a multiple of 50 is rounded up:
        // Wait(120) makes three ticks and advances 150 ms.
        for (int t = 0; t < nMs; t += 50) {
            nNow += 50;
            Lay()->Tick();
        }
    }
};

// A key and the full state expected after it. A result of 0 leaves the key to others; 1 means it
// was taken, which doesn't imply that the text changed.
struct STEP {
    KEY key;
    std::u16string sText; // after the key
    int nResult;
    LOG aLog;
};

// The text carries over from step to step, so the steps form one sequence and can't be reordered.
// The log is emptied before each key and therefore holds just that key's entries.
void RunSteps(ZQUI_VECTOR_INPUTTEXT* f, const std::vector<STEP>& aSteps)
{
    for (size_t i = 0; i < aSteps.size(); i++) {
        const STEP& s = aSteps[i];
        SCOPED_TRACE(i);
        WIDGETTEST::aLog.clear();
        EXPECT_EQ(f->OnKeyDown(s.key.nKey, s.key.nRaw), s.nResult);
        EXPECT_EQ(f->GetInputText(), s.sText);
        EXPECT_EQ(WIDGETTEST::aLog, s.aLog);
    }
}

// What a taken key logs: first the sound, then the change event. Coordinate fields log it even for
// a character they refuse.
const LOG TYPED = {"sound:!key", "event:10000"};

} // namespace

TEST_F(ZQUIINPUTTEXT, PlainTypingLowersAllButTheFirstLetterOfEachWordAndFiltersDeviceKeys)
{
    // Device letters arrive as capitals. One at the start or after a space stays as it is, and one
    // after another character is lowered, so G, O gives "Go" while the D after the space stays
    // "D".
    RunSteps(F("plain"), {
                             {Dev('G'), u"G", 1, TYPED},
                             {Dev('O'), u"Go", 1, TYPED},
                             {Dev('O'), u"Goo", 1, TYPED},
                             {Dev('D'), u"Good", 1, TYPED},
                             {Dev(' '), u"Good ", 1, TYPED},
                             {Dev('D'), u"Good D", 1, TYPED},
                             {Dev('A'), u"Good Da", 1, TYPED},
                             {Dev('Y'), u"Good Day", 1, TYPED},
                             // Device keys beyond capitals, digits, space and Hebrew: refused
                             // silently.
                             {Dev('.'), u"Good Day", 0, {}},
                             {Dev('a'), u"Good Day", 0, {}},
                             {Dev('+'), u"Good Day", 0, {}},
                             {Dev(0x05D0), u"Good Day\u05D0", 1, TYPED},
                             {Dev(BACKSPACE), u"Good Day", 1, TYPED},
                             // The on-screen keyboard is not filtered.
                             {Panel('.'), u"Good Day.", 1, TYPED},
                         });
    RunSteps(F("lon"), {}); // untouched by the others
    EXPECT_EQ(Text("lon"), u"");

    // A lower-case letter typed first stays lower case.
    Command("0 plain.SET \"\"");
    // Starts from an empty text, so 'g' is a first letter: the rule only lowers letters and never
    // raises one.
    RunSteps(F("plain"), {{Panel('g'), u"g", 1, TYPED}, {Dev('O'), u"go", 1, TYPED}});
}

TEST_F(ZQUIINPUTTEXT, LatitudeAndLongitudeTakeTheHemisphereFromSignsAndCheckEveryCharacter)
{
    // An apostrophe closes the number being typed, adding the degree sign, the minute sign or the
    // second sign in turn. A sign key swaps the hemisphere letter at any point and keeps the rest.
    // Characters refused by the coordinate rules still return 1 and are announced; the last key,
    // 'a', is stopped earlier by the device filter and so returns 0 in silence.
    RunSteps(F("lat"), {
                           {Dev('4'), u"", 1, TYPED}, // no hemisphere yet: refused, announced
                           {Dev('+'), u"N", 1, TYPED},
                           {Dev('-'), u"S", 1, TYPED},
                           {Dev('4'), u"S4", 1, TYPED},
                           {Dev('8'), u"S48", 1, TYPED},
                           {Dev('1'), u"S48", 1, TYPED}, // a third degree digit is refused
                           {Dev('\''), u"S48\u00B0", 1, TYPED},
                           {Dev('3'), u"S48\u00B03", 1, TYPED},
                           {Dev('\''), u"S48\u00B03'", 1, TYPED},
                           {Dev('.'), u"S48\u00B03'", 1, TYPED}, // seconds start with a digit
                           {Dev('1'), u"S48\u00B03'1", 1, TYPED},
                           {Dev('\''), u"S48\u00B03'1\"", 1, TYPED},
                           {Dev('+'), u"N48\u00B03'1\"", 1, TYPED},
                           {Dev('A'), u"N48\u00B03'1\"", 1, TYPED}, // closed: nothing follows
                           {Dev('a'), u"N48\u00B03'1\"", 0, {}},
                       });
    Command("0 lat.SET \"\"");
    aLog.clear();
    // Backspace stops at the hemisphere letter yet still counts as a taken key.
    RunSteps(F("lat"), {
                           {Dev('-'), u"N", 1, TYPED}, // either sign starts in the north
                           {Dev('-'), u"S", 1, TYPED},
                           {Dev('4'), u"S4", 1, TYPED},
                           {Dev('8'), u"S48", 1, TYPED},
                           {Dev(BACKSPACE), u"S4", 1, TYPED},
                           {Dev(BACKSPACE), u"S", 1, TYPED},
                           {Dev(BACKSPACE), u"S", 1, TYPED}, // the hemisphere stays
                       });
    // The range is checked at every digit: after E18 a 1 would make 181 and is refused, while a 0
    // makes 180, the largest degree allowed.
    RunSteps(F("lon"), {
                           {Dev('+'), u"E", 1, TYPED},
                           {Dev('1'), u"E1", 1, TYPED},
                           {Dev('8'), u"E18", 1, TYPED},
                           {Dev('1'), u"E18", 1, TYPED}, // beyond 180
                           {Dev('0'), u"E180", 1, TYPED},
                           {Dev('-'), u"W180", 1, TYPED},
                           {Dev('.'), u"W180", 1, TYPED}, // nothing but the degree sign
                       });
}

TEST_F(ZQUIINPUTTEXT, WithoutTheCoordinateCheckNoCoordinateIsTaken)
{
    ZQUISetCoordinateCheck(nullptr);
    // The hemisphere letter doesn't depend on the check, but the digit does. Its refusal looks
    // like any other in a coordinate field: result 1 and the usual log.
    RunSteps(F("lat"), {{Dev('+'), u"N", 1, TYPED}, {Dev('4'), u"N", 1, TYPED}});
}

TEST_F(ZQUIINPUTTEXT, TheMaximumLengthRefusesCharactersButNotBackspace)
{
    const LOG INVALID = {"sound:!invalid"};
    // At three characters a further one returns 0 with the invalid sound and no change event, from
    // the device and the on-screen keyboard alike. Backspace works at full length; on an empty
    // text it gives the same sound but returns 1, so it isn't passed on.
    RunSteps(F("short"), {
                             {Dev('A'), u"A", 1, TYPED},
                             {Dev('B'), u"Ab", 1, TYPED},
                             {Dev('C'), u"Abc", 1, TYPED},
                             {Dev('D'), u"Abc", 0, INVALID},
                             {Panel('d'), u"Abc", 0, INVALID},
                             {Dev(BACKSPACE), u"Ab", 1, TYPED},
                             {Dev(BACKSPACE), u"A", 1, TYPED},
                             {Dev(BACKSPACE), u"", 1, TYPED},
                             {Dev(BACKSPACE), u"", 1, INVALID}, // nothing left to remove
                         });
    // A negative maximum counts as 0.
    RunSteps(F("none"), {{Dev('A'), u"", 0, INVALID}, {Panel('x'), u"", 0, INVALID}});
}

TEST_F(ZQUIINPUTTEXT, DirectionEscapeAndReturnAreLeftToTheScreen)
{
    Command("0 plain.SET \"Abc\"");
    aLog.clear();
    // Each pair is an engine key with its raw code. 0xE0FD is the code that a key table sends for
    // its enter key, so that key has to be left alone just like a device's return.
    for (KEY k :
         {KEY{0, 37}, KEY{1, 39}, KEY{2, 38}, KEY{3, 40}, KEY{5, 27}, KEY{6, 13}, KEY{6, 0xE0FD}}) {
        SCOPED_TRACE(k.nKey);
        EXPECT_EQ(F("plain")->OnKeyDown(k.nKey, k.nRaw), 0);
        // Sent through the screen, the key must also come back unused: no other widget takes it in
        // the field's place.
        EXPECT_EQ(pScreen->OnKey(1, k.nKey, k.nRaw), 0);
    }
    EXPECT_EQ(Text("plain"), u"Abc");
    EXPECT_EQ(aLog, LOG{});
    // The done key of a keyboard table carries its private code as the raw key: refused.
    EXPECT_EQ(F("plain")->OnKeyDown(0xE0FF, 0xE0FF), 0);
    EXPECT_EQ(Text("plain"), u"Abc");
}

TEST_F(ZQUIINPUTTEXT, DelayedFieldsAnnounceOnceAfterAPause)
{
    ZQUI_VECTOR_INPUTTEXT* f = F("delayed");
    ZQPIXEL c;
    for (char ch : {'A', 'B', 'C'}) {
        EXPECT_EQ(f->OnKeyDown(ch, ch), 1);
        EXPECT_EQ(f->ValueLine(&c).back(), u'\u25AB'); // the white square until announced
        Wait(500);
    }
    // The first letter is 1500 ms old by now and still nothing is logged, so each key starts the
    // pause again.
    EXPECT_EQ(aLog, LOG{}); // nothing while typing goes on
    Wait(450);              // 950 ms after the last letter
    EXPECT_EQ(aLog, LOG{});
    // 1050 ms after the last letter, past the pause of 1000 ms. The key sound is held back along
    // with the event, so three letters give one sound and one event.
    Wait(100);
    EXPECT_EQ(aLog, TYPED);
    // 0 means that no announcement is pending, which is why the next wait adds nothing.
    EXPECT_EQ(f->nChangeDue, 0u);
    Wait(300);
    EXPECT_EQ(aLog, TYPED);
    EXPECT_EQ(Text("delayed"), u"Abc");

    // A space or a backspace shortens the wait to 100 ms.
    for (KEY k : {Dev(' '), Dev(BACKSPACE)}) {
        SCOPED_TRACE(k.nKey);
        aLog.clear();
        // The letter alone would wait 1000 ms. The key after it brings the announcement forward:
        // nothing after 50 ms, both entries by 150 ms.
        f->OnKeyDown('D', 'D');
        f->OnKeyDown(k.nKey, k.nRaw);
        Wait(50);
        EXPECT_EQ(aLog, LOG{});
        Wait(100);
        EXPECT_EQ(aLog, TYPED);
    }

    // Typing a coordinate is announced the same way.
    aLog.clear();
    // Both keys stay silent and share one announcement, due 1000 ms after the second: not yet at
    // 900, done by 1100.
    F("dlat")->OnKeyDown('+', '+');
    F("dlat")->OnKeyDown('4', '4');
    EXPECT_EQ(Text("dlat"), u"N4");
    Wait(900);
    EXPECT_EQ(aLog, LOG{});
    Wait(200);
    EXPECT_EQ(aLog, TYPED);
}

TEST_F(ZQUIINPUTTEXT, TheCursorBlinksAndAHiddenFieldDoesNotAnnounce)
{
    ZQUI_VECTOR_INPUTTEXT* f = F("plain");
    f->OnKeyDown('A', 'A');
    ZQPIXEL c;
    std::vector<char16_t> aCursor;
    // The last character of the line is the cursor, and samples 300 ms apart must alternate
    // between the black and the white square. This field isn't DELAYED, so no pending change keeps
    // the square white.
    for (int i = 0; i < 4; i++) {
        Wait(300);
        aCursor.push_back(f->ValueLine(&c).back());
    }
    EXPECT_EQ(aCursor, (std::vector<char16_t>{u'\u25AA', u'\u25AB', u'\u25AA', u'\u25AB'}));

    ZQUI_VECTOR_INPUTTEXT* d = F("delayed");
    d->OnKeyDown('A', 'A');
    aLog.clear();
    // The announcement falls due after 1000 ms, while the field is hidden. It is kept, not
    // dropped, and comes within 100 ms of showing the field, without a new pause.
    Command("0 delayed.HIDE");
    Wait(1500);
    EXPECT_EQ(aLog, LOG{});
    Command("0 delayed.SHOW");
    Wait(100);
    EXPECT_EQ(aLog, TYPED);
}

TEST_F(ZQUIINPUTTEXT, SetAnnouncesOnlyAChangeAndSilently)
{
    Command("0 plain.SET \"Abc\"");
    // Only the event, without the key sound that typing makes.
    EXPECT_EQ(aLog, LOG{"event:10000"});
    aLog.clear();
    Command("0 plain.SET \"Abc\"");
    // VALUE sets the text just as SET does, and an equal text is not announced by either.
    Command("0 plain.VALUE \"Abc\"");
    EXPECT_EQ(aLog, LOG{});
    Command("0 plain.VALUE \"Xyz\"");
    EXPECT_EQ(aLog, LOG{"event:10000"});
    EXPECT_EQ(Text("plain"), u"Xyz");
    Command("0 plain.GET \"vOut\"");
    ASSERT_TRUE(Var("vOut")->isWString());
    EXPECT_EQ(std::u16string(Var("vOut")->wValue), u"Xyz");

    // BACKSPACE announces without a sound, even on an empty text; ONCHANGE replaces the event.
    aLog.clear();
    Command("0 plain.BACKSPACE");
    EXPECT_EQ(Text("plain"), u"Xy");
    // The field is empty, and still the command announces. The backspace key differs here: on an
    // empty text it plays the invalid sound and sends no event.
    Command("0 none.BACKSPACE");
    EXPECT_EQ(aLog, (LOG{"event:10000", "event:10000"}));
    aLog.clear();
    Command("0 scripted.SET \"Q\"");
    // The key sound stays with typing even where a script handles the change: SET logs the
    // script's sound alone, the key logs its own sound first.
    F("scripted")->OnKeyDown('R', 'R');
    EXPECT_EQ(aLog, (LOG{"sound:changed", "sound:!key", "sound:changed"}));
}

TEST_F(ZQUIINPUTTEXT, TheValueShowsThePlaceholderOrTheTextCutToTheBox)
{
    ZQUI_VECTOR_INPUTTEXT* f = F("plain");
    ZQPIXEL c = 0;
    // An empty field shows the placeholder without a cursor square, in EMPTYCOLOR: #00FF00 is
    // 0x07E0 in RGB565.
    EXPECT_EQ(f->ValueLine(&c), u"Type here");
    EXPECT_EQ(c, 0x07E0);
    ASSERT_NE(f->pValueSprite, nullptr);
    EXPECT_EQ(f->pValueSprite->pBase->pBmp->pData[0], 0x07E0);
    int nPlaceholderW = 0;
    // Measures the placeholder with the field's own font and size, in a box far too large to cut
    // it, so the expected width follows the font and isn't a fixed number.
    f->pValueFont->Layout(u"Type here", f->nValueFontSize, 65536, 65536, &nPlaceholderW, nullptr, 0,
                          0, -1, 0);
    delete f->pValueFont->Render(0, 0, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(f->pValueSprite->SizeX, nPlaceholderW);

    // A text far longer than any fixed buffer is kept whole and shown cut to the box.
    std::u16string sLong(3000, u'W');
    ZQUIVAR* v = new ZQUIVAR;
    v->SetWString(sLong.c_str());
    f->SetValue(v);
    // Gives up the test's own reference; the field must still return all 3000 characters
    // afterwards.
    v->Release();
    // The sprites are made again by rendering, so both pointers have to be read after this call.
    Render();
    EXPECT_EQ(f->GetInputText().size(), 3000u);
    ASSERT_NE(f->pValueSprite, nullptr);
    ASSERT_NE(f->pTextSprite, nullptr);
    EXPECT_LE(f->pValueSprite->SizeX + f->pTextSprite->SizeX, 200);
    // The two sprites share the box of W=200. The upper bound shows that the text is cut; this
    // lower one, that it isn't cut much shorter than the box requires.
    EXPECT_GT(f->pValueSprite->SizeX + f->pTextSprite->SizeX, 170);
}
