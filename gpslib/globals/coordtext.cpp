/*
 * Checks coordinate texts as they are typed, turns texts into map counts and writes counts back as
 * texts. The check feeds the characters after the hemisphere letter one by one to a reader that
 * moves from degrees to minutes to seconds. The parser splits at the first two marks without
 * running the check, so it must also cope with texts the check would refuse. The formatters split
 * the absolute count into parts and let the letter carry the sign; the short form holds a private
 * mark character that is taken out before the text reaches the caller.
 */
#include "gpslib/globals/coordtext.h"

#include "gpslib/globals/appstate.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/platform/zqmemory.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace
{

const char16_t DEGREE_SIGN = u'\u00B0';

enum PART { PART_DEGREES, PART_MINUTES, PART_SECONDS, PART_CLOSED };
// Where the one decimal point stands, and whether the minutes are closed.
enum POINT { POINT_NONE, POINT_DEGREES, POINT_MINUTES, POINT_MINUTES_CLOSED, POINT_SECONDS };

bool IsDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

// The reading of one text: the part being read, its characters so far and the point.
struct COORDREADER {
    explicit COORDREADER(int nKindIn) : nKind(nKindIn) {}

    int nKind;
    PART part = PART_DEGREES;
    POINT point = POINT_NONE;
    std::u16string sPart; // characters of the current part (digits and its point)

    bool IsTopDegrees() const
    {
        return (nKind == COORD_LATITUDE && sPart == u"90") ||
               (nKind == COORD_LONGITUDE && sPart == u"180");
    }
    // Clearing sPart makes Accept demand a digit next. The point is left as it is, so a caller
    // that needs it reset does that itself.
    void StartPart(PART next)
    {
        part = next;
        sPart.clear();
    }
    bool Degrees(char16_t& c);
    bool Minutes(char16_t& c);
    bool Seconds(char16_t& c);
    bool Accept(char16_t& c);
};

bool COORDREADER::Degrees(char16_t& c)
{
    if (c == '\'')
        c = DEGREE_SIGN;
    if (c == DEGREE_SIGN) {
        // Decimal degrees, 90 and 180 end the text here: after N47.5° or N90° no minutes may
        // follow, whereas N47° goes on to them.
        if (point == POINT_DEGREES || IsTopDegrees())
            StartPart(PART_CLOSED);
        else {
            StartPart(PART_MINUTES);
            point = POINT_NONE;
        }
        return true;
    }
    if (IsTopDegrees())
        return false; // nothing but the degree sign follows 90 or 180 degrees
    if (c == '.') {
        if (point == POINT_DEGREES)
            return false;
        // Noted before the length checks, which rely on it to let the point itself through. A
        // refusal below leaves it changed, which does no harm because the caller drops the reader
        // at the first refusal.
        point = POINT_DEGREES;
    }
    const size_t n = sPart.size();
    if (nKind == COORD_LATITUDE) {
        if (n == 1 && sPart[0] == '9' && c != '0')
            return false;
        // N47 takes no third digit, but N47. and N47.5 pass, since n counts the point as well.
        if (n == 2 && point != POINT_DEGREES)
            return false;
    } else if (nKind == COORD_LONGITUDE) {
        bool bPointInTwo = n >= 2 && (sPart[0] == '.' || sPart[1] == '.');
        if (n == 2 && !bPointInTwo &&
            (sPart[0] > '1' || sPart[1] > '8' || (sPart[1] == '8' && c != '0')))
            return false;
        if (n == 3 && point != POINT_DEGREES)
            return false;
    }
    sPart += c;
    return true;
}

bool COORDREADER::Minutes(char16_t& c)
{
    if (c == '\'') {
        // Decimal minutes end the text just as decimal degrees do, so no seconds follow 30.5'.
        if (point == POINT_MINUTES)
            StartPart(PART_CLOSED);
        else {
            StartPart(PART_SECONDS);
            point = POINT_MINUTES_CLOSED;
        }
        return true;
    }
    if (c == '.') {
        if (point != POINT_NONE)
            return false;
        point = POINT_MINUTES;
    }
    const size_t n = sPart.size();
    // Keeps the minutes below 60: 7' was already taken above, while 75 is refused at its second
    // digit.
    if (n == 1 && sPart[0] >= '6')
        return false;
    if (n == 2 && point != POINT_MINUTES)
        return false;
    sPart += c;
    return true;
}

bool COORDREADER::Seconds(char16_t& c)
{
    if (c == '\'')
        c = '"';
    if (c == '"') {
        StartPart(PART_CLOSED);
        return true;
    }
    if (c == '.') {
        if (point == POINT_SECONDS)
            return false;
        point = POINT_SECONDS;
    }
    const size_t n = sPart.size();
    if (n == 1 && sPart[0] >= '6')
        return false;
    if (n == 2 && point != POINT_SECONDS)
        return false;
    sPart += c;
    return true;
}

bool COORDREADER::Accept(char16_t& c)
{
    if (part == PART_CLOSED)
        return false;
    // This also refuses a mark that would close an empty part, such as N°, and a part that begins
    // with its point.
    if (sPart.empty() && !IsDigit(c))
        return false; // only the first character of a part must be a digit
    switch (part) {
    case PART_DEGREES:
        return Degrees(c);
    case PART_MINUTES:
        return Minutes(c);
    default:
        return Seconds(c);
    }
}

} // namespace

