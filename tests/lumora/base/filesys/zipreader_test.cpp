/*
 * Builds small zip archives in memory, stores them on disk and checks what the Zip functions make
 * of them: lookup, reading, walking entries, comments, damaged input and the name helpers. In the
 * common path ZIPWRITER collects members, Build turns them into bytes, OpenBytes writes and opens
 * the result, and ReadMember locates, opens, reads and closes one member. A ZIPFILE carries two
 * states between calls, the current entry and the open member, so the order of calls matters. The
 * last two tests bring in the zip and unzip command line tools to compare with archives made
 * elsewhere.
 */
#include "lumora/base/filesys/zipreader.h"

#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <zlib.h>
#include <string>
#include <vector>

// Turns each byte into one UTF-16 unit without decoding anything, so it fits ASCII paths only.
static std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Writes the archive into a fresh folder and opens it.
static ZIPFILE* OpenBytes(const std::vector<uint8_t>& aZip, const char* szWhy = "zip")
{
    // szWhy names the test folder, so tests that pass different words work in different folders.
    // Null comes back both when the write fails and when ZipOpen refuses the bytes.
    std::string sPath = MakeTestFolder(szWhy) + "/test.zip";
    if (!WriteTestFile(sPath, aZip))
        return nullptr;
    return ZipOpen(Wide(sPath).c_str());
}

// Reads the named member whole, in pieces of nPiece bytes; sets *pResult to the first error.
static std::vector<uint8_t> ReadMember(ZIPFILE* pZip, const char* szName, uint32_t nPiece,
                                       int* pResult)
{
    // On an error the bytes read so far are still returned, so a caller has to look at *pResult
    // before trusting the content. ZIP_OK from the open call stays in *pResult unless a read
    // returns a negative number.
    std::vector<uint8_t> aOut;
    *pResult = ZipLocateFile(pZip, szName);
    if (*pResult != ZIP_OK)
        return aOut;
    *pResult = ZipOpenCurrentFile(pZip);
    if (*pResult != ZIP_OK)
        return aOut;
    std::vector<uint8_t> aPiece(nPiece);
    for (;;) {
        int n = ZipReadCurrentFile(pZip, aPiece.data(), nPiece);
        if (n < 0) {
            *pResult = n;
            // Leaves the loop instead of returning, so that the member is closed after a failed
            // read as well.
            break;
        }
        if (n == 0)
            break;
        // Only the first n bytes of the piece are new. With 70001 bytes read in pieces of 4097, 17
        // full pieces give 69649 bytes and the last call brings just 352.
        aOut.insert(aOut.end(), aPiece.begin(), aPiece.begin() + n);
    }
    ZipCloseCurrentFile(pZip);
    return aOut;
}

// All nine members sit in one archive, so each read also has to find the right data between its
// neighbours. The sizes and piece lengths are chosen to cross the reader's internal block ends at
// odd places.
TEST(ZIPREADER, ReadsStoredAndDeflatedMembersByteExact)
{
    struct CASE {
        const char* szName;
        size_t nSize;
        bool bDeflate;
        uint32_t nPiece;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {"stored.bin", 20000, false, 20000, "stored, more than two read blocks, one call"},
        {"deflated.bin", 50000, true, 50000, "deflated, one call"},
        {"bytewise.bin", 3000, true, 1, "deflated, read one byte at a time"},
        {"stored1.bin", 3000, false, 1, "stored, read one byte at a time"},
        {"odd.bin", 70001, true, 4097, "deflated, pieces across block ends"},
        {"empty.txt", 0, true, 16, "empty member"},
        {"a", 5, false, 16, "one-character name"},
        {"ab", 5, true, 16, "two-character name"},
        {"abc", 5, true, 16, "three-character name"},
    };
    ZIPWRITER writer;
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); ++i)
        writer.Add(aCases[i].szName, ZipTestBytes(aCases[i].nSize, uint32_t(i)),
                   aCases[i].bDeflate);
    ZIPFILE* pZip = OpenBytes(writer.Build());
    ASSERT_NE(pZip, nullptr);
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); ++i) {
        SCOPED_TRACE(aCases[i].szWhy);
        int nResult;
        std::vector<uint8_t> a = ReadMember(pZip, aCases[i].szName, aCases[i].nPiece, &nResult);
        EXPECT_EQ(nResult, ZIP_OK);
        // The index i is passed to ZipTestBytes here just as it was when the member was added, so
        // both sides produce the same bytes. A new case can go anywhere in the table without
        // further changes.
        EXPECT_EQ(a, ZipTestBytes(aCases[i].nSize, uint32_t(i)));
    }
    // ReadMember has closed each member by now, so this close has no open member to deal with.
    EXPECT_EQ(ZipClose(pZip), ZIP_OK);
}

