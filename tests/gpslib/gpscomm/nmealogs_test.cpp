// The parser on real receivers' logs of the gpsd project (third_party/gpsd), checked against
// gpsd's own decoder on the same bytes.
#include "tests/gpslib/gpscomm/gpsdpeer.h"
#include "tests/gpslib/gpscomm/nmeatesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// The lines of a log after its "#" header, without line ends.
std::vector<std::string> LogSentences(const std::string& sText)
{
    std::vector<std::string> aLines;
    size_t nStart = 0;
    bool bHeader = true;
    while (nStart < sText.size()) {
        size_t nEnd = sText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = sText.size();
        std::string s = sText.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
            s.pop_back();
        if (bHeader && !s.empty() && s[0] == '#')
            continue;
        bHeader = false;
        aLines.push_back(s);
    }
    return aLines;
}

// Field n of a sentence ("" when it has fewer).
std::string SentenceField(const std::string& s, int n)
{
    size_t nStart = 0;
    for (int i = 0; i < n; i++) {
        nStart = s.find(',', nStart);
        if (nStart == std::string::npos)
            return "";
        nStart++;
    }
    size_t nEnd = s.find_first_of(",*", nStart);
    return s.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
}

// "hhmmss.fff" (any number of fraction digits) as milliseconds of the day; -1 when short.
long TimeOfDay(const std::string& s, size_t nFraction)
{
    if (s.size() < nFraction || nFraction < 6)
        return -1;
    long nMs = atol(s.substr(0, 2).c_str()) * 3600000 + atol(s.substr(2, 2).c_str()) * 60000 +
               atol(s.substr(4, 2).c_str()) * 1000;
    std::string sDigits = s.size() > nFraction + 1 ? s.substr(nFraction + 1) : "";
    sDigits = (sDigits + "000").substr(0, 3);
    return nMs + atol(sDigits.c_str());
}

struct GPSDREPORT {
    std::string sLine;
    bool bSky;
    long nTimeOfDay; // TPV; -1 without a time
    std::vector<GPSDSATELLITE> aSatellites;
};

// gpsdecode -j over the sentences; empty (with a failure) when it cannot run.
std::vector<GPSDREPORT> GpsdReports(const std::vector<std::string>& aSentences)
{
    std::string sBytes;
    for (const std::string& s : aSentences)
        sBytes += s + "\r\n";
    std::vector<GPSDREPORT> aReports;
    for (const std::string& sLine : RunGpsdecode(sBytes)) {
        GPSDREPORT r;
        r.sLine = sLine;
        r.bSky = sLine.find("\"class\":\"SKY\"") != std::string::npos;
        r.nTimeOfDay = ReportTimeOfDay(sLine);
        if (r.bSky)
            r.aSatellites = GpsdSatellites(sLine);
        aReports.push_back(r);
    }
    return aReports;
}

// What our record held after the sentences of one time of day, and after each GSV burst.
struct OURSIDE {
    std::map<long, GPSDATA> fixes; // by time of day, after its last GGA or RMC
    std::vector<GPSDATA> skies;    // after the last complete GSV cycle of each burst
    // For each sky: the satellites of each channel when the last GSA before it marked the
    // used ones. A GSA marks the channels as they stand, so a satellite that moved to another
    // channel, or had no signal then, is not marked until the next GSA.
    std::vector<std::vector<int>> aPrnsAtGsa;
};

// The talkers the parser reads: GPS and the combined one for fixes, every system for skies.
bool FixTalker(const std::string& sAddress)
{
    return sAddress.compare(0, 2, "GP") == 0 || sAddress.compare(0, 2, "GN") == 0;
}

bool SystemTalker(const std::string& sAddress)
{
    static const char* aTalkers[] = {"GP", "GN", "GL", "GA", "GB"};
    for (const char* sz : aTalkers)
        if (sAddress.compare(0, 2, sz) == 0)
            return true;
    return false;
}

OURSIDE RunParser(const std::vector<std::string>& aSentences)
{
    OURSIDE ours;
    NMEARECORDER rec;
    std::vector<int> aPrnsAtGsa(GPS_CHANNELS, 0);
    bool bSkyOfThisBurst = false; // a sky was kept since the last sentence other than GSV
    for (const std::string& s : aSentences) {
        rec.Feed(s);
        std::string sAddress = s.size() > 6 ? s.substr(1, 5) : "";
        std::string sSentence = sAddress.size() == 5 ? sAddress.substr(2) : "";
        if (SystemTalker(sAddress) && sSentence == "GSA")
            aPrnsAtGsa.assign(rec.Data.Satellites.nPRN, rec.Data.Satellites.nPRN + GPS_CHANNELS);
        if (FixTalker(sAddress) && (sSentence == "GGA" || sSentence == "RMC")) {
            std::string sTime = SentenceField(s, 1);
            long nTime = TimeOfDay(sTime, sTime.find('.') == std::string::npos ? sTime.size()
                                                                               : sTime.find('.'));
            ours.fixes[nTime] = rec.Data;
        }
        bool bGsv = SystemTalker(sAddress) && sSentence == "GSV";
        if (bGsv && SentenceField(s, 1) == SentenceField(s, 2)) {
            if (bSkyOfThisBurst) {
                ours.skies.pop_back(); // a further system's cycle completes the same sky
                ours.aPrnsAtGsa.pop_back();
            }
            ours.skies.push_back(rec.Data);
            ours.aPrnsAtGsa.push_back(aPrnsAtGsa);
            bSkyOfThisBurst = true;
        } else if (!bGsv)
            bSkyOfThisBurst = false;
    }
    return ours;
}

