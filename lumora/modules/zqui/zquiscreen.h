#pragma once
// A UI screen: at once a ZQSCREEN that the engine clock ticks and paints and a ZQUIOBJECT
// that scripts address. It keeps its named objects in pools (variables, widgets, text
// styles, scripts), each found by name without regard to case, with a name tree beside
// each searched pool as a cross-check; names are unique across every kind. Registering a
// variable or a script adds a reference that the pool holds; widgets and text styles hand
// the creator's reference to the pool. Deactivate releases everything. Main thread only.
// A duplicate name shows the UI error box and then ends the program.
#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zqui/zquiobject.h"

struct RBTREE;
class ZQUILAYER;
class ZQUISTATE;
class ZQUIVAR;
class ZQUISCRIPT;
class ZQUIMusicPlayer;
class ZQUIKEYMANAGER;

enum { ZQUI_KEY_HANDLERS = 14 }; // C1 C2 C3 C4 LEFT RIGHT UP DOWN RETURN REC MENU ESC FLAG HELP

class ZQUISCREEN : public ZQUIOBJECT, public ZQSCREEN
{
public:
    ZQUISCREEN(ZQDISPLAY* pDisplay, ZQUIMusicPlayer* pMusicPlayer, const char* szName);

    // 1 when no object of the screen bears szName; otherwise the UI error box with code 9
    // and 0.
    int IsNameFree(const char* szName);
    void RegisterVar(ZQUIVAR* pVar);          // takes a reference
    void RegisterScript(ZQUISCRIPT* pScript); // takes a reference
    void RegisterWidget(ZQUIOBJECT* pWidget); // takes over the creator's reference
    void RegisterFontType(ZQUIOBJECT* pFontType);
    // Takes over the creator's reference and puts the layer in its place by Z: the pool runs
    // from the highest Z to the lowest, a layer after the others of its Z.
    void AddLayer(ZQUILAYER* pLayer);
    void ReorderLayer(ZQUILAYER* pLayer); // after its Z changed
    void RegisterState(ZQUISTATE* st);    // the state list owns it
    void RemoveVar(ZQUIVAR* pVar);        // nothing when it is not in the pool
    int RemoveScript(const char* szName); // 0 when there is no such script
    void RemoveScriptObject(ZQUISCRIPT* pScript);
    void AddRunningScript(ZQUISCRIPT* pScript);    // takes a reference
    void RemoveRunningScript(ZQUISCRIPT* pScript); // its first entry, with the reference

    ZQUIVAR* FindVar(const char* szName);
    ZQUIOBJECT* FindWidget(const char* szName);
    ZQUISCRIPT* FindScript(const char* szName);
    ZQUIOBJECT* FindFontType(const char* szName);
    ZQUILAYER* FindLayer(const char* szName);
    ZQUISTATE* FindState(const char* szName); // any case
    ZQUISTATE* CurrentState() const;
    // Scripts, variables, layers, widgets, text styles, then states: the first hit.
    ZQUIOBJECT* FindObject(const char* szName);

    // Files: the description file (LoadUi, through Load) and the two theme files. A file with
    // an error ends the program.
    int LoadUi(const char* szFileName);
    int LoadScheme();
    // States: entering one (none: the first), and pushing the current one on the queue. A
    // change asked for while another is carried out (an entry or exit script that switches
    // state at its tick 0) waits until the current one has returned, then follows in order;
    // changes that keep asking for more without settling end the program.
    void SetState(ZQUISTATE* st);
    void PushState(ZQUISTATE* st);
    void SetWindow(int x, int y, int w, int h);
    // The message box's texts: the message in the text variable cut into the box's rows and
    // its confirmation text by the box's type; the variable keeps the first line.
    void InitMessageBox(ZQUIVAR* pVar, int nType);
    // The modal box of POPUP: translated caption and text; returns the box's answer.
    int ShowPopup(const char* szCaption, const char* szText);

    // The layer factory: "FADE", "SOLID", "disable" (any case); null for other kinds.
    // Derived screens add their kinds and call this for the rest.
    virtual ZQUILAYER* CreateLayer(const char* szType);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUISCREEN() override;

    // ZQSCREEN overrides
    void Activate(const char* szState) override;
    void Deactivate() override;
    void Load() override;
    void BeforePaint() override;
    void AfterPaint() override;
    void TickA() override;
    int OnMouse(int nEvent, int x, int y) override;
    int OnKey(int nEvent, int nKey, int nRawKey) override;

