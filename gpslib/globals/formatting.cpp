/*
 * Turns query texts into words and turns distances, speeds, scale bars, durations and addresses
 * into display texts. Most unit-dependent functions read the setting from theState at the time of
 * the call, so it must exist by then; a few take the setting as an argument. Values are converted
 * and rounded in whole numbers where possible, then printed through a translated unit or a
 * translated format into buffers of FORMAT_TEXT_CHARS characters. FormatAddress may leave one cut
 * mark in its text, and EllipsizeText later uses that mark to decide which end of a long address
 * to keep.
 */
#include "gpslib/globals/formatting.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstring>
#include <string>

const double METRES_TO_YARDS = 1.0936;
const double FOOT_IN_METRES = 0.3048;
// 1 km/h = 0.6213712 mph, in whole numbers over a 64-bit product.
const uint64_t KMH_TO_MPH_NUMERATOR = 6213712;
const uint64_t KMH_TO_MPH_DENOMINATOR = 10000000;

static bool IsSeparator(char16_t c, const char16_t* pSeparators)
{
    // Without separators nothing splits, so the whole text becomes one word.
    return pSeparators && ZQStrChrW(pSeparators, c) != nullptr;
}

textlistof<char16_t>* SplitQueryWords(const char16_t* pText, const char16_t* pSeparators)
{
    // A null text still yields a list, an empty one. The list is newly made and passes to the
    // caller.
    textlistof<char16_t>* pWords = new textlistof<char16_t>;
    if (!pText)
        return pWords;
    char16_t aWord[QUERY_WORD_CHARS + 1];
    int nLength = 0;
    // The loop has no end test because the terminator acts as a last separator: the word before it
    // is stored first, then the function returns.
    for (const char16_t* p = pText;; p++) {
        if (*p && !IsSeparator(*p, pSeparators)) {
            // Characters beyond the limit are dropped and do not start a new word.
            if (nLength < QUERY_WORD_CHARS)
                aWord[nLength++] = ZQCharLowerW(*p);
            continue;
        }
        // Separators in a row, or at either end, produce no empty words.
        if (nLength > 0) {
            aWord[nLength] = 0;
            pWords->Add(WStrDup(aWord));
            nLength = 0;
        }
        if (!*p)
            return pWords;
    }
}

// ---- Units -----------------------------------------------------------------------------------

[[noreturn]] static void BadUnitSetting()
{
    // Declared noreturn, so the functions that end with this call need no return value after it.
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"FALSE", nullptr, nullptr);
}

int GetUnitSetting()
{
    return theState->GetUnitType();
}

// Truncated toward zero; what does not fit 32 bits is the largest value.
static DWORD ToDword(double d)
{
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined.
    return d >= 4294967295.0 ? 0xFFFFFFFFu : d <= 0 ? 0 : DWORD(d);
}

static DWORD ToDword(uint64_t n)
{
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(n);
}

// Results are truncated, so going there and back loses a little: 100 km/h gives 62 mph, and 62 mph
// gives 99 km/h.
DWORD ConvertUnits(DWORD nValue, int nCode)
{
    switch (nCode) {
    case CONVERT_M_TO_YD:
        return ToDword(nValue * METRES_TO_YARDS);
    case CONVERT_YD_TO_M:
        return ToDword(nValue / METRES_TO_YARDS);
    case CONVERT_M_TO_FT:
        return ToDword(nValue / FOOT_IN_METRES);
    case CONVERT_FT_TO_M:
        return ToDword(nValue * FOOT_IN_METRES);
    case CONVERT_KMH_TO_MPH:
        // The largest 32-bit value times either factor stays far below the 64-bit limit, so the
        // product can't overflow before the division.
        return ToDword(uint64_t(nValue) * KMH_TO_MPH_NUMERATOR / KMH_TO_MPH_DENOMINATOR);
    case CONVERT_MPH_TO_KMH:
        return ToDword(uint64_t(nValue) * KMH_TO_MPH_DENOMINATOR / KMH_TO_MPH_NUMERATOR);
    case CONVERT_NONE:
        return nValue;
    }
    BadUnitSetting();
}