void CompareFix(const GPSDREPORT& r, const GPSDATA& d)
{
    SCOPED_TRACE(r.sLine);
    double dLat, dLon, dAltitude, dSpeed, dTrack, dMode = 0;
    JsonNumber(r.sLine, "mode", &dMode);
    if (dMode < 2 || !JsonNumber(r.sLine, "lat", &dLat) || !JsonNumber(r.sLine, "lon", &dLon))
        return;
    EXPECT_NEAR(d.Position.dLatitude, dLat, 1e-8);
    EXPECT_NEAR(d.Position.dLongitude, dLon, 1e-8);
    if (JsonNumber(r.sLine, "altMSL", &dAltitude)) {
        EXPECT_NEAR(d.Position.dAltitude, dAltitude, 0.01);
    }
    if (!JsonNumber(r.sLine, "track", &dTrack) || !JsonNumber(r.sLine, "speed", &dSpeed))
        return;                 // speed and course of the receiver come with the track
    double dKmh = dSpeed * 3.6; // gpsd's m/s have three decimals: 0.0018 km/h
    if (d.dSpeed == 0) {
        EXPECT_LT(dKmh, 0.3 + 0.002); // a standing vehicle is stored as such
        return;
    }
    EXPECT_NEAR(d.dSpeed, dKmh, 0.01);
    if (d.dSpeed > 0.3) {
        double dTurn = fabs(d.dHeading - dTrack);
        EXPECT_LE(dTurn > 180 ? 360 - dTurn : dTurn, 0.01) << d.dHeading << " " << dTrack;
    }
}

void CompareSky(const GPSDREPORT& r, const GPSDATA& d, const std::vector<int>& aPrnsAtGsa)
{
    SCOPED_TRACE(r.sLine);
    const GPSSATELLITES& s = d.Satellites;
    int nHeard = 0;
    for (const GPSDSATELLITE& sat : r.aSatellites) {
        if (sat.dSNR <= 0)
            continue; // no signal: no channel of ours
        nHeard++;
        int i = 0;
        while (i < GPS_CHANNELS && s.nPRN[i] != sat.nPRN)
            i++;
        ASSERT_LT(i, GPS_CHANNELS) << "PRN " << sat.nPRN;
        EXPECT_EQ(s.dElevation[i], sat.dElevation) << sat.nPRN;
        EXPECT_EQ(s.dAzimuth[i], sat.dAzimuth) << sat.nPRN;
        EXPECT_NEAR(s.dSNR[i], sat.dSNR > 50 ? 50 : sat.dSNR, 0.01) << sat.nPRN;
        EXPECT_EQ(s.bUsed[i] != 0, sat.bUsed && aPrnsAtGsa[size_t(i)] == sat.nPRN) << sat.nPRN;
    }
    int nOurs = 0;
    for (int i = 0; i < GPS_CHANNELS; i++)
        nOurs += s.nPRN[i] != 0;
    EXPECT_EQ(nOurs, nHeard);
}

} // namespace

TEST_F(NMEAPARSER, RealLogsDecodeAsGpsdDecodesThem)
{
    static const char* aLogs[] = {"gpslim236",  "bu353s4",          "haicom-305N",
                                  "pharos-360", "nmea-fuzzy-cases", "bu353-glonass"};
    for (const char* szLog : aLogs) {
        SCOPED_TRACE(szLog);
        std::string sText =
            ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/third_party/gpsd/" + szLog + ".log");
        ASSERT_FALSE(sText.empty()) << "the log is missing";
        std::vector<std::string> aSentences = LogSentences(sText);
        OURSIDE ours = RunParser(aSentences);
        std::vector<GPSDREPORT> aReports = GpsdReports(aSentences);
        ASSERT_FALSE(aReports.empty());
        // gpsd's last report of each time of day is its whole fix of that cycle; of skies
        // reported one after the other (one per satellite system) the last is the whole sky.
        std::map<long, const GPSDREPORT*> lastFix;
        std::vector<const GPSDREPORT*> aSkies;
        bool bAfterSky = false;
        for (const GPSDREPORT& r : aReports) {
            if (r.bSky && !r.aSatellites.empty()) {
                if (bAfterSky)
                    aSkies.pop_back();
                aSkies.push_back(&r);
                bAfterSky = true;
            } else {
                if (!r.bSky && r.nTimeOfDay >= 0)
                    lastFix[r.nTimeOfDay] = &r;
                bAfterSky = false;
            }
        }
        int nCompared = 0;
        for (const auto& [nTime, pReport] : lastFix) {
            auto it = ours.fixes.find(nTime);
            ASSERT_NE(it, ours.fixes.end()) << "no sentence of ours at " << pReport->sLine;
            CompareFix(*pReport, it->second);
            nCompared++;
        }
        EXPECT_GT(nCompared, 5);
        ASSERT_EQ(aSkies.size(), ours.skies.size());
        for (size_t i = 0; i < aSkies.size(); i++) {
            SCOPED_TRACE("sky " + std::to_string(i));
            CompareSky(*aSkies[i], ours.skies[i], ours.aPrnsAtGsa[i]);
        }
    }
}