int IsValidCoordinateText(char16_t* pText, int nKind)
{
    if (!pText || !pText[0])
        return 0;
    const char16_t h = pText[0];
    if (nKind == COORD_LATITUDE && h != 'N' && h != 'S')
        return 0;
    if (nKind == COORD_LONGITUDE && h != 'E' && h != 'W')
        return 0;
    if (!pText[1])
        return 0;
    COORDREADER reader(nKind);
    // Accept gets a reference into the text, so S47'30'15' becomes S47°30'15" on the way.
    // Replacements made before a refused character stay in the buffer although the answer is 0.
    for (char16_t* p = pText + 1; *p; p++) {
        if (!reader.Accept(*p))
            return 0;
    }
    return 1;
}

void RegisterCoordinateTextCheck()
{
    ZQUISetCoordinateCheck(IsValidCoordinateText);
}

// ---- Showing positions ------------------------------------------------------------------

namespace
{

const char16_t APOSTROPHE = u'\'';
const char16_t QUOTE = u'"';
// Marks, inside a position text being built, where its last component begins.
const char16_t COMPONENT_MARK = u'\uE001';

// The parts of one coordinate value: d absolute degrees, D whole degrees, m minutes, M
// whole minutes, s seconds.
struct DEGREES {
    explicit DEGREES(int32_t nCount)
    {
        // The count becomes a double before its sign is dropped, because the absolute value of the
        // lowest 32-bit count has no int32_t. For example, -398458880 gives d = 47.5, D = 47, m =
        // 30, M = 30 and s = 0.
        d = std::fabs(double(nCount)) / COORD_UNITS_PER_DEGREE;
        D = int(d);
        m = (d - D) * 60;
        M = int(m);
        s = (m - M) * 60;
    }
    double d, m, s;
    int D, M;
};

// (x * nScale) truncated, modulo nScale.
int Fraction(double x, int nScale)
{
    // A count reaches 256 degrees, and 256 * 10000000 does not fit 32 bits, hence the 64-bit step.
    // Truncating keeps the result below nScale, so it can't round up and disagree with the whole
    // part printed beside it.
    return int(int64_t(x * nScale) % nScale);
}

int CurrentFormat()
{
    ZQASSERT(theState);
    return theState->GetUnitTypeGps();
}

void FormatOne(int32_t nCount, char16_t cLetter, char16_t* pOut)
{
    DEGREES v(nCount);
    switch (CurrentFormat()) {
    case 0: {
        // One count is about 0.00000012 degrees, so seven decimals show even that as 1, and f is 0
        // just for whole degrees.
        int f = Fraction(v.d, 10000000);
        if (f)
            ZQSNPrintfW(pOut, COORD_TEXT_CHARS, u"%c%d.%07d\u00B0", cLetter, v.D, f);
        else
            ZQSNPrintfW(pOut, COORD_TEXT_CHARS, u"%c%d\u00B0", cLetter, v.D);
        break;
    }
    case 1:
        ZQSNPrintfW(pOut, COORD_TEXT_CHARS, u"%c%d\u00B0%d.%05d'", cLetter, v.D, int(v.m),
                    Fraction(v.m, 100000));
        break;
    case 2:
        ZQSNPrintfW(pOut, COORD_TEXT_CHARS, u"%c%d\u00B0%d'%d.%03d\"", cLetter, v.D, v.M, int(v.s),
                    Fraction(v.s, 1000));
        break;
    default:
        ZQASSERT(FALSE);
    }
}

// The short text of one value with the component mark before its last component.
void FormatShort(int32_t nCount, char16_t cLetter, char16_t* pOut)
{
    DEGREES v(nCount);
    switch (CurrentFormat()) {
    case 0:
        // Here the mark stands before the decimals: N 47.50000° can be cut at index 4 to N 47. The
        // other formats put it before the minutes or the seconds.
        ZQSNPrintfW(pOut, COORD_TEXT_CHARS, u"%c %d%c.%05d\u00B0", cLetter, v.D, COMPONENT_MARK,
                    Fraction(v.d, 100000));
        break;
    case 1:
        ZQSNPrintfW(pOut, COORD_TEXT_CHARS, u"%c %d\u00B0%c%d.%03d'", cLetter, v.D, COMPONENT_MARK,
                    int(v.m), Fraction(v.m, 1000));
        break;
    case 2:
        ZQSNPrintfW(pOut, COORD_TEXT_CHARS, u"%c %d\u00B0%d'%c%d.%01d\"", cLetter, v.D, v.M,
                    COMPONENT_MARK, int(v.s), Fraction(v.s, 10));
        break;
    default:
        ZQASSERT(FALSE);
    }
}

// Removes the component mark; its index, or -1 when there is none.
int TakeMark(char16_t* pText)
{
    // nOut never passes i, so the text can be closed up in place.
    int nMark = -1, nOut = 0;
    for (int i = 0; pText[i]; i++) {
        if (pText[i] == COMPONENT_MARK && nMark < 0)
            nMark = nOut;
        else
            pText[nOut++] = pText[i];
    }
    pText[nOut] = 0;
    return nMark;
}

char16_t LongitudeLetter(int32_t n)
{
    return n < 0 ? u'W' : u'E';
}

char16_t LatitudeLetter(int32_t n)
{
    return n < 0 ? u'S' : u'N';
}

} // namespace

