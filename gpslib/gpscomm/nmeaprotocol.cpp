#include "gpslib/gpscomm/nmeaprotocol.h"

#include "gpslib/gpscomm/gpsdriver.h"
#include "lumora/platform/linux/zqos.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const double NMEA_KNOTS_TO_KMH = 1.852;
static const double NMEA_MAX_SNR = 50; // dB-Hz; the signal bars end there
// What a receiver can mean: a speed field above this is no speed (a receiver stops reporting
// at 1,000 knots), an altitude beyond this is no altitude. Larger values, which a damaged line
// can carry in any number of digits, would overflow the integers the program makes of them.
static const double NMEA_MAX_SPEED_KNOTS = 10000;
static const double NMEA_MAX_ALTITUDE = 1000000; // metres either way

// ---- Fields ------------------------------------------------------------------------------

// A number as receivers write them: an optional sign, digits with an optional decimal point,
// nothing else. "nan", "inf", exponents, hexadecimal and anything too large for a double
// are no numbers: the program multiplies and truncates these values.
static bool NmeaNumber(const char* szField, double* pValue)
{
    const char* p = szField;
    if (*p == '-' || *p == '+')
        p++;
    int nDigits = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        nDigits++;
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9'; p++)
            nDigits++;
    if (nDigits == 0 || *p != 0)
        return false;
    double d = strtod(szField, nullptr);
    if (!std::isfinite(d))
        return false;
    *pValue = d;
    return true;
}

// A number field where an empty or broken field counts 0.
static double NmeaNumberOrZero(const char* szField)
{
    double d = 0;
    return NmeaNumber(szField, &d) ? d : 0;
}

// The leading integer of a field as atoi reads it, at most nDigits digits, held within
// the range of an int instead of overflowing. 0 when it starts with no digit.
static int NmeaInteger(const char* szField, int nDigits = INT_MAX)
{
    const char* p = szField;
    bool bNegative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    long long n = 0;
    for (; nDigits > 0 && *p >= '0' && *p <= '9'; p++, nDigits--)
        if (n < INT_MAX)
            n = n * 10 + (*p - '0');
    if (n > INT_MAX)
        n = INT_MAX;
    return int(bNegative ? -n : n);
}

// ddmm.mmmm (dddmm.mmmm) and its hemisphere; false for an empty field or one beyond the
// limit, which counts as empty.
static bool NmeaCoordinate(const char* szValue, const char* szHemisphere, char cNegative,
                           double dLimit, double* pDegrees)
{
    double v;
    if (!NmeaNumber(szValue, &v))
        return false;
    double dWhole = trunc(v / 100);
    double dMinutes = (v / 100 - dWhole) * 100;
    double d = dWhole + dMinutes / 60;
    if (szHemisphere[0] == cNegative)
        d = -d;
    if (fabs(d) > dLimit)
        return false;
    *pDegrees = d;
    return true;
}

// Latitude and longitude from four fields from f[nFirst] on; true when both were read.
static bool NmeaPosition(const char* const* aFields, int nFirst, double* pLatitude,
                         double* pLongitude)
{
    return NmeaCoordinate(aFields[nFirst], aFields[nFirst + 1], 'S', 90, pLatitude) &&
           NmeaCoordinate(aFields[nFirst + 2], aFields[nFirst + 3], 'W', 180, pLongitude);
}

// ---- The sentence ------------------------------------------------------------------------

bool NMEAPROTOCOL::ChecksumMatches(const char* szSentence)
{
    char szCopy[NMEA_CHECKED_CHARS + 1];
    size_t nLength = strnlen(szSentence, NMEA_CHECKED_CHARS);
    memcpy(szCopy, szSentence, nLength);
    szCopy[nLength] = 0;
    // "$*hh" is the shortest sentence; a shorter one would put the star before the text.
    if (nLength < 4)
        return false;
    size_t nStar = nLength - 3;
    unsigned nSum = 0;
    for (size_t i = 1; i < nStar; i++)
        nSum ^= uint8_t(szCopy[i]);
    unsigned nGiven;
    return szCopy[nStar] == '*' && sscanf(szCopy + nStar + 1, "%X", &nGiven) == 1 && nGiven == nSum;
}