TEST(ZIPREADER, FindsNamesIgnoringCaseAndSeparator)
{
    ZIPWRITER writer;
    writer.Add("config/pocket_pc.ini", "profile");
    writer.Add("ui\\main.ui", "backslash entry");
    // The order of these two matters: their names are equal once case is ignored, and the lookup
    // below expects the content of the one added first.
    writer.Add("Data/Same.txt", "first");
    writer.Add("data/same.TXT", "second");
    // The 255 and 256 character names mark the two sides of the length limit. The archive has to
    // open although it holds a name that ZipLocateFile will refuse.
    writer.Add(std::string(255, 'n'), "255");
    writer.Add(std::string(256, 'm'), "256");
    ZIPFILE* pZip = OpenBytes(writer.Build());
    ASSERT_NE(pZip, nullptr);
    struct CASE {
        std::string sName;
        int nResult;
        const char* szContent;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {"CONFIG\\Pocket_PC.ini", ZIP_OK, "profile", "backslashes and other case"},
        {"ui/main.ui", ZIP_OK, "backslash entry", "entry stored with a backslash"},
        {"ui\\MAIN.UI", ZIP_OK, "backslash entry", "both sides normalised"},
        {"DATA/SAME.TXT", ZIP_OK, "first", "names differing only in case: the earlier"},
        {std::string(255, 'N'), ZIP_OK, "255", "255 characters are looked up"},
        {std::string(256, 'm'), ZIP_PARAM_ERROR, "", "256 characters are refused"},
        {"config/pocket_pc.in", ZIP_END_OF_LIST, "", "a prefix is not a match"},
        {"missing", ZIP_END_OF_LIST, "", "absent"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        int nResult;
        // A failed lookup makes ReadMember return no bytes, which is why the failing cases carry
        // an empty szContent. The name is refused with ZIP_PARAM_ERROR when too long, but merely
        // not found with ZIP_END_OF_LIST.
        std::vector<uint8_t> a = ReadMember(pZip, c.sName.c_str(), 64, &nResult);
        EXPECT_EQ(nResult, c.nResult);
        EXPECT_EQ(std::string(a.begin(), a.end()), c.szContent);
    }
    EXPECT_EQ(ZipLocateFile(nullptr, "a"), ZIP_PARAM_ERROR);
    ZipClose(pZip);
}

// Each case moves the member data away from where the directory alone would place it. The reader
// has to allow for bytes in front of the archive and take the name and extra lengths from the
// local header itself.
TEST(ZIPREADER, ReadsThroughBytesInFrontCommentAndDifferentLocalHeaders)
{
    struct CASE {
        std::string sPrefix;
        size_t nComment;
        std::string sLocalExtra;
        std::string sLocalName;
        const char* szWhy;
    };
    // The 65513 case is a limit: with the 22 bytes of the end record, the record starts exactly
    // 65535 bytes before the end of the file.
    const CASE aCases[] = {
        {"", 0, "", "", "plain archive"},
        {std::string(777, '#'), 0, "", "", "bytes in front"},
        {"", 65513, "", "", "longest comment that still finds the end record"},
        {"", 3000, "", "", "comment across several search windows"},
        {"", 0, std::string(28, 'x'), "", "local extra field the directory does not show"},
        {"", 0, "", "longer/local/name.txt", "local name of another length"},
        {std::string(100, 'p'), 20, std::string(9, 'e'), "", "everything at once"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZIPWRITER writer;
        writer.sPrefix = c.sPrefix;
        writer.sComment = std::string(c.nComment, 'c');
        // Add returns a reference to the new member, so special fields can be set on it up to the
        // call of Build.
        writer.Add("first.bin", ZipTestBytes(9000, 1), true).sLocalExtra = c.sLocalExtra;
        ZIPWRITERMEMBER& m = writer.Add("second.bin", ZipTestBytes(9000, 2), false);
        // The directory says "second.bin", 10 characters, while the local header may hold
        // "longer/local/name.txt", 21 characters. A data start worked out from the directory's
        // name length would lie 11 bytes too early.
        m.sLocalName = c.sLocalName;
        // These three bytes are set for the directory entry only. A reader that used this length
        // for the local header would start three bytes into the data.
        m.sCentralExtra = "UT\x05";
        ZIPFILE* pZip = OpenBytes(writer.Build());
        ASSERT_NE(pZip, nullptr);
        ZIPGLOBALINFO info;
        ASSERT_EQ(ZipGetGlobalInfo(pZip, &info), ZIP_OK);
        EXPECT_EQ(info.nEntries, 2u);
        EXPECT_EQ(info.nCommentSize, c.nComment);
        // Counts from 1 because i is also the second argument with which the two members' bytes
        // were made.
        for (uint32_t i = 1; i <= 2; ++i) {
            int nResult;
            std::string sName = i == 1 ? "first.bin" : "second.bin";
            EXPECT_EQ(ReadMember(pZip, sName.c_str(), 1000, &nResult), ZipTestBytes(9000, i));
            EXPECT_EQ(nResult, ZIP_OK);
        }
        ZipClose(pZip);
    }
}

TEST(ZIPREADER, WalksEntriesAndReportsTheirInformation)
{
    ZIPWRITER writer;
    writer.Add("one.txt", "1111", false).sComment = "note";
    // The field is a two-byte id, a little-endian length of 2 and two data bytes. The explicit
    // length 6 is needed because the zero byte would otherwise end the string after three
    // characters.
    writer.Add("two\\deep.txt", "22", true).sCentralExtra = std::string("XY\x02\0"
                                                                        "ab",
                                                                        6);
    ZIPFILE* pZip = OpenBytes(writer.Build());
    ASSERT_NE(pZip, nullptr);
    ZIPFILEINFO info;
    char szName[64], szComment[16], aExtra[16];
    // No call to ZipGoToFirstFile comes before this: opening the archive already makes its first
    // entry current. A null buffer with size 0 leaves out the part that is not wanted, here the
    // extra field.
    ASSERT_EQ(ZipGetCurrentFileInfo(pZip, &info, szName, sizeof(szName), nullptr, 0, szComment,
                                    sizeof(szComment)),
              ZIP_OK);
    EXPECT_STREQ(szName, "one.txt");
    EXPECT_STREQ(szComment, "note");
    EXPECT_EQ(info.nUncompressedSize, 4u);
    EXPECT_EQ(info.nCompressionMethod, 0);
    // Zip entries keep DOS times, with years counted from 1980 and seconds in steps of two. The
    // year 2006 is stored as 26 and the second 20 as 10, so both have to be converted back.
    EXPECT_EQ(info.tmDate.nYear, 2006u);
    EXPECT_EQ(info.tmDate.nMonth, 5u);
    EXPECT_EQ(info.tmDate.nDay, 15u);
    EXPECT_EQ(info.tmDate.nHour, 13u);
    EXPECT_EQ(info.tmDate.nMinute, 45u);
    EXPECT_EQ(info.tmDate.nSecond, 20u);
    ASSERT_EQ(ZipGoToNextFile(pZip), ZIP_OK);
    // The size 4 is smaller than the name, which must not count as an error. The entry was added
    // with a backslash and is reported with a slash.
    ASSERT_EQ(ZipGetCurrentFileInfo(pZip, &info, szName, 4, aExtra, sizeof(aExtra), nullptr, 0),
              ZIP_OK);
    EXPECT_EQ(std::string(szName, 4), "two/") << "cut to the buffer, no terminator";
    EXPECT_EQ(std::string(aExtra, 6), std::string("XY\x02\0"
                                                  "ab",
                                                  6));
    // The second entry is the last. Running off the end does not spoil the archive, since the walk
    // can start again from the first entry.
    EXPECT_EQ(ZipGoToNextFile(pZip), ZIP_END_OF_LIST);
    EXPECT_EQ(ZipGoToFirstFile(pZip), ZIP_OK);
    ZipClose(pZip);
}

// Follows the two states of a ZIPFILE through a sequence of calls: which entry is current, and
// which member is open for reading. Each step depends on the ones before it, so the order must be
// kept.
TEST(ZIPREADER, OneOpenMemberAtATime)
{
    ZIPWRITER writer;
    writer.Add("a.txt", "AAAAAAAA");
    writer.Add("b.txt", "BBBBBBBB");
    ZIPFILE* pZip = OpenBytes(writer.Build());
    ASSERT_NE(pZip, nullptr);
    char aBuffer[16];
    ASSERT_EQ(ZipLocateFile(pZip, "a.txt"), ZIP_OK);
    ASSERT_EQ(ZipOpenCurrentFile(pZip), ZIP_OK);
    EXPECT_EQ(ZipReadCurrentFile(pZip, aBuffer, 3), 3);
    // The position counts bytes handed to the caller, so it equals the three just read.
    EXPECT_EQ(ZipTell(pZip), 3);
    ASSERT_EQ(ZipLocateFile(pZip, "b.txt"), ZIP_OK);
    ASSERT_EQ(ZipOpenCurrentFile(pZip), ZIP_OK); // closes a.txt
    // A request for more than is left is no error: 16 bytes are asked for and the 8 that exist are
    // returned.
    EXPECT_EQ(ZipReadCurrentFile(pZip, aBuffer, 16), 8);
    EXPECT_EQ(std::string(aBuffer, 8), "BBBBBBBB");
    EXPECT_EQ(ZipEof(pZip), 1);
    EXPECT_EQ(ZipReadCurrentFile(pZip, aBuffer, 16), 0) << "after the last byte";
    EXPECT_EQ(ZipCloseCurrentFile(pZip), ZIP_OK);
    // With no member open, closing, reading, telling and the end test all answer ZIP_PARAM_ERROR.
    // A read therefore tells "at the end" (0) from "nothing open".
    EXPECT_EQ(ZipCloseCurrentFile(pZip), ZIP_PARAM_ERROR);
    EXPECT_EQ(ZipReadCurrentFile(pZip, aBuffer, 16), ZIP_PARAM_ERROR);
    EXPECT_EQ(ZipTell(pZip), ZIP_PARAM_ERROR);
    EXPECT_EQ(ZipEof(pZip), ZIP_PARAM_ERROR);
    // Closing the member did not change the current entry, so b.txt can be opened again without a
    // new lookup.
    ASSERT_EQ(ZipOpenCurrentFile(pZip), ZIP_OK);
    ZipClose(pZip); // closes the open member too (no leak under the sanitizer)
}

TEST(ZIPREADER, ReadsArchiveAndLocalComments)
{
    ZIPWRITER writer;
    writer.sComment = "archive comment";
    writer.Add("x.txt", "x").sLocalExtra = "local-extra";
    ZIPFILE* pZip = OpenBytes(writer.Build());
    ASSERT_NE(pZip, nullptr);
    char aBuffer[64];
    // The result is the number of comment bytes copied, not counting the terminator. A terminator
    // is written when there is room for it; the 7-byte call below fills its buffer completely and
    // gets none.
    EXPECT_EQ(ZipGetGlobalComment(pZip, aBuffer, sizeof(aBuffer)), 15);
    EXPECT_STREQ(aBuffer, "archive comment");
    EXPECT_EQ(ZipGetGlobalComment(pZip, aBuffer, 7), 7);
    EXPECT_EQ(std::string(aBuffer, 7), "archive");
    // The local extra field belongs to the open member, so the same call fails here and succeeds
    // after ZipOpenCurrentFile.
    EXPECT_EQ(ZipGetLocalExtraField(pZip, nullptr, 0), ZIP_PARAM_ERROR);
    ASSERT_EQ(ZipOpenCurrentFile(pZip), ZIP_OK);
    // A null buffer asks for the length, 11 for "local-extra". A caller can use this to size its
    // buffer; a shorter buffer gets the leading bytes only.
    EXPECT_EQ(ZipGetLocalExtraField(pZip, nullptr, 0), 11);
    EXPECT_EQ(ZipGetLocalExtraField(pZip, aBuffer, 5), 5);
    EXPECT_EQ(std::string(aBuffer, 5), "local");
    ZipClose(pZip);
}

// Damages one archive of three members and says what must happen.
struct HOSTILECASE {
    const char* szWhy;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get all
    // they need as arguments. The bytes are already built when it runs, so a change to writer
    // alone has no effect on them.
    void (*pfnDamage)(ZIPWRITER& writer, std::vector<uint8_t>& aZip, const ZIPLAYOUT& layout);
    bool bOpens;     // ZipOpen still accepts the archive
    // Not looked at when bOpens is false; those cases just put 0 here.
    int nReadResult; // then: result of reading member "victim"
};

// Overwrites two bytes in little-endian order, as zip headers store them: 4000 is 0x0FA0 and
// becomes A0 0F. The vector is not enlarged, so n + 1 has to lie inside it.
static void SetU16(std::vector<uint8_t>& a, size_t n, uint32_t v)
{
    a[n] = uint8_t(v);
    a[n + 1] = uint8_t(v >> 8);
}

// Low half first, then the high half: 900000 is 0x000DBBA0 and becomes A0 BB 0D 00.
static void SetU32(std::vector<uint8_t>& a, size_t n, uint32_t v)
{
    SetU16(a, n, v & 0xFFFF);
    SetU16(a, n + 2, v >> 16);
}

// The victim stands between two other members, so its headers have index 1 in layout.aLocal and
// layout.aCentral, and index 2 is the last directory entry. Damage can thus be aimed at the middle
// or at the end of the directory.
static std::vector<uint8_t> BuildHostile(const HOSTILECASE& c)
{
    ZIPWRITER writer;
    writer.Add("before.txt", "before");
    writer.Add("victim", ZipTestBytes(12000, 7), false);
    writer.Add("after.txt", "after");
    ZIPLAYOUT layout;
    std::vector<uint8_t> aZip = writer.Build(&layout);
    c.pfnDamage(writer, aZip, layout);
    return aZip;
}

// Damage to the directory or the end record has to make ZipOpen fail. Damage that concerns one
// member's data may show only when that member is opened or read, and must not affect the others.
TEST(ZIPREADER, RefusesOrSurvivesHostileArchives)
{
    static const HOSTILECASE aCases[] = {
        {"untouched", [](ZIPWRITER&, std::vector<uint8_t>&, const ZIPLAYOUT&) {}, true, ZIP_OK},
        {"directory cut short by a smaller size",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // Offset 12 of the end record holds the directory size. The new value ends the
             // directory 10 bytes into the third entry, whose fixed part alone takes 46 bytes.
             SetU32(a, l.nEndRecord + 12, uint32_t(l.aCentral[2] - l.nDirectory + 10));
         },
         false, 0},
        {"truncated file: directory missing",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // The end record has to be copied before the resize cuts it off. Put back after the
             // first entry, it still declares the size and place of a directory with three
             // entries.
             std::vector<uint8_t> aEnd(a.begin() + long(l.nEndRecord), a.end());
             a.resize(l.aCentral[1]);
             a.insert(a.end(), aEnd.begin(), aEnd.end());
         },
         false, 0},
        {"entry name runs past the directory",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // Offset 28 of a directory entry is its name length. This is the last entry, so 4000
             // bytes of name would run far beyond the directory.
             SetU16(a, l.aCentral[2] + 28, 4000);
         },
         false, 0},
        {"entry comment runs past the directory",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             SetU16(a, l.aCentral[1] + 32, 65535);
         },
         false, 0},
        {"wrong central header signature",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) { a[l.aCentral[1] + 2] = 9; },
         false, 0},
        {"more entries than the directory holds",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // Both counts, for this disk and in total, are raised together. If they differed, the
             // archive could be refused for that reason, which is the next case.
             SetU16(a, l.nEndRecord + 8, 4);
             SetU16(a, l.nEndRecord + 10, 4);
         },
         false, 0},
        {"entry counts disagree",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             SetU16(a, l.nEndRecord + 8, 2);
         },
         false, 0},
        {"multi-disk archive",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             SetU16(a, l.nEndRecord + 4, 1);
         },
         false, 0},
        {"directory offset beyond the end record",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // Offset 16 holds the start of the directory. Start plus size now lies behind the end
             // record, which no number of bytes in front can explain.
             SetU32(a, l.nEndRecord + 16, uint32_t(l.nEndRecord));
         },
         false, 0},
        {"end record cut short",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // Keeps the signature but only 12 of the record's 22 bytes.
             a.resize(l.nEndRecord + 12);
         },
         false, 0},
        {"no end record signature",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) { a[l.nEndRecord + 3] = 0; },
         false, 0},
        {"wrong local header signature",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) { a[l.aLocal[1]] = 'Q'; },
         true, ZIP_BAD_ZIPFILE},
        {"local header offset past the data",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // Offset 42 holds the place of the local header. It is needed only when the member is
             // opened, so the archive itself is still accepted.
             SetU32(a, l.aCentral[1] + 42, 0xFFFFFF00u);
         },
         true, ZIP_ERRNO},
        {"compressed size beyond the archive data",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             SetU32(a, l.aCentral[1] + 20, 900000);
         },
         true, ZIP_BAD_ZIPFILE},
        {"method 12 cannot be read",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             SetU16(a, l.aCentral[1] + 10, 12);
         },
         true, ZIP_BAD_ZIPFILE},
        {"encrypted: the bytes are ciphertext",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // Bit 0 of the flags marks encryption. It is set in the directory and in the local
             // header alike, so that the two do not contradict each other.
             SetU16(a, l.aCentral[1] + 8, 1);
             SetU16(a, l.aLocal[1] + 6, 1);
         },
         true, ZIP_BAD_ZIPFILE},
        {"deflated flag on stored bytes",
         [](ZIPWRITER&, std::vector<uint8_t>& a, const ZIPLAYOUT& l) {
             // The member still opens, and the error comes from zlib when the stored bytes are
             // inflated. The caller gets zlib's own code unchanged.
             SetU16(a, l.aCentral[1] + 10, 8);
         },
         true, Z_DATA_ERROR},
    };
    for (const HOSTILECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZIPFILE* pZip = OpenBytes(BuildHostile(c), "hostile");
        EXPECT_EQ(pZip != nullptr, c.bOpens);
        // Refused archives are done at this point. It also keeps a wrongly refused one from being
        // used as a null pointer.
        if (!pZip)
            continue;
        int nResult;
        std::vector<uint8_t> a = ReadMember(pZip, "victim", 5000, &nResult);
        EXPECT_EQ(nResult, c.nReadResult);
        if (c.nReadResult == ZIP_OK) {
            EXPECT_EQ(a, ZipTestBytes(12000, 7));
        }
        // Read through the same ZIPFILE right after the victim, so an error that left the archive
        // in a bad state would show here.
        ReadMember(pZip, "after.txt", 100, &nResult);
        EXPECT_EQ(nResult, ZIP_OK) << "the other members still read";
        ZipClose(pZip);
    }
}

