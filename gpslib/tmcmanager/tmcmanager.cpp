/*
 * Turns the active traffic records into tables, per map file and area, of the affected road
 * segments and junctions. Rebuild does this only when bDirty is set: it empties the partitions,
 * adds each record's segments and junctions and sorts the result. GetSegmentState and GetPartition
 * call it first, because the binary searches behind them need sorted tables. GetSegmentEvents
 * reads the records directly instead. A record's own values are read from fixed offsets in its raw
 * message block.
 */
#include "gpslib/tmcmanager/tmcmanager.h"

#include "lumora/base/tools/zqbase.h"

#include <algorithm>

// ---- TMCRECORD ---------------------------------------------------------------------------

static uint32_t BlockU32(const uint8_t* p)
{
    // Low byte first, put together byte by byte, so neither the alignment of p nor the host's byte
    // order matters: 01 02 00 00 gives 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static uint16_t BlockU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t TMCRECORD::GetMessageId() const
{
    return BlockU32(aBlock);
}

bool TMCRECORD::IsBothDirections() const
{
    // Any non-zero value in these four bytes counts as yes.
    return BlockU32(aBlock + 16) != 0;
}

uint16_t TMCRECORD::GetLocationCode() const
{
    return BlockU16(aBlock + 116);
}

uint16_t TMCRECORD::GetEventCode(int nSlot) const
{
    ZQASSERT(nSlot >= 0 && nSlot < TMC_EVENT_SLOTS);
    // Two bytes per slot: slot 0 is at 118, slot 1 at 120. A code of 0 marks an empty slot.
    return BlockU16(aBlock + 118 + 2 * nSlot);
}

uint8_t TMCRECORD::GetDirection() const
{
    return aBlock[152];
}

uint8_t TMCRECORD::GetCountryCode() const
{
    return aBlock[154];
}

uint8_t TMCRECORD::GetExtent() const
{
    return aBlock[155];
}

// ---- TMCPARTITION ------------------------------------------------------------------------

static uint32_t WithoutDirection(uint32_t nId)
{
    // Drops bit 31, so both directions of a segment compare equal.
    return nId & ~uint32_t(TMC_ID_DIRECTION);
}

// The first entry whose id (without bit 31) is not below the key.
static int LowerBound(const valuelistof<TMCSEGMENTENTRY>& l, uint32_t nKey)
{
    // Entries before nLow are below the key and those from nHigh on are not. The answer is nCount
    // when all are below, so callers test the index before using it.
    int nLow = 0, nHigh = l.nCount;
    while (nLow < nHigh) {
        int nMid = nLow + (nHigh - nLow) / 2;
        if (WithoutDirection(l[nMid].nId) < nKey)
            nLow = nMid + 1;
        else
            nHigh = nMid;
    }
    return nLow;
}

// Ignores direction and weight. Like FindSegment it relies on Sort having run since the last entry
// was added.
bool TMCPARTITION::HasSegment(uint32_t nSegment) const
{
    uint32_t nKey = WithoutDirection(nSegment);
    int i = LowerBound(lSegments, nKey);
    return i < lSegments.nCount && WithoutDirection(lSegments[i].nId) == nKey;
}

int32_t TMCPARTITION::FindSegment(uint32_t nSegment, int nDirection) const
{
    uint32_t nKey = WithoutDirection(nSegment);
    uint32_t nFlag = nDirection == 1 ? 1 : 2;
    // A segment has one entry per distinct weight, side by side after sorting. The first that
    // covers the asked direction answers.
    for (int i = LowerBound(lSegments, nKey);
         i < lSegments.nCount && WithoutDirection(lSegments[i].nId) == nKey; i++)
        if (lSegments[i].nFlags & nFlag)
            return lSegments[i].nWeight;
    // Also the value of an entry without effect, so 0 does not prove that the segment is missing;
    // HasSegment tells.
    return 0;
}

static void SortEntries(valuelistof<TMCSEGMENTENTRY>* pList)
{
    // Stable, so entries of the same segment keep the order in which the records added them, and
    // FindSegment's choice among them does not vary.
    std::stable_sort(pList->pItems, pList->pItems + pList->nCount,
                     [](const TMCSEGMENTENTRY& a, const TMCSEGMENTENTRY& b) {
                         return WithoutDirection(a.nId) < WithoutDirection(b.nId);
                     });
}

void TMCPARTITION::Sort()
{
    SortEntries(&lSegments);
    SortEntries(&lJunctions);
}

// ---- TMCMAPFILE --------------------------------------------------------------------------

TMCPARTITION* TMCMAPFILE::GetPartition(uint32_t nArea)
{
    // A linear search, as the partitions are still unsorted while Rebuild fills them. It keeps one
    // partition per area.
    for (int i = 0; i < lPartitions.nCount; i++)
        if (lPartitions[i]->nArea == nArea)
            return lPartitions[i];
    auto* pPartition = new TMCPARTITION;
    pPartition->nArea = nArea;
    lPartitions.Add(pPartition);
    return pPartition;
}

void TMCMAPFILE::AddSegment(uint32_t nId, int32_t nWeight)
{
    // The area is bits 16 to 30 of the id: 0x80123456 loses bit 31 and gives area 0x12.
    TMCPARTITION* pPartition = GetPartition(WithoutDirection(nId) >> 16);
    uint32_t nFlag = (nId & TMC_ID_DIRECTION) ? 2 : 1;
    valuelistof<TMCSEGMENTENTRY>& l = pPartition->lSegments;
    for (int i = 0; i < l.nCount; i++)
        if (WithoutDirection(l[i].nId) == WithoutDirection(nId) && l[i].nWeight == nWeight) {
            // The same segment and weight in the other direction shares the entry, whose flags
            // then become 3. A different weight gets an entry of its own.
            l.pItems[i].nFlags |= nFlag;
            return;
        }
    l.Add(TMCSEGMENTENTRY{nId, nFlag, nWeight});
}

void TMCMAPFILE::AddJunction(uint32_t nId, int32_t nValue)
{
    TMCPARTITION* pPartition = GetPartition(WithoutDirection(nId) >> 16);
    valuelistof<TMCSEGMENTENTRY>& l = pPartition->lJunctions;
    for (int i = 0; i < l.nCount; i++)
        if (WithoutDirection(l[i].nId) == WithoutDirection(nId)) {
            // One entry per junction, holding the greatest value given for it.
            l.pItems[i].nWeight = std::max(l[i].nWeight, nValue);
            return;
        }
    l.Add(TMCSEGMENTENTRY{nId, 0, nValue});
}

TMCPARTITION* TMCMAPFILE::FindPartition(uint32_t nArea) const
{
    // Works only after SortTables has ordered the partitions by area.
    int nLow = 0, nHigh = lPartitions.nCount;
    while (nLow < nHigh) {
        int nMid = nLow + (nHigh - nLow) / 2;
        if (lPartitions[nMid]->nArea < nArea)
            nLow = nMid + 1;
        else
            nHigh = nMid;
    }
    return nLow < lPartitions.nCount && lPartitions[nLow]->nArea == nArea ? lPartitions[nLow]
                                                                          : nullptr;
}

// ---- TMCMANAGER --------------------------------------------------------------------------

TMCMANAGER::TMCMANAGER() : bDirty(1) {}

TMCRECORD* TMCMANAGER::GetActiveRecord(int idx) const
{
    ZQASSERT2(idx >= 0 && idx < lActiveTMCRecords.GetCount(),
              "idx>=0 && idx<lActiveTMCRecords.GetCount()", nullptr);
    return lActiveTMCRecords[idx];
}

TMCMAPFILE* TMCMANAGER::FindMapFile(int nFileNumber) const
{
    for (int i = 0; i < lMapFiles.nCount; i++)
        if (lMapFiles[i]->nFileNumber == nFileNumber)
            return lMapFiles[i];
    return nullptr;
}

int TMCMANAGER::GetSegmentState(int nFileNumber, uint32_t nSegment)
{
    Rebuild();
    TMCMAPFILE* pFile = FindMapFile(nFileNumber);
    TMCPARTITION* pPartition =
        pFile ? pFile->FindPartition(WithoutDirection(nSegment) >> 16) : nullptr;
    return pPartition && pPartition->HasSegment(nSegment) ? 1 : 0;
}

TMCPARTITION* TMCMANAGER::GetPartition(int nFileNumber, uint32_t nArea)
{
    Rebuild();
    TMCMAPFILE* pFile = FindMapFile(nFileNumber);
    return pFile ? pFile->FindPartition(nArea) : nullptr;
}

void TMCMANAGER::GetSegmentEvents(int nFileNumber, uint32_t nSegment, int nDirection,
                                  valuelistof<int>* pOut) const
{
    // Walks the records themselves, so it needs no Rebuild and can be const.
    for (int r = 0; r < lActiveTMCRecords.nCount; r++) {
        const TMCRECORD* pRecord = lActiveTMCRecords[r];
        for (int i = 0; i < pRecord->lSegments.nCount; i++) {
            const TMCSEGMENTREF& ref = pRecord->lSegments[i];
            // A reference may have no map file; it is tested before its number is read.
            if (!ref.pFile || ref.pFile->nFileNumber != nFileNumber ||
                WithoutDirection(ref.nId) != WithoutDirection(nSegment) ||
                int(ref.nId >> 31) != (nDirection ? 1 : 0))
                continue;
            // The negative location code opens each group, and the non-zero event codes follow as
            // positive numbers: location 1234 with event 101 gives -1234, 101.
            pOut->Add(-int(pRecord->nLocationCode));
            for (int k = 0; k < TMC_EVENT_SLOTS; k++)
                if (int nCode = pRecord->GetEventCode(k))
                    pOut->Add(nCode);
        }
    }
}

int32_t TMCMANAGER::GetRecordWeight(const TMCRECORD& record) const
{
    const TMCWEIGHTTYPE* pBest = nullptr;
    for (int k = 0; k < TMC_EVENT_SLOTS; k++) {
        int nCode = record.GetEventCode(k);
        if (nCode == 0)
            continue;
        // Null for a code outside the event table or without a weight type; it then has no say in
        // the result.
        const TMCWEIGHTTYPE* pType = Events.GetStrongestWeight(nCode);
        // On a tie the earlier stays.
        if (pType &&
            (!pBest || (TMCEVENTS::IsStronger(pType, pBest) && pType->weight != pBest->weight)))
            pBest = pType;
    }
    // A record without any weight type still gets its segments listed, with weight 0.
    return pBest ? pBest->weight : 0;
}

void TMCMANAGER::Rebuild()
{
    if (!bDirty)
        return;
    // Only the partitions go. The map files must stay, since the records' references point at
    // them.
    for (int f = 0; f < lMapFiles.nCount; f++)
        lMapFiles[f]->lPartitions.Clear();
    for (int r = 0; r < lActiveTMCRecords.nCount; r++) {
        const TMCRECORD* pRecord = lActiveTMCRecords[r];
        // The same for every segment of the record, so worked out once.
        int32_t nWeight = GetRecordWeight(*pRecord);
        for (int i = 0; i < pRecord->lSegments.nCount; i++)
            if (TMCMAPFILE* pFile = pRecord->lSegments[i].pFile)
                pFile->AddSegment(pRecord->lSegments[i].nId, nWeight);
        for (int i = 0; i < pRecord->lJunctions.nCount; i++)
            if (TMCMAPFILE* pFile = pRecord->lJunctions[i].pFile)
                pFile->AddJunction(pRecord->lJunctions[i].nId, 1);
    }
    // Has to follow the last AddSegment and AddJunction, as these append at the end.
    SortTables();
    bDirty = 0;
}

void TMCMANAGER::SortTables()
{
    for (int f = 0; f < lMapFiles.nCount; f++) {
        listof<TMCPARTITION>& l = lMapFiles[f]->lPartitions;
        for (int i = 0; i < l.nCount; i++)
            l[i]->Sort();
        // Areas are unique within a file, so the order is settled without a stable sort.
        std::sort(l.pItems, l.pItems + l.nCount,
                  [](const TMCPARTITION* a, const TMCPARTITION* b) { return a->nArea < b->nArea; });
    }
}

// Null until GetTmcManager is first called; nothing here deletes it.
static TMCMANAGER* pTheTmcManager = nullptr;

// The first call also reads the event tables, as the manager holds them.
TMCMANAGER* GetTmcManager()
{
    if (!pTheTmcManager)
        pTheTmcManager = new TMCMANAGER;
    return pTheTmcManager;
}

// Never builds the manager: callers must be ready for null.
TMCMANAGER* FindTmcManager()
{
    return pTheTmcManager;
}
