/*
 * Checks how MESSAGESINK turns a message key into the text, style and script it hands to the
 * virtual Display. A recording subclass stores the arguments of each call and returns a preset
 * answer, so a test can compare both what went in and what ShowMessage gave back. Translations
 * come from the global theDictionary, which one test fills through a guard object for the length
 * of its scope.
 */
#include <gtest/gtest.h>

#include "gpslib/globals/messagesink.h"

#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"

#include <string>
#include <vector>

namespace
{

// Records what reached Display and answers a chosen value.
class RECORDINGSINK : public MESSAGESINK
{
public:
    struct CALL {
        int nStyle;
        std::u16string sText;
        int nReserved;
        std::string sScript;
    };
    int Display(int nStyle, const char16_t* pText, int nReserved, const char* szScript) override
    {
        // A std::string can't be built from a null pointer, so a null script is stored as
        // "(none)", which also differs from an empty one.
        aCalls.push_back({nStyle, pText, nReserved, szScript ? szScript : "(none)"});
        return nAnswer;
    }
    std::vector<CALL> aCalls;
    int nAnswer = 7;
};

// Loads a small German dictionary into theDictionary and clears it again at the end.
struct GERMANDICTIONARY {
    GERMANDICTIONARY()
    {
        std::u16string s = u"\uFEFF[words]\nNo route = \"Keine Route\"\n";
        ZQUNIREAD* pReader = new ZQUNIREAD;
        pReader->bCaseSensitive = 1;
        // The length is passed in bytes, two for each char16_t.
        pReader->Parse(s.data(), s.size() * 2);
        bLoaded = theDictionary.LoadParsed("german", pReader) != 0;
    }
    ~GERMANDICTIONARY() { theDictionary.Clear(); }
    bool bLoaded;
};

TEST(MESSAGESINK, NewSinkHoldsInfo)
{
    RECORDINGSINK sink;
    EXPECT_EQ(std::u16string(sink.GetText()), u"Info");
    EXPECT_TRUE(sink.aCalls.empty());
}

TEST(MESSAGESINK, ShowMessageTranslatesAndHandsOverStyleTextAndScript)
{
    GERMANDICTIONARY german;
    ASSERT_TRUE(german.bLoaded);
    RECORDINGSINK sink;
    // Only the low 16 bits of the style survive, so 0x10030 arrives as 0x30. The 7 is Display's
    // own answer passed back.
    EXPECT_EQ(sink.ShowMessage(0x10030, "No route", "sc_noroute"), 7);
    ASSERT_EQ(sink.aCalls.size(), 1u);
    EXPECT_EQ(sink.aCalls[0].nStyle, 0x30) << "the style has 16 bits";
    EXPECT_EQ(sink.aCalls[0].sText, u"Keine Route");
    EXPECT_EQ(sink.aCalls[0].nReserved, 0);
    EXPECT_EQ(sink.aCalls[0].sScript, "sc_noroute");
    EXPECT_EQ(std::u16string(sink.GetText()), u"Keine Route") << "the text is kept";

    sink.nAnswer = 1;
    EXPECT_EQ(sink.ShowMessage(0, "Not in the file"), 1);
    EXPECT_EQ(sink.aCalls[1].sText, u"Not in the file") << "a missing key shows itself";
    EXPECT_EQ(sink.aCalls[1].sScript, "(none)");
}

TEST(MESSAGESINK, NoKeyShowsTheInternalError)
{
    RECORDINGSINK sink;
    sink.ShowMessage(0, nullptr);
    ASSERT_EQ(sink.aCalls.size(), 1u);
    EXPECT_EQ(sink.aCalls[0].sText, u"Internal program error.");
}

TEST(MESSAGESINK, LongTextsAreCutToTheBuffer)
{
    RECORDINGSINK sink;
    // Two different halves let the last check prove that the cut takes the end and keeps the
    // start.
    std::string sKey(400, 'k');
    sKey += std::string(400, 'm');
    sink.ShowMessage(0, sKey.c_str());
    ASSERT_EQ(sink.aCalls.size(), 1u);
    EXPECT_LT(sink.aCalls[0].sText.size(), size_t(MESSAGESINK_TEXT_CHARS));
    EXPECT_EQ(sink.aCalls[0].sText.substr(0, 400), std::u16string(400, u'k'));
}

} // namespace
