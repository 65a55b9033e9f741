#include "gpslib/globals/coordtext.h"

#include "lumora/modules/zqui/zquihost.h"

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
        point = POINT_DEGREES;
    }
    const size_t n = sPart.size();
    if (nKind == COORD_LATITUDE) {
        if (n == 1 && sPart[0] == '9' && c != '0')
            return false;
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
