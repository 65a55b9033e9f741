#pragma once
// Writes the road-network records of a map: escape codes, Huffman-coded tables built from
// symbol counts, the decode helper, offset blocks and road areas. Built on the program's own
// BITWRITER, rule records and GEOPROJ, so what it writes is what the reader expects. Never
// linked into the program.
#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/decodehelper.h"

#include <functional>
#include <string>
#include <vector>

typedef std::vector<BYTE> MAPBYTES;

void WriteVar(BITWRITER& w, DWORD nValue, int nWidth, int nStep);
void WriteVarSigned(BITWRITER& w, int32_t nValue, int nWidth, int nStep);
MAPBYTES BytesOf(const BITWRITER& w);

// A Huffman code over symbols 0..n-1 built from their counts (a single symbol is a lone leaf
// that costs no bit; no symbol is an absent table).
class CODEDTABLEWRITER
{
public:
    explicit CODEDTABLEWRITER(const std::vector<uint32_t>& aCounts);
    // The presence bit and the tree; pfnSymbol writes one symbol.
    void WriteTable(BITWRITER& w, const std::function<void(BITWRITER&, int)>& pfnSymbol) const;
    void WriteCode(BITWRITER& w, int nSymbol) const;
    int GetCodeLength(int nSymbol) const { return int(aCodes[size_t(nSymbol)].size()); }

private:
    struct NODE {
        int nSymbol; // -1 for an inner node
        int anChild[2];
    };
    void WriteNode(BITWRITER& w, int nNode,
                   const std::function<void(BITWRITER&, int)>& pfnSymbol) const;
    void AssignCodes(int nNode, std::vector<BYTE>& code);

    std::vector<NODE> aNodes;
    int nRoot = -1;
    std::vector<std::vector<BYTE>> aCodes; // bits from the root
};

void WriteJuncRuleSymbol(BITWRITER& w, const JUNCRULE& rule, DWORD nVersion);
// The rule as stored: Num_SpeedLimit is nSpeedLimitOriginal.
void WriteSegRuleSymbol(BITWRITER& w, const SEGRULE& rule, DWORD nVersion);

// A decode helper's content. Rule tables list distinct symbols with their counts; a table with
// no symbols is absent.
struct DECODEHELPERSPEC {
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

MAPBYTES WriteDecodeHelper(const DECODEHELPERSPEC& spec);
// One kind-9 block: the first offset in 32 bits, then 16-bit steps (one spare step at the end).
MAPBYTES WriteOffsetBlock(const std::vector<DWORD>& aOffsets);
