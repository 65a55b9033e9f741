#include "gpslib/gpslibutils/translatedformat.h"

#include "lumora/modules/localization2/localization2.h"

#include <string>

// One letter per argument a wide format takes, in order, as the engine's formatter reads
// them: 'i' int (also characters and '*' fields), 'q' 64-bit, 'z' pointer-sized integer,
// 'w' wide text, 'a' narrow text, 'p' pointer, 'f' double, 'F' long double. A conversion
// the formatter does not know gives '?' and its character, so it must match exactly too.
// False when the format writes through %n.
static bool IsFlag(char16_t c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

static bool IsDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

static bool IsLetter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

enum ARGSIZE { ARGSIZE_DEFAULT, ARGSIZE_NARROW, ARGSIZE_WIDE, ARGSIZE_64, ARGSIZE_PTR };

static void ReadField(const char16_t*& p, std::u16string& sKinds)
{
    if (*p == '*') {
        sKinds += u'i';
        p++;
        return;
    }
    while (IsDigit(*p))
        p++;
}

static ARGSIZE ReadSize(const char16_t*& p, bool* pLongDouble)
{
    if (p[0] == 'h' && p[1] == 'h')
        return p += 2, ARGSIZE_DEFAULT;
    if (p[0] == 'l' && p[1] == 'l')
        return p += 2, ARGSIZE_64;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
        return p += 3, ARGSIZE_64;
    if (p[0] == 'I' && p[1] == '3' && p[2] == '2')
        return p += 3, ARGSIZE_DEFAULT;
    switch (*p) {
    case 'h':
        return p++, ARGSIZE_NARROW;
    case 'l':
    case 'w':
        return p++, ARGSIZE_WIDE;
    case 'L':
        *pLongDouble = true;
        return p++, ARGSIZE_64;
    case 'I':
    case 'z':
    case 'j':
    case 't':
        return p++, ARGSIZE_PTR;
    case 'F':
    case 'N':
        if (IsLetter(p[1]))
            p++;
        return ARGSIZE_DEFAULT;
    default:
        return ARGSIZE_DEFAULT;
    }
}

// The argument kind of one conversion character; 0 for %n.
static char16_t KindOf(char16_t c, ARGSIZE eSize, bool bLongDouble)
{
    switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return eSize == ARGSIZE_64 ? u'q' : eSize == ARGSIZE_PTR ? u'z' : u'i';
    case 'c':
    case 'C':
        return u'i';
    case 's': // in a wide format %s is wide text unless "h" says narrow
        return eSize == ARGSIZE_NARROW ? u'a' : u'w';
    case 'S':
        return eSize == ARGSIZE_WIDE ? u'w' : u'a';
    case 'p':
        return u'p';
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return bLongDouble ? u'F' : u'f';
    case 'n':
        return 0;
    default:
        return u'?';
    }
}

static bool ListArguments(const char16_t* p, std::u16string& sKinds)
{
    while (*p) {
        if (*p != '%') {
            p++;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        p++;
        while (IsFlag(*p))
            p++;
        ReadField(p, sKinds);
        if (*p == '.') {
            p++;
            ReadField(p, sKinds);
        }
        bool bLongDouble = false;
        ARGSIZE eSize = ReadSize(p, &bLongDouble);
        char16_t cKind = KindOf(*p, eSize, bLongDouble);
        if (!cKind)
            return false;
        sKinds += cKind;
        if (cKind == u'?')
            sKinds += *p;
        if (*p)
            p++;
    }
    return true;
}

bool HaveSameConversions(const char16_t* pFormatA, const char16_t* pFormatB)
{
    std::u16string sKindsA, sKindsB;
    if (!pFormatA || !pFormatB)
        return false;
    if (!ListArguments(pFormatA, sKindsA) || !ListArguments(pFormatB, sKindsB))
        return false;
    return sKindsA == sKindsB;
}

ZQSTRING GetTranslatedFormat(const char* szKey)
{
    std::u16string sKey;
    for (const char* p = szKey; p && *p; p++)
        sKey += char16_t(BYTE(*p));
    const char16_t* pText = szKey ? theDictionary.Translate(szKey) : nullptr;
    if (pText && HaveSameConversions(sKey.c_str(), pText))
        return ZQSTRING(pText);
    return ZQSTRING(sKey.c_str());
}
