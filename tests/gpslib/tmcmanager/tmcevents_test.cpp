// The traffic event tables: weight, phrase and event tables written by the tests (scrambled,
// as the program stores them) into a program folder of their own; links, shared text keys,
// icons and weights, phrase keys, the filling of placeholders, and the fatal reports of a
// broken table.
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "gpslib/tmcmanager/tmcevents.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/tmcmanager/tmctesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>

namespace tmceventstest
{

using TMCEVENTS = TMCTABLESTEST;

// Keeps the low byte of each character, which is exact for ASCII; other characters would come out
// wrong, so compare only texts narrowed the same way.
std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; *p; p++)
        s += char(*p);
    return s;
}

TEST_F(TMCEVENTS, LinksStandInForWhatAPhraseLacks)
{
    // The tables must be written before the object is made, because its constructor reads them.
    PutTables(szWeights, szPhrases, szEvents);
    ::TMCEVENTS events;
    valuelistof<TMCPHRASEREF> lRefs;
    events.GetPhraseKeys(101, &lRefs);
    // A1 shows its link's text with its own parameter; B12E has the same text key.
    ASSERT_EQ(lRefs.nCount, 1);
    EXPECT_STREQ(lRefs[0].text, "tmc_queue");
    EXPECT_EQ(lRefs[0].param, 3);
    valuelistof<int32_t> lIcons;
    events.GetIcons(101, &lIcons);
    ASSERT_EQ(lIcons.nCount, 1);
    EXPECT_EQ(lIcons[0], 7);

    // Emptied so that the counts below belong to code 401 alone.
    lRefs.Clear();
    events.GetPhraseKeys(401, &lRefs);
    ASSERT_EQ(lRefs.nCount, 2);
    EXPECT_STREQ(lRefs[0].text, "tmc_closed");
    EXPECT_STREQ(lRefs[1].text, "tmc_closed_both");
    lIcons.Clear();
    events.GetIcons(401, &lIcons);
    ASSERT_EQ(lIcons.nCount, 1) << "A3 takes A2's icon: one of each";
    EXPECT_EQ(lIcons[0], 12);

    lRefs.Clear();
    events.GetPhraseKeys(502, &lRefs);
    EXPECT_EQ(lRefs.nCount, 0) << "a phrase without text gives no reference";
}

TEST_F(TMCEVENTS, TheStrongestWeightOfACode)
{
    PutTables(szWeights, szPhrases, szEvents);
    ::TMCEVENTS events;
    struct CASE {
        int nCode;
        // The codes 2048 and -1 lie outside what the event table accepts. They answer null, just
        // like a code without a weight, so callers need one check only.
        const char* szWeight; // null: none
    } aCases[] = {
        {101, "slow"},  {401, "closed"}, {500, "closed"}, {502, nullptr},
        {600, nullptr}, {601, nullptr},  {2048, nullptr}, {-1, nullptr},
    };
    for (const CASE& c : aCases) {
        const TMCWEIGHTTYPE* p = events.GetStrongestWeight(c.nCode);
        // EXPECT_STREQ takes two null pointers as equal and a null and a text as different, so the
        // null cases need no branch of their own.
        EXPECT_STREQ(p ? p->name : nullptr, c.szWeight) << c.nCode;
    }
    // Blanks are no part of a weight table's fields.
    ASSERT_EQ(events.lWeightTypes.nCount, 3);
    EXPECT_STREQ(events.lWeightTypes[2]->name, "heavy");
    EXPECT_EQ(events.lWeightTypes[2]->weight, 20);
    EXPECT_EQ(events.lWeightTypes[1]->weight_dist, 1000);
    EXPECT_EQ(events.lWeightTypes[1]->weight_distmax, 5000);
}

