#pragma once
// Formats whose text the language dictionary may translate ("%ds", "%dm %2ds", ...). A
// dictionary text becomes a format only when it asks for exactly the arguments the key asks
// for: the same conversions in the same order, each taking the same kind of argument, and
// no %n. Anything else (a missing, extra, reordered or retyped conversion, from a damaged or
// hostile language pack) falls back to the key itself, so the formatter never reads an
// argument that was not passed. Main thread only (the dictionary is).
#include "lumora/base/libc/zqstring.h"

// The format to use for a format key: its checked dictionary text, or the key widened.
ZQSTRING GetTranslatedFormat(const char* szKey);

// True when the two wide formats take the same arguments, in the same order, and neither
// writes through %n.
bool HaveSameConversions(const char16_t* pFormatA, const char16_t* pFormatB);
