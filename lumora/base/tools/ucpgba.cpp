#include "lumora/base/tools/ucpgba.h"

#include "lumora/base/tools/ucdata.h"
#include "lumora/platform/zqmemory.h"

// The reordering splits the text into collections of left-to-right and right-to-left
// characters by their bidi classes, cuts each right-to-left collection into right-to-left
// runs (reversed and mirrored) and number runs (kept in reading order), and links the runs
// in visual order. Every character of the range ends up in exactly one run: a character
// of no class the collections know (controls, unassigned code points, marks the Arabic
// sets leave out) joins the run being collected, so every pass moves forward.

namespace
{

// Pairs of mirror images; a character not listed is its own mirror.
const WORD aMirrorPairs[][2] = {
    {0x0028, 0x0029}, {0x003C, 0x003E}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x00AB, 0x00BB},
    {0x2039, 0x203A}, {0x2045, 0x2046}, {0x207D, 0x207E}, {0x208D, 0x208E}, {0x2208, 0x220B},
    {0x2209, 0x220C}, {0x220A, 0x220D}, {0x2215, 0x29F5}, {0x223C, 0x223D}, {0x2243, 0x22CD},
    {0x2252, 0x2253}, {0x2254, 0x2255}, {0x2264, 0x2265}, {0x2266, 0x2267}, {0x2268, 0x2269},
    {0x226A, 0x226B}, {0x226E, 0x226F}, {0x2270, 0x2271}, {0x2272, 0x2273}, {0x2274, 0x2275},
    {0x2276, 0x2277}, {0x2278, 0x2279}, {0x227A, 0x227B}, {0x227C, 0x227D}, {0x227E, 0x227F},
    {0x2280, 0x2281}, {0x2282, 0x2283}, {0x2284, 0x2285}, {0x2286, 0x2287}, {0x2288, 0x2289},
    {0x228A, 0x228B}, {0x228F, 0x2290}, {0x2291, 0x2292}, {0x2298, 0x29B8}, {0x22A2, 0x22A3},
    {0x22A6, 0x2ADE}, {0x22A8, 0x2AE4}, {0x22A9, 0x2AE3}, {0x22AB, 0x2AE5}, {0x22B0, 0x22B1},
    {0x22B2, 0x22B3}, {0x22B4, 0x22B5}, {0x22B6, 0x22B7}, {0x22C9, 0x22CA}, {0x22CB, 0x22CC},
    {0x22D0, 0x22D1}, {0x22D6, 0x22D7}, {0x22D8, 0x22D9}, {0x22DA, 0x22DB}, {0x22DC, 0x22DD},
    {0x22DE, 0x22DF}, {0x22E0, 0x22E1}, {0x22E2, 0x22E3}, {0x22E4, 0x22E5}, {0x22E6, 0x22E7},
    {0x22E8, 0x22E9}, {0x22EA, 0x22EB}, {0x22EC, 0x22ED}, {0x22F0, 0x22F1}, {0x22F2, 0x22FA},
    {0x22F3, 0x22FB}, {0x22F4, 0x22FC}, {0x22F6, 0x22FD}, {0x22F7, 0x22FE}, {0x2308, 0x2309},
    {0x230A, 0x230B}, {0x2329, 0x232A}, {0x2768, 0x2769}, {0x276A, 0x276B}, {0x276C, 0x276D},
    {0x276E, 0x276F}, {0x2770, 0x2771}, {0x2772, 0x2773}, {0x2774, 0x2775}, {0x27C3, 0x27C4},
    {0x27C5, 0x27C6}, {0x27D5, 0x27D6}, {0x27DD, 0x27DE}, {0x27E2, 0x27E3}, {0x27E4, 0x27E5},
    {0x27E6, 0x27E7}, {0x27E8, 0x27E9}, {0x27EA, 0x27EB}, {0x2983, 0x2984}, {0x2985, 0x2986},
    {0x2987, 0x2988}, {0x2989, 0x298A}, {0x298B, 0x298C}, {0x298D, 0x2990}, {0x298E, 0x298F},
    {0x2991, 0x2992}, {0x2993, 0x2994}, {0x2995, 0x2996}, {0x2997, 0x2998}, {0x29C0, 0x29C1},
    {0x29C4, 0x29C5}, {0x29CF, 0x29D0}, {0x29D1, 0x29D2}, {0x29D4, 0x29D5}, {0x29D8, 0x29D9},
    {0x29DA, 0x29DB}, {0x29F8, 0x29F9}, {0x29FC, 0x29FD}, {0x2A2B, 0x2A2C}, {0x2A2D, 0x2A2E},
    {0x2A34, 0x2A35}, {0x2A3C, 0x2A3D}, {0x2A64, 0x2A65}, {0x2A79, 0x2A7A}, {0x2A7D, 0x2A7E},
    {0x2A7F, 0x2A80}, {0x2A81, 0x2A82}, {0x2A83, 0x2A84}, {0x2A8B, 0x2A8C}, {0x2A91, 0x2A92},
    {0x2A93, 0x2A94}, {0x2A95, 0x2A96}, {0x2A97, 0x2A98}, {0x2A99, 0x2A9A}, {0x2A9B, 0x2A9C},
    {0x2AA1, 0x2AA2}, {0x2AA6, 0x2AA7}, {0x2AA8, 0x2AA9}, {0x2AAA, 0x2AAB}, {0x2AAC, 0x2AAD},
    {0x2AAF, 0x2AB0}, {0x2AB3, 0x2AB4}, {0x2ABB, 0x2ABC}, {0x2ABD, 0x2ABE}, {0x2ABF, 0x2AC0},
    {0x2AC1, 0x2AC2}, {0x2AC3, 0x2AC4}, {0x2AC5, 0x2AC6}, {0x2ACD, 0x2ACE}, {0x2ACF, 0x2AD0},
    {0x2AD1, 0x2AD2}, {0x2AD3, 0x2AD4}, {0x2AD5, 0x2AD6}, {0x2AEC, 0x2AED}, {0x2AF7, 0x2AF8},
    {0x2AF9, 0x2AFA}, {0x2E02, 0x2E03}, {0x2E04, 0x2E05}, {0x2E09, 0x2E0A}, {0x2E0C, 0x2E0D},
    {0x2E1C, 0x2E1D}, {0x3008, 0x3009}, {0x300A, 0x300B}, {0x300C, 0x300D}, {0x300E, 0x300F},
    {0x3010, 0x3011}, {0x3014, 0x3015}, {0x3016, 0x3017}, {0x3018, 0x3019}, {0x301A, 0x301B},
    {0xFF08, 0xFF09}, {0xFF1C, 0xFF1E}, {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF5D}, {0xFF5F, 0xFF60},
    {0xFF62, 0xFF63},
};

