// Places in words: the address text of a position on a road, the text of the road nearest to
// a map position, the settlement of a road and at a position, and the country configuration
// that recognises a country by any of its names. Every map object taken is given back before
// returning; every text handed out is a new copy (ZQFree).
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/roadquery.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/streettable.h"
#include "gpslib/geodb/ziptable.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// The position text's buffer: 1,000 bytes.
const int LOCATION_TEXT_CHARS = 500;
const int WORD_LIMIT = 5; // DropShortestWord reads this many words

// An owned text, freed at the end of its scope.
struct TEXT {
    char16_t* p = nullptr;
    TEXT() = default;
    explicit TEXT(char16_t* _p) : p(_p) {}
    ~TEXT() { ZQFree(p); }
    TEXT(const TEXT&) = delete;
    TEXT& operator=(const TEXT&) = delete;
    // The old text is freed first, so _p must not be the text already held or point into it.
    void Set(char16_t* _p)
    {
        ZQFree(p);
        p = _p;
    }
    // Gives an empty text in place of null, which suits formatting. Code that must tell a missing
    // text from an empty one tests p instead.
    const char16_t* Get() const { return p ? p : u""; }
};

// The display form of entry nKey (1-based) of data table 0.
char16_t* DisplayName(const DBFile* pFile, DWORD nKey)
{
    // nKey must not be 0, as nKey - 1 would wrap. The local name is duplicated so that it outlives
    // the stored text, and the caller frees the copy.
    TEXT stored(CopyTableText(pFile, 0, nKey - 1));
    return stored.p ? WStrDup(pFile->GetLocalName(stored.p, 0)) : nullptr;
}

bool SameIgnoringCase(const char16_t* pA, const char16_t* pB)
{
    for (; *pA && *pB; pA++, pB++)
        if (ZQCharLowerW(*pA) != ZQCharLowerW(*pB))
            return false;
    // The loop stops at the end of the shorter text, so this is true only when both ended
    // together: "Bern" and "Berne" differ here.
    return *pA == *pB;
}

// Appends to pOut (nChars with the terminator) without overrunning it.
void Append(char16_t* pOut, int nChars, const char16_t* pText)
{
    // pOut must already be terminated. A full buffer is left as it is, and a text that does not
    // fit is cut.
    int n = ZQStrLenW(pOut);
    if (n < nChars - 1)
        ZQStrCpyNW(pOut + n, size_t(nChars - n), pText);
}
} // namespace

// ---- Road names ------------------------------------------------------------------------------

const char16_t* GEODB::GetRoadTypeName(int nFow)
{
    // The dictionary's own text is returned, not a copy, so DescribePosition does not free it. A
    // value without a case counts as an unnamed road.
    const char* szKey;
    switch (nFow) {
    case 4:
        szKey = "Roundabout";
        break;
    case 5:
    case 9:
        szKey = "Ramp";
        break;
    case 11:
        szKey = "Poor_condition_road";
        break;
    case 12:
        szKey = "Unpaved_road";
        break;
    case 13:
        szKey = "Pedestrian_road";
        break;
    case 24:
        szKey = "Ferry_train_line";
        break;
    case 25:
        szKey = "Ferry_line";
        break;
    default:
        szKey = "Unnamed_road";
        break;
    }
    return theDictionary.Translate(szKey);
}

// Finds the settlement key of a road by way of its base road: the base holds the settlement and
// postcode lists, and the road itself says which settlement applies. With nMode 0 the key stays as
// found. Mode 1 puts the key of its city in its place when there is one. Other modes do so for a
// chosen settlement only when the index holds the city, but without a choice they act like mode 1.
DWORD GEODB::GetRoadNameId(int nFile, DWORD nRoad, DWORD* pPostcode, int nMode)
{
    // Cleared up front, so every early return leaves a defined value.
    if (pPostcode)
        *pPostcode = 0;
    DWORD nBase = GetRoadIdList(nFile, nRoad, nullptr);
    if (!nBase)
        return 0;
    // The upper 16 bits of a road id name the area and the lower 16 the road in it: 0x00030007 is
    // index 7 in area 3. Two areas are held, as the base road can lie in another one.
    HELD<AREAGFXDESC> baseGfx(this, GetGfxArea(nFile, nBase >> 16));
    HELD<AREAGFXDESC> gfx(this, GetGfxArea(nFile, nRoad >> 16));
    if (!baseGfx || !gfx || (nBase & 0xFFFF) >= DWORD(baseGfx->nRoadCnt) ||
        (nRoad & 0xFFFF) >= DWORD(gfx->nRoadCnt))
        return 0;
    const GFXROAD* pBase = baseGfx->GetRoad(int(nBase & 0xFFFF));
    const GFXROAD* pRoad = gfx->GetRoad(int(nRoad & 0xFFFF));
    STABLES* pTables = lDBFiles.Get(nFile)->pSTables;
    DWORD nKey = 0;
    if (pRoad->nSettlementChoice != -1 && pBase->nSettlementCount > 0) {
        // Only -1 means that no choice was made. Another negative value turns into a large index,
        // -2 into 65534, and meets the range test below.
        DWORD nChoice = DWORD(uint16_t(pRoad->nSettlementChoice));
        // A choice out of range leaves the key 0. It does not fall back to the search of the other
        // branch.
        if (nChoice < pBase->nSettlementCount)
            nKey = baseGfx->GetSettlement(pBase, nChoice);
        if (nKey && nMode != 0) {
            DWORD nCity = pTables->GetCityKey(nKey);
            if (nCity && (nMode == 1 || pTables->IsInIndex(nCity) == 1))
                nKey = nCity;
        }
    } else {
        // Without a choice the first entry that is not 0 wins.
        for (DWORD i = 0; i < pBase->nSettlementCount && !nKey; i++)
            nKey = baseGfx->GetSettlement(pBase, i);
        if (nKey && nMode != 0) {
            DWORD nCity = pTables->GetCityKey(nKey);
            if (nCity)
                nKey = nCity;
        }
    }
    // Set even when no settlement was found, so a caller has to test key and postcode separately.
    if (pPostcode && pBase->nPostcodeCount > 0)
        *pPostcode = baseGfx->GetPostcode(pBase, 0);
    return nKey;
}

