/*
 * Exercises ZQDICTIONARY from loading through lookup, run-time additions and replacement to
 * clearing. Most tests build a dictionary file as text, and LoadText turns it into UTF-16 bytes,
 * parses them and hands the reader to LoadParsed; one test goes through Load and the global file
 * system instead. Trace output and message boxes are diverted by hooks into two vectors shared by
 * the file, which the fixture empties before each test. Tests therefore check both the answer to a
 * key and whether the lookup was reported.
 */
#include "lumora/modules/localization2/localization2.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqunireader.h"
#include "tests/tools/tempdir.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Holds one entry per call of the hook, not per line: a missing key arrives as three pieces, the
// prefix, the key and the line end.
std::vector<std::u16string> aTraced;

// Stores a copy of the text, so an entry stays valid whatever happens to the buffer behind p.
void RecordTrace(const char16_t* p)
{
    aTraced.push_back(p);
}

std::vector<std::u16string> aBoxes;

// Returns at once, so a box never waits for a user during the tests.
int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    aBoxes.push_back(pText);
    return 1;
}

// Writes the byte order mark FF FE and then each unit low byte first: 'k' becomes 6B 00. Bytes are
// appended singly, so the zero halves are kept.
std::string Utf16File(const std::u16string& s)
{
    std::string v = "\xFF\xFE";
    for (char16_t c : s) {
        v += char(c & 0xFF);
        v += char(c >> 8);
    }
    return v;
}

class DICTIONARY : public testing::Test
{
protected:
    void SetUp() override
    {
        aTraced.clear();
        aBoxes.clear();
        ZQOSSetTraceHook(RecordTrace);
        ZQOSSetMessageBoxHook(RecordBox);
    }
    void TearDown() override
    {
        ZQOSSetTraceHook(nullptr);
        ZQOSSetMessageBoxHook(nullptr);
    }

    // Loads a dictionary file given as text, read the way Load reads it.
    static int LoadText(ZQDICTIONARY& d, const std::u16string& sFile)
    {
        // Not deleted here, since the reader is passed on to the dictionary. The byte string,
        // however, ends with this function, so the parsed reader must not depend on it.
        ZQUNIREAD* pReader = new ZQUNIREAD;
        // Set before Parse, so that keys are read with their case respected.
        pReader->bCaseSensitive = 1;
        std::string sBytes = Utf16File(sFile);
        pReader->Parse(sBytes.data(), sBytes.size());
        return d.LoadParsed("eng", pReader);
    }
};

// Before a load there is no table to hold keys. The second lookup overwrites the first answer, so
// a caller must copy a text it wants to keep.
TEST_F(DICTIONARY, UnloadedAnswersTheKeyInOneSharedBuffer)
{
    ZQDICTIONARY d;
    const char16_t* p1 = d.Translate("km");
    EXPECT_EQ(std::u16string(p1), u"km");
    const char16_t* p2 = d.Translate("mi");
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(std::u16string(p1), u"mi");
    EXPECT_TRUE(aTraced.empty());
    // The 511 characters kept, plus the terminator, fill a buffer of 512.
    EXPECT_EQ(std::u16string(d.Translate(std::string(600, 'k').c_str())), std::u16string(511, u'k'))
        << "keys are cut to the shared buffer";
}

TEST_F(DICTIONARY, TranslatesAndAddsUnknownKeysOnce)
{
    ZQDICTIONARY d;
    // The words are split over two sections with messages between them, and the numbering runs on:
    // km is 0, the two-line key 1 and Map 2. In the file the line break is a backslash and an n;
    // lookups use the real line break.
    ASSERT_NE(LoadText(d, u"[config]\nR2L = 1\n[words]\nkm = \"Kilometer\"\n"
                          u"Two\\nLines = \"Zwei\\nZeilen\"\n[messages]\nm1 = \"Message\"\n"
                          u"[words]\nMap = \"Karte\"\n"),
              0);
    EXPECT_EQ(d.bR2L, 1);
    int nIndex = -1;
    EXPECT_EQ(std::u16string(d.Translate("km", &nIndex)), u"Kilometer");
    EXPECT_EQ(nIndex, 0);
    EXPECT_EQ(std::u16string(d.Translate("Two\nLines")), u"Zwei\nZeilen");
    EXPECT_EQ(std::u16string(d.Translate("Map", &nIndex)), u"Karte") << "second words section";
    EXPECT_EQ(nIndex, 2);
    EXPECT_EQ(d.GetMessageCount(), 1);
    // The empty key answers an empty text and is not added, as the unchanged count of three shows.
    EXPECT_EQ(std::u16string(d.Translate("")), u"");
    EXPECT_EQ(d.GetWordCount(), 3);

    // The first lookup of an unknown key traces it and adds it with itself as its text. The second
    // finds that entry, hence the same pointer and no further trace.
    const char16_t* pFirst = d.Translate("Hide");
    ASSERT_EQ(aTraced.size(), 3u);
    EXPECT_EQ(aTraced[0] + aTraced[1] + aTraced[2], u"I18N: Hide\n");
    const char16_t* pSecond = d.Translate("Hide");
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(aTraced.size(), 3u) << "traced once";
    // "Karte" is a translation here, not a key, so it comes back unchanged.
    EXPECT_EQ(std::u16string(d.TranslateW(u"Karte")), u"Karte");
}

