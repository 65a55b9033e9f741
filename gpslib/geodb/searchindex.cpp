/*
 * Decodes the search index of a map and turns words into records. A descriptor list leads from a
 * settlement or postcode id to an index header, which holds either a small inline index or the
 * offsets, widths and code tables of its blocks. NLET blocks form a letter tree whose lookup
 * yields ranges of record numbers, and RECORDREADER decodes the records themselves with the tables
 * of the same header, which must therefore be read first and outlive the reader. Sizes and counts
 * are stored and added up in stream order, so positions depend on everything before them. Corrupt
 * data makes a read answer false; a few broken invariants are fatal.
 */
#include "gpslib/geodb/searchindex.h"

#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/zqstring.h"

#include <algorithm>
#include <vector>

// The file and line reported are those of this function whichever caller failed; only the
// expression tells callers apart.
void IndexFatal(const char16_t* pExpression)
{
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, pExpression, nullptr, nullptr);
}

// Symbol callback for ReadTree; the context is the very table being read, which collects its
// symbols in stream order.
static bool ReadValueSymbol(RAWREADER& reader, void* pContext)
{
    static_cast<CODEDTABLE<DWORD>*>(pContext)->lSymbols.Add(reader.ReadVar(8, 8));
    return !reader.IsOverrun();
}

static bool ReadCountSymbol(RAWREADER& reader, void* pContext)
{
    // Counts are coded signed and kept in 16 bits; NLETBLOCK::Read turns away the negative ones.
    static_cast<CODEDTABLE<int16_t>*>(pContext)->lSymbols.Add(int16_t(reader.ReadVarSigned(4, 3)));
    return !reader.IsOverrun();
}

// A value of a table; a record that needs a table the header lacks is corrupt.
template <class SYM>
static bool DecodeFrom(const CODEDTABLE<SYM>& table, RAWREADER& reader, SYM* pValue)
{
    // The decoded symbol is dereferenced at once, and an empty table has none to point to.
    if (table.IsEmpty())
        return false;
    *pValue = *table.Decode(reader);
    return !reader.IsOverrun();
}

static bool WidthOk(DWORD n)
{
    // Callers convert from int, so a negative width becomes a huge number and is refused as well.
    return n <= 32;
}

// ---- Descriptor list -----------------------------------------------------------------------

// One descriptor of a list: the id, the byte size and the block counts.
static bool ReadDesc(RAWREADER& reader, int nIdBits, int s, int t, DWORD* pPrevId,
                     INDEXTOTALS* pTotals, DWORD* pOffset, INDEXDESC* pDesc)
{
    // A set bit means the id after the previous one, so a run of consecutive ids costs one bit
    // each: after 41, a 1 gives 42.
    DWORD nId = reader.ReadBits(1) ? *pPrevId + 1 : reader.ReadBits(nIdBits);
    DWORD nBytes = reader.ReadVar(s, t);
    DWORD nNLET = 0, nRec = 0;
    // A set bit leaves both counts 0, which ONEINDEXHEADER::Read takes as an inline index.
    // Otherwise both are at least 1, as they are stored less one.
    if (!reader.ReadBits(1)) {
        nNLET = reader.ReadVar(8, 8) + 1;
        nRec = reader.ReadVar(8, 8) + 1;
    }
    // Block numbers are kept in 16 bits.
    if (reader.IsOverrun() || pTotals->nNLET + nNLET > 0xFFFF || pTotals->nRec + nRec > 0xFFFF)
        return false;
    pTotals->Take(pDesc, nNLET, nRec);
    pDesc->nIndexId = nId;
    // Headers lie one behind the other, so each starts where the sizes before it end: from 500,
    // sizes 100 and 60 give 500 and 600.
    pDesc->nHeaderOffset = *pOffset;
    *pOffset += nBytes;
    *pPrevId = nId;
    return true;
}

static bool ReadAliases(RAWREADER& reader, DWORD n, int nIdBits, DWORD* pPrevId,
                        valuelistof<INDEXALIAS>* pList)
{
    for (DWORD i = 0; i < n; i++) {
        DWORD nId = reader.ReadBits(1) ? *pPrevId + 1 : reader.ReadBits(nIdBits);
        DWORD nTarget = reader.ReadVar(16, 8);
        if (reader.IsOverrun())
            return false;
        // Limited so that the target stays non-negative as an int; INDEXDESCLIST::Read checks it
        // against the lists afterwards.
        pList->Add({nId, int(nTarget > 0x7FFFFFFF ? 0x7FFFFFFF : nTarget)});
        *pPrevId = nId;
    }
    return true;
}

