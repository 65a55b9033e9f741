/*
 * The constructor works in dependency order: folder and font file, file system, stock sprites,
 * FreeType, display, and last the screen with its layer; the destructor largely reverses it. A
 * stage takes over the program folder, theFileSystem and theScreen, which are global, so only one
 * may exist at a time. Once it stands, callers show the layer or force a repaint, and set text
 * members through Member.
 */
#include "bench/uibench.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <cstdlib>

UIBENCHSTAGE::UIBENCHSTAGE(const char* szFolder)
{
    sFolder = ZQMakeTempDir(szFolder);
    std::string sCopy = "mkdir -p '" + sFolder +
                        "/fonts' && cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf '" +
                        sFolder + "/fonts/tahoma.ttf'";
    // A failed copy is only reported, and the setup goes on without the font file.
    if (system(sCopy.c_str()) != 0)
        fprintf(stderr, "no font for the bench\n");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    ZQStocksCreate();
    ZQTTFInit();
    display.Create(1, 240, 320);
    pScreen = new ZQUISCREEN(&display, nullptr, "bench");
    pScreen->SetWindow(0, 0, 240, 320);
    theScreen = pScreen;
    pLayer = new ZQUILAYER_VECTOR;
    pLayer->pScreen = pScreen;
    pLayer->SetName("lay");
    pLayer->pLayer->SetSize(240, 320);
    pScreen->AddLayer(pLayer);
    Member(pLayer, ZQUI_FONT, "tahoma");
}

UIBENCHSTAGE::~UIBENCHSTAGE()
{
    // Cleared first, so the global never points at a deleted screen.
    theScreen = nullptr;
    pScreen->Deactivate();
    delete pScreen;
    ZQTTFDone();
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder("");
    std::string sCommand = "rm -rf '" + sFolder + "'";
    if (system(sCommand.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", sFolder.c_str());
}

void UIBENCHSTAGE::ShowLayer()
{
    pLayer->Invoke(pScreen, ZQUI_SHOW, theEmptyArgs);
    ZQUpdateScreen();
}

void UIBENCHSTAGE::FullRepaint()
{
    pScreen->pWindow->InvalidateAll();
    ZQUpdateScreen();
}

void UIBENCHSTAGE::Member(ZQUIOBJECT* pObject, int nId, const char* szText)
{
    ZQUIVAR* v = new ZQUIVAR;
    v->SetString(szText);
    ZQUIARGS args(0);
    args.Add(v);
    pObject->Invoke(nullptr, nId, args);
    // The list is emptied while v is still alive, before Release gives up this function's
    // reference.
    args.Clear();
    v->Release(); // the list holds no reference
}
