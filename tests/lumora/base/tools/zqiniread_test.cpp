/*
 * Feeds small texts and files to the ini reader and checks what its tree of groups, sections, keys
 * and values holds afterwards. The parser tests work on strings in memory and fix the rules for
 * odd lines, cut-offs and value kinds. The file tests need a program folder and the global file
 * system, which their fixture sets up and takes down, and they cover loading, saving and loading
 * again. Tests that provoke warnings install a message box hook, which collects the boxes in a
 * shared list.
 */
#include "lumora/base/tools/zqiniread.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// A reader over one text.
static void ParseInto(ZQINIREAD& ini, const char* szText)
{
    // In a helper a failed ASSERT leaves only the helper, so the calling test still runs on and
    // reports its own failures too.
    ASSERT_EQ(ini.Parse(szText), 1);
}

// Shared by all tests in the process; QUIETWARNINGS empties it, so counts hold only from the
// moment such an object is made.
static std::vector<std::u16string> aBoxes;

static int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    aBoxes.push_back(pText);
    return 1;
}

// Records warning boxes, and keeps the warning log out of the build tree (it goes to the
// current folder).
struct QUIETWARNINGS {
    // Initialised before the constructor body runs, and so still the folder from before the
    // change.
    std::filesystem::path pathBefore = std::filesystem::current_path();
    QUIETWARNINGS()
    {
        std::filesystem::current_path(MakeTestFolder("warnings"));
        aBoxes.clear();
        ZQOSSetMessageBoxHook(RecordBox);
    }
    ~QUIETWARNINGS()
    {
        // The hook and the current folder belong to the whole process. Leaving either behind would
        // affect the tests that run later.
        ZQOSSetMessageBoxHook(nullptr);
        std::filesystem::current_path(pathBefore);
    }
};

TEST(ZQINIREAD, RepeatedKeysFillSuccessiveSections)
{
    ZQINIREAD ini;
    // The n-th occurrence of a key goes to section n - 1, whatever the headers say. "b = 3" is the
    // second b and lands in section 1; "a = 4" stands under the third header, but as the second a
    // it joins section 1 as well. Under [t] the second x opens a section with no header at all.
    ParseInto(ini, "[s]\na = 1\nb = 2\n[s]\nb = 3\n[s]\na = 4\n[t]\nx = 1\nx = 2\n");
    struct CASE {
        const char* szKey;
        const char* szGroup;
        int nSection;
        int nExpected;
    };
    // The last two rows look up group and key in another letter case.
    static const CASE aCases[] = {
        {"a", "s", 0, 1}, {"b", "s", 0, 2}, {"b", "s", 1, 3}, {"a", "s", 1, 4},
        {"x", "t", 0, 1}, {"x", "t", 1, 2}, {"a", "S", 0, 1}, {"A", "s", 1, 4},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szGroup) + "/" + c.szKey + "/" + std::to_string(c.nSection));
        EXPECT_EQ(ini.GetInt(-1, c.szKey, c.szGroup, c.nSection, 0), c.nExpected);
    }
    EXPECT_EQ(ini.GetSection("s", 2), nullptr) << "no third section";
    // Three [s] headers, but no key occurs three times, so two sections are enough.
    EXPECT_EQ(ini.FindGroup("s")->lSections.GetCount(), 2);
}

