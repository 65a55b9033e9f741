#pragma once
// The start-language screen: before the maps are opened it asks for the interface language
// and the voice (its .ui name is "startlang"). Its scripts list the installed packs, let the
// user choose and hear a voice, and finally ask the main window to go on with the start-up
// (WM_USER+99). Its commands are its own small table. Main thread only.
#include "lumora/modules/zqui/zquiscreen.h"

// The start-language screen's command table, ended by a null name.
const CommandTableEntry* LangViewCommandTable();

class LangView : public ZQUISCREEN
{
public:
    enum {
        CHAIN_A_PERIOD = 20, // ms
        PERIODIC_MS = 500,
        LANGMODEL_ATTACH = 62201,
        LANGMODEL_CLICK_ITEM = 62202,
        LANGMODEL_SELECT = 62203,
        LANGMODEL_NOTSELECT = 62204,
        LANGMODEL_FORCE_CHANGE_ZIP = 62205,
        VOICEMODEL_ATTACH = 62206,
        VOICEMODEL_CLICK_ITEM = 62207,
        VOICEMODEL_SELECT = 62208,
        VOICEMODEL_NOTSELECT = 62209,
        VOICEMODEL_PLAYTESTVOICE = 62210,
        VOICEMODEL_GOMAINVIEW = 62211,
        CLEAR_VOICE_CACHE = 62212,
        WM_CONTINUE_START = 0x0400 + 99, // posted to the main window
    };

    LangView(ZQDISPLAY* pDisplay, ZQUIMusicPlayer* pMusicPlayer, const char* szName);

    // The table (any case), then the screen's own members.
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;

    // The whole display, in "SETTINGS_LANGUAGE_LANG_START"; the configuration's requests for
    // a choice are cleared (one of them must be set).
    void Activate(const char* szState) override;
    void TickA() override; // the sound system, then the scripts and layers
    // Coordinates of 61441 and above were negative.
    int OnMouse(int nEvent, int x, int y) override;

    // Where the screen's continue message goes (tests capture it); null: the main window.
    static void SetContinueHook(void (*pfnContinue)());

private:
    uint32_t nLastPeriodic = 0;
};
