#pragma once
// A state: one page of a UI screen, the layers visible while it is current and its entry and
// exit scripts ("<state>_INIT", "<state>_DONE"). It is a named object of the screen that
// scripts pass to STATE and ask with GET, and the screen base's state that the clock and the
// main window reach. Made by the description parser, owned by the screen's state list from
// its registration; main thread only. GET with a wrong argument is fatal.
#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zqui/zquiobject.h"

class ZQUISCREEN;
class ZQUILAYER;

class ZQUISTATE : public ZQUIOBJECT, public ZQSCREENSTATE
{
public:
    explicit ZQUISTATE(ZQUISCREEN* pUiScreen);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUISTATE() override;

    // ZQSCREENSTATE overrides
    void Activate(void* pArgument) override;
    void Deactivate() override;

    ZQUISCREEN* pUiScreen;     // the screen it belongs to; not held
    listof<ZQUILAYER> lLayers; // in the order the file lists them; not owned, not held

private:
    void HideShownLayers();
    void ShowOwnLayers();
    void RunScript(const char* szSuffix);
    int Get(ZQUIARGS& args);
};
