// Rows of the user database's pin table, any bytes: the input is cut into rows, each a length
// byte and that many bytes of DATA. The map view loads the pins as it is built, drops the rows
// it cannot read, names every pin it keeps and then puts a pin at the GPS position among them.
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/modelfuzz.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    // A pin's name is formatted in the program's settings.
    if (!theState) {
        theState = new APPSTATE;
        theLanguageCfg = new LANGUAGECFG;
    }
    const std::string sDb = FuzzFolder() + "fuzzpins.db";
    remove(sDb.c_str());
    if (theUserDB.Open(u"fuzzpins.db") != 0)
        return 0;
    theUserDB.CreateTable("PIN_V1");
    int nRows = 0;
    for (size_t nAt = 0; nAt < nSize && nRows < 200; nRows++) {
        size_t nLength = pData[nAt++];
        if (nLength > nSize - nAt)
            nLength = nSize - nAt;
        theUserDB.Insert("PIN_V1", nRows, nRows % 9, nullptr, 0, pData + nAt, int(nLength),
                         nullptr);
        nAt += nLength;
    }
    FuzzPutMapFont();
    ResetMapViewState();
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "pins");
    ZQMAPLAYER* pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
    if (pLayer->lPins.GetCount() > nRows)
        __builtin_trap();
    for (int i = 0; i < pLayer->lPins.GetCount(); i++) {
        const char16_t* pText = pLayer->lPins[i]->GetText();
        for (int n = 0; pText && pText[n]; n++)
            if (n > 1 << 20)
                __builtin_trap();
    }
    MAPVIEWSTATE& state = GetMapViewState();
    state.bGpsPositionValid = 1;
    if (pLayer->lPins.GetCount() > 0)
        state.gcGpsPosition.Set(pLayer->lPins[0]->x, pLayer->lPins[0]->y);
    pLayer->PutPinAtGps();
    pLayer->Release();
    pScreen->Deactivate();
    delete pScreen;
    ResetMapViewState();
    theUserDB.Close();
    remove(sDb.c_str());
    return 0;
}