// The name index of an archive must not grow with the member count times the longest
// possible name: data archives hold tens of thousands of small files.
TEST(ZIPREADER, OpensArchivesWithManyMembers)
{
    ZIPWRITER writer;
    // More than 32767, so the 16-bit entry count has to be read as unsigned: as a signed number
    // 40000 would be -25536. A fixed 256 bytes a name would take about 10 MB, while the names here
    // have at most 7 characters.
    const int nMembers = 40000;
    for (int i = 0; i < nMembers; i++)
        writer.Add("m/" + std::to_string(i), std::to_string(i), false);
    ZIPFILE* pZip = OpenBytes(writer.Build(), "many");
    ASSERT_NE(pZip, nullptr);
    // The first, one inside and the last entry are enough to show that the whole directory was
    // indexed.
    for (int i : {0, 16000, nMembers - 1}) {
        int nResult;
        std::vector<uint8_t> a =
            ReadMember(pZip, ("m/" + std::to_string(i)).c_str(), 100, &nResult);
        EXPECT_EQ(nResult, ZIP_OK);
        EXPECT_EQ(std::string(a.begin(), a.end()), std::to_string(i));
    }
    ZipClose(pZip);
}

TEST(ZIPREADER, StoredMemberShorterThanDeclaredEndsTheRead)
{
    ZIPWRITER writer;
    ZIPWRITERMEMBER& m = writer.Add("short", ZipTestBytes(10000, 3), false);
    m.nCompressedField = 6000;    // only 6000 bytes of data ...
    m.nUncompressedField = 10000; // ... for a member that says 10000
    writer.Add("next", "n");
    std::vector<uint8_t> aZip = writer.Build();
    ZIPFILE* pZip = OpenBytes(aZip);
    ASSERT_NE(pZip, nullptr);
    ASSERT_EQ(ZipLocateFile(pZip, "short"), ZIP_OK);
    ASSERT_EQ(ZipOpenCurrentFile(pZip), ZIP_OK);
    std::vector<uint8_t> aBuffer(10000);
    // The read ends where the member's compressed size ends, after 6000 of the 10000 bytes asked
    // for. The next call returns 0 although ZipEof stays 0, so a loop has to stop at 0 and not
    // wait for ZipEof.
    EXPECT_EQ(ZipReadCurrentFile(pZip, aBuffer.data(), 10000), 6000);
    EXPECT_EQ(ZipReadCurrentFile(pZip, aBuffer.data(), 10000), 0);
    EXPECT_EQ(ZipEof(pZip), 0) << "the member never reached its declared size";
    ZipClose(pZip);
}