// A set of properties: one pair of masks for the property tests.
struct BIDISET {
    DWORD nMask1, nMask2;
};

const BIDISET SET_STRONG = {0x30000000, 0x20000};
const BIDISET SET_STRONG_RTL = {0x20000000, 0x20000};
const BIDISET SET_LEFT_RUN = {0xD0400001, 0x7D};
const BIDISET SET_LEFT_ANCHOR = {0x50400001, 0x1};
const BIDISET SET_RIGHT_RUN = {0xE0400001, 0x2007F};
const BIDISET SET_RIGHT_ANCHOR = {0x60400001, 0x20003};
const BIDISET SET_ARABIC_START = {0, 0x20002};
const BIDISET SET_RTL_PART_ARABIC = {0xA0000000, 0x2007C};
const BIDISET SET_RTL_PART_PLAIN = {0x20000000, 0x20038};
const BIDISET SET_NUMBER_PART_ARABIC = {0x40000008, 0x2};
const BIDISET SET_NUMBER_PART_PLAIN = {0xC0000001, 0x43};
const BIDISET SET_WEAK_PART = {0xC0000000, 0x7};
const DWORD STRONG_RTL_BIT = DWORD(1) << UC_STRONG_RTL; // Hebrew letters end an Arabic stretch

bool InSet(DWORD c, const BIDISET& set)
{
    return UcHasProperty(c, set.nMask1, set.nMask2);
}

bool Matched(DWORD nMatch1, DWORD nMatch2, const BIDISET& set)
{
    return (nMatch1 & set.nMask1) || (nMatch2 & set.nMask2);
}

bool IsDigit(DWORD c)
{
    return UcRangeContains(c, UC_DECIMAL_DIGIT);
}

// Links a run into the visual list: after pAfter, or at the front when pAfter is null.
void InsertVisual(BIDISTRING* s, BIDIRUN* pRun, BIDIRUN* pAfter)
{
    BIDIRUN* pNext = pAfter ? pAfter->pVisualNext : s->pVisualFirst;
    pRun->pVisualPrev = pAfter;
    pRun->pVisualNext = pNext;
    if (pAfter)
        pAfter->pVisualNext = pRun;
    else
        s->pVisualFirst = pRun;
    if (pNext)
        pNext->pVisualPrev = pRun;
    else
        s->pVisualLast = pRun;
}

