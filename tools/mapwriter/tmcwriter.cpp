/*
 * Turns a plan of location tables and paths into the bytes of the traffic section, and records
 * what a reader should decode from them. The codes of the tables, laid end to end, number the
 * locations, and a BLOCKWRITER encodes them in runs of TMC_BLOCK_ENTRIES. A path is walked through
 * the stored connections that NETWORK looks up, so the road areas must have been written before
 * their layouts arrive here. The descriptor blocks are built first because the header holds their
 * lengths; header and blocks are then joined behind a length word.
 */
#include "tools/mapwriter/tmcwriter.h"

#include <stdexcept>

namespace
{
// Resolves plan ids to the ids the reader decodes, and knows every junction's connections.
struct NETWORK {
    // Parallel lists: the layout at an index belongs to the area at that index. Both are
    // references and must outlive the NETWORK.
    const std::vector<AREAPLAN>& aAreas;
    const std::vector<AREALAYOUT>& aLayouts;

    // Returns the position in aAreas, not the area number. Plan and stored ids share their upper
    // half, so either kind can be looked up.
    int AreaOf(DWORD nId) const
    {
        for (size_t i = 0; i < aAreas.size(); i++) {
            if (aAreas[i].nArea == nId >> 16)
                return int(i);
        }
        return -1;
    }
    // A plan junction as stored; false when no area holds it.
    bool Junction(DWORD nPlanId, DWORD* pStored) const
    {
        // With stored index 2 for plan junction 5 of area 3, 0x00030005 becomes 0x00030002. On
        // failure *pStored is left untouched, which WritePath relies on.
        int a = AreaOf(nPlanId);
        if (a < 0 || (nPlanId & 0xFFFF) >= aLayouts[size_t(a)].aJunctionIndex.size())
            return false;
        *pStored =
            (nPlanId & 0xFFFF0000) | DWORD(aLayouts[size_t(a)].aJunctionIndex[nPlanId & 0xFFFF]);
        return true;
    }
    // Unlike Junction this throws on an unknown id, so even a path written as told has to name
    // segments that some area holds.
    DWORD Segment(DWORD nPlanId) const
    {
        int a = AreaOf(nPlanId);
        if (a < 0 || (nPlanId & 0xFFFF) >= aLayouts[size_t(a)].aSegmentIndex.size())
            throw std::runtime_error("a path names a segment no area holds");
        return (nPlanId & 0xFFFF0000) | DWORD(aLayouts[size_t(a)].aSegmentIndex[nPlanId & 0xFFFF]);
    }
    // The connections of a stored junction; null when no area holds it.
    const std::vector<AREACONNECTION>* Connections(DWORD nStored) const
    {
        int a = AreaOf(nStored);
        if (a < 0 || (nStored & 0xFFFF) >= aLayouts[size_t(a)].aConnections.size())
            return nullptr;
        return &aLayouts[size_t(a)].aConnections[nStored & 0xFFFF];
    }
};

class BLOCKWRITER
{
public:
    BLOCKWRITER(const NETWORK& network) : net(network) {}
    void WriteEntry(const TMCLOCPLAN& loc, WORD nCode);
    BITWRITER w;
    std::vector<DWORD> aElements; // what the reader will store

private:
    void WritePath(const TMCPATHPLAN& path);
    // The slot the reader takes at a two-way junction after the first step.
    static size_t TwoWayChoice(const std::vector<AREACONNECTION>& aSlots, DWORD nLastSegment)
    {
        // Leaves by the connection that was not just travelled: slot 1 if slot 0 is the segment
        // arrived on, else slot 0.
        return aSlots[0].nSegmentId == nLastSegment ? 1 : 0;
    }
    const NETWORK& net;
};

void WriteNeighbour(BITWRITER& w, WORD nCode, WORD nNeighbour)
{
    // A difference of 0 stands for no neighbour, which is why a location that names itself is
    // refused below.
    if (nNeighbour == TMC_NO_NEIGHBOUR) {
        WriteVarSigned(w, 0, 3, 8);
        return;
    }
    // The difference wraps at 16 bits: from code 65535 to neighbour 1 it is 2, not -65534.
    int16_t nDelta = int16_t(WORD(nNeighbour - nCode));
    if (nDelta == 0)
        throw std::runtime_error("a location cannot be its own neighbour");
    WriteVarSigned(w, nDelta, 3, 8);
}

void BLOCKWRITER::WriteEntry(const TMCLOCPLAN& loc, WORD nCode)
{
    WriteNeighbour(w, nCode, loc.nFirstNeighbour);
    WriteNeighbour(w, nCode, loc.nSecondNeighbour);
    if (loc.nFirstNeighbour == TMC_NO_NEIGHBOUR && loc.nSecondNeighbour == TMC_NO_NEIGHBOUR)
        w.WriteBits(loc.bExists, 1);
    for (const TMCPATHSETPLAN& set : loc.aPathSets) {
        w.WriteBits(set.bPresent, 1);
        if (!set.bPresent)
            continue;
        // A present part without paths still records a 0 among the expected elements; an absent
        // part records nothing.
        WriteVar(w, DWORD(set.aPaths.size()), 2, 2);
        aElements.push_back(DWORD(set.aPaths.size()));
        for (const TMCPATHPLAN& path : set.aPaths)
            WritePath(path);
    }
    w.WriteBits(!loc.aValues.empty(), 1);
    if (loc.aValues.empty())
        return;
    // The presence bit already says there is at least one value, so the count is stored less one:
    // three values are written as 2.
    WriteVar(w, DWORD(loc.aValues.size()) - 1, 4, 4);
    for (DWORD n : loc.aValues) {
        w.WriteInt(n);
        aElements.push_back(n);
    }
}

void BLOCKWRITER::WritePath(const TMCPATHPLAN& path)
{
    WriteVar(w, DWORD(path.aSegments.size()), 4, 4);
    // Starts as the plan id so that a start no area holds is written unchanged when the path is as
    // told.
    DWORD nJunction = path.nStart;
    if (!net.Junction(path.nStart, &nJunction) && !path.bAsTold)
        throw std::runtime_error("a path starts at a junction no area holds");
    w.WriteInt(nJunction);
    // Expected elements of a path are its segment count, then a junction and a flagged segment for
    // each step, then the final junction. A walk that stops early leaves out the final junction.
    aElements.push_back(DWORD(path.aSegments.size()));
    DWORD nLastSegment = 0;
    for (size_t k = 0; k < path.aSegments.size(); k++) {
        const std::vector<AREACONNECTION>* pSlots = net.Connections(nJunction);
        if (!pSlots && path.bAsTold)
            return; // the reader stops here
        if (!pSlots)
            throw std::runtime_error("a path runs into a junction no area holds");
        DWORD nWanted = net.Segment(path.aSegments[k]);
        size_t nSlot = 0;
        while (nSlot < pSlots->size() && (*pSlots)[nSlot].nSegmentId != nWanted)
            nSlot++;
        // The first step has no segment behind it to rule out a slot, so it is written even at a
        // two-way junction.
        if (k > 0 && pSlots->size() == 2) {
            size_t nChoice = TwoWayChoice(*pSlots, nLastSegment);
            if (!path.bAsTold &&
                (nSlot == pSlots->size() || (*pSlots)[nChoice].nSegmentId != nWanted ||
                 nWanted == nLastSegment))
                throw std::runtime_error(
                    "the reader cannot follow the path through a two-way junction");
            nSlot = nChoice;
        } else {
            if (nSlot == pSlots->size() && !path.bAsTold)
                throw std::runtime_error("the path's segment does not leave its junction");
            // As told, a segment the junction does not have is one connection past its last.
            w.WriteBits(DWORD(nSlot), BitWidth(DWORD(pSlots->size())));
            if (nSlot == pSlots->size())
                return; // the reader stops here
        }
        const AREACONNECTION& c = (*pSlots)[nSlot];
        aElements.push_back(nJunction);
        // The forward flag compares stored ids, not plan ids: going from 0x00010002 to 0x00010005
        // sets it, the way back does not.
        aElements.push_back(c.nSegmentId | (c.nOtherEnd > nJunction ? TMC_SEGMENT_FORWARD : 0));
        nLastSegment = c.nSegmentId;
        nJunction = c.nOtherEnd;
    }
    aElements.push_back(nJunction);
}

// Codes from 0 upward: 1 for the next code, else 0 and the step less one (0 repeats).
void WriteCodes(BITWRITER& w, const std::vector<WORD>& aCodes)
{
    // Codes 1, 2, 2, 10 come out as bit 1, bit 1, bit 0 with value 0, and bit 0 with value 7. A
    // step of one has its own bit, so value 0 is free to mean a repeat.
    WORD nPrevious = 0;
    for (WORD nCode : aCodes) {
        if (nCode < nPrevious)
            throw std::runtime_error("location codes must ascend");
        if (nCode == nPrevious + 1) {
            w.WriteBits(1, 1);
        } else {
            w.WriteBits(0, 1);
            WriteVar(w, nCode == nPrevious ? 0 : DWORD(nCode - nPrevious - 1), 4, 12);
        }
        nPrevious = nCode;
    }
}
} // namespace