// ---- Positions in words ------------------------------------------------------------------------

char16_t* GEODB::DescribePosition(int nFile, DWORD nJunction, DWORD nSegment, int nDistance,
                                  int nSide, int nType)
{
    DBFile* pFile = lDBFiles.Get(nFile);
    SEGMENT segment;
    DWORD nOther = 0;
    int nDirection = 0;
    bool bHasTmc = false;
    {
        HELD<AREA> segArea(this, GetArea(nFile, nSegment >> 16));
        if (!segArea)
            pFile->Corrupt();
        // Copied by value, because the area goes back to the cache when this block ends.
        segment = *segArea->GetSegment(int(nSegment & 0xFFFF));
        bHasTmc = segArea->bHasTMC != 0;
    }
    int nDistFromJunction = nDistance;
    // nDistance is measured from nJunction and has to lie between 0 and the segment's length.
    ZQASSERT(nDistFromJunction >= 0);
    if (!(nDistFromJunction <= int64_t(segment.nSegmentLen)))
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"nDistFromJunction <= pSegment->nSegmentLen",
                       nullptr, nullptr);
    {
        HELD<AREA> area(this, GetArea(nFile, nJunction >> 16));
        if (!area)
            pFile->Corrupt();
        const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
        int s = 0;
        // Looks among the junction's paths for the one along nSegment, which yields the far
        // junction and the direction. Finding none means nJunction is no end of this segment, and
        // the assertion below reports it.
        for (; s < pJunc->pRule->nConnectedSegments; s++) {
            const PATHDESC* pd = area->GetPathDesc(pJunc, s);
            if (pd->nSegmentId == nSegment) {
                nOther = pd->GetOtherEnd();
                nDirection = pd->GetDirection();
                break;
            }
        }
        if (!(s < pJunc->pRule->nConnectedSegments))
            ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"s<pJunc->pRule->nConnectedSegments",
                           nullptr, nullptr);
    }
    // House numbers are looked up by the distance from the segment's start. With the direction set
    // the distance came from the other end: 120 on a segment of 500 becomes 380.
    int nFromStart = nDirection ? int(segment.nSegmentLen) - nDistance : nDistance;

    // The house number at the position.
    int32_t nHouse = 0;
    {
        HELD<AREAEXT> ext(this, GetAreaExt(nFile, nSegment >> 16));
        if (ext) {
            // Scales the position to the range 0 to HOUSEPOS_END, so 380 of 500 is 76 percent of
            // it. The product is formed in 64 bits against overflow, and a segment of length 0
            // gives 0 instead of a division by zero.
            int32_t nFraction =
                segment.nSegmentLen
                    ? int32_t(int64_t(nFromStart) * HOUSEPOS_END / int64_t(segment.nSegmentLen))
                    : 0;
            // nSide is reduced to two cases here: 0 and negative values are one side of the road,
            // positive values the other.
            if (!ext->GetHouseNumberAt(int(nSegment & 0xFFFF), nSide < 1, nFraction, &nHouse))
                nHouse = 0;
        }
    }

    // The street: its name and type, or its road numbers.
    TEXT street, streetType, roadNumber, settlement, postcode;
    // A segment without a road id keeps all five texts empty and is later described by its road
    // type alone.
    if (segment.nRoadId) {
        GFXROAD road = {};
        bool bRoad = false;
        {
            HELD<AREAGFXDESC> gfx(this, GetGfxArea(nFile, segment.nRoadId >> 16));
            // The index is checked before GetRoad, and the record is copied so that its area can
            // be released at once.
            if (gfx && (segment.nRoadId & 0xFFFF) < DWORD(gfx->nRoadCnt)) {
                road = *gfx->GetRoad(int(segment.nRoadId & 0xFFFF));
                bRoad = true;
            }
        }
        // A street name takes precedence: when it exists, the road numbers in the other two keys
        // are not shown. Otherwise key 1 and, if present, key 2 are joined, as in "A1 / E55".
        if (bRoad && road.anNameKey[0]) {
            street.Set(DisplayName(pFile, road.anNameKey[0]));
            if (road.GetStreetType())
                streetType.Set(CopyStreetType(pFile, road.GetStreetType()));
        } else if (bRoad && road.anNameKey[1]) {
            roadNumber.Set(DisplayName(pFile, road.anNameKey[1]));
            if (road.anNameKey[2]) {
                TEXT third(CopyTableText(pFile, 0, road.anNameKey[2] - 1));
                char16_t aJoined[NAMETABLE_TEXT_CHARS];
                // Joined in a buffer of its own, since Set frees the old text that this format
                // still reads.
                ZQSNPrintfW(aJoined, NAMETABLE_TEXT_CHARS, u"%s / %s", roadNumber.Get(),
                            third.Get());
                roadNumber.Set(WStrDup(aJoined));
            }
        }
        DWORD nPostcode = 0;
        // Mode 0 keeps the settlement itself and does not replace it with its city.
        DWORD nKey = GetRoadNameId(nFile, segment.nRoadId, &nPostcode, 0);
        if (nKey)
            settlement.Set(pFile->pSTables->GetName(nKey));
        if (nPostcode)
            postcode.Set(pFile->pZipTable->GetLongText(nPostcode));
    }

    // A road outside every settlement is placed near the closest one along the roads.
    if (!settlement.p && nType != 0) {
        DWORD nKey = pAlgorithm->FindPathBetween(nFile, nJunction, nOther, nSegment, nDistance);
        if (nKey) {
            // Here the city is preferred without asking the index, unlike in GetSettlementNameAt.
            DWORD nCity = pFile->pSTables->GetCityKey(nKey);
            if (nCity)
                nKey = nCity;
            TEXT name(pFile->pSTables->GetName(nKey));
            // The whole phrase is translated, so each language places the name where it belongs.
            ZQSTRING sFormat = GetTranslatedFormat("Near %s");
            char16_t aNear[NAMETABLE_TEXT_CHARS];
            ZQSNPrintfW(aNear, NAMETABLE_TEXT_CHARS, sFormat.GetChars(), name.Get());
            settlement.Set(WStrDup(aNear));
        }
    }

    // This buffer is the result, and the caller frees it with ZQFree.
    auto* pText = static_cast<char16_t*>(ZQMalloc(LOCATION_TEXT_CHARS * sizeof(char16_t)));
    if (!pText)
        return nullptr;
    pText[0] = 0;
    if (street.p) {
        char16_t aHouse[16] = {};
        // 0 stands for no house number and leaves the text empty.
        if (nHouse)
            ZQSNPrintfW(aHouse, 16, u"%d", nHouse);
        FormatAddress(settlement.Get(), postcode.Get(), street.Get(), streetType.Get(), aHouse,
                      pText, LOCATION_TEXT_CHARS, nType);
    } else {
        // A road number takes the street's place, and without one the road type does. Neither is
        // given a street type or a house number.
        const char16_t* pStreet = roadNumber.p ? roadNumber.p : GetRoadTypeName(segment.pRule->FOW);
        FormatAddress(settlement.Get(), postcode.Get(), pStreet, u"", u"", pText,
                      LOCATION_TEXT_CHARS, nType);
    }

    // The decorations of the debug switches, each wrapping the text so far.
    const DebugOptions* pOptions = GetDebugOptions();
    char16_t aWork[LOCATION_TEXT_CHARS];
    // Formats into aWork first, so the old text can be read while the new one is built; the result
    // is cut to the buffer. Most switches put their value in front, so the one tested last comes
    // first: with map id 7 and segment id 9 the text begins "9 7".
    auto Decorate = [&](auto... args) {
        ZQSNPrintfW(aWork, LOCATION_TEXT_CHARS, args...);
        ZQStrCpyNW(pText, LOCATION_TEXT_CHARS, aWork);
    };
    if (pOptions->show_frc) {
        HELD<AREA> area(this, GetArea(nFile, nSegment >> 16));
        int nClass = area ? area->GetSegmentClass(nSegment, -1) : 0;
        ZQSTRING sKeep(pText);
        Decorate(u"%d/%d %s", nClass, int(segment.pRule->FOW), sKeep.GetChars());
    }
    if (pOptions->show_mapid) {
        ZQSTRING sKeep(pText);
        Decorate(u"%d %s", int(pFile->GetMapId()), sKeep.GetChars());
    }
    if (pOptions->show_speed_limit) {
        const SEGRULE* pRule = segment.pRule;
        // The mark shows that the real limit lacks SEGFLAG_LIMIT_IS_REAL. Limit 50, original 50
        // and real 60 without the flag print "50/?60"; with an original of 70 it is "50[70]/?60".
        const char16_t* pMark = (pRule->nFlags & SEGFLAG_LIMIT_IS_REAL) ? u"" : u"?";
        ZQSTRING sKeep(pText);
        if (pRule->Num_SpeedLimit == pRule->nSpeedLimitOriginal)
            Decorate(u"%d/%s%d %s", int(pRule->Num_SpeedLimit), pMark, int(pRule->nSpeedLimitReal),
                     sKeep.GetChars());
        else
            Decorate(u"%d[%d]/%s%d %s", int(pRule->Num_SpeedLimit), int(pRule->nSpeedLimitOriginal),
                     pMark, int(pRule->nSpeedLimitReal), sKeep.GetChars());
    }
    if (pOptions->show_roadid) {
        ZQSTRING sKeep(pText);
        Decorate(u"%d %s", int(segment.nRoadId), sKeep.GetChars());
    }
    if (pOptions->show_segmentid) {
        ZQSTRING sKeep(pText);
        Decorate(u"%d %s", int(nSegment), sKeep.GetChars());
    }

    // The traffic on the segment, both ways.
    TRAFFICLOOKUP* pTraffic = GeoDBTrafficLookup();
    // The record is requested only when the switch is on, the type is 2 or 3 and the area carries
    // TMC data. In other cases the null pointer skips the whole block.
    const void* pPartition = pOptions->show_tmc && (nType == 2 || nType == 3) && bHasTmc
                                 ? pTraffic->GetSegmentRecord(nFile, nSegment >> 16)
                                 : nullptr;
    if (pPartition) {
        DWORD anValue[2];
        char aszEvents[2][LOCATION_TEXT_CHARS], aszRecords[2][LOCATION_TEXT_CHARS];
        char16_t aPhrases[2][LOCATION_TEXT_CHARS];
        for (int d = 0; d < 2; d++) {
            anValue[d] = pTraffic->FindSegment(pPartition, nSegment, d);
            aszEvents[d][0] = aszRecords[d][0] = 0;
            aPhrases[d][0] = 0;
            valuelistof<int> lEntries;
            pTraffic->GetSegmentEntries(nFile, nSegment, d, &lEntries);
            for (int i = 0; i < lEntries.GetCount(); i++) {
                int nEntry = lEntries[i];
                // The sign sorts the entries: positive ones are events with a text and icons, the
                // rest go to the record list with the sign turned, so -12 is shown as 12.
                if (nEntry > 0) {
                    size_t n = strlen(aszEvents[d]);
                    // n is below the buffer size, because the text is terminated. Some room is
                    // therefore left for snprintf, which cuts what does not fit and terminates
                    // again.
                    snprintf(aszEvents[d] + n, sizeof(aszEvents[d]) - n, "%s%s", n ? "+" : "",
                             pTraffic->GetEventText(nEntry));
                    textlistof<char> lIcons;
                    pTraffic->GetIconNames(nEntry, &lIcons);
                    for (int k = 0; k < lIcons.GetCount(); k++) {
                        // FormatPhrase's text is owned here and freed at the end of each round,
                        // after Append has copied it.
                        TEXT phrase(pTraffic->FormatPhrase(lIcons[k]));
                        if (aPhrases[d][0])
                            Append(aPhrases[d], LOCATION_TEXT_CHARS, u"+");
                        Append(aPhrases[d], LOCATION_TEXT_CHARS, phrase.Get());
                    }
                } else {
                    size_t n = strlen(aszRecords[d]);
                    snprintf(aszRecords[d] + n, sizeof(aszRecords[d]) - n, "%s%d ", n ? " " : "",
                             -nEntry);
                }
            }
        }
        // The event and record lists are narrow texts, hence %S, while the phrases are wide and
        // use %s. No kept text is passed, so this line takes the place of the text built so far.
        Decorate(u"%d[%S]%S-%d[%S]%S\n%s-%s", int(anValue[0]), aszEvents[0], aszRecords[0],
                 int(anValue[1]), aszEvents[1], aszRecords[1], aPhrases[0], aPhrases[1]);
    }
    return pText;
}

