#pragma once
// The tracking list model as far as the GPS driver needs it: the list of tracks (the track
// being recorded last), which takes a new recording, shown with the next track colour, and
// finishes it, storing a track with points and dropping an empty one; and the track replay
// device, a GPS source that plays a recorded track back through the driver. The model is made
// on first use and lives until DestroyTrackingListModel; its tracks are the ones the map view
// draws. Main thread only, except the replay device's reads (the poll thread), which touch
// nothing but the track's points, fixed while it plays.
#include "gpslib/gpscomm/gpsprotocol.h"
#include "lumora/base/libc/listof.h"

#include <atomic>

class SQLRECORD;
class TRACKRECORD;

class TrackingListModel
{
public:
    TrackingListModel();
    ~TrackingListModel();
    TrackingListModel(const TrackingListModel&) = delete;
    TrackingListModel& operator=(const TrackingListModel&) = delete;

    // Takes the record (the list owns it from here): shown, with the colour of "trackinglist"
    // after "nLastTrackColor", which it then becomes; colour 0 is never given.
    void AddRecording(TRACKRECORD* pRecord);
    // A record with points is stored (a failed store keeps it listed, with its safety file);
    // an empty one is removed and deleted. A record the list does not hold is a bug.
    void FinishRecording(TRACKRECORD* pRecord);

    int GetCount() const { return lTracks.GetCount(); }
    TRACKRECORD* GetTrack(int n) const { return lTracks[n]; }

private:
    int Find(const TRACKRECORD* pRecord) const;

    listof<TRACKRECORD> lTracks;
    listof<SQLRECORD> lHeaders; // one row record per track, same index
};

// The UI logic's model, made on first use.
TrackingListModel* GetTrackingListModel();
void DestroyTrackingListModel();
// Hands the GPS driver the model's recording operations (the application's start).
void RegisterTrackingListModel();

enum {
    GPSPROTOCOL_TRACKREPLAY = 3,
    TRACKREPLAY_PACKET_BYTES = 12, // one point: time, longitude, latitude (little-endian)
    TRACKREPLAY_INTERVAL = 1000,   // ms between two points
};

class TRACKREPLAYDEVICE : public GPSPROTOCOL
{
public:
    // The track must outlive the replay.
    explicit TRACKREPLAYDEVICE(const TRACKRECORD* pTrack);

    int GetProtocolId() const override { return GPSPROTOCOL_TRACKREPLAY; }
    // The next point, one a second; after the last one it waits until the replay is stopped
    // and answers false.
    bool ReadPacket(uint8_t* pBuffer, uint32_t* pSize) override;
    // The point becomes a 3D fix with its time; speed and heading come from the positions.
    void ProcessPacket(const uint8_t* pBuffer, uint32_t nLength) override;
    const char* GetName() const override { return "TRACKREPLAY"; }
    // Points handed to the poll thread so far.
    int GetPlayed() const { return nNext; }

private:
    // Sleeps up to nMilliseconds in short steps; false when the replay is being stopped.
    bool Wait(uint32_t nMilliseconds) const;

    const TRACKRECORD* pTrack;
    std::atomic<int> nNext{0};
};
