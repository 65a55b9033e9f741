#pragma once
// KEYTABLE: a whole on-screen keyboard drawn as one picture per panel. A mask picture of the
// same size paints each key's area in a colour of its own, and the one-pixel-high palette
// "i18n/palette.bmp" lists those colours: a colour's position is the key's index in the
// panel's characters. The panels come from the language file (groups "keytable_panel<n>"),
// so each language brings its keyboards; they are read again at every LoadResources. Keys
// are typed at the pen press into the current screen. A panel may show a UI layer of its own
// in place of its picture. Panels whose pictures cannot be had are skipped, and without a
// palette nothing is typed. Main thread only; wrong argument kinds are fatal.
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

#include <string>
#include <vector>

class ZQUILAYER;
class ZQUNIGROUP;

struct ZQUIKEYTABLEPANEL {
    ZQSPRITE* pBaseSprite;  // the keyboard picture; owned
    ZQSPRITE* pMaskSprite;  // the key areas; owned
    std::u16string sKeys;   // the code typed by each key index
    std::string sLayerName; // a UI layer shown in place of the picture; empty for none
    int nKeyCount;
    int nType; // kinds of input served, one bit each
};

// Private codes of the special keys.
enum : char16_t {
    KEYCODE_PANEL1 = 0xE000, // and on: the panel of that number
    KEYCODE_ENTER = 0xE0FD,
    KEYCODE_DEL = 0xE0FE,
    KEYCODE_DONE = 0xE0FF,
};

class ZQUI_VECTOR_KEYTABLE : public ZQUI_VECTOR_COMMON
{
public:
    explicit ZQUI_VECTOR_KEYTABLE(ZQUILAYER_VECTOR* pLayer);

    void LoadPanels();
    void SelectPanel(int i);
    void PressKey(char16_t k);
    int IsValidPanel(int i) const { return i >= 0 && i < int(lKeyTablePanels.size()); }

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_KEYTABLE() override;

    // ZQUI_VECTOR_COMMON overrides
    int OnPenDown(int x, int y) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    std::vector<ZQUIKEYTABLEPANEL> lKeyTablePanels;
    std::vector<ZQPIXEL> aPalette; // the colour of each key index
    int nCurrentPanel;
    ZQSPRITE* pShownSprite; // the current panel's picture, in the sprite layer
    ZQUISCRIPT* pOnDone;    // the screen's script pool holds it
    int nShowState;         // 0 not decided, 1 the panel's layer is shown, 2 the picture

private:
    void ReadPanel(const ZQUNIGROUP* pGroup);
    void FreePanels();
    void LoadPalette();
    ZQUILAYER* PanelLayer() const;
};

// The number n of a text "panel<n>" (n from 1), or 0 for any other text.
int ZQUIPanelNumber(const char* szText);
