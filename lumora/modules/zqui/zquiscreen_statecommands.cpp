// The screen's members for states and the state queue, layers, keys, dialogs, sounds, the
// theme and the program's end. Argument checks are assertions whose texts are the
// conditions as written here.
#include "lumora/modules/zqui/zquiscreen.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquikeymanager.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"

#include <string>

// Maps script command names to codes and carries the commands out in InvokeStateMember. State
// commands do not switch states directly: they go through ChangeState, which lists the request and
// in its turn hands it to PrevNow, ClearToMarkerNow, EnterNow or PushNow. A command given while a
// change is in progress therefore returns before its own change is made. The state queue works as
// a stack, with states added and removed at its end, and a marker is a length of it.
extern const CommandTableEntry aScreenStateMembers[] = {
    {"STATE", ZQUI_STATE},
    {"STATEVAR", ZQUI_STATEVAR},
    {"NEXTSTATE", ZQUI_NEXTSTATE},
    {"NEXTSTATEVAR", ZQUI_NEXTSTATEVAR},
    {"PREVSTATE", ZQUI_PREVSTATE},
    {"EMPTYSTATEQUEUE", ZQUI_EMPTYSTATEQUEUE},
    {"SETMARKER", ZQUI_SETMARKER},
    {"CLEARTOMARKER", ZQUI_CLEARTOMARKER},
    {"PLAYMUSIC", ZQUI_PLAYMUSIC},
    {"STOPMUSIC", ZQUI_STOPMUSIC},
    {"PLAYSOUND", ZQUI_PLAYSOUND},
    {"CREATE", ZQUI_CREATE},
    {"POPUP", ZQUI_POPUP},
    {"KEY", ZQUI_KEY},
    {"SETUITHEME", ZQUI_SETUITHEME},
    {"LOADPANELTYPE", ZQUI_LOADPANELTYPE},
    {"SAVEPANELTYPE", ZQUI_SAVEPANELTYPE},
    {"FILTERPANELS", ZQUI_FILTERPANELS},
    {"HIDE", ZQUI_HIDE},
    {"APP_RESTART", ZQUI_APP_RESTART},
    {"EXIT", ZQUI_EXIT},
    {"INITMESSAGEBOX", ZQUI_INITMESSAGEBOX},
    {nullptr, -1},
};

enum { PC_COMMAND_RESTART = 2, PC_COMMAND_EXIT = 3 };

int ZQUIKeyHandlerIndex(const char* szName); // zquiscreen_input.cpp

// "QUEUE: " and the queued states, oldest first.
void ZQUISCREEN::TraceQueue()
{
    std::string s = "QUEUE: ";
    for (int i = 0; i < lStateQueue.GetCount(); i++)
        s += std::string(lStateQueue[i]->UIObjectName) + ", ";
    ZQUITrace("%s\n", s.c_str());
}

int ZQUISCREEN::ShowPopup(const char* szCaption, const char* szText)
{
    const char16_t* pCaption = theDictionary.Translate(szCaption);
    const char16_t* pText = theDictionary.Translate(szText);
    return ZQOSMessageBox(ZQUIMainWindow(), pText ? pText : u"", pCaption ? pCaption : u"",
                          ZQMB_OK | ZQMB_ICONWARNING);
}

