/*
 * Keeps the recorded tracks in two parallel lists: entry i of lTracks and entry i of lHeaders
 * describe the same track, so rows are added and removed in pairs. The GPS driver calls in through
 * the registered hooks: a new recording gets a row, and a finished one is stored, or tried again
 * later if storing fails. Changes to a stored track go through StoreHeaderOf, and deleting first
 * ends a replay or recording of that track. The second half is a GPS device that plays a track
 * back: ReadPacket packs one point into bytes, and ProcessPacket unpacks them into the driver's
 * data.
 */
#include "gpslib/visuals/model/trackinglistmodel.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpserror.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/tracking/tracklist.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <chrono>
#include <thread>

static TrackingListModel* pTrackingListModel = nullptr;
// How often a track that could not be stored is tried again.
static const uint32_t UNSAVED_RETRY_MS = 5000;
// Where the export message is shown; while it is null, the current screen is used.
static ZQUISCREEN* pExportScreen = nullptr;

// Header values the list reads beside the blob: the recording was started automatically,
// and the bytes of its stored points.
static int IsAutoRecorded(const SQLRECORD* pHeader)
{
    return pHeader->aReserved[0] != 0;
}

static int StoredBytes(const SQLRECORD* pHeader)
{
    return pHeader->aReserved[1];
}

static int StateInteger(const char* szName, int nDefault)
{
    ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
    return pVar ? APPSTATE::IntegerOf(pVar) : nDefault;
}

// ---- The list ------------------------------------------------------------------------------

TrackingListModel::TrackingListModel()
{
    LoadStoredTracks(lTracks, lHeaders, nullptr);
    // The map is handed the address of the list itself, so the destructor has to withdraw it
    // before the list goes.
    TrackListShowOnMap(&lTracks);
}

TrackingListModel::~TrackingListModel()
{
    TrackListShowOnMap(nullptr);
    if (pReplayTrack) {
        // The driver gets its own device back before the replay is deleted, or it would go on
        // using freed memory.
        if (theGPSDriver && theGPSDriver->Cfg.GetProtocol() == pReplayTrack)
            theGPSDriver->RestoreDevice();
        delete pReplayTrack;
    }
    // A track still unsaved has a last try while the database is open.
    nLastRetryTick = ZQOSGetTickCount() - UNSAVED_RETRY_MS;
    RetryUnsavedTracks();
    // The driver must not hand back a recording the list no longer holds.
    if (theGPSDriver && theGPSDriver->GetRecording() && Find(theGPSDriver->GetRecording()) >= 0)
        theGPSDriver->pRecord = nullptr;
}

void TrackingListModel::SetScreen(ZQUISCREEN* pScreen)
{
    pExportScreen = pScreen;
}

// Compares addresses without reading the record, so it may also be asked about a track that has
// been deleted meanwhile.
int TrackingListModel::Find(const TRACKRECORD* pRecord) const
{
    for (int i = 0; i < lTracks.GetCount(); i++)
        if (lTracks[i] == pRecord)
            return i;
    return -1;
}

void TrackingListModel::CheckRow(int i)
{
    ZQASSERT2(i >= 0 && i < GetCount(), "id>=0 && id < GetCount()", nullptr);
}

const char16_t* TrackingListModel::GetItemText(int nIndex)
{
    TRACKRECORD* pTrack = GetTrack(nIndex);
    if (!pTrack)
        return nullptr;
    if (pTrack->pName)
        return pTrack->pName;
    // Kept in a member because the caller gets a pointer into it; the next unnamed track
    // overwrites it.
    sText = ZQSTRING(theDictionary.Translate("Current track record"));
    return sText.GetChars();
}

int TrackingListModel::GetItemId(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return -1;
    return lHeaders[nIndex]->nRowId;
}

ZQSPRITE* TrackingListModel::GetItemIcon(int nIndex)
{
    TRACKRECORD* pTrack = GetTrack(nIndex);
    COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    if (!pTrack || !pProfile || !pProfile->FindIcon("trackinglist"))
        return nullptr;
    ZQSPRITE* pStrip = pProfile->GetIconList("trackinglist");
    if (!pStrip)
        return nullptr;
    auto* pIcon = new ZQSPRITE(pStrip);
    // A hidden track shows picture 0, a visible one the picture of its colour.
    pIcon->SetPhase(pTrack->nShown > 0 ? pTrack->nColorIndex : 0);
    return pIcon;
}

