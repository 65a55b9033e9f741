#pragma once
// Texts for people: distances, speeds and durations in the user's units ("bUnitType"),
// addresses put together from translatable templates, long names shortened for list rows,
// and typed search texts split into words. No state of its own: each call reads the unit
// setting from theState and the unit words and formats from theDictionary, so a change of
// either shows at the next call. Every format a language can translate goes through the
// checked GetTranslatedFormat. Main thread only.
#include "lumora/base/libc/textlist.h"

// The longest word SplitQueryWords keeps; longer words are cut.
const int QUERY_WORD_CHARS = 255;

// The maximal runs of characters of pText that are not in pSeparators, each lower-cased
// (ZQCharLowerW) and cut to QUERY_WORD_CHARS, in text order: a new list owning new texts
// (WStrDup). A null text gives an empty list.
textlistof<char16_t>* SplitQueryWords(const char16_t* pText, const char16_t* pSeparators);

// Text outputs of the formatters below hold at least this many characters.
const int FORMAT_TEXT_CHARS = 64;
// The character that marks, in an address text, where a shortened text is cut (between the
// street and the house number); EllipsizeText removes it.
const char16_t ADDRESS_CUT_MARK = u'\u7FAA';

// "bUnitType".
enum { UNITS_YARDS = 0, UNITS_METRIC = 1, UNITS_FEET = 2 };
// Codes of ConvertUnits.
enum {
    CONVERT_M_TO_YD = 1,
    CONVERT_YD_TO_M = 2,
    CONVERT_M_TO_FT = 3,
    CONVERT_FT_TO_M = 4,
    CONVERT_KMH_TO_MPH = 5,
    CONVERT_MPH_TO_KMH = 6,
    CONVERT_NONE = 7,
};
// The number-only flag of the distance formats.
enum { DISTANCE_WITH_UNIT = 0, DISTANCE_NUMBER_ONLY = 1 };

// The current unit setting (theState's "bUnitType").
int GetUnitSetting();
// Converts a whole number (truncated toward zero; results beyond 32 bits give 0xFFFFFFFF).
// Another code is a broken invariant.
DWORD ConvertUnits(DWORD nValue, int nCode);
// The key of a metric unit word ("km", "m", "kmh", "km/h") in the current unit system.
const char* GetUnitLabel(const char* szUnitKey);
// Below 100 as it is, then to the nearest 10, from 1000 on to the nearest 50.
int RoundDistance(int nValue);

// A distance for display: "350m", "2.4km", "1.06mi", ... in the current units. pOut holds
// FORMAT_TEXT_CHARS; pUnitOut (FORMAT_TEXT_CHARS, may be null) receives the unit word.
void FormatDistance(int nMetres, char16_t* pOut, char16_t* pUnitOut, int bNumberOnly);
// The same with coarser steps, for spoken and summary texts.
void FormatDistanceRounded(int nMetres, char16_t* pOut, char16_t* pUnitOut, int bNumberOnly);
// "12 km 345 m", "1 mi 200 yd", ... for the given unit setting; a new buffer of
// FORMAT_TEXT_CHARS (ZQMalloc) when pOut is null. Returns the text.
char16_t* FormatDistanceLong(int nSetting, int nMetres, char16_t* pOut);
// "%d" of the speed in km/h, or in mph; a new buffer when pOut is null.
char16_t* FormatSpeedValue(int nSetting, int nKmh, char16_t* pOut);
// "12.34 km/h" or "7.66 mph" of a speed in hundredths of km/h; a new buffer when pOut is
// null.
char16_t* FormatSpeed(int nSetting, int nHundredthsKmh, char16_t* pOut);
// The map scale bar for a distance d in metres and a limit: the length in metres of twice
// the chosen step, and the labels of the step and of twice the step (FORMAT_TEXT_CHARS each).
void FormatScaleBar(int nMetres, int* pLength, char16_t* pLabel, char16_t* pDoubleLabel,
                    int nLimit);
// "45sec", "12:05min", "1:30hr" (hours rounded to the nearest minute).
void FormatDuration(int nSeconds, char16_t* pOut);
// "0:12:05", "1:59:30".
void FormatTimeSpan(int nSeconds, char16_t* pOut);

// Address templates of FormatAddress; another number means that pOut already holds the
// template to use.
enum {
    ADDRESS_STREET = 0,
    ADDRESS_ONE_LINE = 1,
    ADDRESS_TWO_LINES = 2,
    ADDRESS_TWO_LINES_NO_ZIP = 3,
    ADDRESS_CROSSING_ONE_LINE = 4,
    ADDRESS_CROSSING_TWO_LINES = 5,
};
// Puts an address together from its parts (any may be null) through the dictionary's text
// of the template; the fifth part is the house number or the cross street. The parts go in
// as they are (a part is never read as a template); the cut mark is reserved and left out
// of them. The result is cut to nOutChars - 1 characters. Returns pOut.
char16_t* FormatAddress(const char16_t* pCity, const char16_t* pZip, const char16_t* pStreet,
                        const char16_t* pStreetType, const char16_t* pHouseNumber, char16_t* pOut,
                        int nOutChars, int nTemplate);
// Shortens the text in place to at most nLen (> 4) characters, marking the cut with "...";
// an address keeps its end after the cut mark (the house number). Returns the new length
// (the mark's position when the text fitted and held one).
int EllipsizeText(char16_t* pText, int nLen);

// A speed in hundredths of km/h.
struct SPEEDVALUE {
    int32_t nValue = 0;
    static SPEEDVALUE FromKmh(double dKmh);
    static SPEEDVALUE FromDistance(double dMetres, double dSeconds);
    char16_t* Format(char16_t* pOut) const; // FormatSpeed in the current units
};

// A distance in metres.
struct DISTANCEVALUE {
    double dMetres = 0;
    char16_t* Format(char16_t* pOut) const; // FormatDistanceLong in the current units
};
