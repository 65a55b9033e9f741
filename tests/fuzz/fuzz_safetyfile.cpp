// A safety file left over from a recording, as the next start finds it in the documents
// folder: the input is the file. A file that is recovered becomes exactly one row holding
// its points and is deleted; any other is kept as it was and adds no row.
#include "fuzzhost.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void Start()
{
    static bool bStarted = false;
    if (bStarted)
        return;
    FuzzStartEngine();
    // The documents folder lies in a home folder of the harness's own.
    std::string sHome = FuzzFolder() + "home";
    FuzzPutText("home/.keep", "");
    setenv("HOME", sHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    if (theUserDB.Open(u"fuzz_safetyfile.db") != 0 || theUserDB.CreateTable(szTracksTable) != 0)
        abort();
    bStarted = true;
}

static int RowCount()
{
    listof<SQLRECORD> lRows;
    theUserDB.SelectHeaders(szTracksTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
    return lRows.GetCount();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    Start();
    ZQSTRING sPath = GetSafetyFilePath();
    if (sPath.IsEmpty())
        abort();
    std::string sHost = ZQHostPath(sPath.GetChars());
    FILE* pFile = fopen(sHost.c_str(), "wb");
    if (!pFile || (nSize && fwrite(pData, 1, nSize, pFile) != nSize) || fclose(pFile) != 0)
        abort();
    int nBefore = RowCount();
    int bRecovered = RecoverSafetyTrack();
    int nAfter = RowCount();
    pFile = fopen(sHost.c_str(), "rb");
    if (bRecovered) {
        if (pFile || nAfter != nBefore + 1)
            abort();
        // The row holds whole points, no more than the file holds.
        listof<SQLRECORD> lRows;
        theUserDB.SelectHeaders(szTracksTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
        int nRowId = lRows[lRows.GetCount() - 1]->nRowId;
        BYTE* pRowData = nullptr;
        int nLength = 0;
        if (theUserDB.SelectData(szTracksTable, nRowId, &pRowData, &nLength) != 0)
            abort();
        ZQFree(pRowData);
        if (nLength % TRACK_POINT_BYTES != 0 || size_t(nLength) + 24 > nSize)
            abort();
        theUserDB.Delete(szTracksTable, nRowId);
        return 0;
    }
    if (!pFile || nAfter != nBefore)
        abort();
    std::vector<uint8_t> aKept(nSize + 1);
    size_t nKept = fread(aKept.data(), 1, aKept.size(), pFile);
    fclose(pFile);
    if (nKept != nSize || (nSize && memcmp(aKept.data(), pData, nSize) != 0))
        abort();
    return 0;
}
