// How the engine drives an active UI screen: clock ticks of its visible layers, pen events
// to the top-most visible layer under the pen (which holds the pen until it is lifted; modal
// layers shield those below), keys to the key-handler scripts and then to the layers, the
// render of dirty layers before each paint, and the debug console's text.
#include "lumora/modules/zqui/zquiscreen.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"

#include <string>

static const size_t DEBUG_TEXT_LENGTH = 4096; // characters the console's text holds

// The key table: handlers by engine key code, or by raw key for the last four.
struct KEYENTRY {
    const char* szName;
    int nKey;    // engine key code, or -1
    int nRawKey; // raw key code, or -1
};
static const KEYENTRY aKeyTable[ZQUI_KEY_HANDLERS] = {
    {"C1", 8, -1},    {"C2", 9, -1},   {"C3", 10, -1},   {"C4", 11, -1},    {"LEFT", 0, -1},
    {"RIGHT", 1, -1}, {"UP", 2, -1},   {"DOWN", 3, -1},  {"RETURN", 6, -1}, {"REC", 7, -1},
    {"MENU", -1, 27}, {"ESC", -1, 27}, {"FLAG", -1, 78}, {"HELP", -1, 48},
};

int ZQUIKeyHandlerIndex(const char* szName)
{
    for (int i = 0; i < ZQUI_KEY_HANDLERS; i++) {
        if (ZQStrICmpA(aKeyTable[i].szName, szName) == 0)
            return i;
    }
    return -1;
}

static bool Contains(const ZQUILAYER* pLayer, int x, int y)
{
    const ZQLAYER* p = pLayer->pLayer;
    return p && x >= p->nX && x < p->nX + p->nW && y >= p->nY && y < p->nY + p->nH;
}

void ZQUISCREEN::TickLayers()
{
    for (int i = 0; i < lLayers.GetCount(); i++) {
        if (lLayers[i]->IsVisible())
            lLayers[i]->Tick();
    }
}

int ZQUISCREEN::OnMouse(int nEvent, int x, int y)
{
    UpdateDebugText(nEvent, x, y);
    if (nEvent == ZQUI_PEN_DOWN)
        return PenDown(x, y);
    if (!pCapture)
        return 0; // moves and releases no layer took a press for
    ZQUILAYER* pTaker = pCapture;
    int nResult = pTaker->OnMouse(nEvent, x, y);
    if (nEvent == ZQUI_PEN_UP)
        pCapture = nullptr;
    return nResult;
}

int ZQUISCREEN::PenDown(int x, int y)
{
    pCapture = nullptr;
    for (int i = 0; i < lLayers.GetCount(); i++) {
        ZQUILAYER* pLayer = lLayers[i];
        if (!pLayer->IsVisible())
            continue;
        if (!Contains(pLayer, x, y)) {
            if (pLayer->bModal)
                return 0;
            continue;
        }
        if (pLayer->OnMouse(ZQUI_PEN_DOWN, x, y)) {
            pCapture = pLayer;
            return 1;
        }
        if (pLayer->bModal)
            return 0;
    }
    return 0;
}

int ZQUISCREEN::OnKey(int nEvent, int nKey, int nRawKey)
{
    if (nEvent == 2) {
        for (int i = 0; i < ZQUI_KEY_HANDLERS; i++) {
            const KEYENTRY& e = aKeyTable[i];
            bool bMatch = e.nKey >= 0 ? nKey == e.nKey : nRawKey == e.nRawKey;
            if (bMatch && aKeyHandlers[i]) {
                aKeyHandlers[i]->Run(nullptr, 0);
                return 1;
            }
        }
    }
    for (int i = 0; i < lLayers.GetCount(); i++) {
        ZQUILAYER* pLayer = lLayers[i];
        if (!pLayer->IsVisible())
            continue;
        if (pLayer->OnKey(nEvent, nKey, nRawKey))
            return 1;
        if (pLayer->bModal)
            return 0;
    }
    return 0;
}

void ZQUISCREEN::BeforePaint()
{
    for (int i = 0; i < lLayers.GetCount(); i++) {
        ZQUILAYER* pLayer = lLayers[i];
        if (!pLayer->IsVisible())
            continue;
        // Nothing a paint uses may be evicted while it runs.
        pLayer->ReleaseCacheEntry();
        if (pLayer->bDirty) {
            pLayer->bDirty = 0;
            pLayer->Render();
        }
    }
}

void ZQUISCREEN::AfterPaint()
{
    for (int i = 0; i < lLayers.GetCount(); i++) {
        if (lLayers[i]->IsVisible())
            lLayers[i]->AcquireCacheEntry();
    }
}

// The debug console shows the state queue, the current state and, for moves and presses,
// the visible layers under the pen.
void ZQUISCREEN::UpdateDebugText(int nEvent, int x, int y)
{
    std::string s = "STATE QUEUE:\r\n";
    for (int i = 0; i < lStateQueue.GetCount(); i++)
        s += std::string(lStateQueue[i]->UIObjectName) + "\r\n";
    ZQUISTATE* pCurrent = CurrentState();
    s += ZQFormatA(">%s<\r\n", pCurrent ? pCurrent->UIObjectName : "").GetChars();
    if (nEvent == ZQUI_PEN_MOVE || nEvent == ZQUI_PEN_DOWN) {
        s += "\r\nLayers:\r\n";
        for (int i = 0; i < lLayers.GetCount(); i++) {
            const ZQUILAYER* p = lLayers[i];
            if (!p->IsVisible() || !Contains(p, x, y))
                continue;
            s += ZQFormatA("\r\n\t%s (L:%u T:%u, W:%u H:%u) ", p->UIObjectName,
                           unsigned(p->pLayer->nX), unsigned(p->pLayer->nY),
                           unsigned(p->pLayer->nW), unsigned(p->pLayer->nH))
                     .GetChars();
        }
        s += "\r\nCONTROLS UNDER MOUSE:\r\n";
        for (int i = 0; i < lLayers.GetCount(); i++) {
            const ZQUILAYER_VECTOR* p = dynamic_cast<const ZQUILAYER_VECTOR*>(lLayers[i]);
            if (!p || !p->IsVisible() || !Contains(p, x, y))
                continue;
            int nAt = 0;
            while (ZQUI_VECTOR_COMMON* w =
                       p->FindWidgetAt(&nAt, x - p->pLayer->nX, y - p->pLayer->nY)) {
                s += ZQFormatA("%s %s->%s (%d,%d,%d)\r\n", w->GetTypeName(), p->UIObjectName,
                               w->UIObjectName, w->X, w->Y, w->Z)
                         .GetChars();
            }
        }
    }
    if (s.size() > DEBUG_TEXT_LENGTH - 1)
        s.resize(DEBUG_TEXT_LENGTH - 1);
    std::u16string w;
    for (char c : s)
        w += char16_t((unsigned char)c);
    ZQUISetDebugText(w.c_str());
}
