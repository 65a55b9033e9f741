/*
 * Opens map files written on the spot and checks what the database reads from their headers: ids,
 * member lengths, language, flags, names and the errors that end the process. A MAPPLAN is turned
 * into bytes by WriteMap, saved with WriteMapFile and opened with AddDBFile, while OpenOne goes
 * from the bytes to an open database in one call. The last tests swap the file functions through
 * DBFileSetIO for a set that fails a given number of reads, steered and observed through two
 * shared counters.
 */
#include <gtest/gtest.h>

#include "tests/gpslib/geodb/geodbtesting.h"

#include "gpslib/globals/languagecfg.h"

#include <cstdio>
#include <cstring>

static MAPPLAN Plan(DWORD nVersion, const char* szLanguage, bool bQuoted)
{
    MAPPLAN plan;
    plan.nVersion = nVersion;
    plan.sLanguage = szLanguage;
    plan.bQuoteLanguage = bQuoted;
    return plan;
}

TEST_F(GEODBTEST, DBFILE_OpensMapsOfBothLevelsPlainAndAsSetMembers)
{
    MAPPLAN l2;
    l2.nMapId = 0xC8000400;
    MAPPLAN l3a = Plan(100, "", false), l3b = Plan(101, "german", false);
    l3a.nMapId = 0x00800400;
    l3b.nMapId = 0x00C00400;
    // The filler pushes this member past one page, so that page 1 exists for the check of a
    // cut-off last page below.
    l3b.nFillerBytes = 9000;
    std::vector<DWORD> aOffsets;
    MAPBYTES set = WriteMapSet({WriteMap(l3a), WriteMap(l3b)}, &aOffsets);
    std::string sSet = WriteMapFile("set.tzq", set);
    std::string sPlain = WriteMapFile("plain.tzq", WriteMap(l2));
    pDB.reset(new GEODB);
    EXPECT_EQ(pDB->AddDBFile(Widen(sPlain).c_str(), 0, MAP_WHOLE_FILE, 0), 0);
    // The last argument is the file number, which a successful call returns.
    EXPECT_EQ(pDB->AddDBFile(Widen(sSet).c_str(), aOffsets[0], aOffsets[1] - aOffsets[0], 1), 1);
    EXPECT_EQ(pDB->AddDBFile(Widen(sSet).c_str(), aOffsets[1], DWORD(set.size()) - aOffsets[1], 2),
              2);
    EXPECT_EQ(pDB->lDBFiles.Get(0)->GetMapId(), 0xC8000400u);
    EXPECT_EQ(pDB->lDBFiles.Get(0)->nMemberLength, DWORD(WriteMap(l2).size())) << "whole file";
    EXPECT_EQ(pDB->lDBFiles.Get(1)->GetMapId(), 0x00800400u)
        << "header words count from the member";
    EXPECT_EQ(pDB->lDBFiles.Get(2)->GetMapId(), 0x00C00400u);
    EXPECT_STREQ(pDB->lDBFiles.Get(2)->GetInfo(), "german");

    // The first member's last page ends at the member end, not at the next member's bytes.
    GEODBRAW* pPage = pDB->GetRawPage(1, 0);
    EXPECT_EQ(pPage->nSize, aOffsets[1] - aOffsets[0]);
    pDB->ReleaseObject(pPage);
    DBFile* pSecond = pDB->lDBFiles.Get(2);
    pPage = pDB->GetRawPage(2, 1);
    EXPECT_EQ(pPage->nSize, pSecond->nMemberLength - MAP_PAGE_BYTES);
    pDB->ReleaseObject(pPage);
}