bool INDEXDESCLIST::Read(RAWREADER& reader, DWORD nStart, DWORD nLength, const INDEXROOT& root,
                         int nSettlementBits, int nPostcodeBits)
{
    if (!WidthOk(DWORD(nSettlementBits)) || !WidthOk(DWORD(nPostcodeBits)))
        return false;
    DWORD nS = reader.ReadVar(15, 10), nP = reader.ReadVar(15, 10);
    DWORD nSA = reader.ReadVar(15, 10), nPA = reader.ReadVar(15, 10);
    int s = int(reader.ReadVar(4, 2)), t = int(reader.ReadVar(4, 2));
    // A descriptor takes at least two bits, an alias three.
    if (reader.IsOverrun() || !CountFits(reader, uint64_t(nS) + nP, 2) ||
        !CountFits(reader, uint64_t(nSA) + nPA, 3) || s > 32 || t > 32)
        return false;
    // Numbering starts behind the blocks of the root's own two indexes and its set blocks, so a
    // block number is unique across all of them.
    INDEXTOTALS totals;
    totals.nNLET =
        DWORD(root.IndexDesc1.nNLETCount) + root.IndexDesc2.nNLETCount + root.nSetNLETBlocks;
    totals.nRec =
        DWORD(root.IndexDesc1.nRecBlockCount) + root.IndexDesc2.nRecBlockCount + root.nSetRecBlocks;
    // The first header follows this list, which takes 4 bytes and then nLength bytes from nStart.
    DWORD nOffset = nStart + 4 + nLength;
    DWORD nPrevId = 0;
    lSettlements.SetAlloc(int(nS) + 1);
    for (DWORD i = 0; i < nS; i++) {
        INDEXDESC desc = {};
        if (!ReadDesc(reader, nSettlementBits, s, t, &nPrevId, &totals, &nOffset, &desc))
            return false;
        lSettlements.Add(desc);
    }
    // The previous id carries on from the last settlement: if that was 90, a first alias with its
    // bit set is 91. Only the postcodes start again from 0.
    if (!ReadAliases(reader, nSA, nSettlementBits, &nPrevId, &lSettlementAliases))
        return false;
    // Totals at the boundary between the two lists; FindByNLETBlock and FindByRecBlock use them to
    // choose the list.
    nPostcodeNLETBase = totals.nNLET;
    nPostcodeRecBase = totals.nRec;
    nPrevId = 0;
    lPostcodes.SetAlloc(int(nP) + 1);
    for (DWORD i = 0; i < nP; i++) {
        INDEXDESC desc = {};
        if (!ReadDesc(reader, nPostcodeBits, s, t, &nPrevId, &totals, &nOffset, &desc))
            return false;
        lPostcodes.Add(desc);
    }
    if (!ReadAliases(reader, nPA, nPostcodeBits, &nPrevId, &lPostcodeAliases))
        return false;
    // Aliases name a position of the four lists; a position beyond them is a broken map.
    DWORD nAll = nS + nSA + nP + nPA;
    // Checked only now because an alias may point forward into a list that is read after it.
    for (const valuelistof<INDEXALIAS>* pList : {&lSettlementAliases, &lPostcodeAliases})
        for (int i = 0; i < pList->GetCount(); i++)
            if (DWORD((*pList)[i].nTarget) >= nAll)
                IndexFatal(u"false");
    nSize = DWORD(sizeof(*this)) + DWORD(nS + nP) * sizeof(INDEXDESC) +
            DWORD(nSA + nPA) * sizeof(INDEXALIAS);
    return !reader.IsOverrun();
}