// Cuts the text at its checksum's star (or a control character) and splits it in place at
// its commas. Fields beyond the table are dropped.
void NMEAPROTOCOL::SplitFields(char* p, FIELDS* pFields)
{
    for (char* q = p; *q; q++)
        if (*q == '*' || uint8_t(*q) < 0x20) {
            *q = 0;
            break;
        }
    pFields->nCount = 0;
    pFields->aFields[pFields->nCount++] = p;
    for (; *p; p++)
        if (*p == ',') {
            *p = 0;
            if (pFields->nCount == NMEA_MAX_FIELDS)
                break;
            pFields->aFields[pFields->nCount++] = p + 1;
        }
}

void NMEAPROTOCOL::ProcessPacket(const uint8_t* pBuffer, uint32_t nLength)
{
    if (!pDriver)
        return;
    char szText[NMEA_MAX_SENTENCE + 1];
    size_t nText = nLength < uint32_t(NMEA_MAX_SENTENCE) ? nLength : size_t(NMEA_MAX_SENTENCE);
    memcpy(szText, pBuffer, nText);
    szText[nText] = 0; // a zero inside the packet ends the text there
    if (szText[0] != '$')
        return;
    if (!pDriver->IgnoresChecksums() && !ChecksumMatches(szText))
        return;
    FIELDS f;
    SplitFields(szText + 1, &f);
    // Receivers made since several satellite systems fly talk as "GN" for what they compute
    // from all of them, and give each system's satellites under its own talker (GPS "GP",
    // GLONASS "GL", Galileo "GA", BeiDou "GB"): all of them are read as the GPS talker's.
    const char* szAddress = f.aFields[0];
    bool bCombined = strncmp(szAddress, "GP", 2) == 0 || strncmp(szAddress, "GN", 2) == 0;
    bool bSystem = bCombined || strncmp(szAddress, "GL", 2) == 0 ||
                   strncmp(szAddress, "GA", 2) == 0 || strncmp(szAddress, "GB", 2) == 0;
    const char* szSentence = bSystem ? szAddress + 2 : "";
    bool bGsv = bSystem && strncmp(szSentence, "GSV", 3) == 0;
    bool bGsa = bSystem && strncmp(szSentence, "GSA", 3) == 0;
    if (bCombined && strncmp(szSentence, "RMC", 3) == 0)
        OnRMC(f);
    else if (bCombined && strncmp(szSentence, "GGA", 3) == 0) {
        OnGGA(f);
        nSeen |= NMEA_SEEN_GGA;
    } else if (bGsv)
        OnGSV(f);
    else if (bGsa) {
        OnGSA(f);
        nSeen |= NMEA_SEEN_GSA;
    }
    bAfterGsv = bGsv;
    bAfterGsa = bGsa;
}

// ---- Sentences -----------------------------------------------------------------------------

void NMEAPROTOCOL::SetFixState(int nMode, int nStatus)
{
    if (pDriver->Data.SetFixState(nMode, nStatus))
        pDriver->OnFixState();
}

// hhmmss with optional digits after a point: their integer's low eight bits go to
// nMillisecond, which is how the record has always held it (".500" is 244).
void NMEAPROTOCOL::ReadTime(const char* szField)
{
    size_t nLength = strlen(szField);
    if (nLength <= 5)
        return;
    GPSDATA& data = pDriver->Data;
    data.nHour = uint8_t(NmeaInteger(szField, 2));
    data.nMinute = uint8_t(NmeaInteger(szField + 2, 2));
    data.nSecond = uint8_t(NmeaInteger(szField + 4, 2));
    data.nMillisecond = nLength > 6 && szField[6] == '.' ? NmeaInteger(szField + 7) & 0xFF : 0;
    data.dwTimeTick = ZQOSGetTickCount();
}