int TrackingListModel::AddTrack(TRACKRECORD* pRecord)
{
    ZQUIVAR* pLast = APPSTATE::FindVariable("nLastTrackColor");
    int nColors = TrackColorCount();
    // The colour after the last one used, starting again at 1. With 8 colours, 3 is followed by 4,
    // and 7 leads to 8, which is out of range and becomes 1. SetColor is given this number plus
    // one, while the variable keeps the number itself.
    int nColor = (pLast ? APPSTATE::IntegerOf(pLast) : 0) + 1;
    if (nColor < 1 || nColor >= nColors)
        nColor = 1; // colour 0 is the hidden track's
    if (nColors < 2)
        nColor = 0;
    pRecord->SetColor(nColor + 1);
    // The points of a new recording are in memory; without this they would be looked for in the
    // database.
    pRecord->bLoaded = 1;
    if (pLast)
        pLast->SetInteger(nColor);
    lTracks.Add(pRecord);
    // An empty header keeps both lists in step; Store is given it once the recording ends.
    lHeaders.Add(new SQLRECORD);
    return lTracks.GetCount() - 1;
}

void TrackingListModel::RemoveRow(int i)
{
    lTracks.Remove(i); // the lists own their records
    lHeaders.Remove(i);
}

void TrackingListModel::OnRecordingStopped(TRACKRECORD* pRecord)
{
    int n = Find(pRecord);
    if (n < 0) {
        GpsTrace("ERROR! Stop track recording, can't find track in trackinglistmodel.");
        ZQASSERT2(n >= 0, "pRecord in the tracking list", nullptr);
        return;
    }
    if (pRecord->GetPointCount() > 0) {
        // A failed store keeps the safety file (the next start stores the track from it) and
        // the listed track, and says so.
        if (pRecord->Store(lHeaders[n]))
            ApplySizeLimit();
        else
            TellNotSaved(
                "The track could not be saved.\nIt is kept for the next start.",
                "Not enough space:\nthe track could not be saved.\nIt is kept for the next "
                "start.",
                pRecord->nStoreResult);
        return;
    }
    GpsTrace("WARNING! Stop track recording, track is empty -> removing from trackinglistmodel.");
    pRecord->nDBId = 99; // no longer the recording, so the delete stops nothing
    // DeleteTrack clears the safety file of tracks with a negative number, which this one no
    // longer has, so it is done here.
    pRecord->WriteSafetyFile(0);
    DeleteTrack(n, 1);
}

void TrackingListModel::RetryUnsavedTracks()
{
    uint32_t nNow = ZQOSGetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFF000 to 1000 it
    // is 5096, which is late enough.
    if (nNow - nLastRetryTick < UNSAVED_RETRY_MS)
        return;
    TRACKRECORD* pRecording = theGPSDriver ? theGPSDriver->GetRecording() : nullptr;
    bool bStored = false;
    for (int i = 0; i < GetCount(); i++) {
        TRACKRECORD* pTrack = lTracks[i];
        // Passes over tracks that are stored, still being recorded or empty.
        if (pTrack->nDBId >= 0 || pTrack == pRecording || pTrack->GetPointCount() == 0)
            continue;
        // Set when a track is really tried, so calls with nothing to save do not delay the first
        // try of a later failure.
        nLastRetryTick = nNow;
        // The safety file first, which the user was told keeps the track.
        pTrack->UpdateSafetyFile();
        if (pTrack->Store(lHeaders[i])) {
            GpsTrace("Unsaved track stored as row %d", pTrack->nDBId);
            bStored = true;
        }
    }
    // Waits until the loop is done, since the limit removes rows and would shift the indexes the
    // loop runs on.
    if (bStored)
        ApplySizeLimit();
}

// A stored track's description is rewritten at once, so that the change survives a restart;
// its points are read first, as the description records their size.
void TrackingListModel::StoreHeaderOf(int i)
{
    TRACKRECORD* pTrack = lTracks[i];
    // A track without a database row has nothing to rewrite; the change stays in memory.
    if (pTrack->nDBId < 0 || lHeaders[i]->nRowId < 0)
        return;
    if (!pTrack->bLoaded)
        pTrack->LoadPoints();
    pTrack->StoreHeader(lHeaders[i]);
}