// A target counts through settlements, settlement aliases, postcodes and postcode aliases in that
// order. With 10 settlements and 2 aliases, target 13 becomes 3, then 1, which is the second
// postcode; target 11 is the second alias, whose own target is followed in the next step.
const INDEXDESC* INDEXDESCLIST::Resolve(int nTarget) const
{
    for (int nStep = 0; nStep < INDEX_ALIAS_MAX_STEPS; nStep++) {
        int n = nTarget;
        if (n < lSettlements.GetCount())
            return lSettlements.Get(n);
        n -= lSettlements.GetCount();
        if (n < lSettlementAliases.GetCount()) {
            nTarget = lSettlementAliases[n].nTarget;
            continue;
        }
        n -= lSettlementAliases.GetCount();
        if (n < lPostcodes.GetCount())
            return lPostcodes.Get(n);
        n -= lPostcodes.GetCount();
        if (n < lPostcodeAliases.GetCount()) {
            nTarget = lPostcodeAliases[n].nTarget;
            continue;
        }
        return nullptr;
    }
    return nullptr; // a cycle of aliases
}

// Finds the first entry whose id is not below nId, so the list must ascend by id. The member
// pointer lets descriptors and aliases share the search; -1 means the id is not there.
template <class T> static int FindById(const valuelistof<T>& l, DWORD nId, DWORD T::*pField)
{
    int lo = 0, hi = l.GetCount();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (l[mid].*pField < nId)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < l.GetCount() && l[lo].*pField == nId ? lo : -1;
}

// An id's own descriptor comes before an alias. An alias may resolve into the other list, so a
// settlement can share the index of a postcode.
const INDEXDESC* INDEXDESCLIST::Find(const valuelistof<INDEXDESC>& lDescs,
                                     const valuelistof<INDEXALIAS>& lAliases, DWORD nId) const
{
    int i = FindById(lDescs, nId, &INDEXDESC::nIndexId);
    if (i >= 0)
        return lDescs.Get(i);
    i = FindById(lAliases, nId, &INDEXALIAS::nId);
    return i >= 0 ? Resolve(lAliases[i].nTarget) : nullptr;
}

const INDEXDESC* INDEXDESCLIST::FindSettlementIndex(DWORD nId) const
{
    return Find(lSettlements, lSettlementAliases, nId);
}

const INDEXDESC* INDEXDESCLIST::FindPostcodeIndex(DWORD nId) const
{
    return Find(lPostcodes, lPostcodeAliases, nId);
}

// Asks for an index of its own: an id that has only an alias answers false, though
// FindSettlementIndex finds an index for it.
bool INDEXDESCLIST::HasSettlement(DWORD nId) const
{
    return FindById(lSettlements, nId, &INDEXDESC::nIndexId) >= 0;
}

bool INDEXDESCLIST::HasPostcode(DWORD nId) const
{
    return FindById(lPostcodes, nId, &INDEXDESC::nIndexId) >= 0;
}

// Bisection over descriptors ascending in their bases.
static const INDEXDESC* FindByBlock(const valuelistof<INDEXDESC>& l, DWORD nBlock, bool bNLET)
{
    int lo = 0, hi = l.GetCount() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const INDEXDESC& d = l[mid];
        DWORD nBase = bNLET ? d.nNLETBase : d.nRecBlockBase;
        DWORD nCount = bNLET ? d.nNLETCount : d.nRecBlockCount;
        if (nBlock < nBase)
            hi = mid - 1;
        else if (nBlock >= nBase + nCount)
            lo = mid + 1;
        else
            return &d;
    }
    return nullptr;
}

// Null for a block below the first descriptor's base, such as one of the root's own indexes; the
// flag is then false.
const INDEXDESC* INDEXDESCLIST::FindByNLETBlock(DWORD nBlock, bool* pPostcode) const
{
    *pPostcode = nBlock >= nPostcodeNLETBase;
    return FindByBlock(*pPostcode ? lPostcodes : lSettlements, nBlock, true);
}

const INDEXDESC* INDEXDESCLIST::FindByRecBlock(DWORD nBlock, bool* pPostcode) const
{
    *pPostcode = nBlock >= nPostcodeRecBase;
    return FindByBlock(*pPostcode ? lPostcodes : lSettlements, nBlock, false);
}

// ---- Inline index --------------------------------------------------------------------------

