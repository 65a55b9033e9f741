#pragma once
// The main screen: the UI screen whose layer factory makes the map view ("MAP") and whose
// periodic update drives it. It owns its route controller and, through its layer pool, the one
// map view layer. FIXME: the least form the map view needs; the main screen's commands and position
// step come with the application. Main thread only.
#include "lumora/modules/zqui/zquiscreen.h"

class ALGORITHMSERVICE;
class ZQMAPLAYER;

class MainView : public ZQUISCREEN
{
public:
    MainView(ZQDISPLAY* pDisplay, ZQUIMusicPlayer* pMusicPlayer, const char* szName);
    ~MainView() override;

    // The periodic update: the map view's tick and its automatic view.
    void Update();

    // ZQUISCREEN overrides
    // "MAP" (any case) makes the map view once: its zoom from "nZoomLevel" (4096 without it)
    // and its frame buffers; every other kind is the framework's.
    ZQUILAYER* CreateLayer(const char* szType) override;
    // "ABOUT": the start screen's about page, from which Back leads to the map again.
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;

    // ZQSCREEN overrides
    void Deactivate() override; // the layer pool lets the map view go
    void TickA() override;
    void IdleFrame() override; // one refinement step of the map view while the screen is busy

    ZQMAPLAYER* pMapLayer;        // held by the layer pool; null until made
    ALGORITHMSERVICE* pAlgorithm; // owned
};
