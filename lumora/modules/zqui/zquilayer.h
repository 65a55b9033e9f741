#pragma once
// UI layers: the scriptable face of one drawing layer of a UI screen's window. A ZQUILAYER
// owns (or is) its drawing layer, keeps its widgets in a child list that the screen's widget
// pool owns, and has a depth by which the screen orders its layer pool, an attached flag
// (its drawing layer is in the window) and a modal flag. Scripts move, resize, show, hide
// and blend it through its members. Around each paint the screen takes the layer's entry out
// of the application's memory cache and puts it back afterwards, so that what a paint uses
// is never evicted; an eviction calls FreeResources, and Render rebuilds. Created by the
// screen's layer factory, held by the screen's layer pool; main thread only. Wrong argument
// kinds are fatal assertions.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/modules/zqui/zquiblend.h"
#include "lumora/modules/zqui/zquiobject.h"

class ZQUISCREEN;

// Pen events of OnMouse.
enum {
    ZQUI_PEN_MOVE = 3,
    ZQUI_PEN_DOWN = 4,
    ZQUI_PEN_UP = 5,
};

class ZQUILAYER : public ZQUIOBJECT, public ZQCACHECLIENT
{
public:
    ZQUILAYER();

    // Attached and its drawing layer shown: it gets input, ticks and renders.
    int IsVisible() const;
    void MarkDirty() { bDirty = 1; }
    // Adds the drawing layer to the screen's window at its rectangle and depth nZ, once;
    // answers 1 when it did so now. A given owner takes over the layer's children first.
    int Attach(ZQUIOBJECT* pChildOwner = nullptr);
    void AcquireCacheEntry();
    void ReleaseCacheEntry();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUILAYER() override;
    int Tick() override;

    // Operations of UI layers, in slot order.
    virtual ZQUIOBJECT* CreateObject(const char* szType); // the base makes none
    virtual ZQUIOBJECT* AddChild(ZQUIOBJECT* pObject);
    virtual ZQUIOBJECT* RemoveChild(ZQUIOBJECT* pObject);
    virtual void OnAttach();
    virtual int OnMouse(int nEvent, int x, int y);        // screen pixels; 0: not handled
    virtual int OnKey(int nEvent, int nKey, int nRawKey); // 0: not handled
    void FreeResources() override;                        // the cache dropped the entry
    virtual void LoadResources();
    virtual void Render();

    int bDirty;                   // render before the next paint
    int bRefreshAll;              // set by SHOW: the next render updates every widget
    ZQBLEND XBlend;               // animated x move
    ZQBLEND YBlend;               // animated y move
    listof<ZQUIOBJECT> lChildren; // not owned (the screen's widget pool holds them)
    ZQLAYER* pLayer;              // the drawing layer; set by the concrete kind
    int nZ;                       // depth: the screen's layer pool runs from high to low
    ZQPIXEL nColor;               // default colours of the layer's widgets
    ZQPIXEL nColor2;              //
    ZQPIXEL nColor3;              //
    int bAttached;                // pLayer is in the screen's window
    int bModal;                   // shields the layers below from pen-downs and keys
    ZQUISCREEN* pScreen;          // the screen whose factory made it; not held
    ZQCACHEENTRY* pCacheEntry;    // the layer's entry in the object cache, or null

protected:
    int InvokeBlend(ZQUIOBJECT* pCaller, ZQBLEND& blend, int bX, ZQUIARGS& args);
    void MoveTo(int x, int y);
};

// The input-blocking layer ("disable"): takes every pen event and draws nothing; keys pass.
// It is its own drawing layer.
class ZQUILAYER_DISABLE : public ZQLAYER, public ZQUILAYER
{
public:
    ZQUILAYER_DISABLE();
    ~ZQUILAYER_DISABLE() override;

    // ZQLAYER overrides
    void Paint(ZQPAINTDATA* pPaint) override;

    // ZQUILAYER overrides
    int OnMouse(int nEvent, int x, int y) override;
};