void FormatCoordinates(int32_t nLongitude, int32_t nLatitude, char16_t* pLongitude,
                       char16_t* pLatitude)
{
    FormatOne(nLongitude, LongitudeLetter(nLongitude), pLongitude);
    FormatOne(nLatitude, LatitudeLetter(nLatitude), pLatitude);
}

int FormatPosition(const GEOCOORD& position, char16_t* pOut, int nWhich, int nCapacity)
{
    ZQASSERT(pOut && nCapacity > 0);
    char16_t aLongitude[COORD_TEXT_CHARS], aLatitude[COORD_TEXT_CHARS];
    if (nWhich & 1)
        FormatShort(position.gpHorizontal, LongitudeLetter(position.gpHorizontal), aLongitude);
    if (nWhich & 2)
        FormatShort(position.gpVertical, LatitudeLetter(position.gpVertical), aLatitude);
    if (nWhich == 3) {
        TakeMark(aLongitude);
        TakeMark(aLatitude);
        ZQSNPrintfW(pOut, size_t(nCapacity), u"[%s x %s]", aLatitude, aLongitude);
        return 0;
    }
    ZQASSERT(nWhich == 1 || nWhich == 2);
    char16_t* pText = nWhich == 1 ? aLongitude : aLatitude;
    int nMark = TakeMark(pText);
    ZQStrCpyNW(pOut, size_t(nCapacity), pText);
    // When the text was cut before its last component, the index becomes that of the terminator,
    // so it still lies inside pOut.
    return nMark < nCapacity ? nMark : nCapacity - 1;
}

