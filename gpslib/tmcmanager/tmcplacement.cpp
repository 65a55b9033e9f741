// Traffic messages in and out of the manager, and their placement: from the primary location
// along its neighbours as far as the extent reaches, in one or both directions, through the
// location tables of the map files near the vehicle, collecting the paths of each location's
// descriptor as segments (with their direction) and junctions.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/tmcdesc.h"
#include "gpslib/tmcmanager/tmcmanager.h"

#include <algorithm>
#include <cstring>
#include <memory>

static const int32_t TMC_NEAR_METRES = 50000;

// One location of a record while it is placed: which path sets of its descriptor it takes.
struct TMCMANAGER::TMCLOCATION {
    // One flag per part of the descriptor; CollectSegments skips a part whose flag is 0.
    uint16_t nCode;
    uint8_t abSlots[TMC_PATH_PARTS];
    uint8_t bSet;
};

// Slot sets: P, the first direction; N, the second.
static const uint8_t aSetP[TMC_PATH_PARTS] = {1, 0, 1, 1, 0};
// P takes parts 0, 2 and 3, N takes 1, 3 and 4. Part 3 belongs to both, and the two sets together
// cover all five, which is what a message for both directions gets at its primary location.
static const uint8_t aSetN[TMC_PATH_PARTS] = {0, 1, 0, 1, 1};

// A linear search in list order. AddMessage does not look for an id that is already there, so when
// two records share one, the earlier is answered.
int TMCMANAGER::FindMessage(uint32_t nMessageId) const
{
    for (int i = 0; i < lActiveTMCRecords.nCount; i++)
        if (lActiveTMCRecords[i]->GetMessageId() == nMessageId)
            return i;
    return -1;
}

int TMCMANAGER::AddMessage(int32_t nLongitude, int32_t nLatitude, uint8_t nTable,
                           uint16_t nLocation, const uint8_t* pBlock)
{
    // Must come before BuildRecordLists, which walks lMapFiles: the other way round, the first
    // message would find no map file and stay without segments. The new record is not in the list
    // yet, so a refresh that drops files does not place it as well.
    RefreshMapFiles(nLongitude, nLatitude);
    auto* pRecord = new TMCRECORD;
    pRecord->nLocationTable = nTable;
    pRecord->nLocationCode = nLocation;
    // Country, extent and direction are read from the block, so it has to be in the record before
    // the placing. pBlock must hold at least TMC_BLOCK_BYTES.
    memcpy(pRecord->aBlock, pBlock, TMC_BLOCK_BYTES);
    BuildRecordLists(pRecord);
    SetDirty();
    return lActiveTMCRecords.Add(pRecord);
}

// The record keeps the table and location code it was added with; the new block can change its
// extent, direction and events. The map files are those of the last refresh.
int TMCMANAGER::UpdateMessage(uint8_t, uint16_t, const uint8_t* pBlock)
{
    // The id is little-endian: bytes 78 56 34 12 give 0x12345678. The casts come before the shifts
    // so that a last byte of 0x80 or more does not shift into the sign of an int.
    uint32_t nId = uint32_t(pBlock[0]) | uint32_t(pBlock[1]) << 8 | uint32_t(pBlock[2]) << 16 |
                   uint32_t(pBlock[3]) << 24;
    int i = FindMessage(nId);
    if (i < 0)
        return -1;
    TMCRECORD* pRecord = lActiveTMCRecords[i];
    memcpy(pRecord->aBlock, pBlock, TMC_BLOCK_BYTES);
    BuildRecordLists(pRecord);
    SetDirty();
    return i;
}

int TMCMANAGER::RemoveMessage(uint32_t nMessageId)
{
    int i = FindMessage(nMessageId);
    if (i < 0)
        return -1;
    lActiveTMCRecords.Remove(i);
    SetDirty();
    return 0;
}

