#pragma once
// SUK7TABLE: the UK postcodes of a map, by their record number in the map's UK postcode
// index. The text is spelled out along the index's letter trie; the position is the first
// position of the record's block moved on by the steps stored for the records before it.
#include "gpslib/geodb/nametable.h"
#include "gpslib/globals/tazzleutil.h"

const int SUK7_TEXT_CHARS = 31; // characters of a postcode text kept
const int SUK7_MAX_DEPTH = 64;  // trie levels walked; a deeper walk is a broken index

class RAWREADER;

// The position of record nInBlock of a UK postcode block read from the block's start: false
// when the block ends first or holds widths no value has.
bool DecodeUK7Position(RAWREADER& reader, DWORD nInBlock, GEOCOORD* pPos);

class SUK7TABLE : public NAMETABLE
{
public:
    // The postcode in capitals with "^" shown as a space; nKind is ignored. None when the
    // trie loops.
    char16_t* GetText(DWORD nNumber, int nKind = 0) override;
    char16_t* GetLongText(DWORD nNumber) override { return GetText(nNumber, 0); }
    char16_t* GetShortText(DWORD nNumber) override { return GetText(nNumber, 0); }
    char16_t* GetDefaultText(DWORD nNumber) override { return GetText(nNumber, 0); }
    // The map position of the postcode; (0, 0) for a number past the index's blocks.
    GEOCOORD GetPosition(DWORD nNumber);
    // The map's country text.
    char16_t* GetCountryName();
};
