/*
 * Holds the part of a stock that does not depend on the object type: the entry that owns a name
 * and carries the count, the file calls, and the name test that finds a shared object.
 */
#include "lumora/base/tools/zqstock.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/zqmemory.h"

ZQSTOCKITEM::ZQSTOCKITEM(const char16_t* pFileName, DWORD nLoadFlags)
    : pName(pFileName ? WStrDup(pFileName) : nullptr), nFlags(nLoadFlags), nRefs(1)
{
}

ZQSTOCKITEM::~ZQSTOCKITEM()
{
    ZQFree(pName);
}

// The null pointer makes the entry anonymous, so Find skips it, and keeps the destructor from
// freeing the name twice.
void ZQSTOCKITEM::ForgetName()
{
    ZQFree(pName);
    pName = nullptr;
}

ZQFILESTREAM* ZQStockOpen(ZQFILESYS* pFileSys, const char16_t* pName)
{
    return pFileSys && pName ? pFileSys->Open(pName) : nullptr;
}

void ZQStockClose(ZQFILESYS* pFileSys, ZQFILESTREAM* pStream)
{
    pFileSys->Close(pStream);
}

void ZQStockFatalFile(const char16_t* pName)
{
    ZQFatalFileError(pName);
}

static char16_t FoldEntryCase(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool ZQStockNameMatches(const char16_t* pEntryName, const char16_t* pName)
{
    // The first character must match exactly: a cheap test before the whole comparison.
    if (pEntryName[0] != pName[0])
        return false;
    for (int i = 0;; i++) {
        if (FoldEntryCase(pEntryName[i]) != FoldEntryCase(pName[i]))
            return false;
        // Both characters are equal here, so one zero test ends both names.
        if (pEntryName[i] == 0)
            return true;
    }
}
