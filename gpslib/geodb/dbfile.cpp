/*
 * Serves one map's bytes to the rest of the database through a replaceable table of file
 * functions. DBFile::Open takes the handle, settles where the member ends, and has the header
 * block checked before copying what the accessors later read. Read repeats a failed or short
 * attempt with a fresh handle, and ReadBlock cuts requests at the member end and treats a
 * remaining shortfall as fatal. The member offset, the length and the file number must be set
 * before Open, since it relies on all three. The name functions at the end pick the displayed part
 * of a stored text according to the language flag that Open sets.
 */
#include "gpslib/geodb/dbfile.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/suk7table.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/streettable.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/geodb/ziptable.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// ---- File operations -----------------------------------------------------------------------

static void* StdOpen(const char* szHostPath)
{
    return fopen(szHostPath, "rb");
}

// A read that meets the end of the file gives its smaller count, not -1. A stream's error flag
// survives a seek, so after one failure this handle keeps answering -1 until Reopen replaces it.
static int64_t StdReadAt(void* hFile, void* pBuffer, size_t nCount, uint64_t nPosition)
{
    FILE* pFile = static_cast<FILE*>(hFile);
    if (fseeko(pFile, off_t(nPosition), SEEK_SET) != 0)
        return -1;
    size_t nRead = fread(pBuffer, 1, nCount, pFile);
    return ferror(pFile) ? -1 : int64_t(nRead);
}

// Leaves the stream at its end, which does no harm because StdReadAt seeks before it reads.
static int64_t StdGetSize(void* hFile)
{
    FILE* pFile = static_cast<FILE*>(hFile);
    if (fseeko(pFile, 0, SEEK_END) != 0)
        return -1;
    return int64_t(ftello(pFile));
}

static void StdClose(void* hFile)
{
    fclose(static_cast<FILE*>(hFile));
}

static const DBFILEIO theStdIO = {StdOpen, StdReadAt, StdGetSize, StdClose};
// Shared by all maps. A handle goes to whichever table is current, so change the table only while
// no map holds a handle from the old one.
static const DBFILEIO* pTheIO = &theStdIO;
static int nTheRetryPause = 200; // ms between two attempts

void DBFileSetIO(const DBFILEIO* pIO)
{
    pTheIO = pIO ? pIO : &theStdIO;
}

void DBFileSetRetryPause(int nMilliseconds)
{
    nTheRetryPause = nMilliseconds;
}

static void RetryPause()
{
    if (nTheRetryPause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(nTheRetryPause));
}

// ---- Header --------------------------------------------------------------------------------

bool DBFileCheckHeaderBlock(const BYTE* pBlock, DWORD* pNameEnd)
{
    if (ReadLE32(pBlock + MAPH_MAGIC) != MAP_MAGIC)
        return false;
    DWORD nVersion = ReadLE32(pBlock + MAPH_VERSION);
    if (nVersion < MAP_VERSION_MIN || nVersion > MAP_VERSION_MAX)
        return false;
    // The search is bounded by the block, so a name without a terminator is refused instead of
    // being followed into foreign memory. The caller must supply a full MAP_HEADER_BLOCK_BYTES,
    // which Open checks first.
    const void* pZero =
        memchr(pBlock + MAP_LANGUAGE_NAME_AT, 0, MAP_HEADER_BLOCK_BYTES - MAP_LANGUAGE_NAME_AT);
    if (!pZero)
        return false;
    *pNameEnd = DWORD(static_cast<const BYTE*>(pZero) - pBlock);
    if (nVersion >= MAP_VERSION_TMC && *pNameEnd + 1 + 4 > MAP_HEADER_BLOCK_BYTES)
        return false;
    return true;
}

// ---- DBFile --------------------------------------------------------------------------------

DBFile::DBFile(const char16_t* pGiven)
{
    pPathGiven = WStrDup(pGiven ? pGiven : u"");
    char16_t aFull[256];
    // A leading "*" stands for the content folder on the card: "*a.map" becomes that folder
    // followed directly by "a.map", with no separator added here.
    if (pGiven && pGiven[0] == u'*') {
        char16_t aCard[256] = {};
        FindCardContentFolder(aCard, 256, 1);
        ZQSNPrintfW(aFull, 256, u"%s%s", aCard, pGiven + 1);
        pPath = WStrDup(aFull);
    } else {
        pPath = WStrDup(pGiven ? pGiven : u"");
    }
    CreateNameTables();
}

void DBFile::CreateNameTables()
{
    pStreetTable = new STREETTABLE;
    pEmptyTable = new EMPTYNAMETABLE;
    pZipTable = new ZIPTABLE;
    pSTables = new STABLES;
    pPoiTable = new POITABLE;
    pSuk7Table = new SUK7TABLE;
    // The common base type lets one loop set the owner, so a table added above must be listed here
    // as well as in the destructor.
    NAMETABLE* apTables[] = {pStreetTable, pEmptyTable, pZipTable, pSTables, pPoiTable, pSuk7Table};
    for (NAMETABLE* pTable : apTables)
        pTable->SetOwner(this);
}

