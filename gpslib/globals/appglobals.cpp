/*
 * Builds the debug switches from "sys.txt", writes the power log, forms the backup path, and
 * supplies localised texts, time ids and strict integers. Much of it leans on theSysIni: while
 * that is null, the switches come from a separate default set and the storage-card path is empty.
 * Once the reader exists, the first request for the switches builds them and a flag keeps the
 * result, so the file must be loaded into the reader before that request. PowerLog takes its
 * permission from the same switches.
 */
#include "gpslib/globals/appglobals.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/gpslibutils/datetime.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/ucpgba.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ZQINIREAD* theSysIni = nullptr;
int bVehiclePlacedByHand = 0;
char* szLanguageCfgText = nullptr;

// The switches as they are before "sys.txt" is read: all off but the built-up borders.
static DebugOptions DefaultOptions()
{
    DebugOptions options = {};
    options.builtupborder = 1;
    return options;
}

static DebugOptions defaultOptions = DefaultOptions();
static DebugOptions builtOptions = DefaultOptions();
static bool bOptionsBuilt = false;

// The switches of section "debug" and their keys; smart_2d_active has none.
struct DEBUGKEY {
    int DebugOptions::*pField;
    const char* szKey;
};
static const DEBUGKEY aDebugKeys[] = {
    {&DebugOptions::show_frc, "show_frc"},
    {&DebugOptions::show_mapid, "show_mapid"},
    {&DebugOptions::show_speed_limit, "show_speed_limit"},
    {&DebugOptions::show_plural, "show_plural"},
    {&DebugOptions::show_residentonly, "show_residentonly"},
    {&DebugOptions::smart_2d, "smart_2d"},
    {&DebugOptions::show_oneway, "show_oneway"},
    {&DebugOptions::show_uturn, "show_uturn"},
    {&DebugOptions::builtupborder, "builtupborder"},
    {&DebugOptions::mapstat, "mapstat"},
    {&DebugOptions::show_roadid, "show_roadid"},
    {&DebugOptions::show_segmentid, "show_segmentid"},
    {&DebugOptions::loop_sim, "loop_sim"},
    {&DebugOptions::log_power, "log_power"},
    {&DebugOptions::override_speed, "override_speed"},
    {&DebugOptions::test_findpath, "test_findpath"},
    {&DebugOptions::test_recalc, "test_recalc"},
    {&DebugOptions::show_lights, "show_lights"},
    {&DebugOptions::mute_os_key, "mute_os_key"},
    {&DebugOptions::log_tmc, "log_tmc"},
    {&DebugOptions::replay_tmc, "replay_tmc"},
    {&DebugOptions::show_tmc, "show_tmc"},
};

DebugOptions* GetDebugOptions()
{
    if (bOptionsBuilt)
        return &builtOptions;
    // This early answer does not set bOptionsBuilt, so a later call still builds once the reader
    // exists. It points to a different object, so a pointer kept from here would not show the
    // built values.
    if (!theSysIni)
        return &defaultOptions;
    // Each switch's current value is passed as its own fallback, so the defaults must be in place
    // first: without a "builtupborder" key that switch stays 1, the others 0.
    builtOptions = DefaultOptions();
    for (const DEBUGKEY& key : aDebugKeys)
        builtOptions.*key.pField =
            theSysIni->GetInt(builtOptions.*key.pField, key.szKey, "debug", 0, 0);
    theShell.bMonkeyTest = theSysIni->GetInt(0, "monkeytest", "debug", 0, 0);
    bOptionsBuilt = true;
    return &builtOptions;
}

void ResetDebugOptions()
{
    bOptionsBuilt = false;
    builtOptions = DefaultOptions();
    defaultOptions = DefaultOptions();
}

void PowerLog(const char* szText, const char* szArgument)
{
    if (!GetDebugOptions()->log_power)
        return;
    FILE* pFile = ZQOpenLog("power.log", "a");
    if (!pFile)
        return;
    fprintf(pFile, "%d %s%s\n", int(ZQOSGetTickCount()), szText ? szText : "",
            szArgument ? szArgument : "");
    fclose(pFile);
}

char16_t* GetStorageCardPath(char16_t* pOut, int nCapacity)
{
    const char16_t* pPath =
        theSysIni ? theSysIni->GetWString(u"", "sdcardpath", nullptr, 0, 0) : u"";
    ZQStrCpyNW(pOut, size_t(nCapacity), pPath ? pPath : u"");
    return pOut;
}