namespace
{

// The real number a run of characters writes, read in the C locale; 0 when empty.
double ReadPart(const char16_t* p, int n)
{
    char aText[COORD_TEXT_CHARS];
    if (n <= 0)
        return 0;
    if (n > COORD_TEXT_CHARS - 1)
        n = COORD_TEXT_CHARS - 1;
    for (int i = 0; i < n; i++)
        aText[i] = char(p[i] & 0xFF);
    aText[n] = 0;
    // Made once and kept for the life of the process. It makes the point the decimal separator
    // even where the current locale uses a comma.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    double v = cLocale ? strtod_l(aText, nullptr, cLocale) : strtod(aText, nullptr);
    return std::isfinite(v) ? v : 0;
}

} // namespace

int32_t ParseCoordinateText(const char16_t* t)
{
    ZQASSERT(t);
    int L = ZQStrLenW(t);
    if (L == 0)
        return 0;
    // [start, end) of the degrees, minutes and seconds characters.
    int aStart[3] = {1, L, L}, aEnd[3] = {L, L, L};
    // Either mark ends the current part, so position decides what a number means, not which mark
    // it is. In S47°30'00" the marks at 3 and 6 give the ranges [1,3), [4,6) and [7,9) once the
    // quote is dropped, thus 47.5 degrees and the count -398458880. Without marks the whole rest
    // is degrees.
    int nMarks = 0;
    for (int i = 1; i < L && nMarks < 2; i++) {
        if (t[i] != DEGREE_SIGN && t[i] != APOSTROPHE)
            continue;
        aEnd[nMarks] = i;
        nMarks++;
        aStart[nMarks] = i + 1;
    }
    // The seconds end with their closing double quote.
    if (nMarks == 2 && aEnd[2] > aStart[2] && t[aEnd[2] - 1] == QUOTE)
        aEnd[2]--;
    double dDegrees = ReadPart(t + aStart[0], aEnd[0] - aStart[0]);
    double dMinutes = nMarks >= 1 ? ReadPart(t + aStart[1], aEnd[1] - aStart[1]) : 0;
    double dSeconds = nMarks >= 2 ? ReadPart(t + aStart[2], aEnd[2] - aStart[2]) : 0;
    double v = (dDegrees + dMinutes / 60 + dSeconds / 3600) * COORD_UNITS_PER_DEGREE;
    // A typed text may stand for more than a count can hold: it stops at the range's end.
    if (!(v < 2147483647.0))
        v = std::isnan(v) ? 0 : 2147483647.0;
    // A number typed with a minus sign gets here. The bound is one above the lowest int32_t so
    // that the negation for S and W below can't overflow.
    if (v < -2147483647.0)
        v = -2147483647.0;
    int32_t n = int32_t(v);
    return t[0] == u'S' || t[0] == u'W' ? -n : n;
}

char16_t* GetNextCoordinateMark(const char16_t* t)
{
    // Index 0 can stand for absent because the hemisphere letter sits there.
    int nDegree = 0, nMinute = 0, nSecond = 0, nPoint = 0; // last positions; 0 = absent
    for (int i = 0; t && t[i]; i++) {
        if (t[i] == DEGREE_SIGN)
            nDegree = i;
        else if (t[i] == APOSTROPHE)
            nMinute = i;
        else if (t[i] == QUOTE)
            nSecond = i;
        else if (t[i] == u'.')
            nPoint = i;
    }
    // N47 gets the degree sign, N47° and N47°30 the apostrophe, N47°30' the quote. After a closed
    // decimal part, as in N47.5° or N47°30.5', the answer is the same mark again, which the check
    // then refuses.
    const char16_t* pMark = u"\"";
    if (!nDegree && !nMinute && !nSecond)
        pMark = u"\u00B0";
    else if (nDegree && !nMinute && !nSecond)
        pMark = nPoint && nPoint < nDegree ? u"\u00B0" : u"'";
    else if (nDegree && nMinute && !nSecond)
        pMark = nPoint && nPoint < nMinute ? u"'" : u"\"";
    return WStrDup(pMark);
}
