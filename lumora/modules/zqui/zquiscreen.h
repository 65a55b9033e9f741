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
class ZQUIVAR;
class ZQUISCRIPT;
class ZQUIMusicPlayer;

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
    void RemoveVar(ZQUIVAR* pVar);       // nothing when it is not in the pool
    int RemoveScript(const char* szName); // 0 when there is no such script
    void RemoveScriptObject(ZQUISCRIPT* pScript);
    void AddRunningScript(ZQUISCRIPT* pScript);    // takes a reference
    void RemoveRunningScript(ZQUISCRIPT* pScript); // its first entry, with the reference

    ZQUIVAR* FindVar(const char* szName);
    ZQUIOBJECT* FindWidget(const char* szName);
    ZQUISCRIPT* FindScript(const char* szName);
    ZQUIOBJECT* FindFontType(const char* szName);
    // Scripts, variables, layers, widgets, text styles, then states: the first hit.
    ZQUIOBJECT* FindObject(const char* szName);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUISCREEN() override;

    // ZQSCREEN overrides
    void Deactivate() override;
    void TickA() override;

    listof<ZQUIVAR> lVars;               // held
    // FIXME: widgets and text styles become their own classes when those land.
    listof<ZQUIOBJECT> lWidgets;         // held
    listof<ZQUIOBJECT> lFontTypes;       // held
    listof<ZQUISCRIPT> lScripts;         // held
    listof<ZQUISCRIPT> lRunning;         // one reference per entry; in the order started
    RBTREE* pVarTree;                    // names of lVars
    RBTREE* pWidgetTree;                 // names of lWidgets
    RBTREE* pScriptTree;                 // names of lScripts
    ZQWINDOW* pWindow;                   // while active
    ZQUIMusicPlayer* pMusicPlayer;       // not owned; may be null
    char szUiFile[ZQUI_NAME_SIZE];       // "<folder><name>_<w>_<h>.ui"
    ZQUISCRIPT* aKeyHandlers[ZQUI_KEY_HANDLERS]; // one reference each, or null
    ZQUIVAR* pActiveStateVar;            // "vActiveState", one reference, or null

private:
    void ReleaseAll();
    void MakeTrees();
    void DestroyTrees();
    int InvokeScriptMember(ZQUISCRIPT* sc, int command, ZQUIARGS& args);
    void StopRunning(const char* szName);

    valuelistof<ZQUISCRIPT*> lFinished; // scratch of TickA: held while the pass runs
    int nTickingScripts;                // TickA passes in progress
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