// ddmmyy, in this century.
void NMEAPROTOCOL::ReadDate(const char* szField)
{
    if (strlen(szField) < 6)
        return;
    GPSDATA& data = pDriver->Data;
    data.nDay = uint8_t(NmeaInteger(szField, 2));
    data.nMonth = uint8_t(NmeaInteger(szField + 2, 2));
    data.nYear = 2000 + NmeaInteger(szField + 4, 2);
    data.dwDateTick = ZQOSGetTickCount();
}

// Recommended minimum data: time, date, position, speed and course. Without a GGA or GSA
// sentence from the receiver a valid RMC is the fix.
void NMEAPROTOCOL::OnRMC(const FIELDS& f)
{
    GPSDATA& data = pDriver->Data;
    int nMode = data.nFixMode, nStatus = data.nFixStatus;
    if (f.nCount < 10 || strcmp(f.aFields[2], "A") != 0) {
        nMode = GPSFIXMODE_NO_FIX;
        nStatus = GPSFIXSTATUS_NO_FIX;
    } else {
        ReadTime(f.aFields[1]);
        ReadDate(f.aFields[9]);
        if (!(nSeen & NMEA_SEEN_GGA) && nStatus == GPSFIXSTATUS_NO_FIX)
            nStatus = GPSFIXSTATUS_FIX;
        if (!(nSeen & NMEA_SEEN_GSA) && nMode == GPSFIXMODE_NO_FIX)
            nMode = GPSFIXMODE_2D;
        double dLatitude, dLongitude;
        if (NmeaPosition(f.aFields, 3, &dLatitude, &dLongitude)) {
            data.Position.dLatitude = dLatitude;
            data.Position.dLongitude = dLongitude;
        }
        data.Position.dwTick = ZQOSGetTickCount();
        double dKnots = NmeaNumberOrZero(f.aFields[7]);
        if (!(std::fabs(dKnots) <= NMEA_MAX_SPEED_KNOTS))
            dKnots = 0;
        data.SetSpeed(dKnots * NMEA_KNOTS_TO_KMH, true);
        double dCourse;
        // A negative course is turned by 360; what still lies outside a turn is no course.
        if (NmeaNumber(f.aFields[8], &dCourse) && dCourse >= -360 && dCourse < 360)
            data.SetHeading(dCourse, true);
        pDriver->OnPosition();
        if (nMode != GPSFIXMODE_NO_FIX)
            pDriver->OnTime();
    }
    SetFixState(nMode, nStatus);
}

// Fix data: quality, time, position and altitude above mean sea level.
void NMEAPROTOCOL::OnGGA(const FIELDS& f)
{
    if (f.nCount < 10)
        return;
    int nQuality = NmeaInteger(f.aFields[6]);
    int nStatus = nQuality == 0   ? GPSFIXSTATUS_NO_FIX
                  : nQuality == 2 ? GPSFIXSTATUS_DGPS_FIX
                                  : GPSFIXSTATUS_FIX;
    GPSDATA& data = pDriver->Data;
    SetFixState(data.nFixMode, nStatus);
    if (nStatus == GPSFIXSTATUS_NO_FIX)
        return;
    ReadTime(f.aFields[1]);
    pDriver->OnTime();
    double dLatitude, dLongitude, dAltitude;
    if (NmeaPosition(f.aFields, 2, &dLatitude, &dLongitude)) {
        data.Position.dLatitude = dLatitude;
        data.Position.dLongitude = dLongitude;
    }
    if (NmeaNumber(f.aFields[9], &dAltitude) && std::fabs(dAltitude) <= NMEA_MAX_ALTITUDE)
        data.Position.dAltitude = dAltitude;
    data.Position.dwTick = ZQOSGetTickCount();
    pDriver->OnPosition();
}