void TrackingListModel::ToggleVisibility(int i)
{
    CheckRow(i);
    lTracks[i]->ToggleShown();
    StoreHeaderOf(i);
}

void TrackingListModel::SetVisible(int i, int bVisible)
{
    CheckRow(i);
    lTracks[i]->Activate(bVisible ? 1 : 0);
    StoreHeaderOf(i);
}

int TrackingListModel::StepColor(int i, int nStep)
{
    CheckRow(i);
    int nColor = lTracks[i]->CycleColor(nStep);
    StoreHeaderOf(i);
    return nColor;
}

void TrackingListModel::RenameTrack(int i, const char16_t* pName)
{
    CheckRow(i);
    TRACKRECORD* pTrack = lTracks[i];
    pTrack->SetName(pName);
    pTrack->nSpareFlag = 0;
    // Clears the mark that IsAutoRecorded reads: a renamed track no longer counts towards the size
    // limit and is not deleted by it.
    lHeaders[i]->aReserved[0] = 0;
    StoreHeaderOf(i);
}

void TrackingListModel::DeleteTrack(int i, int bDeleteRow)
{
    CheckRow(i);
    TRACKRECORD* pTrack = lTracks[i];
    // The poll thread reads the replayed track's points: the replay ends before they go.
    if (pReplayTrack && pReplayTrack->GetTrack() == pTrack)
        ReplayTrack(-1);
    // A negative number means the track has no database row: it is the running recording or one
    // whose store failed.
    if (pTrack->nDBId < 0) {
        // The recording: the driver lets it go, and its safety file goes with it, or the
        // next start would bring the deleted track back.
        if (theGPSDriver && theGPSDriver->GetRecording() == pTrack) {
            theGPSDriver->StopTrackRecording(0);
            theGPSDriver->pRecord = nullptr;
        }
        pTrack->WriteSafetyFile(0);
    } else if (bDeleteRow && lHeaders[i]->nRowId >= 0) {
        theUserDB.Delete(szTracksTable, lHeaders[i]->nRowId);
    }
    // Comes last, because it frees the track and the header used above.
    RemoveRow(i);
}

TRACKRECORD* TrackingListModel::GetTrack(int i)
{
    return i >= 0 && i < GetCount() ? lTracks[i] : nullptr;
}

// Stored tracks are listed without their points, which are read when something first needs them.
// Unsaved tracks have theirs in memory and no row to read from.
static void LoadIfStored(TRACKRECORD* pTrack, const SQLRECORD* pHeader)
{
    if (pHeader->nRowId >= 0 && pTrack->nDBId >= 0 && !pTrack->bLoaded)
        pTrack->LoadPoints();
}

int TrackingListModel::GetTrackBounds(int i, GEOCOORD* pNorthWest, GEOCOORD* pSouthEast)
{
    TRACKRECORD* pTrack = GetTrack(i);
    if (!pTrack)
        return 0;
    LoadIfStored(pTrack, lHeaders[i]);
    return pTrack->GetBounds(pNorthWest, pSouthEast);
}

int TrackingListModel::GetTrackInfo(int i, DWORD* pStart, DWORD* pEnd, int* pLength)
{
    TRACKRECORD* pTrack = GetTrack(i);
    if (!pTrack)
        return 0;
    LoadIfStored(pTrack, lHeaders[i]);
    return pTrack->GetStatistics(pStart, pEnd, pLength);
}

void TrackingListModel::ExportTrack(int i)
{
    TRACKRECORD* pTrack = GetTrack(i);
    if (!pTrack)
        return;
    LoadIfStored(pTrack, lHeaders[i]);
    ZQSTRING sMessage;
    pTrack->ExportGpx(&sMessage);
    ZQUISCREEN* pScreen = pExportScreen ? pExportScreen : dynamic_cast<ZQUISCREEN*>(theScreen);
    ZQUIVAR* pMsg = pScreen ? pScreen->FindVar("vMSGBOXTXT") : nullptr;
    // Covers a missing screen too, since pMsg is then null as well.
    ZQASSERT2(pMsg, "pMsg", nullptr);
    // The text has to be in the variable before the script runs.
    pMsg->SetWString(sMessage.GetChars());
    ZQUISCRIPT* scMsg = pScreen->FindScript("sc_export_complete");
    ZQASSERT2(scMsg, "scMsg", nullptr);
    scMsg->Run(nullptr, 0);
}

