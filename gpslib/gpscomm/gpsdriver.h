#pragma once
// The GPS driver: the connection manager with the fix record and the ring of recent fixes
// that the protocol handlers write, the fix events they raise, the speed and heading derived
// from positions when the receiver reports none, the receiver's hot-start values saved when
// the connection is lost, the track being recorded and the GPS window messages. The display
// driver adds the hooks through which the application shows the values.
//
// Threads: the main thread drains the packet queue (ProcessQueuedPackets) under the buffer
// operation lock, and the protocols raise the events there, so the fix record is the main
// thread's. SetState also runs on the poll thread: it holds the state lock around its work and
// takes the buffer operation lock inside it (for the hot-start values and the data reset),
// never the other way round. The user database is the main thread's alone: the hot-start
// values the poll thread takes are saved there by the main thread.
#include "gpslib/gpscomm/gpsconnection.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/gpscomm/geodesy.h"

#include <atomic>

struct MAPDEBUGFIX;

class GPSPROTOCOL;
class TRACKRECORD;
class ZQMAPLAYER;

enum {
    WM_GPS_EVENT = 7690,          // word parameter: the event (0 to 5), long: the posting tick
    GPS_EVENT_SAVE_HOT_START = 5, // the poll thread noted hot-start values to save
    GPS_EVENT_DELAY_LIMIT = 500,  // ms a posted event may wait before it is traced as late
};

// The UI logic's tracking list model as the driver hands it the track being recorded. Null
// hooks: there is no UI logic, so the driver keeps the record to itself.
struct GPSTRACKINGHOOKS {
    // Takes the record into the list, shown, with the next track colour.
    void (*pfnAddRecording)(TRACKRECORD* pRecord);
    // Stores a record with points; removes and deletes an empty one.
    void (*pfnFinishRecording)(TRACKRECORD* pRecord);
};
// Copies the hooks; null: no UI logic.
void GpsSetTrackingHooks(const GPSTRACKINGHOOKS* pHooks);

class GPSDRIVER : public GPSCONNECTIONMANAGER
{
public:
    // The last driver built is theGPSDriver, which the traffic receiver and the map view ask
    // for the fix.
    GPSDRIVER();
    ~GPSDRIVER() override;

    // Slot 0: around the manager's change, the hot-start values are saved when a connected
    // receiver stops delivering, and every change of receiving resets the fix data. The save
    // goes to the user database on the thread that built the driver (the main thread): on the
    // poll thread the values are only noted, and the main thread is asked by event 5.
    void SetState(int nNewState) override;
    // On the main thread: saves hot-start values the poll thread noted; also run by the
    // queue's drain and by the event.
    void SaveHotStartIfPending();
    // Slot 2: the queue emptied, the ring and the fix record reset, the reset flag raised.
    void OnConnectionLost() override { ResetData(); }
    void ResetData();
    // Slot 8.
    virtual void RequestTimeSync() {}

    // Fix mode and status both known.
    bool HasValidFix() const;
    // The "ignore_checksums" setting: NMEA and SiRF checksums are not checked.
    bool IgnoresChecksums() const { return Cfg.ignore_checksums != 0; }
    GPSDRIVER* AsDriver() override { return this; }

    // The main screen's timer step: under the buffer operation lock, a raised reset flag
    // raises all five events, then the queued packets go to the protocol, oldest first, while
    // the manager counts as receiving. True when a packet was processed.
    bool ProcessQueuedPackets();

    // A new recording for the map view, with the header's version and kind word; handed to
    // the tracking list model when there is one. A recording already running is a bug.
    void StartTrackRecording(ZQMAPLAYER* pMapView, int nVersion, int nKind);
    // Ends the recording; with bHandOver the tracking list model stores or removes it.
    // Without a tracking list model the recording runs on.
    void StopTrackRecording(int bHandOver);
    bool IsRecording() const { return pRecord != nullptr; }
    TRACKRECORD* GetRecording() const { return pRecord; }