bool INLINEINDEX::Read(RAWREADER& reader)
{
    DWORD n = reader.ReadBits(8);
    int wH = int(reader.ReadVar(4, 2)), wL = int(reader.ReadVar(3, 2));
    if (reader.IsOverrun() || wH > 32 || wL > 32)
        return false;
    // The high half stays in force until a record brings a new one: with h = 5 and a low part of 7
    // the id is 0x50007, and a following set bit keeps the 5.
    DWORD h = 0;
    for (DWORD i = 0; i < n; i++) {
        if (!reader.ReadBits(1))
            h = reader.ReadBits(wH);
        DWORD nId = (h << 16) + reader.ReadBits(wL);
        if (reader.IsOverrun())
            return false;
        // The position is the stream order and the text offset a placeholder until SetTexts fills
        // in both.
        lRecords.Add({i, nId, 0});
    }
    return true;
}

// Has to run once after Read and before Lookup, which depends on the text offsets set here. The
// callback's text is freed here, and a null one counts as empty.
void INLINEINDEX::SetTexts(char16_t* (*pfnText)(void*, DWORD), void* pContext,
                           const INDEXER* pIndexer)
{
    for (int i = 0; i < lRecords.GetCount(); i++) {
        char16_t* pText = pfnText(pContext, lRecords[i].nStreetId);
        // An offset and not a pointer, because lChars may move as it grows.
        lRecords[i].nText = DWORD(lChars.GetCount());
        for (const char16_t* p = pText; p && *p; p++)
            lChars.Add(*p);
        lChars.Add(0);
        ZQFree(pText);
    }
    // Rank by collation: codes compared as the program sorts names.
    int n = lRecords.GetCount();
    std::vector<DWORD*> aCodes(static_cast<size_t>(n), nullptr);
    // The codes are made from the names as delivered, so this must come before the characters are
    // lowered and mapped at the end.
    for (int i = 0; i < n; i++)
        aCodes[size_t(i)] = pIndexer->MapString(lChars.Get(int(lRecords[i].nText)));
    std::vector<int> aOrder(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; i++)
        aOrder[size_t(i)] = i;
    // The sort is stable, so names that compare equal keep their stream order.
    std::stable_sort(aOrder.begin(), aOrder.end(), [&](int a, int b) {
        return CompareCodes(aCodes[size_t(a)], aCodes[size_t(b)]) < 0;
    });
    valuelistof<INLINERECORD> lRanked;
    for (int r = 0; r < n; r++) {
        INLINERECORD rec = lRecords[aOrder[size_t(r)]];
        // The position becomes the rank by name, which Lookup puts into its keys. Text offsets
        // travel with the record, so the characters stay where they are.
        rec.nPosition = DWORD(r);
        lRanked.Add(rec);
    }
    for (DWORD* p : aCodes)
        ZQFree(p);
    lRecords.Clear();
    for (int r = 0; r < n; r++)
        lRecords.Add(lRanked[r]);
    if (lChars.GetCount()) {
        // The whole buffer is converted in place, terminators included, into the form Lookup
        // compares query words with.
        LowerChars(lChars.Get(0), lChars.GetCount());
        pIndexer->MapChars(lChars.Get(0), lChars.GetCount());
    }
}

void INLINEINDEX::Lookup(const char16_t* pWord, RECORDLIST* pList, const INDEXER* pIndexer) const
{
    for (int i = 0; i < lRecords.GetCount(); i++) {
        const INLINERECORD& rec = lRecords[i];
        // Without a word this value stands, so every record is a hit; 0 from the matcher means no
        // match.
        DWORD a = 0xFFFFFFFF;
        int bTotalMatch = 0;
        if (pWord && *pWord)
            a = pIndexer->MatchQueryWord(lChars.Get(int(rec.nText)), pWord, &bTotalMatch);
        if (!a)
            continue;
        RECORDLISTREC hit = {};
        hit.nId = rec.nStreetId;
        // The top 10 bits hold the match value and the low 22 the name rank. A total match with a
        // = 1 at rank 3 gives 0x00400003, a partial one 0xFFC00003, so in ascending order partial
        // matches of a rank come after total ones with smaller values.
        hit.nKey = ((bTotalMatch ? a : 1023u) << 22) | rec.nPosition;
        hit.nFlags = WORD(a);
        pList->Add(hit);
    }
}

DWORD INLINEINDEX::GetBytes() const
{
    return DWORD(sizeof(*this)) + DWORD(lRecords.GetCount()) * sizeof(INLINERECORD) +
           DWORD(lChars.GetCount()) * sizeof(char16_t);
}

// ---- Index header --------------------------------------------------------------------------

