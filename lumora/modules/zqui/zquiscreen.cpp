#include "lumora/modules/zqui/zquiscreen.h"

#include "lumora/base/libc/rbtree.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquikeymanager.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"

#include <cstring>

// ---- Program-wide folders -----------------------------------------------------------------

static char szUiFolder[256] = "ui/";
static char szUiCommonFolder[256] = "uicommon/";
static char szUiThemeName[ZQUI_NAME_SIZE] = "";
static char szUiThemeFolder[256 + ZQUI_NAME_SIZE] = "ui/";

static void CopyCut(char* szDest, size_t nSize, const char* szSource)
{
    ZQSNPrintfA(szDest, nSize, "%s", szSource ? szSource : "");
}

void SetUiFolder(const char* szFolder)
{
    CopyCut(szUiFolder, sizeof(szUiFolder), szFolder);
    CopyCut(szUiCommonFolder, sizeof(szUiCommonFolder), "uicommon/");
    SetUiTheme(szUiThemeName);
}

void SetUiTheme(const char* szTheme)
{
    if (szTheme != szUiThemeName)
        CopyCut(szUiThemeName, sizeof(szUiThemeName), szTheme);
    if (szUiThemeName[0])
        ZQSNPrintfA(szUiThemeFolder, sizeof(szUiThemeFolder), "%s%s/", szUiFolder, szUiThemeName);
    else
        CopyCut(szUiThemeFolder, sizeof(szUiThemeFolder), szUiFolder);
    // FIXME: every screen of the application reloads its theme files once they are read.
}

const char* GetUiFolder()
{
    return szUiFolder;
}
const char* GetUiCommonFolder()
{
    return szUiCommonFolder;
}
const char* GetUiThemeName()
{
    return szUiThemeName;
}
const char* GetUiThemeFolder()
{
    return szUiThemeFolder;
}

// ---- Pools and name trees -----------------------------------------------------------------

static int CompareNames(const void* pA, const void* pB, const void*)
{
    return ZQStrICmpA(static_cast<const ZQUIOBJECT*>(pA)->UIObjectName,
                      static_cast<const ZQUIOBJECT*>(pB)->UIObjectName);
}

// A name longer than an object can bear names nothing (a tree probe would be cut to 63
// characters and could find a longer name's prefix).
static int IsNameTooLong(const char* szName)
{
    return !szName || strlen(szName) >= ZQUI_NAME_SIZE;
}

// The pool's entry of that name. A pool with a tree answers from the tree: names are unique
// across the pools (registration refuses a taken one), so the tree's entry is the list's, and
// the screens' thousands of names are found without walking the list each time.
template <class T> static T* FindInPool(listof<T>* lPool, RBTREE* pTree, const char* szName)
{
    if (IsNameTooLong(szName))
        return nullptr;
    if (pTree) {
        ZQUIOBJECT probe(UI_OBJECT_VAR);
        probe.SetName(szName);
        T* p = static_cast<T*>(static_cast<ZQUIOBJECT*>(RbFind(&probe, pTree)));
        ZQASSERT(!p || ZQStrICmpA(p->UIObjectName, szName) == 0);
        return p;
    }
    for (int i = 0; i < lPool->GetCount(); i++) {
        if (ZQStrICmpA((*lPool)[i]->UIObjectName, szName) == 0)
            return (*lPool)[i];
    }
    return nullptr;
}

template <class T> static void AddToPool(listof<T>& lPool, RBTREE* pTree, T* pObject)
{
    lPool.Add(pObject);
    if (pTree)
        RbSearch(static_cast<ZQUIOBJECT*>(pObject), pTree);
}

// 1 when the object was in the pool; its reference is the caller's to release.
template <class T> static int TakeFromPool(listof<T>& lPool, RBTREE* pTree, T* pObject)
{
    if (!lPool.RemoveItem(pObject))
        return 0;
    if (pTree)
        RbDelete(static_cast<ZQUIOBJECT*>(pObject), pTree);
    return 1;
}

// Releases each entry once, last first, and empties the pool.
template <class T> static void ReleasePool(listof<T>& lPool)
{
    while (lPool.GetCount() > 0) {
        T* p = lPool[lPool.GetCount() - 1];
        lPool.RemoveItem(p); // the pool does not own its entries: Release ends them
        p->Release();
    }
}

#define CHKDUPOBJNAME(name) IsNameFree(name)

