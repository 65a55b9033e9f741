/*
 * Hands out sentences from the bound receiver library, asking it first and sleeping on hEvent only
 * when it has nothing.
 */
#include "gpslib/gpscomm/gnsnmeaprotocol.h"

#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/tmcmanager/gpstmclib.h"

#include <climits>

GNSNMEAPROTOCOL::GNSNMEAPROTOCOL() : hEvent(ZQOSCreateEvent()) {}

GNSNMEAPROTOCOL::~GNSNMEAPROTOCOL()
{
    if (hEvent)
        ZQOSDestroyEvent(hEvent);
}

bool GNSNMEAPROTOCOL::ReadPacket(uint8_t* pBuffer, uint32_t* pSize)
{
    GPSTMC_READRAWNMEA pfnRead = theGpsTmc.GpsTmc_ReadRawNMEA;
    if (!pfnRead || !hEvent || *pSize == 0)
        return false;
    // The library counts in int, so a larger capacity is cut to INT_MAX.
    int nCapacity = *pSize > uint32_t(INT_MAX) ? INT_MAX : int(*pSize);
    char* pText = reinterpret_cast<char*>(pBuffer);
    for (;;) {
        // Asking before waiting finds sentences already there; a wake-up with nothing to read
        // simply waits again for the full time-out.
        if (pfnRead(pText, nCapacity)) {
            int nLength = GpsTmcTextLength(pText, nCapacity);
            while (nLength > 0 && (pText[nLength - 1] == '\r' || pText[nLength - 1] == '\n'))
                nLength--;
            pText[nLength] = 0;
            *pSize = uint32_t(nLength);
            return true;
        }
        if (!ZQOSWaitEvent(hEvent, GNS_WAIT_TIMEOUT)) {
            GpsTrace("Gns Wait Timeout");
            return false;
        }
    }
}