ONEINDEXHEADER::~ONEINDEXHEADER()
{
    delete pInline;
}

static bool ReadParams(RAWREADER& reader, BYTE* pS, BYTE* pT)
{
    DWORD s = reader.ReadVar(4, 2), t = reader.ReadVar(4, 2);
    *pS = BYTE(s);
    *pT = BYTE(t);
    // Tests the full values and not the bytes stored above, which would hide a width such as 256.
    return s <= 32 && t <= 32 && !reader.IsOverrun();
}

// Widths of record fields: a width above 32 cannot be read.
static bool ReadWidth(RAWREADER& reader, int nWidth, int nStep, int* pOut)
{
    // Any oversized width is kept as 33, so that a huge value cannot turn negative as an int.
    DWORD n = reader.ReadVar(nWidth, nStep);
    *pOut = int(n > 32 ? 33 : n);
    return n <= 32 && !reader.IsOverrun();
}

bool ONEINDEXHEADER::Read(RAWREADER& reader, const INDEXDESC& desc, int nRecordType, DWORD nOffset,
                          DWORD nLength, int nParentBits)
{
    nType = nRecordType;
    nNLETIDBase = desc.nNLETBase;
    nRecListIDBase = desc.nRecBlockBase;
    nSize = sizeof(*this);
    if (desc.nNLETCount == 0) {
        // Owned by the header. The two offset lists get a single entry, the form of a list with no
        // blocks.
        pInline = new INLINEINDEX;
        lNLETOffsets.Add(0);
        lRecOffsets.Add(0);
        return pInline->Read(reader);
    }
    if (!ReadParams(reader, &sN, &tN) || !ReadParams(reader, &sR, &tR))
        return false;
    // These code the record counts of child links and the First of later blocks, and are stored
    // only when the index has more than one block.
    if (desc.nNLETCount > 1 && (!ReadParams(reader, &sC, &tC) || !ReadParams(reader, &sF, &tF)))
        return false;
    // Blocks follow the header. Each list has one entry more than it has blocks, so block i runs
    // from entry i to entry i + 1: from 1000, sizes 40 and 25 give 1000, 1040 and 1065.
    DWORD nAt = nOffset + 2 + nLength;
    lNLETOffsets.SetAlloc(desc.nNLETCount + 1);
    lNLETOffsets.Add(nAt);
    for (int i = 0; i < desc.nNLETCount; i++) {
        nAt += reader.ReadVar(sN, tN);
        lNLETOffsets.Add(nAt);
    }
    NLETBits = BitWidth(desc.nNLETCount);
    lRecOffsets.SetAlloc(desc.nRecBlockCount + 1);
    // The offset is not reset: record blocks begin where the last NLET block ends.
    lRecOffsets.Add(nAt);
    for (int i = 0; i < desc.nRecBlockCount; i++) {
        nAt += reader.ReadVar(sR, tR);
        lRecOffsets.Add(nAt);
    }
    // Both tables come before the fields of the record type, so they must be read even for types
    // that do not use them.
    if (reader.IsOverrun() || !ValueTree.ReadTree(reader, ReadValueSymbol, &ValueTree) ||
        !CountTree.ReadTree(reader, ReadCountSymbol, &CountTree))
        return false;
    switch (nType) {
    case RECTYPE_PLACE:
        if (!ReadWidth(reader, 4, 2, &IdBits0))
            return false;
        for (int& n : GroupIdBits)
            if (!ReadWidth(reader, 4, 4, &n))
                return false;
        ParentBits = nParentBits;
        // This width comes from the caller and not from the stream, so it is checked here before a
        // record is read with it.
        if (!WidthOk(DWORD(ParentBits)))
            return false;
        break;
    case RECTYPE_POI:
        if (!ReadWidth(reader, 4, 4, &PoiIdBits) || !ReadWidth(reader, 4, 4, &PoiXBits) ||
            !ReadWidth(reader, 4, 4, &PoiYBits))
            return false;
        PoiXBase = reader.ReadBits(32);
        PoiYBase = reader.ReadBits(32);
        if (!PoiTree.ReadTree(reader, ReadValueSymbol, &PoiTree))
            return false;
        break;
    case RECTYPE_STREET:
        if (!ReadWidth(reader, 4, 2, &IdBits2) ||
            !StreetHighTree.ReadTree(reader, ReadValueSymbol, &StreetHighTree) ||
            !StreetLowTree.ReadTree(reader, ReadValueSymbol, &StreetLowTree))
            return false;
        break;
    // Other types carry no fields of their own in the header.
    default:
        break;
    }
    nSize += DWORD(lNLETOffsets.GetCount() + lRecOffsets.GetCount()) * 4 + ValueTree.GetBytes() +
             CountTree.GetBytes() + StreetHighTree.GetBytes() + StreetLowTree.GetBytes();
    return !reader.IsOverrun();
}

