/*
 * Turns plans of road data into the packed bits of a map: the decode helper, the offset blocks and
 * the road areas. The helper carries the Huffman trees for rule symbols, and an area holds only
 * codes into those trees, so both sides must build a tree from the same symbols and counts. For an
 * area, WriteArea sorts junctions and segments into stored order, lists the connections of each
 * junction, collects the neighbour areas, and then writes head, junctions, path descriptors and
 * segments. Each step relies on the one before, because later parts refer to stored indices,
 * neighbour numbers and widths fixed earlier. Plans that contradict themselves in ways checked
 * here end in a std::runtime_error.
 */
#include "tools/mapwriter/roadwriter.h"

#include "lumora/base/tools/zqfixed.h"

#include <algorithm>
#include <queue>
#include <stdexcept>

void MapWriterInitMathTables()
{
    // Tests an entry a quarter of the way in rather than entry 0, since the sine of zero is 0 even
    // in a filled table.
    if (ZQSinTable[ZQ_SIN_ENTRIES / 4] == 0)
        ZQInitMathTables();
}

// Escape code: a value below the all-ones pattern of nWidth bits is written directly; otherwise
// the pattern is written, its value subtracted, and the rest coded nStep bits wider. With width 2
// and step 2, the value 5 becomes 3 in 2 bits, then 2 in 4 bits, while 3 becomes 3 and then 0. A
// reader must use the same width and step.
void WriteVar(BITWRITER& w, DWORD nValue, int nWidth, int nStep)
{
    for (;;) {
        if (nWidth > 32)
            throw std::runtime_error("escape code too wide");
        // Width 32 has its own case because shifting a 32-bit value by 32 is undefined.
        DWORD nAllSet = nWidth == 32 ? 0xFFFFFFFFu : (1u << nWidth) - 1;
        // A 0-bit code has no escape pattern, so it can hold only the value 0.
        if (nValue < nAllSet || nWidth == 0) {
            if (nWidth == 0 && nValue)
                throw std::runtime_error("value does not fit a 0-bit code");
            w.WriteBits(nValue, nWidth);
            return;
        }
        w.WriteBits(nAllSet, nWidth);
        nValue -= nAllSet;
        nWidth += nStep;
    }
}

// A sign bit, then the value, or its complement when negative: -1 is stored as 1 and 0, -5 as 1
// and 4. The complement gives zero a single form and lets the lowest int32_t through without
// overflow.
void WriteVarSigned(BITWRITER& w, int32_t nValue, int nWidth, int nStep)
{
    w.WriteBits(nValue < 0 ? 1 : 0, 1);
    WriteVar(w, nValue < 0 ? DWORD(~nValue) : DWORD(nValue), nWidth, nStep);
}

MAPBYTES BytesOf(const BITWRITER& w)
{
    return MAPBYTES(w.GetBuffer(), w.GetBuffer() + w.GetByteCount());
}

// ---- Huffman tables ------------------------------------------------------------------------

CODEDTABLEWRITER::CODEDTABLEWRITER(const std::vector<uint32_t>& aCounts)
{
    aCodes.resize(aCounts.size());
    typedef std::pair<uint64_t, int> WEIGHTED; // weight, node
    std::priority_queue<WEIGHTED, std::vector<WEIGHTED>, std::greater<WEIGHTED>> queue;
    for (size_t i = 0; i < aCounts.size(); i++) {
        aNodes.push_back({int(i), {-1, -1}});
        // The extra 1 gives a symbol with count 0 a real weight. Equal weights are ordered by node
        // index, so the same counts give the same tree every time, which lets the helper and the
        // areas build it separately.
        queue.push({uint64_t(aCounts[i]) + 1, int(i)});
    }
    while (queue.size() > 1) {
        WEIGHTED a = queue.top();
        queue.pop();
        WEIGHTED b = queue.top();
        queue.pop();
        aNodes.push_back({-1, {a.second, b.second}});
        queue.push({a.first + b.first, int(aNodes.size()) - 1});
    }
    if (!queue.empty())
        nRoot = queue.top().second;
    if (nRoot >= 0)
        AssignCodes();
}