// Gives null when no road is found, which is a negative distance, and when the nearest one lies at
// NEARESTROAD_LIMIT or beyond. nPosition is passed on as the distance from nStart, so those two
// have to stay together. The caller frees the result.
char16_t* GEODB::GetLocationText(int32_t x, int32_t y, int nType)
{
    DWORD nSegment, nStart, nEnd;
    int32_t nPosition;
    int nSide, nFile;
    int nDistance = FindNearestRoad(x, y, &nSegment, &nStart, &nEnd, &nPosition, &nSide, &nFile);
    if (nDistance < 0 || nDistance >= NEARESTROAD_LIMIT)
        return nullptr;
    return DescribePosition(nFile, nStart, nSegment, nPosition, nSide, nType);
}

// ---- Settlements
// ---------------------------------------------------------------------------------

// The name of a settlement key that the file's settlement index holds.
static bool IndexedName(DBFile* pFile, DWORD nKey, char16_t** ppName, DWORD* pKey)
{
    // 0 and the value with all bits set both mean that there is no settlement. Together with keys
    // the index does not hold they are refused here, before either output is written.
    if (!nKey || nKey == DWORD(-1) || pFile->pSTables->IsInIndex(nKey) != 1)
        return false;
    *ppName = pFile->pSTables->GetName(nKey);
    *pKey = nKey;
    return *ppName != nullptr;
}