MAPBYTES WriteTmcSection(const TMCPLAN& tmc, const std::vector<AREAPLAN>& aAreas,
                         const std::vector<AREALAYOUT>& aLayouts, DWORD nAt, TMCLAYOUT* pLayout)
{
    std::vector<WORD> aCodes;
    for (const TMCTABLEPLAN& table : tmc.aTables)
        aCodes.insert(aCodes.end(), table.aCodes.begin(), table.aCodes.end());
    if (tmc.aLocations.size() > aCodes.size())
        throw std::runtime_error("more locations than codes");
    NETWORK net{aAreas, aLayouts};
    std::vector<MAPBYTES> aBlocks;
    TMCLAYOUT layout;
    for (size_t nFirst = 0; nFirst < aCodes.size(); nFirst += TMC_BLOCK_ENTRIES) {
        BLOCKWRITER block(net);
        for (size_t g = nFirst; g < aCodes.size() && g < nFirst + TMC_BLOCK_ENTRIES; g++) {
            // Codes beyond the planned locations still need an entry, or the later entries of the
            // block would shift; theirs is marked as not existing.
            TMCLOCPLAN none;
            none.bExists = false;
            block.WriteEntry(g < tmc.aLocations.size() ? tmc.aLocations[g] : none, aCodes[g]);
        }
        aBlocks.push_back(BytesOf(block.w));
        layout.aBlockElements.push_back(block.aElements);
    }
    BITWRITER header;
    WriteVar(header, DWORD(tmc.aTables.size()), 4, 4);
    for (const TMCTABLEPLAN& table : tmc.aTables) {
        header.WriteBits(table.nCountry, 4).WriteBits(table.nTable, 6);
        header.WriteWord(DWORD(table.aCodes.size())).WriteInt(table.nExtra);
        WriteCodes(header, table.aCodes);
    }
    for (size_t b = 0; b < aBlocks.size(); b++) {
        DWORD nLength = DWORD(aBlocks[b].size());
        WriteVar(header, int(b) == tmc.nShortBlock ? nLength / 2 : nLength, 8, 8);
    }
    BITWRITER out;
    // The length word counts the header's bytes and not itself.
    out.WriteInt(header.GetByteCount());
    MAPBYTES bytes = BytesOf(out);
    MAPBYTES headerBytes = BytesOf(header);
    bytes.insert(bytes.end(), headerBytes.begin(), headerBytes.end());
    layout.nSection = nAt;
    // With nAt 1000, 24 bytes of length word and header, and blocks of 30 and 12 bytes, the starts
    // are 1024, 1054 and 1066; the last one is the section's end.
    DWORD nBlockAt = nAt + DWORD(bytes.size());
    layout.aBlockStart.push_back(nBlockAt);
    for (const MAPBYTES& block : aBlocks) {
        bytes.insert(bytes.end(), block.begin(), block.end());
        nBlockAt += DWORD(block.size());
        layout.aBlockStart.push_back(nBlockAt);
    }
    if (pLayout)
        *pLayout = layout;
    return bytes;
}
