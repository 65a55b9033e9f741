#pragma once
// SIRFPROTOCOL: the SiRF binary protocol of a serial receiver. Its reader cuts frames
// (0xA0 0xA2, big-endian length, payload, 15-bit checksum, 0xB0 0xB3) out of the byte stream
// on the poll thread; its packet handler decodes navigation, tracker, clock, version, error
// and acknowledgement messages into the driver's fix record on the main thread; and it
// starts the receiver hot from the stored position, clock drift and the system time, with
// four settings after it. Reads report into the connection's error record (9 invalid data,
// 10 a bad frame, on which the reader is called again); receiver input is never trusted:
// every message is checked against the length it needs, a short one changes nothing.
#include "gpslib/gpscomm/gpsprotocol.h"

#include <cstddef>

enum {
    SIRF_MAX_LENGTH = 1024, // a longer frame is no frame
    SIRF_FRAME_EXTRA = 8,   // start, length, checksum and end around the payload
    SIRF_MAX_VERSION = 500, // longest software version text taken
    SIRF_CHANNELS = 12,     // channels of a tracker message
    SIRF_CHANNEL_BYTES = 15,
    SIRF_SEEN_GGA = 1, // bit of nSeen: an NMEA GGA sentence came (never set here)
};

// Message numbers the program reads and writes.
enum {
    SIRF_MSG_NAVIGATION = 2,
    SIRF_MSG_TRACKER = 4,
    SIRF_MSG_VERSION = 6,
    SIRF_MSG_CLOCK = 7,
    SIRF_MSG_ERROR = 10,
    SIRF_MSG_ACK = 11,
    SIRF_MSG_NACK = 12,
    SIRF_MSG_PPS_TIME = 52,
    SIRF_MSG_DEVELOPMENT = 255,
    SIRF_MSG_NAVINIT = 128,
    SIRF_MSG_POLL_VERSION = 132,
    SIRF_MSG_DGPS_SOURCE = 133,
    SIRF_MSG_MODE_CONTROL = 136,
    SIRF_MSG_POLL_CLOCK = 144,
    SIRF_MSG_SBAS = 170,
};

class SIRFPROTOCOL : public GPSPROTOCOL
{
public:
    // GPSPROTOCOL overrides
    int GetProtocolId() const override { return GPSPROTOCOL_SIRF; }
    // One frame's payload; *pSize becomes its length.
    bool ReadPacket(uint8_t* pBuffer, uint32_t* pSize) override;
    void ProcessPacket(const uint8_t* pBuffer, uint32_t nLength) override;
    const char* GetName() const override { return "SIRF"; }
    // The navigation initialisation (message 128), then DGPS source, SBAS, mode control and
    // the software version poll; false at the first failed write.
    bool InitReceiver() override;

    // A frame whose start, length and payload are filled: adds checksum and end sequence and
    // writes it whole to the port. The buffer holds at least length + 8 bytes.
    bool SendMessage(uint8_t* pFrame);
    // Builds the frame of a payload (at most SIRF_MAX_LENGTH bytes) and sends it.
    bool SendPayload(const uint8_t* pPayload, uint32_t nLength);
    // The checksum of a payload: the sum of its bytes, kept to 15 bits.
    static uint16_t Checksum(const uint8_t* pPayload, uint32_t nLength);
    // The text of an error message (message 10); "" when it is too short to name one.
    static void ErrorText(const uint8_t* pPayload, uint32_t nLength, char* szText,
                          size_t nCapacity);

    int nSeen = 0; // sentences-seen flags: consulted by the navigation handler, never set

private:
    bool ReadFrame(uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pSize);
    bool Fail(int nCode);
    void OnNavigation(const uint8_t* p, uint32_t nLength);
    void OnTracker(const uint8_t* p, uint32_t nLength);
    void OnVersion(const uint8_t* p, uint32_t nLength);
    void OnError(const uint8_t* p, uint32_t nLength);
    void OnDevelopment(const uint8_t* p, uint32_t nLength);
    void SetTime(uint16_t nWeek, uint32_t nTimeOfWeek);
    bool SendNavigationInit();
};
