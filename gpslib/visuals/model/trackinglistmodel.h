#pragma once
// The track list: one row per track of the user database's table "TRACKS_V1" (oldest first)
// plus the track being recorded, which the GPS driver hands in when a recording starts and
// back when it stops. Besides the rows it carries the track commands (show, colour, rename,
// delete, export, bounds, information, replay) and keeps the automatically recorded tracks
// within the size the user allows. The model is made on first use and lives until
// DestroyTrackingListModel; its tracks are the ones the map view draws.
//
// The replay, TRACKREPLAY, is a GPS source that hands a stored track's points to the driver as
// if a receiver had sent them, one every 200 ms, from the first point again after the last.
// Main thread only, except the replay's reads (the poll thread), which touch nothing but the
// replayed track's points, fixed while it plays (it is never the track being recorded).
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/gpscomm/gpsprotocol.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquilistmodel.h"

#include <cstdint>

class SQLRECORD;
class TRACKRECORD;
class TRACKREPLAY;
class ZQUISCREEN;

class TrackingListModel : public ZQUILISTMODEL
{
public:
    // Reads the table (creating it, and recovering a recording a crash interrupted).
    TrackingListModel();
    ~TrackingListModel() override;

    // The track's name, or "Current track record" for the recording that has none yet.
    const char16_t* GetItemText(int nIndex) override;
    int GetCount() override { return lHeaders.GetCount(); }
    // The row id in the table; -1 for the recording and for a row outside the list.
    int GetItemId(int nIndex) override;
    // The colour of "trackinglist" (phase 0, the hidden icon, for a hidden track); null
    // without a colour profile.
    ZQSPRITE* GetItemIcon(int nIndex) override;

    // For the GPS driver when a recording starts: the list takes the record, shown with the
    // colour after "nLastTrackColor" (which it then becomes; colour 0 is never given).
    // Answers its row.
    int AddTrack(TRACKRECORD* pRecord);
    // For the GPS driver when a recording stops: a track with points is stored and the size
    // limit applied; an empty one is removed. A track the list does not hold is a bug.
    void OnRecordingStopped(TRACKRECORD* pRecord);
    // A recording whose store failed (a full disk) keeps its points in the list: every few
    // seconds, and at the end, the points its safety file lacks are written there and the
    // track is stored again.
    void RetryUnsavedTracks();

    // Rows outside the list are fatal for these.
    void ToggleVisibility(int i);
    void SetVisible(int i, int bVisible);
    int StepColor(int i, int nStep); // +1 or -1; a step onto colour 0 hides the track;
                                     // the new colour number
    // The name is copied; a named track is no longer removed by the size limit.
    void RenameTrack(int i, const char16_t* pName);
    // The recording is stopped and dropped; a stored track loses its row with bDeleteRow.
    void DeleteTrack(int i, int bDeleteRow);

    TRACKRECORD* GetTrack(int i); // null outside the list
    // 0 outside the list and for a track without points.
    int GetTrackBounds(int i, GEOCOORD* pNorthWest, GEOCOORD* pSouthEast);
    int GetTrackInfo(int i, DWORD* pStart, DWORD* pEnd, int* pLength);
    // Writes the GPX file and tells the user through "vMSGBOXTXT" and "sc_export_complete"
    // of the UI screen (both required); nothing outside the list.
    void ExportTrack(int i);
    // Bytes of stored points of the automatically recorded tracks.
    int GetStoredSize();
    // Deletes the oldest automatically recorded tracks while their points take at least
    // "vTrackLimitDBSizeValue" kilobytes.
    void ApplySizeLimit();

    // i >= 0 replays row i through the GPS driver (one replay at a time); i < 0 ends a replay
    // and starts the driver's own connection again.
    void ReplayTrack(int i);
    TRACKREPLAY* GetReplay() const { return pReplayTrack; }

    // The screen ExportTrack speaks through; null: the current screen.
    static void SetScreen(ZQUISCREEN* pScreen);

private:
    int Find(const TRACKRECORD* pRecord) const;
    void CheckRow(int i);
    void StoreHeaderOf(int i);
    void RemoveRow(int i);

    TRACKREPLAY* pReplayTrack = nullptr;
    uint32_t nLastRetryTick = 0; // the clock at the last RetryUnsavedTracks that tried
    listof<TRACKRECORD> lTracks;
    listof<SQLRECORD> lHeaders; // one row record per track, same index
    ZQSTRING sText;             // the last text handed out
};

// The UI logic's model, made on first use.
TrackingListModel* GetTrackingListModel();
void DestroyTrackingListModel();
// Hands the GPS driver the model's recording operations (the application's start).
void RegisterTrackingListModel();

enum {
    GPSPROTOCOL_TRACKREPLAY = 3,
    TRACKREPLAY_PACKET_BYTES = 8, // x and y in map units, little-endian
    TRACKREPLAY_PAUSE = 200,      // ms between two points
};

class TRACKREPLAY : public GPSPROTOCOL
{
public:
    // The track must outlive the replay and stay unchanged while it plays.
    explicit TRACKREPLAY(const TRACKRECORD* pTrack);

    int GetProtocolId() const override { return GPSPROTOCOL_TRACKREPLAY; }
    // The next point, 200 ms after the one before; the first point, at the start and after
    // the last one, comes at once. A track without points is driver error 9.
    bool ReadPacket(uint8_t* pBuffer, uint32_t* pSize) override;
    // The point becomes a 2D fix; no speed, heading or time comes with it.
    void ProcessPacket(const uint8_t* pBuffer, uint32_t nLength) override;
    const char* GetName() const override { return "TRACK REPLAY"; }
    const TRACKRECORD* GetTrack() const { return pTrack; }

    // How the poll thread waits between two points; null restores the real sleep (tests).
    typedef void (*PAUSEPROC)(uint32_t nMilliseconds);
    static void SetPause(PAUSEPROC pfnPause);

private:
    const TRACKRECORD* pTrack;
    int nBlock = 0;
    int nPoint = -1;
    DWORD nPreviousTime = 0;
    uint32_t dwLastTick = 0;
};
