#include "gpslib/gpslibutils/scrambledtable.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"

#include <cstring>

// The key of the chained exclusive-or. Every shipped ".dat" is scrambled with it: changing a
// byte makes every table already written unreadable.
static const uint8_t aTableKey[5] = {0x5A, 0xC3, 0x17, 0x8E, 0x64};

int ScrambleBytes(uint8_t* pBuffer, int nLength)
{
    uint8_t r = 0;
    for (int i = 0; i < nLength; i++) {
        r = uint8_t(pBuffer[i] ^ r ^ aTableKey[i % 5]);
        pBuffer[i] = r;
    }
    return nLength;
}

int UnscrambleBytes(uint8_t* pBuffer, int nLength)
{
    uint8_t p = 0;
    for (int i = 0; i < nLength; i++) {
        uint8_t c = pBuffer[i];
        pBuffer[i] = uint8_t(c ^ p ^ aTableKey[i % 5]);
        p = c;
    }
    return nLength;
}

static bool SameAsFile(const char* szName, const BYTE* pData, int nSize)
{
    BYTE* pOld = nullptr;
    int nOldSize = 0;
    if (theFileSystem->ReadFileA(szName, &pOld, &nOldSize) != ZQFS_OK)
        return false;
    bool bSame = nOldSize == nSize && memcmp(pOld, pData, size_t(nSize)) == 0;
    delete[] pOld;
    return bSame;
}

int ConvertCsvToDat(const char* szCsvName, const char* szDatName)
{
    ZQASSERT(theFileSystem);
    BYTE* pText = nullptr;
    int nSize = 0;
    int res = theFileSystem->ReadFileA(szCsvName, &pText, &nSize);
    if (res != ZQFS_OK)
        return res;
    ScrambleBytes(pText, nSize);
    if (SameAsFile(szDatName, pText, nSize)) {
        delete[] pText;
        return 0;
    }
    // Written aside and renamed: a write that fails half way leaves the old table whole, so
    // the next start still has one.
    ZQATOMICFILE file;
    FILE* f = file.OpenA(szDatName, "wb");
    if (!f)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"f", szDatName, nullptr);
    bool bWritten = fwrite(pText, 1, size_t(nSize), f) == size_t(nSize);
    delete[] pText;
    if (!bWritten)
        file.Abort(); // the fatal end runs no destructor: nothing may be left behind
    if (!bWritten || !file.Commit())
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"0", szDatName, nullptr);
    return 0;
}