TEST_F(GEODBTEST, DBFILE_TheTmcWordFollowsTheLanguageNameFromVersion101)
{
    struct CASE {
        DWORD nVersion;
        const char* szLanguage;
        bool bQuoted;
        const char* szExpected; // null: none
        int bFlag;
        bool bTmc;
    };
    // Only an exact match with the UI key sets the flag: "english US" gives 1, while "english USA"
    // and "english" give 0. The TMC word is expected for version 101 even when the name is empty,
    // and for 96 and 100 not at all.
    const CASE aCases[] = {
        {100, "english US", false, "english US", 1, false},
        {101, "english US", true, "english US", 1, true},
        {101, "", false, nullptr, 0, true},
        {101, "english USA", true, "english USA", 0, true},
        {96, "english", false, "english", 0, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nVersion);
        SCOPED_TRACE(c.szLanguage);
        // The writer reports where it really put the TMC header, so the offset read back is
        // compared with a known place; 0 stands for no TMC header.
        MAPLAYOUT layout;
        GEODB* pDb = OpenOne(WriteMap(Plan(c.nVersion, c.szLanguage, c.bQuoted), &layout));
        DBFile* pFile = pDb->lDBFiles.Get(0);
        if (c.szExpected)
            EXPECT_STREQ(pFile->GetInfo(), c.szExpected);
        else
            EXPECT_EQ(pFile->GetInfo(), nullptr);
        EXPECT_EQ(pFile->bLanguage, c.bFlag) << "equal to the UI key, not merely containing it";
        EXPECT_EQ(pFile->nTmcHeaderOffset, c.bTmc ? layout.nTmcHeader : 0u);
    }
}

TEST_F(GEODBTEST, DBFILE_CountryCodeAndVersion)
{
    MAPPLAN plan;
    plan.nDataVersion = 0x00030004;
    GEODB* pDb = OpenOne(WriteMap(plan));
    char sz[5];
    EXPECT_STREQ(pDb->lDBFiles.Get(0)->GetCountryCode(sz), "_DEU");
    EXPECT_EQ(pDb->lDBFiles.Get(0)->GetVersion(), 0x00030004u);
    EXPECT_TRUE(pDb->lDBFiles.Get(0)->IsMetric());
}

TEST_F(GEODBTEST, DBFILE_FlagsGiveUnitsAndDrivingSide)
{
    struct CASE {
        BYTE nFlags;
        int bMetric, nSide;
    };
    // Bit 0 moves the driving side from 1 to -1 and bit 1 turns metric units off, so 3 gives 0 and
    // -1. 0xFC sets the six other bits and must read like 0.
    const CASE aCases[] = {{0, 1, 1}, {1, 1, -1}, {2, 0, 1}, {3, 0, -1}, {0xFC, 1, 1}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(int(c.nFlags));
        MAPPLAN plan;
        plan.nFlags = c.nFlags;
        GEODB* pDb = OpenOne(WriteMap(plan));
        EXPECT_EQ(pDb->lDBFiles.Get(0)->IsMetric(), c.bMetric);
        EXPECT_EQ(pDb->lDBFiles.Get(0)->GetDrivingSide(), c.nSide);
    }
}

TEST_F(GEODBTEST, DBFILE_LocalNames)
{
    MAPBYTES bytes = WriteMap(MAPPLAN());
    GEODB* pDb = OpenOne(bytes);
    DBFile* pFile = pDb->lDBFiles.Get(0);
    struct CASE {
        const char16_t* pText;
        int bLanguage, bKeepWhole;
        const char16_t* pExpected;
    };
    // The bracketed part is taken when bLanguage is set, the part before it otherwise, and
    // bKeepWhole returns both. A leading tilde goes first: the text up to the next tilde, or to
    // the end when there is none, is the name whatever the brackets say.
    const CASE aCases[] = {
        {nullptr, 0, 0, u""},
        {u"Bozen [Bolzano]", 0, 0, u"Bozen"},
        {u"Bozen [Bolzano]", 1, 0, u"Bolzano"},
        {u"Bozen [Bolzano]", 0, 1, u"Bozen [Bolzano]"},
        {u"~Lit~eral [x]", 1, 0, u"Lit"},
        {u"~Open", 0, 0, u"Open"},
        {u"Plain", 1, 0, u"Plain"},
    };
    // The span in place is the same text, for the callers that copy it on at once.
    auto span = [&](const char16_t* pText, int bKeepWhole) {
        const char16_t* pStart = nullptr;
        size_t n = pFile->LocalNameSpan(pText, bKeepWhole, &pStart);
        return std::u16string(pStart, n);
    };
    for (const CASE& c : aCases) {
        pFile->bLanguage = c.bLanguage;
        EXPECT_EQ(std::u16string(pFile->GetLocalName(c.pText, c.bKeepWhole)),
                  std::u16string(c.pExpected));
        EXPECT_EQ(span(c.pText, c.bKeepWhole), std::u16string(c.pExpected));
    }
    std::u16string sLong(700, u'a');
    EXPECT_EQ(std::u16string(pFile->GetLocalName(sLong.c_str(), 0)).size(), 511u);
    EXPECT_EQ(span(sLong.c_str(), 0).size(), 511u);
}