ZQUISCREEN::ZQUISCREEN(ZQDISPLAY* pDisplayIn, ZQUIMusicPlayer* pMusicPlayerIn, const char* szName)
    : ZQUIOBJECT(UI_OBJECT_SCREEN), ZQSCREEN(pDisplayIn, szName), lVars(0), lWidgets(0),
      lFontTypes(0), lScripts(0), lRunning(0), lLayers(0), lStateQueue(0), pLayerTree(nullptr),
      pCapture(nullptr), pVarTree(nullptr), pWidgetTree(nullptr), pScriptTree(nullptr),
      pWindow(nullptr), pMusicPlayer(pMusicPlayerIn), aKeyHandlers(), pActiveStateVar(nullptr),
      pKeyManager(nullptr), nTickingScripts(0), bChangingState(0)
{
    MakeTrees();
    int nWidth = pDisplayIn ? pDisplayIn->nWidth : 0;
    int nHeight = pDisplayIn ? pDisplayIn->nHeight : 0;
    if (IsDoubleResolution()) {
        nWidth /= 2;
        nHeight /= 2;
    }
    ZQSNPrintfA(szUiFile, sizeof(szUiFile), "%s%s_%d_%d.ui", szUiFolder, szName ? szName : "",
                nWidth, nHeight);
    pKeyManager = new ZQUIKEYMANAGER(this);
}

ZQUISCREEN::~ZQUISCREEN()
{
    // The key buttons outlive the manager (they go with the pools): they forget it now.
    delete pKeyManager;
    pKeyManager = nullptr;
    // A screen deleted without being deactivated still lets go of everything it holds.
    ReleaseAll();
    DestroyTrees();
    // ZQUIOBJECT's destructor checks the screen's own count.
}

void ZQUISCREEN::MakeTrees()
{
    pVarTree = RbInit(CompareNames, nullptr);
    pWidgetTree = RbInit(CompareNames, nullptr);
    pScriptTree = RbInit(CompareNames, nullptr);
    pLayerTree = RbInit(CompareNames, nullptr);
    ZQASSERT(pVarTree && pWidgetTree && pScriptTree && pLayerTree);
}

void ZQUISCREEN::DestroyTrees()
{
    RbDestroy(pVarTree);
    RbDestroy(pWidgetTree);
    RbDestroy(pScriptTree);
    RbDestroy(pLayerTree);
    pVarTree = pWidgetTree = pScriptTree = pLayerTree = nullptr;
}

int ZQUISCREEN::IsNameFree(const char* szName)
{
    if (!FindObject(szName))
        return 1;
    ZQUIErrorA(ZQUI_ERR_DUPLICATE_NAME, szName, nullptr);
    return 0;
}

void ZQUISCREEN::RegisterVar(ZQUIVAR* var)
{
    ZQASSERT(CHKDUPOBJNAME(var->UIObjectName));
    var->AddRef();
    AddToPool(lVars, pVarTree, var);
}

void ZQUISCREEN::RegisterScript(ZQUISCRIPT* var)
{
    ZQASSERT(CHKDUPOBJNAME(var->UIObjectName));
    var->AddRef();
    AddToPool(lScripts, pScriptTree, var);
}

void ZQUISCREEN::RegisterWidget(ZQUIOBJECT* var)
{
    ZQASSERT(CHKDUPOBJNAME(var->UIObjectName));
    AddToPool(lWidgets, pWidgetTree, var);
}

void ZQUISCREEN::RegisterFontType(ZQUIOBJECT* var)
{
    ZQASSERT(CHKDUPOBJNAME(var->UIObjectName));
    AddToPool(lFontTypes, static_cast<RBTREE*>(nullptr), var);
}

void ZQUISCREEN::RemoveVar(ZQUIVAR* pVar)
{
    if (pVar && TakeFromPool(lVars, pVarTree, pVar))
        pVar->Release();
}

int ZQUISCREEN::RemoveScript(const char* szName)
{
    ZQUISCRIPT* pScript = FindScript(szName);
    if (!pScript)
        return 0;
    RemoveScriptObject(pScript);
    return 1;
}

void ZQUISCREEN::RemoveScriptObject(ZQUISCRIPT* pScript)
{
    if (pScript && TakeFromPool(lScripts, pScriptTree, pScript))
        pScript->Release();
}

void ZQUISCREEN::AddRunningScript(ZQUISCRIPT* pScript)
{
    pScript->AddRef();
    lRunning.Add(pScript);
    pScript->bRunning = 1;
}

void ZQUISCREEN::RemoveRunningScript(ZQUISCRIPT* pScript)
{
    // While the clock pass walks the list, an ended script stays until the pass is over,
    // so that no other script loses its place in the walk; the pass removes it.
    if (nTickingScripts > 0)
        return;
    if (!lRunning.RemoveItem(pScript))
        return;
    pScript->bRunning = 0;
    pScript->Release();
}

ZQUIVAR* ZQUISCREEN::FindVar(const char* szName)
{
    return FindInPool(&lVars, pVarTree, szName);
}