// clang-format off
int ZQUISCREEN::InvokeStateMember(ZQUIOBJECT* pCaller, int command, ZQUIARGS& args)
{
    switch (command) {
    case ZQUI_STATE:
    case ZQUI_NEXTSTATE: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[0]->oValue->UIObjectType==UI_OBJECT_STATE);
        // NEXTSTATE asks for a push, which puts the state being left on the queue; STATE leaves
        // the queue as it is.
        EnterState(static_cast<ZQUISTATE*>(args[0]->oValue), command == ZQUI_NEXTSTATE);
        return ZQUI_OK;
    }
    case ZQUI_STATEVAR:
    case ZQUI_NEXTSTATEVAR: {
        char szName[256];
        JoinedName(args, szName, sizeof(szName));
        // FindState ignores case and gives null for an unknown name, which the assertion below
        // catches.
        ZQUISTATE* sc2 = FindState(szName);
        ZQASSERT(sc2);
        EnterState(sc2, command == ZQUI_NEXTSTATEVAR);
        return ZQUI_OK;
    }
    case ZQUI_PREVSTATE:
        PrevState();
        return ZQUI_OK;
    case ZQUI_EMPTYSTATEQUEUE:
        ZQUITrace("TRACE_STATEQUEUE: Empty Queue\n");
        // The current state stays active, but a PREVSTATE straight after this has nothing to pop
        // and fails the assertion in PrevNow.
        lStateQueue.Clear();
        return ZQUI_OK;
    case ZQUI_SETMARKER: {
        ZQASSERT(args.GetCount()==1);
        int nCount = lStateQueue.GetCount();
        ZQUISTATE* pCurrent = CurrentState();
        ZQUITrace("TRACE_STATEQUEUE: Setting %s Marker at (%d) %s\n", args[0]->UIObjectName,
                  nCount, pCurrent ? pCurrent->UIObjectName : "");
        // An empty queue has no last entry to compare.
        ZQASSERT(nCount == 0 || lStateQueue[nCount-1] != pCurrentState);
        // The marker is just the queue's length: set with 2 states queued, it makes CLEARTOMARKER
        // remove entries until 2 are left.
        args[0]->SetInteger(nCount);
        return ZQUI_OK;
    }
    case ZQUI_CLEARTOMARKER:
        ZQASSERT(args.GetCount()>=1);
        ZQASSERT(args[0]->isInteger());
        // A second argument that is not a state counts as no target, and the state removed last is
        // entered instead.
        ClearToMarker(args[0]->nValue, args.GetCount() >= 2 && args[1]->isObject() &&
                                               args[1]->oValue &&
                                               args[1]->oValue->UIObjectType == UI_OBJECT_STATE
                                           ? static_cast<ZQUISTATE*>(args[1]->oValue)
                                           : nullptr);
        return ZQUI_OK;
    case ZQUI_CREATE:
        return CreateMember(args);
    case ZQUI_KEY:
        return KeyMember(pCaller, args);
    case ZQUI_POPUP:
        ZQASSERT(args.GetCount()==2);
        ZQASSERT(args[0]->isString());
        // A wide text is the program's own message (a variable the screen filled), shown as it
        // stands; a narrow one is a dictionary key.
        if (args[1]->isWString()) {
            const char16_t* pCaption = theDictionary.Translate(args[0]->szValue);
            ZQOSMessageBox(ZQUIMainWindow(), args[1]->wValue ? args[1]->wValue : u"",
                           pCaption ? pCaption : u"", ZQMB_OK | ZQMB_ICONWARNING);
            return ZQUI_OK;
        }
        ZQASSERT(args[1]->isString());
        ShowPopup(args[0]->szValue, args[1]->szValue);
        return ZQUI_OK;
    case ZQUI_HIDE:
        ZQUIHideMainWindow();
        return ZQUI_OK;
    case ZQUI_PLAYMUSIC:
    case ZQUI_STOPMUSIC: {
        // No music player exists in this program: the application gives every screen none.
        ZQUIMusicPlayer* Snd = pMusicPlayer;
        ZQASSERT(Snd);
        return ZQUI_OK;
    }
    case ZQUI_PLAYSOUND:
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isString());
        PlayUISound(4, args[0]->szValue);
        return ZQUI_OK;
    case ZQUI_SETUITHEME:
        ZQASSERT(args[0]->isString());
        // Loads the scheme again for the application's other screens too; a name that would lead
        // out of the UI folder comes back as an error.
        return SetUiTheme(pApplication, args[0]->szValue);
    case ZQUI_LOADPANELTYPE:
        ZQASSERT(args[0]->isInteger());
        pKeyManager->LoadPanelType(args[0]->nValue);
        return ZQUI_OK;
    case ZQUI_SAVEPANELTYPE:
        ZQASSERT(args[0]->isInteger());
        pKeyManager->SavePanelType(args[0]->nValue);
        return ZQUI_OK;
    case ZQUI_FILTERPANELS: {
        ZQASSERT(args[0]->isString());
        ZQUIFONT* pFont = new ZQUIFONT;
        pFont->Load(args[0]->szValue);
        pKeyManager->FilterPanels(pFont);
        // Drops the reference that came with new; the font is needed here just for the filtering.
        pFont->Release();
        return ZQUI_OK;
    }
    case ZQUI_APP_RESTART:
        ZQUIPostCommand(PC_COMMAND_RESTART);
        return ZQUI_OK;
    case ZQUI_EXIT:
        ZQUIPostCommand(PC_COMMAND_EXIT);
        return ZQUI_OK;
    case ZQUI_INITMESSAGEBOX:
        return InitMessageBoxMember(args);
    default:
        return ZQUIOBJECT::Invoke(pCaller, command, args);
    }
}

// CREATE name type: a new, empty layer of the display's size, registered under the name; the
// name value becomes a reference to it.
int ZQUISCREEN::CreateMember(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount()==2);
    ZQASSERT(args[0]->isString());
    ZQASSERT(args[1]->isString());
    ZQUILAYER* pLayer = CreateLayer(args[1]->szValue);
    if (!pLayer)
        return ZQUI_ERR_UNKNOWN_LAYER_TYPE;
    if (pLayer->pLayer && pDisplay)
        pLayer->pLayer->SetSize(pDisplay->nWidth, pDisplay->nHeight);
    pLayer->SetName(args[0]->szValue);
    pLayer->owner = this;
    AddLayer(pLayer);
    // Must come after SetName, which reads the string this call replaces.
    args[0]->SetObject(pLayer);
    return ZQUI_OK;
}

