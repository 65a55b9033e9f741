// The start-language screen.
#include "src/view/langview.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/model/packlistmodels.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "src/sound/soundsystem.h"
#include "src/view/mainview_packs.h"

#include <cstring>
#include <string>

namespace langview_impl
{

// clang-format off
const CommandTableEntry aLangViewCommands[] = {
    {"LANGMODEL_ATTACH", 62201}, {"LANGMODEL_CLICK_ITEM", 62202}, {"LANGMODEL_SELECT", 62203},
    {"LANGMODEL_NOTSELECT", 62204}, {"LANGMODEL_FORCE_CHANGE_ZIP", 62205},
    {"VOICEMODEL_ATTACH", 62206}, {"VOICEMODEL_CLICK_ITEM", 62207},
    {"VOICEMODEL_SELECT", 62208}, {"VOICEMODEL_NOTSELECT", 62209},
    {"VOICEMODEL_PLAYTESTVOICE", 62210}, {"VOICEMODEL_GOMAINVIEW", 62211},
    {"CLEAR_VOICE_CACHE", 62212},
    {nullptr, -1},
};
// clang-format on

void (*pfnContinueHook)() = nullptr;

const char* const START_STATE = "SETTINGS_LANGUAGE_LANG_START";
const char* const VOICE_FAILED_SCRIPT = "sc_voice_failed";

// The list commands get their list as the first argument. Anything but an object of the
// model-based list kind fails an assertion, so callers use the result without a null check.
ZQUI_MODELBASED_COMMON* ListArgument(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(args[0]->oValue);
    ZQASSERT2(pList, "pList", nullptr);
    return pList;
}

} // namespace langview_impl
using namespace langview_impl;

const CommandTableEntry* LangViewCommandTable()
{
    return aLangViewCommands;
}

void LangView::SetContinueHook(void (*pfnContinue)())
{
    pfnContinueHook = pfnContinue;
}

LangView::LangView(ZQDISPLAY* pDisplay, ZQUIMusicPlayer* pMusicPlayer, const char* szName)
    : ZQUISCREEN(pDisplay, pMusicPlayer, szName)
{
    nTickPeriodA = CHAIN_A_PERIOD;
}

// The table is searched first, so its names win over members of the base screen with the same
// name. The numbers it gives are the cases of Invoke and must agree with the constants of the
// class.
int LangView::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aLangViewCommands, szName);
    return nId != -1 ? nId : ZQUISCREEN::FindMember(szName);
}

// The state asked for is ignored, as this screen has one way in. Since both requests are cleared
// at the end, each activation needs a new request to pass the assertion.
void LangView::Activate(const char* szState)
{
    (void)szState;
    SetWindow(0, 0, pDisplay ? pDisplay->nWidth : 0, pDisplay ? pDisplay->nHeight : 0);
    ZQASSERT(theLanguageCfg);
    ZQASSERT(theLanguageCfg->m_fCallLangDialog || theLanguageCfg->m_fCallVoiceDialog);
    SetState(FindState(START_STATE)); // a skin without it enters its first state
    theLanguageCfg->m_fCallLangDialog = 0;
    theLanguageCfg->m_fCallVoiceDialog = 0;
}

void LangView::TickA()
{
    if (theSoundSystem)
        theSoundSystem->Update();
    ZQUISCREEN::TickA();
    uint32_t nNow = ZQOSGetTickCount();
    if (nNow - nLastPeriodic >= uint32_t(PERIODIC_MS))
        nLastPeriodic = nNow; // nothing else is due on this screen
}

int LangView::OnMouse(int nEvent, int x, int y)
{
    // The coordinates come as 16-bit values without a sign: 65535 becomes -1 and 61441 becomes
    // -4095, while 61440 stays a positive position.
    if (x >= 61441)
        x -= 65536;
    if (y >= 61441)
        y -= 65536;
    ZQUISCREEN::OnMouse(nEvent, x, y);
    // The event counts as handled whatever the base screen answered.
    return 1;
}

