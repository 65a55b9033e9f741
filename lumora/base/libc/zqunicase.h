#pragma once
// Case mapping of UTF-16 text by the simple (one character to one character) mappings of the
// Unicode character database, the same on every machine and in every locale. Characters
// outside the Basic Multilingual Plane, and surrogate halves, stay as they are. Any thread.
#include <cstddef>

char16_t ZQCharLowerW(char16_t c);
char16_t ZQCharUpperW(char16_t c);
// Maps the first nCount characters in place (stops early at a zero); returns pText.
char16_t* ZQStrLowerNW(char16_t* pText, size_t nCount);
char16_t* ZQStrUpperNW(char16_t* pText, size_t nCount);