const char* GetUnitLabel(const char* szUnitKey)
{
    // Any setting other than the two imperial ones counts as metric here, whereas WriteDistance
    // treats an unknown one as fatal. The answer is an untranslated key, either the caller's own
    // pointer or a literal, so nobody frees it.
    int nSetting = GetUnitSetting();
    if (nSetting != UNITS_YARDS && nSetting != UNITS_FEET)
        return szUnitKey;
    if (strcmp(szUnitKey, "km") == 0)
        return "mi";
    if (strcmp(szUnitKey, "m") == 0)
        return nSetting == UNITS_YARDS ? "yd" : "ft";
    if (strcmp(szUnitKey, "kmh") == 0 || strcmp(szUnitKey, "km/h") == 0)
        return "mph";
    return szUnitKey;
}

// Steps of 1 below 100, of 10 below 1000 and of 50 above: 994 gives 990, 995 gives 1000, 1024
// gives 1000 and 1025 gives 1050. Negative values come back unchanged.
int RoundDistance(int nValue)
{
    if (nValue < 100)
        return nValue;
    if (nValue < 1000)
        return (nValue + 5) / 10 * 10;
    return (nValue + 25) / 50 * 50;
}

// ---- Distances -------------------------------------------------------------------------------

// A distance in one unit: the whole part, the decimals (0, 1 or 2 of them) and the unit key.
struct DISTANCEPARTS {
    int nWhole;
    int nFraction;
    int nDecimals;
    const char* szUnit;
};

static DISTANCEPARTS MetricParts(int m, bool bRounded)
{
    if (m < 2000)
        return {RoundDistance(m), 0, 0, "m"};
    // The same half step is added for the whole part and the decimal, so a carry reaches both:
    // 2449 m is 2.4, 2450 m is 2.5 and 2960 m is 3.0.
    if (m < 20000 && !bRounded)
        return {(m + 50) / 1000, (m + 50) / 100 % 10, 1, "km"};
    return {(m + 500) / 1000, 0, 0, "km"};
}

static DISTANCEPARTS YardParts(int m, bool bRounded)
{
    int y = int(m * METRES_TO_YARDS);
    // Miles start at 1750 yards because the 10 added below lifts that to 1760, so the first value
    // shown is 1.00 mi.
    if (y < 1750)
        return {RoundDistance(y), 0, 0, "yd"};
    // A hundredth of a mile is 17.6 yards, hence the scaling by ten: 2640 yards gives 26500 / 176
    // = 150, shown as 1.50.
    if (y < 3520)
        return {(y + 10) / 1760, (y * 10 + 100) / 176 % 100, 2, "mi"};
    if (y < 35200 && !bRounded)
        return {(y + 80) / 1760, (y + 80) / 176 % 10, 1, "mi"};
    return {(y + 880) / 1760, 0, 0, "mi"};
}

static DISTANCEPARTS FeetParts(int m, bool bRounded)
{
    int f = int(m / FOOT_IN_METRES);
    // Unlike yards, feet give way to miles well below one mile: 1001 ft is shown as 0.19 mi.
    if (f <= 1000)
        return {RoundDistance(f), 0, 0, "ft"};
    if (f < 10560) {
        int nHundredths = (f * 100 + 2640) / 5280; // to the nearest hundredth of a mile
        return {nHundredths / 100, nHundredths % 100, 2, "mi"};
    }
    if (f < 105600 && !bRounded)
        return {(f + 264) / 5280, (f + 264) / 528 % 10, 1, "mi"};
    return {(f + 2640) / 5280, 0, 0, "mi"};
}

static void WriteDistance(int nMetres, char16_t* pOut, char16_t* pUnitOut, int bNumberOnly,
                          bool bRounded)
{
    DISTANCEPARTS parts = {};
    switch (GetUnitSetting()) {
    case UNITS_METRIC:
        parts = MetricParts(nMetres, bRounded);
        break;
    case UNITS_YARDS:
        parts = YardParts(nMetres, bRounded);
        break;
    case UNITS_FEET:
        parts = FeetParts(nMetres, bRounded);
        break;
    default:
        BadUnitSetting();
    }
    const char16_t* pUnit = theDictionary.Translate(parts.szUnit);
    // The unit is handed out even with bNumberOnly, so a caller can draw number and unit apart.
    if (pUnitOut)
        ZQStrCpyNW(pUnitOut, FORMAT_TEXT_CHARS, pUnit);
    const char16_t* pShown = bNumberOnly ? u"" : pUnit;
    if (parts.nDecimals == 2)
        ZQSNPrintfW(pOut, FORMAT_TEXT_CHARS, u"%d.%02d%s", parts.nWhole, parts.nFraction, pShown);
    else if (parts.nDecimals == 1)
        ZQSNPrintfW(pOut, FORMAT_TEXT_CHARS, u"%d.%01d%s", parts.nWhole, parts.nFraction, pShown);
    else
        ZQSNPrintfW(pOut, FORMAT_TEXT_CHARS, u"%d%s", parts.nWhole, pShown);
}

