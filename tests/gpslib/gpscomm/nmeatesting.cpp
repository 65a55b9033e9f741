/*
 * Gives the parser's tests a driver that hands packets to its own NMEA source, and a suite whose
 * set-up fixes the clock, silences the trace and hides the ports. Tear-down passes null to the
 * same three hooks.
 */
#include "tests/gpslib/gpscomm/nmeatesting.h"

#include "gpslib/gpscomm/gpstrace.h"
#include "lumora/platform/linux/zqos.h"

NMEARECORDER::NMEARECORDER()
{
    protocol.SetDriver(this);
}

void NMEARECORDER::Feed(const std::string& sPacket)
{
    protocol.ProcessPacket(reinterpret_cast<const uint8_t*>(sPacket.data()),
                           uint32_t(sPacket.size()));
    nSeen = protocol.GetSeenSentences();
}

uint32_t nParserNow = 1000;

static uint32_t ParserTick()
{
    return nParserNow;
}

static void ParserQuietTrace(const char*) {}

void NMEAPARSER::SetUp()
{
    nParserNow = 1000;
    ZQOSSetTickSource(ParserTick);
    GpsSetTraceSink(ParserQuietTrace);
    ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
}

void NMEAPARSER::TearDown()
{
    GpsSetTraceSink(nullptr);
    ZQOSSetTickSource(nullptr);
    ZQOSSetSysfsRoot(nullptr);
}
