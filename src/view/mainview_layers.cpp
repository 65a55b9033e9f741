// The main screen's own layer kinds: the map view, the tap catchers (fly-over, quick-menu
// background, safe mode) and the places the directions and route-info layers take, with the
// end of a fly-over after a demo drive.
#include "src/view/mainview.h"
#include "src/view/routeinfolayer.h"
#include "src/view/directionslayer.h"

#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

static const int DEFAULT_ZOOM_LEVEL = 4096;

// An invisible layer of its own drawing: it draws nothing and, on a tap, holds the pen from
// the pen-down to the pen-up, where the kind does its work.
class TapLayer : public ZQLAYER, public ZQUILAYER
{
public:
    TapLayer() { pLayer = static_cast<ZQLAYER*>(this); }
    void Paint(ZQPAINTDATA*) override {}
    int OnMouse(int nEvent, int x, int y) override
    {
        (void)x, (void)y;
        return nEvent == ZQUI_PEN_UP ? OnPenUp() : 1;
    }
    virtual int OnPenUp() = 0;
};

// A tap ends the fly-over and enters the state the scripts named for its end.
class FlyOverLayer : public TapLayer
{
public:
    int OnPenUp() override
    {
        ZQUIARGS args(0); // borrows the variable
        pScreen->Invoke(this, MainView::CMD_STOPFLYOVER, args);
        ZQUIVAR* pNext = pScreen->FindVar("vFlyOverNextState");
        ZQASSERT(pNext);
        args.Add(pNext);
        pScreen->Invoke(this, ZQUI_STATE, args);
        return 1;
    }
};

// A tap beside the cockpit's quick menu closes it.
class QuickMenuBackLayer : public TapLayer
{
public:
    int OnPenUp() override
    {
        ZQUIVAR* pAutoGo = pScreen->FindVar("vAutoGo");
        ZQASSERT(pAutoGo);
        pAutoGo->SetInteger(0);
        ZQUIVAR* pClose = pScreen->FindVar("vCockpitCurrentQuickMenuCloseScript");
        ZQASSERT(pClose);
        ZQUISCRIPT* sc2 =
            pClose->isObject() && pClose->oValue && pClose->oValue->UIObjectType == UI_OBJECT_SCRIPT
                ? static_cast<ZQUISCRIPT*>(pClose->oValue)
                : nullptr;
        ZQASSERT(sc2);
        sc2->Run(nullptr, 0);
        return 0;
    }
};

// A tap while driving shows the warning that the map is not for the driver's hands.
class SafeModeLayer : public TapLayer
{
public:
    int OnPenUp() override
    {
        ZQUISCRIPT* warning = pScreen->FindScript("sc_notsafewarning");
        ZQASSERT(warning);
        warning->Run(nullptr, 0);
        return 0;
    }
};

// The directions and route-info layers' places in the pool: they draw nothing and take no
// pen until guidance draws there.
class PlainLayer : public ZQLAYER, public ZQUILAYER
{
public:
    PlainLayer() { pLayer = static_cast<ZQLAYER*>(this); }
    void Paint(ZQPAINTDATA*) override {}
};

ZQUILAYER* MainView::CreateLayer(const char* szType)
{
    if (ZQStrICmpA(szType, "MAP") == 0) {
        // One map view per screen: a second "MAP" is an unknown kind.
        if (pMapLayer)
            return nullptr;
        pMapLayer = new ZQMAPLAYER(this, this, pDisplay, pAlgorithm, 0);
        ZQUIVAR* pZoom = FindVar("nZoomLevel");
        int nZoom = pZoom && pZoom->isInteger() ? pZoom->GetInteger() : DEFAULT_ZOOM_LEVEL;
        pMapLayer->SetZoom(nZoom, 0, 0);
        pMapLayer->CreateFrameBuffers();
        return pMapLayer;
    }
    ZQUILAYER* pLayer = nullptr;
    if (ZQStrICmpA(szType, "flyover") == 0)
        pLayer = new FlyOverLayer;
    else if (ZQStrICmpA(szType, "quickmenuback") == 0)
        pLayer = new QuickMenuBackLayer;
    else if (ZQStrICmpA(szType, "safemode") == 0)
        pLayer = new SafeModeLayer;
    else if (ZQStrICmpA(szType, "directions") == 0 && pDirections && !pDirections->bCockpit) {
        // The screen's own directions layer, which the pool then holds too; with it the
        // guidance fills the cockpit's widgets.
        pDirections->AddRef();
        pDirections->bCockpit = 1;
        pLayer = pDirections;
    } else if (ZQStrICmpA(szType, "directions") == 0)
        pLayer = new PlainLayer; // without a route controller: nothing to guide
    else if (ZQStrICmpA(szType, "routeinfo") == 0)
        pLayer = pRouteInfoLayer =
            CreateRouteInfoLayer(this, GetRoutePlanner(), IsDoubleResolution());
    else
        return ZQUISCREEN::CreateLayer(szType);
    pLayer->pScreen = this;
    return pLayer;
}

void MainView::StopFlyOver()
{
    ZQUIARGS args(0); // borrows the variable
    Invoke(this, CMD_STOPFLYOVER, args);
    const int bLeft = bDemoDriveLeft;
    bDemoDriveLeft = 0;
    // A drive the user's move of the map ended keeps the screen the user is on: entering the
    // state again would run its start, which follows the vehicle again and so brought back
    // the view kept from before the drive (the place chosen last, not where the car was).
    ZQUIVAR* pNext = FindVar("vFlyOverNextState");
    if (!bLeft && pNext && pNext->isObject()) {
        args.Add(pNext);
        Invoke(this, ZQUI_STATE, args);
    }
    if (!pMapLayer)
        return;
    if (GetMapViewState().bFollowGps) {
        pMapLayer->RestoreView();
    } else {
        // The map stays where the user put it, and the view kept for the drive's end is let
        // go: kept, it would keep the map from ever showing again that it lets the vehicle go.
        pMapLayer->bViewSaved = 0;
        pMapLayer->SetupFollowMode();
    }
    // A drive that a move of the map ended leaves no vehicle on the map: the cockpit shows the
    // way back to it, which takes the drive up again where its car was.
    if (bLeft && pMapLayer->nMapMode == MAPMODE_NAVIGATE)
        if (ZQUISCRIPT* pScript = FindScript("sc_demo_left"))
            pScript->Run(nullptr, 0);
}
