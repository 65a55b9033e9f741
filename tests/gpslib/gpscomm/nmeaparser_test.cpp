/*
 * Feeds NMEA sentences to the parser through an NMEARECORDER and checks the GPSDATA record, the
 * events and the seen flags that result. The first two tests are tables of PARSERCASE rows: each
 * row gets its own recorder, its sentences go in one after the other, and the row's check then
 * looks at the state they built up together. The first table covers what well-formed and ignored
 * sentences do to the record, the second malformed and out-of-range input. The third test has no
 * table of sentences: it writes a GGA and an RMC from known values with the test writer and
 * expects the parser to return those values within the precision of the text.
 */
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeaprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/nmeatesting.h"
#include "tests/tools/nmeawriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

// A sentence as the table writes it: bodies without "$" get "$" and their checksum, texts
// that start with "$" go as they are.
std::string Wire(const std::string& s)
{
    // A text with its own "$" must stay untouched, or a row could not send a wrong checksum such
    // as "*00".
    return s[0] == '$' ? s : NmeaSentence(s);
}

// One row of a table. The sentences share one recorder, so a later one meets whatever the earlier
// ones left in the record; a row that needs a clean start must not rely on the row before it.
struct PARSERCASE {
    // Put into the trace of the row, so a failed expectation inside a shared lambda can be told
    // apart from the others.
    const char* szWhy;
    std::vector<std::string> aSentences;
    // Goes into Cfg.ignore_checksums. The setting also lifts the length limit of a checked
    // sentence: the same 100 characters are dropped with false and read with true.
    bool bIgnoreChecksums;
    // Called once, after the last sentence. The first argument is the recorder's own Data; the
    // second gives access to the events and nSeen.
    std::function<void(const GPSDATA&, const NMEARECORDER&)> check;
};

// A valid fix to start from: 48.1173 N 11.5167 E, 10 knots at 84.4 degrees, 3D by GSA.
const std::vector<std::string> aFixed = {
    "GPRMC,123519,A,4807.038,N,01131.000,E,010.0,084.4,230394,003.1,W",
};

// Lets a row begin with a known state, such as aFixed, and add the sentences under test.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b)
{
    // The first list is taken by value, so the shared aFixed is copied and not extended from row
    // to row.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A valid RMC of exactly nLength characters with its checksum, padded in its last field.
std::string RmcOfLength(size_t nLength)
{
    // This body has 57 characters, and "$" with "*hh" adds 4. A length of 100 therefore takes 100
    // - 4 - 57 = 39 zeros. A length below 61 would wrap the unsigned subtraction, so callers must
    // stay at or above it.
    std::string sBody = "GPRMC,123519,A,4807.038,N,01131.000,E,010.0,084.4,230394,";
    return NmeaSentence(sBody + std::string(nLength - 4 - sBody.size(), '0'));
}

} // namespace