// Makes a run over source[nStart..nEnd) and appends it to the logical list.
BIDIRUN* BidiAddRun(BIDISTRING* s, int nStart, int nEnd, int nDirection)
{
    BIDIRUN* pRun = static_cast<BIDIRUN*>(ZQCalloc(1, sizeof(BIDIRUN)));
    if (!pRun)
        return nullptr;
    int nLength = nEnd - nStart;
    pRun->pChars = static_cast<DWORD*>(ZQMalloc(2 * sizeof(DWORD) * size_t(nLength)));
    if (!pRun->pChars) {
        ZQFree(pRun);
        return nullptr;
    }
    pRun->pPositions = pRun->pChars + nLength;
    pRun->nDirection = nDirection;
    pRun->nCursor = -1;
    pRun->pSource = s->pSource;
    pRun->nStart = nStart;
    pRun->nEnd = nEnd;
    for (int k = 0; k < nLength; k++) {
        int nSource = nDirection == BIDI_RTL ? nEnd - 1 - k : nStart + k;
        DWORD c = s->pSource[nSource];
        pRun->pChars[k] = nDirection == BIDI_RTL ? BidiMirror(c) : c;
        pRun->pPositions[k] = DWORD(nSource);
    }
    pRun->pLogicalPrev = s->pLogicalLast;
    if (s->pLogicalLast)
        s->pLogicalLast->pLogicalNext = pRun;
    else
        s->pLogicalFirst = pRun;
    s->pLogicalLast = pRun;
    return pRun;
}

bool BidiAddLtrSegment(BIDISTRING* s, int nStart, int nEnd)
{
    BIDIRUN* pRun = BidiAddRun(s, nStart, nEnd, BIDI_LTR);
    if (!pRun)
        return false;
    InsertVisual(s, pRun, s->nDirection == BIDI_LTR ? s->pVisualLast : nullptr);
    return true;
}

// The parts a right-to-left collection is cut into.
struct RTLPARTS {
    const BIDISET* pRtl;
    const BIDISET* pNumber;
};

// Characters of no part join the right-to-left run, so the cutting always moves on.
bool InRtlPart(DWORD c, const RTLPARTS& parts)
{
    return InSet(c, *parts.pRtl) || (!InSet(c, *parts.pNumber) && !InSet(c, SET_WEAK_PART));
}

// Extends j over the number part and over single separators between two digits.
int ExtendNumber(const DWORD* src, int i, int j, int nEnd, const RTLPARTS& parts)
{
    while (j < nEnd && InSet(src[j], *parts.pNumber))
        j++;
    while (j != i && j + 1 < nEnd && UcRangeContains(src[j], UC_COMMON_SEPARATOR) &&
           IsDigit(src[j - 1]) && IsDigit(src[j + 1])) {
        j++;
        while (j < nEnd && InSet(src[j], *parts.pNumber))
            j++;
    }
    return j;
}

bool BidiAddRtlSegment(BIDISTRING* s, int nStart, int nEnd, bool bArabic)
{
    RTLPARTS parts = {bArabic ? &SET_RTL_PART_ARABIC : &SET_RTL_PART_PLAIN,
                      bArabic ? &SET_NUMBER_PART_ARABIC : &SET_NUMBER_PART_PLAIN};
    BIDIRUN* pAnchor = s->pVisualLast;
    bool bLtrText = s->nDirection == BIDI_LTR;
    const DWORD* src = s->pSource;
    int i = nStart, j = nStart;
    while (i < nEnd) {
        int nPassStart = i;
        while (j < nEnd && InRtlPart(src[j], parts))
            j++;
        if (j > i) {
            BIDIRUN* pRun = BidiAddRun(s, i, j, BIDI_RTL);
            if (!pRun)
                return false;
            InsertVisual(s, pRun, bLtrText ? pAnchor : nullptr);
        }
        i = j;
        j = ExtendNumber(src, i, j, nEnd, parts);
        if (j > i) {
            BIDIRUN* pRun = BidiAddRun(s, i, j, BIDI_LTR);
            if (!pRun)
                return false;
            InsertVisual(s, pRun, bLtrText ? pAnchor : nullptr);
        }
        i = j;
        // Separators and terminators stay pending and open the next right-to-left run.
        while (j < nEnd && InSet(src[j], SET_WEAK_PART) && !IsDigit(src[j]))
            j++;
        if (j == nPassStart) {
            // Only a damaged table makes a character of no part (a digit that is also a
            // separator): it joins the right-to-left text, so the pass moves on.
            BIDIRUN* pRun = BidiAddRun(s, i, i + 1, BIDI_RTL);
            if (!pRun)
                return false;
            InsertVisual(s, pRun, bLtrText ? pAnchor : nullptr);
            i = j = i + 1;
        }
    }
    return true;
}

int BaseDirection(const DWORD* src, int nStart, int nEnd, int nDefault)
{
    for (int k = nStart; k < nEnd; k++)
        if (InSet(src[k], SET_STRONG))
            return InSet(src[k], SET_STRONG_RTL) ? BIDI_RTL : BIDI_LTR;
    return nDefault;
}

