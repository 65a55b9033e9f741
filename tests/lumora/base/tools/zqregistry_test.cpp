/*
 * Exercises the settings store that stands in for a registry on Linux: a text file with quoted
 * names, typed values and bracketed keys. Each test gets a fresh folder through the program path,
 * then writes and reads through the registry calls, and some tests edit or move the store file in
 * between. They fix what a reader finds after missing, oversized, mistyped or damaged values, and
 * when the file is replaced. A file-existence check that follows the engine's name rules is
 * covered as well.
 */
#include "lumora/base/tools/zqregistry.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Each test keeps its store in its own folder: the program path points there.
class ZQREGISTRYTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("registry");
        // A fatal failure in SetUp keeps the test body from running, so no test writes its store
        // to a path built from an empty folder name.
        ASSERT_FALSE(sDir.empty());
        ZQOSSetProgramPath((sDir + "/zerv").c_str());
    }
    // The program path is global to the process; a path left behind would send later tests to this
    // folder.
    void TearDown() override { ZQOSSetProgramPath(nullptr); }
    std::string sDir;
};

} // namespace

TEST_F(ZQREGISTRYTEST, WritingCreatesTheKeyAndReadsBack)
{
    DWORD nValue = 7;
    EXPECT_EQ(ZQRegGetDword(u"Count", &nValue), 0);
    EXPECT_EQ(nValue, 7u) << "a missing value leaves the target alone";
    EXPECT_EQ(ZQRegSetDword(u"Count", 0xA0B0C0D0u), 1);
    EXPECT_EQ(ZQRegGetDword(u"count", &nValue), 1) << "names ignore the case";
    EXPECT_EQ(nValue, 0xA0B0C0D0u);
    EXPECT_EQ(ZQRegSetString(u"AppDir", u"/opt/zerv/"), 1);
    char16_t aText[32];
    // The capacity does not count the terminator: 31 characters plus the closing zero fill the 32
    // places.
    EXPECT_EQ(ZQRegGetString(u"AppDir", aText, 31), 1);
    EXPECT_EQ(std::u16string(aText), u"/opt/zerv/");
    // The short calls take no key; the first write has to create this one by itself.
    EXPECT_TRUE(ZQOSRegKeyExists(ZQOS_HKEY_LOCAL_MACHINE, u"SOFTWARE\\Zerv 2006"));
}

TEST_F(ZQREGISTRYTEST, TextCapacity)
{
    ASSERT_EQ(ZQRegSetString(u"StartSuccess", u"T"), 1);
    ASSERT_EQ(ZQRegSetString(u"Six", u"abcdef"), 1);
    // Filled with z beforehand, so that an emptied text can be told from an untouched one. Four
    // characters plus the terminator fit.
    char16_t aText[5] = u"zzzz";
    EXPECT_EQ(ZQRegGetString(u"StartSuccess", aText, 4), 1);
    EXPECT_EQ(std::u16string(aText), u"T");
    EXPECT_EQ(ZQRegGetString(u"Six", aText, 4), 0);
    EXPECT_EQ(std::u16string(aText), u"") << "a text that does not fit reads as empty";
    // Unlike the number form, which leaves its target alone, the wide text form empties it even
    // when the value is missing.
    EXPECT_EQ(ZQRegGetString(u"Missing", aText, 4), 0);
    EXPECT_EQ(std::u16string(aText), u"");
}

TEST_F(ZQREGISTRYTEST, NarrowForms)
{
    // The narrow form differs from the wide one on failure: the caller's text stays, so a default
    // can be put there before the call.
    char szText[8] = "keep";
    EXPECT_EQ(ZQRegGetStringA(u"Missing", szText, 7), 0);
    EXPECT_STREQ(szText, "keep") << "untouched when nothing was read";
    // Bytes above 0x7F must come back as the same single bytes although the store holds them as
    // wide text.
    EXPECT_EQ(ZQRegSetStringA(u"Mode", "\xE9t\xE9"), 1);
    EXPECT_EQ(ZQRegGetStringA(u"Mode", szText, 7), 1);
    EXPECT_STREQ(szText, "\xE9t\xE9");
}