// The clock is set to 1000 for a row's first sentence and moves on by one for each further one. A
// tick of 1001 thus proves that the second sentence wrote a value, 1000 that the value is still
// the first one's, and 0 that nothing wrote it.
TEST_F(NMEAPARSER, SentencesUpdateTheFixRecord)
{
    const PARSERCASE aCases[] = {
        {"RMC status V zeroes mode and status and leaves position, speed and heading",
         Then(aFixed, {"GPRMC,123520,V,5000.000,N,00100.000,W,020.0,190.0,230394,,"}), false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             EXPECT_EQ(d.nFixMode, 0);
             EXPECT_EQ(d.nFixStatus, 0);
             // 4807.038 is degrees and minutes: 48 + 7.038 / 60 = 48.1173. The second sentence has
             // 5000.000, so a position taken from it would show at once.
             EXPECT_NEAR(d.Position.dLatitude, 48.1173, 1e-9);
             EXPECT_NEAR(d.Position.dLongitude, 11.516666667, 1e-9);
             // 10 knots * 1.852 = 18.52 km/h, from the first sentence; the 20 knots of the invalid
             // one must not arrive.
             EXPECT_NEAR(d.dSpeed, 18.52, 1e-9);
             EXPECT_NEAR(d.dHeading, 84.4, 1e-9);
             // The time of a status V sentence is not taken either: its second would be 20.
             EXPECT_EQ(d.nSecond, 19);
         }},
        {"RMC alone: status 1 and mode 1, time, date, position and the events", aFixed, false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             // With no GGA and no GSA before it, the RMC has to supply status and mode itself; the
             // next two rows show it giving way once either was seen.
             EXPECT_EQ(d.nFixStatus, 1);
             EXPECT_EQ(d.nFixMode, 1);
             EXPECT_EQ(d.nHour * 10000 + d.nMinute * 100 + d.nSecond, 123519);
             EXPECT_EQ(d.nMillisecond, 0);
             EXPECT_EQ(d.nDay * 10000 + d.nMonth * 100 + d.nYear % 100, 230394);
             // The two-digit year is always counted from 2000, so 94 becomes 2094 and not 1994.
             EXPECT_EQ(d.nYear, 2094);
             EXPECT_EQ(d.dwTimeTick, 1000u);
             EXPECT_EQ(d.dwDateTick, 1000u);
             EXPECT_EQ(d.Position.dwTick, 1000u);
             EXPECT_EQ(d.dwSpeedTick, 1000u);
             EXPECT_EQ(d.dwHeadingTick, 1000u);
             // The order of the letters is part of the check: an RMC gives "PTF", while a GGA
             // gives the same three as "FTP".
             EXPECT_EQ(r.sEvents, "PTF");
         }},
        {"after a GGA of quality 0 a valid RMC keeps status 0",
         Then({"GPGGA,123518,,,,,0,00,,,M,,M,,"}, aFixed), false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             // The GGA decides the status once it was seen, so the valid RMC may not raise 0 to 1.
             // The mode still comes from the RMC, because no GSA was seen.
             EXPECT_EQ(d.nFixStatus, 0);
             EXPECT_EQ(d.nFixMode, 1);
             EXPECT_EQ(r.nSeen, NMEA_SEEN_GGA);
         }},
        {"after a GSA the RMC leaves a mode of 0 alone",
         Then({NmeaGSA(1, {}, 0, 0, 0).substr(1, std::string::npos)}, aFixed), false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // A GSA mode of 1 is stored as 0, one less than in the sentence. The RMC alone would
             // have set 1 here, but it leaves the mode to the GSA and sets only the status.
             EXPECT_EQ(d.nFixMode, 0);
             EXPECT_EQ(d.nFixStatus, 1);
         }},
        {"speed 10.0 knots is 18.52 km/h; course -5 is 355",
         {"GPRMC,000000,A,0000.000,N,00000.000,E,10.0,-5,010106,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             EXPECT_NEAR(d.dSpeed, 18.52, 1e-9);
             // A negative course is brought into the circle by adding one turn: -5 + 360 = 355.
             EXPECT_DOUBLE_EQ(d.dHeading, 355);
         }},
        {"an empty speed is 0 with its tick; an empty course leaves heading and tick",
         Then(aFixed, {"GPRMC,123520,A,4807.038,N,01131.000,E,,,230394,,"}), false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             EXPECT_EQ(d.dSpeed, 0);
             EXPECT_NEAR(d.dHeading, 84.4, 1e-9);
             // An empty speed is written as a value of 0, so its tick moves to 1001. An empty
             // course is no value at all, and its tick stays at the first sentence's 1000.
             EXPECT_EQ(d.dwSpeedTick, 1001u);
             EXPECT_EQ(d.dwHeadingTick, 1000u);
         }},
        {"GGA quality 2 is a differential fix, with time, position and altitude",
         {"GPGGA,123519.5,4807.038,S,01131.000,W,2,08,0.9,545.4,M,46.9,M,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             EXPECT_EQ(d.nFixStatus, 2);
             // A GGA sets the status but not the mode, which stays at its initial 0 until an RMC
             // or a GSA comes.
             EXPECT_EQ(d.nFixMode, 0);
             // The digits after the point are read as a whole number, not as a fraction: ".5"
             // gives 5, not 500.
             EXPECT_EQ(d.nMillisecond, 5);
             EXPECT_NEAR(d.Position.dLatitude, -48.1173, 1e-9);
             EXPECT_NEAR(d.Position.dLongitude, -11.516666667, 1e-9);
             EXPECT_DOUBLE_EQ(d.Position.dAltitude, 545.4);
             EXPECT_EQ(r.sEvents, "FTP");
         }},
        {"GGA quality 6 is a fix; an empty altitude keeps the last",
         {"GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,",
          "GPGGA,1,4807.038,N,01131.000,E,6,08,0.9,,M,,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // A quality other than 0 and 2 is not copied through: 6 is stored as the plain fix
             // status 1.
             EXPECT_EQ(d.nFixStatus, 1);
             EXPECT_DOUBLE_EQ(d.Position.dAltitude, 545.4);
         }},
        {"GGA quality 0: the status only, no time and no position",
         {"GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             // The sentence carries a complete time and position, so ticks of 0 show that the
             // quality was looked at before those fields were used.
             EXPECT_EQ(d.dwTimeTick, 0u);
             EXPECT_EQ(d.Position.dwTick, 0u);
             EXPECT_EQ(d.Position.dLatitude, 0);
             EXPECT_EQ(r.sEvents, "");
         }},
        {"a wrong checksum is ignored",
         {"$GPRMC,123519,A,4807.038,N,01131.000,E,010.0,084.4,230394,003.1,W*00"},
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             EXPECT_EQ(d.Position.dwTick, 0u);
             EXPECT_EQ(r.sEvents, "");
         }},
        {"a wrong checksum counts when checksums are ignored",
         {"$GPRMC,123519,A,4807.038,N,01131.000,E,010.0,084.4,230394,003.1,W*00"},
         true,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.Position.dwTick, 1000u); }},
        {"a sentence of 100 characters is ignored",
         {RmcOfLength(100)},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.Position.dwTick, 0u); }},
        {"one of 99 characters is read",
         {RmcOfLength(99)},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.Position.dwTick, 1000u); }},
        {"one of 100 is read when checksums are ignored",
         {RmcOfLength(100)},
         true,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.Position.dwTick, 1000u); }},
        {"GLL, and a single system's or a stranger talker's RMC and GGA, are ignored",
         {"GPGLL,4916.45,N,12311.12,W,225444,A",
          "GLRMC,123519,A,4807.038,N,01131.000,E,010.0,084.4,230394,,",
          "GAGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
          "IIRMC,123519,A,4807.038,N,01131.000,E,010.0,084.4,230394,,", "G", "GN"},
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             // One recorder takes all six texts, so a single accepted one would leave a tick. "G"
             // and "GN" are too short to hold a talker and a sentence name.
             EXPECT_EQ(d.Position.dwTick, 0u);
             EXPECT_EQ(r.sEvents, "");
         }},
        {"the combined talker's RMC, GGA and GSA are the GPS talker's",
         {"GNRMC,123519,A,4807.038,N,01131.000,E,010.0,084.4,230394,,",
          "GNGGA,123520,4807.038,S,01131.000,W,2,08,0.9,545.4,M,46.9,M,,",
          "GNGSA,A,3,,,,,,,,,,,,,2.5,1.5,2.0"},
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             EXPECT_EQ(d.nFixMode, 2);
             EXPECT_EQ(d.nFixStatus, 2);
             // The GGA has the same digits as the RMC but S and W, so the negative sign shows that
             // the later sentence replaced the position.
             EXPECT_NEAR(d.Position.dLatitude, -48.1173, 1e-9);
             EXPECT_NEAR(d.Position.dAltitude, 545.4, 1e-9);
             EXPECT_NEAR(d.dSpeed, 18.52, 1e-9);
             EXPECT_EQ(d.nSecond, 20);
             // The three numbers at the end of a GSA are PDOP, HDOP and VDOP; the middle one is
             // kept.
             EXPECT_DOUBLE_EQ(d.Position.hdop.Get(), 1.5);
             EXPECT_EQ(r.nSeen, NMEA_SEEN_GGA | NMEA_SEEN_GSA);
         }},
        {"a second system's GSV cycle fills the channels the first left without a signal; "
         "back-to-back GSAs add up",
         {"GPGSV,2,1,05,01,10,20,30,02,11,21,,03,12,22,33,04,13,23,34", "GPGSV,2,2,05,05,14,24,",
          "GLGSV,1,1,03,65,15,25,35,66,16,26,,67,17,27,37", "GAGSV,1,1,01,301,18,28,38",
          "GNGSA,A,3,01,03,,,,,,,,,,,2.5,1.5,2.0", "GNGSA,A,3,65,301,,,,,,,,,,,2.5,1.5,2.0"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             const GPSSATELLITES& s = d.Satellites;
             // The GPS cycle leaves channels 1 and 4 at 0, as PRN 2 and 5 have no SNR. PRN 65
             // takes channel 1, 66 has no signal and is skipped, 67 takes channel 4, and 301 finds
             // no gap and goes behind them into channel 5.
             const int aPRN[GPS_CHANNELS] = {1, 65, 3, 4, 67, 301, 0, 0, 0, 0, 0, 0};
             // The first GSA marks PRN 1 and 3 in channels 0 and 2, the second 65 and 301 in
             // channels 1 and 5. The second must not clear the marks of the first, since each GSA
             // names the satellites of one system only.
             const int aUsed[GPS_CHANNELS] = {1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
             for (int i = 0; i < GPS_CHANNELS; i++) {
                 EXPECT_EQ(s.nPRN[i], aPRN[i]) << i;
                 EXPECT_EQ(s.bUsed[i], aUsed[i]) << i;
             }
             // The count covers the channels up to the last one filled, 301 in channel 5, and not
             // the nine satellites the three systems have in view.
             EXPECT_EQ(s.nChannels, 6);
             EXPECT_EQ(s.dElevation[1], 15);
             EXPECT_EQ(s.dSNR[4], 37);
         }},
        {"the next cycle of the first system opens a new sky",
         {"GPGSV,1,1,02,01,10,20,30,02,11,21,", "GLGSV,1,1,02,65,15,25,35,66,16,26,36",
          "GPGSV,1,1,01,07,10,20,30"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             const GPSSATELLITES& s = d.Satellites;
             // GPS opened the previous sky, so its next cycle clears the channels of GLONASS too;
             // otherwise 65 and 66 would stay in channels 1 and 2.
             EXPECT_EQ(s.nChannels, 1);
             EXPECT_EQ(s.nPRN[0], 7);
             for (int i = 1; i < GPS_CHANNELS; i++)
                 EXPECT_EQ(s.nPRN[i], 0) << i;
         }},
        {"the satellites of further systems beyond the table are dropped",
         {"GPGSV,3,1,12,01,1,1,1,02,1,1,1,03,1,1,1,04,1,1,1",
          "GPGSV,3,2,12,05,1,1,1,06,1,1,1,07,1,1,1,08,1,1,1",
          "GPGSV,3,3,12,09,1,1,1,10,1,1,1,11,1,1,,12,1,1,1",
          "GLGSV,1,1,02,65,15,25,35,66,16,26,36"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             EXPECT_EQ(d.Satellites.nChannels, 12);
             // PRN 11 has no SNR, so channel 10 is the only gap. PRN 65 takes it, and 66 finds the
             // table full and is dropped without replacing anything.
             EXPECT_EQ(d.Satellites.nPRN[10], 65);
             EXPECT_EQ(d.Satellites.nPRN[11], 12);
         }},
        {"GSV 2 of 3 fills channels 4 to 7; an empty SNR leaves PRN 0",
         {"GPGSV,3,2,11,10,44,132,28,12,39,002,,18,13,332,34,21,33,266,55.555"},
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             const GPSSATELLITES& s = d.Satellites;
             // The count comes from the sentence's satellites-in-view field, even though parts 1
             // and 3 never came and their channels are still 0.
             EXPECT_EQ(s.nChannels, 11);
             // A part holds four satellites, so part 2 starts at channel (2 - 1) * 4 = 4.
             EXPECT_EQ(s.nPRN[4], 10);
             EXPECT_EQ(s.dElevation[4], 44);
             EXPECT_EQ(s.dAzimuth[4], 132);
             EXPECT_EQ(s.dSNR[4], 28);
             // A satellite without a signal keeps its place in the cycle: PRN 12 leaves channel 5
             // at 0, and 18 still goes to channel 6.
             EXPECT_EQ(s.nPRN[5], 0);
             EXPECT_EQ(s.dSNR[5], 0);
             EXPECT_EQ(s.nPRN[6], 18);
             EXPECT_EQ(s.nPRN[7], 21);
             // 55.555 in the sentence; values above 50 are cut to 50.
             EXPECT_EQ(s.dSNR[7], 50); // limited
             EXPECT_EQ(s.nPRN[3], 0);
             EXPECT_EQ(s.dwTick, 1000u);
             EXPECT_EQ(r.sEvents, "S");
         }},
        {"GSA: mode, used flags by PRN, hdop; the position tick without a position",
         Then(NmeaGSV({{3, 10, 20, 30}, {7, 11, 21, 31}, {9, 12, 22, -1}}),
              {NmeaGSA(3, {7, 9, 40}, 2.5, 1.5, 2.0)}),
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             EXPECT_EQ(d.nFixMode, 2);
             EXPECT_EQ(d.Satellites.bUsed[0], 0);
             // Flags are found by PRN, not by position: 7 is first in the GSA but sits in channel
             // 1. PRN 40 is in no channel and marks nothing.
             EXPECT_EQ(d.Satellites.bUsed[1], 1);
             EXPECT_EQ(d.Satellites.bUsed[2], 0); // PRN 9 had no SNR, so no channel
             EXPECT_DOUBLE_EQ(d.Position.hdop.Get(), 1.5);
             // The hdop is part of Position, so storing it renews the position tick, although a
             // GSA has no coordinates. Code that takes this tick as the age of the coordinates
             // would be misled.
             EXPECT_EQ(d.Position.dwTick, 1001u);
             EXPECT_EQ(r.sEvents, "FP");
             EXPECT_EQ(r.nSeen, NMEA_SEEN_GSA);
         }},
        {"a short GSA changes nothing and still counts as seen",
         {"GPGSA,A,3,01"},
         false,
         [](const GPSDATA& d, const NMEARECORDER& r) {
             EXPECT_EQ(d.nFixMode, 0);
             // The seen flag does not depend on the sentence having enough fields, unlike the
             // mode, which stays at 0.
             EXPECT_EQ(r.nSeen, NMEA_SEEN_GSA);
         }},
        {"time 123519.500 is 12:35:19 and nMillisecond 244 (500 in eight bits)",
         {"GPRMC,123519.500,A,4807.038,N,01131.000,E,0,0,230394,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             EXPECT_EQ(d.nHour, 12);
             EXPECT_EQ(d.nMinute, 35);
             EXPECT_EQ(d.nSecond, 19);
             // The fraction is read as 500 and only its low eight bits are kept: 500 - 256 = 244.
             EXPECT_EQ(d.nMillisecond, 244);
         }},
        {"a short time field and a short date field change nothing",
         {"GPRMC,12351,A,4807.038,N,01131.000,E,0,0,23039,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // The time has five digits and the date has five, one short of the six each needs;
             // neither is read in part.
             EXPECT_EQ(d.dwTimeTick, 0u);
             EXPECT_EQ(d.dwDateTick, 0u);
         }},
    };
    for (const PARSERCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A new recorder for each row keeps positions, seen flags and skies from leaking into the
        // next one.
        NMEARECORDER rec;
        rec.Cfg.ignore_checksums = c.bIgnoreChecksums;
        for (size_t i = 0; i < c.aSentences.size(); i++) {
            // Earlier sentences only prepare the state, so their events are dropped just before
            // the last is fed, and sEvents holds that one's alone.
            if (i + 1 == c.aSentences.size())
                rec.sEvents.clear(); // the events of the last sentence
            // Must be set before Feed, which stamps the ticks from this clock.
            nParserNow = 1000 + uint32_t(i);
            rec.Feed(Wire(c.aSentences[i]));
        }
        c.check(rec.Data, rec);
    }
}