// The order is not numeric. -1 is the strongest and wins even against another -1, while 0 loses to
// 50. Between two positive weights the smaller number is stronger, so 20 beats 50, and equal ones
// do not beat each other.
TEST_F(TMCEVENTS, WeightStrength)
{
    // The returned unique_ptr is a temporary that lives to the end of the whole EXPECT_EQ
    // statement, so the raw pointers passed to IsStronger stay valid during the call.
    auto W = [](int n) {
        TMCWEIGHTTYPE* p = new TMCWEIGHTTYPE;
        p->weight = n;
        return std::unique_ptr<TMCWEIGHTTYPE>(p);
    };
    struct CASE {
        int a, b;
        bool bStronger;
    } aCases[] = {
        {-1, 50, true}, {-1, -1, true}, {50, -1, false}, {0, 50, false},  {0, 0, false},
        {50, 0, true},  {20, 50, true}, {50, 20, false}, {20, 20, false},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(::TMCEVENTS::IsStronger(W(c.a).get(), W(c.b).get()), c.bStronger)
            << c.a << " " << c.b;
}

TEST_F(TMCEVENTS, PhraseKeysPackAndPrintBack)
{
    // The letter goes into the top byte, the number into the 16 bits below it and the suffix into
    // the lowest byte: B is 66, then 12, and E counts as 1, which makes 1107299329.
    EXPECT_EQ(::TMCEVENTS::ParsePhraseId("B12E"), (66 << 24) + (12 << 8) + 1);
    // Covers an id without a suffix and 65535, the largest number that fits the 16 bits.
    for (const char* sz : {"B12E", "A1", "Z65535D", "Q400"}) {
        char szBack[16];
        ::TMCEVENTS::PhraseIdToText(::TMCEVENTS::ParsePhraseId(sz), szBack, sizeof(szBack));
        EXPECT_STREQ(szBack, sz);
    }
    PutTables(szWeights, szPhrases, szEvents);
    ::TMCEVENTS events;
    char szText[64];
    // The event's phrases come out in table order, joined by dots; a code without phrases, such as
    // 7, gives an empty text.
    events.GetEventText(szText, sizeof(szText), 500);
    EXPECT_STREQ(szText, "C5.B12E.A2.A3");
    events.GetEventText(szText, sizeof(szText), 7);
    EXPECT_STREQ(szText, "");
    // The size counts the terminator, so 8 leaves room for seven characters.
    events.GetEventText(szText, 8, 500);
    EXPECT_STREQ(szText, "C5.B12E") << "cut to its buffer";
}

TEST_F(TMCEVENTS, PlaceholdersAreFilled)
{
    // The formatters read the unit type from this global, so it must exist before the first of
    // them is called.
    theState = new APPSTATE;
    PutTables(szWeights, szPhrases, szEvents);
    ::TMCEVENTS events;
    char16_t szDistance[FORMAT_TEXT_CHARS];
    // The expected texts come from the same formatters, so the test does not depend on the units
    // in force. The parameter 3 of %dist% corresponds to a distance of 3000 here.
    FormatDistanceRounded(3000, szDistance, nullptr, 0);
    char16_t szSpeed[FORMAT_TEXT_CHARS];
    FormatSpeedValue(theState->GetUnitType(), 80, szSpeed);
    // Without a loaded dictionary a key is its own text.
    struct CASE {
        const char* szText;
        int nParam;
        std::string sExpected;
    } aCases[] = {
        {"Queue for %dist% ahead", 3, "Queue for " + Narrow(szDistance) + " ahead"},
        {"%x% lanes closed", 2, "2 lanes closed"},
        {"Limit %speed%!", 80, "Limit " + Narrow(szSpeed) + "!"},
        {"%x%%x%", 7, "77"},
        {"100% sure", 1, "100% sure"},
        {"odd %foo% here", 1, "odd %foo% here"},
        {"cut %dist", 1, "cut %dist"},
        {"end %x", 4, "end %x"},
        {"%", 4, "%"},
    };
    // Only a known name between two percent signs is replaced. An unknown name, a missing closing
    // sign or a lone percent sign stays as written, and in "%x%%x%" the second sign closes the
    // first placeholder without opening another.
    for (const CASE& c : aCases) {
        char16_t szOut[::TMCEVENTS::TMC_TEXT_CHARS];
        events.FormatPhrase(TMCPHRASEREF{c.szText, c.nParam}, szOut, ::TMCEVENTS::TMC_TEXT_CHARS);
        EXPECT_EQ(Narrow(szOut), c.sExpected) << c.szText;
    }
    // Room for five characters and the terminator, so "2 lanes" is cut after "2 lan".
    char16_t szShort[6];
    events.FormatPhrase(TMCPHRASEREF{"%x% lanes", 2}, szShort, 6);
    EXPECT_EQ(Narrow(szShort), "2 lan");
    theState->ResetAllToDefaults();
    delete theState;
    // Set to null so that no later test finds a pointer to the deleted object.
    theState = nullptr;
}

TEST_F(TMCEVENTS, TheSlotPoolHolds2999)
{
    std::string sKeys = "A1";
    // One "A1" and 2998 repeats make 2999 phrases for a single event, the last at index 2998.
    for (int i = 1; i < 2999; i++)
        sKeys += ".A1";
    PutTables(szWeights, szPhrases, std::string("name,code,phrases\nbig,1,") + sKeys + "\n");
    {
        ::TMCEVENTS events;
        EXPECT_EQ(events.GetPhraseCount(1), 2999);
        EXPECT_EQ(events.GetPhrase(1, 2998)->id, ::TMCEVENTS::ParsePhraseId("A1"));
    }
    // One more phrase, the 3000th, must stop the constructor instead of writing behind the pool.
    PutTables(szWeights, szPhrases, std::string("name,code,phrases\nbig,1,") + sKeys + ".A1\n");
    // EXPECT_DEATH compares only what the dying process writes to standard error, so the hook has
    // to bring the message box's text there.
    ZQOSSetMessageBoxHook(TmcPrintBox);
    EXPECT_DEATH(::TMCEVENTS(), FatalPattern("nCurrentPhrasePointer < max_assigned_phrase"));
    ZQOSSetMessageBoxHook(nullptr);
}

// Each case spoils one table and leaves the others valid or holding just their header. The
// expected reports quote the failing conditions as the program prints them, so rewording a check
// there means changing it here.
TEST_F(TMCEVENTS, BrokenTablesAreFatal)
{
    ZQOSSetMessageBoxHook(TmcPrintBox);
    const std::string sWeightsHeader = "name,weight,dist,distmax\n";
    const std::string sPhrasesHeader = "key,link,weight,icon,text\n";
    const std::string sEventsHeader = "name,code,phrases\n";
    struct CASE {
        // In the phrase table "#l" defines a link and "*l" uses one: a link may be defined once
        // only, must exist when used, and takes no parameter where it is defined. Numbers must be
        // in their plain form, so "01" is refused although atoi could read it.
        std::string sWeights, sPhrases, sEvents, sReport;
    } aCases[] = {
        {sWeightsHeader + "a,1,2\n", sPhrasesHeader, sEventsHeader, "fields->nCount>=4"},
        {sWeightsHeader + "a,01,2,3\n", sPhrasesHeader, sEventsHeader,
         "atoi check failed on 01 (weight)"},
        {szWeights, sPhrasesHeader + "A1,,nosuch,,t\n", sEventsHeader, "w<lWeightTypes.nCount"},
        {szWeights, sPhrasesHeader + "A1,*nolink,,,t\n", sEventsHeader, "c<lLinks.nCount"},
        {szWeights, sPhrasesHeader + "A1,#l,,,t\nA2,#l,,,t\n", sEventsHeader, "c==lLinks.nCount"},
        {szWeights, sPhrasesHeader + "A1,#l(2),,,t\n", sEventsHeader, "!pPhrase->param"},
        {szWeights, sPhrasesHeader + "A1,x(2,,,t\n", sEventsHeader,
         "(*fields)[1][strlen((*fields)[1])-1]==')'"},
        {szWeights, sPhrasesHeader + "A0,,,,t\n", sEventsHeader, "num!=0"},
        {szWeights, sPhrasesHeader + "a1,,,,t\n", sEventsHeader, "c>='A' && c<='Z'"},
        {szWeights, sPhrasesHeader + "A1,,,x,t\n", sEventsHeader,
         "atoi check failed on x (tmcicon)"},
        {szWeights, szPhrases, sEventsHeader + "e,2048,A1\n",
         "code>=0 && code<TMCEVENTS::MAX_TMC_CODE"},
        {szWeights, szPhrases, sEventsHeader + "e,12,A9\n", "p<lPhrases.nCount"},
        {szWeights, szPhrases, sEventsHeader + "e,12\n", "fields->nCount>=3"},
    };
    for (const CASE& c : aCases) {
        PutTables(c.sWeights, c.sPhrases, c.sEvents);
        // The reports contain brackets and stars, which mean something else in a regular
        // expression, so they pass through FatalPattern first.
        EXPECT_DEATH(::TMCEVENTS(), FatalPattern(c.sReport)) << c.sReport;
    }
    // Removes the phrase table. The event table left by the last case is still too short, yet the
    // missing file is what gets reported.
    remove((sFolder + "/config/tmccode.dat").c_str());
    EXPECT_DEATH(::TMCEVENTS(), FatalPattern("res==STATUS_SUCCESS"));
    ZQOSSetMessageBoxHook(nullptr);
}

} // namespace tmceventstest