// Gives each leaf the path from the root as its code, with the branch at the root in bit 0 and
// deeper branches in higher bits. A table of one symbol has its leaf as root, so that symbol's
// code is 0 bits long.
void CODEDTABLEWRITER::AssignCodes()
{
    // Depth first from the root without recursion: a table of many symbols is deep.
    std::vector<std::pair<int, CODE>> stack = {{nRoot, CODE()}};
    while (!stack.empty()) {
        const int nNode = stack.back().first;
        const CODE code = stack.back().second;
        stack.pop_back();
        const NODE& node = aNodes[size_t(nNode)];
        if (node.nSymbol >= 0) {
            aCodes[size_t(node.nSymbol)] = code;
            continue;
        }
        // One more level would shift by 64, which is undefined, and would not fit nBits.
        if (code.nLength >= 64)
            throw std::runtime_error("a code longer than 64 bits");
        for (int nBit = 0; nBit < 2; nBit++) {
            CODE child = code;
            child.nBits |= uint64_t(nBit) << code.nLength;
            child.nLength++;
            stack.push_back({node.anChild[nBit], child});
        }
    }
}

void CODEDTABLEWRITER::WriteTable(BITWRITER& w,
                                  const std::function<void(BITWRITER&, int)>& pfnSymbol) const
{
    // The leading bit says whether a tree follows; an empty table is this single 0 bit.
    w.WriteBits(nRoot >= 0 ? 1 : 0, 1);
    if (nRoot >= 0)
        WriteNode(w, nRoot, pfnSymbol);
}

// Writes the tree in preorder: 1 and the symbol for a leaf, 0 and then both subtrees for an inner
// node. Child 0 must come first, because AssignCodes gives that branch bit 0.
void CODEDTABLEWRITER::WriteNode(BITWRITER& w, int nNode,
                                 const std::function<void(BITWRITER&, int)>& pfnSymbol) const
{
    const NODE& node = aNodes[size_t(nNode)];
    w.WriteBits(node.nSymbol >= 0 ? 1 : 0, 1);
    if (node.nSymbol >= 0) {
        pfnSymbol(w, node.nSymbol);
        return;
    }
    WriteNode(w, node.anChild[0], pfnSymbol);
    WriteNode(w, node.anChild[1], pfnSymbol);
}

void CODEDTABLEWRITER::WriteCode(BITWRITER& w, int nSymbol) const
{
    if (nSymbol < 0 || size_t(nSymbol) >= aCodes.size())
        throw std::runtime_error("symbol outside its table");
    const CODE& code = aCodes[size_t(nSymbol)];
    // Codes beyond 32 bits go out in two parts, low half first, so the branches nearest the root
    // still lead. A code of length 0 writes nothing.
    if (code.nLength > 32) {
        w.WriteBits(DWORD(code.nBits), 32);
        w.WriteBits(DWORD(code.nBits >> 32), code.nLength - 32);
    } else if (code.nLength > 0) {
        w.WriteBits(DWORD(code.nBits), code.nLength);
    }
}

// ---- Rule symbols --------------------------------------------------------------------------

void WriteJuncRuleSymbol(BITWRITER& w, const JUNCRULE& rule, DWORD nVersion)
{
    // The level is stored as its distance from 5: level 3 gives -2, written as sign bit 1 and then
    // 1 in 2 bits.
    WriteVarSigned(w, int32_t(rule.nLevel) - 5, 2, 2);
    WriteVar(w, rule.nConnectedSegments, 2, 2);
    WriteVar(w, rule.nProhibitedCount, 2, 2);
    w.WriteBits(rule.nFlags & 1, 1).WriteBits((rule.nFlags >> 1) & 1, 1);
    // The third flag exists only above version 100; writing it for an older map would shift all
    // bits after it.
    if (nVersion > 100)
        w.WriteBits((rule.nFlags >> 2) & 1, 1);
}

void WriteSegRuleSymbol(BITWRITER& w, const SEGRULE& rule, DWORD nVersion)
{
    // This order is the order of the bits in the symbol, whatever the numeric values of the flags.
    // The plural and curved flags are not in the list because they come after the speed limits.
    static const BYTE aFlagOrder[] = {SEGFLAG_TOLL, SEGFLAG_OPEN_BACKWARD, SEGFLAG_OPEN_FORWARD,
                                      SEGFLAG_UTURN, SEGFLAG_LIMIT_IS_REAL};
    for (BYTE nFlag : aFlagOrder)
        w.WriteBits(rule.nFlags & nFlag ? 1 : 0, 1);
    w.WriteBits(rule.FOW, 5);
    for (int i = 0; i < 10; i++)
        w.WriteBits((rule.nRestrictions >> i) & 1, 1);
    w.WriteWord(WORD(rule.nSpeedLimitReal)).WriteWord(WORD(rule.nSpeedLimitOriginal));
    w.WriteBits(rule.nFlags & SEGFLAG_PLURAL ? 1 : 0, 1);
    w.WriteBits(rule.nFlags & SEGFLAG_CURVED ? 1 : 0, 1);
    if (nVersion > 100)
        w.WriteBits(rule.nFlags & SEGFLAG_FURTHER ? 1 : 0, 1);
}

