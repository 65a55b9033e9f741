#include "tests/gpslib/gpscomm/nmeatesting.h"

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