// Counts the automatic recordings alone, the same ones that ApplySizeLimit may delete.
int TrackingListModel::GetStoredSize()
{
    int nTotal = 0;
    for (int i = 0; i < lHeaders.GetCount(); i++)
        if (IsAutoRecorded(lHeaders[i]))
            nTotal += StoredBytes(lHeaders[i]);
    return nTotal;
}

void TrackingListModel::ApplySizeLimit()
{
    // Applied to every stored recording: the switch "vTrackLimitDBSizeEnable" is not asked.
    int nTotal = GetStoredSize();
    // The limit is in units of 1024 bytes. With a limit of 100 and three automatic recordings of
    // 60000 bytes, the totals are 175, then 117, then 58, so the first two in the list are
    // deleted.
    int nLimit = StateInteger("vTrackLimitDBSizeValue", 100);
    bool bDeleted = false;
    for (int i = 0; nTotal / 1024 >= nLimit && i < GetCount();) {
        // Tracks the user renamed and tracks not yet stored are kept, even if the total then stays
        // above the limit.
        if (!IsAutoRecorded(lHeaders[i]) || lTracks[i]->nDBId < 0) {
            i++;
            continue;
        }
        // Subtracted first, as the header is gone after the delete. The index stays, because the
        // next row moves into its place.
        nTotal -= StoredBytes(lHeaders[i]);
        DeleteTrack(i, 1);
        bDeleted = true;
    }
    // One pass after all deletions instead of one for each.
    if (bDeleted)
        theUserDB.Vacuum();
}

void TrackingListModel::ReplayTrack(int i)
{
    GPSDRIVER* pDriver = theGPSDriver;
    // A negative index ends the replay; without one running it just starts the driver.
    if (i < 0) {
        if (pReplayTrack) {
            if (pDriver)
                pDriver->RestoreDevice();
            delete pReplayTrack;
            // Must be null again, or the next replay would fail the assertion below.
            pReplayTrack = nullptr;
        }
        if (pDriver)
            pDriver->Start(0);
        return;
    }
    // A running replay has to be ended with -1 before another one starts.
    ZQASSERT2(!pReplayTrack, "!pReplayTrack", nullptr);
    CheckRow(i);
    TRACKRECORD* pTrack = lTracks[i];
    // The replay reads points straight from memory, so they must be there before the driver polls
    // it.
    LoadIfStored(pTrack, lHeaders[i]);
    TRACKRECORD* pRecording = pDriver ? pDriver->GetRecording() : nullptr;
    if (pRecording && Find(pRecording) >= 0) {
        pDriver->StopTrackRecording(0);
        // Cleared before the list finishes the recording, which may delete it and would leave the
        // driver a dangling pointer.
        pDriver->pRecord = nullptr;
        OnRecordingStopped(pRecording);
        // Stopping may have removed the very track (an empty recording): take the row's
        // track again, and replay nothing that is gone or has no points.
        if (Find(pTrack) < 0 || pTrack->GetPointCount() == 0)
            return;
    }
    // The replay refers to the list's track without copying it, so the track must outlive it;
    // DeleteTrack sees to that.
    pReplayTrack = new TRACKREPLAY(pTrack);
    if (pDriver)
        pDriver->UseDevice(pReplayTrack);
}

TrackingListModel* GetTrackingListModel()
{
    // Made on first use, which loads the stored tracks; the first call may come from a recording
    // hook.
    if (!pTrackingListModel)
        pTrackingListModel = new TrackingListModel;
    return pTrackingListModel;
}

void DestroyTrackingListModel()
{
    // The pointer is cleared after the delete, so a call arriving during the destructor finds this
    // model and does not create a second one.
    delete pTrackingListModel;
    pTrackingListModel = nullptr;
}

static void AddRecordingHook(TRACKRECORD* pRecord)
{
    GetTrackingListModel()->AddTrack(pRecord);
}

