#pragma once
// gpsd's own decoder as the peer of the receiver-log tests: its JSON reports on a log's
// bytes, and the values read out of them.
#include <string>
#include <vector>

// One number of a JSON object by its key; false when absent.
bool JsonNumber(const std::string& sObject, const char* szKey, double* pValue);

struct GPSDSATELLITE {
    int nPRN;
    double dElevation, dAzimuth, dSNR;
    bool bUsed;
};
// The satellites of a SKY report.
std::vector<GPSDSATELLITE> GpsdSatellites(const std::string& sLine);

// "hh:mm:ss.fff" of a report's time as milliseconds of the day (fraction digits beyond three
// dropped, fewer padded); -1 without one.
long ReportTimeOfDay(const std::string& sLine);

// gpsdecode -j over the bytes: its TPV and SKY lines in order, without line ends. Empty (with
// a test failure) when it cannot run.
std::vector<std::string> RunGpsdecode(const std::string& sBytes);
