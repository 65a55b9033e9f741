// UI description and theme files: the input is read as a screen's description file and then
// as its theme file. A fatal end that the format designs (a parse error, a missing file) is an
// ordinary result here: the fatal reporter's hook turns it into an exception that ends the
// input; only crashes, hangs and sanitizer reports are findings.
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

namespace
{
void LoadAs(const std::string& sName, const std::string& sText, bool bScheme)
{
    FuzzPutText(sName, sText);
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "fuzz");
    try {
        if (bScheme)
            pScreen->LoadScheme();
        else
            pScreen->LoadUi(sName.c_str());
    } catch (const FUZZFATAL&) {
    }
    pScreen->Deactivate();
    pScreen->Release();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzCatchFatalBegin();
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    FuzzPutText("uicommon/scheme.ui", "; no common styles\n");
    LoadAs("ui/fuzz_0_0.ui", sText, false);
    LoadAs("ui/fuzz_0_0_scheme.ui", sText, true);
    FuzzCatchFatalEnd();
    return 0;
}
