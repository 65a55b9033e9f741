#pragma once
// Texts for people: distances, speeds and durations in the user's units ("bUnitType"),
// addresses put together from translatable templates, long names shortened for list rows,
// and typed search texts split into words. No state of its own: each call reads the unit
// setting from theState and the unit words and formats from theDictionary, so a change of
// either shows at the next call. Every format a language can translate goes through the
// checked GetTranslatedFormat. Main thread only.
#include "lumora/base/libc/listof.h"

// The longest word SplitQueryWords keeps; longer words are cut.
const int QUERY_WORD_CHARS = 255;

// The maximal runs of characters of pText that are not in pSeparators, each lower-cased
// (ZQCharLowerW) and cut to QUERY_WORD_CHARS, in text order: a new list owning new texts
// (WStrDup). A null text gives an empty list.
listof<char16_t>* SplitQueryWords(const char16_t* pText, const char16_t* pSeparators);
