#pragma once
// SIRFPROTOCOL: the SiRF binary protocol of a serial receiver. FIXME: the least form the
// settings need to choose it by name; reading and decoding frames come with the SiRF issue,
// and until then every read fails, so the poll thread never queues a SiRF packet.
#include "gpslib/gpscomm/gpsprotocol.h"

class SIRFPROTOCOL : public GPSPROTOCOL
{
public:
    int GetProtocolId() const override { return GPSPROTOCOL_SIRF; }
    bool ReadPacket(uint8_t*, uint32_t*) override { return false; }
    void ProcessPacket(const uint8_t*, uint32_t) override {}
    const char* GetName() const override { return "SIRF"; }

    int nSeen = 0; // sentences-seen flags: consulted by the navigation handler, never set
};
