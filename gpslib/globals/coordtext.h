#pragma once
// Positions as degree texts: shown in the coordinate format the user chose
// ("nGeoPosDisplayFormat": 0 decimal degrees, 1 degrees and decimal minutes, 2 degrees,
// minutes and decimal seconds), and typed on the on-screen keyboard: a hemisphere letter,
// degrees, then optionally minutes and seconds, each closed by its mark. Nothing here keeps
// state. The formatters read the format from theState at every call (main thread only); the
// check and the parser use nothing else (any thread), and the text entry of the UI calls the
// check through the hook registered here.
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

enum { COORD_LATITUDE = 1, COORD_LONGITUDE = 2 };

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

// 1 when the whole text is acceptable so far for the kind (1 latitude, 2 longitude; any other
// kind skips the letter and range checks), else 0. An apostrophe typed where the degree sign
// belongs becomes U+00B0, one typed after the seconds becomes the double quote: the text is
// rewritten in place.
int IsValidCoordinateText(char16_t* pText, int nKind);

// Makes the UI's text entry check its latitude and longitude modes with the function above.
void RegisterCoordinateTextCheck();

// The map count a complete coordinate text stands for ("S47°30'00\"" is -47.5 degrees),
// truncated toward zero and held within the 32-bit range.
int32_t ParseCoordinateText(const char16_t* pText);

// The mark the keyboard's mark key types next after the text: the degree mark, the
// apostrophe or the double quote, as a new text (ZQMalloc; the caller frees it).
char16_t* GetNextCoordinateMark(const char16_t* pText);
