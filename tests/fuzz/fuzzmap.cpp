/*
 * Sets up the global program state that map code reads, and turns a byte buffer into an opened map
 * database by way of a file in the program folder. The caller gets the new database; FuzzOpenMap
 * does not set up that state itself.
 */
#include "tests/fuzz/fuzzmap.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdlib>

void FuzzStartMapState()
{
    FuzzStartEngine();
    static bool bStarted = false;
    if (bStarted)
        return;
    bStarted = true;
    ZQInitMathTables();
    theState = new APPSTATE;
    theLanguageCfg = new LANGUAGECFG;
}

GEODB* FuzzOpenMap(const char* szName, const void* pBytes, size_t nSize)
{
    FuzzPutFile(szName, pBytes, nSize);
    char16_t aPath[1024];
    ZQOSUtf8ToWide((FuzzFolder() + szName).c_str(), aPath, 1024);
    GEODB* pDB = new GEODB;
    pDB->InitCache(8 << 20);
    if (pDB->AddDBFile(aPath, 0, DWORD(nSize), 0) != 0)
        abort();
    return pDB;
}
