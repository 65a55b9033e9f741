#pragma once
// The search indexes of a map: words (lower-case, normalised) mapped to ranges of record
// numbers, and the records, 512 to a block, that say what was found. An index is a header
// (kind 10) with either a letter trie of NLET blocks (kind 11) and record-list blocks (kind 13)
// or, for small street indexes, an inline word list. Indexes come in four families: the
// country-wide place and UK postcode indexes of the index root (family 0), the POI indexes of
// the index set (1), and the street indexes of settlements (2) and postcodes (3) that the
// descriptor list (kind 0 index 9) describes. Headers, NLET blocks and the descriptor list are
// cached and immutable; record-list blocks are read for one pass and dropped. Main thread only.
// Readers answer false on a stream that is cut or claims more than its bytes can hold; the
// loaders then report the map corrupt.
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/geodb/mapdirectory.h"

class DBFile;
class GEODB;
class INDEXER;

const int INDEX_RECORDS_PER_BLOCK = 512;
const int INDEX_ALIAS_MAX_STEPS = 16; // an alias chain longer than this is a cycle
const int INDEX_TEXT_MAX_CHARS = 1023;
const int INDEX_BLOCK_MAX_CHARS = 1 << 20;
// A block may lead with an entry of the best records of its whole range by ordering value, one
// merged record per found object: its text is the letter of one of the block's children (in a
// block with children) and then this character, which no word holds, so that only a word
// ending at the block (or a lookup of every record) takes it in, together with the range it
// summarises.
const char16_t INDEX_SUMMARY_MARK = 0xFFFF;

// Families and record types.
enum {
    INDEXFAMILY_ROOT = 0,
    INDEXFAMILY_SET = 1,
    INDEXFAMILY_SETTLEMENT = 2,
    INDEXFAMILY_POSTCODE = 3
};
enum { RECTYPE_PLACE = 0, RECTYPE_POI = 1, RECTYPE_STREET = 2, RECTYPE_UK7ZIP = 3 };
inline DWORD IndexId(DWORD nFamily, DWORD nNumber)
{
    return (nFamily << 16) | (nNumber & 0xFFFF);
}

// Reports a broken invariant of a search index with its expression text; never returns.
[[noreturn]] void IndexFatal(const char16_t* pExpression);

// ---- Descriptor list (kind 0 index 9) ----------------------------------------------------

struct INDEXALIAS {
    DWORD nId;
    int nTarget; // position in the sequence settlements, their aliases, postcodes, theirs
};

class INDEXDESCLIST : public GEODBOBJ
{
public:
    // nStart: the file offset of the section's length word; nLength: its bytes. Block
    // numbers continue after the root's indexes and the index set's; ids are nSettlementBits
    // and nPostcodeBits wide.
    bool Read(RAWREADER& reader, DWORD nStart, DWORD nLength, const INDEXROOT& root,
              int nSettlementBits, int nPostcodeBits);
    const INDEXDESC* FindSettlementIndex(DWORD nId) const;
    const INDEXDESC* FindPostcodeIndex(DWORD nId) const;
    // Whether the id has an index of its own in the list (aliases not counted).
    bool HasSettlement(DWORD nId) const;
    bool HasPostcode(DWORD nId) const;
    // The descriptor whose block range holds the number; *pPostcode: from the postcode list.
    const INDEXDESC* FindByNLETBlock(DWORD nBlock, bool* pPostcode) const;
    const INDEXDESC* FindByRecBlock(DWORD nBlock, bool* pPostcode) const;

    valuelistof<INDEXDESC> lSettlements; // ascending id
    valuelistof<INDEXDESC> lPostcodes;
    valuelistof<INDEXALIAS> lSettlementAliases; // ascending id
    valuelistof<INDEXALIAS> lPostcodeAliases;
    DWORD nPostcodeNLETBase = 0; // the first block numbers of the postcode list
    DWORD nPostcodeRecBase = 0;

private:
    // The descriptor at a position of the sequence, following aliases a bounded number of
    // steps; none for a cycle.
    const INDEXDESC* Resolve(int nTarget) const;
    const INDEXDESC* Find(const valuelistof<INDEXDESC>& lDescs,
                          const valuelistof<INDEXALIAS>& lAliases, DWORD nId) const;
};

// ---- Inline street index -----------------------------------------------------------------

struct INLINERECORD {
    DWORD nPosition; // rank in collation order
    DWORD nStreetId;
    DWORD nText; // offset into the character buffer
};

class INLINEINDEX
{
public:
    bool Read(RAWREADER& reader);
    // Takes each street's text, then ranks the records by collation and folds the texts to
    // the normalised lower case that typed words are compared with.
    void SetTexts(char16_t* (*pfnText)(void* pContext, DWORD nStreetId), void* pContext,
                  const INDEXER* pIndexer);
    // Appends a hit for each street whose text has a word that begins with pWord (every
    // street for an empty word or none).
    void Lookup(const char16_t* pWord, class RECORDLIST* pList, const INDEXER* pIndexer) const;
    DWORD GetBytes() const;

    valuelistof<INLINERECORD> lRecords; // rank order once the texts are set
    valuelistof<char16_t> lChars;
};