// Tries one source after another and takes the first key that the settlement index holds: the
// nearest road's own settlement, the closest one along the roads, the start settlement of that
// map, then those of the files in the last level range. Returns 1 with a name the caller frees, or
// 0 with a null name.
int GEODB::GetSettlementNameAt(int32_t x, int32_t y, char16_t** ppName, DWORD* pMapId, DWORD* pKey)
{
    *ppName = nullptr;
    DWORD nSegment, nStart, nEnd;
    int32_t nPosition;
    int nSide, nFile;
    // Only a negative result is refused. Unlike GetLocationText, this sets no limit of its own on
    // how far away the road may be.
    if (FindNearestRoad(x, y, &nSegment, &nStart, &nEnd, &nPosition, &nSide, &nFile) >= 0) {
        DBFile* pFile = lDBFiles.Get(nFile);
        *pMapId = pFile->GetMapId();
        DWORD nRoad = 0;
        {
            HELD<AREA> area(this, GetArea(nFile, nSegment >> 16));
            if (area)
                nRoad = area->GetSegment(int(nSegment & 0xFFFF))->nRoadId;
        }
        // In mode 2 a chosen settlement gives way to its city only if the index holds that city,
        // so the key has a better chance of passing IndexedName.
        if (nRoad && IndexedName(pFile, GetRoadNameId(nFile, nRoad, nullptr, 2), ppName, pKey))
            return 1;
        // Along the roads; a key the index does not hold names nothing.
        DWORD nKey = pAlgorithm->FindPathBetween(nFile, nStart, nEnd, nSegment, nPosition);
        if (nKey && pFile->pSTables->IsInIndex(nKey) == 1) {
            DWORD nCity = pFile->pSTables->GetCityKey(nKey);
            // A city that is not in the index is passed over, and the settlement found first is
            // kept.
            if (nCity && pFile->pSTables->IsInIndex(nCity) == 1)
                nKey = nCity;
            if (IndexedName(pFile, nKey, ppName, pKey))
                return 1;
        }
        if (IndexedName(pFile, pFile->GetHeaderWord(MAPH_START_SETTLEMENT), ppName, pKey))
            return 1;
    }
    // Reached without any road nearby, or when none of its keys could be named. The second bound
    // of the loop keeps it inside the list of open files.
    int nFrom = anLevelEnd[GDB_MAPLEVELS - 2], nTo = anLevelEnd[GDB_MAPLEVELS - 1];
    for (int f = nFrom; f < nTo && f < lDBFiles.GetCount(); f++) {
        DBFile* pFile = lDBFiles.Get(f);
        if (IndexedName(pFile, pFile->GetHeaderWord(MAPH_START_SETTLEMENT), ppName, pKey)) {
            *pMapId = pFile->GetMapId();
            return 1;
        }
    }
    return 0;
}