// ---- Decode helper -------------------------------------------------------------------------

static std::vector<uint32_t> CountsOr1(const std::vector<uint32_t>& aCounts, size_t n)
{
    std::vector<uint32_t> a = aCounts;
    a.resize(n, 1);
    return a;
}

template <class SYM, class WRITE>
static void WriteSymbols(BITWRITER& w, const std::vector<SYM>& aSymbols,
                         const std::vector<uint32_t>& aCounts, WRITE write)
{
    CODEDTABLEWRITER table(CountsOr1(aCounts, aSymbols.size()));
    table.WriteTable(w, [&](BITWRITER& bw, int n) { write(bw, aSymbols[size_t(n)]); });
}

static void WriteHelperHead(BITWRITER& w, const DECODEHELPERPLAN& plan)
{
    WriteVar(w, plan.nWidthA, 6, 1);
    WriteVar(w, plan.nWidthB, 4, 1);
    w.WriteString(plan.sName.c_str());
    for (WORD nEnd : plan.anLevelEnd)
        WriteVar(w, nEnd, 15, 7);
    w.WriteWord(WORD(plan.aStreetTypes.size()));
    for (const std::u16string& s : plan.aStreetTypes)
        w.WriteWString(s.c_str());
    w.AlignToByte();
}

MAPBYTES WriteDecodeHelper(const DECODEHELPERPLAN& plan)
{
    BITWRITER w;
    WriteHelperHead(w, plan);
    DWORD v = plan.nVersion;
    // One table per pair of level and category; WriteSegments picks table 4 * level + category, so
    // this order must match.
    for (int t = 0; t < SEGRULE_TABLES; t++)
        WriteSymbols(w, plan.aSegRules[t], plan.aSegRuleCounts[t],
                     [v](BITWRITER& bw, const SEGRULE& r) { WriteSegRuleSymbol(bw, r, v); });
    std::vector<uint32_t> none;
    WriteSymbols(w, plan.aStreetTypeSymbols, none,
                 [](BITWRITER& bw, int8_t n) { WriteVarSigned(bw, n, 4, 3); });
    // The cast to BYTE stops a negative entry from being sign-extended into a huge 32-bit value:
    // -1 goes out as 255.
    WriteSymbols(w, plan.aShapeCountSymbols, none,
                 [](BITWRITER& bw, int8_t n) { WriteVar(bw, BYTE(n), 4, 4); });
    // The check word derived from the map id sits between two symbol tables. bFlipCheckWord
    // inverts bit 20, so that the word no longer matches the id.
    w.WriteInt(MapCheckWord(plan.nMapId) ^ (plan.bFlipCheckWord ? 0x00100000u : 0));
    // Keeps the low 5 bits in two's complement, so -1 is stored as 31.
    WriteSymbols(w, plan.aShapeCodeSymbols, none,
                 [](BITWRITER& bw, int8_t n) { bw.WriteBits(BYTE(n) & 31, 5); });
    WriteSymbols(w, plan.aJuncRules, plan.aJuncRuleCounts,
                 [v](BITWRITER& bw, const JUNCRULE& r) { WriteJuncRuleSymbol(bw, r, v); });
    w.AlignToByte();
    WriteVar(w, DWORD(plan.aTreeBlockBytes.size()), 10, 6);
    // These two 8s equal the width and step used for the block sizes below; change them together.
    WriteVar(w, 8, 4, 4);
    WriteVar(w, 8, 4, 4);
    for (DWORD nBytes : plan.aTreeBlockBytes)
        WriteVar(w, nBytes, 8, 8);
    return BytesOf(w);
}

// The first offset takes 32 bits, each later one a 16-bit step from its predecessor, and a zero
// word closes the block: {1000, 1300, 1350} becomes 1000, 300, 50, 0. An offset slightly below its
// predecessor wraps to a huge step and throws as well. An empty list gives just the closing word.
MAPBYTES WriteOffsetBlock(const std::vector<DWORD>& aOffsets)
{
    BITWRITER w;
    for (size_t i = 0; i < aOffsets.size(); i++) {
        if (i == 0) {
            w.WriteInt(aOffsets[0]);
            continue;
        }
        DWORD nStep = aOffsets[i] - aOffsets[i - 1];
        if (nStep > 0xFFFF)
            throw std::runtime_error("offset step beyond 16 bits");
        w.WriteWord(WORD(nStep));
    }
    w.WriteWord(0);
    return BytesOf(w);
}

