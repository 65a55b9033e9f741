// The loading screen: while the second start phase runs, a full-screen picture chosen by the
// device variant, the display's size and its orientation, and the name of the start step in
// the bottom right corner. Not one of the application's screens: it is the engine's current
// screen only while it exists.
#include "src/main/gpsapp.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqfont.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "lumora/modules/layers/zqlayer_solid.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqdisplay.h"

#include <cstdio>
#include <cstring>

// The device firm's colour of the step texts over its own pictures.
static const unsigned FIRM_STEP_COLOUR = 0xE262;
static const int STEP_MARGIN = 5;
static const int STEP_DEPTH = 10000;

static ZQSCREEN* pLoadScreen = nullptr;
static ZQSPRITELAYER* pLoadSprites = nullptr; // owned by the screen's window
static ZQFONT* pLoadFont = nullptr;
static ZQSPRITE* pStepText = nullptr; // in pLoadSprites
static int bFirmColour = 0;
static void (*pfnProgressObserver)(const char*) = nullptr;

void AppSetProgressObserver(void (*pfnObserver)(const char*))
{
    pfnProgressObserver = pfnObserver;
}

LOADINGCHAIN AppLoadingChain(int nPnaMode, int bVGA, int nWidth, int nHeight, int nLandscape,
                             int bDeviceModelOrFlag)
{
    LOADINGCHAIN chain = {};
    auto Firm = [&chain](const char* szJpg, const char* szBmp) {
        chain.aNames[0] = szJpg;
        chain.aNames[1] = szBmp;
        chain.nCount = 2;
        chain.nOptional = 1; // the ".jpg" may be missing
        chain.bFixedColour = 1;
        chain.nColour = FIRM_STEP_COLOUR;
    };
    // The program's own pictures: the doubled ones of "vga/" first when the display is, and
    // all of them optional, then the plain ones.
    auto Own = [&chain, bVGA](const char* szVgaJpg, const char* szVgaBmp, const char* szJpg,
                              const char* szBmp) {
        int n = 0;
        if (bVGA) {
            chain.aNames[n++] = szVgaJpg;
            chain.aNames[n++] = szVgaBmp;
        }
        chain.aNames[n++] = szJpg;
        chain.aNames[n++] = szBmp;
        chain.nCount = n;
        chain.nOptional = n - 1;
        chain.nColour = 0xFFFF;
    };
    if (nPnaMode == 3)
        Firm("ui_pemo/pemo/loading_t430.jpg", "ui_pemo/pemo/loading_t430.bmp");
    else if (nPnaMode == 4)
        Firm("ui_pemo/pemo/loading_t650.jpg", "ui_pemo/pemo/loading_t650.bmp");
    else if (nPnaMode == 5)
        Firm("ui_pemo/pemo/loading_t870.jpg", "ui_pemo/pemo/loading_t870.bmp");
    else if ((nWidth == 240 && nHeight == 240) || (nWidth == 480 && nHeight == 480))
        Own("vga/title/loading3.jpg", "vga/title/loading3.bmp", "title/loading3.jpg",
            "title/loading3.bmp");
    else if (nLandscape != 0 && bDeviceModelOrFlag)
        Firm("ui_pemo/pemo/loading.jpg", "ui_pemo/pemo/loading.bmp");
    else if (nLandscape != 0)
        Own("vga/title/loading2.jpg", "vga/title/loading2.bmp", "title/loading2.jpg",
            "title/loading2.bmp");
    else if (bDeviceModelOrFlag)
        Firm("uip_pemo/pemo/loading.jpg", "uip_pemo/pemo/loading.bmp");
    else
        Own("vga/title/loading1.jpg", "vga/title/loading1.bmp", "title/loading1.jpg",
            "title/loading1.bmp");
    chain.nRequired = chain.nCount - 1;
    return chain;
}

// A frame now, when the window may be drawn: the start runs inside one message, so the
// engine's clock would show nothing before the main screen.
static void RepaintLoadingScreen()
{
    if (theScreen && theScreen == pLoadScreen && !theShell.bMinimized && theShell.bActive1)
        ZQUpdateScreen();
}

void GPSAPP::ShowLoadingScreen()
{
    if (pLoadScreen || !theDisplay)
        return;
    pLoadScreen = new ZQSCREEN(theDisplay, "Load");
    theScreen = pLoadScreen;
    ZQWINDOW* pWindow = pLoadScreen->CreateFullWindow();
    ZQSOLIDLAYER* pBlack = new ZQSOLIDLAYER;
    pBlack->SetColor(0);
    pWindow->AddLayerFull(pBlack, 0);
    pLoadSprites = new ZQSPRITELAYER;
    pWindow->AddLayerFull(pLoadSprites, 1);
    RepaintLoadingScreen();

    pLoadFont = new ZQFONT;
    pLoadFont->Load(bVGA ? u"version_vga" : u"version", 0);

    const int nLandscape = theState ? theState->nScreenOrientation : 0;
    LOADINGCHAIN chain = AppLoadingChain(nPnaMode, bVGA, theDisplay->nWidth, theDisplay->nHeight,
                                         nLandscape, IsDeviceModelOrFlag());
    bFirmColour = chain.bFixedColour;
    ZQSPRITE* pPicture = new ZQSPRITE;
    for (int i = 0; i < chain.nCount; i++) {
        const bool bDoubled = bVGA && strncmp(chain.aNames[i], "vga/", 4) != 0;
        if (pPicture->LoadBmpA(chain.aNames[i], i >= chain.nOptional, bDoubled ? 1 : 0))
            break;
    }
    pLoadSprites->AddSprite(pPicture, 0, 0, 0, 0, 0, 0);
    pPicture->SetAlpha(32);
    RepaintLoadingScreen();
}

void GPSAPP::ShowProgress(const char* szStep)
{
    if (pfnProgressObserver)
        pfnProgressObserver(szStep);
    if (!pLoadScreen || !pLoadFont || !pLoadFont->pSprite)
        return;
    if (pStepText) {
        pLoadSprites->DeleteSprite(pStepText);
        pStepText = nullptr;
    }
    char szText[64];
    snprintf(szText, sizeof szText, "%s", szStep ? szStep : "");
    // The firm's pictures take its colour; the program's own take white.
    if (bFirmColour) {
        pLoadFont->DoColor = 1;
        pLoadFont->Color = FIRM_STEP_COLOUR;
    }
    pStepText =
        pLoadFont->RenderA(szText, 1000, 1, 0xFFFFFF, FONT_OUTLINE_NONE, FONT_ALIGN_LEFT, -1, 0);
    if (!pStepText)
        return;
    ZQWINDOW* pWindow = pLoadScreen->lWindows[0];
    pLoadSprites->AddSprite(pStepText, pWindow->nW - pStepText->SizeX - STEP_MARGIN,
                            pWindow->nH - pStepText->SizeY - STEP_MARGIN, STEP_DEPTH, 0,
                            TRANS_COLOR, 0); // the font's background is the key colour
    RepaintLoadingScreen();
}

void AppHideLoadingScreen()
{
    if (theScreen == pLoadScreen)
        theScreen = nullptr;
    delete pLoadScreen; // with its window, layers and sprites
    pLoadScreen = nullptr;
    pLoadSprites = nullptr;
    pStepText = nullptr;
    delete pLoadFont;
    pLoadFont = nullptr;
    bFirmColour = 0;
}