TEST(ZQINIREAD, ReadsEveryKindOfValue)
{
    ZQINIREAD ini;
    ini.RegisterFlag("FLAGA", 1);
    ini.RegisterFlag("FLAGB", 2);
    // The row with the null name ends the table. Names from RegisterFlag and from this table have
    // to work side by side.
    static ZQINIFLAG aTable[] = {{"FLAGC", 8, 0xFFFFFFFFu}, {nullptr, 0, 0}};
    ini.SetFlagTable(aTable);
    ParseInto(ini, "[v]\n"
                   "k = 0x1F, #1A2B, -12, 3-4, _1.5, FLAGA|FLAGB FLAGC\n"
                   "c = 'A', '\xE9'\n"
                   "q = \"a\\nb\", \"a\\\\b\", \"a\\tb\", \"open\n"
                   "e =\n"
                   "f = , 5\n"
                   "p = +3\n"
                   "n = ; note\n"
                   "m = 1 ; x, 2\n"
                   "w = 0x, #, -, _\n"
                   "big = 4294967295, 99999999999\n"
                   "lone = '\n");
    struct CASE {
        const char* szKey;
        int nIndex;
        int nKind;
        int nValue;
        const char* szText;
    };
    // Flags are combined whether | or a blank stands between them: 1 | 2 | 8 = 11. Numbers end at
    // the first character that does not belong, so 3-4 reads as 3 and +3 as 0. The character 0xE9
    // is taken as signed: 233 - 256 = -23. A note after a value reaches only to the next comma, so
    // "1 ; x, 2" still has a second value.
    static const CASE aCases[] = {
        {"k", 0, INIVAL_INT, 31, nullptr},   {"k", 1, INIVAL_INT, 0x1A2B, nullptr},
        {"k", 2, INIVAL_INT, -12, nullptr},  {"k", 3, INIVAL_INT, 3, nullptr},
        {"k", 5, INIVAL_INT, 11, nullptr},   {"c", 0, INIVAL_INT, 65, nullptr},
        {"c", 1, INIVAL_INT, -23, nullptr},  {"q", 0, INIVAL_TEXT, 0, "a\nb"},
        {"q", 1, INIVAL_TEXT, 0, "a\\b"},    {"q", 2, INIVAL_TEXT, 0, "a\\tb"},
        {"q", 3, INIVAL_TEXT, 0, "open"},    {"e", 0, INIVAL_INT, 0, nullptr},
        {"f", 0, INIVAL_INT, 0, nullptr},    {"f", 1, INIVAL_INT, 5, nullptr},
        {"p", 0, INIVAL_INT, 0, nullptr},    {"m", 0, INIVAL_INT, 1, nullptr},
        {"m", 1, INIVAL_INT, 2, nullptr},    {"w", 0, INIVAL_INT, 0, nullptr},
        {"w", 2, INIVAL_INT, 0, nullptr},    {"big", 0, INIVAL_INT, -1, nullptr},
        {"lone", 0, INIVAL_INT, 0, nullptr},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szKey) + "[" + std::to_string(c.nIndex) + "]");
        ZQINIVALUE* pValue = ini.GetValue("v", 0, c.szKey, c.nIndex);
        ASSERT_NE(pValue, nullptr);
        EXPECT_EQ(pValue->nKind, c.nKind);
        if (c.szText)
            EXPECT_STREQ(pValue->GetString(nullptr), c.szText);
        else
            EXPECT_EQ(pValue->GetInt(-999), c.nValue);
    }
    ZQINIVALUE* pFixed = ini.GetValue("v", 0, "k", 4);
    ASSERT_NE(pFixed, nullptr);
    EXPECT_EQ(pFixed->nKind, INIVAL_FIXED);
    double dFixed = pFixed->dValue; // packed: copied before gtest binds a reference
    EXPECT_DOUBLE_EQ(dFixed, 1.5);
    // A comment right after the equals sign leaves the key without any value, unlike "e =", which
    // holds one value of 0.
    EXPECT_EQ(ini.HasValue("n", "v", 0, 0), 0);
    EXPECT_NE(ini.GetKey("v", 0, "n"), nullptr) << "a key with only a comment exists";
    // Key k has six values, 0 to 5, so index 6 is the first one that falls back to the default.
    EXPECT_EQ(ini.GetInt(7, "k", "v", 0, 6), 7) << "beyond the values";
    EXPECT_STREQ(ini.GetString("d", "k", "v", 0, 0), "d") << "not a text";
}

TEST(ZQINIREAD, LinesAreTakenAsTheyStand)
{
    ZQINIREAD ini;
    // Only a semicolon in the very first column makes a comment line, and a blank before it
    // becomes part of the key name. Line ends may be \n, \r\n or a lone \r, and the last line
    // needs none.
    ParseInto(ini, "top = 1\n"
                   "[a] b = 1\n"
                   "c = 2\n"
                   " ;x = 1\n"
                   "[Interface]\r\nwidth = 240\r\n\r\n\r\nheight = 320\r"
                   "no equals sign\n"
                   "; k = 9\n"
                   "[]\n"
                   "under = 5\n"
                   "[unclosed\nu = 6");
    EXPECT_EQ(ini.GetInt(0, "top", nullptr, 0, 0), 1) << "unnamed group";
    EXPECT_EQ(ini.GetInt(0, "under", nullptr, 0, 0), 5) << "[] is the unnamed group";
    EXPECT_EQ(ini.GetKey("a", 0, "b"), nullptr) << "text after ] is ignored";
    EXPECT_EQ(ini.GetInt(0, "c", "a", 0, 0), 2);
    EXPECT_EQ(ini.GetInt(0, " ;x", "a", 0, 0), 1) << "a leading blank makes a key line";
    EXPECT_EQ(ini.GetInt(0, "width", "interface", 0, 0), 240);
    EXPECT_EQ(ini.GetInt(0, "height", "INTERFACE", 0, 0), 320);
    EXPECT_EQ(ini.GetKey("interface", 0, "k"), nullptr);
    // A header without its closing bracket still names a group.
    EXPECT_EQ(ini.GetInt(0, "u", "unclosed", 0, 0), 6);
}