void FormatDistance(int nMetres, char16_t* pOut, char16_t* pUnitOut, int bNumberOnly)
{
    WriteDistance(nMetres, pOut, pUnitOut, bNumberOnly, false);
}

void FormatDistanceRounded(int nMetres, char16_t* pOut, char16_t* pUnitOut, int bNumberOnly)
{
    WriteDistance(nMetres, pOut, pUnitOut, bNumberOnly, true);
}

static char16_t* OutputBuffer(char16_t* pOut)
{
    if (pOut)
        return pOut;
    // The caller must free this buffer. It starts empty so that a function that writes nothing, as
    // FormatDistanceLong does for an unknown setting, still returns a valid text.
    pOut = static_cast<char16_t*>(ZQMalloc(FORMAT_TEXT_CHARS * sizeof(char16_t)));
    pOut[0] = 0;
    return pOut;
}

template <class... ARGS>
static void WriteTranslated(char16_t* pOut, const char* szKey, ARGS... args)
{
    // The key doubles as the printf format, so the arguments must match its conversions in number,
    // order and type.
    ZQSNPrintfW(pOut, FORMAT_TEXT_CHARS, GetTranslatedFormat(szKey).GetChars(), args...);
}

char16_t* FormatDistanceLong(int nSetting, int nMetres, char16_t* pOut)
{
    pOut = OutputBuffer(pOut);
    if (nSetting == UNITS_YARDS) {
        // In 32 bits the product would overflow from about 196 km on. For 2000 m, y is 2187, shown
        // as 1 mi 427 yd.
        int y = int(int64_t(nMetres) * 10936 / 10000);
        if (y >= 1760)
            WriteTranslated(pOut, "%d mi %d yd", y / 1760, y % 1760);
        else
            WriteTranslated(pOut, "%d yd", y);
    } else if (nSetting == UNITS_METRIC) {
        if (nMetres > 1998)
            WriteTranslated(pOut, "%d km %d m", nMetres / 1000, nMetres % 1000);
        else if (nMetres <= 100)
            WriteTranslated(pOut, "%5.2lf m", double(nMetres));
        else
            WriteTranslated(pOut, "%d m", nMetres);
    } else if (nSetting == UNITS_FEET) {
        int f = int(int64_t(nMetres) * 10000 / 3048);
        if (f >= 5280)
            WriteTranslated(pOut, "%d mi %d ft", f / 5280, f % 5280);
        else
            WriteTranslated(pOut, "%d ft", f);
    }
    return pOut;
}

// ---- Speeds ----------------------------------------------------------------------------------

static bool IsImperial(int nSetting)
{
    if (nSetting == UNITS_YARDS || nSetting == UNITS_FEET)
        return true;
    if (nSetting != UNITS_METRIC)
        BadUnitSetting();
    return false;
}

char16_t* FormatSpeedValue(int nSetting, int nKmh, char16_t* pOut)
{
    pOut = OutputBuffer(pOut);
    int nShown = IsImperial(nSetting) ? int(ConvertUnits(DWORD(nKmh), CONVERT_KMH_TO_MPH)) : nKmh;
    ZQSNPrintfW(pOut, FORMAT_TEXT_CHARS, u"%d", nShown);
    return pOut;
}