TEST_F(ZQREGISTRYTEST, AnyKeyAndHostileTexts)
{
    // Quotes, backslashes, line breaks, equals signs and brackets all have a meaning in the
    // store's own syntax. Unless they are escaped on writing, the text would end early or look
    // like a new line or key.
    const char16_t* pKey = u"Software\\Microsoft\\Today\\Items\\\"Zerv\"";
    std::u16string sOdd = u"line1\nline2 \"quoted\" back\\slash = [x]";
    EXPECT_EQ(ZQRegSetStringEx(ZQ_HKEY_LOCAL_MACHINE, pKey, u"Display=Style", sOdd.c_str()), 1);
    EXPECT_EQ(ZQRegSetDwordEx(ZQ_HKEY_CURRENT_USER, pKey, u"Enabled", 1), 1);
    char16_t aText[64];
    EXPECT_EQ(ZQRegGetStringEx(ZQ_HKEY_LOCAL_MACHINE, pKey, u"Display=Style", aText, 63), 1);
    EXPECT_EQ(std::u16string(aText), sOdd);
    DWORD n = 0;
    EXPECT_EQ(ZQRegGetDwordEx(ZQ_HKEY_CURRENT_USER, pKey, u"Enabled", &n), 1);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(ZQRegGetDwordEx(ZQ_HKEY_LOCAL_MACHINE, pKey, u"Enabled", &n), 0)
        << "roots are kept apart";
}

TEST_F(ZQREGISTRYTEST, AFailedWriteAnswersZeroAndKeepsTheOldValues)
{
    ASSERT_EQ(ZQRegSetDword(u"Kept", 5), 1);
    // A folder where the store should be: no write can replace it, for root neither (a
    // read-only folder would not stop root).
    char szPath[4096];
    ZQOSRegGetFilePath(szPath, sizeof(szPath));
    std::string sStore = szPath, sAside = sStore + ".aside";
    // The store is moved aside rather than deleted, so that its old content can be checked
    // afterwards.
    ASSERT_EQ(rename(sStore.c_str(), sAside.c_str()), 0);
    ASSERT_EQ(mkdir(sStore.c_str(), 0755), 0);
    EXPECT_EQ(ZQRegSetDword(u"Kept", 6), 0);
    EXPECT_EQ(ZQRegSetString(u"New", u"text"), 0);
    // Works only on an empty folder, so it also shows that the failed writes left nothing inside.
    ASSERT_EQ(rmdir(sStore.c_str()), 0);
    ASSERT_EQ(rename(sAside.c_str(), sStore.c_str()), 0);
    DWORD n = 0;
    // The old number and the missing "New" show that a failed write is not remembered in memory
    // either.
    EXPECT_EQ(ZQRegGetDword(u"Kept", &n), 1);
    EXPECT_EQ(n, 5u);
    char16_t aText[8];
    EXPECT_EQ(ZQRegGetString(u"New", aText, 7), 0);
}

TEST_F(ZQREGISTRYTEST, DamagedLinesAreSkipped)
{
    ASSERT_EQ(ZQRegSetDword(u"Good", 3), 1);
    char szPath[4096];
    ZQOSRegGetFilePath(szPath, sizeof(szPath));
    // Appended lines land below the key that was written last, so "Broken" is looked up beside
    // "Good".
    FILE* pFile = fopen(szPath, "a");
    ASSERT_NE(pFile, nullptr);
    // A text without its closing quote, a hex digit that is none, a key under no known root with a
    // value below it, and a last line without a line end.
    fputs("\"Broken\"=sz:\"no end\n\"Hex\"=hex(3):0g\n[nowhere]\n\"Lost\"=dword:00000001\n"
          "garbage",
          pFile);
    fclose(pFile);
    DWORD n = 0;
    EXPECT_EQ(ZQRegGetDword(u"Good", &n), 1);
    EXPECT_EQ(n, 3u);
    char16_t aText[8];
    EXPECT_EQ(ZQRegGetString(u"Broken", aText, 7), 0);
    EXPECT_EQ(ZQRegSetDword(u"After", 4), 1) << "a damaged file can still be written";
    // The write above rewrote the file after reading the damaged lines; the sound value has to
    // survive that.
    EXPECT_EQ(ZQRegGetDword(u"Good", &n), 1);
}

