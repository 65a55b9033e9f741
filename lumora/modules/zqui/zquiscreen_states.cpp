// A UI screen's files, layers and states: loading the description and theme files, the
// layer factory and the layer pool's order, activation, and entering and pushing states.
#include "lumora/modules/zqui/zquiscreen.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilayer_xhtml.h"
#include "lumora/modules/zqui/zquilayer_fade.h"
#include "lumora/modules/zqui/zquiparser.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"

#include <cstring>
#include <string>

#define CHKDUPOBJNAME(name) IsNameFree(name)

// ---- Files ----------------------------------------------------------------------------------

// The sizes the files are named with: the design resolution.
static void DesignSize(ZQDISPLAY* pDisplay, int* pWidth, int* pHeight)
{
    *pWidth = pDisplay ? pDisplay->nWidth : 0;
    *pHeight = pDisplay ? pDisplay->nHeight : 0;
    if (IsDoubleResolution()) {
        *pWidth /= 2;
        *pHeight /= 2;
    }
}

void ZQUISCREEN::Load()
{
    if (pName) {
        if (char* pDot = strrchr(pName, '.'))
            *pDot = 0;
    }
    LoadUi(szUiFile);
}

int ZQUISCREEN::LoadUi(const char* szFileName)
{
    if (!pActiveStateVar) {
        pActiveStateVar = new ZQUIVAR;
        ZQASSERT(pActiveStateVar);
        pActiveStateVar->SetName("vActiveState");
        RegisterVar(pActiveStateVar);
    }
    ZQUIPARSER parser(this, szFileName);
    int nStatus = parser.ParseHeader();
    if (nStatus == ZQUI_OK)
        nStatus = parser.ParseBody();
    if (nStatus != ZQUI_OK)
        parser.FatalStatus(nStatus);
    return nStatus;
}

int ZQUISCREEN::LoadScheme()
{
    int nWidth = 0, nHeight = 0;
    DesignSize(pDisplay, &nWidth, &nHeight);
    char szFile[512];
    ZQSNPrintfA(szFile, sizeof(szFile), "%s%s_%d_%d_scheme.ui", GetUiThemeFolder(),
                pName ? pName : "", nWidth, nHeight);
    int nStatus = LoadSchemeFile(szFile);
    if (nStatus != ZQUI_OK)
        return nStatus;
    ZQSNPrintfA(szFile, sizeof(szFile), "%s%s/scheme.ui", GetUiCommonFolder(), GetUiThemeName());
    nStatus = LoadSchemeFile(szFile);
    // A text drawn in a font type's old colour or size is drawn again in the new one.
    for (int i = 0; i < lWidgets.GetCount(); i++)
        if (auto* w = dynamic_cast<ZQUI_VECTOR_COMMON*>(lWidgets[i]))
            if (w->pStyle)
                w->ContentChanged();
    return nStatus;
}

int ZQUISCREEN::LoadSchemeFile(const char* szFileName)
{
    ZQUIPARSER parser(this, szFileName);
    int nStatus = parser.ParseScheme();
    if (nStatus != ZQUI_OK)
        parser.FatalStatus(nStatus);
    return nStatus;
}

int SetUiTheme(ScreenApp* pApp, const char* szTheme)
{
    // The theme names a folder below the UI folder: it must stay there. The empty theme is
    // the valid "no theme".
    if (szTheme && szTheme[0] && !ZQIsConfinedNameA(szTheme))
        return ZQUI_ERR_ATTRIBUTE_TYPE;
    SetUiTheme(szTheme);
    if (!pApp)
        return ZQUI_OK;
    for (int i = 0; i < ZQUIAppScreenCount(pApp); i++) {
        AppCachePurgeClients();
        if (ZQUISCREEN* pScreen = ZQUIAppScreen(pApp, i))
            pScreen->LoadScheme();
    }
    return ZQUI_OK;
}

// ---- Layers ---------------------------------------------------------------------------------

ZQUILAYER* ZQUISCREEN::CreateLayer(const char* szType)
{
    ZQUILAYER* pLayer = nullptr;
    if (ZQStrICmpA(szType, "FADE") == 0)
        pLayer = new ZQUILAYER_FADE;
    else if (ZQStrICmpA(szType, "SOLID") == 0)
        pLayer = new ZQUILAYER_SOLID;
    else if (ZQStrICmpA(szType, "disable") == 0)
        pLayer = new ZQUILAYER_DISABLE;
    else if (ZQStrICmpA(szType, "VECTOR") == 0)
        pLayer = new ZQUILAYER_VECTOR;
    else if (ZQStrICmpA(szType, "XHTML") == 0)
        pLayer = new ZQUILAYER_XHTML;
    if (pLayer)
        pLayer->pScreen = this;
    return pLayer;
}

// ---- Activation and states ------------------------------------------------------------------

void ZQUISCREEN::Activate(const char* szState)
{
    SetWindow(0, 0, pDisplay ? pDisplay->nWidth : 0, pDisplay ? pDisplay->nHeight : 0);
    SetState(szState ? FindState(szState) : nullptr);
}