// ---- Index header (kind 10) --------------------------------------------------------------

class ONEINDEXHEADER : public GEODBOBJ
{
public:
    ~ONEINDEXHEADER() override;
    // After the 16-bit length: the stream of nLength bytes at nOffset + 2 for the descriptor.
    // nParentBits: the map's settlement key width.
    bool Read(RAWREADER& reader, const INDEXDESC& desc, int nRecordType, DWORD nOffset,
              DWORD nLength, int nParentBits);
    bool IsInline() const { return pInline != nullptr; }
    int GetNLETCount() const { return lNLETOffsets.GetCount() - 1; }
    int GetRecBlockCount() const { return lRecOffsets.GetCount() - 1; }
    bool HasChildren() const { return GetNLETCount() > 1; }

    int nType = 0;
    DWORD nNLETIDBase = 0;
    DWORD nRecListIDBase = 0;
    valuelistof<DWORD> lNLETOffsets; // count + 1
    valuelistof<DWORD> lRecOffsets;  // count + 1
    BYTE sN = 0, tN = 0, sR = 0, tR = 0, sC = 0, tC = 0, sF = 0, tF = 0;
    int NLETBits = 1;
    INLINEINDEX* pInline = nullptr; // owned; only when the index has no NLET blocks
    CODEDTABLE<DWORD> ValueTree;
    CODEDTABLE<int16_t> CountTree;
    int IdBits0 = 0, GroupIdBits[4] = {}, ParentBits = 0;
    int PoiIdBits = 0, PoiXBits = 0, PoiYBits = 0;
    DWORD PoiXBase = 0, PoiYBase = 0;
    CODEDTABLE<DWORD> PoiTree;
    int IdBits2 = 0;
    CODEDTABLE<DWORD> StreetHighTree, StreetLowTree;
};

// ---- NLET block (kind 11) ----------------------------------------------------------------

struct NLETENTRY {
    DWORD nText; // offset into the block's characters
    DWORD nFrom, nTo;
};
struct NLETCHILD {
    WORD letter;
    DWORD nBlock; // absolute NLET block number
    DWORD nCount;
};
struct INDEXRANGE {
    DWORD nFrom, nTo;
    int bTotalMatch;
};

class NLETBLOCK : public GEODBOBJ
{
public:
    // bFirst: the index's first block, the root of its trie.
    bool Read(RAWREADER& reader, const ONEINDEXHEADER& header, const INDEXROOT& root, bool bFirst);
    const char16_t* GetText(const NLETENTRY& e) const { return lChars.Get(int(e.nText)); }
    // Appends the ranges of the word (none: every record) starting at this block, following
    // children through the database, and sets *pTotal to the records of the ranges added in
    // the block where the lookup ended.
    // *pSummary, when given: the leading summary entry of the block where the lookup ended,
    // when the word ended there (or there was none), else an empty range.
    void Lookup(GEODB* pDB, int nFile, const char16_t* pWord, valuelistof<INDEXRANGE>* pRanges,
                DWORD* pTotal, int bPrefix, INDEXRANGE* pSummary = nullptr) const;
    // The range of the block's leading summary entry; false when it has none.
    bool GetSummary(INDEXRANGE* pRange) const;

    DWORD First = 0, ChildFirst = 0, End = 0;
    valuelistof<char16_t> lChars;
    valuelistof<NLETENTRY> Entries;
    valuelistof<NLETCHILD> Children;
};

// Adds a range, merging it into the last when that ends where it begins with the same match.
void AddIndexRange(valuelistof<INDEXRANGE>* pRanges, DWORD nFrom, DWORD nTo, int bTotalMatch);

// ---- Record-list block (kind 13) and its reader ------------------------------------------

// The bytes of one record-list block, unparsed.
class INDEXRECLIST : public GEODBRAW
{
};

struct INDEXRECORD {
    DWORD v = 0;     // ordering value (types 0 and 2)
    DWORD nId = 0;   // types 0 and 2: with the group (type 0) in the top four bits
    DWORD nMask = 0; // the name words the record was indexed under
    DWORD nParent = 0;
    int32_t x = 0, y = 0; // type 1
    WORD nPoiValue = 0;   // type 1, kept and not used
};

class RECORDREADER
{
public:
    // Opens the reader at the start of the block's bytes; an unknown type is fatal.
    void Open(const GEODBRAW* pBlock, int nRecordType, const ONEINDEXHEADER* pHeader);
    void OpenBuffer(const void* pData, DWORD nSize, int nRecordType, const ONEINDEXHEADER* pHeader);
    void Close() { pHeader = nullptr; }
    // Reads one record; false when the block ends first (the map is corrupt).
    bool Read(INDEXRECORD* pRecord);
    bool Skip(int n);
    // Type 3 blocks begin with their position data, which the index reader passes over.
    void SkipUK7Start();

    int nType = 0;
    DWORD nCounter = 0;   // type 3: the number of the next record
    bool bFailed = false; // a read ran past the block
    RAWREADER reader;
    const ONEINDEXHEADER* pHeader = nullptr;

private:
    bool ReadRecord(INDEXRECORD* pRecord);
};