TEST_F(ZQREGISTRYTEST, ValuesOfAnotherTypeAreReadAsTheyFit)
{
    ASSERT_EQ(ZQRegSetString(u"Text", u"abc"), 1);
    DWORD n = 9;
    // Three characters and the terminator take 4 x 2 = 8 bytes; the refusal leaves the target at
    // 9.
    EXPECT_EQ(ZQRegGetDword(u"Text", &n), 0) << "8 bytes do not fit a DWORD";
    EXPECT_EQ(n, 9u);
    ASSERT_EQ(ZQRegSetString(u"One", u"A"), 1);
    // One character and the terminator are exactly four bytes, 41 00 00 00, which read as 0x41
    // with the lowest byte first.
    EXPECT_EQ(ZQRegGetDword(u"One", &n), 1) << "any stored type is accepted";
    EXPECT_EQ(n, 0x41u);
    // In memory this number is 41 00 42 00, the characters A and B with no zero after them. The
    // reader has to add the terminator itself.
    ASSERT_EQ(ZQRegSetDword(u"Number", 0x00420041), 1);
    char16_t aText[4];
    EXPECT_EQ(ZQRegGetString(u"Number", aText, 3), 1);
    EXPECT_EQ(std::u16string(aText), u"AB") << "a value without a terminator still ends";
}

TEST_F(ZQREGISTRYTEST, FileExists)
{
    std::string sFile = sDir + "/present.txt";
    FILE* pFile = fopen(sFile.c_str(), "w");
    ASSERT_NE(pFile, nullptr);
    fclose(pFile);
    EXPECT_EQ(ZQFileExistsA(sFile.c_str()), 1);
    EXPECT_EQ(ZQFileExistsA((sDir + "/absent.txt").c_str()), 0);
    EXPECT_EQ(ZQFileExistsA(sDir.c_str()), 0) << "a folder is no file";

    // Engine names resolve in the program folder, as every other file access does.
    std::string sOldFolder = ZQGetProgramFolderPath();
    ZQSetProgramFolder(sDir.c_str());
    struct NAMECASE {
        const char16_t* pName;
        int nExists;
        const char* szWhy;
    };
    // A leading backslash or a drive letter does not lead out of the program folder; both resolve
    // to the same file as the bare name.
    static const NAMECASE aNames[] = {
        {u"present.txt", 1, "relative name"},
        {u"\\PRESENT.TXT", 1, "root name in another letter case"},
        {u"c:\\present.txt", 1, "drive name"},
        {u"absent.txt", 0, "absent"},
        {u"", 0, "empty name"},
    };
    for (const NAMECASE& c : aNames) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQFileExistsW(c.pName), c.nExists);
    }
    EXPECT_EQ(ZQFileExistsW(nullptr), 0);
    EXPECT_EQ(ZQFileExistsA("Present.Txt"), 1);
    ZQSetProgramFolder(sOldFolder.c_str());
    ASSERT_EQ(chmod(sFile.c_str(), 0), 0);
    // Root may open a file whatever its mode, so the expected answer is found by trying instead of
    // being assumed.
    bool bRoot = fopen(sFile.c_str(), "rb") != nullptr;
    EXPECT_EQ(ZQFileExistsA(sFile.c_str()), bRoot ? 1 : 0) << "unreadable counts as absent";
}

// The store is replaced through a new file on every real change, so its inode tells
// whether a write happened.
TEST_F(ZQREGISTRYTEST, AnUnchangedValueIsNotWrittenAgain)
{
    char szPath[4096];
    ZQOSRegGetFilePath(szPath, sizeof(szPath));
    // A missing file gives 0, which the check after the first write rules out.
    auto inode = [&szPath] {
        struct stat st;
        return stat(szPath, &st) == 0 ? st.st_ino : ino_t(0);
    };
    ASSERT_EQ(ZQRegSetString(u"StartSuccess", u"T"), 1);
    ino_t nFirst = inode();
    ASSERT_NE(nFirst, ino_t(0));
    struct WRITECASE {
        int (*pfnWrite)();
        bool bWrites;
        const char* szWhy;
    };
    // The rows build on one another, since each starts from the store the previous one left. The
    // name in capitals counts as a change although it finds the same value, because the spelling
    // is stored too. A new number 0 must be written as well: absent is not the same as 0.
    static const WRITECASE aCases[] = {
        {[] { return ZQRegSetString(u"StartSuccess", u"T"); }, false, "the same text"},
        {[] { return ZQRegSetString(u"StartSuccess", u"F"); }, true, "another text"},
        {[] { return ZQRegSetString(u"StartSuccess", u"F"); }, false, "that text again"},
        {[] { return ZQRegSetString(u"STARTSUCCESS", u"F"); }, true, "the name spelt anew"},
        {[] { return ZQRegSetDword(u"Count", 0); }, true, "a new value"},
        {[] { return ZQRegSetDword(u"Count", 0); }, false, "the same number"},
    };
    ino_t nLast = nFirst;
    for (const WRITECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(c.pfnWrite(), 1);
        ino_t nNow = inode();
        // Only neighbouring writes are compared. The old file still exists while its successor is
        // made, so those two inodes differ, but the number of an older, deleted file may be used
        // again.
        EXPECT_EQ(nNow != nLast, c.bWrites);
        nLast = nNow;
    }
    char16_t aText[4];
    // The old spelling still finds the value after the name was stored in capitals.
    EXPECT_EQ(ZQRegGetString(u"StartSuccess", aText, 4), 1);
    EXPECT_EQ(std::u16string(aText), u"F");
}

