// The main screen's commands for long texts: scrolling a layer to its top or end, laying out a
// page of numbered dictionary lines, telling the scripts whether a page fits or was read to
// its end, recording that the agreement was accepted, the about box's build stamp and the
// scripts' debug output.
#include "src/view/mainview.h"

#include "gpslib/globals/appstate.h"
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_xhtml.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"

#include <cstdlib>
#include <cstring>

// Pixel constants of the design resolution double on a double-resolution display.
static int Scale()
{
    return IsDoubleResolution() ? 2 : 1;
}

static ZQUILAYER* LayerArgument(ZQUIVAR* pArg)
{
    ZQUIOBJECT* pObject = pArg->isObject() ? pArg->oValue : nullptr;
    ZQASSERT(pObject && pObject->UIObjectType == UI_OBJECT_LAYER);
    return static_cast<ZQUILAYER*>(pObject);
}

static ZQUI_VECTOR_COMMON* WidgetArgument(ZQUIVAR* pArg)
{
    ZQUIOBJECT* pObject = pArg->isObject() ? pArg->oValue : nullptr;
    ZQASSERT(pObject && pObject->UIObjectType == UI_OBJECT_WIDGET);
    return static_cast<ZQUI_VECTOR_COMMON*>(pObject);
}

static int LayerY(const ZQUILAYER* pLayer)
{
    return pLayer->pLayer ? pLayer->pLayer->nY : 0;
}

// What the commands read of a layer: the page area of an XHTML page (top T, bottom B; both 0
// for another layer), its laid-out height H and where its own widgets end (V).
struct PAGEGEOMETRY {
    int T = 0, B = 0, H = 0, V = 0;
    explicit PAGEGEOMETRY(ZQUILAYER* pLayer)
    {
        if (auto* pPage = dynamic_cast<ZQUILAYER_XHTML*>(pLayer)) {
            T = pPage->GetViewTop();
            B = pPage->GetViewBottom();
            H = pPage->GetTotalBottom();
            // The page's content starts below the widgets the description gave the layer
            // (those the page built are named after their address).
            for (int i = 0; i < pPage->lChildren.GetCount(); i++) {
                ZQUI_VECTOR_COMMON* w = pPage->Widget(i);
                if (strncmp(w->UIObjectName, "xhtml-", 6) != 0 && w->nScreenY + w->nContentH > V)
                    V = w->nScreenY + w->nContentH;
            }
        } else if (pLayer->pLayer) {
            H = pLayer->pLayer->nH;
        }
    }
    int IsPage() const { return B - T != 0; }
};

template <class T> static bool Holds(const listof<T>& l, const T* p)
{
    for (int i = 0; i < l.GetCount(); i++)
        if (l[i] == p)
            return true;
    return false;
}

void MainView::StopScroll()
{
    // The script and the layer are the screen's: once it let them go (it was left, or the
    // script was stopped and swept) there is nothing to take back.
    if (pScrollObject && pScrollLayer && Holds(lRunning, pScrollObject) &&
        Holds(lLayers, pScrollLayer))
        Unregistersubprocess(pScrollObject, pScrollLayer, ZQUI_CALLBACK_BLEND);
    pScrollObject = nullptr;
    pScrollLayer = nullptr;
}

// The layer glides from where it is to the target in nSteps ticks while the calling script
// waits for the end of the move.
void MainView::StartScroll(ZQUIOBJECT* pCaller, ZQUILAYER* pLayer, int nTarget, int nSteps)
{
    ZQUISCRIPT* sc = ZQUICallingScript(pCaller);
    pLayer->YBlend.Init(LayerY(pLayer));
    pLayer->YBlend.Start(nTarget, nSteps);
    pScrollObject = sc;
    pScrollLayer = pLayer;
    Registersubprocess(sc, pLayer, ZQUI_CALLBACK_BLEND);
}

// The dictionary answers a key it does not know with the key itself.
static bool IsKeyItself(const char16_t* pText, const char* szKey)
{
    for (; *szKey; pText++, szKey++)
        if (*pText != char16_t(static_cast<unsigned char>(*szKey)))
            return false;
    return *pText == 0;
}

static int DisplayHeight(ZQDISPLAY* pDisplay)
{
    return pDisplay ? pDisplay->nHeight : 0;
}

int MainView::ScrollY(ZQUIOBJECT* pCaller, ZQUIARGS& args)
{
    StopScroll();
    ZQUILAYER* pLayer = LayerArgument(args[0]);
    const int k = Scale();
    int s = k == 2 ? 10 : 5;
    if (args.GetCount() == 4)
        s = args[3]->nValue * k / 2;
    // A speed below one pixel a step would never arrive (and divide by zero).
    if (s < 1)
        s = 1;
    const PAGEGEOMETRY g(pLayer);
    const int D = DisplayHeight(pDisplay);
    const int e = g.IsPage() ? g.B + g.T - g.H : D + (k == 2 ? 0 : 36) - g.H - 82;
    const int d = args[1]->nValue;
    if (d == 0)
        return ZQUI_OK;
    const int nTarget = d < 0 ? e : g.IsPage() ? g.T : (k == 2 ? 60 : 30);
    int n = abs(nTarget - LayerY(pLayer)) / s;
    StartScroll(pCaller, pLayer, nTarget, n < 1 ? 1 : n);
    return ZQUI_OK;
}