TEST_F(DICTIONARY, DuplicateKeepsTheFirstText)
{
    ZQDICTIONARY d;
    // The second line is reported in a single box that names the key, and loading carries on with
    // the first text.
    LoadText(d, u"[words]\nab = \"first\"\nab = \"second\"\n");
    EXPECT_EQ(std::u16string(d.Translate("ab")), u"first");
    ASSERT_EQ(aBoxes.size(), 1u);
    EXPECT_NE(aBoxes[0].find(u"Duplicate string found in language file"), std::u16string::npos);
    EXPECT_NE(aBoxes[0].find(u"comment:ab"), std::u16string::npos);
    EXPECT_EQ(d.bR2L, 0) << "no config section";
}

TEST_F(DICTIONARY, PseudoLocalisationPadsOnlyLoadedTexts)
{
    ZQDICTIONARY d;
    // Set before the load. The loaded text gets three groups of ten X on either side, while a key
    // added by a lookup stays bare.
    d.bPseudoLocalize = 1;
    LoadText(d, u"[words]\nMap = \"Map\"\n");
    EXPECT_EQ(std::u16string(d.Translate("Map")),
              u"XXXXXXXXXX XXXXXXXXXX XXXXXXXXXX Map XXXXXXXXXX XXXXXXXXXX XXXXXXXXXX");
    EXPECT_EQ(std::u16string(d.Translate("New")), u"New");
}

TEST_F(DICTIONARY, ReplacementPairs)
{
    struct REPLACECASE {
        const char16_t* pText;
        const char16_t* pExpected; // null: nothing replaced
        const char* szWhy;
    };
    ZQDICTIONARY d;
    // An empty search text would match everywhere; the cases below show that such a pair has no
    // effect.
    d.AddReplacement(u"", u"never");
    // The replacement contains its own search text, so the search has to go on behind what was
    // inserted; starting over on the result would never end.
    d.AddReplacement(u"Zerv", u"Zerv Zerv");
    d.AddReplacement(u"www", u"web");
    static const REPLACECASE aCases[] = {
        {u"Zerv and Zerv", u"Zerv Zerv and Zerv Zerv", "two occurrences, not replaced again"},
        {u"see www", u"see web", "a later pair"},
        {u"nothing here", nullptr, "no match answers null"},
        {u"", nullptr, "empty text"},
    };
    for (const REPLACECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        char16_t* p = d.ReplaceAll(c.pText);
        if (!c.pExpected) {
            EXPECT_EQ(p, nullptr);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::u16string(p), c.pExpected);
        }
        // A replaced text belongs to the caller and is freed with ZQFree, which also receives the
        // null of the cases without a match.
        ZQFree(p);
    }
    // Pairs given before a load also apply to the loaded texts, without a call of ReplaceAll.
    LoadText(d, u"[words]\nAbout = \"About Zerv\"\n");
    EXPECT_EQ(std::u16string(d.Translate("About")), u"About Zerv Zerv");
}

TEST_F(DICTIONARY, ClearAndLoadAgain)
{
    ZQDICTIONARY d;
    LoadText(d, u"[words]\na = \"A\"\n");
    // Adds a run-time key, so that Clear has both loaded and added entries to drop. The second
    // Clear checks that an already empty dictionary is accepted.
    d.Translate("added");
    d.Clear();
    d.Clear();
    EXPECT_FALSE(d.IsLoaded());
    EXPECT_EQ(std::u16string(d.Translate("a")), u"a");
    LoadText(d, u"[words]\na = \"B\"\n");
    EXPECT_EQ(std::u16string(d.Translate("a")), u"B");
}

