/*
 * Starts and stops the engine's singletons and keeps the table of application hooks. Every slot of
 * theAppHooks holds a function at all times, the given one or a default, so ZQEngineInit and
 * ZQEngineDone call through it without null checks. Hooks must be registered before ZQEngineInit,
 * whose last step is the application's start.
 */
#include "lumora/platform/linux/shell/zqengine.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/ucdata.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/shell/zqmachine_engine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"

static int NoAppStart()
{
    return 0;
}

static int NoAppStep()
{
    return 1;
}

static int NoExitCode(int)
{
    return 1;
}

// Without an application the log still reaches the console and the debug output.
static void ShellLog(const char* szText)
{
    // The wide copy belongs to this function and is freed after printing; when it cannot be made,
    // the line is dropped.
    char16_t* pWide = ZQNarrowToWideDup(szText ? szText : "(null)");
    if (!pWide)
        return;
    ZQDebugPrint(pWide);
    ZQFree(pWide);
}

static void NoSystemMessage(UINT, WPARAM, LPARAM) {}

static void NoLanguageText() {}

static int NoTmcMessage(ZQHWND, WORD, WORD, LPARAM)
{
    return 0;
}

static void NoWindowStep() {}

// Filled by position, so the order must follow the members of ZQAPPHOOKS. NoAppStep stands in for
// both the second start phase and the exit step. A member added to the struct needs an entry here,
// or its default would be null.
static const ZQAPPHOOKS defaultHooks = {NoAppStart,   NoAppStep,       NoAppStep,      NoExitCode,
                                        ShellLog,     NoSystemMessage, NoLanguageText, NoTmcMessage,
                                        NoWindowStep, NoWindowStep};

ZQAPPHOOKS theAppHooks = defaultHooks;

void ZQSetAppHooks(const ZQAPPHOOKS* pHooks)
{
    // A null pHooks becomes a table of nulls, which selects every default. Each call replaces the
    // whole table: a hook set earlier does not survive a later call that leaves it null. Working
    // from a copy also lets a caller pass theAppHooks itself.
    const ZQAPPHOOKS given = pHooks ? *pHooks : ZQAPPHOOKS{};
    theAppHooks.pfnAppStart = given.pfnAppStart ? given.pfnAppStart : defaultHooks.pfnAppStart;
    theAppHooks.pfnAppContinueStart =
        given.pfnAppContinueStart ? given.pfnAppContinueStart : defaultHooks.pfnAppContinueStart;
    theAppHooks.pfnAppExit = given.pfnAppExit ? given.pfnAppExit : defaultHooks.pfnAppExit;
    theAppHooks.pfnAppOnExitCode =
        given.pfnAppOnExitCode ? given.pfnAppOnExitCode : defaultHooks.pfnAppOnExitCode;
    theAppHooks.pfnAppLog = given.pfnAppLog ? given.pfnAppLog : defaultHooks.pfnAppLog;
    theAppHooks.pfnAppOnSystemMessage = given.pfnAppOnSystemMessage
                                            ? given.pfnAppOnSystemMessage
                                            : defaultHooks.pfnAppOnSystemMessage;
    theAppHooks.pfnLanguageCfgFreeText = given.pfnLanguageCfgFreeText
                                             ? given.pfnLanguageCfgFreeText
                                             : defaultHooks.pfnLanguageCfgFreeText;
    theAppHooks.pfnTmcReceiverWndProc = given.pfnTmcReceiverWndProc
                                            ? given.pfnTmcReceiverWndProc
                                            : defaultHooks.pfnTmcReceiverWndProc;
    theAppHooks.pfnAppOnMinimize =
        given.pfnAppOnMinimize ? given.pfnAppOnMinimize : defaultHooks.pfnAppOnMinimize;
    theAppHooks.pfnAppOnRestore =
        given.pfnAppOnRestore ? given.pfnAppOnRestore : defaultHooks.pfnAppOnRestore;
}

int ZQEngineInit()
{
    ZQFileSysStart();
    // An unreadable archive only gives a warning; the start goes on without its files.
    if (theFileSystem && theFileSystem->GetMountFailure())
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, theFileSystem->GetMountFailure(),
                  u"The data archive cannot be read: the files in it are not available.");
    // The profile exists before the stocks and fonts, so the application's start can read
    // the device's settings from it.
    ZQMachineCreate("config\\pocket_pc.ini");
    ZQStocksCreate();
    UcLoadPropertyTable();
    ZQTTFInit();
    // When the application answers 0, nothing created above is undone here.
    return theAppHooks.pfnAppStart();
}

int ZQEngineDone()
{
    // The application leaves first, while all the singletons still exist. Its result is held until
    // the end, since the steps below do not change it.
    int nResult = theAppHooks.pfnAppExit();
    ZQDebugHook();
    ZQMachineDestroy();
    ZQFileSysStop();
    ZQTTFDone();
    UcFreePropertyTable();
    // This hook runs after the application's exit step, so it must not depend on the application
    // object.
    theAppHooks.pfnLanguageCfgFreeText();
    ZQStocksDelete();
    return nResult;
}
