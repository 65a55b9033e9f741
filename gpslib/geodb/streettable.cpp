/*
 * Builds the display texts of one road from its area's graphics record, the map's name table and
 * the postcode and settlement tables. GetText does the lookups, one kind at a time, and the long,
 * short and address texts are put together from its results. It returns null where the road has
 * nothing of a kind, so its callers must allow for null, and they own and free what they get.
 */
#include "gpslib/geodb/streettable.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/ziptable.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <initializer_list>
#include <string>
#include <vector>

char16_t* CopyStreetType(const DBFile* pFile, int nType)
{
    if (nType == 0)
        return nullptr;
    GEODB* pDB = pFile->pGeoDB;
    DECODEHELPER* pHelper = pDB->GetDecodeHelper(pFile->nFileNumber);
    ZQASSERT(pHelper);
    // Copied while the helper is still held, because the list belongs to it. Types count from 1,
    // so type 3 is list item 2.
    char16_t* pText = WStrDup(*pHelper->lStreetTypes.Get(nType - 1));
    pDB->ReleaseObject(pHelper);
    return pText;
}

char16_t* STREETTABLE::GetText(DWORD nId, int nKind)
{
    if (nKind < STREETTEXT_NAME1 || nKind > STREETTEXT_SETTLEMENTS)
        return nullptr;
    GEODB* pDB = pOwner->pGeoDB;
    // Id 0x00120005 is road 5 of area 0x12.
    AREAGFXDESC* pActGfxArea = pDB->GetGfxArea(pOwner->nFileNumber, nId >> 16);
    ZQASSERT(pActGfxArea);
    DWORD nRoadLocID = nId & 0xFFFF;
    ZQASSERT2(nRoadLocID < DWORD(pActGfxArea->nRoadCnt), "nRoadLocID < pActGfxArea->nRoadCnt",
              nullptr);
    // The record is copied by value and the postcode and settlement keys are collected before the
    // area is released, so nothing further down reads from the area.
    GFXROAD road = *pActGfxArea->GetRoad(int(nRoadLocID));
    std::vector<DWORD> aKeys;
    if (nKind == STREETTEXT_POSTCODES || nKind == STREETTEXT_SETTLEMENTS) {
        bool bZip = nKind == STREETTEXT_POSTCODES;
        DWORD n = bZip ? road.nPostcodeCount : road.nSettlementCount;
        for (DWORD i = 0; i < n; i++)
            aKeys.push_back(bZip ? pActGfxArea->GetPostcode(&road, i)
                                 : pActGfxArea->GetSettlement(&road, i));
    }
    pDB->ReleaseObject(pActGfxArea);
    if (nKind <= STREETTEXT_NAME3) {
        DWORD nKey = road.anNameKey[nKind];
        return nKey ? CopyTableText(pOwner, 0, nKey - 1) : nullptr;
    }
    if (nKind == STREETTEXT_TYPE)
        return CopyStreetType(pOwner, road.GetStreetType());
    std::u16string sJoined;
    bool bFirst = true;
    for (DWORD nKey : aKeys) {
        if (nKey == 0)
            continue;
        // Both kinds of key count from 1, but the postcode table is asked by a number from 0 and
        // the settlement table by the key itself.
        char16_t* pPart = nKind == STREETTEXT_POSTCODES ? pOwner->pZipTable->GetText(nKey - 1)
                                                        : pOwner->pSTables->GetName(nKey);
        if (pPart) {
            size_t nPart = size_t(ZQStrLenW(pPart));
            // The slash is not counted: 500 characters so far and a part of 9 pass, and the slash
            // makes 510. A part that does not fit is skipped, yet a shorter one after it may still
            // be added.
            if (nPart + sJoined.size() < size_t(STREETTABLE_JOIN_LIMIT)) {
                if (!bFirst)
                    sJoined += u'/';
                sJoined += pPart;
                bFirst = false;
            }
            ZQFree(pPart);
        }
    }
    return bFirst ? nullptr : WStrDup(sJoined.c_str()); // nothing added: none
}

char16_t* STREETTABLE::GetLongText(DWORD nId)
{
    std::u16string s;
    static const int anKinds[] = {STREETTEXT_NAME1, STREETTEXT_TYPE, STREETTEXT_POSTCODES,
                                  STREETTEXT_SETTLEMENTS};
    for (int nKind : anKinds) {
        char16_t* p = GetText(nId, nKind);
        if (p)
            s += p;
        // The break is added even for a road without a type, so postcodes and settlements stay on
        // the second line.
        if (nKind == STREETTEXT_TYPE)
            s += u'\n';
        else if (p)
            s += u' ';
        ZQFree(p);
    }
    return WStrDup(s.c_str());
}

char16_t* STREETTABLE::GetShortText(DWORD nId)
{
    std::u16string s;
    for (int nKind : {STREETTEXT_NAME1, STREETTEXT_TYPE}) {
        char16_t* p = GetText(nId, nKind);
        if (p) {
            if (!s.empty())
                s += u' ';
            s += p;
        }
        ZQFree(p);
    }
    return WStrDup(s.c_str());
}

// A part of an address in a buffer of its own, cut to nLen characters.
static void CutPart(char16_t* pText, char16_t* pOut, int nLen)
{
    // Takes over pText: it is copied, then freed, and the caller must not use it again. Null gives
    // an empty part.
    ZQStrCpyNW(pOut, NAMETABLE_TEXT_CHARS, pText ? pText : u"");
    ZQFree(pText);
    if (ZQStrLenW(pOut) > nLen)
        EllipsizeText(pOut, nLen);
}

char16_t* STREETTABLE::GetAddressText(DWORD nId, const textlistof<char16_t>* pWords)
{
    char16_t* pStreet = GetText(nId, STREETTEXT_NAME1);
    const INDEXER* pIndexer = pOwner->pGeoDB->pIndexer;
    // Narrowed before the cut below, which could otherwise drop the alternative that matched.
    if (pStreet && pWords && pIndexer)
        pStreet = pIndexer->SplitAltName(pStreet, pWords);
    bool bPortrait = !theState || theState->nScreenOrientation == 0;
    const int* anCut = bPortrait ? STREETTABLE_PORTRAIT_CUTS : STREETTABLE_LANDSCAPE_CUTS;
    char16_t aZip[NAMETABLE_TEXT_CHARS], aCity[NAMETABLE_TEXT_CHARS], aStreet[NAMETABLE_TEXT_CHARS];
    CutPart(GetText(nId, STREETTEXT_POSTCODES), aZip, anCut[0]);
    CutPart(GetText(nId, STREETTEXT_SETTLEMENTS), aCity, anCut[1]);
    CutPart(pStreet, aStreet, anCut[2]);
    char16_t* pType = GetText(nId, STREETTEXT_TYPE);
    char16_t aOut[NAMETABLE_TEXT_CHARS];
    FormatAddress(aCity, aZip, aStreet, pType, u"", aOut, NAMETABLE_TEXT_CHARS, ADDRESS_TWO_LINES);
    ZQFree(pType);
    return WStrDup(aOut);
}
