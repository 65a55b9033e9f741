// The voice-guidance test over a small table of manoeuvres and the bundled guidance tables:
// the written prompt lines (with "!empty" where the rules say nothing), lines too short to be
// a manoeuvre, and the sound mode's windows of three entries that start again on a new voice.
#include "tests/src/view/viewtesting.h"

#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/tools/zqiniread.h"
#include "src/view/voicetesttable.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::vector<std::string> aSaid;

std::vector<std::string> Lines(const std::string& sPath)
{
    std::ifstream in(sPath);
    std::vector<std::string> a;
    std::string s;
    while (std::getline(in, s))
        a.push_back(s);
    return a;
}

} // namespace

class VOICETESTTOOL : public VIEWTEST
{
protected:
    void SetUp() override
    {
        VIEWTEST::SetUp();
        CreateAppGlobals();
        pView->GetRoutePlanner()->itiner->itinerConfig.LoadVoiceCommands(-1);
        MainView::ResetVoiceTest();
        aSaid.clear();
        pView->pfnVoiceTestSaid = [](const char* sz) { aSaid.push_back(sz); };
        // The output goes to a folder of the test's own.
        char szTemplate[] = "/tmp/zq_voicetest_XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        sFolder = std::string(szTemplate) + "/";
        ZQSetProgramFolder(sFolder.c_str());
    }
    void TearDown() override
    {
        if (!getenv("ZQ_KEEP_VOICETEST"))
            remove((sFolder + "sound_sample.txt").c_str());
        // The sound mode checks the samples it speaks; no voice is mounted here.
        if (!getenv("ZQ_KEEP_VOICETEST"))
            remove((sFolder + "missing_audio.txt").c_str());
        if (!getenv("ZQ_KEEP_VOICETEST"))
            rmdir(sFolder.c_str());
        MainView::ResetVoiceTest();
        DestroyAppGlobals();
        VIEWTEST::TearDown();
    }
    void Debug(const char* szKey)
    {
        std::string s = std::string("[debug]\n") + szKey + " = \"" + ZQ_SOURCE_DIR +
                        "/tests/src/view/fixtures/voicetest.csv\"\n";
        ASSERT_TRUE(theSysIni->Parse(s.c_str()));
    }
    std::vector<std::string> Output() { return Lines(sFolder + "sound_sample.txt"); }

    std::string sFolder;
};

TEST_F(VOICETESTTOOL, NeitherKeySetDoesNothing)
{
    pView->RunVoiceTest();
    EXPECT_TRUE(Output().empty());
    EXPECT_TRUE(aSaid.empty());
}

const std::vector<std::string> aExpected = {
    "in 200 meters turn_left",
    "in 1_and_a_half kilometers turn_right",
    "go_straight_on now",
    "in 200 meters at_the_roundabout take_the 3rd exit",
    "!empty", // leaving a roundabout: nothing to say
    "you_have_reached_your_destination",
    "in 600 meters bear_left",
};

// One line per manoeuvre the guidance tables know; a line without a distance column is no
// manoeuvre, missing later columns count as empty, a final manoeuvre says its last words.
TEST_F(VOICETESTTOOL, TheItineraryModeWritesOneLinePerManoeuvre)
{
    Debug("testitiner");
    pView->RunVoiceTest();
    std::vector<std::string> a = Output();
    ASSERT_EQ(a.size(), 8u) << "the heading and seven manoeuvres";
    EXPECT_EQ(a[0].front(), '[');
    EXPECT_EQ(a[0].back(), ']');
    EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.end()), aExpected);
    EXPECT_TRUE(aSaid.empty()) << "the itinerary mode speaks nothing";
    // Another run appends.
    pView->RunVoiceTest();
    EXPECT_EQ(Output().size(), 16u);
}

// Entries 1-3 are spoken, then 4-6 (the later runs write only the entries they speak), and a
// new voice starts at entry 1 again.
TEST_F(VOICETESTTOOL, TheSoundModeSpeaksThreeEntriesARunAndStartsAgainOnANewVoice)
{
    Debug("testsound");
    auto Spoken = [](std::initializer_list<int> lEntries) {
        std::vector<std::string> a;
        for (int n : lEntries) {
            if (aExpected[size_t(n - 1)] == "!empty")
                continue;
            a.push_back("!nav_ding");
            std::istringstream in(aExpected[size_t(n - 1)]);
            std::string sWord;
            while (in >> sWord)
                a.push_back(sWord);
        }
        return a;
    };
    pView->RunVoiceTest();
    EXPECT_EQ(aSaid, Spoken({1, 2, 3}));
    EXPECT_EQ(Output().size(), 8u) << "the first run writes every entry";

    aSaid.clear();
    pView->RunVoiceTest();
    EXPECT_EQ(aSaid, Spoken({4, 5, 6}));
    std::vector<std::string> a = Output();
    ASSERT_EQ(a.size(), 11u) << "entries 4-6 appended, no second heading";
    EXPECT_EQ(std::vector<std::string>(a.begin() + 8, a.end()),
              std::vector<std::string>(aExpected.begin() + 3, aExpected.begin() + 6));

    aSaid.clear();
    pView->RunVoiceTest();
    EXPECT_EQ(aSaid, Spoken({7}));

    const bool bOwnCfg = theLanguageCfg == nullptr;
    if (bOwnCfg)
        theLanguageCfg = new LANGUAGECFG;
    theLanguageCfg->SetVoiceKey("another_voice");
    aSaid.clear();
    pView->RunVoiceTest();
    EXPECT_EQ(aSaid, Spoken({1, 2, 3})) << "another voice starts at entry 1";
    EXPECT_EQ(Output().size(), 12u + 8u) << "a new heading and every entry";
    if (bOwnCfg) {
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
    }
}

// A spoken prompt without a sample is listed with the tables' missing samples: no voice pack
// is mounted here, so every spoken name is, the ding (which no table names) included.
TEST_F(VOICETESTTOOL, TheSoundModeListsTheSpokenPromptsWithoutASample)
{
    Debug("testsound");
    pView->RunVoiceTest();
    ASSERT_FALSE(aSaid.empty());
    std::vector<std::string> aListed = Lines(sFolder + "missing_audio.txt");
    for (const std::string& s : aSaid)
        EXPECT_NE(std::find(aListed.begin(), aListed.end(), ": " + s), aListed.end()) << s;
}

// The table's lines as the tool reads them: a heading first, lines without a command name
// or a distance passed over, missing columns empty, numbers beyond reason clamped.
TEST(VOICETESTTABLE, ShortLinesArePassedOverAndMissingColumnsAreEmpty)
{
    const std::string sTable = "command,distance\r\n"
                               "turn_left\r\n"
                               ",300\r\n"
                               "turn_left,\r\n"
                               "turn_right,250\r\n"
                               "straight,99999999999999,x,,,0\n";
    std::vector<VOICETESTLINE> a = ReadVoiceTestTable(sTable.data(), sTable.size());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].Column(0), "turn_right");
    EXPECT_EQ(a[0].Number(1), 250);
    EXPECT_EQ(a[0].Column(5), "");
    EXPECT_EQ(a[0].Number(7), 0);
    EXPECT_EQ(a[1].Number(1), 1000000000);
    EXPECT_EQ(a[1].Number(2), 0);
    EXPECT_EQ(a[1].Column(5), "0");
    EXPECT_TRUE(ReadVoiceTestTable("", 0).empty());
}
