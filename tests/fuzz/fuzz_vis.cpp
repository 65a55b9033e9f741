// Drawing styles (".vis" files and the style sections of maps): the input is read as a style
// text. The fatal ends that a broken style designs (an unknown unit, a short form-of-way
// text, an unknown POI type, too many label styles) are ordinary results here: the fatal
// reporter's hook turns them into an exception; only crashes, hangs and sanitizer reports
// are findings. Every lookup of the loaded style must stay inside its tables.
#include "gpslib/geodb/visualconfig.h"
#include "lumora/base/tools/zqiniread.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
// Two groups with two subgroups each; "*" matches any name.
int MatchPoiType(const char* szGroup, const char* szSubgroup, int32_t* pGroup, int32_t* pSubgroup)
{
    static const char* const aszGroups[] = {"food", "transport"};
    static const char* const aszSubgroups[] = {"a", "b"};
    for (int g = 0; g < 2; g++) {
        for (int s = 0; s < 2; s++) {
            if ((strcmp(szGroup, "*") == 0 || strcasecmp(szGroup, aszGroups[g]) == 0) &&
                (strcmp(szSubgroup, "*") == 0 || strcasecmp(szSubgroup, aszSubgroups[s]) == 0)) {
                *pGroup = g, *pSubgroup = s;
                return 1;
            }
        }
    }
    return 0;
}

void Probe(const VISUALCONFIG& style)
{
    for (int32_t nScale : {0, 999, 1000, 150000, 2147483646}) {
        if (const ZOOMSTYLE* z = style.FindZoomStyle(nScale)) {
            for (int c = 0; c < STYLE_CLASSES; c++)
                for (int f = 0; f < NUM_FOWS; f++)
                    z->GetLook(c, f);
        }
        if (const LABELSET* l = style.FindLabelSet(nScale)) {
            for (int c = 0; c < STYLE_CLASSES; c++)
                for (int k = 0; k < LABEL_KINDS; k++)
                    l->GetRoadLabel(&style, c, k * 7, k);
            for (int i = 0; i < l->lPoiStyles.GetCount(); i++)
                style.lPoiLabelStyles.Get(l->lPoiStyles[i]);
        }
    }
    style.FindShapeStyle("water");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    static const POITYPEMATCH types = {MatchPoiType};
    VisualConfigSetPoiTypes(&types);
    FuzzCatchFatalBegin();
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    std::unique_ptr<VISUALCONFIG> pStyle(new VISUALCONFIG);
    try {
        ZQINIREAD ini;
        VISUALCONFIG::RegisterSymbols(ini);
        ini.Parse(sText.c_str());
        pStyle->Load(ini);
        pStyle->ApplyColors(nullptr);
        Probe(*pStyle);
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    VisualConfigSetPoiTypes(nullptr);
    return 0;
}