// A value edited by hand with bytes that are no UTF-8 (a lead byte beyond U+10FFFF, the
// overlong form of U+0000, a five-byte lead, a surrogate) reads as those bytes, one character
// each, and keeps them through the writes of other values: the first write stores them as
// valid UTF-8, every later one leaves its line byte for byte.
TEST_F(ZQREGISTRYTEST, MalformedUtf8OfAHandEditedValueSurvivesTheNextWrite)
{
    ASSERT_EQ(ZQRegSetDword(u"Good", 3), 1);
    char szPath[4096];
    ZQOSRegGetFilePath(szPath, sizeof(szPath));
    FILE* pFile = fopen(szPath, "a");
    ASSERT_NE(pFile, nullptr);
    // The literal is split because b, c, d and e are hex digits: written in one piece, \x80
    // followed by b would be read as one longer escape.
    fputs("\"Hand\"=sz:\"a\xF5\xB0\x80\x80"
          "b\xC0\x80"
          "c\xF8\x88\x80\x80\x80"
          "d\xED\xA0\x80"
          "e\"\n",
          pFile);
    fclose(pFile);
    // One character per stray byte, so the three bytes ED A0 80 become three characters and not
    // one surrogate.
    const std::u16string sExpected = u"a\u00F5\u00B0\u0080\u0080b\u00C0\u0080c\u00F8\u0088\u0080"
                                     u"\u0080\u0080d\u00ED\u00A0\u0080e";
    char16_t aText[64];
    ASSERT_EQ(ZQRegGetString(u"Hand", aText, 63), 1);
    EXPECT_EQ(std::u16string(aText), sExpected);
    // The line of "Hand" as the file holds it now.
    auto HandLine = [&szPath]() {
        // Keeps the last matching line, line end included; it stays empty when the file cannot be
        // opened or has no such line.
        std::string sLine;
        if (FILE* pIn = fopen(szPath, "rb")) {
            char sz[256];
            while (fgets(sz, sizeof(sz), pIn)) {
                if (strncmp(sz, "\"Hand\"", 6) == 0)
                    sLine = sz;
            }
            fclose(pIn);
        }
        return sLine;
    };
    // Writing another value rewrites the whole file, and with it the line edited by hand.
    ASSERT_EQ(ZQRegSetDword(u"Other", 4), 1);
    ASSERT_EQ(ZQRegGetString(u"Hand", aText, 63), 1);
    EXPECT_EQ(std::u16string(aText), sExpected);
    const std::string sWritten = HandLine();
    // Each former byte is now a two-byte sequence: F5 is stored as C3 B5, and B0 as C2 B0.
    EXPECT_EQ(sWritten, "\"Hand\"=sz:\"a\xC3\xB5\xC2\xB0\xC2\x80\xC2\x80"
                        "b\xC3\x80\xC2\x80"
                        "c\xC3\xB8\xC2\x88\xC2\x80\xC2\x80\xC2\x80"
                        "d\xC3\xAD\xC2\xA0\xC2\x80"
                        "e\"\n");
    ASSERT_EQ(ZQRegSetDword(u"Other", 5), 1);
    // C3 B5 is valid and decodes to the single character U+00F5, which encodes to the same two
    // bytes. Were it taken as two stray bytes again, the line would grow with every write.
    EXPECT_EQ(HandLine(), sWritten);
    ASSERT_EQ(ZQRegGetString(u"Hand", aText, 63), 1);
    EXPECT_EQ(std::u16string(aText), sExpected);
}
