#include "gpslib/geodb/poicsv.h"

#include "gpslib/geodb/textlines.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/zqmemory.h"

#include <climits>
#include <cstdlib>
#include <cstring>

POICSVREC::~POICSVREC()
{
    ZQFree(szGroupName);
    ZQFree(szSubgroupName);
}

// The cache's size of the table: the object, and each row with its names.
static DWORD TableSize(const listof<POICSVREC>& lRecs)
{
    size_t n = 48;
    for (int i = 0; i < lRecs.GetCount(); i++)
        n += sizeof(POICSVREC) + 2 + strlen(lRecs[i]->szGroupName) +
             strlen(lRecs[i]->szSubgroupName);
    return DWORD(n);
}

static void WarnRow(const char16_t* pWhy, const char* pRow)
{
    ZQSTRING sComment(pWhy);
    sComment += u": ";
    for (const char* p = pRow; *p && sComment.GetLength() < 80; p++)
        sComment += char16_t(BYTE(*p));
    ZQWarning(u"config/poi_types.csv", 0, pWhy, sComment.GetChars());
}

int POICSV::Load()
{
    BYTE* pData = nullptr;
    int nDataSize = 0;
    if (!theFileSystem) { // tools and tests without program files: nothing to read
        nSize = TableSize(lRecs);
        return 0;
    }
    if (theFileSystem->ReadFileA(POICSV_FILE, &pData, &nDataSize) != ZQFS_OK) {
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"ReadFileA", u"config/poi_types.csv");
        nSize = TableSize(lRecs);
        return 0;
    }
    Parse(reinterpret_cast<const char*>(pData)); // the file system ends every file with zeros
    delete[] pData;
    nSize = TableSize(lRecs);
    return 1;
}

void POICSV::Parse(const char* szText)
{
    char szLine[POICSV_LINE_CHARS + 1];
    bool bCut = false;
    while (ReadTextLine(szText, szLine, POICSV_LINE_CHARS, &bCut)) {
        if (bCut)
            WarnRow(u"line too long", szLine);
        else
            ParseRow(szLine);
    }
}

// A quoted name: p is at the opening quote; moves p past the closing quote and the comma.
// Null when the quote is not closed on the line.
static char* ReadQuoted(const char*& p)
{
    const char* pClose = strchr(p + 1, '"');
    if (!pClose)
        return nullptr;
    char* szName = static_cast<char*>(ZQMalloc(size_t(pClose - p)));
    memcpy(szName, p + 1, size_t(pClose - p - 1));
    szName[pClose - p - 1] = 0;
    p = pClose + 1;
    if (*p == ',')
        p++;
    return szName;
}

// A number field: up to the next comma or the line end, read as a decimal number (leading
// blanks and a sign allowed, up to the first other character; empty is 0; clamped to int).
static int ReadNumber(const char*& p)
{
    long n = strtol(p, nullptr, 10);
    n = n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n;
    while (*p && *p != ',')
        p++;
    if (*p == ',')
        p++;
    return int(n);
}

void POICSV::ParseRow(const char* pRow)
{
    ZQASSERT(*pRow == '"');
    const char* p = pRow;
    POICSVREC* pRec = new POICSVREC;
    pRec->szGroupName = ReadQuoted(p);
    if (pRec->szGroupName) {
        pRec->nNumber = ReadNumber(p);
        if (*p == '"')
            pRec->szSubgroupName = ReadQuoted(p);
    }
    if (!pRec->szSubgroupName) {
        WarnRow(u"quote not closed", pRow);
        delete pRec;
        return;
    }
    pRec->nIcon = ReadNumber(p);
    pRec->nGroup = ReadNumber(p);
    pRec->nSubgroup = ReadNumber(p);
    pRec->nNumber2 = ReadNumber(p);
    lRecs.Add(pRec);
}

const POICSVREC* POICSV::Find(int nGroup, int nSubgroup) const
{
    for (int i = 0; i < lRecs.GetCount(); i++) {
        if (lRecs[i]->nGroup == nGroup && lRecs[i]->nSubgroup == nSubgroup)
            return lRecs[i];
    }
    return nullptr;
}
