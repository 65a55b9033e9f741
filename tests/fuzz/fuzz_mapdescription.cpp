// A map file's description text, as a map maker wrote it: any bytes up to the first zero,
// parsed into its two lines, picture name and further lines, and made into a map list row
// with a country name long enough to cut it.
#include "gpslib/visuals/model/mapfilelistmodels.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    sText = sText.c_str(); // up to the first zero
    PoiInfoText info;
    info.Parse(sText.c_str());
    if (!info.pText || ZQStrLenW(info.pText) >= PoiInfoText::HEAD_CHARS)
        __builtin_trap();
    if (ZQStrLenW(info.aMarker) >= PoiInfoText::MARKER_CHARS)
        __builtin_trap();
    if (info.pTail && ZQStrLenW(info.pTail) >= PoiInfoText::WORK_CHARS)
        __builtin_trap();
    info.Parse(sText.c_str()); // a second parse frees the first
    info.Free();
    std::u16string sCountry(600, u'Y');
    char16_t aRow[MAPFILELISTMODEL::TEXT_CHARS + 1];
    aRow[MAPFILELISTMODEL::TEXT_CHARS] = u'!';
    MAPFILELISTMODEL::RowText(sText.c_str(), sCountry.c_str(), aRow, MAPFILELISTMODEL::TEXT_CHARS);
    if (aRow[MAPFILELISTMODEL::TEXT_CHARS] != u'!' ||
        ZQStrLenW(aRow) >= MAPFILELISTMODEL::TEXT_CHARS)
        __builtin_trap();
    return 0;
}