DBFile::~DBFile()
{
    delete pStreetTable;
    delete pEmptyTable;
    delete pZipTable;
    delete pSTables;
    delete pPoiTable;
    delete pSuk7Table;
    ZQFree(szLanguageName);
    ZQFree(pPath);
    ZQFree(pPathGiven);
    if (hFile)
        pTheIO->pfnClose(hFile);
    // HasOwnStyle tells an own style from a level style, so the level styles must still exist when
    // a map is destroyed.
    if (HasOwnStyle())
        delete pStyle;
}

void DBFile::Corrupt() const
{
    pGeoDB->ShowError(GDB_ERROR_CORRUPT, pPath);
}

bool DBFile::Reopen()
{
    // The old handle is closed first, and a failed open leaves hFile null. Read, SeekEnd and the
    // destructor test for that null.
    if (hFile)
        pTheIO->pfnClose(hFile);
    hFile = pTheIO->pfnOpen(ZQHostPath(pPath).c_str());
    return hFile != nullptr;
}

int DBFile::Open(GEODB* pDB)
{
    pGeoDB = pDB;
    nCurrentPosition = nMemberOffset;
    if (!Reopen())
        return 0;
    int64_t nFileSize = SeekEnd();
    // ShowError does not return, so the unsigned conversions below only see sizes of zero or more.
    if (nFileSize < 0)
        pGeoDB->ShowError(GDB_ERROR_IO, pPath);
    // Turns the whole-file marker into a real length: a file of 1000 bytes with the member at 200
    // gives 800. A rest as large as the marker itself is refused, because the length could not be
    // told from the marker.
    if (nMemberLength == MAP_WHOLE_FILE) {
        if (uint64_t(nFileSize) < nMemberOffset ||
            uint64_t(nFileSize) - nMemberOffset >= MAP_WHOLE_FILE)
            Corrupt();
        nMemberLength = DWORD(uint64_t(nFileSize) - nMemberOffset);
    }
    // Every read below stays inside the member, and the member inside the file.
    if (uint64_t(nMemberOffset) + nMemberLength > uint64_t(nFileSize) ||
        nMemberLength < MAP_HEADER_BLOCK_BYTES)
        Corrupt();
    // The block is asked for by file number, so nFileNumber must already be this map's place in
    // lDBFiles.
    GEODBRAW* pBlock = pGeoDB->GetHeaderBlock(nFileNumber);
    if (!pBlock || pBlock->nSize < MAP_HEADER_BLOCK_BYTES)
        Corrupt();
    DWORD nNameEnd = 0;
    if (!DBFileCheckHeaderBlock(pBlock->GetBytes(), &nNameEnd))
        Corrupt();
    // The header is copied because the block goes back to the database below, while the accessors
    // need these bytes as long as the map lives.
    memcpy(aHeader, pBlock->GetBytes(), MAP_HEADER_BYTES);
    ReadLanguageName(pBlock->GetBytes(), nNameEnd);
    if (GetFormatVersion() >= MAP_VERSION_TMC)
        nTmcHeaderOffset = ReadLE32(pBlock->GetBytes() + nNameEnd + 1);
    pGeoDB->ReleaseObject(pBlock);
    return 1;
}

// A name stored in double quotes is kept without its first and last character.
void DBFile::ReadLanguageName(const BYTE* pBlock, DWORD nNameEnd)
{
    bLanguage = 0;
    ZQFree(szLanguageName);
    szLanguageName = nullptr;
    const char* szName = reinterpret_cast<const char*>(pBlock + MAP_LANGUAGE_NAME_AT);
    size_t nLength = nNameEnd - MAP_LANGUAGE_NAME_AT;
    if (nLength == 0)
        return;
    if (szName[0] == '"') {
        szName++;
        // The length still counts both quotes: nine stored characters leave seven. A lone quote
        // gives an empty name instead of wrapping below zero.
        nLength = nLength >= 2 ? nLength - 2 : 0;
    }
    szLanguageName = static_cast<char*>(ZQMalloc(nLength + 1));
    if (!szLanguageName)
        return;
    memcpy(szLanguageName, szName, nLength);
    szLanguageName[nLength] = 0;
    // Only an exact match sets the flag; the duplicate check in GEODB accepts a name that merely
    // contains the key.
    bLanguage = strcmp(szLanguageName, GetUILanguageKey()) == 0;
}

// A short count is retried like an error. With 30 tries and the default pause of 200 ms, a missing
// card holds the caller for about 5.8 seconds. A try without a handle leaves nRead as it was, so
// the result belongs to the last attempt that had one.
DWORD DBFile::Read(void* pBuffer, uint64_t nOffset, DWORD nCount)
{
    int64_t nRead = 0;
    for (int nTry = 0; nTry < DBFILE_RETRIES; nTry++) {
        if (nTry > 0) {
            RetryPause();
            Reopen();
        }
        if (!hFile)
            continue;
        nRead = pTheIO->pfnReadAt(hFile, pBuffer, nCount, nMemberOffset + nOffset);
        if (nRead == int64_t(nCount)) {
            nCurrentPosition = nMemberOffset + nOffset + nCount;
            break;
        }
    }
    return nRead > 0 ? DWORD(nRead) : 0;
}

