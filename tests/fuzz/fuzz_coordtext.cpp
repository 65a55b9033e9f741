// Degree texts typed by the user: any UTF-16 text, checked as each kind, parsed, and asked
// for its next mark; the first bytes also give a position to format in each format.
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/coordtext.h"
#include "lumora/platform/zqmemory.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (!theState)
        theState = new APPSTATE;
    std::u16string sText(nSize / 2, u'\0');
    if (nSize >= 2)
        memcpy(&sText[0], pData, sText.size() * 2);
    sText = sText.c_str(); // up to the first zero
    for (int nKind = 0; nKind <= 2; nKind++) {
        std::u16string s = sText;
        int bValid = IsValidCoordinateText(&s[0], nKind);
        if (s.size() != sText.size() || (bValid != 0 && bValid != 1))
            __builtin_trap();
    }
    (void)ParseCoordinateText(sText.c_str());
    char16_t* pMark = GetNextCoordinateMark(sText.c_str());
    if (!pMark || !pMark[0] || pMark[1])
        __builtin_trap();
    ZQFree(pMark);

    int32_t aCounts[2] = {0, 0};
    memcpy(aCounts, pData, nSize < sizeof aCounts ? nSize : sizeof aCounts);
    for (int nFormat = 0; nFormat <= 2; nFormat++) {
        APPSTATE::FindVariable("nGeoPosDisplayFormat")->SetInteger(nFormat);
        char16_t aLon[COORD_TEXT_CHARS], aLat[COORD_TEXT_CHARS], aBoth[COORD_POSITION_CHARS];
        FormatCoordinates(aCounts[0], aCounts[1], aLon, aLat);
        for (int nWhich = 1; nWhich <= 3; nWhich++) {
            int n = FormatPosition(GEOCOORD(aCounts[0], aCounts[1]), aBoth, nWhich);
            if (n < 0 || n >= COORD_POSITION_CHARS)
                __builtin_trap();
        }
    }
    return 0;
}
