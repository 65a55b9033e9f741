#pragma once
// The on-screen keyboard of a UI screen: the panels of "config/keyboard.ini", each a string
// of characters shown on a UI layer whose KEYBUTTON widgets stand for its positions. The
// manager shows one panel's layer at a time, labels the buttons of a newly shown layer,
// turns a button press into a key press of the current screen (theScreen), remembers the
// panel last used for each kind of input in the "vPanelType<mask>" variables, cycles to the
// next panel that is not hidden, and hides panels that a font cannot draw. Built and
// deleted with its screen (it outlives the screen's deactivations); main thread only.
// A missing file gives no panels; a panel without keys and unknown special words are fatal.
#include <string>
#include <vector>

class ZQUISCREEN;
class ZQUIFONT;
class ZQUNIREAD;
class ZQUILAYER;
class ZQUI_VECTOR_KEYBUTTON;

struct ZQUIKEYPANEL {
    std::u16string sKeys;   // the character of each key index
    std::string sLang;      // kept with the panel; nothing reads it
    std::string sLayerName; // the UI layer that shows the panel; empty for none
    int nKeyCount;          // characters in sKeys
    int nType;              // kinds of input served, one bit each
    int bHide;              // skipped by "keys", never remembered; only ever set
    int bR2L;               // the buttons take their right-to-left index
};

class ZQUIKEYMANAGER
{
public:
    explicit ZQUIKEYMANAGER(ZQUISCREEN* pScreen);
    virtual ~ZQUIKEYMANAGER();
    ZQUIKEYMANAGER(const ZQUIKEYMANAGER&) = delete;
    ZQUIKEYMANAGER& operator=(const ZQUIKEYMANAGER&) = delete;

    // Reads "config/keyboard.ini"; the panels of a parsed file (every section "panel").
    void Load();
    void LoadFrom(const ZQUNIREAD& reader);

    void LoadPanelType(int nMask);
    void SavePanelType(int nMask);
    // Hides every panel with a character that the font cannot draw.
    void FilterPanels(ZQUIFONT* pFont);
    void SelectPanel(int i);
    void AddKeyButton(ZQUI_VECTOR_KEYBUTTON* pButton);
    void RemoveKeyButton(ZQUI_VECTOR_KEYBUTTON* pButton);
    // The key's character and a terminating zero, or the empty text.
    void GetKeyText(int k, char16_t aText[2]) const;
    void PressKey(int k);
    // "del", "done", "keys", "space" and "!" with one character.
    void PressSpecialKey(const char* szWord);
    int IsR2L() const;
    int IsValidPanel(int i) const { return i >= 0 && i < int(lPanels.size()); }

    // A key press of the current screen: down, then up (key state and routing each).
    static void SendKey(int nKey, int nRawKey);

    std::vector<ZQUIKEYPANEL> lPanels;
    std::vector<ZQUI_VECTOR_KEYBUTTON*> lKeyButtons; // not owned; each leaves when destroyed
    int nCurrentPanel;
    ZQUISCREEN* pScreen; // the owning screen; not held

private:
    ZQUILAYER* PanelLayer(int i) const;
    void UpdateKeyButtons(ZQUILAYER* pLayer);
};
