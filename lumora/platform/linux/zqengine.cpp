/*
 * Brings the engine's subsystems up in a fixed order before handing over to the application's
 * start, and takes them down after its exit; both functions return the application's own result.
 */
#include "lumora/platform/linux/zqengine.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/ucdata.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/linux/zqmachine_engine.h"
#include "lumora/platform/linux/zqmain_linux.h"
#include "lumora/truetype/i_freetype.h"

int ZQEngineInit()
{
    // A mount failure only raises a warning; the start goes on and the return value does not show
    // it.
    ZQFileSysStart();
    if (theFileSystem && theFileSystem->GetMountFailure())
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, theFileSystem->GetMountFailure(),
                  u"The data archive cannot be read: the files in it are not available.");
    // The profile exists before the stocks and fonts, so the application's start can read
    // the device's settings from it.
    ZQMachineCreate("config\\pocket_pc.ini");
    ZQStocksCreate();
    UcLoadPropertyTable();
    ZQTTFInit();
    return AppStart();
}

int ZQEngineDone()
{
    // Runs while the profile, file system, fonts and stocks still exist; its result is held until
    // they are gone.
    int nResult = AppExit();
    ZQDebugHook();
    ZQMachineDestroy();
    ZQFileSysStop();
    ZQTTFDone();
    UcFreePropertyTable();
    LanguageCfgFreeText();
    ZQStocksDelete();
    return nResult;
}