char16_t* JoinBackupPath(char16_t* pOut, int nCapacity, const char16_t* pFolder)
{
    ZQStrCpyNW(pOut, size_t(nCapacity), pFolder ? pFolder : u"");
    int nLength = ZQStrLenW(pOut);
    // "/media/card" names the folder as well as "/media/card/" does.
    if (nLength > 0 && pOut[nLength - 1] != u'/' && pOut[nLength - 1] != u'\\' &&
        nLength + 1 < nCapacity) {
        // For "/media/card" the slash goes to index 11 and the name starts at 12; a capacity of
        // 260 then leaves 248 characters for it, terminator included.
        pOut[nLength++] = u'/';
        pOut[nLength] = 0;
    }
    ZQStrCpyNW(pOut + nLength, size_t(nCapacity - nLength), u"Zerv_backup.db");
    return pOut;
}

char16_t* GetUserDBBackupPath(char16_t* pOut, int nCapacity)
{
    char16_t szFolder[260];
    GetStorageCardPath(szFolder, 260);
    return JoinBackupPath(pOut, nCapacity, szFolder);
}

char16_t* GetLocalizedText(char16_t* pOut, const char* szKey, int bTranslate)
{
    pOut[0] = 0;
    if (!szKey)
        return pOut;
    if (bTranslate) {
        ZQBidiToVisual(pOut, theDictionary.Translate(szKey));
        return pOut;
    }
    char16_t szWide[LOCALIZED_TEXT_CHARS];
    int n = 0;
    // The BYTE cast stops sign extension where char is signed: 0xE9 widens to 0x00E9, not 0xFFE9.
    // The bound leaves the last place for the terminator.
    for (; szKey[n] && n < LOCALIZED_TEXT_CHARS - 1; n++)
        szWide[n] = char16_t(BYTE(szKey[n]));
    szWide[n] = 0;
    ZQBidiToVisual(pOut, szWide);
    return pOut;
}

char16_t* GetLocalizedTextFromWide(char16_t* pOut, const char16_t* pKey, int bTranslate)
{
    char szNarrow[LOCALIZED_TEXT_CHARS];
    int n = 0;
    // A null key skips the loop and goes on as the empty text.
    for (; pKey && pKey[n] && n < LOCALIZED_TEXT_CHARS - 1; n++)
        szNarrow[n] = char(pKey[n] & 0xFF);
    szNarrow[n] = 0;
    return GetLocalizedText(pOut, szNarrow, bTranslate);
}

static int32_t nLastTimeId = 0;

int32_t GetUniqueTimeId()
{
    int32_t nNow = DATETIME::Now().GetTime();
    nLastTimeId = nNow == nLastTimeId ? nNow + 1 : nNow;
    return nLastTimeId;
}

int AtoiChecked(const char* szText, const char* szHint)
{
    // The number is printed back and compared: "42" returns 42, while "007" gives "7" and "12a"
    // gives "12", so both end the program, as does null.
    int n = atoi(szText ? szText : "");
    char szBack[16];
    ZQSNPrintfA(szBack, sizeof(szBack), "%d", n);
    if (szText && strcmp(szText, szBack) == 0)
        return n;
    char16_t szReport[300];
    // The precision limits keep the report within its buffer: 200 + 64 characters and 24 fixed
    // ones make 288 of 300.
    ZQSNPrintfW(szReport, sizeof(szReport) / sizeof(szReport[0]),
                u"atoi check failed on %.200S (%.64S)", szText ? szText : "(null)",
                szHint ? szHint : "no hint");
    ZQFatalEnd(szReport);
}

void LanguageCfgFreeText()
{
    ZQFree(szLanguageCfgText);
    szLanguageCfgText = nullptr;
}

void DebugPrintText(char16_t* pText, size_t nCapacity)
{
    int n = ZQStrLenW(pText);
    // Both the line end and the terminator need room: 499 characters in a buffer of 501 still get
    // their line end, 500 do not.
    if (n > 0 && pText[n - 1] != u'\n' && size_t(n) + 1 < nCapacity) {
        pText[n] = u'\n';
        pText[n + 1] = 0;
    }
    ZQOSDebugOutput(pText);
}
