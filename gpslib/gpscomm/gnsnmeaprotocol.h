#pragma once
// GNSNMEAPROTOCOL: NMEA sentences taken from the outside GPS and traffic receiver library
// instead of a serial port. The library posts "sentences waiting" to the main window, whose
// traffic receiver sets this source's event; the poll thread waits on it between reads. A
// library silent for GNS_WAIT_TIMEOUT fails the read (the poll thread then reconnects).
#include "gpslib/gpscomm/nmeaprotocol.h"
#include "lumora/platform/linux/zqos.h"

enum { GNS_WAIT_TIMEOUT = 10000 }; // ms

class GNSNMEAPROTOCOL : public NMEAPROTOCOL
{
public:
    GNSNMEAPROTOCOL();
    ~GNSNMEAPROTOCOL() override;

    // Set when the library has sentences (automatic reset); null when it could not be made,
    // and every read then fails.
    ZQOSEVENT GetEvent() const { return hEvent; }

    // GPSPROTOCOL overrides
    int GetProtocolId() const override { return GPSPROTOCOL_NMEA; }
    // The next sentence without its line end; the library must be bound.
    bool ReadPacket(uint8_t* pBuffer, uint32_t* pSize) override;
    const char* GetName() const override { return "NMEA"; }

private:
    ZQOSEVENT hEvent; // owned
};
