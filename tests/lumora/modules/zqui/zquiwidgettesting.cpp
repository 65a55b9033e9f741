/*
 * Drives vector widgets through a screen with a recording host behind it. The host's callbacks are
 * plain functions, so they share the fixture's static pen point, double-resolution flag and log.
 * Pen helpers update that point around the call into the screen, and sounds, closes and recorded
 * events land in one log in the order they happen.
 */
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"

#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "tests/tools/picturewriters.h"
#include "tests/tools/zquiscriptbuilder.h"

// Hides the inherited member of the same name, which TEST layers go on writing to.
std::vector<std::string> WIDGETTEST::aLog;
int WIDGETTEST::bDouble = 0;
int WIDGETTEST::nPenX = -1;
int WIDGETTEST::nPenY = -1;

int EVENTLOG::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS&)
{
    WIDGETTEST::aLog.push_back("event:" + std::to_string(nId));
    aCallers.push_back(pCaller);
    // Answering OK ends the event here.
    return ZQUI_OK;
}

std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p);
    return s;
}

static void PenDownPoint(int* pX, int* pY)
{
    *pX = WIDGETTEST::nPenX;
    *pY = WIDGETTEST::nPenY;
}

static int IsDouble()
{
    return WIDGETTEST::bDouble;
}

// The application's names of the widgets' sound types.
static std::string SoundOfType(int nType)
{
    switch (nType) {
    case 0:
        return "!button";
    case 8:
        return "!checkon";
    case 9:
        return "!checkoff";
    case 10:
        return "!radio";
    case 4:
        return "!invalid";
    case 13:
        return "!key";
    case 15:
        return "!ding";
    default:
        return std::to_string(nType);
    }
}

static void Sound(int nType, const char* szName)
{
    // A name takes precedence over the type; a type without a known name is logged as its number.
    WIDGETTEST::aLog.push_back("sound:" + (szName ? std::string(szName) : SoundOfType(nType)));
}

static void Close()
{
    WIDGETTEST::aLog.push_back("close");
}

void WIDGETTEST::SetUp()
{
    UISCREENTEST::SetUp();
    aLog.clear();
    bDouble = 0;
    nPenX = nPenY = -1;
    ZQUIHOST host{};
    host.pfnGetPenDownPoint = PenDownPoint;
    host.pfnIsDoubleResolution = IsDouble;
    host.pfnPlayUISound = Sound;
    host.pfnPostClose = Close;
    // Must follow the base SetUp, which sets the host to null.
    ZQUISetHost(&host);
}

void WIDGETTEST::TearDown()
{
    pScreen->Deactivate();
    ZQUISetHost(nullptr);
    // The capture is global, so it is reset before the base class deletes the screen and its
    // widgets.
    thePenCapture = {nullptr, 0};
    UISCREENTEST::TearDown();
}

void WIDGETTEST::LoadWidgets(const std::string& sWidgets, const std::string& sLayer,
                             const std::string& sHeader)
{
    Load("<Header>\n" + sHeader + "\n  <LAYER lay TYPE=\"VECTOR\" FONT=\"tahoma\" " + sLayer +
         ">\n</Header>\n<State s>\n  <LAYER lay>\n" + sWidgets + "\n  </LAYER>\n</State>\n");
    pScreen->Activate(nullptr);
    Render();
}

void WIDGETTEST::Command(const char* szLine, int nTicks)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, nullptr, {szLine});
    // Run performs tick 0 at once, so a command at tick 0 that finishes immediately needs no clock
    // ticks.
    pScript->Run(nullptr, 0);
    for (int i = 0; i < nTicks && pScript->bRunning; i++)
        pScreen->TickA();
    // Gives up the reference that came with the built script.
    pScript->Release();
}

int WIDGETTEST::Down(int x, int y)
{
    // Set before the event is delivered, because a widget may ask the host for the point while
    // handling it.
    nPenX = x;
    nPenY = y;
    return pScreen->OnMouse(ZQUI_PEN_DOWN, x, y);
}

int WIDGETTEST::Move(int x, int y)
{
    return pScreen->OnMouse(ZQUI_PEN_MOVE, x, y);
}

int WIDGETTEST::Up(int x, int y)
{
    int nResult = pScreen->OnMouse(ZQUI_PEN_UP, x, y);
    // Cleared only after delivery, so the handlers of the pen-up can still read where the pen went
    // down.
    nPenX = nPenY = -1;
    return nResult;
}

void WIDGETTEST::Picture(const std::string& sName, int w, int h, uint32_t (*fn)(int x, int y))
{
    BMPPICTURE bmp;
    bmp.nWidth = w;
    bmp.nHeight = h;
    // Pixels are appended row by row from y = 0, so (x, y) ends up at index y * w + x.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bmp.aPixels.push_back(fn(x, y));
    WriteBytes(sFolder + "/" + sName, WriteBmp(bmp));
}
