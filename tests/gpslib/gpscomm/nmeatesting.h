#pragma once
// The NMEA parser under test: a driver that records the events the parser raises, with an
// NMEA source of its own whose packets are fed by hand.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/nmeaprotocol.h"

#include <gtest/gtest.h>

#include <string>

// The parser alone: an NMEA source that reads nothing.
class TESTNMEAPROTOCOL : public NMEAPROTOCOL
{
public:
    int GetProtocolId() const override { return GPSPROTOCOL_NMEA; }
    bool ReadPacket(uint8_t*, uint32_t*) override { return false; }
    const char* GetName() const override { return "NMEA"; }
};

struct NMEARECORDER : GPSDRIVER {
    NMEARECORDER();
    // One packet through ProcessPacket.
    void Feed(const std::string& sPacket);

    void OnSatellites() override { sEvents += 'S'; }
    void OnPosition() override { sEvents += 'P'; }
    void OnTime() override { sEvents += 'T'; }
    void OnFixState() override { sEvents += 'F'; }

    std::string sEvents; // one letter per event, in order
    int nSeen = 0;       // the source's sentences-seen flags after the last packet
    TESTNMEAPROTOCOL protocol;
};

// The parser's suite: the tick count is nParserNow, the GPS trace goes nowhere.
extern uint32_t nParserNow;
class NMEAPARSER : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};