// ---- Country configuration
// ------------------------------------------------------------------------

void GEODB::LoadCountryConfig()
{
    // The old configuration goes first, so this can be called again to reload.
    FreeCountryConfig();
    pCountries = new ZQINIREAD;
    pCountries->LoadA("config/countries.txt");
    BYTE* pData = nullptr;
    int nSize = 0;
    // Without this file pAlternames stays null, and GetAlternateNames then returns just the name
    // it was given.
    if (!theFileSystem || theFileSystem->ReadFileA("config/alternames.txt", &pData, &nSize) != 0)
        return;
    // UTF-16LE; a byte-order mark is not part of the first line.
    const BYTE* pFrom = pData;
    // Counts whole 16-bit units, so an odd last byte is dropped.
    int nUnits = nSize / 2;
    if (nUnits > 0 && pFrom[0] == 0xFF && pFrom[1] == 0xFE) {
        pFrom += 2;
        nUnits--;
    }
    pAlternames = static_cast<char16_t*>(ZQMalloc((size_t(nUnits) + 1) * sizeof(char16_t)));
    if (pAlternames) {
        for (int i = 0; i < nUnits; i++)
            pAlternames[i] = char16_t(pFrom[2 * i] | pFrom[2 * i + 1] << 8);
        pAlternames[nUnits] = 0;
    }
    delete[] pData; // the file system's buffers are arrays
}

void GEODB::FreeCountryConfig()
{
    delete pCountries;
    pCountries = nullptr;
    ZQFree(pAlternames);
    pAlternames = nullptr;
}

// Returns a new list that the caller deletes. Its first entry is a copy of the name itself and the
// alternatives start at index 1, which TestAddressSearch relies on. When memory runs short the
// list may hold only that first entry.
textlistof<char16_t>* GEODB::GetAlternateNames(const char16_t* pName)
{
    auto* pList = new textlistof<char16_t>;
    pList->Add(WStrDup(pName));
    if (!pAlternames || !pName || !*pName)
        return pList;
    int nName = ZQStrLenW(pName);
    auto* pFind = static_cast<char16_t*>(ZQMalloc((size_t(nName) + 3) * sizeof(char16_t)));
    if (!pFind)
        return pList;
    // Names in the file stand between "~" signs. Searching with both signs finds whole names only,
    // so "~Bern~" does not match inside "~Berne~". The 3 extra characters are the two signs and
    // the terminator.
    pFind[0] = u'~';
    memcpy(pFind + 1, pName, size_t(nName) * sizeof(char16_t));
    pFind[nName + 1] = u'~';
    pFind[nName + 2] = 0;
    // A name can stand in several lines, and the names of each such line are added. The same
    // alternative from two lines is listed twice.
    for (const char16_t* pHit = ZQStrStrW(pAlternames, pFind); pHit;
         pHit = ZQStrStrW(pHit + 1, pFind)) {
        const char16_t* pLine = pHit;
        // Walks back to the start of the hit's line; the first line has no break before it and is
        // stopped by the start of the text.
        while (pLine > pAlternames && pLine[-1] != u'\r' && pLine[-1] != u'\n')
            pLine--;
        const char16_t* pEnd = pHit;
        while (*pEnd && *pEnd != u'\r' && *pEnd != u'\n')
            pEnd++;
        const char16_t* pPiece = pLine + 1; // the line's first character is its opening "~"
        // Each "~" closes one name. In "~Wien~Vienna~" a search for "Wien" adds only "Vienna",
        // because the name asked for is already in the list. Text behind the last sign is not
        // taken.
        for (const char16_t* p = pPiece; p < pEnd; p++) {
            if (*p != u'~')
                continue;
            int nLength = int(p - pPiece);
            auto* pAlt = static_cast<char16_t*>(ZQMalloc((size_t(nLength) + 1) * sizeof(char16_t)));
            if (pAlt) {
                memcpy(pAlt, pPiece, size_t(nLength) * sizeof(char16_t));
                pAlt[nLength] = 0;
                if (SameIgnoringCase(pAlt, pName))
                    ZQFree(pAlt);
                else
                    pList->Add(pAlt);
            }
            pPiece = p + 1;
        }
    }
    ZQFree(pFind);
    return pList;
}

