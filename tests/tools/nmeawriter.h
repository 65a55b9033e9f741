#pragma once
// Our own NMEA 0183 writer for tests: sentences with correct checksums, from fields written
// by hand (for odd and hostile cases) or from values (positions, speeds, courses, times,
// satellites) in the forms receivers use.
#include <string>
#include <vector>

// "$" + body + "*hh" (the XOR of the body's characters, upper-case hex).
std::string NmeaSentence(const std::string& sBody);
// The two hex digits of a body's checksum.
std::string NmeaChecksum(const std::string& sBody);

// "hhmmss" with nFractionDigits digits of the second after a point (none for 0).
std::string NmeaTime(int nHour, int nMinute, double dSecond, int nFractionDigits);
// "ddmmyy".
std::string NmeaDate(int nDay, int nMonth, int nYear);
// "ddmm.mmmm,N,dddmm.mmmm,E" with nDigits digits of the minutes.
std::string NmeaLatLon(double dLatitude, double dLongitude, int nDigits = 4);

struct NMEAFIX {
    int nHour = 12, nMinute = 0;
    double dSecond = 0;
    int nFractionDigits = 2;
    int nDay = 1, nMonth = 1, nYear = 2006;
    double dLatitude = 0, dLongitude = 0;
    double dAltitude = 0; // metres above mean sea level
    double dKnots = 0;
    double dCourse = 0;
    bool bValid = true; // RMC status A, GGA quality nQuality; else V and 0
    int nQuality = 1;
    int nSatellitesUsed = 5;
    double dHdop = 1.2;
};
std::string NmeaRMC(const NMEAFIX& fix);
std::string NmeaGGA(const NMEAFIX& fix);

struct NMEASATELLITE {
    int nPRN;
    int nElevation; // degrees
    int nAzimuth;   // degrees
    int nSNR;       // dB-Hz; -1 writes an empty field
};
// The GSV messages of one cycle, four satellites each.
std::vector<std::string> NmeaGSV(const std::vector<NMEASATELLITE>& aSatellites);
// GSA with fix mode nMode (1 none, 2 2D, 3 3D), up to 12 PRNs and the three DOPs.
std::string NmeaGSA(int nMode, const std::vector<int>& aUsed, double dPdop, double dHdop,
                    double dVdop);
