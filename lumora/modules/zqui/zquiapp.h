#pragma once
// What the UI framework needs of the application above it besides the main window: its list
// of screens (a theme change reloads every screen's theme files). The application registers
// the calls at start (ZQUISetAppHooks); tests install fakes. Without them the application
// has no screens.
class ScreenApp;
class ZQUISCREEN;

struct ZQUIAPPHOOKS {
    int (*pfnScreenCount)(ScreenApp* pApp);
    ZQUISCREEN* (*pfnScreenAt)(ScreenApp* pApp, int n);
};

// Installs the hooks (copied); null clears them.
void ZQUISetAppHooks(const ZQUIAPPHOOKS* pHooks);

int ZQUIAppScreenCount(ScreenApp* pApp);
ZQUISCREEN* ZQUIAppScreen(ScreenApp* pApp, int n);

// Stores the theme (SetUiTheme of one name), then for every screen of the application: the
// object cache's clients are purged and the screen reloads its theme files. A theme name that
// would leave the UI folder is refused with ZQUI_ERR_ATTRIBUTE_TYPE; the empty name is "no
// theme".
int SetUiTheme(ScreenApp* pApp, const char* szTheme);
