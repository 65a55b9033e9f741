#pragma once
// The SPRITE widget: one UI picture placed by the widget base, with a phase, zoom and
// rotation, a timed animation polled by the calling script, click scripts, and EXIT, which
// closes the program as closing its main window does. Main thread only; wrong argument
// kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

class ZQUI_VECTOR_SPRITE : public ZQUI_VECTOR_COMMON
{
public:
    explicit ZQUI_VECTOR_SPRITE(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_SPRITE() override;

    // ZQUI_VECTOR_COMMON overrides
    void SetValue(ZQUIVAR* pVar) override;
    int OnPenDown(int x, int y) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int OnKeyUp(int nKey, int nRawKey) override;
    int OnPenUp(int x, int y) override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    ZQUISPRITE* pPicture;  // BMP; owned
    int bCanSlide;         // CANSLIDE; kept for the application
    int bAnimating;        // an ANIMATE runs
    unsigned nAnimTime;    // ANIMTIME: steps after the first
    unsigned nAnimCounter; // steps made
    ZQUISCRIPT* pOnClick;  // the screen's script pool holds them
    ZQUISCRIPT* pOnRelease;
    ZQUISCRIPT* pAnimScript; // the script that polls the animation; not held

private:
    int LastPhase() const;
    void EndAnimation();
};