// Mark and sweep: the marks are cleared, the files near the position are marked or added, and
// those left unmarked go. Without a map database nothing gets marked, so the whole list empties
// and the records lose their segments.
void TMCMANAGER::RefreshMapFiles(int32_t nLongitude, int32_t nLatitude)
{
    for (int f = 0; f < lMapFiles.nCount; f++)
        lMapFiles[f]->nMark = 0;
    if (theGeoDB) {
        std::unique_ptr<listof<DBFile>> pNear(
            theGeoDB->GetFilesNear(nLongitude, nLatitude, TMC_NEAR_METRES));
        for (int i = 0; i < pNear->nCount; i++) {
            int nFile = theGeoDB->GetFileIndex(pNear->Get(i));
            // A file that stays near keeps its object, because the segments and junctions of
            // existing records point to it.
            TMCMAPFILE* pFile = FindMapFile(nFile);
            if (!pFile) {
                pFile = new TMCMAPFILE;
                pFile->nFileNumber = uint16_t(nFile);
                lMapFiles.Add(pFile);
            }
            pFile->nMark = 1;
        }
    }
    bool bDropped = false;
    // Backwards, so that a removal does not shift entries still to be checked.
    for (int f = lMapFiles.nCount - 1; f >= 0; f--)
        if (!lMapFiles[f]->nMark) {
            lMapFiles.Remove(f);
            bDropped = true;
        }
    // A record must not keep an entry of a map file that went.
    if (bDropped) {
        // Only a dropped file causes this. When files are merely added, existing records keep the
        // lists they have.
        for (int r = 0; r < lActiveTMCRecords.nCount; r++)
            BuildRecordLists(lActiveTMCRecords[r]);
        SetDirty();
    }
}

// The map files are asked in list order, and the first with a usable descriptor for the location
// decides, even if its answer is that there is no neighbour.
int TMCMANAGER::NextLocation(int nCountry, int nTable, int nCode, int nDirection) const
{
    if (!theGeoDB)
        return -1;
    for (int f = 0; f < lMapFiles.nCount; f++) {
        TMCHEADER* pHeader = theGeoDB->GetTmcHeader(lMapFiles[f]->nFileNumber);
        if (!pHeader)
            continue;
        TMCDESCBLOCK* pBlock = nullptr;
        int nEntry = 0;
        // Kept apart from -1, which is a real answer (the chain ends here) and stops the search;
        // -2 moves on to the next map file.
        int nNext = -2; // not answered here
        if (pHeader->GetDescBlock(nCountry, nTable, WORD(nCode), &pBlock, &nEntry)) {
            const TMCLOCDESC* pDesc = pBlock->GetEntry(nEntry);
            if (pDesc->nState != TMC_STATE_NONE) {
                WORD n = nDirection == 1 ? pDesc->nFirstNeighbour : pDesc->nSecondNeighbour;
                nNext = n == TMC_NO_NEIGHBOUR ? -1 : n;
            }
            theGeoDB->ReleaseObject(pBlock);
        }
        theGeoDB->ReleaseObject(pHeader);
        if (nNext != -2)
            return nNext;
    }
    return -1;
}

// The primary location goes in first, and BuildRecordLists relies on that to know which one gives
// the position. The neighbours follow, up to the extent on each side: extent 2 in both directions
// gives at most 1 + 2 + 2 = 5 entries.
void TMCMANAGER::CollectLocations(const TMCRECORD& record, valuelistof<TMCLOCATION>* pOut) const
{
    bool bBoth = record.IsBothDirections();
    TMCLOCATION primary = {record.nLocationCode, {}, 1};
    for (int s = 0; s < TMC_PATH_PARTS; s++)
        primary.abSlots[s] = bBoth                        ? (aSetP[s] | aSetN[s])
                             : record.GetDirection() == 1 ? aSetN[s]
                                                          : aSetP[s];
    pOut->Add(primary);
    for (int nSet = 0; nSet < 2; nSet++) {
        bool bP = nSet == 0;
        // Direction 1 walks only the N side, by second neighbours; other values walk only the P
        // side, by first neighbours. This matches the set chosen for the primary location above.
        if (!bBoth && bP != (record.GetDirection() != 1))
            continue;
        int nCode = record.nLocationCode;
        for (int i = 0; i < record.GetExtent(); i++) {
            // Once the chain has ended nCode stays -1 and the remaining rounds do nothing. A chain
            // that loops is still bounded by the extent.
            if (nCode >= 0)
                nCode =
                    NextLocation(record.GetCountryCode(), record.nLocationTable, nCode, bP ? 1 : 0);
            if (nCode < 0)
                continue;
            TMCLOCATION next = {uint16_t(nCode), {}, 1};
            memcpy(next.abSlots, bP ? aSetP : aSetN, TMC_PATH_PARTS);
            pOut->Add(next);
        }
    }
}