    // A replay device becomes the source (state TRACK_PLAY); RestoreDevice returns to the
    // saved settings.
    void UseDevice(GPSPROTOCOL* pDevice);
    void RestoreDevice();
    // A serial port came or went: the port list is read again.
    void OnPortArrival(const char16_t* pPortName);
    void OnPortRemoval(const char16_t* pPortName);
    // Messages 7690 (an event) and 7691 (the poll thread cannot be ended: the user is told
    // and the process ends with status 1).
    void OnWindowMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);

    // The map view's debug tap: its simulated fix becomes a 3D fix of the record, with the
    // heading only when the tap gave one.
    void PutDebugFix(const MAPDEBUGFIX& fix);

    // A position in degrees as map units, truncated, computed in 64 bits.
    static GEOCOORD ToMapUnits(double dLongitude, double dLatitude);

    // Fields in their order.
    GEOCOORD LastPosition; // of the last valid fix that moved; (0, 0) before the first
    GPSFIXRING FixRing;
    GPSDATA Data;
    TRACKRECORD* pRecord; // the track being recorded, or null
    std::atomic<int> bDataReset;

protected:
    // The main screen: whether it exists, its script and its variables (the track recording
    // started automatically). Without an application there is none.
    virtual bool HasMainScreen() { return false; }
    virtual void RunMainScreenScript(const char* /*szName*/) {}
    virtual void SetMainScreenVar(const char* /*szName*/, int /*nValue*/) {}
    // The automatic start of a recording and the point step of a valid fix: false when the
    // position is the one remembered last, which then changes nothing.
    bool TrackPointStep();
    // The time of the last recorded point (seconds since 1970); 0 before the first.
    int32_t nLastRecordedTime = 0;

private:
    // Under the state lock: the last fix's values into the settings, noted for the save.
    void SaveHotStartValues();
    std::atomic<int> bHotStartSavePending{0};
    const uint32_t nMainThreadId; // the thread that owns the user database's connection
};

class GPSDISPLAYDRIVER : public GPSDRIVER
{
public:
    GPSDISPLAYDRIVER();

    void OnSatellites() override;
    void OnPosition() override;
    void OnTime() override;
    void OnFixState() override;
    void RequestTimeSync() override { bForcedSync = 1; }
    // Display hooks in their slot order; the defaults show nothing.
    virtual bool BeginFixStateUpdate() { return true; }
    virtual void EndFixStateUpdate() {}
    virtual bool BeginSatelliteUpdate() { return true; }
    virtual void EndSatelliteUpdate() {}
    virtual bool BeginReserved() { return true; } // never called
    virtual void EndReserved() {}
    virtual void OnClockUpdate() {}
    virtual void ShowFixStatus(int /*nStatus*/) {}
    virtual void ShowFixMode(int /*nMode*/) {}
    virtual void ShowHeading(double /*dDegrees*/) {}
    virtual void ShowSpeed(const char16_t* /*pText*/) {}
    virtual void ShowLatitude(const char16_t* /*pWhole*/, const char16_t* /*pFirst*/,
                              const char16_t* /*pSecond*/)
    {
    }
    virtual void ShowLongitude(const char16_t* /*pWhole*/, const char16_t* /*pFirst*/,
                               const char16_t* /*pSecond*/)
    {
    }
    virtual void ShowSatellites(int /*n*/) {}
    virtual void ShowAltitude(const char16_t* /*pText*/) {}
    virtual void ShowPosition(int /*n*/) {}
    virtual void ShowHdop(const char16_t* /*pText*/) {}

    // The time the last synchronisation computed (local date and time of day); it is traced,
    // never set on the machine's clock, which would need privileges. Year 0 before the first.
    GPSUTCTIME LastSync = {};

    // Fields in their order.
    int32_t nLastFixStatus, nLastFixMode; // as last shown; -1 at first
    ZQUIVAR* pSyncToGpsTime;              // "bSyncToGPSTime", looked up on first use
    int32_t bForcedSync;
    uint32_t dwLastSyncTick;
    int32_t bDisplayAttached; // the satellite view is attached

private:
    void SynchroniseClock();
    void ShowCoordinate(int nWhich);
};

// The application's driver; null while there is none.
extern GPSDRIVER* theGPSDriver;
