#include "tools/mapwriter/indexwriter.h"

#include "gpslib/geodb/rawreader.h"
#include "tools/mapwriter/roadwriter.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <unordered_map>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

static void AppendBytes(MAPBYTES& bytes, const MAPBYTES& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

static void PutLength(MAPBYTES& bytes, DWORD nLength, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        bytes.push_back(BYTE(nLength >> (8 * i)));
}

// A code tree over distinct values, each counted by its uses.
template <class T> class VALUETREE
{
public:
    void Count(T value) { counts[value]++; }
    void Build()
    {
        std::vector<uint32_t> aCounts;
        for (const auto& c : counts) {
            aIndex[c.first] = int(aValues.size());
            aValues.push_back(c.first);
            aCounts.push_back(c.second);
        }
        pCode.reset(new CODEDTABLEWRITER(aCounts));
    }
    void WriteTable(BITWRITER& w, const std::function<void(BITWRITER&, T)>& pfnValue) const
    {
        pCode->WriteTable(w, [&](BITWRITER& ww, int n) { pfnValue(ww, aValues[size_t(n)]); });
    }
    void WriteCode(BITWRITER& w, T value) const { pCode->WriteCode(w, aIndex.at(value)); }

private:
    std::map<T, uint32_t> counts;
    std::map<T, int> aIndex;
    std::vector<T> aValues;
    std::unique_ptr<CODEDTABLEWRITER> pCode;
};

static void WriteValueSymbol(BITWRITER& w, DWORD n)
{
    WriteVar(w, n, 8, 8);
}

// ---- Tries ---------------------------------------------------------------------------------

struct TRIEBLOCK {
    size_t nPrefix = 0;
    std::vector<size_t> aEntries;                    // words
    std::vector<std::pair<char16_t, int>> aChildren; // letter, block
    DWORD nFirst = 0, nChildFirst = 0, nEnd = 0;
    // The block's leading entry of best records (see BuildSummaries), first in its range.
    std::vector<const INDEXRECORDPLAN*> aSummary;
};

// A distinct word of an index: the run of plan words of its text in the index's order of
// plan words (a text given twice in the plan has its records joined, in plan order).
struct BUILTWORD {
    size_t nFirst = 0, nCount = 0;
    size_t nRecords = 0;
};

// An index laid out: its words merged and sorted, its trie and its records in number order.
// It refers to the plan's words and records and copies none of them.
struct BUILTINDEX {
    const INDEXPLAN* pPlan = nullptr;
    // The trie's shape: the plan's, or coarser when the plan's would not fit the header.
    size_t nMaxBlockWords = 0, nMinChildWords = 0;
    std::vector<size_t> aOrder;                   // plan words, sorted by text (stable)
    std::vector<BUILTWORD> aWords;                // sorted, distinct
    std::vector<std::pair<DWORD, DWORD>> aRanges; // per sorted word
    std::vector<TRIEBLOCK> aBlocks;               // block 0 is the root
    std::vector<const INDEXRECORDPLAN*> aRecords; // in number order
    // The merged records of the summaries, where a copy of the index points too.
    std::shared_ptr<std::deque<INDEXRECORDPLAN>> pSummaryRecords =
        std::make_shared<std::deque<INDEXRECORDPLAN>>();
    bool IsInline() const { return aWords.empty(); }
    const std::u16string& Text(size_t w) const
    {
        return pPlan->aWords[aOrder[aWords[w].nFirst]].sWord;
    }
    size_t RecordCount(size_t w) const { return aWords[w].nRecords; }
    // The records of word w in order.
    template <class F> void ForRecords(size_t w, F f) const
    {
        for (size_t i = aWords[w].nFirst; i < aWords[w].nFirst + aWords[w].nCount; i++)
            for (const INDEXRECORDPLAN& r : pPlan->aWords[aOrder[i]].aRecords)
                f(r);
    }
};

static void BuildBlock(BUILTINDEX& ix, const std::vector<size_t>& aWords, size_t nPrefix)
{
    int nBlock = int(ix.aBlocks.size());
    ix.aBlocks.emplace_back();
    ix.aBlocks[size_t(nBlock)].nPrefix = nPrefix;
    if (aWords.size() <= ix.nMaxBlockWords) {
        ix.aBlocks[size_t(nBlock)].aEntries = aWords;
        return;
    }
    std::vector<size_t> aEntries;
    std::vector<std::pair<char16_t, std::vector<size_t>>> aGroups;
    for (size_t w : aWords) {
        const std::u16string& s = ix.Text(w);
        if (s.size() <= nPrefix) {
            aEntries.push_back(w);
            continue;
        }
        if (aGroups.empty() || aGroups.back().first != s[nPrefix])
            aGroups.push_back({s[nPrefix], {}});
        aGroups.back().second.push_back(w);
    }
    std::vector<std::pair<char16_t, std::vector<size_t>>> aChildGroups;
    for (auto& g : aGroups) {
        if (g.second.size() < ix.nMinChildWords)
            aEntries.insert(aEntries.end(), g.second.begin(), g.second.end());
        else
            aChildGroups.push_back(g);
    }
    std::sort(aEntries.begin(), aEntries.end());
    ix.aBlocks[size_t(nBlock)].aEntries = aEntries;
    for (auto& g : aChildGroups) {
        int nChild = int(ix.aBlocks.size());
        ix.aBlocks[size_t(nBlock)].aChildren.push_back({g.first, nChild});
        BuildBlock(ix, g.second, nPrefix + 1);
    }
}

static void NumberBlock(BUILTINDEX& ix, int nBlock, DWORD* pRunning)
{
    TRIEBLOCK& b = ix.aBlocks[size_t(nBlock)];
    b.nFirst = *pRunning;
    for (const INDEXRECORDPLAN* r : b.aSummary)
        ix.aRecords.push_back(r);
    *pRunning += DWORD(b.aSummary.size());
    for (size_t w : b.aEntries) {
        ix.aRanges[w].first = *pRunning;
        ix.ForRecords(w, [&](const INDEXRECORDPLAN& r) { ix.aRecords.push_back(&r); });
        *pRunning += DWORD(ix.RecordCount(w));
        ix.aRanges[w].second = *pRunning;
    }
    b.nChildFirst = *pRunning;
    std::vector<std::pair<char16_t, int>> aChildren = b.aChildren;
    for (const auto& c : aChildren)
        NumberBlock(ix, c.second, pRunning);
    ix.aBlocks[size_t(nBlock)].nEnd = *pRunning;
}

// Summaries. A short typed prefix ends in a block high in the trie whose range holds a large
// part of the index, and a query keeps only the best INDEX_SUMMARY_RECORDS hits of it, by
// ordering value. So a block whose range holds many records gets a leading entry with those
// best: one merged record per found object (its words' masks joined), taken from the whole
// range. Its text, the letter of one of the block's children (if it has any) and then a
// character no word holds, only ever matches a word that ends at this block, whose range
// holds every one of
// those records anyway: a reader that takes every record finds the same hits, merged, and one
// that keeps the best needs read nothing else when no word ends exactly there.
const size_t INDEX_SUMMARY_RECORDS = 300;
const size_t INDEX_SUMMARY_MIN_RANGE = 2 * INDEX_SUMMARY_RECORDS;

static DWORD RecordId(int nType, const INDEXRECORDPLAN& r)
{
    return nType == RECTYPE_PLACE ? (DWORD(r.nGroup) << 28) | r.nKey : r.nKey;
}

// The merged records of the block's range that sort first (by ordering value, then id);
// every record of an object agrees on its value and parent (checked by the caller).
static std::vector<INDEXRECORDPLAN> SummaryOf(BUILTINDEX& ix, int nBlock, size_t* pRecords)
{
    TRIEBLOCK& b = ix.aBlocks[size_t(nBlock)];
    int nType = ix.pPlan->nType;
    std::vector<INDEXRECORDPLAN> aAll;
    size_t nRecords = 0;
    for (size_t w : b.aEntries) {
        ix.ForRecords(w, [&](const INDEXRECORDPLAN& r) { aAll.push_back(r); });
        nRecords += ix.RecordCount(w);
    }
    std::vector<std::pair<char16_t, int>> aChildren = b.aChildren;
    for (const auto& c : aChildren) {
        size_t nChild = 0;
        std::vector<INDEXRECORDPLAN> aBest = SummaryOf(ix, c.second, &nChild);
        aAll.insert(aAll.end(), aBest.begin(), aBest.end());
        nRecords += nChild;
    }
    *pRecords = nRecords;
    std::unordered_map<DWORD, size_t> at;
    std::vector<INDEXRECORDPLAN> aMerged;
    for (const INDEXRECORDPLAN& r : aAll) {
        auto found = at.emplace(RecordId(nType, r), aMerged.size());
        if (found.second)
            aMerged.push_back(r);
        else
            aMerged[found.first->second].nMask |= r.nMask;
    }
    auto better = [nType](const INDEXRECORDPLAN& a, const INDEXRECORDPLAN& c) {
        return a.v != c.v ? a.v < c.v : RecordId(nType, a) < RecordId(nType, c);
    };
    if (aMerged.size() > INDEX_SUMMARY_RECORDS) {
        std::nth_element(aMerged.begin(), aMerged.begin() + long(INDEX_SUMMARY_RECORDS),
                         aMerged.end(), better);
        aMerged.resize(INDEX_SUMMARY_RECORDS);
    }
    std::sort(aMerged.begin(), aMerged.end(), better);
    if (nRecords >= INDEX_SUMMARY_MIN_RANGE && aMerged.size() == INDEX_SUMMARY_RECORDS) {
        for (const INDEXRECORDPLAN& r : aMerged) {
            ix.pSummaryRecords->push_back(r);
            b.aSummary.push_back(&ix.pSummaryRecords->back());
        }
    }
    return aMerged;
}

// Summaries need every record of one object to agree on what a hit of it holds.
static bool CanSummarise(const INDEXPLAN& plan)
{
    if (plan.nType != RECTYPE_PLACE && plan.nType != RECTYPE_STREET)
        return false;
    std::unordered_map<DWORD, std::pair<DWORD, DWORD>> seen; // id: value, parent
    for (const INDEXWORDPLAN& w : plan.aWords) {
        for (const INDEXRECORDPLAN& r : w.aRecords) {
            std::pair<DWORD, DWORD> what(r.v, plan.nType == RECTYPE_PLACE ? r.nParent : 0);
            auto found = seen.emplace(RecordId(plan.nType, r), what);
            if (!found.second && found.first->second != what)
                return false;
        }
    }
    return true;
}

// nCoarser doubles the words of a block and of a child block that many times.
static BUILTINDEX BuildIndex(const INDEXPLAN& plan, int nCoarser = 0)
{
    BUILTINDEX ix;
    ix.pPlan = &plan;
    ix.nMaxBlockWords = plan.nMaxBlockWords << nCoarser;
    ix.nMinChildWords = plan.nMinChildWords << nCoarser;
    if (plan.bInline) {
        if (plan.aInlineStreets.size() > 255)
            throw std::runtime_error("an inline index holds at most 255 streets");
        return ix;
    }
    const std::vector<INDEXWORDPLAN>& aPlanWords = plan.aWords;
    ix.aOrder.resize(aPlanWords.size());
    for (size_t i = 0; i < ix.aOrder.size(); i++)
        ix.aOrder[i] = i;
    std::stable_sort(ix.aOrder.begin(), ix.aOrder.end(),
                     [&](size_t a, size_t b) { return aPlanWords[a].sWord < aPlanWords[b].sWord; });
    for (size_t i = 0; i < ix.aOrder.size(); i++) {
        const INDEXWORDPLAN& w = aPlanWords[ix.aOrder[i]];
        if (w.sWord.find(u'\0') != std::u16string::npos)
            throw std::runtime_error("an index word holds a zero character");
        if (i == 0 || w.sWord != aPlanWords[ix.aOrder[i - 1]].sWord)
            ix.aWords.push_back({i, 0, 0});
        ix.aWords.back().nCount++;
        ix.aWords.back().nRecords += w.aRecords.size();
    }
    if (ix.aWords.empty())
        return ix;
    size_t nRecords = 0;
    for (const BUILTWORD& w : ix.aWords)
        nRecords += w.nRecords;
    ix.aRecords.reserve(nRecords);
    ix.aRanges.resize(ix.aWords.size());
    std::vector<size_t> aAll(ix.aWords.size());
    for (size_t i = 0; i < aAll.size(); i++)
        aAll[i] = i;
    BuildBlock(ix, aAll, 0);
    if (plan.bSummaries && CanSummarise(plan)) {
        size_t nRecords = 0;
        SummaryOf(ix, 0, &nRecords);
    }
    DWORD nRunning = 0;
    NumberBlock(ix, 0, &nRunning);
    return ix;
}

// ---- Encoding ------------------------------------------------------------------------------

// An entry's record count is a value of the count tree, a 16-bit signed number. A word with
// more records is stored as several neighbouring entries of the same text, which a lookup
// joins into one range.
const size_t INDEX_ENTRY_MAX_RECORDS = 0x7FFF;

// The record counts of the entries that hold a word of n records.
static std::vector<int32_t> EntryCounts(size_t n)
{
    std::vector<int32_t> a;
    do {
        size_t nPart = std::min(n, INDEX_ENTRY_MAX_RECORDS);
        a.push_back(int32_t(nPart));
        n -= nPart;
    } while (n > 0);
    return a;
}

struct ENCODED {
    MAPBYTES bytes; // header block, NLET blocks, record-list blocks
    DWORD nNLETBlocks = 0, nRecBlocks = 0;
};

// An index header's length is a 16-bit field of the format.
namespace
{
struct HEADERTOOLONG : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace

static void CheckHeaderLength(const MAPBYTES& header, const char* szWhat)
{
    if (header.size() > 0xFFFF)
        throw HEADERTOOLONG("index header too long: the 16-bit header length allows 65,535 "
                            "bytes, " +
                            std::to_string(header.size()) + " needed for " + szWhat);
}

static MAPBYTES EncodeInline(const INDEXPLAN& plan)
{
    DWORD nMaxHigh = 0, nMaxLow = 0;
    for (DWORD nId : plan.aInlineStreets) {
        nMaxHigh = std::max(nMaxHigh, nId >> 16);
        nMaxLow = std::max(nMaxLow, nId & 0xFFFF);
    }
    int wH = BitWidth(nMaxHigh), wL = BitWidth(nMaxLow);
    BITWRITER w;
    w.WriteBits(DWORD(plan.aInlineStreets.size()), 8);
    WriteVar(w, DWORD(wH), 4, 2);
    WriteVar(w, DWORD(wL), 3, 2);
    DWORD h = 0;
    for (DWORD nId : plan.aInlineStreets) {
        if ((nId >> 16) == h) {
            w.WriteBits(1, 1);
        } else {
            h = nId >> 16;
            w.WriteBits(0, 1).WriteBits(h, wH);
        }
        w.WriteBits(nId & 0xFFFF, wL);
    }
    return BytesOf(w);
}

// The position data that begins a block of UK postcodes: the first position and the moves
// from each record to the next.
static void WriteUK7Positions(BITWRITER& w, const std::vector<const INDEXRECORDPLAN*>& aBlock)
{
    const int wx = 10, tx = 2;
    int32_t x = aBlock.empty() ? 0 : aBlock[0]->x, y = aBlock.empty() ? 0 : aBlock[0]->y;
    if (x % 64 || y % 64)
        throw std::runtime_error("UK postcode positions are multiples of 64");
    w.WriteBits((DWORD(x) >> 6) & 0x3FFFFFF, 26).WriteBits((DWORD(y) >> 6) & 0x3FFFFFF, 26);
    WriteVar(w, wx, 4, 2);
    WriteVar(w, tx, 2, 2);
    WriteVar(w, wx, 4, 2);
    WriteVar(w, tx, 2, 2);
    for (size_t i = 1; i < aBlock.size(); i++) {
        int32_t nx = aBlock[i]->x, ny = aBlock[i]->y;
        if (nx % 64 || ny % 64)
            throw std::runtime_error("UK postcode positions are multiples of 64");
        if (nx == x && ny == y) {
            w.WriteBits(0, 1);
            continue;
        }
        w.WriteBits(1, 1);
        WriteVarSigned(w, (nx - x) / 64, wx, tx);
        WriteVarSigned(w, (ny - y) / 64, wx, tx);
        x = nx, y = ny;
    }
}

static ENCODED EncodeIndex(const BUILTINDEX& ix, const VALUETREE<WORD>& chars, int nParentBits)
{
    const INDEXPLAN& plan = *ix.pPlan;
    ENCODED out;
    if (ix.IsInline()) {
        MAPBYTES header = EncodeInline(plan);
        CheckHeaderLength(header, "an inline street index");
        PutLength(out.bytes, DWORD(header.size()), 2);
        AppendBytes(out.bytes, header);
        return out;
    }
    int nType = plan.nType;
    // Value trees of the records and the entries.
    VALUETREE<DWORD> values, pois, highs, lows;
    VALUETREE<int32_t> counts;
    DWORD nMaxV = 0, nMaxId = 0, anMaxGroupId[4] = {};
    int32_t nMinX = 0, nMaxY = 0, nMaxX = 0, nMinY = 0;
    bool bFirst = true;
    for (const INDEXRECORDPLAN* r : ix.aRecords) {
        if (nType != RECTYPE_UK7ZIP)
            values.Count(r->nMask);
        nMaxV = std::max(nMaxV, r->v);
        nMaxId = std::max(nMaxId, r->nKey);
        if (nType == RECTYPE_PLACE) {
            if (r->nGroup < 0 || r->nGroup > 2)
                throw std::runtime_error("place records are of groups 0 to 2");
            anMaxGroupId[r->nGroup] = std::max(anMaxGroupId[r->nGroup], r->nKey);
        }
        if (nType == RECTYPE_POI) {
            pois.Count(r->nPoiValue);
            if (bFirst)
                nMinX = nMaxX = r->x, nMinY = nMaxY = r->y;
            nMinX = std::min(nMinX, r->x), nMaxX = std::max(nMaxX, r->x);
            nMinY = std::min(nMinY, r->y), nMaxY = std::max(nMaxY, r->y);
        }
        if (nType == RECTYPE_STREET) {
            highs.Count(r->nKey >> 16);
            lows.Count(r->nKey & 0xFFFF);
        }
        bFirst = false;
    }
    for (size_t w = 0; w < ix.aWords.size(); w++)
        for (int32_t n : EntryCounts(ix.RecordCount(w)))
            counts.Count(n);
    for (const TRIEBLOCK& b : ix.aBlocks)
        if (!b.aSummary.empty())
            counts.Count(int32_t(b.aSummary.size()));
    values.Build(), counts.Build(), pois.Build(), highs.Build(), lows.Build();
    if (nMaxV >= (1u << 22))
        throw std::runtime_error("ordering values are below 2^22");

    size_t nBlocks = ix.aBlocks.size();
    int nNLETBits = BitWidth(DWORD(nBlocks));
    const int sN = 12, tN = 4, sR = 12, tR = 4, sC = 10, tC = 6, sF = 12, tF = 6;
    std::vector<MAPBYTES> aNLET;
    for (size_t b = 0; b < nBlocks; b++) {
        const TRIEBLOCK& block = ix.aBlocks[b];
        BITWRITER w;
        if (b > 0)
            WriteVar(w, block.nFirst, sF, tF);
        size_t nEntries = block.aSummary.empty() ? 0 : 1;
        for (size_t e : block.aEntries)
            nEntries += EntryCounts(ix.RecordCount(e)).size();
        WriteVar(w, DWORD(nEntries), 8, 8);
        if (!block.aSummary.empty()) {
            counts.WriteCode(w, int32_t(block.aSummary.size()));
            if (!block.aChildren.empty())
                chars.WriteCode(w, WORD(block.aChildren[0].first));
            chars.WriteCode(w, INDEX_SUMMARY_MARK);
            chars.WriteCode(w, 0);
        }
        for (size_t e : block.aEntries) {
            const std::u16string& s = ix.Text(e);
            for (int32_t n : EntryCounts(ix.RecordCount(e))) {
                counts.WriteCode(w, n);
                for (size_t i = block.nPrefix; i < s.size(); i++)
                    chars.WriteCode(w, WORD(s[i]));
                chars.WriteCode(w, 0);
            }
        }
        if (nBlocks > 1) {
            WriteVar(w, DWORD(block.aChildren.size()), 4, 4);
            for (const auto& c : block.aChildren) {
                chars.WriteCode(w, WORD(c.first));
                DWORD nChild = plan.bChildPointsBack && b > 0 ? 0 : DWORD(c.second);
                w.WriteBits(nChild, nNLETBits);
                const TRIEBLOCK& child = ix.aBlocks[size_t(c.second)];
                WriteVar(w, child.nEnd - child.nFirst, sC, tC);
            }
        }
        aNLET.push_back(BytesOf(w));
    }

    int nIdBits = BitWidth(nMaxV);
    int anGroupBits[4];
    for (int g = 0; g < 4; g++)
        anGroupBits[g] = BitWidth(anMaxGroupId[g]);
    int nXBits = BitWidth(DWORD(nMaxX - nMinX) / 256),
        nYBits = BitWidth(DWORD(nMaxY - nMinY) / 256);
    int nPoiIdBits = BitWidth(nMaxId);
    std::vector<MAPBYTES> aRec;
    size_t nRecords = ix.aRecords.size();
    for (size_t nAt = 0; nAt < nRecords || aRec.empty(); nAt += INDEX_RECORDS_PER_BLOCK) {
        size_t nEnd = std::min(nRecords, nAt + INDEX_RECORDS_PER_BLOCK);
        std::vector<const INDEXRECORDPLAN*> aBlock(ix.aRecords.begin() + long(nAt),
                                                   ix.aRecords.begin() + long(nEnd));
        BITWRITER w;
        if (nType == RECTYPE_UK7ZIP)
            WriteUK7Positions(w, aBlock);
        for (const INDEXRECORDPLAN* r : aBlock) {
            switch (nType) {
            case RECTYPE_PLACE:
                w.WriteBits(r->v, nIdBits).WriteBits(DWORD(r->nGroup), 2);
                w.WriteBits(r->nKey, anGroupBits[r->nGroup]);
                values.WriteCode(w, r->nMask);
                if (r->nGroup != 0) {
                    if (r->nParent >= (1u << nParentBits) && nParentBits < 32)
                        throw std::runtime_error("parent key wider than the map's keys");
                    w.WriteBits(r->nParent ? 1 : 0, 1);
                    if (r->nParent)
                        w.WriteBits(r->nParent, nParentBits);
                }
                break;
            case RECTYPE_POI:
                if ((r->x - nMinX) % 256 || (nMaxY - r->y) % 256)
                    throw std::runtime_error("POI positions lie in steps of 256");
                values.WriteCode(w, r->nMask);
                w.WriteBits(DWORD(r->x - nMinX) / 256, nXBits);
                w.WriteBits(DWORD(nMaxY - r->y) / 256, nYBits);
                pois.WriteCode(w, r->nPoiValue);
                w.WriteBits(r->nKey, nPoiIdBits);
                break;
            case RECTYPE_STREET:
                w.WriteBits(r->v, nIdBits);
                values.WriteCode(w, r->nMask);
                highs.WriteCode(w, r->nKey >> 16);
                lows.WriteCode(w, r->nKey & 0xFFFF);
                break;
            default:
                break;
            }
        }
        MAPBYTES block = BytesOf(w);
        if (block.size() > 0xFFFF)
            throw std::runtime_error("record block too long: the 16-bit length of a record-list "
                                     "block allows 65,535 bytes for its 512 records");
        aRec.push_back(block);
        if (nEnd >= nRecords)
            break;
    }
    if (plan.bShortRecordBlock)
        aRec.back().resize(aRec.back().size() / 2);

    BITWRITER h;
    WriteVar(h, sN, 4, 2), WriteVar(h, tN, 4, 2), WriteVar(h, sR, 4, 2), WriteVar(h, tR, 4, 2);
    if (nBlocks > 1)
        WriteVar(h, sC, 4, 2), WriteVar(h, tC, 4, 2), WriteVar(h, sF, 4, 2), WriteVar(h, tF, 4, 2);
    for (const MAPBYTES& b : aNLET)
        WriteVar(h, DWORD(b.size()), sN, tN);
    for (const MAPBYTES& b : aRec)
        WriteVar(h, DWORD(b.size()) + 2, sR, tR);
    values.WriteTable(h, [](BITWRITER& w, DWORD n) { WriteValueSymbol(w, n); });
    counts.WriteTable(h, [](BITWRITER& w, int32_t n) { WriteVarSigned(w, n, 4, 3); });
    switch (nType) {
    case RECTYPE_PLACE:
        WriteVar(h, DWORD(nIdBits), 4, 2);
        for (int g = 0; g < 4; g++)
            WriteVar(h, DWORD(anGroupBits[g]), 4, 4);
        break;
    case RECTYPE_POI:
        WriteVar(h, DWORD(nPoiIdBits), 4, 4);
        WriteVar(h, DWORD(nXBits), 4, 4);
        WriteVar(h, DWORD(nYBits), 4, 4);
        h.WriteInt(DWORD(nMinX)).WriteInt(DWORD(nMaxY));
        pois.WriteTable(h, [](BITWRITER& w, DWORD n) { WriteValueSymbol(w, n); });
        break;
    case RECTYPE_STREET:
        WriteVar(h, DWORD(nIdBits), 4, 2);
        highs.WriteTable(h, [](BITWRITER& w, DWORD n) { WriteValueSymbol(w, n); });
        lows.WriteTable(h, [](BITWRITER& w, DWORD n) { WriteValueSymbol(w, n); });
        break;
    default:
        break;
    }
    MAPBYTES header = BytesOf(h);
    CheckHeaderLength(header, nType == RECTYPE_STREET
                                  ? "its block offsets and code trees of masks, counts and "
                                    "street ids"
                                  : "its block offsets and code trees");
    PutLength(out.bytes, DWORD(header.size()), 2);
    AppendBytes(out.bytes, header);
    for (const MAPBYTES& b : aNLET)
        AppendBytes(out.bytes, b);
    for (const MAPBYTES& b : aRec) {
        PutLength(out.bytes, DWORD(b.size()), 2);
        AppendBytes(out.bytes, b);
    }
    out.nNLETBlocks = DWORD(nBlocks);
    out.nRecBlocks = DWORD(aRec.size());
    return out;
}

static void CountChars(const BUILTINDEX& ix, VALUETREE<WORD>* pChars)
{
    for (const TRIEBLOCK& b : ix.aBlocks) {
        for (size_t e : b.aEntries) {
            const std::u16string& s = ix.Text(e);
            size_t nPieces = EntryCounts(ix.RecordCount(e)).size();
            for (size_t n = 0; n < nPieces; n++) {
                for (size_t i = b.nPrefix; i < s.size(); i++)
                    pChars->Count(WORD(s[i]));
                pChars->Count(0);
            }
        }
        for (const auto& c : b.aChildren)
            pChars->Count(WORD(c.first));
        if (!b.aSummary.empty()) {
            if (!b.aChildren.empty())
                pChars->Count(WORD(b.aChildren[0].first));
            pChars->Count(INDEX_SUMMARY_MARK);
            pChars->Count(0);
        }
    }
}

static INDEXLAYOUT LayoutOf(const BUILTINDEX& ix, const ENCODED& enc, DWORD nOffset)
{
    INDEXLAYOUT layout;
    layout.nHeaderOffset = nOffset;
    layout.nNLETBlocks = enc.nNLETBlocks;
    layout.nRecBlocks = enc.nRecBlocks;
    layout.nRecords = DWORD(ix.aRecords.size());
    // Every plan word of a text has the text's range.
    layout.aWordRanges.assign(ix.pPlan->aWords.size(), std::pair<DWORD, DWORD>(0, 0));
    for (size_t w = 0; w < ix.aWords.size(); w++)
        for (size_t i = ix.aWords[w].nFirst; i < ix.aWords[w].nFirst + ix.aWords[w].nCount; i++)
            layout.aWordRanges[ix.aOrder[i]] = ix.aRanges[w];
    return layout;
}

static void WriteSetNode(BITWRITER& w, const INDEXSETNODEPLAN& node, size_t* pIndexes)
{
    w.WriteBits(DWORD(node.nType), 3);
    if (node.nType == NODE_LEAF) {
        w.WriteBits(node.bIndex ? 1 : 0, 1);
        *pIndexes += node.bIndex ? 1 : 0;
        return;
    }
    if (int(node.aChildren.size()) != TreeChildCount(node.nType))
        throw std::runtime_error("an index set node with the wrong number of children");
    for (const INDEXSETNODEPLAN& c : node.aChildren)
        WriteSetNode(w, c, pIndexes);
}

static void WriteDescId(BITWRITER& w, DWORD nId, DWORD* pPrev, int nBits)
{
    if (nId == *pPrev + 1) {
        w.WriteBits(1, 1);
    } else {
        if (nBits < 32 && nId >= (1u << nBits))
            throw std::runtime_error("an index id wider than the map's keys");
        w.WriteBits(0, 1).WriteBits(nId, nBits);
    }
    *pPrev = nId;
}

MAPBYTES WriteSearchIndexes(DWORD nStart, DWORD nVersion, const SEARCHPLAN& plan,
                            int nSettlementBits, int nPostcodeBits, SEARCHLAYOUT* pLayout)
{
    ZQSYSTEMHEAPSCOPE systemHeap;
    bool bUK = nVersion >= 97;
    for (const INDEXPLAN* p : {&plan.places, &plan.uk})
        if (p->bInline)
            throw std::runtime_error("the country-wide indexes are not inline");
    // Every index, then one character tree over all of them, then their bytes. The header of
    // an index lists its letter blocks: one whose header would not fit its 16-bit length (a
    // capital's street index of varied names) is laid out again with a coarser trie, fewer and
    // larger blocks, and everything is encoded again over the new character counts.
    struct LAIDOUT {
        explicit LAIDOUT(const INDEXPLAN* p) : pPlan(p) {}
        const INDEXPLAN* pPlan;
        int nCoarser = 0;
        BUILTINDEX ix;
        ENCODED enc;
    };
    std::vector<LAIDOUT> aAll;
    aAll.emplace_back(&plan.places);
    aAll.emplace_back(&plan.uk);
    for (const INDEXPLAN& p : plan.aPoiIndexes)
        aAll.emplace_back(&p);
    for (const STREETINDEXPLAN& s : plan.aSettlements)
        aAll.emplace_back(&s.index);
    for (const STREETINDEXPLAN& s : plan.aPostcodes)
        aAll.emplace_back(&s.index);
    for (LAIDOUT& l : aAll)
        l.ix = BuildIndex(*l.pPlan);
    if (!bUK && !aAll[1].ix.aWords.empty())
        throw std::runtime_error("UK postcodes need format version 97");
    const int MAX_COARSER = 12;
    VALUETREE<WORD> chars;
    for (bool bAgain = true; bAgain;) {
        bAgain = false;
        chars = VALUETREE<WORD>();
        for (const LAIDOUT& l : aAll)
            CountChars(l.ix, &chars);
        chars.Build();
        for (LAIDOUT& l : aAll) {
            try {
                l.enc = EncodeIndex(l.ix, chars, nSettlementBits);
            } catch (const HEADERTOOLONG&) {
                if (l.ix.aBlocks.size() <= 1 || l.nCoarser >= MAX_COARSER)
                    throw;
                l.ix = BuildIndex(*l.pPlan, ++l.nCoarser);
                bAgain = true;
            }
        }
    }
    size_t nAt = 0;
    BUILTINDEX& places = aAll[nAt].ix;
    ENCODED& encPlaces = aAll[nAt++].enc;
    BUILTINDEX& uk = aAll[nAt].ix;
    ENCODED& encUK = aAll[nAt++].enc;
    std::vector<BUILTINDEX> aPoi, aSettlements, aPostcodes;
    std::vector<ENCODED> encPoi, encSettlements, encPostcodes;
    auto take = [&](size_t nCount, std::vector<BUILTINDEX>* pIx, std::vector<ENCODED>* pEnc) {
        for (size_t i = 0; i < nCount; i++, nAt++) {
            pIx->push_back(std::move(aAll[nAt].ix));
            pEnc->push_back(std::move(aAll[nAt].enc));
        }
    };
    take(plan.aPoiIndexes.size(), &aPoi, &encPoi);
    take(plan.aSettlements.size(), &aSettlements, &encSettlements);
    take(plan.aPostcodes.size(), &aPostcodes, &encPostcodes);

    DWORD nSetNLET = 0, nSetRec = 0;
    for (const ENCODED& e : encPoi)
        nSetNLET += e.nNLETBlocks, nSetRec += e.nRecBlocks;

    // The root: written once to learn its length, then with the offsets.
    DWORD nRootData = DWORD(encPlaces.bytes.size() + (bUK ? encUK.bytes.size() : 0));
    auto writeRoot = [&](DWORD nSetOffset, DWORD nDescOffset) {
        BITWRITER w;
        chars.WriteTable(w, [](BITWRITER& ww, WORD c) { WriteValueSymbol(ww, c); });
        WriteVar(w, encPlaces.nNLETBlocks, 8, 8);
        WriteVar(w, encPlaces.nRecBlocks, 8, 8);
        WriteVar(w, 0, 24, 8);
        if (bUK) {
            WriteVar(w, encUK.nNLETBlocks, 8, 8);
            WriteVar(w, encUK.nRecBlocks, 8, 8);
            WriteVar(w, DWORD(encPlaces.bytes.size()), 24, 8);
        }
        WriteVar(w, nSetNLET, 8, 8);
        WriteVar(w, nSetRec, 8, 8);
        w.WriteInt(nSetOffset).WriteInt(nDescOffset);
        return BytesOf(w);
    };
    MAPBYTES root = writeRoot(0, 0);
    if (root.size() > 0xFFFF)
        throw std::runtime_error("index root too long");
    DWORD nRootEnd = nStart + 2 + DWORD(root.size());
    DWORD nSetStart = nRootEnd + nRootData;

    // The index set.
    BITWRITER set;
    WriteVar(set, DWORD(aPoi.size()), 8, 8);
    if (!aPoi.empty()) {
        size_t nIndexes = 0;
        WriteSetNode(set, plan.setTree, &nIndexes);
        if (nIndexes != aPoi.size())
            throw std::runtime_error("the index set's leaves do not match its indexes");
        for (const ENCODED& e : encPoi) {
            WriteVar(set, e.nNLETBlocks, 8, 8);
            WriteVar(set, e.nRecBlocks, 8, 8);
            WriteVar(set, DWORD(e.bytes.size()), 16, 8);
        }
    }
    MAPBYTES setBytes = BytesOf(set);
    DWORD nSetEnd = nSetStart + 4 + DWORD(setBytes.size());
    DWORD nDescStart = nSetEnd;
    for (const ENCODED& e : encPoi)
        nDescStart += DWORD(e.bytes.size());

    // The descriptor list.
    BITWRITER desc;
    WriteVar(desc, DWORD(aSettlements.size()), 15, 10);
    WriteVar(desc, DWORD(aPostcodes.size()), 15, 10);
    WriteVar(desc, DWORD(plan.aSettlementAliases.size()), 15, 10);
    WriteVar(desc, DWORD(plan.aPostcodeAliases.size()), 15, 10);
    const int s = 16, t = 8;
    WriteVar(desc, s, 4, 2);
    WriteVar(desc, t, 4, 2);
    auto writeList = [&](const std::vector<STREETINDEXPLAN>& aPlans,
                         const std::vector<ENCODED>& aEnc,
                         const std::vector<INDEXALIASPLAN>& aAliases, int nBits) {
        DWORD nPrev = 0;
        for (size_t i = 0; i < aPlans.size(); i++) {
            if (i > 0 && aPlans[i].nId <= aPlans[i - 1].nId)
                throw std::runtime_error("street indexes in ascending id order");
            WriteDescId(desc, aPlans[i].nId, &nPrev, nBits);
            WriteVar(desc, DWORD(aEnc[i].bytes.size()), s, t);
            bool bInline = aEnc[i].nNLETBlocks == 0;
            desc.WriteBits(bInline ? 1 : 0, 1);
            if (!bInline) {
                WriteVar(desc, aEnc[i].nNLETBlocks - 1, 8, 8);
                WriteVar(desc, aEnc[i].nRecBlocks - 1, 8, 8);
            }
        }
        for (const INDEXALIASPLAN& a : aAliases) {
            WriteDescId(desc, a.nId, &nPrev, nBits);
            WriteVar(desc, a.nTarget, 16, 8);
        }
    };
    writeList(plan.aSettlements, encSettlements, plan.aSettlementAliases, nSettlementBits);
    writeList(plan.aPostcodes, encPostcodes, plan.aPostcodeAliases, nPostcodeBits);
    MAPBYTES descBytes = BytesOf(desc);

    MAPBYTES out;
    root = writeRoot(nSetStart - nStart, nDescStart - nSetStart);
    PutLength(out, DWORD(root.size()), 2);
    AppendBytes(out, root);
    SEARCHLAYOUT layout;
    layout.nRoot = nStart;
    layout.places = LayoutOf(places, encPlaces, nStart + DWORD(out.size()));
    AppendBytes(out, encPlaces.bytes);
    if (bUK) {
        layout.uk = LayoutOf(uk, encUK, nStart + DWORD(out.size()));
        AppendBytes(out, encUK.bytes);
    }
    layout.nSet = nStart + DWORD(out.size());
    PutLength(out, DWORD(setBytes.size()), 4);
    AppendBytes(out, setBytes);
    for (size_t i = 0; i < aPoi.size(); i++) {
        layout.aPoiIndexes.push_back(LayoutOf(aPoi[i], encPoi[i], nStart + DWORD(out.size())));
        AppendBytes(out, encPoi[i].bytes);
    }
    layout.nDescList = nStart + DWORD(out.size());
    PutLength(out, DWORD(descBytes.size()), 4);
    AppendBytes(out, descBytes);
    for (size_t i = 0; i < aSettlements.size(); i++) {
        layout.aSettlements.push_back(
            LayoutOf(aSettlements[i], encSettlements[i], nStart + DWORD(out.size())));
        AppendBytes(out, encSettlements[i].bytes);
    }
    for (size_t i = 0; i < aPostcodes.size(); i++) {
        layout.aPostcodes.push_back(
            LayoutOf(aPostcodes[i], encPostcodes[i], nStart + DWORD(out.size())));
        AppendBytes(out, encPostcodes[i].bytes);
    }
    layout.nEnd = nStart + DWORD(out.size());
    if (pLayout)
        *pLayout = layout;
    return out;
}

// ---- Words from names ----------------------------------------------------------------------

// A UTF-16LE text file without its byte-order mark; throws when it cannot be read.
static std::u16string ReadUtf16File(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + sPath);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string b = ss.str();
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        s.push_back(char16_t(BYTE(b[i]) | (BYTE(b[i + 1]) << 8)));
    if (!s.empty() && s[0] == 0xFEFF)
        s.erase(0, 1);
    return s;
}

void LoadIndexerTables(INDEXER* pIndexer, const std::string& sFolder)
{
    std::u16string sCharmap = ReadUtf16File(sFolder + "/charmap.txt");
    std::u16string sSeparators = ReadUtf16File(sFolder + "/separators.txt");
    std::u16string sCollation = ReadUtf16File(sFolder + "/collation.txt");
    pIndexer->ParseTables(sCharmap.c_str(), sSeparators.c_str(), sCollation.c_str());
}

std::vector<std::pair<std::u16string, size_t>> IndexWordForms(const INDEXER& indexer,
                                                              const std::u16string& sName)
{
    std::u16string sMapped;
    for (char16_t c : sName)
        sMapped.push_back(indexer.MapChar(c));
    if (!sMapped.empty())
        LowerChars(&sMapped[0], int(sMapped.size()));
    std::u16string sSeparators = indexer.GetSeparators();
    std::vector<std::pair<std::u16string, size_t>> aForms;
    auto dropped = [](const std::u16string& s) {
        std::u16string out;
        for (char16_t c : s) {
            if (c != u'#')
                out.push_back(c);
        }
        return out;
    };
    std::u16string sWord;
    size_t nWord = 0;
    for (size_t i = 0; i <= sMapped.size(); i++) {
        if (i < sMapped.size() && sSeparators.find(sMapped[i]) == std::u16string::npos) {
            sWord.push_back(sMapped[i]);
            continue;
        }
        std::u16string sWhole = dropped(sWord);
        if (!sWhole.empty()) {
            aForms.push_back({sWhole, nWord});
            // An elided article ("l'", "d'") also gives the word without it.
            int nPrefix = indexer.GetPrefixLength(sWord.c_str());
            if (nPrefix > 0) {
                std::u16string sElided = dropped(sWord.substr(size_t(nPrefix)));
                if (!sElided.empty() && sElided != sWhole)
                    aForms.push_back({sElided, nWord});
            }
            nWord++;
        }
        sWord.clear();
    }
    return aForms;
}

std::vector<std::u16string> IndexWords(const INDEXER& indexer, const std::u16string& sName)
{
    std::vector<std::u16string> aWords;
    for (const auto& form : IndexWordForms(indexer, sName)) {
        if (aWords.size() == form.second)
            aWords.push_back(form.first);
    }
    return aWords;
}

// The ranks of n names, name i given by pfnName(i).
template <class F> static std::vector<DWORD> RankTexts(const INDEXER& indexer, size_t n, F pfnName)
{
    // The codes of all names in one buffer, each ended by a zero; a name the normaliser
    // gives no code string sorts as such a name did before (abNone).
    std::vector<DWORD> aCodes;
    std::vector<size_t> aAt(n);
    std::vector<bool> abNone(n);
    for (size_t i = 0; i < n; i++) {
        DWORD* p = indexer.MapString(pfnName(i).c_str());
        aAt[i] = aCodes.size();
        abNone[i] = p == nullptr;
        for (const DWORD* q = p; q && *q; q++)
            aCodes.push_back(*q);
        aCodes.push_back(0);
        ZQFree(p);
    }
    std::vector<size_t> aOrder(n);
    for (size_t i = 0; i < aOrder.size(); i++)
        aOrder[i] = i;
    std::stable_sort(aOrder.begin(), aOrder.end(), [&](size_t a, size_t b) {
        const DWORD* pA = abNone[a] ? nullptr : &aCodes[aAt[a]];
        const DWORD* pB = abNone[b] ? nullptr : &aCodes[aAt[b]];
        return CompareCodes(pA, pB) < 0;
    });
    std::vector<DWORD> aRank(n);
    for (size_t r = 0; r < aOrder.size(); r++)
        aRank[aOrder[r]] = DWORD(r);
    return aRank;
}

std::vector<DWORD> RankNames(const INDEXER& indexer, const std::vector<std::u16string>& aNames)
{
    return RankTexts(indexer, aNames.size(),
                     [&](size_t i) -> const std::u16string& { return aNames[i]; });
}

INDEXPLAN BuildWordIndex(int nType, const std::vector<NAMEDRECORDPLAN>& aNames,
                         const INDEXER& indexer, bool bRank)
{
    ZQSYSTEMHEAPSCOPE systemHeap;
    std::vector<DWORD> aRank;
    if (bRank)
        aRank = RankTexts(indexer, aNames.size(),
                          [&](size_t i) -> const std::u16string& { return aNames[i].sName; });
    // Every word of every name with its record in one array (one large block rather than a
    // node per word), sorted by word, then by ordering value, then in name order.
    struct WORDRECORD {
        std::u16string sWord;
        size_t nName;
        INDEXRECORDPLAN rec;
    };
    std::vector<WORDRECORD> aAll;
    for (size_t i = 0; i < aNames.size(); i++) {
        std::map<std::u16string, DWORD> masks;
        for (const auto& form : IndexWordForms(indexer, aNames[i].sName)) {
            if (form.second < 32)
                masks[form.first] |= DWORD(1) << form.second;
        }
        for (const auto& m : masks) {
            INDEXRECORDPLAN rec = aNames[i].rec;
            rec.nMask = m.second;
            if (bRank)
                rec.v = aRank[i];
            aAll.push_back({m.first, i, rec});
        }
    }
    std::sort(aAll.begin(), aAll.end(), [](const WORDRECORD& a, const WORDRECORD& b) {
        int c = a.sWord.compare(b.sWord);
        if (c != 0)
            return c < 0;
        return a.rec.v != b.rec.v ? a.rec.v < b.rec.v : a.nName < b.nName;
    });
    INDEXPLAN plan;
    plan.nType = nType;
    for (size_t i = 0; i < aAll.size();) {
        size_t j = i;
        while (j < aAll.size() && aAll[j].sWord == aAll[i].sWord)
            j++;
        INDEXWORDPLAN word;
        word.sWord = std::move(aAll[i].sWord);
        word.aRecords.reserve(j - i);
        for (size_t k = i; k < j; k++)
            word.aRecords.push_back(aAll[k].rec);
        plan.aWords.push_back(std::move(word));
        i = j;
    }
    return plan;
}

INDEXPLAN BuildUK7Index(const std::vector<UKPOSTCODEPLAN>& aPostcodes)
{
    INDEXPLAN plan;
    plan.nType = RECTYPE_UK7ZIP;
    for (const UKPOSTCODEPLAN& p : aPostcodes) {
        std::u16string s = p.sText;
        for (char16_t& c : s)
            c = c == u' ' ? u'^' : c;
        if (!s.empty())
            LowerChars(&s[0], int(s.size()));
        INDEXRECORDPLAN rec;
        rec.x = p.x, rec.y = p.y;
        plan.aWords.push_back({s, {rec}});
    }
    return plan;
}
