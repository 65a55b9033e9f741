#pragma once
// The engine's one printf-style formatter, for narrow (char) and wide (UTF-16 char16_t) text.
// Conversions keep their desktop-Windows meaning: in a narrow format %s and %c take narrow
// text and %S and %C wide; in a wide format the other way round; "h" forces narrow and
// "l"/"w" wide. %ld is 32-bit as on that desktop; %lld and %I64d are 64-bit. Wide text put
// into a narrow result keeps characters up to 0xFF and shows others as '?'; narrow text put
// into a wide result is widened byte by byte. %n writes nothing.
//
// Every entry point measures the whole result, so no format can write past a buffer: the
// bounded forms write at most nBufferSize - 1 characters and a zero (when nBufferSize > 0) and
// return the full length the text needs, or -1 when that is beyond INT_MAX. Any thread may
// call them. Texts that come from outside are never used as a format: pass them as %s.
#include "lumora/base/libc/zqstring.h"

#include <cstdarg>
#include <cstddef>

int ZQVSNPrintfA(char* pBuffer, size_t nBufferSize, const char* szFormat, va_list args);
int ZQSNPrintfA(char* pBuffer, size_t nBufferSize, const char* szFormat, ...);
int ZQVSNPrintfW(char16_t* pBuffer, size_t nBufferSize, const char16_t* pFormat, va_list args);
int ZQSNPrintfW(char16_t* pBuffer, size_t nBufferSize, const char16_t* pFormat, ...);

// A new string holding the formatted text, allocated to its measured length.
ZQSTRINGA ZQFormatA(const char* szFormat, ...);
ZQSTRINGA ZQFormatVA(const char* szFormat, va_list args);
ZQSTRING ZQFormatW(const char16_t* pFormat, ...);
ZQSTRING ZQFormatVW(const char16_t* pFormat, va_list args);