static void FinishRecordingHook(TRACKRECORD* pRecord)
{
    GetTrackingListModel()->OnRecordingStopped(pRecord);
}

void RegisterTrackingListModel()
{
    // Static, because the driver is given its address.
    static const GPSTRACKINGHOOKS hooks = {AddRecordingHook, FinishRecordingHook};
    GpsSetTrackingHooks(&hooks);
}

// ---- The replay ----------------------------------------------------------------------------

static void RealPause(uint32_t nMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

static TRACKREPLAY::PAUSEPROC pfnReplayPause = RealPause;

void TRACKREPLAY::SetPause(PAUSEPROC pfnPause)
{
    // Null brings back the real waiting. The setting is shared by all replays.
    pfnReplayPause = pfnPause ? pfnPause : RealPause;
}

TRACKREPLAY::TRACKREPLAY(const TRACKRECORD* pReplayed) : pTrack(pReplayed) {}

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
static void PutWord(uint8_t* p, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(n >> (8 * i));
}

static uint32_t GetWord(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; a top byte of 0x80 or more would
    // otherwise overflow a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool TRACKREPLAY::ReadPacket(uint8_t* pBuffer, uint32_t* pSize)
{
    // On entry the size is the room in the buffer, on return the bytes written, which stay 0 on
    // failure.
    uint32_t nRoom = *pSize;
    *pSize = 0;
    nPoint++;
    // Blocks that hold no point at all are no more a track than no blocks.
    if (pTrack->GetBlockCount() == 0 || pTrack->GetPointCount() == 0 ||
        nRoom < uint32_t(TRACKREPLAY_PACKET_BYTES)) {
        // The error goes to the connection if there is one, otherwise to the driver.
        GPSCONNECTIONMANAGER* pManager = pConnection ? pConnection : pDriver;
        if (pManager)
            pManager->ReportError(GPSERROR_INVALID_DATA, 0);
        return false;
    }
    // A loop, so that empty blocks are skipped: with blocks of 2, 0 and 3 points, the second point
    // of the first block is followed by the first of the third. It ends because the check above
    // made sure that a point exists.
    while (nPoint >= pTrack->GetBlock(nBlock)->nPointCount) {
        nPoint = 0;
        if (++nBlock >= pTrack->GetBlockCount()) {
            nBlock = 0; // round again until the replay is stopped
            // The first point of a new round is then sent without a pause.
            nPreviousTime = 0;
        }
    }
    const TRACKPOINT& point = pTrack->GetBlock(nBlock)->aPoints[nPoint];
    DWORD nPrevious = nPreviousTime;
    nPreviousTime = point.nTime;
    // The pause has a fixed length; the recorded times do not set the pace.
    if (nPrevious != 0)
        pfnReplayPause(TRACKREPLAY_PAUSE);
    dwLastTick = ZQOSGetTickCount();
    PutWord(pBuffer, uint32_t(point.nLongitude));
    PutWord(pBuffer + 4, uint32_t(point.nLatitude));
    *pSize = TRACKREPLAY_PACKET_BYTES;
    return true;
}

void TRACKREPLAY::ProcessPacket(const uint8_t* pBuffer, uint32_t nLength)
{
    ZQASSERT2(pDriver, "cntl", nullptr);
    if (nLength != uint32_t(TRACKREPLAY_PACKET_BYTES))
        return;
    GPSDATA& data = pDriver->Data;
    // Longitude comes first, as ReadPacket wrote it. The way back through a signed type restores
    // western and southern values.
    int32_t x = int32_t(GetWord(pBuffer));
    int32_t y = int32_t(GetWord(pBuffer + 4));
    // The driver hears of the fix when the state changes, not with each point.
    bool bChanged = data.SetFixState(GPSFIXMODE_2D, GPSFIXSTATUS_FIX);
    if (bChanged)
        pDriver->OnFixState();
    // Converts the stored integers to degrees: 419430400 becomes 50.0.
    data.Position.dLatitude = y / 8388608.0;
    data.Position.dLongitude = x / 8388608.0;
    data.Position.dwTick = ZQOSGetTickCount();
    // Called after all fields are set, so the driver sees a complete position.
    pDriver->OnPosition();
}
