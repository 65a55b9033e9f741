#include "gpslib/globals/appglobals.h"

#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>

static DebugOptions defaultOptions = {0};
char* szLanguageCfgText = nullptr;

DebugOptions* GetDebugOptions()
{
    return &defaultOptions;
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