TEST_F(GEODBTEST, DBFILE_AddUniqueKeepsOneFilePerMapId)
{
    GEODB* pDb = OpenOne(WriteMap(MAPPLAN()));
    std::string sPath = WriteMapFile("two.tzq", WriteMap(MAPPLAN()));
    ASSERT_EQ(pDb->AddDBFile(Widen(sPath).c_str(), 0, MAP_WHOLE_FILE, 1), 1);
    listof<DBFile> lFiles(0);
    EXPECT_EQ(DBFILELIST::AddUnique(&lFiles, pDb->lDBFiles.Get(0)), pDb->lDBFiles.Get(0));
    // Both files carry the default map id, so the second is not added and the caller gets the one
    // already listed.
    EXPECT_EQ(DBFILELIST::AddUnique(&lFiles, pDb->lDBFiles.Get(1)), pDb->lDBFiles.Get(0));
    EXPECT_EQ(lFiles.GetCount(), 1);
}

TEST_F(GEODBTEST, DBFILE_HeaderBlockCheckAtEveryCut)
{
    MAPBYTES bytes = WriteMap(Plan(101, "english US", false));
    DWORD nNameEnd = 0;
    ASSERT_TRUE(DBFileCheckHeaderBlock(bytes.data(), &nNameEnd));
    // The end is the position of the closing zero: "english US" has 10 characters, so it lies 10
    // bytes after the start of the name.
    EXPECT_EQ(nNameEnd, MAP_LANGUAGE_NAME_AT + 10);
    // A block cut anywhere and padded with zeros: valid once the magic and the version's low
    // byte (101) are in; the shortened name still ends inside the block.
    for (size_t n = 0; n < MAP_HEADER_BLOCK_BYTES; n++) {
        BYTE aBlock[MAP_HEADER_BLOCK_BYTES] = {};
        memcpy(aBlock, bytes.data(), n);
        EXPECT_EQ(DBFileCheckHeaderBlock(aBlock, &nNameEnd), n >= MAPH_VERSION + 1) << n;
    }
    // Padded with non-zero bytes instead, a cut inside the name leaves it without its zero.
    for (size_t n = MAP_LANGUAGE_NAME_AT; n < MAP_HEADER_BLOCK_BYTES; n++) {
        BYTE aBlock[MAP_HEADER_BLOCK_BYTES];
        memset(aBlock, 'x', sizeof(aBlock));
        memcpy(aBlock, bytes.data(), n);
        DWORD nEnd = 0;
        // A cut at exactly + 10 still has all the letters but not the zero, and the x bytes run on
        // to the end of the block, so one byte more is needed.
        EXPECT_EQ(DBFileCheckHeaderBlock(aBlock, &nEnd), n > MAP_LANGUAGE_NAME_AT + 10) << n;
    }
}

TEST_F(GEODBTEST, DBFILE_AFileThatCannotBeOpenedIsNotAdded)
{
    pDB.reset(new GEODB);
    EXPECT_EQ(pDB->AddDBFile(Widen(sDir + "/missing.tzq").c_str(), 0, MAP_WHOLE_FILE, 0), -1);
    EXPECT_EQ(pDB->lDBFiles.GetCount(), 0);
}