char16_t* FormatSpeed(int nSetting, int nHundredthsKmh, char16_t* pOut)
{
    pOut = OutputBuffer(pOut);
    if (IsImperial(nSetting)) {
        // Converting the hundredths rather than whole km/h keeps the decimals: 5000 becomes 3106,
        // shown as 31.06 mph.
        int n = int(int64_t(nHundredthsKmh) * KMH_TO_MPH_NUMERATOR / KMH_TO_MPH_DENOMINATOR);
        WriteTranslated(pOut, "%d.%02d mph", n / 100, n % 100);
    } else {
        WriteTranslated(pOut, "%d.%02d km/h", nHundredthsKmh / 100, nHundredthsKmh % 100);
    }
    return pOut;
}

SPEEDVALUE SPEEDVALUE::FromKmh(double dKmh)
{
    SPEEDVALUE v;
    // The small addend undoes binary error before the truncation: 0.29 * 100 comes out just below
    // 29 and would otherwise be stored as 28.
    v.nValue = int32_t(dKmh * 100 + 0.0001);
    return v;
}

SPEEDVALUE SPEEDVALUE::FromDistance(double dMetres, double dSeconds)
{
    SPEEDVALUE v;
    // 3.6 turns m/s into km/h and 100 makes hundredths: 100 m in 10 s gives 3600, which is 36.00
    // km/h. dSeconds must not be 0, as the quotient would then fit no int32_t.
    v.nValue = int32_t(dMetres * 360 / dSeconds);
    return v;
}

char16_t* SPEEDVALUE::Format(char16_t* pOut) const
{
    return FormatSpeed(GetUnitSetting(), nValue, pOut);
}

char16_t* DISTANCEVALUE::Format(char16_t* pOut) const
{
    return FormatDistanceLong(GetUnitSetting(), int(dMetres), pOut);
}

// ---- Scale bar -------------------------------------------------------------------------------

static int ScaleStep(int x)
{
    static const int anSteps[] = {1,     2,      5,      10,     25,      50,      100,
                                  250,   500,    1000,   2500,   5000,    10000,   25000,
                                  50000, 100000, 250000, 500000, 1000000, 2000000, 4000000};
    // The answer for an x below 1, which happens when a distance rounds to 0 km or 0 miles.
    // Otherwise the largest step not above x wins, so 30 gives 25.
    int nStep = 1;
    for (int s : anSteps) {
        if (s <= x)
            nStep = s;
    }
    return nStep;
}

static void WriteScaleLabels(const char* szFormat, int g, char16_t* pLabel, char16_t* pDouble)
{
    WriteTranslated(pLabel, szFormat, g);
    WriteTranslated(pDouble, szFormat, 2 * g);
}

// The two labels stand for g and 2 * g, and pLength gets the length of the second one in metres
// whatever the unit. In metric, d = 300 below the limit gives 250m, 500m and a length of 500.
void FormatScaleBar(int d, int* pLength, char16_t* pLabel, char16_t* pDoubleLabel, int nLimit)
{
    switch (GetUnitSetting()) {
    case UNITS_METRIC: {
        if (d < nLimit) {
            int g = ScaleStep(d);
            WriteScaleLabels("%dm", g, pLabel, pDoubleLabel);
            *pLength = 2 * g;
            return;
        }
        int g = ScaleStep((d + 500) / 1000);
        if (g == 2) { // 2 km and 4 km read worse than 2.5 km and 5 km
            const char16_t* pKm = theDictionary.Translate("km");
            ZQSNPrintfW(pLabel, FORMAT_TEXT_CHARS, u"2.5%s", pKm);
            ZQSNPrintfW(pDoubleLabel, FORMAT_TEXT_CHARS, u"5%s", pKm);
            *pLength = 5000;
            return;
        }
        WriteScaleLabels("%dkm", g, pLabel, pDoubleLabel);
        *pLength = g * 2000;
        return;
    }
    case UNITS_YARDS: {
        int y = int(d * METRES_TO_YARDS);
        // The small unit lasts up to twice nLimit metres here, not up to nLimit as in metric.
        if (y < int(2.0 * nLimit * METRES_TO_YARDS)) {
            int g = ScaleStep(y);
            WriteScaleLabels("%dyd", g, pLabel, pDoubleLabel);
            *pLength = int(ConvertUnits(DWORD(g * 2), CONVERT_YD_TO_M));
            return;
        }
        int g = ScaleStep((y + 880) / 1760);
        WriteScaleLabels("%dmi", g, pLabel, pDoubleLabel);
        *pLength = int(ConvertUnits(DWORD(g) * 3520, CONVERT_YD_TO_M));
        return;
    }
    case UNITS_FEET: {
        int f = int(d / FOOT_IN_METRES);
        if (f < int(2.0 * nLimit / FOOT_IN_METRES)) {
            int g = ScaleStep(f);
            WriteScaleLabels("%dft", g, pLabel, pDoubleLabel);
            *pLength = int(ConvertUnits(DWORD(g * 2), CONVERT_FT_TO_M));
            return;
        }
        int g = ScaleStep((f + 2641) / 5280);
        WriteScaleLabels("%dmi", g, pLabel, pDoubleLabel);
        *pLength = int(ConvertUnits(DWORD(g) * 10560, CONVERT_FT_TO_M));
        return;
    }
    }
    // The cases above all return, so just an unknown setting gets here.
    BadUnitSetting();
}

