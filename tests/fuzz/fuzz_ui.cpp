// UI description and theme files: the input is read as a screen's description file, whose
// first state is then entered (its entry script runs), the clock runs a few periods (timed
// commands, blends, state changes) and one frame is painted headless; then the input is read
// as the screen's theme file. A fatal end that the format designs (a parse error, a missing
// file, a script error) is an ordinary result here: the fatal reporter's hook turns it into
// an exception that ends the input; only crashes, hangs and sanitizer reports are findings.
#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

const int FUZZ_UI_PERIODS = 16;

// What the screens may name: the font every text uses and a few pictures.
void PutUiFiles()
{
    static bool bDone = false;
    if (bDone)
        return;
    bDone = true;
    if (FILE* f = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb")) {
        std::vector<char> a;
        char aBuffer[65536];
        for (size_t n; (n = fread(aBuffer, 1, sizeof(aBuffer), f)) > 0;)
            a.insert(a.end(), aBuffer, aBuffer + n);
        fclose(f);
        FuzzPutFile("fonts/tahoma.ttf", a.data(), a.size());
    }
    for (const char* szName : {"ui/x.bmp", "ui/pic.bmp", "ui/button.bmp", "ui/icon.bmp"})
        FuzzPutPicture(szName);
    FuzzPutText("uicommon/scheme.ui", "; no common styles\n");
}

ZQDISPLAY* FuzzDisplay()
{
    static ZQDISPLAY* pDisplay = nullptr;
    if (!pDisplay) {
        pDisplay = new ZQDISPLAY;
        if (!pDisplay->Create(1, 240, 320))
            abort();
    }
    return pDisplay;
}

void RunScreen(const std::string& sName, const std::string& sText)
{
    FuzzPutText(sName, sText);
    ZQUISCREEN* pScreen = new ZQUISCREEN(FuzzDisplay(), nullptr, "fuzz");
    try {
        pScreen->LoadUi(sName.c_str());
        theScreen = pScreen;
        pScreen->Activate(nullptr);
        for (int i = 0; i < FUZZ_UI_PERIODS; i++)
            pScreen->TickA();
        ZQUpdateScreen();
    } catch (const FUZZFATAL&) {
    }
    theScreen = nullptr;
    pScreen->Deactivate();
    pScreen->Release();
}

void LoadScheme(const std::string& sName, const std::string& sText)
{
    FuzzPutText(sName, sText);
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "fuzz");
    try {
        pScreen->LoadScheme();
    } catch (const FUZZFATAL&) {
    }
    pScreen->Deactivate();
    pScreen->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    PutUiFiles();
    // A screen may switch the theme: every input starts from none.
    SetUiFolder("ui/");
    SetUiTheme("");
    FuzzCatchFatalBegin();
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    RunScreen("ui/fuzz_240_320.ui", sText);
    SetUiTheme("");
    LoadScheme("ui/fuzz_0_0_scheme.ui", sText);
    FuzzCatchFatalEnd();
    return 0;
}