TEST(ZQINIREAD, ByteOrderMarkBeforeTheFirstSectionIsSkipped)
{
    ZQINIREAD ini;
    // With the mark left in place the first line would not begin with a bracket, and the header
    // would not be seen as one.
    ParseInto(ini, "\xEF\xBB\xBF[First]\nkey = 1\n[Second]\nkey = 2\n");
    EXPECT_EQ(ini.GetInt(0, "key", "First", 0, 0), 1);
    EXPECT_EQ(ini.GetInt(0, "key", "Second", 0, 0), 2);
    ZQINIREAD noSection;
    // Here the mark would otherwise become part of the key name, and "top" would not be found.
    ParseInto(noSection, "\xEF\xBB\xBFtop = 3\n");
    EXPECT_EQ(noSection.GetInt(0, "top", nullptr, 0, 0), 3);
}

TEST(ZQINIREAD, MultiLineTextsJoinQuotedLines)
{
    ZQINIREAD ini;
    // Inside the braces only quoted lines count. They are joined without a separator, so the blank
    // in "one " is what keeps the words apart; the junk line is skipped and the empty text adds
    // nothing.
    ParseInto(ini, "[m]\n"
                   "k = {\n\"one \"\njunk\n\"two\"\n\"\"\n}, 5\n"
                   "after = 1\n"
                   "open = 3, {\n\"never closed\"\n");
    EXPECT_STREQ(ini.GetString(nullptr, "k", "m", 0, 0), "one two");
    EXPECT_EQ(ini.GetInt(0, "k", "m", 0, 1), 5) << "a value after the closing brace";
    EXPECT_EQ(ini.GetInt(0, "after", "m", 0, 0), 1);
    EXPECT_EQ(ini.GetInt(0, "open", "m", 0, 0), 3);
    // The 3 before the open brace is kept; only the unfinished value is missing.
    EXPECT_EQ(ini.HasValue("open", "m", 0, 1), 0) << "an unterminated text stores nothing";
}

TEST(ZQINIREAD, LongLinesAndNamesAreCutAtTheirLimits)
{
    std::string sText = "[" + std::string(300, 'G') + "]\nk = \"" + std::string(9000, 't') +
                        "\"\n" + std::string(20000, 'x') +
                        " = 1\nnext = 2\nf = " + std::string(300, 'F') + "\n";
    // The long flag name is unknown and raises a warning, which must go to the hook and not into
    // the working folder.
    QUIETWARNINGS quiet;
    ZQINIREAD ini;
    ParseInto(ini, sText.c_str());
    // Group names are cut to 127 characters, so the lookup has to use the shortened name.
    std::string sGroup(127, 'G');
    const char* szText = ini.GetString(nullptr, "k", sGroup.c_str(), 0, 0);
    ASSERT_NE(szText, nullptr);
    // The cut also removes the closing quote, so the text runs to the end of the line: 8191 - 5 =
    // 8186 characters.
    EXPECT_EQ(strlen(szText), 8191u - 5) << "the line is cut first, after k = \"";
    // A line much longer than the limit must not take the following line with it.
    EXPECT_EQ(ini.GetInt(0, "next", sGroup.c_str(), 0, 0), 2);
    EXPECT_EQ(ini.GetInt(-1, "f", sGroup.c_str(), 0, 0), 0) << "unknown flag reads as 0";
}