// ---- Durations -------------------------------------------------------------------------------

void FormatDuration(int nSeconds, char16_t* pOut)
{
    // From an hour on the seconds are rounded into the minutes, with 30 added on both sides so
    // that the carry reaches the hours: 7175 s gives 2:00hr, not 1:60hr.
    if (nSeconds < 60)
        WriteTranslated(pOut, "%dsec", nSeconds);
    else if (nSeconds < 3600)
        WriteTranslated(pOut, "%d:%02dmin", nSeconds / 60, nSeconds % 60);
    else
        WriteTranslated(pOut, "%d:%02dhr", (nSeconds + 30) / 3600, (nSeconds + 30) / 60 % 60);
}

void FormatTimeSpan(int nSeconds, char16_t* pOut)
{
    if (nSeconds < 3600)
        ZQSNPrintfW(pOut, FORMAT_TEXT_CHARS, u"0:%02d:%02d", nSeconds / 60, nSeconds % 60);
    else
        ZQSNPrintfW(pOut, FORMAT_TEXT_CHARS, u"%d:%02d:%02d", nSeconds / 3600, nSeconds / 60 % 60,
                    nSeconds % 60);
}

// ---- Addresses -------------------------------------------------------------------------------

static void RemoveAll(std::u16string& s, const std::u16string& sWhat)
{
    // sWhat must not be empty, or the search would succeed for ever.
    for (size_t n = s.find(sWhat); n != std::u16string::npos; n = s.find(sWhat, n))
        s.erase(n, sWhat.size());
}

// Replaces until none is left (so "   " becomes " ").
static void Collapse(std::u16string& s, const std::u16string& sFrom, const std::u16string& sTo)
{
    // Ends because the replacements used are shorter than what they replace; a sTo that contains
    // sFrom would loop for ever.
    for (size_t n = s.find(sFrom); n != std::u16string::npos; n = s.find(sFrom))
        s.replace(n, sFrom.size(), sTo);
}

// Puts the parts into the template in one pass, so that a part that happens to hold a
// placeholder stays as it is.
static std::u16string FillTemplate(const std::u16string& sTemplate,
                                   const char16_t* const apParts[6])
{
    // The order must match that of apParts in FormatAddress, as the index links the two.
    static const char16_t* const apNames[] = {u"$city$",        u"$street$",       u"$streettype$",
                                              u"$housenumber$", u"$cross_street$", u"$zip$"};
    std::u16string sOut;
    for (size_t i = 0; i < sTemplate.size();) {
        bool bPlaced = false;
        for (int n = 0; n < 6 && !bPlaced; n++) {
            std::u16string sName = apNames[n];
            if (sTemplate.compare(i, sName.size(), sName) != 0)
                continue;
            // A null part leaves nothing. Cut marks inside a part are dropped, so that just the
            // template's $e$ can create one; EllipsizeText asserts that there is no second.
            for (const char16_t* p = apParts[n]; p && *p; p++) {
                if (*p != ADDRESS_CUT_MARK)
                    sOut += *p;
            }
            i += sName.size();
            bPlaced = true;
        }
        if (bPlaced)
            continue;
        if (sTemplate.compare(i, 3, u"$e$") == 0) {
            sOut += ADDRESS_CUT_MARK;
            i += 3;
        } else {
            sOut += sTemplate[i++];
        }
    }
    return sOut;
}