// Carries out the commands found by FindMember. For the list commands the first argument is the
// list, and the select commands take a mode as the second. Numbers that are not handled here go to
// the base screen.
int LangView::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case LANGMODEL_ATTACH:
        // The icon size is set before the model is made and the list told of its content, here and
        // for the voices.
        PackListModelsSetDoubleIcons(IsDoubleResolution());
        ListArgument(args)->SetModel(new LANGUAGELISTMODEL);
        ListArgument(args)->ContentChanged();
        return ZQUI_OK;
    case LANGMODEL_CLICK_ITEM:
    case VOICEMODEL_CLICK_ITEM:
        // Called only for its check of the argument; a click by itself changes no setting, the
        // select commands do.
        ListArgument(args);
        return ZQUI_OK;
    case LANGMODEL_NOTSELECT:
    case VOICEMODEL_NOTSELECT:
        return ZQUI_OK;
    case LANGMODEL_SELECT: {
        const int s = ListArgument(args)->GetSelection();
        const int m = args[1]->GetInteger();
        if (!theLanguageCfg)
            return ZQUI_OK;
        // Mode 0 takes the selected row. A mode other than 0 and 1 goes back to the default
        // language, whatever is selected.
        if (m != 0 && m != 1) {
            theLanguageCfg->SetDefaultLanguage();
            return ZQUI_OK;
        }
        // The selection is used directly as an index into lLanguages, so the list's rows must keep
        // that order. No selection, or one past the end, changes nothing.
        if (s < 0 || s >= theLanguageCfg->lLanguages.GetCount())
            return ZQUI_OK;
        LANGUAGEPACK* sec = theLanguageCfg->lLanguages[s];
        ZQASSERT(sec);
        theLanguageCfg->SetLanguageKey(sec->szLanguageKey, 1);
        if (theState)
            theState->SaveDeviceSettings();
        ZQASSERT2(m == 0, "FALSE", nullptr);
        return ZQUI_OK;
    }
    // LANGMODEL_SELECT sets and saves the key but does not call Activate itself; that call is made
    // by this command.
    case LANGMODEL_FORCE_CHANGE_ZIP:
        if (theLanguageCfg)
            theLanguageCfg->Activate();
        return ZQUI_OK;
    case VOICEMODEL_ATTACH: {
        ZQUI_MODELBASED_COMMON* pList = ListArgument(args);
        PackListModelsSetDoubleIcons(IsDoubleResolution());
        pList->SetModel(new VOICELISTMODEL);
        pList->ContentChanged();
        if (!theLanguageCfg)
            return ZQUI_OK;
        // Preselects the voice that belongs to the current language, so the language should be
        // chosen before this list is attached. If no installed voice has that key, the selection
        // is left alone.
        const char* szVoice = theLanguageCfg->VoiceForLanguage(theLanguageCfg->GetLanguageKey());
        for (int i = 0; i < theLanguageCfg->lVoices.GetCount(); i++) {
            if (strcmp(theLanguageCfg->lVoices[i]->szVoiceKey, szVoice) == 0) {
                pList->SetSelection(i);
                break;
            }
        }
        return ZQUI_OK;
    }
    case VOICEMODEL_SELECT: {
        // Stops the sound before anything else, so it is silenced even when the selection turns
        // out to be unusable.
        MainViewStopSound();
        const int s = ListArgument(args)->GetSelection();
        const int m = args[1]->GetInteger();
        if (!theLanguageCfg)
            return ZQUI_OK;
        if (m != 0 && m != 1) {
            theLanguageCfg->SetDefaultVoice();
            return ZQUI_OK;
        }
        if (s < 0 || s >= theLanguageCfg->lVoices.GetCount())
            return ZQUI_OK;
        VOICEPACK* voice = theLanguageCfg->lVoices[s];
        ZQASSERT(voice);
        ZQASSERT2(m == 0, "FALSE", nullptr);
        // A damaged or vanished pack leaves the previous voice in place, stored as it was.
        std::string sPrevious = theLanguageCfg->GetVoiceKey();
        // A trial: the key is set for the activation to work on, with the previous key copied
        // beforehand as the way back. Only after success is it set again with the second argument
        // 1 and the device settings saved.
        theLanguageCfg->SetVoiceKey(voice->szVoiceKey);
        if (!MainViewActivateVoiceOrRestore(sPrevious.c_str())) {
            // The error text goes into vTmp before the script runs, so that the script can show
            // it. A skin lacking the variable or the script just misses that step, and the command
            // still returns ZQUI_OK.
            if (ZQUIVAR* pTmp = FindVar("vTmp")) {
                char aText[512];
                ZQOSWideToUtf8(theLanguageCfg->GetErrorText(), aText, sizeof aText);
                pTmp->SetString(aText);
            }
            if (ZQUISCRIPT* pScript = FindScript(VOICE_FAILED_SCRIPT))
                pScript->Run(nullptr, 0);
            return ZQUI_OK;
        }
        theLanguageCfg->SetVoiceKey(voice->szVoiceKey, 1);
        if (theState)
            theState->SaveDeviceSettings();
        return ZQUI_OK;
    }
    case VOICEMODEL_PLAYTESTVOICE: {
        MainViewStopSound();
        VOICEPACK* voice = theLanguageCfg ? theLanguageCfg->GetCurrentVoice() : nullptr;
        // Without an argument the current voice is heard. An argument is a row of lVoices and
        // replaces that choice entirely: an index out of range gives null, not the current voice,
        // and fails the assertion below.
        if (args.GetCount() > 0) {
            ZQASSERT(args[0]->isInteger());
            const int n = args[0]->GetInteger();
            voice = theLanguageCfg && n >= 0 && n < theLanguageCfg->lVoices.GetCount()
                        ? theLanguageCfg->lVoices[n]
                        : nullptr;
        }
        ZQASSERT(voice);
        MainViewQueueTestSentence(voice);
        return ZQUI_OK;
    }
    case VOICEMODEL_GOMAINVIEW:
        // The hook takes the place of the message, so only one of the two happens.
        if (pfnContinueHook)
            pfnContinueHook();
        else
            ZQOSPostMessage(ZQGetMainWindow(), WM_CONTINUE_START, 0, 0);
        return ZQUI_OK;
    case CLEAR_VOICE_CACHE:
        // What this command does here is stop the sound; the language configuration is not
        // touched.
        MainViewStopSound();
        return ZQUI_OK;
    default:
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    }
}
