/*
 * Keeps one program-wide copy of the hook table and sends each service call through it, testing
 * the pointer first so that a service without a hook does nothing or answers its default. A call
 * made before its hook is installed is not repeated later.
 */
#include "lumora/modules/zqui/zquihost.h"

static ZQUIHOST theHost = {};

void ZQUISetHost(const ZQUIHOST* pHost)
{
    // Replaces the whole table: hooks left null in the new one are gone, not kept from the old.
    theHost = pHost ? *pHost : ZQUIHOST{};
}

const ZQUIHOST& ZQUIGetHost()
{
    return theHost;
}

ZQHWND ZQUIMainWindow()
{
    return theHost.pfnGetMainWindow ? theHost.pfnGetMainWindow() : nullptr;
}

void ZQUISetMainWindowTitle(const char16_t* pTitle)
{
    if (theHost.pfnSetMainWindowTitle)
        theHost.pfnSetMainWindowTitle(pTitle);
}

void ZQUIPostCommand(int nCommand)
{
    if (theHost.pfnPostCommand)
        theHost.pfnPostCommand(nCommand);
}

void ZQUIHideMainWindow()
{
    if (theHost.pfnHideMainWindow)
        theHost.pfnHideMainWindow();
}

void ZQUIPostClose()
{
    if (theHost.pfnPostClose)
        theHost.pfnPostClose();
}

void ZQUIGetPenDownPoint(int* pX, int* pY)
{
    *pX = -1;
    *pY = -1;
    // The outputs are already (-1, -1), so a hook that writes nothing still reports the pen as up.
    if (theHost.pfnGetPenDownPoint)
        theHost.pfnGetPenDownPoint(pX, pY);
}

void ZQUISetDebugText(const char16_t* pText)
{
    if (theHost.pfnSetDebugText)
        theHost.pfnSetDebugText(pText);
}

int IsDoubleResolution()
{
    return theHost.pfnIsDoubleResolution ? theHost.pfnIsDoubleResolution() : 0;
}

void PlayUISound(int nType, const char* szName)
{
    if (theHost.pfnPlayUISound)
        theHost.pfnPlayUISound(nType, szName);
}

int IsPNADevice()
{
    return theHost.pfnIsPNADevice ? theHost.pfnIsPNADevice() : 0;
}

const char* ZQUIReleaseText()
{
    const char* szText = theHost.pfnGetReleaseText ? theHost.pfnGetReleaseText() : nullptr;
    return szText ? szText : "";
}

// Separate from theHost, so ZQUISetHost never clears it.
static ZQUICOORDINATECHECK pfnCoordinateCheck = nullptr;

void ZQUISetCoordinateCheck(ZQUICOORDINATECHECK pfnCheck)
{
    pfnCoordinateCheck = pfnCheck;
}

int ZQUICheckCoordinateText(char16_t* pText, int nKind)
{
    return pfnCoordinateCheck ? pfnCoordinateCheck(pText, nKind) : 0;
}