// Most rows send several bad texts to one recorder, so the check holds only if none of them got
// through. Unlike the first table, events are not cleared before the last sentence, and the clock
// is not moved between sentences.
TEST_F(NMEAPARSER, HostileSentencesChangeNothingTheyShouldNot)
{
    // 4 fields at the front and 40 groups of 4 make 164 fields, twice what the parser's split
    // holds, and more satellites than there are channels.
    const std::string sManyGroups = "GPGSV,1,1,40" + [] {
        std::string s;
        for (int i = 1; i <= 40; i++)
            s += "," + std::to_string(i) + ",10,20,30";
        return s;
    }();
    const PARSERCASE aCases[] = {
        {"texts shorter than \"$*hh\" fail the checksum",
         {"$", "$*", "$A", "$*0"},
         false,
         [](const GPSDATA&, const NMEARECORDER& r) { EXPECT_EQ(r.sEvents, ""); }},
        {"no dollar, no sentence",
         {"GPRMC,123519,A,4807.038,N,01131.000,E,1,2,230394,,*00"},
         true,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.dwTimeTick, 0u); }},
        {"nan, inf, exponents and hex are no coordinates",
         {"GPRMC,1,A,nan,N,01131.000,E,,,,,", "GPRMC,1,A,4807.038,N,inf,E,,,,,",
          "GPRMC,1,A,4.807e3,N,01131.000,E,,,,,", "GPRMC,1,A,0x12C0,N,01131.000,E,,,,,",
          "GPRMC,1,A, 4807.038,N,01131.000,E,,,,,", "GPRMC,1,A,4807.038x,N,01131.000,E,,,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // Each sentence spoils one coordinate and leaves the other good. Both must stay 0, as
             // a position is stored only when latitude and longitude are both valid.
             EXPECT_EQ(d.Position.dLatitude, 0);
             EXPECT_EQ(d.Position.dLongitude, 0);
         }},
        {"a latitude beyond 90 or a longitude beyond 180 is no position",
         {"GPGGA,1,9000.001,N,01131.000,E,1,08,0.9,1,M,,,,",
          "GPGGA,1,4807.038,N,18000.001,W,1,08,0.9,1,M,,,,",
          "GPGGA,1,4807.038,N," + std::string(400, '9') + ",E,1,08,0.9,1,M,,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.Position.dLatitude, 0); }},
        {"the poles and the date line themselves are positions",
         {"GPGGA,1,9000.000,S,18000.000,W,1,08,0.9,1,M,,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // The limits belong to the valid range: 9000.000 is exactly 90 degrees and passes,
             // while 9000.001 in the row above does not.
             EXPECT_EQ(d.Position.dLatitude, -90);
             EXPECT_EQ(d.Position.dLongitude, -180);
         }},
        {"a course outside a turn, or none, leaves the heading",
         {"GPRMC,1,A,4807.038,N,01131.000,E,20,100,,,",
          "GPRMC,1,A,4807.038,N,01131.000,E,20,360,,,",
          "GPRMC,1,A,4807.038,N,01131.000,E,20,-361,,,",
          "GPRMC,1,A,4807.038,N,01131.000,E,20,nan,,,",
          "GPRMC,1,A,4807.038,N,01131.000,E,20,1e2,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.dHeading, 100); }},
        {"a speed that is no number, or none in km/h, is 0",
         {"$GPRMC,1,A,4807.038,N,01131.000,E,inf,100,,,",
          "$GPRMC,1,A,4807.038,N,01131.000,E," + std::string(308, '9') + ",100,,,"},
         true, // the second is longer than a checked sentence
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.dSpeed, 0); }},
        {"a speed beyond what a receiver reports is 0",
         {"GPRMC,1,A,4807.038,N,01131.000,E," + std::string(25, '9') + ",100,,,",
          "GPRMC,1,A,4807.038,N,01131.000,E,10000.1,100,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.dSpeed, 0); }},
        {"10,000 knots is still a speed",
         {"GPRMC,1,A,4807.038,N,01131.000,E,10000,100,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_NEAR(d.dSpeed, 18520, 1e-6); }},
        {"an altitude beyond 1,000 km either way is no altitude",
         {"GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,",
          "GPGGA,1,4807.038,N,01131.000,E,1,08,0.9," + std::string(25, '9') + ",M,,,,",
          "GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,-1000000.1,M,,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.Position.dAltitude, 545.4); }},
        {"more than 82 fields: the split stops at the table's end",
         {"$" + sManyGroups},
         true, // far longer than a checked sentence
         [](const GPSDATA& d, const NMEARECORDER&) {
             // The 40 from the sentence is cut to the size of the table, so a loop up to nChannels
             // stays inside the arrays.
             EXPECT_EQ(d.Satellites.nChannels, 12); // 40 in view, 12 channels
             EXPECT_EQ(d.Satellites.nPRN[11], 12);
         }},
        {"GSV numbered 0 or above 3 writes no channel beyond the table",
         {"GPGSV,4,4,16,13,10,20,30,14,10,20,30,15,10,20,30,16,10,20,30",
          "GPGSV,4,0,16,1,10,20,30,2,10,20,30,3,10,20,30,4,10,20,30",
          "GPGSV,1,-2147483648,16,1,10,20,30", "GPGSV,1,99999999999,16,1,10,20,30"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // Part 4 would begin at channel (4 - 1) * 4 = 12, one past the last, and part 0 at
             // -4. The count is still taken from the sentence, 16 cut to 12, while no channel is
             // filled.
             EXPECT_EQ(d.Satellites.nChannels, 12);
             for (int i = 0; i < GPS_CHANNELS; i++)
                 EXPECT_EQ(d.Satellites.nPRN[i], 0) << i;
         }},
        {"a negative count is no satellite; a short last group is skipped",
         {"GPGSV,1,1,-3,1,10,20,30,2,10,20"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // Channels are filled from the groups present and not from the count, so PRN 1 is
             // stored although the count of -3 ends as 0. The second group lacks its SNR field,
             // not just the value, and is skipped.
             EXPECT_EQ(d.Satellites.nChannels, 0);
             EXPECT_EQ(d.Satellites.nPRN[0], 1);
             EXPECT_EQ(d.Satellites.nPRN[1], 0);
         }},
        {"an hdop beyond the unknown value is unknown",
         {"GPGSA,A,3,,,,,,,,,,,,,1.0,5000.0,1.0", "GPGSA,A,3,,,,,,,,,,,,,1.0,-2,1.0"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_FALSE(d.HasHdop()); }},
        {"a zero inside the packet ends the text there",
         {std::string("$GPRMC,1,A,4807.038,N\0,01131.000,E,20,100,,,*00", 48)},
         true,
         [](const GPSDATA& d, const NMEARECORDER&) { EXPECT_EQ(d.Position.dwTick, 0u); }},
        {"huge fraction digits keep eight bits",
         {"GPGGA,123519." + std::string(30, '9') + ",4807.038,N,01131.000,E,1,08,0.9,1,M,,,,"},
         false,
         [](const GPSDATA& d, const NMEARECORDER&) {
             // Thirty nines do not fit an int. The value stops at the largest int, whose low eight
             // bits give 255.
             EXPECT_EQ(d.nMillisecond, 0x7FFFFFFF & 0xFF);
         }},
    };
    for (const PARSERCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        NMEARECORDER rec;
        rec.Cfg.ignore_checksums = c.bIgnoreChecksums;
        // With checksums ignored the text goes out as it stands. Wire would put a "$" before the
        // row that tests its absence, and a checksum on texts that are meant to have none.
        for (const std::string& s : c.aSentences)
            rec.Feed(s[0] == '$' || s.empty() || c.bIgnoreChecksums ? s : Wire(s));
        c.check(rec.Data, rec);
    }
}

// Checks writer and parser against each other over a full GGA and RMC pair, with one place in each
// quarter of the globe so that each hemisphere letter is used with both letters of the other axis.
TEST_F(NMEAPARSER, FixesOurWriterWritesComeBackWhole)
{
    struct WRITTEN {
        double dLatitude, dLongitude, dKnots, dCourse, dAltitude;
        int nHour, nMinute;
        double dSecond;
        // Must be at least 1: the check of the milliseconds below reads behind the decimal point
        // of the time text.
        int nFractionDigits;
        const char* szWhy;
    };
    // 0.1 knots is 0.1852 km/h, below the 0.3 under which a speed is stored as 0. The other rows
    // move, with courses near both ends of the circle.
    static const WRITTEN aCases[] = {
        {47.141234, 9.521456, 12.5, 271.3, 452.3, 10, 15, 0, 3, "north-east, .000"},
        {-33.868820, 151.209296, 0.1, 45, 20, 23, 59, 59.5, 1, "south-east, crawling"},
        {64.146582, -21.942635, 55.0, 0.0, -12.4, 0, 0, 7.25, 2, "north-west, below the sea"},
        {-54.801912, -68.302951, 8.0, 359.9, 3, 12, 35, 19.5, 3, "south-west, .500 is 244"},
    };
    for (const WRITTEN& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        NMEAFIX fix;
        fix.dLatitude = c.dLatitude;
        fix.dLongitude = c.dLongitude;
        fix.dKnots = c.dKnots;
        fix.dCourse = c.dCourse;
        fix.dAltitude = c.dAltitude;
        fix.nHour = c.nHour;
        fix.nMinute = c.nMinute;
        fix.dSecond = c.dSecond;
        fix.nFractionDigits = c.nFractionDigits;
        fix.nDay = 15;
        fix.nMonth = 6;
        fix.nYear = 2006;
        // Quality 2 makes the status differ from the 1 a valid RMC sets on its own, so the check
        // shows that the RMC left the GGA's status alone.
        fix.nQuality = 2;
        NMEARECORDER rec;
        rec.Feed(NmeaGGA(fix));
        rec.Feed(NmeaRMC(fix));
        const GPSDATA& d = rec.Data;
        EXPECT_EQ(d.nFixStatus, GPSFIXSTATUS_DGPS_FIX);
        // The mode comes from the RMC, as a GGA does not set it and no GSA is sent.
        EXPECT_EQ(d.nFixMode, GPSFIXMODE_2D);
        // Half a unit of the fourth digit is 0.00005 minutes, or about 8.3e-7 degrees, which the
        // tolerance covers.
        EXPECT_NEAR(d.Position.dLatitude, c.dLatitude, 2e-6); // four digits of minutes
        EXPECT_NEAR(d.Position.dLongitude, c.dLongitude, 2e-6);
        EXPECT_NEAR(d.Position.dAltitude, c.dAltitude, 0.05);
        double dKmh = c.dKnots * 1.852;
        EXPECT_NEAR(d.dSpeed, dKmh < 0.3 ? 0 : dKmh, 1e-9);
        // For the crawling row the heading is not compared, since its speed counts as standing
        // still.
        if (dKmh > 0.3) {
            EXPECT_NEAR(d.dHeading, c.dCourse, 1e-9);
        }
        EXPECT_EQ(d.nHour, c.nHour);
        EXPECT_EQ(d.nMinute, c.nMinute);
        EXPECT_EQ(d.nSecond, int(c.dSecond));
        std::string sTime = NmeaTime(c.nHour, c.nMinute, c.dSecond, c.nFractionDigits);
        // Skips "hhmmss." and reads the digits as the parser does, as a whole number cut to eight
        // bits: 59.5 with one digit gives 5, 7.25 with two gives 25, and 19.500 gives 500 & 0xFF =
        // 244.
        EXPECT_EQ(d.nMillisecond, atoi(sTime.c_str() + 7) & 0xFF);
        // The RMC carries only the last two digits, so this also checks that 06 becomes 2006
        // again.
        EXPECT_EQ(d.nYear, 2006);
        EXPECT_EQ(d.nMonth, 6);
        EXPECT_EQ(d.nDay, 15);
    }
}
