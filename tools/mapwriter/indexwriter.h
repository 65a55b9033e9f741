#pragma once
// Writes the search indexes of a map: the index root with its character tree, the index set
// of POI indexes, the descriptor list of the street indexes with aliases, and for each index
// its header with a letter trie of NLET blocks and record-list blocks, or an inline street
// list. Words are given already lower-cased and normalised; the helpers below make them from
// names with the program's own normaliser, so what the writer indexes is what a typed word
// looks up. Broken variants for the reader's tests. Never linked into the program.
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/searchindex.h"
#include "tools/mapwriter/mapwriter.h"

#include <string>
#include <vector>

// One record of an index. Which fields count depends on the index's record type.
struct INDEXRECORDPLAN {
    DWORD v = 0;          // types 0 and 2: the ordering value, below 2^22
    int nGroup = 1;       // type 0: 0 postcode, 1 settlement, 2 POI
    DWORD nKey = 0;       // type 0: the key or number; type 1: the POI id; type 2: the street
    DWORD nParent = 0;    // type 0, groups 1 and 2: the parent settlement key, 0 none
    DWORD nMask = 1;      // the words of the name the record stands for
    int32_t x = 0, y = 0; // type 1: x above, y below the index's extremes in steps of 256;
                          // type 3: multiples of 64
    DWORD nPoiValue = 0;  // type 1
};

struct INDEXWORDPLAN {
    std::u16string sWord;
    std::vector<INDEXRECORDPLAN> aRecords;
};

struct INDEXPLAN {
    int nType = RECTYPE_PLACE;
    // Words in any order (one word given twice is one word); the writer lays them out as a
    // trie: a block with more than nMaxBlockWords words splits by the next letter, and a
    // letter with fewer than nMinChildWords words stays among the block's own entries.
    std::vector<INDEXWORDPLAN> aWords;
    size_t nMaxBlockWords = 256;
    size_t nMinChildWords = 2;
    // Place and street indexes: a block whose range holds many records leads with an entry
    // of its best 300, so that a short typed prefix reads those alone (off: the plain layout).
    bool bSummaries = true;
    // Street indexes: an inline list of street ids (at most 255) instead of a trie. An index
    // without words is an empty inline list.
    bool bInline = false;
    std::vector<DWORD> aInlineStreets;
    // Broken variants: children of blocks other than the first point back at the first;
    // the last record-list block is cut to half its bytes.
    bool bChildPointsBack = false;
    bool bShortRecordBlock = false;
};

// Where an index went: its header, block counts and the record numbers of each plan word.
struct INDEXLAYOUT {
    DWORD nHeaderOffset = 0;
    DWORD nNLETBlocks = 0, nRecBlocks = 0;
    DWORD nRecords = 0;
    std::vector<std::pair<DWORD, DWORD>> aWordRanges; // [from, to) per plan word
};

struct STREETINDEXPLAN {
    DWORD nId = 0; // the settlement or postcode key
    INDEXPLAN index;
};

struct INDEXALIASPLAN {
    DWORD nId = 0;
    // The position in the sequence: settlement indexes, settlement aliases, postcode
    // indexes, postcode aliases.
    DWORD nTarget = 0;
};

// A node of the index set's tree: a leaf, holding a POI index or none, or an inner node of a
// tree node type with its children in slot order.
struct INDEXSETNODEPLAN {
    int nType = NODE_LEAF;
    bool bIndex = false;
    std::vector<INDEXSETNODEPLAN> aChildren;
};

struct SEARCHPLAN {
    INDEXPLAN places; // type 0
    INDEXPLAN uk;     // type 3; from version 97 (empty: an empty inline index)
    // The index set: a tree over the map rectangle whose leaves with bIndex set hold the POI
    // indexes (type 1), in pre-order. Without indexes the set is empty.
    INDEXSETNODEPLAN setTree;
    std::vector<INDEXPLAN> aPoiIndexes;
    // Street indexes (type 2) in ascending id order, and their aliases.
    std::vector<STREETINDEXPLAN> aSettlements, aPostcodes;
    std::vector<INDEXALIASPLAN> aSettlementAliases, aPostcodeAliases;
};

struct SEARCHLAYOUT {
    DWORD nRoot = 0, nSet = 0, nDescList = 0, nEnd = 0;
    INDEXLAYOUT places, uk;
    std::vector<INDEXLAYOUT> aPoiIndexes, aSettlements, aPostcodes;
};

// The index sections for a map whose sections so far end at nStart (the index root goes
// there). nSettlementBits and nPostcodeBits are the map's key widths (header bytes 37, 38).
// Throws std::runtime_error when the plan cannot be stored.
MAPBYTES WriteSearchIndexes(DWORD nStart, DWORD nVersion, const SEARCHPLAN& plan,
                            int nSettlementBits, int nPostcodeBits,
                            SEARCHLAYOUT* pLayout = nullptr);

// ---- Words from names ----------------------------------------------------------------------

// Loads the normaliser's "charmap.txt", "separators.txt" and "collation.txt" (UTF-16LE) of
// the folder, as the program does; throws std::runtime_error when one cannot be read.
void LoadIndexerTables(INDEXER* pIndexer, const std::string& sFolder);
// The index words of a name: each character mapped by the normaliser (a "#" target drops
// it), lower-cased, and the text split at the normaliser's separators.
std::vector<std::u16string> IndexWords(const INDEXER& indexer, const std::u16string& sName);
// The same words, each with its position in the name, and after a word that begins with a
// prefix word (an elided article: "d'ail", "l'eglise") the word without it at the same
// position ("ail", "eglise"), so that both the whole and the elided form are found.
std::vector<std::pair<std::u16string, size_t>> IndexWordForms(const INDEXER& indexer,
                                                              const std::u16string& sName);
// The order of names as the program sorts them (collation codes): rank[i] of name i.
std::vector<DWORD> RankNames(const INDEXER& indexer, const std::vector<std::u16string>& aNames);

struct NAMEDRECORDPLAN {
    std::u16string sName;
    INDEXRECORDPLAN rec;
};
// A word index of named records: each word form at position i of a name (the first 32) gets a
// copy of the record with mask bit i (one record when a word repeats, its bits joined). With bRank
// the ordering value of each record is its name's rank. Records of a word follow their values.
INDEXPLAN BuildWordIndex(int nType, const std::vector<NAMEDRECORDPLAN>& aNames,
                         const INDEXER& indexer, bool bRank = true);

struct UKPOSTCODEPLAN {
    std::u16string sText; // as shown: "AB1 2CD"
    int32_t x = 0, y = 0; // multiples of 64
};
// The UK postcode index: each postcode lower-cased with its spaces as "^", one record each.
INDEXPLAN BuildUK7Index(const std::vector<UKPOSTCODEPLAN>& aPostcodes);
