#pragma once
// The GPS driver: the connection manager with the fix record and the ring of recent fixes
// that the protocol handlers write, and the fix events they raise (the manager's hooks).
// FIXME: the least form the protocols need; what the events do, the hot-start values and
// the clock synchronisation come with the GPS driver. The fix record is main thread only,
// as the packet handlers that write it.
#include "gpslib/gpscomm/gpsconnection.h"
#include "gpslib/gpscomm/gpsdata.h"

class GPSDRIVER : public GPSCONNECTIONMANAGER
{
public:
    // The last driver built is the one the traffic receiver asks for the fix, the position
    // and the trace log.
    GPSDRIVER();
    ~GPSDRIVER() override;

    // Fix mode and status both known.
    bool HasValidFix() const;
    // The "ignore_checksums" setting: NMEA and SiRF checksums are not checked.
    bool IgnoresChecksums() const { return Cfg.ignore_checksums != 0; }

    GPSDRIVER* AsDriver() override { return this; }

    GPSFIXRING FixRing;
    GPSDATA Data;
};
