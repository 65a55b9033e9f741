#pragma once
// UILOGIC: what the main screen, the map view and the saved state share about the user's
// choice. Every find and browse screen ends by selecting a place here (one history entry,
// replaced by each Select); the popups, the route commands and the history read it back.
// It also keeps the two hotspots, which the state saves and loads through the map
// database's stored slots while the facade lives, extends and clears the destination
// history, and hands the track commands to the track list. The main screen holds one for
// its whole life and points theUILogic at it. Main thread only. Calls that only a broken
// caller makes (adding without a selection, a track command without a track list, a row
// outside the history) are fatal; a hotspot number other than 0 and 1 selects and changes
// nothing, as scripts may pass any number.
#include "gpslib/gpslibutils/datetime.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>

class AdvNavModel;
class DBFile;
class HISTORYITEM;
class TrackingListModel;
class WPOILABEL;
struct POIRECORD;

enum {
    UILOGIC_HOTSPOTS = 2,
    UILOGIC_TEXT_CHARS = 64, // the track info's shorter texts, terminator included
};

// The texts of one track's information page; each empty when the track has no points.
struct TRACKINFOTEXTS {
    char16_t aStart[DATETIME_TEXT_CHARS];
    char16_t aEnd[DATETIME_TEXT_CHARS];
    char16_t aDuration[DURATION_TEXT_CHARS];
    char16_t aSpeed[UILOGIC_TEXT_CHARS];
    char16_t aLength[UILOGIC_TEXT_CHARS];
};

class UILOGIC
{
public:
    // Makes the track list and takes over the stored slots (with anything they held).
    UILOGIC();
    // Hands the hotspots back to the map database's own slots, so that a later save of the
    // state still writes them; deletes the selection and the track list.
    ~UILOGIC();
    UILOGIC(const UILOGIC&) = delete;
    UILOGIC& operator=(const UILOGIC&) = delete;

    // ---- Selecting (each replaces the selection, even when it finds nothing) ----
    // The state's current position; with none yet, the centre of the first map, which
    // then becomes the current position.
    void SelectCurrentPosition();
    void SelectPosition(int32_t x, int32_t y);
    void SelectCoordinates(int32_t x, int32_t y);
    // The caller formats both texts.
    void SelectHouseNumber(const char16_t* pDescription, const char16_t* pName, int32_t x,
                           int32_t y);
    void SelectCrossing(const char16_t* pDescription, const char16_t* pName, int32_t x, int32_t y);
    void SelectAddress(const POIRECORD* pSettlement);
    void SelectPostcode(const DBFile* pFile, const char16_t* pPostcode, int32_t x, int32_t y);
    void SelectPoi(const POIRECORD* pPoi);
    void SelectUserPoi(const WPOILABEL* pLabel);
    // Row 0 is the newest entry of the destination history.
    void SelectHistoryItem(int nRow);
    void SelectHotspot(int nSlot);

    // ---- Reading the selection ----
    HISTORYITEM* GetSelectedItem() const { return pLastSelectedItem; } // not handed over
    int GetSelectedPosition(ZQPOINT* pOut) const;                      // 0 when none
    // Copy at most n - 1 characters and terminate; 0 and an empty text when none.
    int GetSelectedName(char16_t* pBuffer, int n) const;
    int GetSelectedDescription(char16_t* pBuffer, int n) const;

    // ---- Hotspots ----
    // A copy of the selection replaces the slot's entry; 0 (nothing changed) without a
    // selection or for another slot number.
    int SetHotspotFromSelection(int nSlot);
    HISTORYITEM* GetHotspot(int nSlot) const; // null when empty or no such slot

    // ---- History ----
    void AddSelectedToHistory();
    void ClearHistory();

    // ---- Tracks (i is the row the track list shows) ----
    // With bRecreate the list is made anew.
    TrackingListModel* GetTrackingListModel(int bRecreate);
    void RenameTrack(int i, const char16_t* pName);
    // The track and its stored row go; the user database is compacted afterwards.
    void DeleteTrack(int i);
    // i = -1 ends a running replay; nothing without a track list.
    void ReplayTrack(int i);
    void ToggleTrackVisibility(int i);
    void SetTrackVisible(int i, int bVisible);
    int StepTrackColor(int i, int nStep); // the new colour number
    void GetTrackInfo(int i, TRACKINFOTEXTS* pOut);

    AdvNavModel* pTripModel = nullptr; // the route editor's list; its widget owns it
    HISTORYITEM* pLastSelectedItem = nullptr;
    TrackingListModel* pTrackingListModel = nullptr;
    HISTORYITEM* pHotspots[UILOGIC_HOTSPOTS] = {nullptr, nullptr};

private:
    void Replace(HISTORYITEM* pItem);
};

// The main screen's facade; null while there is no main screen.
extern UILOGIC* theUILogic;