// ---- NLET blocks ---------------------------------------------------------------------------

// Characters up to and including the terminating 0.
static bool ReadText(RAWREADER& reader, const INDEXROOT& root, valuelistof<char16_t>* pChars)
{
    if (root.CharTree.IsEmpty())
        return false;
    // Two limits stop a corrupt stream that never yields a 0: one on the single text, one on all
    // characters of the block.
    for (int n = 0; n <= INDEX_TEXT_MAX_CHARS; n++) {
        if (pChars->GetCount() >= INDEX_BLOCK_MAX_CHARS)
            return false;
        WORD c = *root.CharTree.Decode(reader);
        if (reader.IsOverrun())
            return false;
        pChars->Add(char16_t(c));
        if (c == 0)
            return true;
    }
    return false;
}

bool NLETBLOCK::Read(RAWREADER& reader, const ONEINDEXHEADER& header, const INDEXROOT& root,
                     bool bFirst)
{
    // The first block of an index starts at record 0 and stores no start.
    First = bFirst ? 0 : reader.ReadVar(header.sF, header.tF);
    // Summed in 64 bits so that the check at the end can see a total beyond 32 bits.
    uint64_t nRunning = First;
    DWORD n = reader.ReadVar(8, 8);
    if (reader.IsOverrun() || n > 0xFFFF)
        return false;
    for (DWORD i = 0; i < n; i++) {
        int16_t nCount = 0;
        if (!DecodeFrom(header.CountTree, reader, &nCount) || nCount < 0)
            return false;
        // Entries divide the records without gaps, the upper end excluded: from First 100, counts
        // 3 and 5 give 100 to 103 and 103 to 108.
        NLETENTRY e = {DWORD(lChars.GetCount()), DWORD(nRunning), 0};
        if (!ReadText(reader, root, &lChars))
            return false;
        nRunning += DWORD(nCount);
        e.nTo = DWORD(nRunning);
        Entries.Add(e);
    }
    // Records from here to End belong to the child blocks, in the order of the links.
    ChildFirst = DWORD(nRunning);
    if (header.HasChildren()) {
        DWORD m = reader.ReadVar(4, 4);
        if (reader.IsOverrun() || m > 0xFFFF)
            return false;
        for (DWORD i = 0; i < m; i++) {
            WORD letter = 0;
            if (!DecodeFrom(root.CharTree, reader, &letter))
                return false;
            // Links store numbers within this index; adding the base gives the file-wide number
            // GetIndexNLET takes.
            DWORD nBlock = reader.ReadBits(header.NLETBits) + header.nNLETIDBase;
            DWORD nCount = reader.ReadVar(header.sC, header.tC);
            if (reader.IsOverrun() || nBlock >= header.nNLETIDBase + DWORD(header.GetNLETCount()))
                return false;
            Children.Add({letter, nBlock, nCount});
            nRunning += nCount;
        }
    }
    // Record numbers are 32 bits.
    if (nRunning > 0xFFFFFFFFu)
        return false;
    End = DWORD(nRunning);
    nSize = DWORD(sizeof(*this)) + DWORD(Entries.GetCount()) * sizeof(NLETENTRY) +
            DWORD(lChars.GetCount()) * 2 + DWORD(Children.GetCount()) * sizeof(NLETCHILD);
    return !reader.IsOverrun();
}

// Drops an empty range and extends the last one when the new range adjoins it with the same match
// flag: 5 to 8 and 8 to 12 become 5 to 12. This keeps the list short when neighbouring entries
// match.
void AddIndexRange(valuelistof<INDEXRANGE>* pRanges, DWORD nFrom, DWORD nTo, int bTotalMatch)
{
    if (nFrom >= nTo)
        return;
    int n = pRanges->GetCount();
    if (n > 0) {
        INDEXRANGE& last = (*pRanges)[n - 1];
        if (last.bTotalMatch == bTotalMatch && last.nTo == nFrom) {
            last.nTo = nTo;
            return;
        }
    }
    pRanges->Add({nFrom, nTo, bTotalMatch});
}