ZQUIOBJECT* ZQUISCREEN::FindWidget(const char* szName)
{
    return FindInPool(&lWidgets, pWidgetTree, szName);
}

ZQUISCRIPT* ZQUISCREEN::FindScript(const char* szName)
{
    return FindInPool(&lScripts, pScriptTree, szName);
}

ZQUIOBJECT* ZQUISCREEN::FindFontType(const char* szName)
{
    return FindInPool(&lFontTypes, static_cast<RBTREE*>(nullptr), szName);
}

ZQUIOBJECT* ZQUISCREEN::FindObject(const char* szName)
{
    if (ZQUISCRIPT* pScript = FindScript(szName))
        return pScript;
    if (ZQUIVAR* pVar = FindVar(szName))
        return pVar;
    if (ZQUILAYER* pLayer = FindLayer(szName))
        return pLayer;
    if (ZQUIOBJECT* pWidget = FindWidget(szName))
        return pWidget;
    if (ZQUIOBJECT* pFontType = FindFontType(szName))
        return pFontType;
    return FindState(szName);
}

// ---- Life cycle ----------------------------------------------------------------------------

void ZQUISCREEN::ReleaseAll()
{
    if (pCurrentState) {
        // A state change the exit script asks for has no screen left to happen on.
        bChangingState = 1;
        pCurrentState->Deactivate();
        pCurrentState = nullptr;
        lStateChanges.Clear();
        bChangingState = 0;
    }
    for (int i = 0; i < lRunning.GetCount(); i++)
        lRunning[i]->Stop();
    while (lRunning.GetCount() > 0) {
        ZQUISCRIPT* pScript = lRunning[0];
        lRunning.RemoveItem(pScript);
        pScript->bRunning = 0;
        pScript->Release();
    }
    for (ZQUISCRIPT*& pHandler : aKeyHandlers) {
        if (pHandler)
            pHandler->Release();
        pHandler = nullptr;
    }
    // Commands hold references to variables and objects: drop them before the pools.
    for (int i = lScripts.GetCount() - 1; i >= 0; i--)
        lScripts[i]->ClearCommands();
    if (pActiveStateVar)
        pActiveStateVar->Release();
    pActiveStateVar = nullptr;
    ReleasePool(lScripts);
    ReleasePool(lWidgets);
    ReleasePool(lVars);
    ReleasePool(lLayers);
    ReleasePool(lFontTypes);
    lStateQueue.Clear();
    pCapture = nullptr;
}

void ZQUISCREEN::Deactivate()
{
    ReleaseAll();
    DestroyTrees();
    MakeTrees();
    lStates.Clear();
    if (pWindow)
        DeleteWindow(pWindow);
    pWindow = nullptr;
}

// Clock chain A: one tick of every running script, in the order started. Scripts started
// during the pass are appended and ticked in it too.
void ZQUISCREEN::TickA()
{
    nTickingScripts++;
    for (int i = 0; i < lRunning.GetCount(); i++) {
        ZQUISCRIPT* pScript = lRunning[i];
        pScript->AddRef(); // a command may drop the list's reference
        if (pScript->Tick())
            lFinished.Add(pScript);
        else
            pScript->Release();
    }
    nTickingScripts--;
    while (lFinished.GetCount() > 0) {
        ZQUISCRIPT* pScript = lFinished.Pop();
        // A script restarted later in the pass runs on.
        if (pScript->bRunning && pScript->HasEnded())
            RemoveRunningScript(pScript);
        pScript->Release();
    }
    TickLayers();
}

// ---- Layer pool ------------------------------------------------------------------------------

void SetUiCommonFolder(const char* szFolder)
{
    CopyCut(szUiCommonFolder, sizeof(szUiCommonFolder), szFolder);
}

ZQUILAYER* ZQUISCREEN::FindLayer(const char* szName)
{
    return FindInPool(&lLayers, pLayerTree, szName);
}

void ZQUISCREEN::AddLayer(ZQUILAYER* var)
{
    ZQASSERT(CHKDUPOBJNAME(var->UIObjectName));
    AddToPool(lLayers, pLayerTree, var);
    int n = lLayers.GetCount() - 1;
    for (int i = 0; i < n; i++) {
        if (lLayers[i]->nZ < var->nZ) {
            for (int j = n; j > i; j--)
                lLayers.Set(j, lLayers[j - 1]);
            lLayers.Set(i, var);
            return;
        }
    }
}

void ZQUISCREEN::ReorderLayer(ZQUILAYER* pLayer)
{
    if (TakeFromPool(lLayers, pLayerTree, pLayer))
        AddLayer(pLayer);
}