char16_t* FormatAddress(const char16_t* pCity, const char16_t* pZip, const char16_t* pStreet,
                        const char16_t* pStreetType, const char16_t* pHouseNumber, char16_t* pOut,
                        int nOutChars, int nTemplate)
{
    static const char* const aszTemplates[] = {
        "$street$ $streettype$ $e$$housenumber$",
        "$street$ $streettype$ $e$$housenumber$, $city$ $zip$",
        "$street$ $streettype$ $e$$housenumber$\n$city$ $zip$",
        "$street$ $streettype$ $e$$housenumber$\n$city$",
        "$street$ $streettype$ X $cross_street$, $city$ $zip$",
        "$street$ $streettype$ X $cross_street$\n$city$ $zip$",
    };
    // For any other nTemplate the caller passes its own template in pOut. It is copied here,
    // before pOut is overwritten with the result.
    std::u16string sTemplate =
        nTemplate >= 0 && nTemplate <= 5 ? theDictionary.Translate(aszTemplates[nTemplate]) : pOut;
    // Punctuation is removed from the template rather than from the filled text, so a comma or an
    // X inside a city name survives.
    if (!pStreet && !pStreetType) {
        RemoveAll(sTemplate, u"$e$");
        if (!pHouseNumber) {
            RemoveAll(sTemplate, u"\n");
            RemoveAll(sTemplate, u",");
            RemoveAll(sTemplate, u"X");
        }
    }
    if (!pHouseNumber || !*pHouseNumber)
        RemoveAll(sTemplate, u"$housenumber$, ");
    // The house number fills two places: in the crossing templates the same argument is the name
    // of the cross street.
    const char16_t* const apParts[6] = {pCity,        pStreet,      pStreetType,
                                        pHouseNumber, pHouseNumber, pZip};
    std::u16string s = FillTemplate(sTemplate, apParts);
    Collapse(s, u" ,", u",");
    Collapse(s, u"  ", u" ");
    // If nothing but spaces and commas is left, the search answers npos and the whole text is
    // erased.
    s.erase(0, s.find_first_not_of(u" ,"));
    ZQStrCpyNW(pOut, size_t(nOutChars), s.c_str());
    return pOut;
}

// The result is the new length, except when a text that fits holds a mark: then the mark becomes a
// space and its index is returned. Text is rewritten just when it is longer than nLen, so the
// buffer is always large enough.
int EllipsizeText(char16_t* pText, int nLen)
{
    ZQASSERT(nLen > 4);
    int L = ZQStrLenW(pText);
    int ellipse_at = -1;
    for (int i = 0; i < L; i++) {
        if (pText[i] != ADDRESS_CUT_MARK)
            continue;
        ZQASSERT(ellipse_at == -1);
        ellipse_at = i;
    }
    int m = ellipse_at;
    if (L <= nLen) {
        if (m < 0)
            return L;
        pText[m] = ' ';
        return m;
    }
    if (m < 0) {
        pText[nLen - 3] = pText[nLen - 2] = pText[nLen - 1] = '.';
        pText[nLen] = 0;
        return nLen;
    }
    int t = L - m; // the mark and what follows it
    std::u16string sTail(pText + m + 1, size_t(t - 1));
    // The tail has t - 1 characters and the dots three, so this asks for room for at least one
    // character of the head too.
    if (t + 2 < nLen) {
        // With m = 17, t = 3 and nLen = 12, k is 7 and the result has 7 + 3 + 2 = 12 characters.
        // As L exceeds nLen, k stays below m and the mark is never copied.
        int k = m < nLen ? m - t - 2 : nLen - t - 2;
        if (k < 0)
            k = nLen - t - 2;
        std::u16string s = std::u16string(pText, size_t(k)) + u"..." + sTail;
        s.resize(std::min(s.size(), size_t(nLen)));
        ZQStrCpyW(pText, s.c_str());
        return int(s.size());
    }
    // The tail alone is too long, so its end is kept. It has at least nLen - 3 characters here, so
    // the subtraction can't wrap.
    std::u16string s = u"..." + sTail.substr(sTail.size() - size_t(nLen - 3));
    ZQStrCpyW(pText, s.c_str());
    return nLen;
}