// The terminator of a shorter text differs from the word's letter, which ends the walk in time. An
// empty word fits every text.
static bool TextBeginsWith(const char16_t* pText, const char16_t* pWord)
{
    while (*pWord) {
        if (*pText != *pWord)
            return false;
        pText++, pWord++;
    }
    return true;
}

// Only the first entry can be the summary. In a block without children its text is the mark alone;
// with children it is a letter and the mark, and the letter must also be that of a child link.
bool NLETBLOCK::GetSummary(INDEXRANGE* pRange) const
{
    if (Entries.GetCount() == 0)
        return false;
    const char16_t* pText = GetText(Entries[0]);
    if (Children.GetCount() == 0) {
        if (pText[0] != INDEX_SUMMARY_MARK || pText[1] != 0)
            return false;
        *pRange = {Entries[0].nFrom, Entries[0].nTo, 0};
        return true;
    }
    if (pText[0] == 0 || pText[1] != INDEX_SUMMARY_MARK || pText[2] != 0)
        return false;
    for (int i = 0; i < Children.GetCount(); i++) {
        if (Children[i].letter == pText[0]) {
            *pRange = {Entries[0].nFrom, Entries[0].nTo, 0};
            return true;
        }
    }
    return false;
}

void NLETBLOCK::Lookup(GEODB* pDB, int nFile, const char16_t* pWord,
                       valuelistof<INDEXRANGE>* pRanges, DWORD* pTotal, int bPrefix,
                       INDEXRANGE* pSummary) const
{
    // Filled in the block where the word is used up: a longer word leaves it alone here and passes
    // the pointer down to the child.
    if (pSummary && (!pWord || (bPrefix && !*pWord)) && !GetSummary(pSummary))
        *pSummary = {0, 0, 0};
    // The total covers only ranges this call appends, not those the caller's list already held.
    int nBefore = pRanges->GetCount();
    auto total = [&]() {
        DWORD nTotal = 0;
        for (int i = nBefore; i < pRanges->GetCount(); i++)
            nTotal += (*pRanges)[i].nTo - (*pRanges)[i].nFrom;
        *pTotal = nTotal;
    };
    if (!pWord) {
        AddIndexRange(pRanges, First, End, 0);
        total();
        return;
    }
    if (*pWord) {
        // A link with the next letter takes over the search, and no entry of this block is tested.
        // The child gets the word without that letter, since its texts leave out the letters on
        // the path. If the child cannot be had, no range is added and the total stays unset.
        for (int i = 0; i < Children.GetCount(); i++) {
            if (Children[i].letter != *pWord)
                continue;
            NLETBLOCK* pChild = pDB->GetIndexNLET(nFile, Children[i].nBlock);
            if (pChild) {
                pChild->Lookup(pDB, nFile, pWord + 1, pRanges, pTotal, bPrefix, pSummary);
                pDB->ReleaseObject(pChild);
            }
            return;
        }
    }
    // A word used up without bPrefix takes the block whole, children included. With bPrefix the
    // entries are added one by one, so that those which end where the word ends can be flagged.
    if (!bPrefix && !*pWord) {
        AddIndexRange(pRanges, First, End, 0);
    } else {
        size_t nLength = size_t(ZQStrLenW(pWord));
        for (int i = 0; i < Entries.GetCount(); i++) {
            const char16_t* pText = GetText(Entries[i]);
            if (!TextBeginsWith(pText, pWord))
                continue;
            // The text is known to begin with the word, so equal lengths mean they are equal.
            int bExact = bPrefix && size_t(ZQStrLenW(pText)) == nLength ? 1 : 0;
            AddIndexRange(pRanges, Entries[i].nFrom, Entries[i].nTo, bExact);
        }
        // Texts below the children go on for at least one more letter, so they are never total
        // matches.
        if (bPrefix && !*pWord)
            AddIndexRange(pRanges, ChildFirst, End, 0);
    }
    total();
}

// ---- Records -------------------------------------------------------------------------------

