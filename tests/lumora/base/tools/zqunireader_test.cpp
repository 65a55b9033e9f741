/*
 * Parses small texts held in memory and queries the result by group, section, key and value index.
 * The helpers build UTF-16 bytes, hand them to Parse with their length, and turn a returned
 * pointer into a comparable string. Flags and the case switch have to be set before Parse, because
 * names are resolved and groups are formed while the text is read. The last test goes through a
 * real file and the global file system instead.
 */
#include "lumora/base/tools/zqunireader.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <string>

namespace
{

// The bytes of a file: UTF-16 little-endian with its mark, or the text's bytes as they are.
std::string Utf16File(const std::u16string& s)
{
    // The mark 0xFF 0xFE comes first and each unit follows with its low byte first, so 'A' is
    // written as 0x41 0x00.
    std::string v = "\xFF\xFE";
    for (char16_t c : s) {
        v += char(c & 0xFF);
        v += char(c >> 8);
    }
    return v;
}

void ParseInto(ZQUNIREAD& r, const std::string& sBytes)
{
    // The length is passed along because UTF-16 text is full of zero bytes, which would end a C
    // string early.
    r.Parse(sBytes.data(), sBytes.size());
}

std::u16string Str(const char16_t* p)
{
    // A missing string becomes "<null>", so a failed lookup shows up as a mismatch and does not
    // read through a null pointer.
    return p ? std::u16string(p) : u"<null>";
}

TEST(ZQUNIREAD, Utf16AndEightBitFilesReadAlike)
{
    const std::u16string sText = u"[s]\r\na = 1, \"two\"\r\nb = #FF00FF\n";
    std::string sNarrow(sText.begin(), sText.end());
    ZQUNIREAD wide, narrow;
    ParseInto(wide, Utf16File(sText));
    ParseInto(narrow, sNarrow);
    for (ZQUNIREAD* r : {&wide, &narrow}) {
        // GetInt takes the default, the key, the group, the section index and the value index, in
        // that order. GetValue and GetKey name the group and section before the key.
        EXPECT_EQ(r->GetInt(0, u"a", u"s", 0, 0), 1);
        EXPECT_EQ(Str(r->GetString(nullptr, u"a", u"s", 0, 1)), u"two");
        EXPECT_EQ(r->GetInt(0, u"b", u"s", 0, 0), 0xFF00FF);
    }
}

TEST(ZQUNIREAD, EncodingsAreDecoded)
{
    struct ENCODINGCASE {
        std::string sBytes;
        std::u16string sExpected;
        const char* szWhy;
    };
    // The big-endian row gives its length, 20, because of its zero bytes: 2 for the mark and 18
    // for nine units. In the last row the lead byte 0xC3 is followed by the closing quote and not
    // by a continuation byte; it becomes one U+FFFD and the quote still ends the string.
    const ENCODINGCASE aCases[] = {
        {"[s]\nk = \"\xE9\"", u"\u00E9", "8-bit byte becomes the same code"},
        {"\xEF\xBB\xBF[s]\nk = \"\xC3\xA9\xE2\x82\xAC\"", u"\u00E9\u20AC", "UTF-8 with its mark"},
        {std::string("\xFE\xFF\0[\0s\0]\0\n\0k\0=\0\"\x05\xD0\0\"", 20), u"\u05D0",
         "UTF-16 big-endian"},
        {"\xEF\xBB\xBF[s]\nk = \"\xC3\"", u"\uFFFD", "cut UTF-8 sequence"},
    };
    for (const ENCODINGCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQUNIREAD r;
        ParseInto(r, c.sBytes);
        EXPECT_EQ(Str(r.GetString(nullptr, u"k", u"s", 0, 0)), c.sExpected);
    }
}

TEST(ZQUNIREAD, ValueSyntax)
{
    ZQUNIREAD r;
    // The flags must be known before parsing, since their names are turned into numbers there.
    r.RegisterFlag(u"FLAGA", 1);
    r.RegisterFlag(u"FLAGB", 2);
    r.RegisterFlag(u"FLAGC", 8);
    ParseInto(r, Utf16File(u"[s]\n"
                           u"k = 0x1F, #1A2B, -12, 3-4, _1.5, FLAGA|FLAGB FLAGC\n"
                           u"c = '\u00E9', 'A'\n"
                           u"q = \"a\\nb\", \"a\\\\b\", \"a\\t\"\n"
                           u"e = , 5, +3\n"
                           u"n = ; note\n"
                           u"\"ab\" = 1\n"
                           u"m = {\n\"one \"\njunk\n\"two\"\n}, 5\n"));
    // A hex number may start with 0x or #, and "3-4" stops at the second sign and reads 3. The
    // default -1 differs from each expected value, so a missing value cannot pass.
    const int aInts[] = {31, 0x1A2B, -12, 3};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(r.GetInt(-1, u"k", u"s", 0, i), aInts[i]) << i;
    ZQUNIVALUE* pFixed = r.GetValue(u"s", 0, u"k", 4);
    ASSERT_NE(pFixed, nullptr);
    EXPECT_EQ(pFixed->nKind, UNIVAL_FIXED);
    double dFixed = pFixed->dValue; // the record is packed: no reference to the double
    EXPECT_EQ(dFixed, 1.5);
    // Flags combine across both '|' and a space: 1 | 2 | 8 = 11.
    EXPECT_EQ(r.GetInt(-1, u"k", u"s", 0, 5), 11);
    EXPECT_EQ(r.GetInt(-1, u"c", u"s", 0, 0), 233);
    EXPECT_EQ(r.GetInt(-1, u"c", u"s", 0, 1), 65);
    EXPECT_EQ(Str(r.GetString(nullptr, u"q", u"s", 0, 0)), u"a\nb");
    EXPECT_EQ(Str(r.GetString(nullptr, u"q", u"s", 0, 1)), u"a\\b");
    EXPECT_EQ(Str(r.GetString(nullptr, u"q", u"s", 0, 2)), u"a\\t");
    // An empty place before a comma still takes an index and holds 0, so 5 is value 1. "+3" also
    // gives a stored 0 and not the default -1.
    EXPECT_EQ(r.GetInt(-1, u"e", u"s", 0, 0), 0);
    EXPECT_EQ(r.GetInt(-1, u"e", u"s", 0, 1), 5);
    EXPECT_EQ(r.GetInt(-1, u"e", u"s", 0, 2), 0);
    // A line with nothing but a note after '=' creates the key without values.
    EXPECT_EQ(r.HasValue(u"n", u"s", 0, 0), 0);
    EXPECT_NE(r.GetKey(u"s", 0, u"n"), nullptr);
    EXPECT_EQ(r.GetInt(-1, u"ab", u"s", 0, 0), 1);
    // The braces join the quoted pieces of several lines into one value and skip the unquoted
    // junk; the list goes on after the closing brace, so 5 is value 1.
    EXPECT_EQ(Str(r.GetString(nullptr, u"m", u"s", 0, 0)), u"one two");
    EXPECT_EQ(r.GetInt(-1, u"m", u"s", 0, 1), 5);
}

TEST(ZQUNIREAD, RepeatedKeysOpenSections)
{
    ZQUNIREAD r;
    // A repeated header alone opens no section; a key that the current section already has does.
    // The second b opens section 1, and the later a = 4 joins it because that section has no a
    // yet. Group t gets its section 1 without a second header.
    ParseInto(r, Utf16File(u"[s]\na = 1\nb = 2\n[s]\nb = 3\n[s]\na = 4\n[t]\nx = 1\nx = 2\n"));
    EXPECT_EQ(r.GetInt(0, u"a", u"s", 0, 0), 1);
    EXPECT_EQ(r.GetInt(0, u"b", u"s", 0, 0), 2);
    EXPECT_EQ(r.GetInt(0, u"b", u"s", 1, 0), 3);
    EXPECT_EQ(r.GetInt(0, u"a", u"s", 1, 0), 4);
    EXPECT_EQ(r.GetSection(u"s", 2), nullptr);
    EXPECT_EQ(r.GetInt(0, u"x", u"t", 1, 0), 2);
    EXPECT_EQ(r.GetInt(0, u"A", u"S", 1, 0), 4) << "caseless without the switch";
}

TEST(ZQUNIREAD, CaseSwitchMakesGroupsExact)
{
    ZQUNIREAD r;
    // Set before Parse, because it decides whether [Words] and [words] become two groups or one.
    r.bCaseSensitive = 1;
    ParseInto(r, Utf16File(u"[Words]\na = 1\n[words]\na = 2\nKey = 1\nkey = 2\n"));
    EXPECT_EQ(r.lGroups.GetCount(), 2);
    EXPECT_EQ(r.GetInt(0, u"a", u"words", 0, 0), 2);
    EXPECT_EQ(r.GetInt(0, u"a", u"Words", 0, 0), 1);
    // Key and key count as the same key even with the switch on, so the second one opens section 1
    // and a lookup of "key" in section 0 finds Key.
    EXPECT_EQ(r.GetInt(0, u"key", u"words", 0, 0), 1) << "section choice ignores case";
    EXPECT_EQ(r.GetInt(0, u"key", u"words", 1, 0), 2);

    ZQUNIREAD plain;
    ParseInto(plain, Utf16File(u"[Words]\na = 1\n[words]\na = 2\n"));
    EXPECT_EQ(plain.lGroups.GetCount(), 1);
}

// Shared with the hook below, which is a plain function without a context argument; the test
// empties it first.
std::vector<std::u16string> aBoxes;

int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    aBoxes.push_back(pText);
    return 1;
}

