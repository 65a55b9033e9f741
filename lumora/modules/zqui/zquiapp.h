#pragma once
// What the UI framework needs of the application above it besides the main window: its list
// of screens (a theme change reloads every screen's theme files) and its memory cache, in
// which every shown UI layer keeps a client entry of 1000 bytes between paints. The
// application registers the calls at start (ZQUISetAppHooks); tests install fakes. Without
// them the application has no screens and no cache: layers simply have no entry. An
// eviction, or a purge, calls the layer's FreeResources; the layer rebuilds when rendered.
class ScreenApp;
class ZQUILAYER;
class ZQUISCREEN;

struct ZQUIAPPHOOKS {
    int (*pfnScreenCount)(ScreenApp* pApp);
    ZQUISCREEN* (*pfnScreenAt)(ScreenApp* pApp, int n);
    void* (*pfnCacheAddClient)(ZQUILAYER* pLayer, int nSize); // the entry, or null
    void (*pfnCacheRemoveClient)(void* pEntry);               // FreeResources is not called
    void (*pfnCacheTouchClient)(void* pEntry);
    void (*pfnCachePurgeClients)(); // FreeResources of every UI client, then removes it
};

// Installs the hooks (copied); null clears them.
void ZQUISetAppHooks(const ZQUIAPPHOOKS* pHooks);

int ZQUIAppScreenCount(ScreenApp* pApp);
ZQUISCREEN* ZQUIAppScreen(ScreenApp* pApp, int n);
void* AppCacheAddClient(ZQUILAYER* pLayer, int nSize);
void AppCacheRemoveClient(void* pEntry);
void AppCacheTouchClient(void* pEntry);
void AppCachePurgeClients();

// Stores the theme (SetUiTheme of one name), then for every screen of the application: the
// cache's UI clients are purged and the screen reloads its theme files. A theme name that
// would leave the UI folder is refused with ZQUI_ERR_ATTRIBUTE_TYPE; the empty name is "no
// theme".
int SetUiTheme(ScreenApp* pApp, const char* szTheme);
