/*
 * Runs what the kinds of UI layer share. A script's member name becomes a number in FindMember and
 * comes back through Invoke, which turns design units into pixels and hands them to the drawing
 * layer behind pLayer. XBLEND and YBLEND prime a ZQBLEND and register CALLBACK_BLEND, which then
 * moves the layer step by step until neither axis has a step left. The concrete kind has to set
 * pLayer, and pScreen must be set too, before Attach can put the drawing layer into the window.
 */
#include "lumora/modules/zqui/zquilayer.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

static const int CACHE_CLIENT_SIZE = 1000; // bytes a shown layer counts for in the cache

static const CommandTableEntry aLayerMembers[] = {
    {"X", ZQUI_X},           {"Y", ZQUI_Y},           {"W", ZQUI_W},
    {"H", ZQUI_H},           {"Z", ZQUI_Z},           {"SHOW", ZQUI_SHOW},
    {"HIDE", ZQUI_HIDE},     {"POS", ZQUI_POS},       {"SIZE", ZQUI_SIZE},
    {"XBLEND", ZQUI_XBLEND}, {"YBLEND", ZQUI_YBLEND}, {"CALLBACK_BLEND", ZQUI_CALLBACK_BLEND},
    {nullptr, -1},
};

// Positions and sizes of scripts are in the design resolution.
static int Scale()
{
    return IsDoubleResolution() ? 2 : 1;
}

// X and Y take an integer, or a variable holding one.
static int PositionArgument(ZQUIARGS& args)
{
    ZQUIVAR* pArg = args[0];
    if (pArg->isInteger())
        return pArg->nValue;
    // The object's type is checked before the cast, since args[0] may hold an object of another
    // kind. Anything but an integer or an integer variable ends in the assertion.
    if (pArg->isObject() && pArg->oValue && pArg->oValue->UIObjectType == UI_OBJECT_VAR &&
        static_cast<ZQUIVAR*>(pArg->oValue)->isInteger())
        return static_cast<ZQUIVAR*>(pArg->oValue)->nValue;
    ZQASSERT(FALSE);
    return 0;
}

ZQUILAYER::ZQUILAYER()
    : ZQUIOBJECT(UI_OBJECT_LAYER), bDirty(0), bRefreshAll(0), lChildren(0), pLayer(nullptr), nZ(0),
      nColor(0), nColor2(0), nColor3(0), bAttached(0), bModal(0), pScreen(nullptr),
      pCacheEntry(nullptr)
{
}

// The cache was given this object as its client, so the entry has to go before the object does.
ZQUILAYER::~ZQUILAYER()
{
    // The children are not touched: the screen's widget pool releases them before the layers.
    ReleaseCacheEntry();
}

int ZQUILAYER::IsVisible() const
{
    return bAttached && pLayer && pLayer->IsShown();
}

int ZQUILAYER::Attach(ZQUIOBJECT* pChildOwner)
{
    if (bAttached || !pLayer || !pScreen || !pScreen->pWindow)
        return 0;
    pScreen->pWindow->AddLayer(pLayer, pLayer->nX, pLayer->nY, pLayer->nW, pLayer->nH, nZ);
    // Set before OnAttach: ZQUILAYER_VECTOR::SetFocus only stores its widget while bAttached is 0,
    // so a pending focus would otherwise stay pending.
    bAttached = 1;
    // Only the owner pointer changes. The children stay in lChildren, so this layer goes on
    // drawing and ticking them.
    for (int i = 0; pChildOwner && i < lChildren.GetCount(); i++)
        lChildren[i]->owner = pChildOwner;
    OnAttach();
    return 1;
}

void ZQUILAYER::AcquireCacheEntry()
{
    if (!pCacheEntry)
        pCacheEntry = AppCacheAddClient(this, CACHE_CLIENT_SIZE);
}

void ZQUILAYER::ReleaseCacheEntry()
{
    if (!pCacheEntry)
        return;
    AppCacheRemoveClient(pCacheEntry);
    pCacheEntry = nullptr;
}