int DBFile::ReadBlock(GEODBRAW* pRaw, uint64_t nOffset, DWORD nCount)
{
    DWORD nCut = 0;
    // With a member of 1000 bytes, a request for 256 at offset 900 is cut to 100. An offset at or
    // past the end leaves zero.
    if (nOffset < nMemberLength)
        nCut = DWORD(nMemberLength - nOffset < nCount ? nMemberLength - nOffset : nCount);
    pRaw->nSize = nCut;
    if (nCut == 0)
        return 1; // a page that starts at the member end holds nothing
    void* pData = GmmAllocDirect(nCut);
    // nSize is already set here though no data is attached, so the caller must go by the return
    // value.
    if (!pData)
        return 0;
    pRaw->SetData(pData, 1);
    if (Read(pData, nOffset, nCut) != nCut)
        pGeoDB->ShowError(GDB_ERROR_IO, pPath);
    return 1;
}

// Follows the same pause and reopen pattern as Read; a missing handle counts as a failed try.
int64_t DBFile::SeekEnd()
{
    for (int nTry = 0; nTry < DBFILE_RETRIES; nTry++) {
        if (nTry > 0) {
            RetryPause();
            Reopen();
        }
        int64_t nSize = hFile ? pTheIO->pfnGetSize(hFile) : -1;
        if (nSize >= 0)
            return nSize;
    }
    return -1;
}

bool DBFile::IsRangeInside(uint64_t nOffset, uint64_t nCount) const
{
    // Subtracting after the first test avoids a sum that could wrap. In a member of 1000 bytes, 10
    // bytes at 990 are inside and 11 are not; zero bytes at 1000 are inside.
    return nOffset <= nMemberLength && nCount <= nMemberLength - nOffset;
}

DWORD DBFile::GetVersion() const
{
    return DWORD(ReadLE16(aHeader + MAPH_VERSION_HIGH)) * 65536 +
           ReadLE16(aHeader + MAPH_VERSION_LOW);
}

char* DBFile::GetCountryCode(char* szOut) const
{
    szOut[0] = '_';
    memcpy(szOut + 1, aHeader + MAPH_COUNTRY, 3);
    szOut[4] = 0;
    return szOut;
}

// A leading "~" is tested first and so wins over both bKeepWhole and brackets. Otherwise "Wien
// [Vienna]" gives "Vienna" when bLanguage is set and "Wien" when it is not.
size_t DBFile::LocalNameSpan(const char16_t* pText, int bKeepWhole, const char16_t** ppStart) const
{
    const size_t nMax = 511;
    auto Take = [&](const char16_t* pFrom, size_t nCount) {
        *ppStart = pFrom;
        return nCount < nMax ? nCount : nMax;
    };
    if (!pText)
        return Take(u"", 0);
    size_t nLength = size_t(ZQStrLenW(pText));
    if (pText[0] == u'~') {
        const char16_t* pEnd = ZQStrChrW(pText + 1, u'~');
        // Without a second "~" the rest of the text is taken.
        return Take(pText + 1, pEnd ? size_t(pEnd - pText - 1) : nLength - 1);
    }
    const char16_t* pBracket = bKeepWhole ? nullptr : ZQStrChrW(pText, u'[');
    if (!pBracket)
        return Take(pText, nLength);
    if (bLanguage) {
        // The last character is dropped unseen, so the text is expected to end with its "]". In
        // the example 7 characters follow the bracket and 6 are kept.
        size_t nAfter = size_t(pText + nLength - pBracket - 1); // up to the end
        return Take(pBracket + 1, nAfter > 0 ? nAfter - 1 : 0); // without the "]"
    }
    size_t nBefore = size_t(pBracket - pText);
    return Take(pText, nBefore > 0 ? nBefore - 1 : 0); // without the space before "["
}

const char16_t* DBFile::GetLocalName(const char16_t* pText, int bKeepWhole) const
{
    static char16_t aName[512];
    const char16_t* pStart = nullptr;
    size_t nCount = LocalNameSpan(pText, bKeepWhole, &pStart);
    // memmove, because pText may itself be the result of an earlier call and lie in this same
    // buffer. The cap of 511 leaves room for the terminator.
    memmove(aName, pStart, nCount * sizeof(char16_t));
    aName[nCount] = 0;
    return aName;
}

// The pointer returned may differ from pFile, which is then neither added nor freed here.
DBFile* DBFILELIST::AddUnique(listof<DBFile>* pList, DBFile* pFile)
{
    for (int i = 0; i < pList->GetCount(); i++) {
        if (pList->Get(i)->GetMapId() == pFile->GetMapId())
            return pList->Get(i);
    }
    pList->Add(pFile);
    return pFile;
}