// ---- Road areas ----------------------------------------------------------------------------

int PlanAreaClass(const DECODEHELPERPLAN& helper, DWORD nArea)
{
    for (int i = 0; i < TREELEVELS; i++) {
        if (helper.anLevelEnd[i] >= nArea)
            return i;
    }
    throw std::runtime_error("area beyond the last level");
}

namespace
{
// Start widths (_W) and steps (_I) for WriteVar. WriteHead stores them in every area, so the code
// that writes the values has to use these same constants.
const int LAT_W = 4, LAT_I = 4, CURV_W = 4, CURV_I = 4, LEN_W = 4, LEN_I = 2, END_W = 2, END_I = 2;

// One connection in a junction's list. A segment with both ends in the area has a slot at each
// end, and its path descriptor names the second slot by its position, so the order within a list
// matters.
struct SLOT {
    int nSegment;     // stored index of a segment of this area, or -1
    DWORD nSegmentId; // a foreign segment's id
    DWORD nOtherEnd;  // full id, local ones already remapped
};

// The writer's working state for one area.
struct AREAWRITER {
    const AREAPLAN& plan;
    const DECODEHELPERPLAN& helper;
    // Width in bits of a foreign segment's index within its own area.
    int nSegIndexBits;
    int nLevel;
    DWORD nAreaBase;
    std::vector<int> aJuncOrder, aJuncIndex; // stored -> plan, plan -> stored
    std::vector<int> aSegOrder, aSegIndex;
    std::vector<GEOCOORD> aPos;            // stored order, snapped
    std::vector<std::vector<SLOT>> aSlots; // stored order
    // A neighbour is referred to by its position here, so entries must not move once anything has
    // been written.
    std::vector<DWORD> aNeighbours;
    // One more than the highest local road index in use; road references from this value on mean
    // neighbours.
    DWORD nRoadCount = 0;
    int nLonBits = 1, nLatBits = 1;
    // Running totals: entry n counts the items of category or group n and below.
    WORD anSegClassEnd[4] = {}, anJuncGroupEnd[4] = {};

    AREAWRITER(const AREAPLAN& s, const DECODEHELPERPLAN& h, int nBits)
        : plan(s), helper(h), nSegIndexBits(nBits), nLevel(PlanAreaClass(h, s.nArea)),
          nAreaBase(s.nArea << 16)
    {
    }