// The paths of one location in one map file. False when the descriptor's counts run past
// its values: the placing stops there.
bool TMCMANAGER::CollectSegments(TMCRECORD* pRecord, const TMCLOCATION& location, bool bFirst,
                                 TMCMAPFILE* pFile)
{
    // The caller has checked theGeoDB. A file without a traffic header or without this location is
    // no error: it answers true and the placing goes on with the next file.
    TMCHEADER* pHeader = theGeoDB->GetTmcHeader(pFile->nFileNumber);
    if (!pHeader)
        return true;
    TMCDESCBLOCK* pBlock = nullptr;
    int nEntry = 0;
    bool bWhole = true;
    if (pHeader->GetDescBlock(pRecord->GetCountryCode(), pRecord->nLocationTable, location.nCode,
                              &pBlock, &nEntry)) {
        const TMCLOCDESC* pDesc = pBlock->GetEntry(nEntry);
        for (int s = 0; s < TMC_PATH_PARTS && bWhole; s++) {
            if (!location.abSlots[s] || pDesc->anPartSize[s] == 0)
                continue;
            // The slot's values, never past its part or the block's list.
            int nAt = int(pDesc->anPartStart[s]);
            // With start 10, size 8 and a list of 15 values, nEnd is 15: five reads succeed and
            // the sixth makes bWhole false.
            int nEnd = std::min(nAt + int(pDesc->anPartSize[s]), pBlock->lElementIDs.nCount);
            auto Next = [&](DWORD* p) {
                if (nAt >= nEnd)
                    return false;
                *p = pBlock->GetElement(nAt++);
                return true;
            };
            // A part holds a path count, then for each path a pair count, the pairs (junction,
            // segment) and a closing junction. The values 1, 2, J0, S0, J1, S1, J2 are one path
            // with two segments and three junctions.
            DWORD nPaths = 0;
            bWhole = Next(&nPaths);
            for (DWORD p = 0; p < nPaths && bWhole; p++) {
                DWORD nPairs = 0, nJunction = 0, nSegment = 0;
                bWhole = Next(&nPairs);
                for (DWORD k = 0; k < nPairs && bWhole; k++) {
                    // Both values are read before either is stored, so half a pair adds nothing;
                    // pairs stored earlier stay in the record.
                    bWhole = Next(&nJunction) && Next(&nSegment);
                    if (bWhole) {
                        pRecord->lSegments.Add(TMCSEGMENTREF{nSegment, pFile});
                        pRecord->lJunctions.Add(TMCSEGMENTREF{nJunction, pFile});
                    }
                }
                if (bWhole)
                    bWhole = Next(&nJunction);
                if (!bWhole)
                    break;
                pRecord->lJunctions.Add(TMCSEGMENTREF{nJunction, pFile});
                // The position comes from the closing junction of a path in parts 2 to 4 of the
                // primary location. Each later path overwrites it, so the last one found wins;
                // with none it stays 0, 0, meaning unknown.
                if (bFirst && s >= 2) {
                    // With bit 31 cleared, 0x80030005 is area 3, junction 5; left in, the area
                    // would come out as 0x8003.
                    DWORD nId = nJunction & ~TMC_ID_DIRECTION;
                    if (AREA* pArea = theGeoDB->GetArea(pFile->nFileNumber, nId >> 16)) {
                        if ((nId & 0xFFFF) < pArea->nJuncNum) {
                            const JUNCTION* pJunction = pArea->GetJunction(int(nId & 0xFFFF));
                            pRecord->nLongitude = pJunction->gc_Pos.gpHorizontal;
                            pRecord->nLatitude = pJunction->gc_Pos.gpVertical;
                        }
                        theGeoDB->ReleaseObject(pArea);
                    }
                }
            }
        }
        // Broken data ends the loops through bWhole rather than a return, so the block and header
        // are released in that case too.
        theGeoDB->ReleaseObject(pBlock);
    }
    theGeoDB->ReleaseObject(pHeader);
    return bWhole;
}

void TMCMANAGER::BuildRecordLists(TMCRECORD* pRecord)
{
    // Cleared first because updates and refreshes place the same record again; otherwise its
    // entries would pile up.
    pRecord->lSegments.Clear();
    pRecord->lJunctions.Clear();
    pRecord->nLongitude = pRecord->nLatitude = 0;
    if (!theGeoDB)
        return;
    valuelistof<TMCLOCATION> lLocations;
    CollectLocations(*pRecord, &lLocations);
    // The primary location is looked up in all map files before any neighbour. A false answer
    // abandons the remaining files and locations but keeps what was collected so far.
    for (int l = 0; l < lLocations.nCount; l++)
        for (int f = 0; f < lMapFiles.nCount; f++)
            if (!CollectSegments(pRecord, lLocations[l], l == 0, lMapFiles[f]))
                return;
}