// Keys added at run time keep their places however many come and the table moves; a Clear
// forgets them, and a new load starts its own table.
TEST_F(DICTIONARY, AddedKeysKeepTheirPlacesAmongMany)
{
    ZQDICTIONARY d;
    LoadText(d, u"[words]\nkm = \"Kilometer\"\nMap = \"Karte\"\n");
    const int nAdded = 1000;
    for (int i = 0; i < nAdded; i++)
        d.Translate(("k" + std::to_string(i)).c_str());
    EXPECT_EQ(d.GetWordCount(), 2 + nAdded);
    // Steps of 37 sample 28 keys, the first (0) and the last (999) included. The two loaded words
    // come first, so k37 must be found at index 39.
    for (int i = 0; i < nAdded; i += 37) {
        std::string sKey = "k" + std::to_string(i);
        int nIndex = -1;
        EXPECT_EQ(std::u16string(d.Translate(sKey.c_str(), &nIndex)),
                  std::u16string(sKey.begin(), sKey.end()));
        EXPECT_EQ(nIndex, 2 + i);
    }
    int nIndex = -1;
    EXPECT_EQ(std::u16string(d.Translate("Map", &nIndex)), u"Karte");
    EXPECT_EQ(nIndex, 1);
    EXPECT_EQ(d.GetWordCount(), 2 + nAdded) << "nothing added twice";
    d.Clear();
    // k5 was at index 7 and k6 at 8 in the old table. Now k5 is a loaded word at 0 and k6 the
    // first added one at 1, so a leftover entry would show.
    LoadText(d, u"[words]\nk5 = \"five\"\n");
    EXPECT_EQ(std::u16string(d.Translate("k5", &nIndex)), u"five");
    EXPECT_EQ(nIndex, 0);
    EXPECT_EQ(std::u16string(d.Translate("k6")), u"k6");
    EXPECT_EQ(std::u16string(d.Translate("k6", &nIndex)), u"k6");
    EXPECT_EQ(nIndex, 1);
    EXPECT_EQ(std::u16string(d.Translate("km")), u"km") << "the old table is gone";
}

TEST_F(DICTIONARY, SecondLoadWithoutClearIsFatal)
{
    ZQDICTIONARY d;
    LoadText(d, u"[words]\na = \"A\"\n");
    // The death test matches what the dying process prints, so the hook that would merely store a
    // box's text is taken out first.
    ZQOSSetMessageBoxHook(nullptr);
    EXPECT_DEATH(LoadText(d, u"[words]\n"), "!pLangFile");
}

// The shipped dictionary and a missing one, read through the file system.
TEST_F(DICTIONARY, LoadsTheShippedFileAndSurvivesAMissingOne)
{
    // Kept as a copy, because the program folder is changed twice below and put back at the end.
    std::string sOld = ZQGetProgramFolderPath();
    // The shipped English dictionary, as the bundled language pack holds it.
    ZQSetProgramFolder(ZQ_SOURCE_DIR "/packs/lang/english_us");
    theFileSystem = new ZQFILESYS();
    ZQDICTIONARY d;
    EXPECT_NE(d.Load("eng"), 0);
    EXPECT_EQ(d.bR2L, 0);
    // Must be checked before any lookup of a missing key, since that adds a word. The number has
    // to follow changes to the shipped file.
    EXPECT_EQ(d.GetWordCount(), 387)
        << "the traffic phrases and the texts of the main screen and of its search (the places "
           "nearest first, the parts of places, the map a house number is looked up in, a street "
           "without numbers), route, "
           "trip, track, POI, POI group, search centre, places, language and settings screens (the "
           "clock's times, the receiver without a position, the recording and distance pages, "
           "the alternative names, the terms' End), of the route menu's boxes, of the "
           "speed-camera editor, of the map's, the cockpit's, the coordinates' and the route "
           "options' pages and the names of the road kinds, the warnings, backlight, vehicle, "
           "route information and cockpit fields pages and the sound page's switches";
    EXPECT_EQ(std::u16string(d.Translate("tmc_closed")), u"Road closed");
    // Keys may hold blanks, brackets and a format.
    EXPECT_EQ(std::u16string(d.Translate("<Enter number range (%s)>")),
              u"Enter a house number (%s)");
    EXPECT_EQ(std::u16string(d.Translate("Route here")), u"Route here");
    // A key may hold a colon and the marks of the search centre's texts.
    EXPECT_EQ(std::u16string(d.Translate("Around: ^cursor^")), u"Around the map cursor");
    // The main screen's map buttons name their texts by key; each key is in the file, so
    // none of them is traced as missing.
    EXPECT_EQ(std::u16string(d.Translate("2D")), u"2D");
    EXPECT_EQ(std::u16string(d.Translate("3D")), u"3D");
    EXPECT_EQ(std::u16string(d.Translate("Pin")), u"Pin");
    EXPECT_TRUE(aTraced.empty());
    EXPECT_EQ(std::u16string(d.Translate("km")), u"km");
    EXPECT_EQ(aTraced.size(), 3u) << "a loaded dictionary traces the key it lacks";
    // Emptied so that the last check sees only what happens after the failed load: without a
    // dictionary, the same key is answered untraced.
    aTraced.clear();
    d.Clear();
    ZQSetProgramFolder(ZQMakeTempDir("nodictionary").c_str());
    EXPECT_EQ(d.Load("eng"), 0);
    EXPECT_FALSE(d.IsLoaded());
    EXPECT_EQ(std::u16string(d.Translate("km")), u"km");
    EXPECT_TRUE(aTraced.empty());
    // The checks in this test are all non-fatal, so the global file system and the program folder
    // are restored even after a failure.
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder(sOld.c_str());
}

} // namespace
