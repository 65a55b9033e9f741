#include "gpslib/globals/appglobals.h"

#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>

ZQINIREAD* theSysIni = nullptr;
char* szLanguageCfgText = nullptr;

static DebugOptions defaultOptions = {};
static DebugOptions builtOptions = {};
static bool bOptionsBuilt = false;

void CreateAppGlobals()
{
    delete theSysIni;
    theSysIni = new ZQINIREAD();
}

void DestroyAppGlobals()
{
    delete theSysIni;
    theSysIni = nullptr;
}

DebugOptions* GetDebugOptions()
{
    if (bOptionsBuilt)
        return &builtOptions;
    if (!theSysIni)
        return &defaultOptions;
    builtOptions.log_power = theSysIni->GetInt(0, "log_power", "debug", 0, 0);
    builtOptions.override_speed = theSysIni->GetInt(0, "override_speed", "debug", 0, 0);
    theShell.bMonkeyTest = theSysIni->GetInt(0, "monkeytest", "debug", 0, 0);
    bOptionsBuilt = true;
    return &builtOptions;
}

void ResetDebugOptions()
{
    bOptionsBuilt = false;
    builtOptions = DebugOptions{};
    defaultOptions = DebugOptions{};
}

void PowerLog(const char* szText, const char* szArgument)
{
    if (!GetDebugOptions()->log_power)
        return;
    FILE* pFile = fopen("power.log", "a");
    if (!pFile)
        return;
    fprintf(pFile, "%d %s%s\n", int(ZQOSGetTickCount()), szText ? szText : "",
            szArgument ? szArgument : "");
    fclose(pFile);
}

void LanguageCfgFreeText()
{
    ZQFree(szLanguageCfgText);
    szLanguageCfgText = nullptr;
}
