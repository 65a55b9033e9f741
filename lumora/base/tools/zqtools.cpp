/*
 * Collects low-level helpers around a few file-wide variables. Giving up the reserve block sets
 * bMemoryLow; a later ZQCheckReserve sees the flag and runs ZQRestoreReserve, which sweeps the
 * stocks, purges the caches and allocates the block again. Sweep, purge and power log are reached
 * through function pointers that may be null, so this layer calls upward without depending on the
 * layers above. The text, number and path helpers keep no state apart from the base folder, and
 * those given a capacity cut their output to fit.
 */
#include "lumora/base/tools/zqtools.h"

#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int bMemoryLow = 0;

static void* pReserveBlock = nullptr; // from the C heap, so the engine allocator can use all
static int bBusy = 0;                 // the wait cursor is shown
static char16_t aBaseFolder[260] = u".\\";
static const size_t nReserveSize = 524288;

static void (*pfnThePowerLog)(const char*, const char*) = nullptr;
static void (*pfnThePurgeCaches)() = nullptr;
static void (*pfnTheStocksSweep)() = nullptr;

void ZQSetPowerLogHook(void (*pfnPowerLog)(const char* szText, const char* szArgument))
{
    pfnThePowerLog = pfnPowerLog;
}

void ZQSetPurgeCachesHook(void (*pfnPurgeCaches)())
{
    pfnThePurgeCaches = pfnPurgeCaches;
}

void ZQSetStocksSweepHook(void (*pfnSweep)())
{
    pfnTheStocksSweep = pfnSweep;
}

static void SweepStocks()
{
    if (pfnTheStocksSweep)
        pfnTheStocksSweep();
}

// ---- Engine state and queries -------------------------------------------------------------

int ZQGetFreeMemMB()
{
    // The shift divides by 1048576 and drops the rest: 1572864 gives 1.
    return int(ZQOSGetAvailableMemory() >> 20);
}

int ZQGetBatteryLevel()
{
    return 100;
}

void ZQKeepBackLightOnMIP(int nMode, int nReset)
{
    const char* szMode = nMode == 1 ? "ON" : nMode == 0 ? "DIM" : nMode == -1 ? "RESTORE" : "?";
    char szLine[96];
    snprintf(szLine, sizeof(szLine), "ZQKeepBackLightOnMIP(%d[%s], reset %d)", nMode, szMode,
             nReset);
    if (pfnThePowerLog)
        pfnThePowerLog(szLine, "");
}

// First match wins: 8 is listed twice, and its first entry counts.
struct KEYPAIR {
    int nCode;
    int nKey;
};
// The -1 pair ends the search loop and must stay last. Several codes may share one key: 82 and 197
// both give 7.
static const KEYPAIR aKeyTable[] = {
    {37, 0},   {39, 1},   {38, 2},   {40, 3},   {32, 4},   {27, 5},  {13, 6}, {197, 7},
    {82, 7},   {193, 8},  {194, 9},  {195, 10}, {196, 11}, {49, 8},  {50, 9}, {51, 10},
    {52, 11},  {68, 12},  {69, 13},  {77, 14},  {8, 15},   {66, 15}, {8, 15}, {117, 16},
    {221, 16}, {118, 17}, {219, 17}, {53, 18},  {54, 19},  {-1, -1},
};

int ZQTranslateKey(int nCode)
{
    for (const KEYPAIR* p = aKeyTable; p->nCode != -1; p++) {
        if (p->nCode == nCode)
            return p->nKey;
    }
    return nCode;
}

// ---- Memory reserve and busy cursor ------------------------------------------------------

void ZQReleaseReserve()
{
    bMemoryLow = 1;
    // The first call frees the block and leaves the sweep to ZQRestoreReserve. A further call
    // finds no block to give back, so it sweeps the stocks at once.
    if (pReserveBlock) {
        free(pReserveBlock);
        pReserveBlock = nullptr;
    } else {
        SweepStocks();
    }
}

// The wait cursor is still on when this returns; ZQSetBusyCursor(0) takes it back.
void ZQRestoreReserve()
{
    ZQSetBusyCursor(1);
    if (bMemoryLow) {
        SweepStocks();
        if (pfnThePurgeCaches)
            pfnThePurgeCaches();
        // Cleared after both hooks have run, so they still see the flag as 1.
        bMemoryLow = 0;
    }
    // Allocated after the purge, when the released memory can serve it. If malloc fails the
    // pointer stays null and the next ZQRestoreReserve tries again.
    if (!pReserveBlock)
        pReserveBlock = malloc(nReserveSize);
}

