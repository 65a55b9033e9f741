#pragma once
// Writes the road-network records of a map: escape codes, Huffman-coded tables built from
// symbol counts, the decode helper, offset blocks and road areas. Built on the program's own
// BITWRITER, rule records and GEOPROJ, so what it writes is what the reader expects. Never
// linked into the program.
#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/globals/tazzleutil.h"
#include "tools/mapwriter/areawriter.h"

#include <functional>
#include <string>
#include <vector>

typedef std::vector<BYTE> MAPBYTES;

void WriteVar(BITWRITER& w, DWORD nValue, int nWidth, int nStep);
void WriteVarSigned(BITWRITER& w, int32_t nValue, int nWidth, int nStep);
MAPBYTES BytesOf(const BITWRITER& w);
// Fills the engine's sine table when nothing has yet: GEOPROJ's metres go through it, so
// lengths written before the engine starts would otherwise come out wrong (every
// west-east offset zero), and the same plan would give other bytes after a start.
void MapWriterInitMathTables();

// A Huffman code over symbols 0..n-1 built from their counts (a single symbol is a lone leaf
// that costs no bit; no symbol is an absent table).
class CODEDTABLEWRITER
{
public:
    explicit CODEDTABLEWRITER(const std::vector<uint32_t>& aCounts);
    // The presence bit and the tree; pfnSymbol writes one symbol.
    void WriteTable(BITWRITER& w, const std::function<void(BITWRITER&, int)>& pfnSymbol) const;
    void WriteCode(BITWRITER& w, int nSymbol) const;
    int GetCodeLength(int nSymbol) const { return aCodes[size_t(nSymbol)].nLength; }

private:
    struct NODE {
        int nSymbol; // -1 for an inner node
        int anChild[2];
    };
    void WriteNode(BITWRITER& w, int nNode,
                   const std::function<void(BITWRITER&, int)>& pfnSymbol) const;
    void AssignCodes();

    // A symbol's code: bit i is the branch taken at depth i, so that the bits go out least
    // significant first in one or two writes.
    struct CODE {
        uint64_t nBits = 0;
        int nLength = 0;
    };
    std::vector<NODE> aNodes;
    int nRoot = -1;
    std::vector<CODE> aCodes;
};

void WriteJuncRuleSymbol(BITWRITER& w, const JUNCRULE& rule, DWORD nVersion);
// The rule as stored: Num_SpeedLimit is nSpeedLimitOriginal.
void WriteSegRuleSymbol(BITWRITER& w, const SEGRULE& rule, DWORD nVersion);

// A decode helper's content. Rule tables list distinct symbols with their counts; a table with
// no symbols is absent.
struct DECODEHELPERPLAN {
    DWORD nVersion = 100;
    DWORD nMapId = 0x400;
    BYTE nWidthA = 6, nWidthB = 2;
    std::string sName = "roads";
    WORD anLevelEnd[TREELEVELS] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<std::u16string> aStreetTypes;
    std::vector<SEGRULE> aSegRules[SEGRULE_TABLES];
    std::vector<uint32_t> aSegRuleCounts[SEGRULE_TABLES];
    std::vector<JUNCRULE> aJuncRules;
    std::vector<uint32_t> aJuncRuleCounts;
    std::vector<int8_t> aStreetTypeSymbols, aShapeCountSymbols, aShapeCodeSymbols;
    std::vector<DWORD> aTreeBlockBytes; // n lengths: tree offsets are their running sums
    bool bFlipCheckWord = false;        // a broken variant
};

MAPBYTES WriteDecodeHelper(const DECODEHELPERPLAN& plan);
// One kind-9 block: the first offset in 32 bits, then 16-bit steps (one spare step at the end).
MAPBYTES WriteOffsetBlock(const std::vector<DWORD>& aOffsets);

// ---- Road areas ----------------------------------------------------------------------------

// A junction of an area: its position (snapped to the 64-unit grid), latitude group 0..4,
// rule (index into the decode helper's junction rules), R2 twin and prohibited manoeuvres.
struct AREAJUNCPLAN {
    int32_t x, y;
    int nGroup = 0;
    int nRule = 0;
    DWORD R2Pair = 0;
    std::vector<std::pair<BYTE, BYTE>> aProhibited;
};

// A segment of the area between two junction ids; a junction of this area is named by
// (area << 16) | its index in the plan's junction list. nLength -1: computed from the
// positions, otherwise stored explicitly (even); nCurveExtra is added twice to a computed
// length when the rule is curved.
struct AREASEGPLAN {
    int nCategory = 0;
    int nRule = 0; // index into the helper's rules of table 4 x level + category
    DWORD nFrom = 0, nTo = 0;
    DWORD nRoadId = 0;
    int32_t nLength = -1;
    DWORD nCurveExtra = 0;
};

// A connection of a junction of this area to a segment that another area holds.
struct AREAFOREIGNPLAN {
    int nJunction; // index in the plan's junction list
    DWORD nSegmentId;
    DWORD nOtherEnd;
};

struct AREAPLAN {
    DWORD nArea = 1;
    int32_t nWest = 0, nNorth = 0, nEast = 0, nSouth = 0;
    std::vector<AREAJUNCPLAN> aJunctions;
    std::vector<AREASEGPLAN> aSegments;
    std::vector<AREAFOREIGNPLAN> aForeign;
    std::vector<DWORD> aExtraNeighbours; // neighbour entries beyond those referenced
    BYTE bHasTMC = 0;
    GFXAREAPLAN gfx; // its graphics record
    AREAEXTPLAN ext; // its extension record (levels 0 to 3)
};

// One connection of a stored junction, as the reader decodes it: stored ids.
struct AREACONNECTION {
    DWORD nSegmentId;
    DWORD nOtherEnd;
};

// Where the writer put the plan's junctions and segments.
struct AREALAYOUT {
    std::vector<int> aJunctionIndex; // plan order -> stored index
    std::vector<int> aSegmentIndex;
    std::vector<std::vector<AREACONNECTION>> aConnections; // stored junction -> its slots
};

// One road-area record; throws std::runtime_error when the plan cannot be stored.
MAPBYTES WriteArea(const AREAPLAN& area, const DECODEHELPERPLAN& helper, int nSegIndexBits,
                   AREALAYOUT* pLayout = nullptr);
// The level of an area under the helper's level ends.
int PlanAreaClass(const DECODEHELPERPLAN& helper, DWORD nArea);
