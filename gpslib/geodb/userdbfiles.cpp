#include "gpslib/geodb/userdbfiles.h"

#include "lumora/base/filesys/zqpath.h"

#include <cstdio>
#include <string>

static const size_t COPY_BLOCK = 65536;

int CopyDatabaseFile(const char16_t* pFrom, const char16_t* pTo)
{
    FILE* pSource = ZQFileOpen(pFrom, "rb");
    if (!pSource)
        return 0;
    ZQATOMICFILE target;
    FILE* pCopy = target.Open(pTo, "wb");
    bool bOk = pCopy != nullptr;
    char aBlock[COPY_BLOCK];
    size_t n;
    while (bOk && (n = fread(aBlock, 1, sizeof(aBlock), pSource)) > 0)
        bOk = fwrite(aBlock, 1, n, pCopy) == n;
    bOk = bOk && !ferror(pSource);
    fclose(pSource);
    if (!bOk) {
        target.Abort();
        return 0;
    }
    return target.Commit() ? 1 : 0;
}

int RestoreDatabaseFile(const char16_t* pBackup, const char16_t* pDatabase)
{
    if (!CopyDatabaseFile(pBackup, pDatabase))
        return 0;
    std::string sJournal = ZQHostPath(pDatabase) + "-journal";
    remove(sJournal.c_str());
    return 1;
}