TEST(ZQINIREAD, UnknownFlagWarnsOnce)
{
    QUIETWARNINGS quiet;
    ZQINIREAD ini;
    // The first line registers NOSUCHFLAG, so the second warns about OTHER alone and the third
    // stays silent.
    ParseInto(ini, "[f]\na = NOSUCHFLAG\nb = NOSUCHFLAG | OTHER\nc = OTHER\n");
    EXPECT_EQ(ini.GetInt(-1, "a", "f", 0, 0), 0);
    EXPECT_EQ(ini.lFlags.GetCount(), 2) << "each unknown name registered once with 0";
    ASSERT_EQ(aBoxes.size(), 2u) << "one warning per unknown name";
    EXPECT_NE(aBoxes[0].find(u"Flag 'NOSUCHFLAG' unknown."), std::u16string::npos);
    EXPECT_NE(aBoxes[1].find(u"Flag 'OTHER' unknown."), std::u16string::npos);
}

TEST(ZQINIREAD, ProgramCodeCanStoreValues)
{
    ZQINIREAD ini;
    ZQINIVALUE value{};
    value.nKind = INIVAL_REFERENCE;
    value.pReference = &ini;
    // Section 2 is asked for directly, with no sections 0 and 1 filled first.
    ini.SetValue("obj", 2, "self", value);
    EXPECT_EQ(ini.GetReference(nullptr, "self", "obj", 2, 0), &ini);
    EXPECT_EQ(ini.GetPointer(nullptr, "self", "obj", 2, 0), &ini);
    // Same key and same index as the reference above, so this write meets a place that is already
    // taken and must not replace it.
    value.nIndex = 0;
    value.nKind = INIVAL_INT;
    value.nValue = 9;
    ini.SetValue("obj", 2, "self", value);
    EXPECT_EQ(ini.GetReference(nullptr, "self", "obj", 2, 0), &ini) << "the first value stays";
    // A null key name creates the group and the section and stores no value.
    ini.SetValue("empty", 0, nullptr, value);
    EXPECT_NE(ini.GetSection("empty", 0), nullptr);
    const char16_t* pWide = nullptr;
    ParseInto(ini, "[w]\nt = \"caf\xE9\"\n");
    pWide = ini.GetWString(u"x", "t", "w", 0, 0);
    // Each byte becomes the character of the same number, so 0xE9 reads as U+00E9.
    EXPECT_EQ(std::u16string(pWide), u"caf\u00E9");
    // Asking again must give the same text; the first conversion may not spoil the stored value.
    EXPECT_EQ(std::u16string(ini.GetWString(u"x", "t", "w", 0, 0)), u"caf\u00E9");
}

namespace
{
class INIFILETEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sFolder = MakeTestFolder("ini");
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
        // FailedSaveKeepsTheOldFile makes saves fail on purpose, and without this each retry would
        // hold the test up. The setting is static, so TearDown has to put 1000 back.
        ZQINIREAD::nSaveRetryDelay = 0;
    }
    void TearDown() override
    {
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        ZQINIREAD::nSaveRetryDelay = 1000;
    }
    std::string sFolder;
};
} // namespace

TEST_F(INIFILETEST, LoadsThroughTheFileSystem)
{
    WriteTestFile(sFolder + "/Sys.txt", "[interface]\nwidth = 240\n");
    ZQINIREAD ini;
    // The file was written as Sys.txt, so the lookup has to ignore the letter case.
    ASSERT_EQ(ini.LoadA("sys.txt"), 1);
    EXPECT_EQ(ini.GetInt(0, "width", "interface", 0, 0), 240);
    ZQINIREAD missing;
    EXPECT_EQ(missing.Load(u"none.txt"), 0);
    EXPECT_EQ(missing.lGroups.GetCount(), 0);
}