void ZQUISCREEN::SetWindow(int x, int y, int w, int h)
{
    pWindow = CreateWindow(x, y, w, h, 1);
    // The UI layers own their drawing layers; the window only lists them.
    pWindow->lLayers.bAutoDelete = 0;
}

void ZQUISCREEN::RegisterState(ZQUISTATE* var)
{
    ZQASSERT(CHKDUPOBJNAME(var->UIObjectName));
    AddState(var->UIObjectName, var);
}

ZQUISTATE* ZQUISCREEN::FindState(const char* szName)
{
    for (int i = 0; szName && i < lStates.GetCount(); i++) {
        ZQUISTATE* st = static_cast<ZQUISTATE*>(lStates[i]);
        if (ZQStrICmpA(st->UIObjectName, szName) == 0)
            return st;
    }
    return nullptr;
}

ZQUISTATE* ZQUISCREEN::CurrentState() const
{
    return static_cast<ZQUISTATE*>(pCurrentState);
}

void ZQUISCREEN::SetState(ZQUISTATE* st)
{
    ChangeState(STATECHANGE_SET, st, 0);
}

void ZQUISCREEN::PushState(ZQUISTATE* st)
{
    ChangeState(STATECHANGE_PUSH, st, 0);
}

// More changes than this without a clock tick between them is a cycle of states that switch
// to each other from their entry or exit scripts: it would never show a frame.
static const int nMaxStateChangesAtOnce = 64;

// A change asked for while another is carried out joins the list; the outermost call carries
// out the whole list in order. Entering a state runs its entry script's tick 0, which may ask
// for the next change: carried out here instead of inside it, the stack stays flat.
void ZQUISCREEN::ChangeState(int nKind, ZQUISTATE* st, int nMarker)
{
    lStateChanges.Add(STATECHANGE{nKind, st, nMarker});
    if (bChangingState) {
        ZQUITrace("State change waits for the one in progress\n");
        return;
    }
    // The fatal end of a fuzzing harness unwinds through here: the screen must not stay
    // locked in "changing".
    struct GUARD {
        ZQUISCREEN* pScreen;
        ~GUARD()
        {
            pScreen->bChangingState = 0;
            pScreen->lStateChanges.Clear();
        }
    } guard{this};
    bChangingState = 1;
    std::string sEntered;
    int nLastNames = 0;
    for (int nDone = 0; lStateChanges.GetCount() > 0; nDone++) {
        if (nDone == nMaxStateChangesAtOnce) {
            std::string sText = ZQFormatA("The screen's states switch to each other without end "
                                          "(%d changes at once):\n",
                                          nMaxStateChangesAtOnce)
                                    .GetChars();
            sText += "..." + sEntered + "\n\nexiting application.";
            std::u16string sWide(sText.begin(), sText.end()); // state names are ASCII
            ZQFatalEnd(sWide.c_str());
        }
        STATECHANGE change = lStateChanges[0];
        lStateChanges.Remove(0);
        CarryOut(change);
        // The last few states entered name the cycle.
        if (ZQUISTATE* pNow = CurrentState()) {
            if (nLastNames == 8) {
                sEntered.erase(0, sEntered.find(" -> ", 4));
                nLastNames--;
            }
            sEntered += std::string(" -> ") + pNow->UIObjectName;
            nLastNames++;
        }
    }
}

void ZQUISCREEN::CarryOut(const STATECHANGE& change)
{
    switch (change.nKind) {
    case STATECHANGE_SET:
        EnterNow(change.pState);
        break;
    case STATECHANGE_PUSH:
        PushNow(change.pState);
        break;
    case STATECHANGE_PREV:
        PrevNow();
        break;
    default:
        ClearToMarkerNow(change.nMarker, change.pState);
        break;
    }
}

void ZQUISCREEN::EnterNow(ZQUISTATE* st)
{
    if (!st) {
        ZQASSERT(lStates.nCount);
        st = static_cast<ZQUISTATE*>(lStates[0]);
    }
    ZQASSERT(st);
    if (pCurrentState)
        pCurrentState->Deactivate();
    pCurrentState = st;
    char szUpper[ZQUI_NAME_SIZE];
    ZQSNPrintfA(szUpper, sizeof(szUpper), "%s", st->UIObjectName);
    for (char* p = szUpper; *p; p++)
        *p = *p >= 'a' && *p <= 'z' ? char(*p - 32) : *p;
    if (pActiveStateVar)
        pActiveStateVar->SetString(szUpper);
    char16_t aTitle[ZQUI_NAME_SIZE];
    ZQSNPrintfW(aTitle, ZQUI_NAME_SIZE, u"%S", st->UIObjectName);
    ZQUISetMainWindowTitle(aTitle);
    st->Activate(nullptr);
}

void ZQUISCREEN::PushNow(ZQUISTATE* st)
{
    ZQUISTATE* pCurrent = CurrentState();
    if (st != pCurrent && pCurrent) {
        int n = lStateQueue.GetCount();
        if (n == 0 || lStateQueue[n - 1] != pCurrent) {
            lStateQueue.Add(pCurrent);
            ZQUITrace("TRACE_STATEQUEUE: Push [%s]\n", pCurrent->UIObjectName);
        }
    }
    EnterNow(st);
}