void ZQCheckReserve()
{
    if (bMemoryLow)
        ZQRestoreReserve();
}

int ZQIsReserveHeld()
{
    return pReserveBlock != nullptr;
}

void ZQSetBusyCursor(int bOn)
{
    // Only a change of state reaches the system. Calls do not nest: one call with 0 ends any
    // number of calls with 1.
    if (bOn && !bBusy) {
        bBusy = 1;
        ZQOSSetCursor(ZQOS_CURSOR_WAIT);
    } else if (!bOn && bBusy) {
        bBusy = 0;
        ZQOSSetCursor(ZQOS_CURSOR_ARROW);
    }
}

// ---- Conversions -------------------------------------------------------------------------

static size_t ToolsWideLength(const char16_t* p)
{
    size_t n = 0;
    while (p[n])
        n++;
    return n;
}

void ZQWideToNarrow(const char16_t* pSource, char* pDest)
{
    size_t i = 0;
    // The high byte is lost, so 0x0141 becomes 0x41, the letter A.
    for (; pSource[i]; i++)
        pDest[i] = char(pSource[i] & 0xFF);
    pDest[i] = 0;
}

char* ZQWideToNarrowDup(const char16_t* pSource)
{
    if (!pSource)
        return nullptr;
    char* pDest = static_cast<char*>(ZQMalloc(ToolsWideLength(pSource) + 1));
    if (pDest)
        ZQWideToNarrow(pSource, pDest);
    return pDest;
}

int ZQNarrowToWide(char16_t* pDest, const char* pSource)
{
    int i = 0;
    // The cast to BYTE matters where char is signed: byte 0xE9 must become 0x00E9, not 0xFFE9.
    for (; pSource[i]; i++)
        pDest[i] = char16_t(BYTE(pSource[i]));
    pDest[i] = 0;
    return i + 1;
}

char16_t* ZQNarrowToWideDup(const char* pSource)
{
    char16_t* pDest = static_cast<char16_t*>(ZQMalloc((strlen(pSource) + 1) * sizeof(char16_t)));
    if (pDest)
        ZQNarrowToWide(pDest, pSource);
    return pDest;
}

// ---- Replacement -------------------------------------------------------------------------

static bool MatchesAt(const char16_t* pSource, size_t nLeft, const char16_t* pPattern,
                      size_t nPattern)
{
    // The length test comes first, so memcmp never reads past the nLeft remaining characters.
    return nPattern <= nLeft && memcmp(pSource, pPattern, nPattern * sizeof(char16_t)) == 0;
}

int ZQStrReplaceInto(const char16_t* pSource, size_t nCount, char16_t* pDest, size_t nCapacity,
                     size_t* pOutLength, const char16_t* pPattern, const char16_t* pReplacement)
{
    size_t nOut = 0, nPattern = pPattern ? ToolsWideLength(pPattern) : 0;
    // A null replacement counts as empty, so matches are simply removed.
    size_t nReplacement = pReplacement ? ToolsWideLength(pReplacement) : 0;
    int nReplaced = 0;
    if (pOutLength)
        *pOutLength = 0;
    if (!pDest || nCapacity == 0)
        return 0;
    for (size_t i = 0; i < nCount;) {
        if (nPattern && MatchesAt(pSource + i, nCount - i, pPattern, nPattern)) {
            // One place stays reserved for the terminator. With capacity 6, replacing "a" by "xyz"
            // in "aab" writes the first "xyz"; the second would need 6 characters where 5 are
            // allowed, so the result is "xyz" with one replacement.
            if (nOut + nReplacement > nCapacity - 1)
                break; // the rest does not fit: cut here
            memcpy(pDest + nOut, pReplacement, nReplacement * sizeof(char16_t));
            nOut += nReplacement;
            // The search goes on behind the match in the source and never looks at the inserted
            // text, so replacing "a" by "aa" ends.
            i += nPattern;
            nReplaced++;
            continue;
        }
        if (nOut + 1 > nCapacity - 1)
            break;
        pDest[nOut++] = pSource[i++];
    }
    pDest[nOut] = 0;
    if (pOutLength)
        *pOutLength = nOut;
    return nReplaced;
}

