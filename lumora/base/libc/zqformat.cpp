#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/zqmemory.h"

#include <climits>
#include <cstdint>
#include <cstdio>

// One formatter serves both widths: FormatInto<CH> walks a format of CH characters and puts
// every result character into a SINK that counts all of them and stores those that fit.
// Floating-point numbers are the one conversion handed to the C library (snprintf in the
// "C" locale's notation), since their digits are not ours to reinvent.

namespace
{
template <class CH> struct SINK {
    CH* pOut;      // null when only measuring
    size_t nRoom;  // characters that may be stored, the zero excluded
    size_t nTotal; // characters the whole result needs

    void Put(CH c)
    {
        if (nTotal < nRoom)
            pOut[nTotal] = c;
        nTotal++;
    }
    void PutRepeated(CH c, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            Put(c);
    }
};

// va_list may be an array type; a struct lets helpers take it by reference.
struct ARGS {
    va_list ap;
};

enum ARGSIZE {
    SIZE_DEFAULT,
    SIZE_CHAR,  // hh
    SIZE_SHORT, // h
    SIZE_LONG,  // l: 32-bit numbers, wide text
    SIZE_64,    // ll, I64, L
    SIZE_PTR,   // I, z, j, t: pointer-sized
    SIZE_32,    // I32
    SIZE_WIDE,  // w
};

struct CONVERSION {
    bool bLeft, bPlus, bSpace, bAlt, bZero;
    int nWidth;     // 0 = none
    int nPrecision; // -1 = none
    ARGSIZE eSize;
    bool bLongDouble;
};

// Widths and precisions larger than this are taken as this: no text needs more.
const int MAX_FIELD = 0x3FFFFFFF;

template <class CH> bool IsDigit(CH c)
{
    return c >= '0' && c <= '9';
}

template <class CH> bool IsLetter(CH c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <class CH> int ReadNumber(const CH*& p)
{
    int n = 0;
    for (; IsDigit(*p); p++)
        n = n > (MAX_FIELD - 9) / 10 ? MAX_FIELD : n * 10 + (*p - '0');
    return n;
}

// One text unit into a result of the other or the same width.
inline char ToUnit(char, char16_t c)
{
    return c <= 0xFF ? char(c) : '?';
}
inline char ToUnit(char, char c)
{
    return c;
}
inline char16_t ToUnit(char16_t, char c)
{
    return char16_t(BYTE(c));
}
inline char16_t ToUnit(char16_t, char16_t c)
{
    return c;
}

template <class CH> void PadBefore(SINK<CH>& sink, const CONVERSION& conv, size_t nLength)
{
    if (!conv.bLeft && size_t(conv.nWidth) > nLength)
        sink.PutRepeated(CH(' '), size_t(conv.nWidth) - nLength);
}

template <class CH> void PadAfter(SINK<CH>& sink, const CONVERSION& conv, size_t nLength)
{
    if (conv.bLeft && size_t(conv.nWidth) > nLength)
        sink.PutRepeated(CH(' '), size_t(conv.nWidth) - nLength);
}

// Puts n units of a text of either width, padded to the field width.
template <class CH, class SRC>
void PutField(SINK<CH>& sink, const CONVERSION& conv, const SRC* p, size_t n)
{
    PadBefore(sink, conv, n);
    for (size_t i = 0; i < n; i++)
        sink.Put(ToUnit(CH(), p[i]));
    PadAfter(sink, conv, n);
}

// Length of a text, never reading past nMax units (the text need not be terminated there).
template <class SRC> size_t BoundedLength(const SRC* p, int nMax)
{
    size_t n = 0;
    while ((nMax < 0 || n < size_t(nMax)) && p[n])
        n++;
    return n;
}

template <class CH, class SRC> void PutText(SINK<CH>& sink, const CONVERSION& conv, const SRC* p)
{
    static const SRC aNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!p)
        p = aNull;
    PutField(sink, conv, p, BoundedLength(p, conv.nPrecision));
}

// Which width a %s, %S, %c or %C takes: its own letter case, unless a size prefix says.
template <class CH> bool TakesWide(CH cConversion, ARGSIZE eSize)
{
    if (eSize == SIZE_SHORT)
        return false;
    if (eSize == SIZE_LONG || eSize == SIZE_WIDE)
        return true;
    bool bOwnWidth = cConversion == 's' || cConversion == 'c';
    bool bOwnIsWide = sizeof(CH) == sizeof(char16_t);
    return bOwnWidth == bOwnIsWide;
}

template <class CH>
void PutString(SINK<CH>& sink, const CONVERSION& conv, CH cConversion, ARGS& args)
{
    if (TakesWide(cConversion, conv.eSize))
        PutText(sink, conv, va_arg(args.ap, const char16_t*));
    else
        PutText(sink, conv, va_arg(args.ap, const char*));
}

template <class CH> void PutChar(SINK<CH>& sink, const CONVERSION& conv, CH cConversion, ARGS& args)
{
    int nValue = va_arg(args.ap, int); // both widths arrive promoted to int
    if (TakesWide(cConversion, conv.eSize)) {
        char16_t c = char16_t(nValue);
        PutField(sink, conv, &c, 1);
    } else {
        char c = char(nValue);
        PutField(sink, conv, &c, 1);
    }
}

int64_t ReadSigned(const CONVERSION& conv, ARGS& args)
{
    switch (conv.eSize) {
    case SIZE_CHAR:
        return (signed char)va_arg(args.ap, int);
    case SIZE_SHORT:
        return short(va_arg(args.ap, int));
    case SIZE_64:
        return va_arg(args.ap, long long);
    case SIZE_PTR:
        return va_arg(args.ap, intptr_t);
    default:
        return va_arg(args.ap, int);
    }
}

uint64_t ReadUnsigned(const CONVERSION& conv, ARGS& args)
{
    switch (conv.eSize) {
    case SIZE_CHAR:
        return (unsigned char)va_arg(args.ap, unsigned int);
    case SIZE_SHORT:
        return (unsigned short)va_arg(args.ap, unsigned int);
    case SIZE_64:
        return va_arg(args.ap, unsigned long long);
    case SIZE_PTR:
        return va_arg(args.ap, uintptr_t);
    default:
        return va_arg(args.ap, unsigned int);
    }
}

// Sign or base prefix, zeros to the precision (or to the width with the 0 flag), digits,
// and spaces to the width.
template <class CH>
void PutInteger(SINK<CH>& sink, const CONVERSION& conv, CH cConversion, uint64_t nMagnitude,
                bool bNegative)
{
    unsigned nBase = cConversion == 'o' ? 8 : (cConversion == 'x' || cConversion == 'X') ? 16 : 10;
    const char* szDigits = cConversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char achDigits[24];
    size_t nDigits = 0;
    for (uint64_t n = nMagnitude; n; n /= nBase)
        achDigits[nDigits++] = szDigits[n % nBase];
    if (nMagnitude == 0 && conv.nPrecision != 0)
        achDigits[nDigits++] = '0';

    char achPrefix[2];
    size_t nPrefix = 0;
    bool bSigned = cConversion == 'd' || cConversion == 'i';
    if (bSigned && (bNegative || conv.bPlus || conv.bSpace))
        achPrefix[nPrefix++] = bNegative ? '-' : conv.bPlus ? '+' : ' ';
    if (conv.bAlt && nBase == 16 && nMagnitude != 0) {
        achPrefix[nPrefix++] = '0';
        achPrefix[nPrefix++] = char(cConversion);
    }

    size_t nZeros = conv.nPrecision > 0 && size_t(conv.nPrecision) > nDigits
                        ? size_t(conv.nPrecision) - nDigits
                        : 0;
    if (conv.bAlt && nBase == 8 && nZeros == 0 && (nDigits == 0 || achDigits[nDigits - 1] != '0'))
        nZeros = 1;
    size_t nLength = nPrefix + nZeros + nDigits;
    if (conv.bZero && !conv.bLeft && conv.nPrecision < 0 && size_t(conv.nWidth) > nLength) {
        nZeros += size_t(conv.nWidth) - nLength;
        nLength = size_t(conv.nWidth);
    }

    PadBefore(sink, conv, nLength);
    for (size_t i = 0; i < nPrefix; i++)
        sink.Put(CH(achPrefix[i]));
    sink.PutRepeated(CH('0'), nZeros);
    while (nDigits)
        sink.Put(CH(achDigits[--nDigits]));
    PadAfter(sink, conv, nLength);
}

template <class CH>
void PutNumber(SINK<CH>& sink, const CONVERSION& conv, CH cConversion, ARGS& args)
{
    if (cConversion == 'd' || cConversion == 'i') {
        int64_t n = ReadSigned(conv, args);
        uint64_t nMagnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
        PutInteger(sink, conv, cConversion, nMagnitude, n < 0);
        return;
    }
    PutInteger(sink, conv, cConversion, ReadUnsigned(conv, args), false);
}

// A pointer as the desktop shows it: all its hexadecimal digits, upper case.
template <class CH> void PutPointer(SINK<CH>& sink, CONVERSION conv, ARGS& args)
{
    uintptr_t n = uintptr_t(va_arg(args.ap, void*));
    if (conv.nPrecision < 0)
        conv.nPrecision = int(2 * sizeof(void*));
    conv.bPlus = conv.bSpace = false;
    PutInteger(sink, conv, CH('X'), uint64_t(n), false);
}

template <class CH>
void PutFloat(SINK<CH>& sink, const CONVERSION& conv, CH cConversion, ARGS& args)
{
    char szConversion[40];
    int n = snprintf(szConversion, sizeof(szConversion), "%%%s%s%s%s%s*.*%s%c", conv.bLeft ? "-" : "",
                     conv.bPlus ? "+" : "", conv.bSpace ? " " : "", conv.bAlt ? "#" : "",
                     conv.bZero ? "0" : "", conv.bLongDouble ? "L" : "", char(cConversion));
    (void)n;
    char achLocal[128];
    char* pText = achLocal;
    int nLength;
    if (conv.bLongDouble) {
        long double x = va_arg(args.ap, long double);
        nLength = snprintf(nullptr, 0, szConversion, conv.nWidth, conv.nPrecision, x);
        if (nLength >= int(sizeof(achLocal)))
            pText = static_cast<char*>(ZQMalloc(size_t(nLength) + 1));
        if (pText)
            snprintf(pText, size_t(nLength) + 1, szConversion, conv.nWidth, conv.nPrecision, x);
    } else {
        double x = va_arg(args.ap, double);
        nLength = snprintf(nullptr, 0, szConversion, conv.nWidth, conv.nPrecision, x);
        if (nLength >= int(sizeof(achLocal)))
            pText = static_cast<char*>(ZQMalloc(size_t(nLength) + 1));
        if (pText)
            snprintf(pText, size_t(nLength) + 1, szConversion, conv.nWidth, conv.nPrecision, x);
    }
    if (!pText || nLength < 0) {
        // Memory for a huge field could not be had: the number is left out, the rest stands.
        return;
    }
    for (int i = 0; i < nLength; i++)
        sink.Put(CH(BYTE(pText[i])));
    if (pText != achLocal)
        ZQFree(pText);
}

template <class CH> void ReadFlags(const CH*& p, CONVERSION& conv)
{
    for (;; p++) {
        switch (*p) {
        case '-':
            conv.bLeft = true;
            break;
        case '+':
            conv.bPlus = true;
            break;
        case ' ':
            conv.bSpace = true;
            break;
        case '#':
            conv.bAlt = true;
            break;
        case '0':
            conv.bZero = true;
            break;
        default:
            return;
        }
    }
}

template <class CH> void ReadWidthAndPrecision(const CH*& p, CONVERSION& conv, ARGS& args)
{
    if (*p == '*') {
        p++;
        int n = va_arg(args.ap, int);
        if (n < 0) {
            conv.bLeft = true;
            n = n == INT_MIN ? MAX_FIELD : -n;
        }
        conv.nWidth = n > MAX_FIELD ? MAX_FIELD : n;
    } else {
        conv.nWidth = ReadNumber(p);
    }
    if (*p != '.')
        return;
    p++;
    if (*p == '*') {
        p++;
        int n = va_arg(args.ap, int);
        conv.nPrecision = n < 0 ? -1 : n > MAX_FIELD ? MAX_FIELD : n;
    } else {
        conv.nPrecision = ReadNumber(p);
    }
}

template <class CH> void ReadSize(const CH*& p, CONVERSION& conv)
{
    if (p[0] == 'h' && p[1] == 'h') {
        conv.eSize = SIZE_CHAR;
        p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
        conv.eSize = SIZE_64;
        p += 2;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        conv.eSize = SIZE_64;
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        conv.eSize = SIZE_32;
        p += 3;
    } else if (*p == 'h') {
        conv.eSize = SIZE_SHORT;
        p++;
    } else if (*p == 'l') {
        conv.eSize = SIZE_LONG;
        p++;
    } else if (*p == 'L') {
        conv.eSize = SIZE_64;
        conv.bLongDouble = true;
        p++;
    } else if (*p == 'w') {
        conv.eSize = SIZE_WIDE;
        p++;
    } else if (*p == 'I' || *p == 'z' || *p == 'j' || *p == 't') {
        conv.eSize = SIZE_PTR;
        p++;
    } else if ((*p == 'F' || *p == 'N') && IsLetter(p[1])) {
        p++; // far and near pointers mean nothing here; a lone F is the conversion
    }
}

// Handles one conversion; p stands on its '%' and is left behind it. Returns false for a
// conversion character we do not know, which is then copied as text.
template <class CH> bool FormatOne(SINK<CH>& sink, const CH*& p, ARGS& args)
{
    CONVERSION conv = {false, false, false, false, false, 0, -1, SIZE_DEFAULT, false};
    p++;
    ReadFlags(p, conv);
    ReadWidthAndPrecision(p, conv, args);
    ReadSize(p, conv);
    CH c = *p;
    switch (c) {
    case 's':
    case 'S':
        PutString(sink, conv, c, args);
        break;
    case 'c':
    case 'C':
        PutChar(sink, conv, c, args);
        break;
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        PutNumber(sink, conv, c, args);
        break;
    case 'p':
        PutPointer(sink, conv, args);
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        PutFloat(sink, conv, c, args);
        break;
    case 'n':
        (void)va_arg(args.ap, void*); // writing through a format is never allowed
        break;
    default:
        return false;
    }
    p++;
    return true;
}

template <class CH> size_t FormatInto(SINK<CH>& sink, const CH* pFormat, va_list ap)
{
    ARGS args;
    va_copy(args.ap, ap);
    static const CH chEmpty = 0;
    const CH* p = pFormat ? pFormat : &chEmpty;
    while (*p) {
        if (*p != '%') {
            sink.Put(*p++);
        } else if (p[1] == '%') {
            sink.Put(CH('%'));
            p += 2;
        } else {
            const CH* pStart = p;
            if (!FormatOne(sink, p, args)) {
                while (pStart < p)
                    sink.Put(*pStart++);
                if (*p)
                    sink.Put(*p++);
            }
        }
    }
    va_end(args.ap);
    return sink.nTotal;
}

template <class CH>
int FormatBounded(CH* pBuffer, size_t nBufferSize, const CH* pFormat, va_list args)
{
    SINK<CH> sink = {pBuffer, nBufferSize ? nBufferSize - 1 : 0, 0};
    if (!pBuffer)
        sink.nRoom = 0;
    size_t nTotal = FormatInto(sink, pFormat, args);
    if (pBuffer && nBufferSize)
        pBuffer[nTotal < sink.nRoom ? nTotal : sink.nRoom] = 0;
    return nTotal > size_t(INT_MAX) ? -1 : int(nTotal);
}

// Measures, then formats into a buffer of exactly that length.
template <class STR, class CH> STR FormatToString(const CH* pFormat, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int nLength = FormatBounded<CH>(nullptr, 0, pFormat, measure);
    va_end(measure);
    STR str;
    if (nLength <= 0)
        return str;
    CH* p = str.GetBufferOfLength(nLength);
    FormatBounded(p, size_t(nLength) + 1, pFormat, args);
    str.ReleaseBuffer(-1); // a %c of zero ends the text there
    return str;
}
} // namespace