    // An id holds the area in its upper 16 bits and the index within that area in the lower 16.
    bool IsLocal(DWORD nId) const { return (nId >> 16) == plan.nArea; }
    // Changes a junction id of this area from plan index to stored index and leaves foreign ids
    // alone. In area 2, if plan junction 5 is stored first, 0x00020005 becomes 0x00020000. It
    // needs the aJuncIndex made by Order, and must be applied once only.
    DWORD Local(DWORD nId) const
    {
        if (!IsLocal(nId))
            return nId;
        size_t n = nId & 0xFFFF;
        if (n >= aJuncIndex.size())
            throw std::runtime_error("junction outside the area");
        return nAreaBase | DWORD(aJuncIndex[n]);
    }
    // Finds the area's position in the neighbour list, appending it when absent. After the head is
    // written it may only find, which WriteArea checks at the end.
    int Neighbour(DWORD nArea)
    {
        for (size_t i = 0; i < aNeighbours.size(); i++) {
            if (aNeighbours[i] == nArea)
                return int(i);
        }
        aNeighbours.push_back(nArea);
        return int(aNeighbours.size()) - 1;
    }
    void Order();
    void BuildSlots();
    void BuildNeighbours();
    void WriteHead(BITWRITER& w, DWORD nLenBase);
    void WriteJunctions(BITWRITER& w, const CODEDTABLEWRITER& rules);
    void WritePathDescs(BITWRITER& w);
    void WriteSegments(BITWRITER& w, DWORD nLenBase);
    DWORD LengthBase() const;
    bool IsExplicit(int nStored) const;
};

// Bits for a position in 64-unit steps, six fewer than for the plain range but at least 1. A range
// of 6400 needs 13 bits, so 7 remain, enough for its 100 steps. The unsigned subtraction also
// handles a range that crosses zero.
int PositionBitsOf(int32_t nLow, int32_t nHigh)
{
    int nBits = BitWidth(DWORD(nHigh) - DWORD(nLow));
    return nBits <= 6 ? 1 : nBits - 6;
}

// Junctions snap to the 64-unit grid and run north to south within their latitude group;
// segments run by category.
void AREAWRITER::Order()
{
    size_t n = plan.aJunctions.size();
    std::vector<GEOCOORD> aSnapped(n);
    for (size_t i = 0; i < n; i++) {
        const AREAJUNCPLAN& j = plan.aJunctions[i];
        if (j.x < plan.nWest || j.x > plan.nEast || j.y > plan.nNorth || j.y < plan.nSouth)
            throw std::runtime_error("junction outside the area box");
        // Rounds towards the north-west corner, so the result stays inside the box. With west 100,
        // x 250 becomes 228; with north 1000, y 900 becomes 936.
        aSnapped[i] = GEOCOORD(plan.nWest + (j.x - plan.nWest) / 64 * 64,
                               plan.nNorth - (plan.nNorth - j.y) / 64 * 64);
        aJuncOrder.push_back(int(i));
    }
    // WriteJunctions stores unsigned steps southward, so latitude must not rise within a group.
    // Sorting uses the snapped positions, and junctions on the same row keep the plan's order.
    std::stable_sort(aJuncOrder.begin(), aJuncOrder.end(), [&](int a, int b) {
        int ga = plan.aJunctions[size_t(a)].nGroup, gb = plan.aJunctions[size_t(b)].nGroup;
        return ga != gb ? ga < gb : aSnapped[size_t(a)].gpVertical > aSnapped[size_t(b)].gpVertical;
    });
    aJuncIndex.resize(n);
    for (size_t i = 0; i < n; i++) {
        aJuncIndex[size_t(aJuncOrder[i])] = int(i);
        aPos.push_back(aSnapped[size_t(aJuncOrder[i])]);
    }
    // Groups 1, 1 and 3 give the ends 0, 2, 2, 3; an empty group repeats the end before it.
    for (int g = 0; g < 4; g++) {
        for (const AREAJUNCPLAN& j : plan.aJunctions)
            anJuncGroupEnd[g] = WORD(anJuncGroupEnd[g] + (j.nGroup <= g ? 1 : 0));
    }
    for (size_t i = 0; i < plan.aSegments.size(); i++)
        aSegOrder.push_back(int(i));
    std::stable_sort(aSegOrder.begin(), aSegOrder.end(), [&](int a, int b) {
        return plan.aSegments[size_t(a)].nCategory < plan.aSegments[size_t(b)].nCategory;
    });
    aSegIndex.resize(aSegOrder.size());
    for (size_t i = 0; i < aSegOrder.size(); i++)
        aSegIndex[size_t(aSegOrder[i])] = int(i);
    for (int c = 0; c < 4; c++) {
        for (const AREASEGPLAN& s : plan.aSegments)
            anSegClassEnd[c] = WORD(anSegClassEnd[c] + (s.nCategory <= c ? 1 : 0));
    }
    nLonBits = PositionBitsOf(plan.nWest, plan.nEast);
    nLatBits = PositionBitsOf(plan.nSouth, plan.nNorth);
}

// Every junction's connections: segments of this area in their stored order, then foreign
// ones in the plan's order.
void AREAWRITER::BuildSlots()
{
    aSlots.resize(aPos.size());
    for (int nStored = 0; nStored < int(aSegOrder.size()); nStored++) {
        const AREASEGPLAN& s = plan.aSegments[size_t(aSegOrder[size_t(nStored)])];
        // Both ends are remapped first, because the slot lists are indexed by stored junction.
        DWORD a = Local(s.nFrom), b = Local(s.nTo);
        if (a == b)
            throw std::runtime_error("a segment needs two ends");
        if (IsLocal(a))
            aSlots[a & 0xFFFF].push_back({nStored, 0, b});
        if (IsLocal(b))
            aSlots[b & 0xFFFF].push_back({nStored, 0, a});
    }
    // A segment of another area may join two junctions of this one: both list it, and the
    // lower one's path descriptor fills the other's slot.
    for (const AREAFOREIGNPLAN& f : plan.aForeign) {
        if (IsLocal(f.nSegmentId))
            throw std::runtime_error("a foreign connection must name another area's segment");
        aSlots[size_t(aJuncIndex[size_t(f.nJunction)])].push_back(
            {-1, f.nSegmentId, Local(f.nOtherEnd)});
    }
    // The area stores no counts of its own for connections or prohibited manoeuvres: only the
    // rule's code is written, and the rule holds both. A mismatch would make a reader take too
    // many or too few entries and lose its place.
    for (size_t i = 0; i < aSlots.size(); i++) {
        const AREAJUNCPLAN& j = plan.aJunctions[size_t(aJuncOrder[i])];
        if (aSlots[i].size() != helper.aJuncRules[size_t(j.nRule)].nConnectedSegments)
            throw std::runtime_error("junction rule and connections disagree");
        if (int(j.aProhibited.size()) != helper.aJuncRules[size_t(j.nRule)].GetProhibitedCount())
            throw std::runtime_error("junction rule and prohibited manoeuvres disagree");
    }
}

void AREAWRITER::BuildNeighbours()
{
    // The extra neighbours go in first and so take the lowest positions.
    for (DWORD n : plan.aExtraNeighbours)
        Neighbour(n);
    DWORD nPrevious = 0;
    for (int nStored = 0; nStored < int(aSegOrder.size()); nStored++) {
        DWORD nRoad = plan.aSegments[size_t(aSegOrder[size_t(nStored)])].nRoadId;
        // Follows the road coding of WriteSegments: a road equal to the previous segment's is not
        // written out and needs no neighbour. Both loops start from 0 and must keep the same test,
        // or a lookup there could add an entry too late.
        if (nRoad != nPrevious && !IsLocal(nRoad))
            Neighbour(nRoad >> 16);
        if (IsLocal(nRoad))
            nRoadCount = std::max(nRoadCount, (nRoad & 0xFFFF) + 1);
        nPrevious = nRoad;
    }
    for (const std::vector<SLOT>& slots : aSlots) {
        for (const SLOT& slot : slots) {
            if (!IsLocal(slot.nOtherEnd))
                Neighbour(slot.nOtherEnd >> 16);
            if (slot.nSegment < 0)
                Neighbour(slot.nSegmentId >> 16);
        }
    }
}

// Says which segments store their length: those on level 4 and up, those with an end outside the
// area, and those with an end whose index has bit 15 set. The others store at most a curve value.
bool AREAWRITER::IsExplicit(int nStored) const
{
    const AREASEGPLAN& s = plan.aSegments[size_t(aSegOrder[size_t(nStored)])];
    DWORD a = Local(s.nFrom), b = Local(s.nTo);
    return nLevel >= 4 || !IsLocal(a) || !IsLocal(b) || (a & 0x8000) || (b & 0x8000);
}

// Lengths are stored halved and relative to the smallest: 120, 90 and 300 give halves 60, 45 and
// 150, base 45, and stored values 15, 0 and 105. Without any explicit length the base is 0.
DWORD AREAWRITER::LengthBase() const
{
    DWORD nBase = 0xFFFFFFFF;
    for (int i = 0; i < int(aSegOrder.size()); i++) {
        int32_t nLength = plan.aSegments[size_t(aSegOrder[size_t(i)])].nLength;
        if (IsExplicit(i)) {
            if (nLength < 0 || nLength % 2)
                throw std::runtime_error("a stored length must be given and even");
            nBase = std::min(nBase, DWORD(nLength / 2));
        }
    }
    return nBase == 0xFFFFFFFF ? 0 : nBase;
}

void AREAWRITER::WriteHead(BITWRITER& w, DWORD nLenBase)
{
    w.WriteInt(DWORD(plan.nWest)).WriteInt(DWORD(plan.nNorth));
    w.WriteInt(DWORD(plan.nEast)).WriteInt(DWORD(plan.nSouth));
    WriteVar(w, DWORD(aPos.size()), 8, 1);
    for (WORD n : anSegClassEnd)
        WriteVar(w, n, 8, 1);
    for (WORD n : anJuncGroupEnd)
        WriteVar(w, n, 8, 1);
    // The widths and steps for latitudes and curve values, which a reader needs before the
    // junctions.
    for (int n : {LAT_W, LAT_I, CURV_W, CURV_I})
        WriteVar(w, DWORD(n), 4, 4);
    WriteVar(w, nRoadCount, 8, 8);
    WriteVar(w, nLenBase, 8, 8);
    for (int n : {LEN_W, LEN_I, END_W, END_I})
        WriteVar(w, DWORD(n), 3, 1);
    WriteVar(w, DWORD(aNeighbours.size()), 4, 4);
    // The width is taken from the end of the last level, so every area number of the map fits.
    int nAreaBits = BitWidth(DWORD(helper.anLevelEnd[7]) + 1);
    for (DWORD n : aNeighbours)
        w.WriteBits(n, nAreaBits);
}

void AREAWRITER::WriteJunctions(BITWRITER& w, const CODEDTABLEWRITER& rules)
{
    int64_t nBase = plan.nNorth;
    int nGroup = 0;
    for (size_t i = 0; i < aPos.size(); i++) {
        // A loop rather than a single test, because empty groups end at the same index. Each group
        // is its own run from north to south, so the latitude base returns to the north edge.
        while (nGroup < 4 && anJuncGroupEnd[nGroup] == i) {
            nBase = plan.nNorth;
            nGroup++;
        }
        const AREAJUNCPLAN& j = plan.aJunctions[size_t(aJuncOrder[i])];
        w.WriteBits(DWORD((int64_t(aPos[i].gpHorizontal) - plan.nWest) / 64), nLonBits);
        // Longitude counts from the west edge, latitude from the previous junction: with north
        // 1000, rows 936 and 808 are stored as 1 and 2.
        WriteVar(w, DWORD((nBase - aPos[i].gpVertical) / 64), LAT_W, LAT_I);
        nBase = aPos[i].gpVertical;
        rules.WriteCode(w, j.nRule);
        if (helper.aJuncRules[size_t(j.nRule)].HasR2Pair()) {
            // The upper half is stored less one, so 1 is written as 0.
            w.WriteWord(WORD((j.R2Pair >> 16) - 1));
            WriteVar(w, j.R2Pair & 0xFFFF, 8, 2);
        }
    }
}

// Writes each connection once, from the lower-numbered junction when both ends are local, and then
// the prohibited pairs of all junctions.
void AREAWRITER::WritePathDescs(BITWRITER& w)
{
    DWORD nJuncNum = DWORD(aPos.size());
    int nSegRefBits = BitWidth(DWORD(aSegOrder.size() + aNeighbours.size()));
    for (size_t i = 0; i < aSlots.size(); i++) {
        for (const SLOT& slot : aSlots[i]) {
            bool bLocalOther = IsLocal(slot.nOtherEnd);
            size_t K = slot.nOtherEnd & 0xFFFF;
            if (bLocalOther && K < i)
                continue; // read with the other end
            if (bLocalOther) {
                // The other end is a gap from the next junction: from 3 to 5 is stored as 1.
                WriteVar(w, DWORD(K - i - 1), END_W, END_I);
                // Finds the same segment in the other junction's list. Foreign segments all have
                // index -1, so their ids must be compared too.
                size_t nAt = 0;
                while (nAt < aSlots[K].size() &&
                       (aSlots[K][nAt].nSegment != slot.nSegment ||
                        (slot.nSegment < 0 && aSlots[K][nAt].nSegmentId != slot.nSegmentId)))
                    nAt++;
                if (nAt == aSlots[K].size())
                    throw std::runtime_error("a segment is listed at one end only");
                w.WriteBits(DWORD(nAt), BitWidth(DWORD(aSlots[K].size() - 1)));
            } else {
                DWORD nNb = DWORD(Neighbour(slot.nOtherEnd >> 16));
                // Foreign ends use numbers past the last junction. With 10 junctions, neighbour 2
                // seen from junction 3 is stored as 8; 8 + 3 + 1 = 12 is not below 10, so it means
                // neighbour 12 - 10. The junction's index in that area follows.
                WriteVar(w, nJuncNum + nNb - DWORD(i) - 1, END_W, END_I);
                WriteVar(w, slot.nOtherEnd & 0xFFFF, 8, 2);
            }
            if (slot.nSegment >= 0) {
                w.WriteBits(DWORD(slot.nSegment), nSegRefBits);
            } else {
                DWORD nNb = DWORD(Neighbour(slot.nSegmentId >> 16));
                // References from the segment count on name a neighbour, and the segment's index
                // there follows.
                w.WriteBits(DWORD(aSegOrder.size()) + nNb, nSegRefBits);
                w.WriteBits(slot.nSegmentId & 0xFFFF, nSegIndexBits);
            }
        }
    }
    for (size_t i = 0; i < aPos.size(); i++) {
        for (const std::pair<BYTE, BYTE>& p : plan.aJunctions[size_t(aJuncOrder[i])].aProhibited) {
            WriteVar(w, p.first, 2, 2);
            WriteVar(w, p.second, 2, 2);
        }
    }
}

void AREAWRITER::WriteSegments(BITWRITER& w, DWORD nLenBase)
{
    MapWriterInitMathTables();
    GEOPROJ proj;
    if (helper.nVersion < 99)
        proj.SetOrigin(plan.nWest, plan.nNorth);
    else
        proj.SetOrigin(plan.nWest / 2 + plan.nEast / 2, plan.nNorth / 2 + plan.nSouth / 2);
    DWORD nPrevious = 0;
    for (int i = 0; i < int(aSegOrder.size()); i++) {
        const AREASEGPLAN& s = plan.aSegments[size_t(aSegOrder[size_t(i)])];
        int nTable = 4 * nLevel + s.nCategory;
        // Built from the same counts as the helper's table, so the codes fit the tree stored
        // there.
        CODEDTABLEWRITER rules(
            CountsOr1(helper.aSegRuleCounts[nTable], helper.aSegRules[nTable].size()));
        rules.WriteCode(w, s.nRule);
        // An explicit length replaces the curve value; a straight segment without one stores
        // neither.
        if (IsExplicit(i))
            WriteVarSigned(w, int32_t(DWORD(s.nLength / 2) - nLenBase), LEN_W, LEN_I);
        else if (helper.aSegRules[nTable][size_t(s.nRule)].IsCurved())
            WriteVar(w, s.nCurveExtra, CURV_W, CURV_I);
        // A road shared with the previous segment costs one bit. The comparison starts at 0, so a
        // first segment with road id 0 takes this path too.
        if (s.nRoadId == nPrevious) {
            w.WriteBits(1, 1);
            continue;
        }
        w.WriteBits(0, 1);
        int nRoadRefBits = BitWidth(DWORD(aNeighbours.size()) + nRoadCount);
        if (IsLocal(s.nRoadId)) {
            w.WriteBits(s.nRoadId & 0xFFFF, nRoadRefBits);
        } else {
            // Values from nRoadCount on mean neighbours: with 4 local roads, neighbour 1 is
            // written as 5. The road's index follows unless its area number is 0.
            w.WriteBits(nRoadCount + DWORD(Neighbour(s.nRoadId >> 16)), nRoadRefBits);
            if (s.nRoadId >> 16)
                WriteVar(w, s.nRoadId & 0xFFFF, 8, 2);
        }
        nPrevious = s.nRoadId;
    }
    if (helper.nVersion > 100)
        w.WriteBits(plan.bHasTMC, 1);
}
} // namespace

