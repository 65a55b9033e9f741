#pragma once
// The stage the UI benches share: a vector layer on a 240 x 320 screen of its own, in a fresh
// program folder whose "tahoma" font is DejaVu Sans, with the file system, the stock sprites
// and FreeType set up, all taken down again at the end.
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqdisplay.h"

#include <string>

struct UIBENCHSTAGE {
    explicit UIBENCHSTAGE(const char* szFolder);
    ~UIBENCHSTAGE();
    // SHOW on the layer, then one update of the screen.
    void ShowLayer();
    // Every widget's sprite painted into the frame buffer again: the floor of any change.
    void FullRepaint();
    // A member of one text argument.
    static void Member(ZQUIOBJECT* pObject, int nId, const char* szText);

    std::string sFolder;
    ZQDISPLAY display;
    ZQUISCREEN* pScreen;
    ZQUILAYER_VECTOR* pLayer; // the screen owns it
};