int ZQStrReplaceW(char16_t* pText, size_t nCapacity, const char16_t* pPattern,
                  const char16_t* pReplacement)
{
    if (!pText || nCapacity == 0 || !pPattern || !*pPattern)
        return 0;
    // The text never reaches past its own buffer, even when it lacks its terminator.
    size_t nLength = 0;
    while (nLength < nCapacity - 1 && pText[nLength])
        nLength++;
    // The result is built in a second buffer because the worker needs source and destination
    // apart. When the allocation fails the text stays as it was.
    char16_t* pWork = static_cast<char16_t*>(ZQMalloc(nCapacity * sizeof(char16_t)));
    if (!pWork)
        return 0;
    size_t nOut = 0;
    int nReplaced =
        ZQStrReplaceInto(pText, nLength, pWork, nCapacity, &nOut, pPattern, pReplacement);
    // nOut is at most nCapacity - 1, so the copy with its terminator fits the caller's buffer.
    memcpy(pText, pWork, (nOut + 1) * sizeof(char16_t));
    ZQFree(pWork);
    return nReplaced;
}

// ---- Decimal text to fixed point ---------------------------------------------------------

// Keeps value x 65536 inside 64 bits.
static const int64_t nAccumulatorLimit = 100000000000000LL; // 10^14
static const int32_t aPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Collects all digits as one integer, scales it by 65536 and then divides by the power of ten for
// the point. "12.5" gives 125 with a shift of 1: 125 * 65536 / 10 = 819200, which is 12.5 in
// 16.16. Null or empty text gives 0.
template <typename CHAR> static int32_t StrToFixed(const CHAR* pText)
{
    int64_t nValue = 0;
    bool bNegative = false;
    long nLastDigit = -1, nPoint = -1;
    int nDecimals = 0; // digits taken after the point
    for (long i = 0; pText && pText[i]; i++) {
        CHAR c = pText[i];
        if (c >= '0' && c <= '9') {
            if (nPoint >= 0 && nDecimals == 6)
                continue; // finer than the format can hold
            nValue = nValue * 10 + (c - '0');
            // Clamping after each digit also keeps the next multiplication by ten from
            // overflowing.
            if (nValue > nAccumulatorLimit)
                nValue = nAccumulatorLimit;
            if (nPoint >= 0)
                nDecimals++;
            // Decimals skipped above do not reach this line, so they do not enlarge the shift.
            nLastDigit = i;
        } else if (c == '.') {
            // A later point replaces the earlier one while the digits stay: "1.2.3" collects 123
            // and yields 12.3.
            nPoint = i;
            nDecimals = 0;
        } else if (c == '-') {
            bNegative = true;
        }
    }
    int64_t nFixed = (bNegative ? -nValue : nValue) * 65536;
    if (nPoint >= 0) {
        long nShift = nLastDigit - nPoint; // a point after the last digit divides by nothing
        nFixed /= aPowersOfTen[nShift < 0 ? 0 : nShift > 6 ? 6 : nShift];
    }
    // Only the low 32 bits are kept, so whole parts from 32768 wrap: "40000" comes out as -25536
    // in 16.16.
    return int32_t(uint32_t(uint64_t(nFixed)));
}

int32_t ZQStrToFixed(const char* szText)
{
    return StrToFixed(szText);
}

int32_t ZQStrToFixedW(const char16_t* pText)
{
    return StrToFixed(pText);
}

// ---- Paths -------------------------------------------------------------------------------

static void Append(char16_t* pOut, size_t nCapacity, size_t& nAt, const char16_t* pText)
{
    for (; pText && *pText && nAt + 1 < nCapacity; pText++)
        pOut[nAt++] = *pText;
    pOut[nAt] = 0;
}

char16_t* ZQMakePath(const char16_t* pName, const char16_t* pFolder, char16_t* pOut,
                     size_t nCapacity)
{
    if (!pOut || nCapacity == 0)
        return pOut;
    size_t nAt = 0;
    pOut[0] = 0;
    if (pFolder) {
        Append(pOut, nCapacity, nAt, pFolder);
        Append(pOut, nCapacity, nAt, u"\\");
    }
    Append(pOut, nCapacity, nAt, pName);
    return pOut;
}

void ZQSetBaseFolder(const char16_t* pPath)
{
    const size_t nCapacity = sizeof(aBaseFolder) / sizeof(aBaseFolder[0]);
    size_t nAt = 0;
    aBaseFolder[0] = 0;
    // At most 258 characters are taken, so the backslash and the terminator still fit into the
    // 260.
    Append(aBaseFolder, nCapacity - 1, nAt, pPath); // room for the closing backslash
    // The test for 0 must come first, since nAt - 1 would otherwise index before the array. A null
    // or empty path gives a lone backslash.
    if (nAt == 0 || aBaseFolder[nAt - 1] != u'\\')
        Append(aBaseFolder, nCapacity, nAt, u"\\");
}

const char16_t* ZQGetBaseFolder()
{
    return aBaseFolder;
}
