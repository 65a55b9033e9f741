#pragma once
// The receiving end of the GPS protocols: the fix record, the ring of recent fixes, the
// checksum switch and the four fix events the protocol handlers raise. FIXME: the least form
// the protocols need; the connection manager, the settings it loads and what the events do
// come with the GPS driver. Main thread only, as the packet handlers that write it.
#include "gpslib/gpscomm/gpsdata.h"

class GPSDRIVER
{
public:
    GPSDRIVER();
    virtual ~GPSDRIVER() = default;
    GPSDRIVER(const GPSDRIVER&) = delete;
    GPSDRIVER& operator=(const GPSDRIVER&) = delete;

    // Fix mode and status both known.
    bool HasValidFix() const;
    // The "ignore_checksums" setting: NMEA and SiRF checksums are not checked.
    bool IgnoresChecksums() const { return ignore_checksums != 0; }

    // Events of the protocol handlers, after they changed the fix record.
    virtual void OnSatellites() {}
    virtual void OnPosition() {}
    virtual void OnTime() {}
    virtual void OnFixState() {}

    GPSFIXRING FixRing;
    GPSDATA Data;
    int32_t ignore_checksums; // 0 = checked
};
