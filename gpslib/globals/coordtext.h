#pragma once
// Positions as degree texts: shown in the coordinate format the user chose
// ("nGeoPosDisplayFormat": 0 decimal degrees, 1 degrees and decimal minutes, 2 degrees,
// minutes and decimal seconds), and typed on the on-screen keyboard. Nothing here keeps
// state; the format is read from theState at every call. Main thread only.
#include "gpslib/globals/tazzleutil.h"

#include <cstdint>

enum {
    COORD_TEXT_CHARS = 32,     // one coordinate text, terminator included
    COORD_POSITION_CHARS = 72, // "[<latitude> x <longitude>]", terminator included
};

// Map counts per degree.
constexpr double COORD_UNITS_PER_DEGREE = 8388608.0;

// The two texts of a position ('E'/'W' and 'N'/'S' with the absolute value) in the current
// format, each written into COORD_TEXT_CHARS characters. Another format value is fatal.
void FormatCoordinates(int32_t nLongitude, int32_t nLatitude, char16_t* pLongitude,
                       char16_t* pLatitude);

// The short texts of a position for lists and popups. nWhich 1: the longitude, 2: the
// latitude, answering the index in pOut of the last component (where a shortened text may
// be cut); 3: "[<latitude> x <longitude>]", answering 0. pOut holds nCapacity characters,
// terminator included; the text is cut there.
int FormatPosition(const GEOCOORD& position, char16_t* pOut, int nWhich,
                   int nCapacity = COORD_POSITION_CHARS);

// Checks a coordinate text while it is typed: kind 1 a latitude ("N"/"S"), 2 a longitude
// ("E"/"W"), any other kind skips the letter and range checks. 1 when the text is acceptable
// so far, else 0. An apostrophe typed to close the degrees becomes the degree mark, and one
// typed to close the seconds the double quote (the text is changed in place).
int IsValidCoordinateText(char16_t* pText, int nKind);

// The map count a complete coordinate text stands for ("S47°30'00\"" is -47.5 degrees),
// truncated toward zero and held within the 32-bit range.
int32_t ParseCoordinateText(const char16_t* pText);

// The mark the keyboard's mark key types next after the text: the degree mark, the
// apostrophe or the double quote, as a new text (ZQMalloc; the caller frees it).
char16_t* GetNextCoordinateMark(const char16_t* pText);
