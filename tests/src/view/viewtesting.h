#pragma once
// A main screen of its own for the tests of its commands, keys, layers and route options: a
// 240 x 320 display, a program folder of its own lent from the one the build makes (so that no
// route or registry of an earlier run answers, and nothing is left there), the route planner,
// and helpers that declare the variables, layers and widgets a skin would.
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class VIEWTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sProgramFolder = ZQLendProgramFolder(ZQ_APP_DIR, "view");
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr;
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        ASSERT_TRUE(display.Create(1, 240, 320));
        RegisterRoutePlanning();
        pView = new MainView(&display, nullptr, "main");
        ASSERT_NE(pView->GetRoutePlanner(), nullptr);
        aTrace.clear();
        ZQOSSetTraceHook([](const char16_t* p) { aTrace.push_back(std::u16string(p)); });
        ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t*, UINT) {
            aBoxes.push_back(std::u16string(p));
            // A fatal report dies with its text where the death tests look.
            std::string s;
            for (const char16_t* q = p; q && *q; q++)
                s += char(*q < 128 ? *q : '?');
            fprintf(stderr, "%s\n", s.c_str());
            return 1;
        });
        aBoxes.clear();
    }
    void TearDown() override
    {
        ZQOSSetTraceHook(nullptr);
        ZQOSSetMessageBoxHook(nullptr);
        delete pView;
        pView = nullptr;
        GeoDBSetAlgorithmMaker(nullptr);
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
    }
    ZQUIVAR* IntVar(const char* szName, int n)
    {
        ZQUIVAR* pVar = pView->FindVar(szName);
        if (!pVar) {
            pVar = new ZQUIVAR;
            pVar->SetName(szName);
            pView->RegisterVar(pVar);
            pVar->Release();
        }
        pVar->SetInteger(n);
        return pVar;
    }
    ZQUIVAR* TextVar(const char* szName, const char* szText)
    {
        ZQUIVAR* pVar = IntVar(szName, 0);
        pVar->SetString(szText);
        return pVar;
    }
    // A layer of the kind, named, added to the screen's pool at depth nZ.
    template <class T = ZQUILAYER> T* AddLayer(const char* szType, const char* szName, int nZ)
    {
        ZQUILAYER* pLayer = pView->CreateLayer(szType);
        EXPECT_NE(pLayer, nullptr) << szType;
        if (!pLayer)
            return nullptr;
        pLayer->SetName(szName);
        pLayer->nZ = nZ;
        pView->AddLayer(pLayer);
        return dynamic_cast<T*>(pLayer);
    }
    // Lines the tests' trace hook and box hook saw.
    static int CountTrace(const std::u16string& sPart)
    {
        int n = 0;
        for (const std::u16string& s : aTrace)
            n += s.find(sPart) != std::u16string::npos;
        return n;
    }
    inline static std::vector<std::u16string> aTrace;
    inline static std::vector<std::u16string> aBoxes;

    ZQDISPLAY display;
    std::string sProgramFolder; // the test's own, lent from the build's
    MainView* pView = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
};