TEST_F(GEODBTEST, DBFILE_BrokenHeadersAreFatal)
{
    for (const MAPFIXTURE& f : BuildMapFixtures()) {
        if (f.bGood || f.sName.compare(0, 5, "lzma_") == 0 ||
            f.sName.compare(0, 6, "style_") == 0 || f.sName.compare(0, 6, "roads_") == 0 ||
            f.sName.compare(0, 4, "tmc_") == 0 || f.sName == "cut_in_style.tzq" ||
            f.sName == "cut_style_end.tzq")
            continue;
        SCOPED_TRACE(f.sName);
        std::string sPath = WriteMapFile(f.sName, f.bytes);
        pDB.reset(new GEODB);
        // The open ends the process, so the macro runs it in a child. The path becomes part of a
        // regular expression, where its dots match any character.
        EXPECT_EXIT(pDB->AddDBFile(Widen(sPath).c_str(), 0, MAP_WHOLE_FILE, 0),
                    testing::ExitedWithCode(1), "File corrupt: " + sPath);
    }
}

TEST_F(GEODBTEST, DBFILE_AMemberReachingPastItsFileIsCorrupt)
{
    MAPBYTES bytes = WriteMap(MAPPLAN());
    std::string sPath = WriteMapFile("short.tzq", bytes);
    pDB.reset(new GEODB);
    EXPECT_EXIT(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(bytes.size()) + 1, 0),
                testing::ExitedWithCode(1), "File corrupt");
}

// ---- Fault injection -------------------------------------------------------------------------

namespace
{
int nFailingReads = 0; // reads that fail before the file "comes back"
int nOpens = 0;

void* FaultOpen(const char* szPath)
{
    nOpens++;
    return fopen(szPath, "rb");
}
// Fails without touching the handle while the countdown runs, then reads for real; near the end of
// the file the result is smaller than n.
int64_t FaultReadAt(void* h, void* p, size_t n, uint64_t nAt)
{
    if (nFailingReads > 0) {
        nFailingReads--;
        return -1;
    }
    FILE* f = static_cast<FILE*>(h);
    fseeko(f, off_t(nAt), SEEK_SET);
    return int64_t(fread(p, 1, n, f));
}
// Leaves the position at the end of the file, which does no harm because FaultReadAt seeks before
// each read.
int64_t FaultSize(void* h)
{
    FILE* f = static_cast<FILE*>(h);
    fseeko(f, 0, SEEK_END);
    return ftello(f);
}
void FaultClose(void* h)
{
    fclose(static_cast<FILE*>(h));
}
const DBFILEIO theFaultIO = {FaultOpen, FaultReadAt, FaultSize, FaultClose};
} // namespace

TEST_F(GEODBTEST, DBFILE_AFileBackWithinTheRetriesReadsOn)
{
    MAPPLAN plan;
    plan.nFillerBytes = 10000;
    GEODB* pDb = OpenOne(WriteMap(plan));
    // Switched only after the map is open, so the countdown is spent on the page read and not on
    // the header.
    DBFileSetIO(&theFaultIO);
    nOpens = 0;
    nFailingReads = DBFILE_RETRIES - 1;
    GEODBRAW* pPage = pDb->GetRawPage(0, 1);
    ASSERT_NE(pPage, nullptr);
    // Page 1 begins MAP_PAGE_BYTES into the file, and the filler byte follows from its position,
    // so a match shows that the retry read the right place.
    EXPECT_EQ(pPage->GetBytes()[0], FillerByte(MAP_PAGE_BYTES));
    EXPECT_EQ(nOpens, DBFILE_RETRIES - 1) << "the file is reopened after each failed attempt";
    pDb->ReleaseObject(pPage);
}

TEST_F(GEODBTEST, DBFILE_AReadFailingEveryRetryIsFatal)
{
    MAPPLAN plan;
    plan.nFillerBytes = 10000;
    std::string sPath = sDir + "/one.tzq";
    GEODB* pDb = OpenOne(WriteMap(plan));
    DBFileSetIO(&theFaultIO);
    // One failure more than in the test before, so no attempt is left.
    nFailingReads = DBFILE_RETRIES;
    EXPECT_EXIT(pDb->GetRawPage(0, 1), testing::ExitedWithCode(1), "File I/O Error: " + sPath);
}