void RECORDREADER::Open(const GEODBRAW* pBlock, int nRecordType, const ONEINDEXHEADER* pIndex)
{
    OpenBuffer(pBlock->GetBytes(), pBlock->nSize, nRecordType, pIndex);
}

void RECORDREADER::OpenBuffer(const void* pData, DWORD nBytes, int nRecordType,
                              const ONEINDEXHEADER* pIndex)
{
    // Checked here so that ReadRecord's default branch is reached only by types within the known
    // range.
    if (nRecordType < RECTYPE_PLACE || nRecordType > RECTYPE_UK7ZIP)
        IndexFatal(u"false");
    nType = nRecordType;
    nCounter = 0;
    bFailed = false;
    pHeader = pIndex;
    // A fresh reader drops the position and overrun flag of the previous block.
    reader = RAWREADER();
    reader.InitBuffer(pData, nBytes);
}

void RECORDREADER::SkipUK7Start()
{
    // Passes 52 bits in two reads, because one ReadBits takes at most 32.
    reader.ReadBits(26);
    reader.ReadBits(26);
}

bool RECORDREADER::Read(INDEXRECORD* p)
{
    if (!ReadRecord(p)) {
        // Stays set until the next OpenBuffer, so a caller can test for damage after its loop.
        bFailed = true;
        return false;
    }
    return true;
}

bool RECORDREADER::ReadRecord(INDEXRECORD* p)
{
    const ONEINDEXHEADER& h = *pHeader;
    switch (nType) {
    case RECTYPE_PLACE: {
        p->v = reader.ReadBits(h.IdBits0);
        DWORD nGrp = reader.ReadBits(2);
        if (reader.IsOverrun())
            return false;
        if (nGrp >= 3)
            IndexFatal(u"nGrp<3");
        // The group goes in above bit 27: group 2 with number 5 gives 0x20000005. It also selects
        // the width of the number, so it has to be read first.
        p->nId = reader.ReadBits(h.GroupIdBits[nGrp]) + (nGrp << 28);
        if (!DecodeFrom(h.ValueTree, reader, &p->nMask))
            return false;
        // Group 0 stores not even the flag bit; the other groups store a parent only behind a set
        // one. 0 stands for no parent.
        p->nParent = nGrp != 0 && reader.ReadBits(1) ? reader.ReadBits(h.ParentBits) : 0;
        break;
    }
    case RECTYPE_POI: {
        if (!DecodeFrom(h.ValueTree, reader, &p->nMask))
            return false;
        // Positions are steps of 256, east of the base for x and south of it for y: with both
        // bases 1000 and fields 3, 3 this gives 1768 and 232. The sums are unsigned, so a base
        // that stands for a negative coordinate comes out right.
        p->x = int32_t(reader.ReadBits(h.PoiXBits) * 256 + h.PoiXBase);
        p->y = int32_t(h.PoiYBase - reader.ReadBits(h.PoiYBits) * 256);
        DWORD nValue = 0;
        if (!DecodeFrom(h.PoiTree, reader, &nValue))
            return false;
        p->nPoiValue = WORD(nValue);
        p->nId = reader.ReadBits(h.PoiIdBits);
        break;
    }
    case RECTYPE_STREET: {
        p->v = reader.ReadBits(h.IdBits2);
        DWORD nHigh = 0, nLow = 0;
        if (!DecodeFrom(h.ValueTree, reader, &p->nMask) ||
            !DecodeFrom(h.StreetHighTree, reader, &nHigh) ||
            !DecodeFrom(h.StreetLowTree, reader, &nLow))
            return false;
        // The halves are coded by separate tables: high 2 and low 0x15 make 0x20015.
        p->nId = (nHigh << 16) | nLow;
        break;
    }
    default:
        // Such a record takes no bits here: its id is its place in the block, moved on by Skip as
        // well.
        p->nId = nCounter;
        break;
    }
    nCounter++;
    return !reader.IsOverrun();
}

bool RECORDREADER::Skip(int n)
{
    if (nType == RECTYPE_UK7ZIP) {
        nCounter += DWORD(n);
        return true;
    }
    // The other records have varying lengths, so they can only be passed by decoding them.
    INDEXRECORD rec;
    for (int i = 0; i < n; i++)
        if (!Read(&rec))
            return false;
    return true;
}