TEST(ZIPREADER, RefusesFilesThatAreNoArchives)
{
    std::string sFolder = MakeTestFolder("notzip");
    struct CASE {
        std::vector<uint8_t> aBytes;
        const char* szWhy;
    };
    // Nothing is ever added, so Build yields only the end record. Such a file is refused here,
    // while the next test shows that the same record with bytes in front is accepted.
    ZIPWRITER empty;
    const CASE aCases[] = {
        {{}, "empty file"},
        {{'P', 'K', 5}, "three bytes"},
        {empty.Build(), "22 bytes: only an end record"},
        {ZipTestBytes(100000, 1), "text without an end record"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(OpenBytes(c.aBytes, "notzip"), nullptr);
    }
    EXPECT_EQ(ZipOpen(Wide(sFolder + "/missing.zip").c_str()), nullptr);
    EXPECT_EQ(ZipOpen(nullptr), nullptr);
    EXPECT_EQ(ZipClose(nullptr), ZIP_PARAM_ERROR);
}

// Six bytes in front and no members. With no entry to be current, the walk reports the end of the
// list at once and opening a member is a parameter error.
TEST(ZIPREADER, EmptyArchiveBehindBytesOpensAndFindsNothing)
{
    ZIPWRITER writer;
    writer.sPrefix = "prefix";
    ZIPFILE* pZip = OpenBytes(writer.Build());
    ASSERT_NE(pZip, nullptr);
    EXPECT_EQ(ZipLocateFile(pZip, "x"), ZIP_END_OF_LIST);
    EXPECT_EQ(ZipGoToFirstFile(pZip), ZIP_END_OF_LIST);
    EXPECT_EQ(ZipOpenCurrentFile(pZip), ZIP_PARAM_ERROR);
    ZipClose(pZip);
}

TEST(ZIPNAMES, HelpersNormaliseCompareAndSplit)
{
    EXPECT_EQ(ZipCompareNoCase("abc", "ABC"), 0);
    EXPECT_EQ(ZipCompareNoCase("abc", "abd"), -1);
    EXPECT_EQ(ZipCompareNoCase("abd", "ABC"), 1);
    EXPECT_EQ(ZipCompareNoCase("ab", "abc"), -1);
    // The last argument chooses whether case counts: 0 ignores it, 1 respects it. Slash and
    // backslash are equal either way.
    EXPECT_EQ(ZipCompareNames("a\\B", "A/b", 0), 0);
    EXPECT_EQ(ZipCompareNames("a\\B", "a/B", 1), 0);
    EXPECT_NE(ZipCompareNames("a\\B", "A/b", 1), 0);
    // Zero means "inside", as with the compare functions. The folder name has to be followed by a
    // separator, so "language/en.zip" is not in "lang", and neither is "lang" itself.
    EXPECT_EQ(ZipInFolder("lang", "LANG\\en.zip"), 0);
    EXPECT_EQ(ZipInFolder("lang", "lang/sub/en.zip"), 0);
    EXPECT_NE(ZipInFolder("lang", "language/en.zip"), 0);
    EXPECT_NE(ZipInFolder("lang", "lang"), 0);
    EXPECT_STREQ(ZipFileNamePart("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(ZipFileNamePart("plain"), "plain");
    EXPECT_STREQ(ZipFileNamePart("dir/"), "");
    char aName[ZIP_NAME_BUFFER];
    ZipCopyName(aName, "x\\y\\z");
    EXPECT_STREQ(aName, "x/y/z");
    ZipCopyName(aName, "uicommon//scheme.ui");
    EXPECT_STREQ(aName, "uicommon/scheme.ui") << "a run of separators is one";
    ZipCopyName(aName, "a\\/\\b//");
    EXPECT_STREQ(aName, "a/b/");
    // aName was never initialised, so a zero in its last byte can only come from ZipCopyName.
    EXPECT_EQ(aName[ZIP_NAME_BUFFER - 1], 0);
}

TEST(ZIPNAMES, FindInFolderListsDirectMembersContainingText)
{
    ZIPWRITER writer;
    writer.Add("voice/en.zip", "1");
    writer.Add("voice/sub/de.zip", "2");
    writer.Add("voice/readme.txt", "3");
    writer.Add("voice/", "");
    writer.Add("VOICE/fr.zip", "4");
    ZIPFILE* pZip = OpenBytes(writer.Build());
    ASSERT_NE(pZip, nullptr);
    char aOut[64];
    // The result is the index of the entry found, and the third argument is the index to start
    // from, so passing n + 1 continues the search. Entry 1 lies in a subfolder, entry 2 lacks
    // ".zip" and entry 3 is the folder itself, which leaves 0 and 4.
    int n = ZipFindInFolder(pZip, "voice\\*.zip", 0, aOut, sizeof(aOut));
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(aOut, "en.zip");
    n = ZipFindInFolder(pZip, "voice\\*.zip", n + 1, aOut, sizeof(aOut));
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(aOut, "fr.zip");
    EXPECT_EQ(ZipFindInFolder(pZip, "voice\\*.zip", n + 1, aOut, sizeof(aOut)), -1);
    EXPECT_EQ(ZipFindInFolder(pZip, "voice", 0, aOut, sizeof(aOut)), -1) << "no star";
    ZipClose(pZip);
}

// Archives written by Debian's zip tool, checked with unzip -t and read byte-exact.
TEST(ZIPREADER, ReadsArchivesMadeByTheZipTool)
{
    if (system("zip -v >/dev/null 2>&1") != 0 || system("unzip -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip and unzip are installed by make deps";
    std::string sFolder = MakeTestFolder("ziptool");
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> aFiles = {
        {"in/big.bin", ZipTestBytes(200000, 11)},
        {"in/small.txt", ZipTestBytes(17, 12)},
        {"in/empty.txt", {}},
        {"in/Sub/Mixed Case.dat", ZipTestBytes(9000, 13)},
    };
    ASSERT_EQ(system(("mkdir -p '" + sFolder + "/in/Sub'").c_str()), 0);
    for (const auto& file : aFiles)
        ASSERT_TRUE(WriteTestFile(sFolder + "/" + file.first, file.second));
    struct CASE {
        const char* szOptions;
        bool bPrefix;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {"", false, "default options (extra fields only in local headers)"},
        {"-X", false, "without extra fields"},
        {"-0", false, "stored"},
        {"-9 -X", false, "deflated, best"},
        {"-z", false, "with an archive comment"},
        {"", true, "with bytes in front"},
    };
    // Each case gets a file name of its own, because zip adds to an archive that already exists
    // instead of starting afresh.
    int nCase = 0;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::string sZip = sFolder + "/t" + std::to_string(++nCase) + ".zip";
        // zip runs inside the test folder so that it stores names such as "in/big.bin", the same
        // ones that aFiles uses for the lookup.
        std::string sCommand = "cd '" + sFolder + "' && ";
        // With -z, zip reads the comment from standard input, so the text has to be piped in.
        if (std::string(c.szOptions) == "-z")
            sCommand += "echo 'archive comment text' | zip -q -r -z '" + sZip + "' in";
        else
            sCommand += "zip -q -r " + std::string(c.szOptions) + " '" + sZip + "' in";
        ASSERT_EQ(system(sCommand.c_str()), 0);
        if (c.bPrefix) {
            std::vector<uint8_t> a = ReadTestFile(sZip);
            // The offsets inside the archive are left as they were, so each now points 4321 bytes
            // too low and the reader has to make up the difference.
            a.insert(a.begin(), 4321, uint8_t('#'));
            ASSERT_TRUE(WriteTestFile(sZip, a));
        }
        // unzip warns (status 1) about bytes in front but still tests every member.
        ASSERT_LE(WEXITSTATUS(system(("unzip -tqq '" + sZip + "' >/dev/null 2>&1").c_str())),
                  c.bPrefix ? 1 : 0);
        ZIPFILE* pZip = ZipOpen(Wide(sZip).c_str());
        ASSERT_NE(pZip, nullptr);
        for (const auto& file : aFiles) {
            int nResult;
            std::vector<uint8_t> a = ReadMember(pZip, file.first.c_str(), 3000, &nResult);
            EXPECT_EQ(nResult, ZIP_OK) << file.first;
            EXPECT_EQ(a, file.second) << file.first;
        }
        ZipClose(pZip);
    }
}

// Our own writer's archives pass the zip tool's own test, so the fixtures are real zips.
TEST(ZIPWRITER, ArchivesPassUnzipTest)
{
    if (system("unzip -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip is installed by make deps";
    ZIPWRITER writer;
    writer.sPrefix = "front";
    writer.sComment = "c";
    // A well-formed extra field with no data: a two-byte id and a length of zero. The length 4 is
    // given because the string contains zero bytes.
    writer.Add("a/b.txt", ZipTestBytes(5000, 1), true).sLocalExtra =
        std::string("\xFE\xCA\x00\x00", 4);
    writer.Add("c.bin", ZipTestBytes(5000, 2), false);
    std::string sZip = MakeTestFolder("unzip") + "/w.zip";
    ASSERT_TRUE(WriteTestFile(sZip, writer.Build()));
    EXPECT_LE(WEXITSTATUS(system(("unzip -tqq '" + sZip + "' >/dev/null 2>&1").c_str())), 1)
        << "status 1 is the warning about the bytes in front";
}
