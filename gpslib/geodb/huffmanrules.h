#pragma once
// The Huffman-coded tables of a map file and the rule records decoded from them. A table is a
// presence bit, then its code tree in pre-order (1: a leaf and its symbol; 0: an inner node,
// its bit-0 subtree, its bit-1 subtree). Junction and segment rules are shared records: the
// road network keeps pointers into the table's symbol list. Owned by the map's DECODEHELPER,
// immutable after reading; main thread only. Reading answers false on a stream that ends
// early or a tree too large for 16-bit child numbers; decoding from an empty table is a
// broken invariant of the caller.
#include "gpslib/geodb/rawreader.h"
#include "lumora/base/libc/listof.h"

const int CODED_MAX_NODES = 65535; // child numbers are 16 bits
const int JUNC_MAX_CONNECTIONS = 100;

// The junction rule, five packed bytes.
struct JUNCRULE {
    BYTE nFlags; // bit 0 border junction, bit 1 R2 twin, bit 2 further flag, 3..7 slot width
    BYTE nLevel; // drawing level, 5 plus a signed step
    BYTE nProhibitedCount;   // read back as a signed byte
    WORD nConnectedSegments; // 0..99

    bool IsBorderJunction() const { return nFlags & 1; }
    bool HasR2Pair() const { return nFlags & 2; }
    int GetSlotWidth() const { return nFlags >> 3; }
    int GetProhibitedCount() const { return int8_t(nProhibitedCount); }
};

enum SEGFLAG {
    SEGFLAG_UTURN = 0x01,
    SEGFLAG_OPEN_FORWARD = 0x02,  // from start to end
    SEGFLAG_OPEN_BACKWARD = 0x04, // from end to start
    SEGFLAG_TOLL = 0x08,
    SEGFLAG_LIMIT_IS_REAL = 0x10, // bSpeedLimitIsReal
    SEGFLAG_PLURAL = 0x20,
    SEGFLAG_CURVED = 0x40, // length is the straight distance plus a stored extra
    SEGFLAG_FURTHER = 0x80,
};

// The segment rule.
struct SEGRULE {
    DWORD nRestrictions;         // bits 0..9 closed to road user class i; bit 14: 0..3 all set
    int16_t Num_SpeedLimit;      // km/h used for routing, adjusted
    int16_t nSpeedLimitReal;     // posted limit in the map's unit
    int16_t nSpeedLimitOriginal; // Num_SpeedLimit as stored
    BYTE nFlags;                 // SEGFLAG_*
    BYTE FOW;                    // form of way, 0..31

    bool IsCurved() const { return nFlags & SEGFLAG_CURVED; }
};

// How a segment rule table treats its speeds.
struct SEGRULESETTINGS {
    int nType;      // 0..15
    int bMph;       // the map's speeds are in miles per hour
    int bAdjust;    // apply the routing-speed adjustment
    DWORD nVersion; // map format version
};

// One node of a code tree: an inner node's two children, or a leaf's symbol index.
struct CODEDNODE {
    BYTE bLeaf;
    WORD anChild[2];
    int nSymbol;
};

// Where the first bits of a code lead: the node reached after nBits of them (a leaf when the
// code is that short).
struct CODEDSTEP {
    WORD nNode;
    BYTE nBits;
};

// The untyped part of every coded table: its tree and the walk that decodes one symbol. The
// walk takes the first bits of a code together from a table of steps that reading the tree
// builds (up to CODED_STEP_MAX_BITS wide, and no more than a few steps per node), then goes
// on a bit at a time; near the stream's end it goes a bit at a time from the root.
class CODEDTREE
{
public:
    bool IsEmpty() const { return lNodes.GetCount() == 0; }
    // The symbol index of the next code; an empty table is a broken invariant.
    int DecodeIndex(RAWREADER& reader) const;
    // Reads the presence bit and the tree; pfnSymbol reads one symbol and appends it.
    bool ReadTree(RAWREADER& reader, bool (*pfnSymbol)(RAWREADER&, void*), void* pContext);
    DWORD GetTreeBytes() const
    {
        return DWORD(lNodes.GetCount()) * sizeof(CODEDNODE) +
               DWORD(lSteps.GetCount()) * sizeof(CODEDSTEP);
    }

    static constexpr int CODED_STEP_MAX_BITS = 10;
    static constexpr int CODED_STEP_MIN_DEPTH = 5;

    valuelistof<CODEDNODE> lNodes; // pre-order; node 0 is the root

private:
    void BuildSteps();
    void FillSteps(int nNode, int nDepth, DWORD nPrefix);

    valuelistof<CODEDSTEP> lSteps; // 1 << nStepBits entries, by the next bits; none: walk
    int nStepBits = 0;
};

// A coded table of symbols of one type, held by value.
template <class SYM> class CODEDTABLE : public CODEDTREE
{
public:
    const SYM* Decode(RAWREADER& reader) const { return lSymbols.Get(DecodeIndex(reader)); }
    DWORD GetBytes() const { return GetTreeBytes() + DWORD(lSymbols.GetCount()) * sizeof(SYM); }

    valuelistof<SYM> lSymbols;
};

// The junction and segment rule tables with their settings; the byte tables of the graphics
// areas.
class JUNCRULETABLE : public CODEDTABLE<JUNCRULE>
{
public:
    bool Read(RAWREADER& reader, DWORD nMapVersion);
    DWORD nVersion = 0;
};

class SEGRULETABLE : public CODEDTABLE<SEGRULE>
{
public:
    bool Read(RAWREADER& reader, const SEGRULESETTINGS& settings);
    SEGRULESETTINGS settings = {};
};

// Symbols read by one escape code (or plain bits when the step is 0), kept as bytes.
class BYTERULETABLE : public CODEDTABLE<int8_t>
{
public:
    enum CODING { CODING_BITS, CODING_VAR, CODING_SIGNED };
    bool Read(RAWREADER& reader, CODING coding, int nWidth, int nStep);
};

// Reads one junction or segment rule symbol as stored (the segment rule already adjusted).
void ReadJuncRule(RAWREADER& reader, DWORD nVersion, JUNCRULE* pRule);
void ReadSegRule(RAWREADER& reader, const SEGRULESETTINGS& settings, SEGRULE* pRule);
// The routing speed of a segment rule from its form of way and the table's type.
void AdjustSegRuleSpeed(SEGRULE* pRule, const SEGRULESETTINGS& settings);
// Whether speeds are adjusted: "override_speed" 1 always, 2 never, else from version 100.
int SegRuleAdjustFor(int nOverrideSpeed, DWORD nMapVersion);
// The table type of segment rule table t (0..31).
int SegRuleTableType(int t);
