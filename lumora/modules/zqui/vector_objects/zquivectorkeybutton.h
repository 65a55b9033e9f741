#pragma once
// KEYBUTTON: a button that stands for one key of the screen's on-screen keyboard. When the
// keyboard shows a panel on the button's layer, the button is labelled with its key's
// character; released, it types that key into the current screen, or performs its special
// word ("del", "done", "keys", "space", "!c"). The same button serves a left-to-right and a
// right-to-left panel through two indexes. It registers with its screen's keyboard manager
// when made and leaves it when destroyed. Main thread only; wrong argument kinds are fatal.
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"

class ZQUIKEYMANAGER;
class ZQUILAYER;

class ZQUI_VECTOR_KEYBUTTON : public ZQUI_VECTOR_BUTTON
{
public:
    explicit ZQUI_VECTOR_KEYBUTTON(ZQUILAYER_VECTOR* pLayer);

    // The right-to-left index while the current panel is right-to-left, else the other.
    int GetKeyIndex() const;
    // The keyboard showed a panel on pLayer: a button of that layer takes its key's label.
    void OnPanelShown(ZQUILAYER* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_KEYBUTTON() override;

    // ZQUI_VECTOR_COMMON overrides
    int OnPenUp(int x, int y) override;
    const char* GetTypeName() override;

    int nKeyIndex;               // KEYBOARDELEMENT; -1 none
    int nKeyIndexR2L;            // KEYBOARDELEMENTR2L; -1 none
    char* pSpecialWord;          // KEYBOARDSPECELEMENT; owned, or null
    ZQUIKEYMANAGER* pKeyManager; // the screen's; null once the manager is gone
};
