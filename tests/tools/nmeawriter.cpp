/*
 * Builds NMEA sentences as strings for tests. The message writers join small formatters for time,
 * date and position into a comma-separated body, then hand it to NmeaSentence, which frames it and
 * adds the checksum. The checksum therefore has to come last, over the finished body. No state is
 * kept between calls, and field values are written without range checks.
 */
#include "tests/tools/nmeawriter.h"

#include <cmath>
#include <cstdio>

std::string NmeaChecksum(const std::string& sBody)
{
    unsigned nSum = 0;
    // Going through unsigned char keeps a character above 127 from being sign-extended, so the sum
    // stays within 0..255 and fits two hex digits.
    for (char c : sBody)
        nSum ^= static_cast<unsigned char>(c);
    char sz[3];
    snprintf(sz, sizeof(sz), "%02X", nSum);
    return sz;
}

std::string NmeaSentence(const std::string& sBody)
{
    return "$" + sBody + "*" + NmeaChecksum(sBody);
}

std::string NmeaTime(int nHour, int nMinute, double dSecond, int nFractionDigits)
{
    char sz[32];
    // With digits, the width counts two places for the whole seconds, the point and the fraction:
    // 5.25 with 2 digits is padded to 5 characters, "05.25".
    if (nFractionDigits <= 0)
        snprintf(sz, sizeof(sz), "%02d%02d%02d", nHour, nMinute, int(dSecond));
    else
        snprintf(sz, sizeof(sz), "%02d%02d%0*.*f", nHour, nMinute, nFractionDigits + 3,
                 nFractionDigits, dSecond);
    return sz;
}

std::string NmeaDate(int nDay, int nMonth, int nYear)
{
    char sz[16];
    snprintf(sz, sizeof(sz), "%02d%02d%02d", nDay, nMonth, nYear % 100);
    return sz;
}

// Degrees and minutes of one coordinate, with nWidth digits of whole degrees.
static std::string NmeaDegreesMinutes(double dDegrees, int nWidth, int nDigits)
{
    // The sign is dropped here and comes back as a letter in NmeaLatLon. For example -12.5 with
    // width 2 and 4 digits gives "1230.0000".
    double dAbs = fabs(dDegrees);
    int nWhole = int(dAbs);
    double dMinutes = (dAbs - nWhole) * 60;
    char sz[40];
    snprintf(sz, sizeof(sz), "%0*d%0*.*f", nWidth, nWhole, nDigits + 3, nDigits, dMinutes);
    return sz;
}

std::string NmeaLatLon(double dLatitude, double dLongitude, int nDigits)
{
    return NmeaDegreesMinutes(dLatitude, 2, nDigits) + (dLatitude < 0 ? ",S," : ",N,") +
           NmeaDegreesMinutes(dLongitude, 3, nDigits) + (dLongitude < 0 ? ",W" : ",E");
}

std::string NmeaRMC(const NMEAFIX& fix)
{
    char szMotion[64];
    snprintf(szMotion, sizeof(szMotion), "%.1f,%.1f", fix.dKnots, fix.dCourse);
    return NmeaSentence("GPRMC," +
                        NmeaTime(fix.nHour, fix.nMinute, fix.dSecond, fix.nFractionDigits) +
                        (fix.bValid ? ",A," : ",V,") + NmeaLatLon(fix.dLatitude, fix.dLongitude) +
                        "," + szMotion + "," + NmeaDate(fix.nDay, fix.nMonth, fix.nYear) + ",,");
}

std::string NmeaGGA(const NMEAFIX& fix)
{
    char szRest[96];
    snprintf(szRest, sizeof(szRest), "%d,%02d,%.1f,%.1f,M,47.0,M,,", fix.bValid ? fix.nQuality : 0,
             fix.nSatellitesUsed, fix.dHdop, fix.dAltitude);
    return NmeaSentence("GPGGA," +
                        NmeaTime(fix.nHour, fix.nMinute, fix.dSecond, fix.nFractionDigits) + "," +
                        NmeaLatLon(fix.dLatitude, fix.dLongitude) + "," + szRest);
}

std::vector<std::string> NmeaGSV(const std::vector<NMEASATELLITE>& aSatellites)
{
    std::vector<std::string> aMessages;
    // Rounded up to groups of four: 5 satellites give (5 + 3) / 4 = 2 messages. An empty list
    // still gives one message, with the count 00.
    int nMessages = aSatellites.empty() ? 1 : int((aSatellites.size() + 3) / 4);
    for (int m = 0; m < nMessages; m++) {
        char sz[32];
        snprintf(sz, sizeof(sz), "GPGSV,%d,%d,%02d", nMessages, m + 1, int(aSatellites.size()));
        std::string sBody = sz;
        for (size_t i = size_t(m) * 4; i < aSatellites.size() && i < size_t(m) * 4 + 4; i++) {
            const NMEASATELLITE& s = aSatellites[i];
            snprintf(sz, sizeof(sz), ",%02d,%02d,%03d,", s.nPRN, s.nElevation, s.nAzimuth);
            sBody += sz;
            // The comma before this field is already written, so a negative value leaves the field
            // empty.
            if (s.nSNR >= 0)
                sBody += std::to_string(s.nSNR);
        }
        aMessages.push_back(NmeaSentence(sBody));
    }
    return aMessages;
}

std::string NmeaGSA(int nMode, const std::vector<int>& aUsed, double dPdop, double dHdop,
                    double dVdop)
{
    std::string sBody = "GPGSA,A," + std::to_string(nMode);
    // Twelve PRN fields are written whatever the list's size: spare ones stay empty and entries
    // past the twelfth are dropped.
    for (size_t i = 0; i < 12; i++)
        sBody += i < aUsed.size() ? "," + std::to_string(aUsed[i]) : ",";
    char sz[48];
    snprintf(sz, sizeof(sz), ",%.1f,%.1f,%.1f", dPdop, dHdop, dVdop);
    return NmeaSentence(sBody + sz);
}