int ZQVSNPrintfA(char* pBuffer, size_t nBufferSize, const char* szFormat, va_list args)
{
    return FormatBounded(pBuffer, nBufferSize, szFormat, args);
}

int zqformat_impl::SNPrintfA(char* pBuffer, size_t nBufferSize, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    int n = FormatBounded(pBuffer, nBufferSize, szFormat, args);
    va_end(args);
    return n;
}

int ZQVSNPrintfW(char16_t* pBuffer, size_t nBufferSize, const char16_t* pFormat, va_list args)
{
    return FormatBounded(pBuffer, nBufferSize, pFormat, args);
}

int zqformat_impl::SNPrintfW(char16_t* pBuffer, size_t nBufferSize, const char16_t* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    int n = FormatBounded(pBuffer, nBufferSize, pFormat, args);
    va_end(args);
    return n;
}

ZQSTRINGA ZQFormatVA(const char* szFormat, va_list args)
{
    return FormatToString<ZQSTRINGA>(szFormat, args);
}

ZQSTRINGA zqformat_impl::FormatA(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    ZQSTRINGA str = FormatToString<ZQSTRINGA>(szFormat, args);
    va_end(args);
    return str;
}

ZQSTRING ZQFormatVW(const char16_t* pFormat, va_list args)
{
    return FormatToString<ZQSTRING>(pFormat, args);
}

ZQSTRING zqformat_impl::FormatW(const char16_t* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    ZQSTRING str = FormatToString<ZQSTRING>(pFormat, args);
    va_end(args);
    return str;
}
