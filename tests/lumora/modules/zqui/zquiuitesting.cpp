/*
 * Runs tests on real screens built from description text. Load writes the text to the file the
 * screen reads, and the screen's factory turns each "TEST" layer into a TESTLAYER, which in turn
 * makes TESTOBJECT children for "OBJ". Layers log to the running fixture through one static
 * pointer that is set in SetUp and cleared in TearDown. The engine's globals are set up before the
 * screen exists and outlive it.
 */
#include "tests/lumora/modules/zqui/zquiuitesting.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/zipwriter.h"

#include <filesystem>

std::vector<std::string>* TESTLAYER::pLog = nullptr;

static const CommandTableEntry aTestObjectMembers[] = {
    {"SHOW", ZQUI_SHOW},   {"TEXT", ZQUI_TEXT}, {"ONCLICK", ZQUI_ONCLICK},
    {"VALUE", ZQUI_VALUE}, {nullptr, -1},
};

TESTOBJECT::TESTOBJECT() : ZQUIOBJECT(UI_OBJECT_WIDGET) {}

TESTOBJECT::~TESTOBJECT()
{
    // Gives back the references that Invoke took, one for each recorded call that carried an
    // object.
    for (SEENCALL& c : aSeen) {
        if (c.pObject)
            c.pObject->Release();
    }
}

int TESTOBJECT::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aTestObjectMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

int TESTOBJECT::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // Events pass to the base class unrecorded, so aSeen holds only attributes and member calls.
    if (nId >= ZQUI_FIRST_EVENT_ID)
        return ZQUIOBJECT::Invoke(pCaller, nId, args);
    SEENCALL c{nId, -1, 0, "", nullptr};
    if (args.GetCount() > 0) {
        ZQUIVAR* v = args[0];
        c.nKind = v->nKind;
        if (v->isInteger() || v->isReal() || v->isArgument())
            c.nValue = v->nValue;
        else if (v->isString() || v->isObjectName())
            c.sText = v->szValue;
        else if (v->isObject() && v->oValue) {
            // The extra reference keeps the object alive for as long as the record points to it,
            // even if its owner lets go earlier.
            c.pObject = v->oValue;
            c.pObject->AddRef();
            c.sText = v->oValue->UIObjectName;
        }
    }
    aSeen.push_back(c);
    // VALUE is recorded like the rest and then refused, which gives tests an attribute that fails
    // with a known error.
    return nId == ZQUI_VALUE ? ZQUI_ERR_ATTRIBUTE_TYPE : ZQUI_OK;
}

int TESTLAYER::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    aIds.push_back(nId);
    // Logged before the base class acts, so this entry precedes those of calls made while handling
    // it.
    if (pLog)
        pLog->push_back(std::string(UIObjectName) + ":" + std::to_string(nId));
    return ZQUILAYER_SOLID::Invoke(pCaller, nId, args);
}

ZQUIOBJECT* TESTLAYER::CreateObject(const char* szType)
{
    return ZQStrICmpA(szType, "OBJ") == 0 ? new TESTOBJECT : nullptr;
}

int TESTLAYER::OnMouse(int nEvent, int, int)
{
    aEvents.push_back(nEvent);
    return nAnswer;
}

int TESTLAYER::OnKey(int nEvent, int, int)
{
    aEvents.push_back(nEvent);
    return nAnswer;
}

void TESTLAYER::FreeResources()
{
    nFreed++;
    ZQUILAYER_SOLID::FreeResources();
}

int TESTLAYER::Tick()
{
    // Counted before the base class ticks, so the number shows the list as the layer found it.
    aRunningAtTick.push_back(pScreen->lRunning.GetCount());
    return ZQUILAYER_SOLID::Tick();
}

void TESTLAYER::Render()
{
    // The base class is not called, so a TEST layer paints nothing itself.
    nRendered++;
}

ZQUILAYER* TESTSCREEN::CreateLayer(const char* szType)
{
    if (ZQStrICmpA(szType, "TEST") != 0)
        return ZQUISCREEN::CreateLayer(szType);
    TESTLAYER* pLayer = new TESTLAYER;
    pLayer->pScreen = this;
    return pLayer;
}

void UISCREENTEST::SetUp()
{
    ZQUITEST::SetUp();
    // The base fixture made a plain screen without a display; it is replaced below by a
    // TESTSCREEN, which the base TearDown then deletes.
    delete pScreen;
    sFolder = MakeTestFolder("uiscreen");
    std::filesystem::create_directories(sFolder + "/fonts");
    std::filesystem::create_directories(sFolder + "/ui");
    std::filesystem::create_directories(sFolder + "/uicommon");
    // This overload throws if the system font is absent, so the test fails here.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               sFolder + "/fonts/tahoma.ttf");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    ZQStocksCreate();
    ZQTTFInit();
    SetUiFolder("ui/");
    SetUiTheme("");
    ASSERT_TRUE(display.Create(1, 240, 320));
    pScreen = new TESTSCREEN(&display);
    TESTLAYER::pLog = &aLog;
}

void UISCREENTEST::TearDown()
{
    // Layers can still be invoked while the screen is deactivated below; with a null pointer they
    // skip the log.
    TESTLAYER::pLog = nullptr;
    if (theScreen == pScreen)
        theScreen = nullptr;
    // Deletes the screen first, while the fonts, stocks and file system are still there for it.
    ZQUITEST::TearDown();
    ZQTTFDone();
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder("");
    ZQUISetAppHooks(nullptr);
    ZQSetCacheClientHooks(nullptr);
}

void UISCREENTEST::Write(const std::string& sName, const std::string& sText)
{
    std::filesystem::create_directories(std::filesystem::path(sFolder + "/" + sName).parent_path());
    ASSERT_TRUE(WriteTestFile(sFolder + "/" + sName, sText));
}

void UISCREENTEST::Load(const std::string& sText)
{
    Write("ui/test_240_320.ui", sText);
    pScreen->Load();
}

ZQUIVAR* UISCREENTEST::Var(const char* szName)
{
    return pScreen->FindVar(szName);
}

ZQPIXEL UISCREENTEST::Paint(int x, int y)
{
    theScreen = pScreen;
    ZQUpdateScreen();
    // Rows lie one after another: at 240 pixels per row, (10, 2) is element 2 * 240 + 10 = 490.
    // The coordinates are not checked.
    return display.pFrameBuffer[y * display.nWidth + x];
}