TEST(ZQUNIREAD, UnknownFlagReadsZeroAndIsRegisteredOnce)
{
    aBoxes.clear();
    ZQOSSetMessageBoxHook(RecordBox);
    ZQUNIREAD r;
    ParseInto(r, Utf16File(u"[s]\na = 1\nb = NOSUCH\nc = NOSUCH|NOSUCH\n"));
    // Unhooked before the first assertion, since a failed ASSERT leaves the test at once. The box
    // must have come during Parse, and three uses of the name give just one.
    ZQOSSetMessageBoxHook(nullptr);
    ASSERT_EQ(aBoxes.size(), 1u);
    EXPECT_NE(aBoxes[0].find(u"Flag 'NOSUCH' unknown in line 3."), std::u16string::npos);
    EXPECT_EQ(r.GetInt(-1, u"b", u"s", 0, 0), 0);
    EXPECT_EQ(r.GetInt(-1, u"c", u"s", 0, 0), 0);
    EXPECT_EQ(r.lFlags.GetCount(), 1);
}

// Input at and beyond the limits of the working buffers is cut, never overrun.
TEST(ZQUNIREAD, LongInputIsCutAtTheLimits)
{
    const std::u16string sLong(5000, u'x');
    ZQUNIREAD r;
    // One text hits several limits: the group name keeps 127 characters and the string 2047, while
    // the long bare word is taken for an unknown flag and reads 0. The closing lines end right
    // after a quote or lack the second one.
    ParseInto(r, Utf16File(u"[" + sLong + u"]\nk = \"" + sLong + u"\"\nf = " + sLong +
                           u"\n[s]\nv = " + sLong + u", 7\nlone = '\nnext = 'A\nlast = '"));
    ASSERT_EQ(r.lGroups.GetCount(), 2);
    EXPECT_EQ(Str(r.lGroups[0]->pName), std::u16string(127, u'x'));
    // The lookup uses the stored, shortened name and not the 5000 characters that were parsed.
    const char16_t* pText = r.GetString(nullptr, u"k", r.lGroups[0]->pName, 0, 0);
    EXPECT_EQ(Str(pText), std::u16string(2047, u'x'));
    EXPECT_EQ(r.GetInt(-1, u"f", r.lGroups[0]->pName, 0, 0), 0);
    EXPECT_EQ(r.lFlags.GetCount(), 1);
    EXPECT_EQ(r.HasValue(u"v", u"s", 0, 1), 0) << "the line is cut before the second value";
    EXPECT_EQ(r.GetInt(-1, u"lone", u"s", 0, 0), 0);
    EXPECT_EQ(r.GetInt(-1, u"next", u"s", 0, 0), 65);
    EXPECT_EQ(r.GetInt(-1, u"last", u"s", 0, 0), 0);
}

TEST(ZQUNIREAD, LoadsThroughTheFileSystem)
{
    std::string sFolder = ZQMakeTempDir("unireader");
    std::string sBytes = Utf16File(u"[s]\nk = 7\n");
    FILE* f = fopen((sFolder + "/x.ini").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(sBytes.data(), 1, sBytes.size(), f);
    fclose(f);
    std::string sOld = ZQGetProgramFolderPath();
    ZQSetProgramFolder(sFolder.c_str());
    // Load goes through this global, so it must exist first, and the program folder must already
    // point at the temporary one for "x.ini" to be found.
    theFileSystem = new ZQFILESYS();
    ZQUNIREAD r, missing;
    EXPECT_EQ(r.Load("x.ini"), 1);
    EXPECT_EQ(missing.Load("absent.ini"), 0);
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder(sOld.c_str());
    // Queried after the file system is gone: the parsed values must not depend on it.
    EXPECT_EQ(r.GetInt(0, u"k", u"s", 0, 0), 7);
    EXPECT_EQ(missing.lGroups.GetCount(), 0);
}

} // namespace
