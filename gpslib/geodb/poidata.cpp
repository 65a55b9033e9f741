/*
 * Decodes two records from a bit stream, the brand texts per group and subgroup and the runs of
 * POI numbers, into objects that are only read afterwards. The two meet by position: pair i of a
 * brand set belongs to range i of the same subgroup, so neither list may be reordered or thinned
 * out. Both readers check a list's count before they reserve room for it, and on false they leave
 * what was already read in the object, whose deletion is up to the caller.
 */
#include "gpslib/geodb/poidata.h"

#include "gpslib/geodb/decodehelper.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

POIBRANDTABLE::~POIBRANDTABLE()
{
    for (int i = 0; i < lSets.GetCount(); i++) {
        POIBRANDSET* pSet = lSets.Get(i);
        // POIBRANDPAIR has no destructor, so its texts are freed here by hand.
        for (int k = 0; k < pSet->lPairs.GetCount(); k++) {
            ZQFree(pSet->lPairs[k].pName);
            ZQFree(pSet->lPairs[k].pSecond);
        }
    }
}

// A text of 16-bit codes up to its zero; longer texts keep their first characters.
static char16_t* ReadBrandText(RAWREADER& reader, DWORD* pChars)
{
    char16_t aText[POIBRAND_TEXT_MAX + 1];
    reader.ReadWString(aText, POIBRAND_TEXT_MAX + 1);
    DWORD n = DWORD(ZQStrLenW(aText));
    *pChars += n;
    return WStrDup(aText);
}

bool POIBRANDTABLE::Read(RAWREADER& reader)
{
    DWORD nSets = reader.Read16();
    // A record stores group, subgroup and pair count.
    if (!CountFits(reader, nSets, 48))
        return false;
    DWORD nBytes = 44 + 28 * nSets, nChars = 0;
    lSets.SetAlloc(int(nSets));
    for (DWORD i = 0; i < nSets; i++) {
        POIBRANDSET* pSet = new POIBRANDSET;
        if (!pSet)
            return false;
        lSets.Add(pSet);
        pSet->nGroup = WORD(reader.Read16());
        pSet->nSubGroup = WORD(reader.Read16());
        DWORD nPairs = reader.Read16();
        // A pair stores two zeros at least.
        if (!CountFits(reader, nPairs, 32))
            return false;
        pSet->lPairs.SetAlloc(int(nPairs));
        for (DWORD k = 0; k < nPairs; k++) {
            POIBRANDPAIR pair;
            pair.pName = ReadBrandText(reader, &nChars);
            pair.pSecond = ReadBrandText(reader, &nChars);
            // Added before the check, so that the destructor also frees a pair of which only one
            // text could be copied.
            pSet->lPairs.Add(pair);
            if (!pair.pName || !pair.pSecond || reader.IsOverrun())
                return false;
        }
        nBytes += 8 * nPairs;
    }
    nSize = nBytes + nChars;
    return !reader.IsOverrun();
}

const POIBRANDSET* POIBRANDTABLE::Find(WORD nGroup, WORD nSubGroup) const
{
    for (int i = 0; i < lSets.GetCount(); i++) {
        const POIBRANDSET* pSet = lSets.Get(i);
        if (pSet->nGroup == nGroup && pSet->nSubGroup == nSubGroup)
            return pSet;
    }
    return nullptr;
}

bool POISTRUCTURE::Read(RAWREADER& reader)
{
    // The record stores only counts; this sum over all groups turns them into first numbers. Say
    // subgroup A holds 5 POIs unsplit and B has brand ranges of 3 and 4: A starts at 0, B at 5
    // with ranges {5, 3} and {8, 4}, and the group counts 12.
    DWORD nRunning = 0;
    DWORD nBytes = 44;
    DWORD nGroups = reader.ReadBits(8);
    for (DWORD g = 0; g < nGroups; g++) {
        POIGROUP* pGroup = new POIGROUP;
        if (!pGroup)
            return false;
        lGroups.Add(pGroup);
        pGroup->nGroupID = BYTE(reader.ReadBits(8));
        ZQASSERT(pGroup->nGroupID < 16);
        pGroup->nFirst = nRunning;
        DWORD nSubGroups = reader.ReadBits(8);
        nBytes += 32;
        for (DWORD s = 0; s < nSubGroups; s++) {
            POISUBGROUP* pSub = new POISUBGROUP;
            if (!pSub)
                return false;
            pGroup->lSubGroups.Add(pSub);
            pSub->nSubGroupID = BYTE(reader.ReadBits(8));
            pSub->nFirst = nRunning;
            nBytes += 28;
            if (reader.ReadBits(1)) {
                DWORD nRanges = reader.ReadVar(7, 8);
                if (!CountFits(reader, nRanges, 7))
                    return false;
                pSub->lBrandRanges.SetAlloc(int(nRanges));
                for (DWORD r = 0; r < nRanges; r++) {
                    DWORD nCount = reader.ReadVar(7, 8);
                    pSub->lBrandRanges.Add(POIRANGE{nRunning, nCount});
                    nRunning += nCount;
                }
                nBytes += 8 * nRanges;
            } else {
                // An unsplit subgroup stores one count and keeps lBrandRanges empty.
                nRunning += reader.ReadVar(7, 8);
            }
            pSub->nCount = nRunning - pSub->nFirst;
            // Checked per subgroup, so that a cut stream ends the loops early.
            if (reader.IsOverrun())
                return false;
        }
        pGroup->nCount = nRunning - pGroup->nFirst;
    }
    nSize = nBytes;
    return !reader.IsOverrun();
}