int MainView::ScrollYAuto(ZQUIOBJECT* pCaller, ZQUIARGS& args)
{
    StopScroll();
    ZQUILAYER* pLayer = LayerArgument(args[0]);
    const PAGEGEOMETRY g(pLayer);
    const int nTarget = g.B + g.T - g.H;
    const int n = abs(nTarget);
    StartScroll(pCaller, pLayer, nTarget, n < 1 ? 1 : n);
    return ZQUI_OK;
}

// clang-format off
int MainView::SetupEula(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isString());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isObject());
    ZQASSERT(args[3]->isInteger());
    for (int i = 0; 2 * i + 5 < args.GetCount(); i++) {
        ZQASSERT(args[i*2+4]->isObject());
        ZQASSERT(args[i*2+5]->isInteger());
    }
    const int k = Scale();
    const int h = k * args[1]->nValue;
    const int x = k * args[3]->nValue;
    ZQUILAYER* pLayer = LayerArgument(args[2]);
    // The page has as many lines as the dictionary knows in a row; the last one with text
    // counts.
    int n = 0;
    for (int i = 1; i <= 50; i++) {
        char szKey[128];
        ZQSNPrintfA(szKey, sizeof(szKey), "%s%d", args[0]->szValue, i);
        const char16_t* pText = theDictionary.Translate(szKey);
        if (!pText || IsKeyItself(pText, szKey))
            break;
        if (pText[0])
            n = i;
    }
    if (pLayer->pLayer)
        pLayer->pLayer->SetSize(pLayer->pLayer->nW, n * h + x);
    pLayer->MarkDirty();
    for (int i = 0; 2 * i + 5 < args.GetCount(); i++) {
        ZQUI_VECTOR_COMMON* w = WidgetArgument(args[i*2+4]);
        w->Y = n * h + k * args[i*2+5]->nValue;
        w->ContentChanged();
    }
    return ZQUI_OK;
}

int MainView::CheckEulaScroll(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    ZQASSERT(args[1]->isInteger());
    ZQUILAYER* pLayer = LayerArgument(args[0]);
    const int t = PAGEGEOMETRY(pLayer).V * Scale();
    if (LayerY(pLayer) < DisplayHeight(pDisplay) - t + 10)
        args[1]->SetInteger(1);
    return ZQUI_OK;
}

int MainView::EulaScrollBegin(ZQUIARGS& args)
{
    ZQUILAYER* pLayer = LayerArgument(args[0]);
    auto* pPage = dynamic_cast<ZQUILAYER_XHTML*>(pLayer);
    ZQASSERT(pPage);
    const int k = Scale();
    pPage->YBlend.Init(pPage->GetViewTop());
    pPage->SpriteLayer.SetPos(pPage->SpriteLayer.nX, pPage->GetViewTop());
    pPage->MarkDirty();
    if (args.GetCount() == 4) {
        const int H = pPage->AddToTotalBottom(k == 2 ? 80 : 40);
        for (int i = 2; i <= 3; i++) {
            ZQUI_VECTOR_COMMON* w = WidgetArgument(args[i]);
            w->Y = H - (k == 2 ? 60 : 30);
            w->ContentChanged();
        }
    }
    return ZQUI_OK;
}

int MainView::EulaAcceptOk()
{
    ZQUIVAR* pVar = FindVar("vEULAAccepted");
    ZQASSERT(pVar);
    ZQASSERT(pVar->isInteger());
    pVar->nValue = 1;
    if (theState)
        theState->SaveSettings();
    return ZQUI_OK;
}

int MainView::XhtmlLayerFitsToScreen(ZQUIARGS& args)
{
    ZQUILAYER* pUILayer = args[0]->isObject() ? static_cast<ZQUILAYER*>(args[0]->oValue) : nullptr;
    ZQASSERT(pUILayer);
    ZQASSERT(pUILayer->UIObjectType == UI_OBJECT_LAYER);
    ZQUIVAR* pVar = args[1]->isString() ? FindVar(args[1]->szValue) : args[1];
    ZQASSERT(pVar);
    const int H = PAGEGEOMETRY(pUILayer).H;
    const int nRoom = DisplayHeight(pDisplay) - (Scale() == 2 ? 60 : 30);
    pVar->SetInteger(nRoom >= H ? 1 : 0);
    return ZQUI_OK;
}

int MainView::CheckEulaTermSignal(ZQUIARGS& args)
{
    if (!pDisplay)
        return ZQUI_OK;
    ZQUILAYER* pLayer = LayerArgument(args[0]);
    const int H = PAGEGEOMETRY(pLayer).H;
    args[1]->SetInteger(H < pDisplay->nHeight ? 1 : 0);
    return ZQUI_OK;
}

int MainView::AboutGetVersion(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount()==1);
    ZQASSERT(args[0]->isObject());
    auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(args[0]->oValue);
    ZQASSERT(pText);
    pText->SetText("Built @ " __DATE__ " - " __TIME__);
    pText->ContentChanged();
    return ZQUI_OK;
}

int MainView::DebugOutput(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount() == 1 && args[0]->isString());
    // The line and its end fit the output's 400 characters.
    char16_t aLine[400];
    int n = 0;
    for (const char* p = args[0]->szValue; p && *p && n < 397; p++)
        aLine[n++] = char16_t(static_cast<unsigned char>(*p));
    aLine[n++] = u'\n';
    aLine[n] = 0;
    ZQOSDebugOutput(aLine);
    return ZQUI_OK;
}
// clang-format on