// Satellites in view, four to a sentence: sentence m of a cycle fills channels from
// (m - 1) * 4 on. Satellites that would lie beyond the table are dropped. A receiver of
// several systems sends one cycle per system back to back: the first system's cycle opens
// the sky, and the heard satellites of the others' take the channels left without a signal.
void NMEAPROTOCOL::OnGSV(const FIELDS& f)
{
    if (f.nCount < 4)
        return;
    GPSSATELLITES& sats = pDriver->Data.Satellites;
    const char* szTalker = f.aFields[0];
    if (!bAfterGsv || strncmp(szTalker, szSkyTalker, 2) == 0) {
        memcpy(szSkyTalker, szTalker, 2);
        bAppending = false;
    } else
        bAppending = true;
    int nMessage = NmeaInteger(f.aFields[2]);
    int nInView = NmeaInteger(f.aFields[3]);
    nInView = nInView < 0 ? 0 : nInView > GPS_CHANNELS ? GPS_CHANNELS : nInView;
    if (!bAppending) {
        sats.nChannels = uint8_t(nInView);
        for (int i = nInView; i < GPS_CHANNELS; i++)
            sats.nPRN[i] = 0;
    }
    // The channel of the first satellite, in 64 bits: the message number is the receiver's.
    long long nChannel = (static_cast<long long>(nMessage) - 1) * 4;
    for (int nField = 4; nField + 3 < f.nCount; nField += 4, nChannel++) {
        double dSNR = trunc((NmeaNumberOrZero(f.aFields[nField + 3]) + 0.00005) * 100) / 100;
        dSNR = dSNR > NMEA_MAX_SNR ? NMEA_MAX_SNR : dSNR;
        int i = -1;
        if (!bAppending) {
            if (nChannel >= 0 && nChannel < GPS_CHANNELS)
                i = int(nChannel);
        } else if (dSNR > 0) {
            for (i = 0; i < GPS_CHANNELS && sats.nPRN[i] != 0; i++) {
            }
            if (i == GPS_CHANNELS)
                i = -1;
            else if (i >= sats.nChannels)
                sats.nChannels = uint8_t(i + 1);
        }
        if (i < 0)
            continue;
        sats.nPRN[i] = NmeaInteger(f.aFields[nField]);
        sats.dElevation[i] = NmeaNumberOrZero(f.aFields[nField + 1]);
        sats.dAzimuth[i] = NmeaNumberOrZero(f.aFields[nField + 2]);
        sats.dSNR[i] = dSNR;
        if (sats.dSNR[i] == 0)
            sats.nPRN[i] = 0;
    }
    sats.dwTick = ZQOSGetTickCount();
    pDriver->OnSatellites();
}

// DOP and active satellites: the fix mode, the used flags and the hdop.
void NMEAPROTOCOL::OnGSA(const FIELDS& f)
{
    if (f.nCount < 17)
        return;
    GPSDATA& data = pDriver->Data;
    int nMode = data.nFixMode;
    switch (NmeaInteger(f.aFields[2])) {
    case 1:
        nMode = GPSFIXMODE_NO_FIX;
        break;
    case 2:
        nMode = GPSFIXMODE_2D;
        break;
    case 3:
        nMode = GPSFIXMODE_3D;
        break;
    }
    GPSSATELLITES& sats = data.Satellites;
    int nChannels = sats.nChannels < GPS_CHANNELS ? int(sats.nChannels) : int(GPS_CHANNELS);
    // A receiver of several systems sends one GSA per system back to back: the later ones
    // add their satellites to the first one's.
    if (!bAfterGsa)
        for (int i = 0; i < nChannels; i++)
            sats.bUsed[i] = 0;
    for (int nField = 3; nField <= 14; nField++) {
        if (!f.aFields[nField][0])
            continue;
        int nPRN = NmeaInteger(f.aFields[nField]);
        for (int i = 0; i < nChannels; i++)
            if (sats.nPRN[i] == nPRN) {
                sats.bUsed[i] = 1;
                break;
            }
    }
    SetFixState(nMode, data.nFixStatus);
    // An hdop beyond the unknown value is no hdop: the record never holds one.
    double dHdop = NmeaNumberOrZero(f.aFields[16]);
    data.Position.hdop.Set(dHdop > 0 && dHdop <= GPS_HDOP_UNKNOWN ? dHdop : 0);
    data.Position.dwTick = ZQOSGetTickCount();
    pDriver->OnPosition();
}