// KEY name [script]: the key's handler is replaced, or cleared without a script.
int ZQUISCREEN::KeyMember(ZQUIOBJECT* pCaller, ZQUIARGS& args)
{
    ZQASSERT(args[0]->isString());
    int nKey = ZQUIKeyHandlerIndex(args[0]->szValue);
    // Names that are not in the key table go to the base class, and no handler is touched.
    if (nKey < 0)
        return ZQUIOBJECT::Invoke(pCaller, ZQUI_KEY, args);
    if (aKeyHandlers[nKey])
        aKeyHandlers[nKey]->Release();
    // Emptied at once, so that the early return below does not leave a pointer to a released
    // script.
    aKeyHandlers[nKey] = nullptr;
    if (args.GetCount() < 2)
        return ZQUI_OK;
    ZQASSERT(args[1]->isObject() && args[1]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
    ZQUISCRIPT* pScript = static_cast<ZQUISCRIPT*>(args[1]->oValue);
    // A script without a name gets one from its key, such as "The MENU KEY's EVENT handler"; one
    // that has a name keeps it.
    if (!pScript->UIObjectName[0])
        pScript->SetName(ZQFormatA("The %s KEY's EVENT handler", args[0]->szValue).GetChars());
    // The slot holds a reference of its own, given back when the key is set again.
    pScript->AddRef();
    aKeyHandlers[nKey] = pScript;
    return ZQUI_OK;
}
// clang-format on

void ZQUISCREEN::EnterState(ZQUISTATE* st, int bPush)
{
    if (bPush)
        PushState(st);
    else
        SetState(st);
    // If the change had to wait for one in progress, this shows the queue as it was before it.
    TraceQueue();
}

// Back to the most recent queued state that differs from the one the command was called in.
// Entries of that same state are dropped; when the queue runs out while dropping them, the
// state last entered stays.
void ZQUISCREEN::PrevState()
{
    // The queue is not looked at here: earlier requests may still alter it before PrevNow runs.
    ChangeState(STATECHANGE_PREV, nullptr, 0);
}

void ZQUISCREEN::ClearToMarker(int nMarker, ZQUISTATE* pTarget)
{
    ChangeState(STATECHANGE_CLEARTOMARKER, pTarget, nMarker);
}

// clang-format off
void ZQUISCREEN::PrevNow()
{
    ZQUISTATE* pCurrent = CurrentState();
    std::string sLeft = pCurrent ? pCurrent->UIObjectName : "";
    // With A and B queued and B current, B is popped and entered again, then A is popped and
    // entered, and the loop ends as the names differ. Dropped entries are thus entered too, not
    // skipped. An empty queue fails the assertion.
    do {
        int nCount = lStateQueue.GetCount();
        ZQUISTATE* pSt = nCount > 0 ? lStateQueue[nCount - 1] : nullptr;
        ZQASSERT(pSt);
        lStateQueue.Remove(nCount - 1);
        ZQUITrace("TRACE_STATEQUEUE: Pop() => [%s]\n", pSt->UIObjectName);
        TraceQueue();
        // A state change requested by the entered state's script joins the list, so CurrentState()
        // below is still pSt.
        EnterNow(pSt);
    } while (sLeft == CurrentState()->UIObjectName && lStateQueue.GetCount() > 0);
}

void ZQUISCREEN::ClearToMarkerNow(int nMarker, ZQUISTATE* pTarget)
{
    ZQUISTATE* pSt = nullptr;
    // Say the marker was set to 1 in state B with A queued, and NEXTSTATE went on to C and D: the
    // queue is A, B, C. C and B are removed, pSt ends as B, and without a target B is entered with
    // A still queued. The second test ends the loop at an empty queue even for a negative marker.
    while (lStateQueue.GetCount() > nMarker && lStateQueue.GetCount() > 0) {
        int n = lStateQueue.GetCount() - 1;
        pSt = lStateQueue[n];
        lStateQueue.Remove(n);
    }
    // Nothing above the marker means no state to go back to; this fails even when a target was
    // given.
    ZQASSERT(pSt);
    ZQUISTATE* pNext = pTarget ? pTarget : pSt;
    ZQUITrace("TRACE_STATEQUEUE: ClearTo(%d) => [%s]  next state is: [%s]\n", nMarker,
              pSt->UIObjectName, pNext->UIObjectName);
    EnterNow(pNext);
}
// clang-format on
