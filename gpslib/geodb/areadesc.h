#pragma once
// One tile of a map's road graph (kind 2): its junctions with positions, the segments between
// them, every junction's connections (path descriptors) and its prohibited manoeuvres. Ids
// are (area index << 16) | index; junctions and segments of other areas are named by id, so
// the graph runs on across areas. Cached and shared, immutable after decoding; it holds one
// reference on its map's DECODEHELPER. Main thread only. Decode answers false for a record
// that is cut or whose counts and references its bytes cannot hold; broken list indexes and
// rules are fatal like every list bound.
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/globals/tazzleutil.h"

struct JUNCTION {
    DWORD nFirstProhibited; // index in lProhibited; 0 when the junction has none
    DWORD nFirstPathDesc;   // index in lPathDesc
    GEOCOORD gc_Pos;
    DWORD R2Pair;          // twin on road level R2, or 0
    const JUNCRULE* pRule; // in the decode helper's table
};

struct SEGMENT {
    DWORD nSegmentLen;    // metres
    DWORD nRoadId;        // (area << 16) | road index, or 0
    const SEGRULE* pRule; // in the decode helper's table
};

// One connection of a junction: the segment, and the other end with the direction in bit 0
// (0: the segment runs from this junction).
struct PATHDESC {
    DWORD nSegmentId;
    DWORD nOther;

    DWORD GetOtherEnd() const { return nOther >> 1; }
    int GetDirection() const { return int(nOther & 1); }
};

struct PROHIBITEDMANUEVER {
    BYTE nIndexFrom; // slot of the incoming connection
    BYTE nIndexTo;   // slot of the forbidden outgoing one
};

// Facts of the map the decoder needs beside the record.
struct AREADECODEINFO {
    DWORD nVersion = 100;   // map format version
    int nSegIndexBits = 16; // header byte 36
};

class AREA : public GEODBOBJ
{
public:
    ~AREA() override;
    void OnCacheDestroy() override { pDecodeHelper = nullptr; }

    // Decodes area nArea; takes one reference on the decode helper through pDB (none in
    // tests that pass no database).
    bool Decode(RAWREADER& reader, DWORD nArea, DECODEHELPER* pHelper, GEODB* pDB,
                const AREADECODEINFO& info);

    // Inline: the route search reads them for every connection it looks at.
    const JUNCTION* GetJunction(int i) const
    {
        ZQASSERT(i >= 0 && i < nJuncNum);
        return &pJunctions[i];
    }
    const SEGMENT* GetSegment(int i) const
    {
        ZQASSERT(i >= 0 && i < GetSegNum());
        return &pSegments[i];
    }
    int GetSegNum() const { return anSegClassEnd[3]; }
    const PATHDESC* GetPathDesc(const JUNCTION* pJunc, int i) const
    {
        return lPathDesc.Get(int(pJunc->nFirstPathDesc) + i);
    }
    // The i-th connection in ascending segment id order.
    const PATHDESC* GetSortedPathDesc(const JUNCTION* pJunc, int i) const;
    const PROHIBITEDMANUEVER* GetProhibitedManuever(const JUNCTION* pJunc, int i) const
    {
        return lProhibited.Get(int(pJunc->nFirstProhibited) + i);
    }
    // 4 x tree level + category of a segment of this area; level -1 takes the area's level.
    int GetSegmentClass(DWORD nSegmentId, int nLevel) const
    {
        if (nLevel < 0)
            nLevel = pDecodeHelper->GetAreaClass(nSegmentId >> 16);
        DWORD nIndex = nSegmentId & 0xFFFF;
        int nCategory = 3;
        for (int c = 2; c >= 0; c--) {
            if (nIndex < anSegClassEnd[c])
                nCategory = c;
        }
        return 4 * nLevel + nCategory;
    }

    DWORD nAreaIndex = 0;
    BYTE bHasTMC = 0;
    WORD nJuncNum = 0;
    WORD anSegClassEnd[4] = {};  // the last is the segment count
    WORD anJuncGroupEnd[4] = {}; // where latitudes restart from nNorth
    BYTE nLonBits = 1, nLatBits = 1;
    int32_t nWest = 0, nNorth = 0, nEast = 0, nSouth = 0;
    JUNCTION* pJunctions = nullptr;        // nJuncNum, owned (ZQFree)
    SEGMENT* pSegments = nullptr;          // segment count, owned (ZQFree)
    DECODEHELPER* pDecodeHelper = nullptr; // one reference, released by the destructor
    GEODB* pDB = nullptr;
    valuelistof<PROHIBITEDMANUEVER> lProhibited;
    valuelistof<PATHDESC> lPathDesc;
    valuelistof<BYTE> lSlotOrder;

private:
    struct CODES;
    bool ReadHead(RAWREADER& reader, CODES* pCodes);
    bool ReadJunctions(RAWREADER& reader, const CODES& codes);
    bool ReadPathDescs(RAWREADER& reader, const CODES& codes, const AREADECODEINFO& info,
                       valuelistof<DWORD>* plEnds);
    bool ReadSlot(RAWREADER& reader, const CODES& codes, const AREADECODEINFO& info, int i,
                  int nSlot, valuelistof<DWORD>* plEnds);
    void SortSlots(const JUNCTION* pJunc);
    bool ReadProhibited(RAWREADER& reader);
    bool ReadSegments(RAWREADER& reader, const CODES& codes, const AREADECODEINFO& info,
                      const valuelistof<DWORD>& lEnds);
    bool ReadRoadId(RAWREADER& reader, const CODES& codes, DWORD* pRoadId);
};

// The functional road class used by routing: the segment class, less 16 from 16 on.
inline int SegmentClassToFRC(int nClass)
{
    return nClass >= 16 ? nClass - 16 : nClass;
}
