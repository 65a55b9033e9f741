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
int ZQVSNPrintfW(char16_t* pBuffer, size_t nBufferSize, const char16_t* pFormat, va_list args);
ZQSTRINGA ZQFormatVA(const char* szFormat, va_list args); // a new string, measured first
ZQSTRING ZQFormatVW(const char16_t* pFormat, va_list args);

// The C-variadic workers behind the checked forms below.
namespace zqformat_impl
{
int SNPrintfA(char* pBuffer, size_t nBufferSize, const char* szFormat, ...);
int SNPrintfW(char16_t* pBuffer, size_t nBufferSize, const char16_t* pFormat, ...);
ZQSTRINGA FormatA(const char* szFormat, ...);
ZQSTRING FormatW(const char16_t* pFormat, ...);
} // namespace zqformat_impl

template <class... ARGS>
int ZQSNPrintfA(char* pBuffer, size_t nBufferSize, const char* szFormat, ARGS... args)
{
    static_assert(ZQFormatArgsArePlain<ARGS...>(), ZQ_FORMAT_ARGS_MESSAGE);
    return zqformat_impl::SNPrintfA(pBuffer, nBufferSize, szFormat, args...);
}

template <class... ARGS>
int ZQSNPrintfW(char16_t* pBuffer, size_t nBufferSize, const char16_t* pFormat, ARGS... args)
{
    static_assert(ZQFormatArgsArePlain<ARGS...>(), ZQ_FORMAT_ARGS_MESSAGE);
    return zqformat_impl::SNPrintfW(pBuffer, nBufferSize, pFormat, args...);
}

// A new string holding the formatted text, allocated to its measured length.
template <class... ARGS> ZQSTRINGA ZQFormatA(const char* szFormat, ARGS... args)
{
    static_assert(ZQFormatArgsArePlain<ARGS...>(), ZQ_FORMAT_ARGS_MESSAGE);
    return zqformat_impl::FormatA(szFormat, args...);
}

template <class... ARGS> ZQSTRING ZQFormatW(const char16_t* pFormat, ARGS... args)
{
    static_assert(ZQFormatArgsArePlain<ARGS...>(), ZQ_FORMAT_ARGS_MESSAGE);
    return zqformat_impl::FormatW(pFormat, args...);
}