MAPBYTES WriteArea(const AREAPLAN& area, const DECODEHELPERPLAN& helper, int nSegIndexBits,
                   AREALAYOUT* pLayout)
{
    AREAWRITER writer(area, helper, nSegIndexBits);
    writer.Order();
    writer.BuildSlots();
    writer.BuildNeighbours();
    size_t nNeighbours = writer.aNeighbours.size();
    DWORD nLenBase = writer.LengthBase();
    BITWRITER w;
    writer.WriteHead(w, nLenBase);
    CODEDTABLEWRITER juncRules(CountsOr1(helper.aJuncRuleCounts, helper.aJuncRules.size()));
    writer.WriteJunctions(w, juncRules);
    writer.WritePathDescs(w);
    writer.WriteSegments(w, nLenBase);
    // The head already holds the neighbour list, so an area added later would be referred to but
    // not listed.
    if (writer.aNeighbours.size() != nNeighbours)
        throw std::runtime_error("neighbour list grew while writing");
    if (pLayout) {
        pLayout->aJunctionIndex = writer.aJuncIndex;
        pLayout->aSegmentIndex = writer.aSegIndex;
        pLayout->aConnections.clear();
        for (const std::vector<SLOT>& slots : writer.aSlots) {
            pLayout->aConnections.emplace_back();
            for (const SLOT& slot : slots) {
                // Local segments are reported under their full id with the stored index, in the
                // same form as foreign ones.
                DWORD nSegment =
                    slot.nSegment >= 0 ? writer.nAreaBase | DWORD(slot.nSegment) : slot.nSegmentId;
                pLayout->aConnections.back().push_back({nSegment, slot.nOtherEnd});
            }
        }
    }
    return BytesOf(w);
}