// szCode needs room for 4 characters. The search compares the whole name first, then drops its
// shortest word and tries again until one word is left.
int GEODB::FindCountryCode(const char16_t* pName, char* szCode)
{
    if (!pName || !pCountries)
        return 0;
    ZQINIGROUP* pGroup = nullptr;
    // Only the first group that has a name is searched.
    for (int g = 0; g < pCountries->lGroups.GetCount() && !pGroup; g++)
        if (pCountries->lGroups[g]->szName)
            pGroup = pCountries->lGroups[g];
    if (!pGroup)
        return 0;
    TEXT name(WStrDup(pName));
    for (;;) {
        // The normaliser works on this copy, so the next round drops a word from the text as it
        // was given.
        TEXT mapped(WStrDup(name.Get()));
        if (pIndexer && mapped.p)
            pIndexer->MapText(mapped.p);
        std::unique_ptr<textlistof<char16_t>> pAlternatives(GetAlternateNames(mapped.Get()));
        for (int s = 0; s < pGroup->lSections.GetCount(); s++) {
            const ZQINISECTION* pSection = pGroup->lSections[s];
            for (int a = 0; a < pAlternatives->GetCount(); a++) {
                char* szAlt = ZQWideToNarrowDup((*pAlternatives)[a]);
                for (int k = 0; szAlt && k < pSection->lKeys.GetCount(); k++) {
                    const ZQINIKEY* pKey = pSection->lKeys[k];
                    const char* szValue = pKey->GetString(nullptr, 0);
                    // The configuration is read backwards: the value is a country's name and the
                    // key its code, so a match on the value returns the key.
                    if (szValue && ZQStrICmpA(szValue, szAlt) == 0) {
                        // strncpy adds no terminator when the key has 3 or more characters, so the
                        // zero is set by hand.
                        strncpy(szCode, pKey->szName, 3);
                        szCode[3] = 0;
                        ZQFree(szAlt);
                        return 1;
                    }
                }
                ZQFree(szAlt);
            }
        }
        // Every round shortens the text by a word, so the loop ends. "Land of Austria" becomes
        // "Land Austria", then "Austria".
        if (!name.p || !DropShortestWord(name.p))
            return 0;
    }
}

// Works in place. Returns 0 and leaves the text alone when it has fewer than two words or memory
// runs out, which is what ends the callers' loops.
int GEODB::DropShortestWord(char16_t* pText)
{
    struct WORD_ {
        const char16_t* p;
        int n;
    } aWords[WORD_LIMIT];
    int nWords = 0;
    // Reading stops after WORD_LIMIT words, and what follows is not joined again: a text of six
    // words comes back with four. Runs of blanks shrink to one.
    for (const char16_t* p = pText; *p && nWords < WORD_LIMIT;) {
        while (*p == u' ')
            p++;
        if (!*p)
            break;
        const char16_t* pStart = p;
        while (*p && *p != u' ')
            p++;
        aWords[nWords++] = {pStart, int(p - pStart)};
    }
    if (nWords < 2)
        return 0;
    int nDrop = 0, nShortest = 100;
    for (int i = 0; i < nWords; i++) {
        // The strict comparison drops the first of several equally short words. Words of 100
        // characters or more cannot become the shortest; if all are that long, the first one goes.
        if (aWords[i].n < nShortest) {
            nShortest = aWords[i].n;
            nDrop = i;
        }
    }
    // The words stay in the text, which only gets shorter: join them in a copy first.
    int nLength = ZQStrLenW(pText);
    auto* pJoined = static_cast<char16_t*>(ZQMalloc((size_t(nLength) + 1) * sizeof(char16_t)));
    if (!pJoined)
        return 0;
    int n = 0;
    for (int i = 0; i < nWords; i++) {
        if (i == nDrop)
            continue;
        if (n)
            pJoined[n++] = u' ';
        memcpy(pJoined + n, aWords[i].p, size_t(aWords[i].n) * sizeof(char16_t));
        n += aWords[i].n;
    }
    pJoined[n] = 0;
    memcpy(pText, pJoined, (size_t(n) + 1) * sizeof(char16_t));
    ZQFree(pJoined);
    return 1;
}

// Rewrites the text in place, which works because the write position never passes the read
// position. Returns the new length; "Main 12a" becomes "Main a".
int GEODB::RemoveDigits(char16_t* pText)
{
    int n = 0;
    for (const char16_t* p = pText; *p; p++)
        if (!(*p >= u'0' && *p <= u'9'))
            pText[n++] = *p;
    pText[n] = 0;
    return n;
}

// The counterpart of RemoveDigits. Digits from separate places run together, so "12-14" becomes
// "1214".
int GEODB::KeepDigits(char16_t* pText)
{
    int n = 0;
    for (const char16_t* p = pText; *p; p++)
        if (*p >= u'0' && *p <= u'9')
            pText[n++] = *p;
    pText[n] = 0;
    return n;
}

// ---- The address lookup of the start parameter "address" ---------------------------------------