namespace tmceventstest
{

// The lines 'key = "text"' of the shipped English dictionary's [words] (UTF-16LE, ASCII texts).
std::map<std::string, std::string> ShippedWords()
{
    std::string sBytes =
        ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/packs/lang/english_us/i18n/dictionary.lang");
    std::string sText;
    // Starts behind the two-byte mark and takes the low byte of each pair; the bound leaves out an
    // odd byte at the end.
    for (size_t i = 2; i + 1 < sBytes.size(); i += 2)
        sText += sBytes[i];
    std::map<std::string, std::string> words;
    size_t nStart = sText.find("[words]");
    // If no section follows, find gives npos and substr simply takes the rest of the text.
    size_t nEnd = sText.find("\n[", nStart);
    std::string sSection = sText.substr(nStart, nEnd - nStart);
    for (size_t n = 0; (n = sSection.find('\n', n)) != std::string::npos;) {
        size_t nLineEnd = sSection.find_first_of("\r\n", n + 1);
        std::string sLine = sSection.substr(n + 1, nLineEnd - n - 1);
        // The text starts four characters after the blank before the equals sign, and the closing
        // quote is dropped. For a = "bc", nEq is 1 and the length 8, so two characters are taken
        // from index 5. Without the size check a short line would make that length wrap around.
        size_t nEq = sLine.find(" = ");
        // key = "text"
        if (nEq != std::string::npos && sLine.size() >= nEq + 5)
            words[sLine.substr(0, nEq)] = sLine.substr(nEq + 4, sLine.size() - nEq - 5);
        // Continues at the line end just found, so CRLF and LF files both work. A last line
        // without an end leaves npos here, and the next find stops the loop.
        n = nLineEnd;
    }
    return words;
}

// The tables the program ships load, and every phrase text they name is in the English
// dictionary, with placeholders the formatter knows.
TEST_F(TMCEVENTS, TheShippedTablesLoadAndTheirTextsFormat)
{
    theState = new APPSTATE;
    std::string sDir = std::string(ZQ_SOURCE_DIR) + "/tools/tablegen/tmc/";
    PutTables(ZQReadFileText(sDir + "tmcweight.csv"), ZQReadFileText(sDir + "tmccode.csv"),
              ZQReadFileText(sDir + "tmcevents.csv"));
    std::map<std::string, std::string> words = ShippedWords();
    {
        ::TMCEVENTS events;
        int nCodes = 0;
        for (int nCode = 0; nCode < ::TMCEVENTS::MAX_TMC_CODE; nCode++) {
            valuelistof<TMCPHRASEREF> lRefs;
            events.GetPhraseKeys(nCode, &lRefs);
            nCodes += lRefs.nCount > 0;
            for (int i = 0; i < lRefs.nCount; i++) {
                auto it = words.find(lRefs[i].text);
                ASSERT_NE(it, words.end()) << lRefs[i].text;
                char16_t szOut[::TMCEVENTS::TMC_TEXT_CHARS];
                // The dictionary's English text is passed as the key. With no dictionary loaded it
                // stands for itself, so the placeholders in the real text are filled.
                events.FormatPhrase(TMCPHRASEREF{it->second.c_str(), lRefs[i].param}, szOut,
                                    ::TMCEVENTS::TMC_TEXT_CHARS);
                // A percent sign that is left over means a placeholder the formatter does not
                // know.
                EXPECT_EQ(Narrow(szOut).find('%'), std::string::npos) << it->second;
            }
            // A code must have a weight exactly when it has phrase texts. The two sides are
            // opposites, so either one without the other fails.
            EXPECT_NE(events.GetStrongestWeight(nCode) != nullptr, lRefs.nCount == 0) << nCode;
        }
        // Keeps the loop from passing on tables that came out empty.
        EXPECT_GE(nCodes, 4);
        EXPECT_EQ(events.GetStrongestWeight(401)->weight, -1) << "a closed road";
    }
    theState->ResetAllToDefaults();
    delete theState;
    theState = nullptr;
}

} // namespace tmceventstest
