// XHTML pages: the input is the file of an XHTML layer, which builds it into widgets of a
// screen. A fatal end that the page format designs (an unknown element or attribute, a parse
// error, a missing picture or font) is an ordinary result here: the fatal reporter's hook
// turns it into an exception that ends the input; only crashes, hangs and sanitizer reports
// are findings.
#include "lumora/modules/zqui/zquilayer_xhtml.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/fuzz/fuzzhost.h"

#include <fstream>
#include <iterator>
#include <string>

namespace
{
void CopyFont(const char* szFrom, const char* szTo)
{
    std::ifstream in(szFrom, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FuzzPutFile(szTo, s.data(), s.size());
}

void Member(ZQUIOBJECT* pObject, int nId, ZQUIVAR* v)
{
    ZQUIARGS args(0);
    args.Add(v);
    pObject->Invoke(nullptr, nId, args);
    args.Clear();
    v->Release();
}

ZQUIVAR* Integer(int n)
{
    ZQUIVAR* v = new ZQUIVAR;
    v->SetInteger(n);
    return v;
}

ZQUIVAR* Text(const char* sz)
{
    ZQUIVAR* v = new ZQUIVAR;
    v->SetString(sz);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool bStarted = false;
    if (!bStarted) {
        FuzzStartEngine();
        CopyFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts/tahoma.ttf");
        CopyFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts/tahomabd.ttf");
        FuzzPutPicture("ui/pic.bmp");
        bStarted = true;
    }
    if (nSize > (1u << 16))
        return 0;
    FuzzPutFile("page.xml", pData, nSize);
    FuzzCatchFatalBegin();
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "fuzz");
    ZQUILAYER* pLayer = pScreen->CreateLayer("XHTML");
    pScreen->AddLayer(pLayer);
    try {
        Member(pLayer, ZQUI_W, Integer(200));
        Member(pLayer, ZQUI_FONT, Text("tahoma"));
        Member(pLayer, ZQUI_INDENT, Integer(3));
        Member(pLayer, ZQUI_PADDINGLEFT, Integer(2));
        Member(pLayer, ZQUI_FILENAME, Text("page.xml"));
        static_cast<ZQUILAYER_XHTML*>(pLayer)->Load();
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    pScreen->Deactivate();
    pScreen->Release();
    return 0;
}