    listof<ZQUIVAR> lVars; // held
    // FIXME: widgets and text styles become their own classes when those land.
    listof<ZQUIOBJECT> lWidgets;                 // held
    listof<ZQUIOBJECT> lFontTypes;               // held
    listof<ZQUISCRIPT> lScripts;                 // held
    listof<ZQUISCRIPT> lRunning;                 // one reference per entry; in the order started
    listof<ZQUILAYER> lLayers;                   // held; highest Z first
    listof<ZQUISTATE> lStateQueue;               // states NEXTSTATE left, oldest first; not held
    RBTREE* pLayerTree;                          // names of lLayers
    ZQUILAYER* pCapture;                         // the layer that took the last pen-down, or null
    RBTREE* pVarTree;                            // names of lVars
    RBTREE* pWidgetTree;                         // names of lWidgets
    RBTREE* pScriptTree;                         // names of lScripts
    ZQWINDOW* pWindow;                           // while active
    ZQUIMusicPlayer* pMusicPlayer;               // not owned; may be null
    char szUiFile[ZQUI_NAME_SIZE];               // "<folder><name>_<w>_<h>.ui"
    ZQUISCRIPT* aKeyHandlers[ZQUI_KEY_HANDLERS]; // one reference each, or null
    ZQUIVAR* pActiveStateVar;                    // "vActiveState", one reference, or null
    ZQUIKEYMANAGER* pKeyManager;                 // the on-screen keyboard; owned

private:
    void ReleaseAll();
    int LoadSchemeFile(const char* szFileName);
    int InvokeStateMember(ZQUIOBJECT* pCaller, int command, ZQUIARGS& args);
    int CreateMember(ZQUIARGS& args);
    int KeyMember(ZQUIOBJECT* pCaller, ZQUIARGS& args);
    int InitMessageBoxMember(ZQUIARGS& args);
    void EnterState(ZQUISTATE* st, int bPush);
    void PrevState();
    void ClearToMarker(int nMarker, ZQUISTATE* pTarget);
    void TraceQueue();
    void TickLayers();
    int PenDown(int x, int y);
    void UpdateDebugText(int nEvent, int x, int y);
    void MakeTrees();
    void DestroyTrees();
    int InvokeScriptMember(ZQUISCRIPT* sc, int command, ZQUIARGS& args);
    void StopRunning(const char* szName);
    // The name RUNVAR and STATEVAR look up: the text of the first argument followed by the
    // second, a text or a number.
    static void JoinedName(ZQUIARGS& args, char* szName, size_t nSize);

    // A state change waiting for the one in progress: what to do, the state, the marker.
    struct STATECHANGE {
        int nKind; // STATECHANGE_SET, _PUSH, _PREV, _CLEARTOMARKER
        ZQUISTATE* pState;
        int nMarker;
    };
    enum {
        STATECHANGE_SET,
        STATECHANGE_PUSH,
        STATECHANGE_PREV,
        STATECHANGE_CLEARTOMARKER,
    };
    void ChangeState(int nKind, ZQUISTATE* st, int nMarker);
    void CarryOut(const STATECHANGE& change);
    void EnterNow(ZQUISTATE* st);
    void PushNow(ZQUISTATE* st);
    void PrevNow();
    void ClearToMarkerNow(int nMarker, ZQUISTATE* pTarget);

    valuelistof<ZQUISCRIPT*> lFinished;     // scratch of TickA: held while the pass runs
    int nTickingScripts;                    // TickA passes in progress
    valuelistof<STATECHANGE> lStateChanges; // asked for while one is carried out; in order
    int bChangingState;                     // a state change is being carried out
};

// The program-wide UI folders: the UI folder ("ui/" until set), the common folder
// ("uicommon/"), the theme name (empty until set) and the theme folder (the UI folder, then
// the theme name and "/").
void SetUiFolder(const char* szFolder);
void SetUiTheme(const char* szTheme);
const char* GetUiFolder();
const char* GetUiCommonFolder();
const char* GetUiThemeName();
const char* GetUiThemeFolder();
// The common folder becomes szFolder (a COMMON tag of a description file).
void SetUiCommonFolder(const char* szFolder);