namespace
{
const int ADDRESS_CANDIDATES = 50; // hits compared by text when a search finds several

// A copy of a text mapped by the normaliser (none stays empty).
char16_t* MappedCopy(const INDEXER* pIndexer, const char16_t* pText)
{
    // A null text is treated as empty, so null comes back only when the copy could not be made.
    char16_t* p = WStrDup(pText ? pText : u"");
    if (p && pIndexer)
        pIndexer->MapText(p);
    return p;
}

bool IsLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The number of a text of digits, held at the largest 32-bit number.
int32_t DigitsValue(const char16_t* p)
{
    int64_t n = 0;
    // Limited after every digit, so even a very long run of digits cannot overflow the 64-bit
    // value.
    for (; *p >= u'0' && *p <= u'9'; p++)
        n = std::min<int64_t>(n * 10 + (*p - u'0'), INT32_MAX);
    return int32_t(n);
}

// The message output: a translated text, then the parts appended, all within the buffer.
void Message(char16_t* pOut, int nChars, const char* szKey)
{
    char16_t aText[LOCALIZED_TEXT_CHARS];
    GetLocalizedText(aText, szKey, 1);
    // Replaces what the buffer held, so a message starts with this call and grows through Append.
    ZQStrCpyNW(pOut, size_t(nChars), aText);
}

// "[first]-[last]" of a list's hits.
void AppendRange(ADDRESSLIST* pList, char16_t* pOut, int nChars)
{
    // The list must not be empty: both callers test its count before they come here.
    TEXT first(pList->GetItemText(0)), last(pList->GetItemText(pList->GetCount() - 1));
    Append(pOut, nChars, u"[");
    Append(pOut, nChars, first.Get());
    Append(pOut, nChars, u"]-[");
    Append(pOut, nChars, last.Get());
    Append(pOut, nChars, u"]");
}

// The one hit of a list, or the first of its first 50 whose mapped text equals the text
// (ignoring case, or exactly); -1 when there is none.
int ChooseHit(ADDRESSLIST* pList, const INDEXER* pIndexer, const char16_t* pText, bool bExact)
{
    int nCount = pList->GetCount();
    // A single hit is taken without comparing its text, so it may differ from what was typed.
    if (nCount == 1)
        return 0;
    for (int i = 0; i < nCount && i < ADDRESS_CANDIDATES; i++) {
        TEXT hit(pList->GetItemText(i));
        TEXT mapped(MappedCopy(pIndexer, hit.Get()));
        if (mapped.p &&
            (bExact ? ZQStrCmpW(mapped.p, pText) == 0 : SameIgnoringCase(mapped.p, pText)))
            return i;
    }
    return -1;
}
} // namespace

