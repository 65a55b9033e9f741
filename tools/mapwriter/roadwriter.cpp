#include "tools/mapwriter/roadwriter.h"

#include <algorithm>
#include <queue>
#include <stdexcept>

void WriteVar(BITWRITER& w, DWORD nValue, int nWidth, int nStep)
{
    for (;;) {
        if (nWidth > 32)
            throw std::runtime_error("escape code too wide");
        DWORD nAllSet = nWidth == 32 ? 0xFFFFFFFFu : (1u << nWidth) - 1;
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
    std::vector<BYTE> code;
    if (nRoot >= 0)
        AssignCodes(nRoot, code);
}

void CODEDTABLEWRITER::AssignCodes(int nNode, std::vector<BYTE>& code)
{
    const NODE& node = aNodes[size_t(nNode)];
    if (node.nSymbol >= 0) {
        aCodes[size_t(node.nSymbol)] = code;
        return;
    }
    for (int nBit = 0; nBit < 2; nBit++) {
        code.push_back(BYTE(nBit));
        AssignCodes(node.anChild[nBit], code);
        code.pop_back();
    }
}

void CODEDTABLEWRITER::WriteTable(BITWRITER& w,
                                  const std::function<void(BITWRITER&, int)>& pfnSymbol) const
{
    w.WriteBits(nRoot >= 0 ? 1 : 0, 1);
    if (nRoot >= 0)
        WriteNode(w, nRoot, pfnSymbol);
}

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
    for (BYTE nBit : aCodes[size_t(nSymbol)])
        w.WriteBits(nBit, 1);
}

// ---- Rule symbols --------------------------------------------------------------------------

void WriteJuncRuleSymbol(BITWRITER& w, const JUNCRULE& rule, DWORD nVersion)
{
    WriteVarSigned(w, int32_t(rule.nLevel) - 5, 2, 2);
    WriteVar(w, rule.nConnectedSegments, 2, 2);
    WriteVar(w, rule.nProhibitedCount, 2, 2);
    w.WriteBits(rule.nFlags & 1, 1).WriteBits((rule.nFlags >> 1) & 1, 1);
    if (nVersion > 100)
        w.WriteBits((rule.nFlags >> 2) & 1, 1);
}

void WriteSegRuleSymbol(BITWRITER& w, const SEGRULE& rule, DWORD nVersion)
{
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

static void WriteHelperHead(BITWRITER& w, const DECODEHELPERSPEC& spec)
{
    WriteVar(w, spec.nWidthA, 6, 1);
    WriteVar(w, spec.nWidthB, 4, 1);
    w.WriteString(spec.sName.c_str());
    for (WORD nEnd : spec.anLevelEnd)
        WriteVar(w, nEnd, 15, 7);
    w.WriteWord(WORD(spec.aStreetTypes.size()));
    for (const std::u16string& s : spec.aStreetTypes)
        w.WriteWString(s.c_str());
    w.AlignToByte();
}

MAPBYTES WriteDecodeHelper(const DECODEHELPERSPEC& spec)
{
    BITWRITER w;
    WriteHelperHead(w, spec);
    DWORD v = spec.nVersion;
    for (int t = 0; t < SEGRULE_TABLES; t++)
        WriteSymbols(w, spec.aSegRules[t], spec.aSegRuleCounts[t],
                     [v](BITWRITER& bw, const SEGRULE& r) { WriteSegRuleSymbol(bw, r, v); });
    std::vector<uint32_t> none;
    WriteSymbols(w, spec.aStreetTypeSymbols, none,
                 [](BITWRITER& bw, int8_t n) { WriteVarSigned(bw, n, 4, 3); });
    WriteSymbols(w, spec.aShapeCountSymbols, none,
                 [](BITWRITER& bw, int8_t n) { WriteVar(bw, BYTE(n), 4, 4); });
    w.WriteInt(MapCheckWord(spec.nMapId) ^ (spec.bFlipCheckWord ? 0x00100000u : 0));
    WriteSymbols(w, spec.aShapeCodeSymbols, none,
                 [](BITWRITER& bw, int8_t n) { bw.WriteBits(BYTE(n) & 31, 5); });
    WriteSymbols(w, spec.aJuncRules, spec.aJuncRuleCounts,
                 [v](BITWRITER& bw, const JUNCRULE& r) { WriteJuncRuleSymbol(bw, r, v); });
    w.AlignToByte();
    WriteVar(w, DWORD(spec.aTreeBlockBytes.size()), 10, 6);
    WriteVar(w, 8, 4, 4);
    WriteVar(w, 8, 4, 4);
    for (DWORD nBytes : spec.aTreeBlockBytes)
        WriteVar(w, nBytes, 8, 8);
    return BytesOf(w);
}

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