TEST_F(INIFILETEST, SaveThenLoadKeepsEverything)
{
    const char* szText = "top = 7\n"
                         "[s]\na = 1\nb = \"x\\\\y\\nz\"\n[s]\nb = 3\n[s]\na = 4, -5, _-2.25\n"
                         "[g]\nflags = FLAGA|FLAGB, #FF00FF, 'A'\nfine = _0.000015, _3.0000153\n"
                         "none = ; nothing\nmulti = {\n\"x\"\n\"y\"\n}\n";
    // The sample holds what is easily lost in writing: the unnamed group, a section index made by
    // repeated keys, escapes, a key without values, and fractions that need many digits.
    WriteTestFile(sFolder + "/settings.ini", szText);
    ZQINIREAD ini;
    ini.RegisterFlag("FLAGA", 1);
    ini.RegisterFlag("FLAGB", 4);
    ASSERT_EQ(ini.LoadA("settings.ini"), 1);
    ASSERT_EQ(ini.Save(), 1);
    // This reader knows no flag names on purpose. Had Save written names instead of 1 | 4 = 5,
    // they would read back as 0 here.
    ZQINIREAD again;
    ASSERT_EQ(again.LoadA("settings.ini"), 1);
    ASSERT_EQ(again.lGroups.GetCount(), ini.lGroups.GetCount());
    // Both trees are walked by position, so a save that changed the order of groups, sections or
    // keys would fail as well.
    for (int g = 0; g < ini.lGroups.GetCount(); ++g) {
        ZQINIGROUP* pA = ini.lGroups[g];
        ZQINIGROUP* pB = again.lGroups[g];
        SCOPED_TRACE(pA->szName ? pA->szName : "(unnamed)");
        // The unnamed group has a null name in both trees; the pointer comparison catches that
        // before strcmp would be handed a null.
        EXPECT_TRUE(pA->szName == pB->szName || strcmp(pA->szName, pB->szName) == 0);
        ASSERT_EQ(pA->lSections.GetCount(), pB->lSections.GetCount());
        for (int s = 0; s < pA->lSections.GetCount(); ++s) {
            ZQINISECTION* pSA = pA->lSections[s];
            ZQINISECTION* pSB = pB->lSections[s];
            EXPECT_EQ(pSA->nIndex, pSB->nIndex);
            ASSERT_EQ(pSA->lKeys.GetCount(), pSB->lKeys.GetCount());
            for (int k = 0; k < pSA->lKeys.GetCount(); ++k) {
                ZQINIKEY* pKA = pSA->lKeys[k];
                ZQINIKEY* pKB = pSB->lKeys[k];
                EXPECT_STREQ(pKA->szName, pKB->szName);
                ASSERT_EQ(pKA->lValues.GetCount(), pKB->lValues.GetCount()) << pKA->szName;
                for (int v = 0; v < pKA->lValues.GetCount(); ++v) {
                    // Copies: the packed records cannot be bound to references.
                    ZQINIVALUE a = pKA->lValues[v];
                    ZQINIVALUE b = pKB->lValues[v];
                    int nIndexA = a.nIndex, nIndexB = b.nIndex, nKindA = a.nKind, nKindB = b.nKind;
                    EXPECT_EQ(nIndexA, nIndexB);
                    EXPECT_EQ(nKindA, nKindB);
                    if (nKindA == INIVAL_TEXT) {
                        EXPECT_STREQ(a.szText, b.szText);
                    } else if (nKindA == INIVAL_FIXED) {
                        double dA = a.dValue, dB = b.dValue;
                        // Compared for exact equality: the digits written must lead back to the
                        // same double, not to a near one.
                        EXPECT_EQ(dA, dB) << pKA->szName;
                    } else {
                        int nA = a.nValue, nB = b.nValue;
                        EXPECT_EQ(nA, nB) << pKA->szName;
                    }
                }
            }
        }
    }
    EXPECT_EQ(again.GetInt(0, "flags", "g", 0, 0), 5) << "flags come back as numbers";
}

TEST_F(INIFILETEST, FailedSaveKeepsTheOldFile)
{
    ZQINIREAD ini;
    EXPECT_EQ(ini.Save(), 0) << "never loaded: no name";
    EXPECT_EQ(ini.LoadA("no_such_folder\\settings.ini"), 0);
    ParseInto(ini, "[a]\nb = 1\n");
    EXPECT_EQ(ini.Save(), 0) << "the folder does not exist";
    WriteTestFile(sFolder + "/keep.ini", "[old]\nv = 1\n");
    ZQINIREAD program;
    ASSERT_EQ(program.LoadA("keep.ini"), 1);
    ZQINIVALUE value{};
    value.nKind = INIVAL_REFERENCE;
    program.SetValue("old", 0, "bad", value);
    // A reference cannot be written as text, so saving stops the program. gtest runs the statement
    // in a child process that shares the disk, so a file overwritten before the stop would show in
    // the check below.
    EXPECT_DEATH(program.Save(), "FALSE");
    std::vector<uint8_t> a = ReadTestFile(sFolder + "/keep.ini");
    EXPECT_EQ(std::string(a.begin(), a.end()), "[old]\nv = 1\n");
}