// Narrows the search from country to place, street and house number. Returns 1 with a position in
// pOut, or 0, in most cases with a message. nResult turns 1 once a UK postcode has given a
// position. A later failure to find the city or street then still returns 1, with the message
// beside it.
int GEODB::TestAddressSearch(GEOCOORD* pOut, const char16_t* pCountry, const char16_t* pPostcode,
                             const char16_t* pCity, const char16_t* pStreet,
                             const char16_t* pHouseNumber, char16_t* pMessage, int nMessageChars)
{
    pMessage[0] = 0;
    int nResult = 0;
    // The inputs, normalised: the street without dots and digits, the house number as digits
    // (taken from the street when no house number is given).
    TEXT house(MappedCopy(pIndexer, pHouseNumber && *pHouseNumber ? pHouseNumber : pStreet));
    TEXT city(MappedCopy(pIndexer, pCity)), postcode(MappedCopy(pIndexer, pPostcode));
    TEXT street(MappedCopy(pIndexer, pStreet));
    if (!house.p || !city.p || !postcode.p || !street.p)
        return 0;
    for (char16_t* p = street.p; *p; p++)
        if (*p == u'.')
            *p = u' ';
    RemoveDigits(street.p);
    KeepDigits(house.p);

    // The country: by name, else that of the road nearest the map centre.
    char szCode[8] = {};
    bool bCountry = pCountry && FindCountryCode(pCountry, szCode);
    if (bCountry) {
        std::unique_ptr<listof<DBFile>> pFiles(GetCountryFiles(szCode));
        // A country that is recognised but has no open map counts as not found and leads to the
        // map centre below.
        bCountry = pFiles->GetCount() > 0;
    }
    if (!bCountry) {
        DWORD nSegment, nStart, nEnd;
        int32_t nPosition;
        int nSide, nFile;
        ZQPOINT centre(0, 0);
        if (theState)
            theState->GetMapCentre(&centre);
        if (FindNearestRoad(centre.x, centre.y, &nSegment, &nStart, &nEnd, &nPosition, &nSide,
                            &nFile) < 0) {
            Message(pMessage, nMessageChars, "Coutry not found!");
            return 0;
        }
        char szFileCode[8];
        lDBFiles.Get(nFile)->GetCountryCode(szFileCode);
        // The first character of the file's code is left out. szCode was zeroed over 8 bytes, so
        // it stays terminated behind these 4.
        memcpy(szCode, szFileCode + 1, 4);
    }

    std::unique_ptr<ADDRESSLIST> pPlaces(GeoDBMakePlaceList(szCode));
    for (;;) {
        // The place: the postcode when it names one, else the city.
        int nHit = -1;
        if (postcode.p[0]) {
            pPlaces->SetSearchText(postcode.p);
            const char16_t* p = postcode.p;
            int nSkip = 0;
            // Measures a country prefix: "D12345" skips 1 character, "D-12345" skips 2 and
            // "CH-8000" skips 3. The shorter text is tried only when the full one finds nothing.
            if (IsLetter(p[0]) && IsDigit(p[1]))
                nSkip = 1;
            else if (IsLetter(p[0]) && p[1] == u'-')
                nSkip = 2;
            else if (IsLetter(p[0]) && IsLetter(p[1]) && p[2] == u'-')
                nSkip = 3;
            if (pPlaces->GetCount() == 0 && nSkip)
                pPlaces->SetSearchText(p + nSkip);
            if (pPlaces->GetCount() > 0)
                nHit = ChooseHit(pPlaces.get(), pIndexer, postcode.p, false);
        }
        // Also taken when a postcode was given but matched none of its several hits.
        if (nHit < 0) {
            pPlaces->SetSearchText(city.p);
            if (pPlaces->GetCount() == 0) {
                std::unique_ptr<textlistof<char16_t>> pNames(GetAlternateNames(city.p));
                // Starts at 1, because entry 0 is the city text that has just failed.
                for (int a = 1; a < pNames->GetCount() && pPlaces->GetCount() == 0; a++)
                    pPlaces->SetSearchText((*pNames)[a]);
            }
            if (pPlaces->GetCount() == 0) {
                Message(pMessage, nMessageChars, "City not found!");
                return nResult;
            }
            nHit = ChooseHit(pPlaces.get(), pIndexer, city.p, false);
            // Several hits without an equal name: the message shows the first and last of them and
            // their number.
            if (nHit < 0) {
                Message(pMessage, nMessageChars, "Try to type city name in range:");
                AppendRange(pPlaces.get(), pMessage, nMessageChars);
                char16_t aCount[32];
                ZQSNPrintfW(aCount, 32, u" %d hit", pPlaces->GetCount());
                Append(pMessage, nMessageChars, aCount);
                return nResult;
            }
        }

        DWORD nId = pPlaces->GetItemId(nHit), nMapId = pPlaces->GetItemAdvId(nHit);
        // The top 4 bits of the id hold the kind and the lower 28 the number within it, hence the
        // mask 0x0FFFFFFF below.
        int nKind = int(nId >> 28);
        if (nKind == ADDRESSHIT_POI) {
            DBFile* pFile = FindFileById(nMapId);
            POIRECORD* pPoi =
                pFile ? static_cast<POITABLE*>(pFile->pPoiTable)->GetPoi(nId & 0x0FFFFFFF)
                      : nullptr;
            // A POI is a place by itself, so its position ends the search without a street. The
            // record belongs to this code and is deleted after its position is copied.
            if (pPoi) {
                *pOut = GEOCOORD(pPoi->x, pPoi->y);
                delete pPoi;
                return 1;
            }
        } else if (nKind == ADDRESSHIT_UK7ZIP) {
            if (pPlaces->GetUkPostcodePosition(nHit, pOut))
                nResult = 1;
            // A full UK postcode ("AB12 3CD") is looked up again by its first part and the
            // next character ("AB12 3"), which names a smaller place.
            int nLength = ZQStrLenW(postcode.p);
            const char16_t* pBlank = ZQStrChrW(postcode.p, u' ');
            const char16_t* pNext = pBlank;
            while (pNext && *pNext == u' ')
                pNext++;
            // "AB12 3CD" has 8 characters, a blank at 4 and then "3", so it is cut to "AB12 3".
            // That is 6 characters long and fails this test, so the postcode is shortened only
            // once. The new text never exceeds the old one.
            if (nLength > 7 && pBlank && pBlank > postcode.p && pNext && *pNext) {
                int nWord = int(pBlank - postcode.p);
                postcode.p[nWord] = u' ';
                postcode.p[nWord + 1] = *pNext;
                postcode.p[nWord + 2] = 0;
                continue;
            }
            return nResult;
        }

        // The street of the place.
        std::unique_ptr<ADDRESSLIST> pStreets(GeoDBMakeStreetList(nMapId, nId));
        pStreets->SetSearchText(street.p);
        // At most two words are dropped, and only while nothing is found. The shortened text stays
        // in street.p and is what the hits are compared with below.
        for (int nTry = 0; nTry < 2 && pStreets->GetCount() == 0 && DropShortestWord(street.p);
             nTry++)
            pStreets->SetSearchText(street.p);
        int nCount = pStreets->GetCount();
        if (nCount == 0) {
            Message(pMessage, nMessageChars, "Street not found!");
            return nResult;
        }
        int nStreet = -1;
        if (nCount == 1) {
            nStreet = 0;
        } else if (nCount < ADDRESS_CANDIDATES) {
            int nEqual = 0;
            for (int i = 0; i < nCount; i++) {
                TEXT hit(pStreets->GetItemText(i));
                TEXT mapped(MappedCopy(pIndexer, hit.Get()));
                if (mapped.p && ZQStrCmpW(mapped.p, street.p) == 0 && nEqual++ == 0)
                    nStreet = i;
            }
            if (nEqual != 1)
                nStreet = -1;
        }
        if (nStreet < 0) {
            Message(pMessage, nMessageChars, "Try to type streeth name in range:");
            AppendRange(pStreets.get(), pMessage, nMessageChars);
            return nResult;
        }
        DBFile* pFile = pStreets->GetFile() ? pStreets->GetItemFile(nStreet) : nullptr;
        if (!pFile) {
            Message(pMessage, nMessageChars, "Fatal error, coutry file error!");
            return 0;
        }
        // -1 tells FindHouseNumber that no number was given, which a typed 0 would not.
        int32_t nNumber = house.p[0] ? DigitsValue(house.p) : -1;
        FindHouseNumber(GetFileIndex(pFile), pStreets->GetItemId(nStreet), nNumber, pOut);
        return 1;
    }
}