// Collects characters of the run set from e; a character of neither set joins too. In a
// text of the other direction the collection ends after its last anchor, so trailing
// neutrals go to the next segment.
int Collect(const DWORD* src, int e, int nEnd, const BIDISET& run, const BIDISET& other,
            const BIDISET& anchor, bool bTrim, bool* pArabic)
{
    int nAnchor = -1;
    for (; e < nEnd; e++) {
        DWORD n1 = 0, n2 = 0;
        bool bIn = UcMatchProperties(src[e], run.nMask1, run.nMask2, &n1, &n2);
        if (!bIn && InSet(src[e], other))
            break;
        if (pArabic) {
            if (!*pArabic && Matched(n1, n2, SET_ARABIC_START))
                *pArabic = true;
            else if (*pArabic && (n1 & STRONG_RTL_BIT))
                *pArabic = false;
        }
        if (Matched(n1, n2, anchor))
            nAnchor = e;
    }
    return bTrim && nAnchor >= 0 ? nAnchor + 1 : e;
}

bool BuildRuns(BIDISTRING* s)
{
    const DWORD* src = s->pSource;
    int nEnd = s->nEnd;
    bool bRtl = s->nDirection == BIDI_RTL;
    bool bSkipLeft = bRtl;
    int e = s->nStart, st = s->nStart;
    while (st < nEnd) {
        int nPassStart = st;
        if (!bSkipLeft) {
            e = Collect(src, e, nEnd, SET_LEFT_RUN, SET_RIGHT_RUN, SET_LEFT_ANCHOR, bRtl, nullptr);
            if (e > st && !BidiAddLtrSegment(s, st, e))
                return false;
        }
        bSkipLeft = false;
        st = e;
        bool bArabic = false;
        e = Collect(src, e, nEnd, SET_RIGHT_RUN, SET_LEFT_RUN, SET_RIGHT_ANCHOR, !bRtl, &bArabic);
        if (e > st && !BidiAddRtlSegment(s, st, e, bArabic))
            return false;
        st = e;
        if (st == nPassStart && st < nEnd) {
            // Cannot happen with a sound table; a damaged one must not stall the loop.
            e = st + 1;
            if (!(bRtl ? BidiAddRtlSegment(s, st, e, false) : BidiAddLtrSegment(s, st, e)))
                return false;
            st = e;
        }
    }
    return true;
}

} // namespace

DWORD BidiMirror(DWORD nCode)
{
    for (const WORD* p : aMirrorPairs) {
        if (p[0] == nCode)
            return p[1];
        if (p[1] == nCode)
            return p[0];
    }
    return nCode;
}

BIDISTRING* BidiCreate(const DWORD* pSource, int nStart, int nEnd, int nDefaultDirection,
                       int nCursorMotion)
{
    BIDISTRING* s = static_cast<BIDISTRING*>(ZQCalloc(1, sizeof(BIDISTRING)));
    if (!s)
        return nullptr;
    s->nCursorMotion = nCursorMotion;
    s->pSource = pSource;
    s->nStart = nStart;
    s->nEnd = nEnd;
    s->nDirection = nDefaultDirection;
    if (nStart >= nEnd)
        return s;
    s->nDirection = BaseDirection(pSource, nStart, nEnd, nDefaultDirection);
    if (!BuildRuns(s)) {
        BidiFree(s);
        return nullptr;
    }
    s->pCursor = s->pLogicalFirst;
    if (s->pCursor)
        s->pCursor->nCursor =
            s->pCursor->nDirection == BIDI_RTL ? s->pCursor->nEnd - s->pCursor->nStart : 0;
    return s;
}

void BidiFree(BIDISTRING* pString)
{
    if (!pString)
        return;
    // Walk the logical list: it holds every run, also while a failed build left the
    // visual list incomplete.
    BIDIRUN* pRun = pString->pLogicalFirst;
    while (pRun) {
        BIDIRUN* pNext = pRun->pLogicalNext;
        ZQFree(pRun->pChars);
        ZQFree(pRun);
        pRun = pNext;
    }
    ZQFree(pString);
}

void ZQBidiToVisual(char16_t* pOut, const char16_t* pText)
{
    DWORD aSource[BIDI_MAX_TEXT + 1];
    int n = 0;
    while (n < BIDI_MAX_TEXT && pText[n]) {
        aSource[n] = pText[n];
        n++;
    }
    aSource[n] = 0;
    BIDISTRING* s = BidiCreate(aSource, 0, n, BIDI_LTR, 0);
    if (!s) {
        // Out of memory: the logical order is better than no text.
        for (int k = 0; k < n; k++)
            pOut[k] = char16_t(aSource[k]);
        pOut[n] = 0;
        return;
    }
    int nOut = 0;
    for (BIDIRUN* pRun = s->pVisualFirst; pRun; pRun = pRun->pVisualNext)
        for (int k = 0; k < pRun->nEnd - pRun->nStart; k++)
            pOut[nOut++] = char16_t(pRun->pChars[k]);
    pOut[nOut] = 0;
    BidiFree(s);
}
