#pragma once
// KEYTABLE2: takes a panel number and a done script like KEYTABLE but draws nothing, takes
// no pen and types nothing; the screen behaves as if it were an empty area. Main thread only;
// a PANEL that is not a text is fatal.
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

class ZQUI_VECTOR_KEYTABLE2 : public ZQUI_VECTOR_COMMON
{
public:
    explicit ZQUI_VECTOR_KEYTABLE2(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;

    // ZQUI_VECTOR_COMMON overrides
    int OnPenDown(int x, int y) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    int nSelectedPanel;  // PANEL's number less one
    ZQUISCRIPT* pOnDone; // kept; nothing runs it
};
