#pragma once
// NMEACONTROLPROTOCOL: the NMEA source of a serial port. Its reader cuts the byte stream into
// checked sentences on the poll thread, with limits against garbage on the line (130
// characters a sentence, printable characters only); its packets go to the NMEA parser; and
// it starts a SiRF receiver that has been off from the last known position and the current
// time with the NMEA input sentence "$PSRF104".
#include "gpslib/gpscomm/nmeaprotocol.h"

#include <cstddef>

enum {
    NMEA_READ_BUDGET = 340, // bytes of buffer a read uses at most
    NMEA_MAX_PACKET = 130,  // characters of a sentence, "$" included
};

class NMEACONTROLPROTOCOL : public NMEAPROTOCOL
{
public:
    // GPSPROTOCOL overrides
    int GetProtocolId() const override { return GPSPROTOCOL_NMEA; }
    // The next sentence whose checksum holds, without its line end and with a terminating
    // zero after it. Sentences that break a limit, fail their checksum or are cut short by the
    // next "$" are skipped and counted; false on a failed read, and (error 9) when only such
    // sentences and noise came for the read time-out.
    bool ReadPacket(uint8_t* pBuffer, uint32_t* pSize) override;
    const char* GetName() const override { return "NMEA"; }
    // Sends "$PSRF104" from the settings' hot-start values and the clock; false when the
    // write failed.
    bool InitReceiver() override;

    // Appends "*", the checksum and a line end to a sentence and writes it to the port.
    bool SendSentence(const char* szSentence);
    // Writes "*", the XOR of the characters after "$" up to the first "*" or the end as two
    // upper-case hexadecimal digits, and "\r\n" at that place. The text must begin with "$";
    // nCapacity must leave room for the five characters and the terminator (fatal otherwise).
    static void AppendChecksum(char* szSentence, size_t nCapacity);
};
