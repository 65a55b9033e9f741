// Colour files ("daycolor.ini", "nightcolor.ini" and the "color.ini" of a user's colour
// scheme): the input is read as a colour file through the file system. Reading never ends
// the program; the lookups answer, and a set that names files outside their folders is
// found lacking rather than used.
#include "gpslib/geodb/colorprofile.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    FuzzStartEngine();
    FuzzPutFile("fuzzcolor.ini", pData, nSize);
    COLORPROFILE set;
    set.Read("fuzzcolor.ini");
    for (const char* szName : aszProfileColorNames) {
        set.GetColor(szName);
        set.GetColorAttribute(szName);
    }
    for (int c = 0; c < 256; c++)
        set.GetColorByKey(char(c));
    set.FindMissing({"tahoma", set.sUserPoiFont}, {"poi", "__bmp_sky"});
    for (int i = 0; i < set.lIcons.GetCount(); i++)
        set.FindIcon(set.lIcons[i]->sName.c_str());
    return 0;
}