int ZQUILAYER::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aLayerMembers, szName);
    if (nId == -1)
        nId = FindMemberInTable(aColorMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

void ZQUILAYER::MoveTo(int x, int y)
{
    if (pLayer)
        pLayer->SetPos(x, y);
}

// clang-format off
int ZQUILAYER::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    const int k = Scale();
    int x = pLayer ? pLayer->nX : 0, y = pLayer ? pLayer->nY : 0;
    int w = pLayer ? pLayer->nW : 0, h = pLayer ? pLayer->nH : 0;
    // A nonzero answer means that the number was a colour member and is done with; it never
    // reaches the switch.
    if (ZQUISetColorMember(nId, args, nColor, nColor2, nColor3))
        return ZQUI_OK;
    switch (nId) {
    case ZQUI_X:
        // Only the argument is scaled, because y came from the drawing layer and is in pixels
        // already. At double resolution, X 100 moves a layer from (20, 30) to (200, 30).
        MoveTo(k * PositionArgument(args), y);
        return ZQUI_OK;
    case ZQUI_Y:
        MoveTo(x, k * PositionArgument(args));
        return ZQUI_OK;
    case ZQUI_W:
        ZQASSERT(args[0]->isInteger());
        if (pLayer)
            pLayer->SetSize(k * args[0]->nValue, h);
        return ZQUI_OK;
    case ZQUI_H:
        ZQASSERT(args[0]->isInteger());
        if (pLayer)
            pLayer->SetSize(w, k * args[0]->nValue);
        return ZQUI_OK;
    case ZQUI_POS:
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        MoveTo(k * args[0]->nValue, k * args[1]->nValue);
        return ZQUI_OK;
    case ZQUI_SIZE:
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        if (pLayer)
            pLayer->SetSize(k * args[0]->nValue, k * args[1]->nValue);
        return ZQUI_OK;
    case ZQUI_Z:
        ZQASSERT(args[0]->isInteger());
        nZ = args[0]->nValue;
        // nZ is stored first, as the screen orders by it. Without a screen the value just waits
        // for Attach, which passes it to the window.
        if (pScreen)
            pScreen->ReorderLayer(this);
        return ZQUI_OK;
    case ZQUI_SHOW:
        // Does nothing on a second SHOW. HIDE leaves the layer attached, so showing it again only
        // needs Show(1).
        Attach();
        if (pLayer)
            pLayer->Show(1);
        bRefreshAll = 1;
        return ZQUI_OK;
    case ZQUI_HIDE:
        if (pLayer)
            pLayer->Show(0);
        return ZQUI_OK;
    case ZQUI_XBLEND:
        return InvokeBlend(pCaller, XBlend, 1, args);
    case ZQUI_YBLEND:
        return InvokeBlend(pCaller, YBlend, 0, args);
    case ZQUI_CALLBACK_BLEND: {
        int bMoved = 0;
        // Both axes share this one callback, so an axis that has finished must not end the other's
        // move.
        if (XBlend.Step()) {
            MoveTo(XBlend.Get(), pLayer ? pLayer->nY : 0);
            bMoved = 1;
        }
        if (YBlend.Step()) {
            // x is read again from the drawing layer: the local x dates from before the XBlend
            // move above and would undo it.
            MoveTo(pLayer ? pLayer->nX : 0, YBlend.Get());
            bMoved = 1;
        }
        if (!bMoved)
            Unregistersubprocess(ZQUICallingScript(pCaller), this, ZQUI_CALLBACK_BLEND);
        return ZQUI_OK;
    }
    default:
        return ZQUIOBJECT::Invoke(pCaller, nId, args);
    }
}

// XBLEND and YBLEND: (start, target, steps) jumps to the start first; (target, steps) starts
// where the layer is.
int ZQUILAYER::InvokeBlend(ZQUIOBJECT* pCaller, ZQBLEND& blend, int bX, ZQUIARGS& args)
{
    const int k = Scale();
    ZQUISCRIPT* sc = ZQUICallingScript(pCaller);
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[1]->isInteger());
    int nTarget = args[1]->nValue, nSteps = 0;
    if (args.GetCount() >= 3) {
        ZQASSERT(args[2]->isInteger());
        // With (10, 50, 8) at double resolution the layer jumps to 20 and then blends from 20 to
        // 100 in 8 steps.
        int nStart = k * args[0]->nValue;
        if (bX)
            MoveTo(nStart, pLayer ? pLayer->nY : 0);
        else
            MoveTo(pLayer ? pLayer->nX : 0, nStart);
        blend.Init(nStart);
        nSteps = args[2]->nValue;
    } else {
        // The current position is in pixels and goes in unscaled; only the target is multiplied by
        // k below. At double resolution (50, 8) blends from wherever the layer is to 100.
        blend.Init(pLayer ? (bX ? pLayer->nX : pLayer->nY) : 0);
        nTarget = args[0]->nValue;
        nSteps = args[1]->nValue;
    }
    blend.Start(k * nTarget, nSteps);
    Registersubprocess(sc, this, ZQUI_CALLBACK_BLEND);
    return ZQUI_OK;
}
// clang-format on

int ZQUILAYER::Tick()
{
    if (pCacheEntry)
        AppCacheTouchClient(pCacheEntry);
    return 0;
}

ZQUIOBJECT* ZQUILAYER::CreateObject(const char*)
{
    return nullptr;
}

ZQUIOBJECT* ZQUILAYER::AddChild(ZQUIOBJECT* pObject)
{
    // An object that has an owner is left alone, which keeps it out of a second child list. It is
    // returned all the same, so the result does not tell whether it was added.
    if (pObject && !pObject->owner) {
        lChildren.Add(pObject);
        pObject->owner = this;
    }
    return pObject;
}

ZQUIOBJECT* ZQUILAYER::RemoveChild(ZQUIOBJECT* pObject)
{
    // The owner is cleared only if the object was in this list, so a child of another layer keeps
    // its own.
    if (pObject && lChildren.RemoveItem(pObject))
        pObject->owner = nullptr;
    return pObject;
}

void ZQUILAYER::OnAttach() {}

int ZQUILAYER::OnMouse(int, int, int)
{
    return 0;
}

int ZQUILAYER::OnKey(int, int, int)
{
    return 0;
}

// With the pointer cleared, ReleaseCacheEntry will not remove an entry that is gone, and the next
// AcquireCacheEntry registers the layer anew.
void ZQUILAYER::FreeResources()
{
    // The cache deletes the entry itself.
    pCacheEntry = nullptr;
}

void ZQUILAYER::LoadResources() {}

void ZQUILAYER::Render() {}

// ---- The input-blocking layer --------------------------------------------------------------

ZQUILAYER_DISABLE::ZQUILAYER_DISABLE()
{
    // Points at the ZQLAYER base of this same object, so the drawing layer lives exactly as long
    // as the UI layer and is not deleted separately.
    pLayer = static_cast<ZQLAYER*>(this);
}

ZQUILAYER_DISABLE::~ZQUILAYER_DISABLE() = default;

void ZQUILAYER_DISABLE::Paint(ZQPAINTDATA*) {}

int ZQUILAYER_DISABLE::OnMouse(int, int, int)
{
    return 1;
}
