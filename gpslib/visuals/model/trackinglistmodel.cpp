#include "gpslib/visuals/model/trackinglistmodel.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/tracking/tracklist.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>

static TrackingListModel* pTrackingListModel = nullptr;

// ---- The list ------------------------------------------------------------------------------

TrackingListModel::TrackingListModel()
{
    TrackListShowOnMap(&lTracks);
}

TrackingListModel::~TrackingListModel()
{
    TrackListShowOnMap(nullptr);
}

int TrackingListModel::Find(const TRACKRECORD* pRecord) const
{
    for (int i = 0; i < lTracks.GetCount(); i++)
        if (lTracks[i] == pRecord)
            return i;
    return -1;
}

void TrackingListModel::AddRecording(TRACKRECORD* pRecord)
{
    ZQUIVAR* pLast = APPSTATE::FindVariable("nLastTrackColor");
    int nColors = TrackColorCount();
    int nColor = (pLast ? APPSTATE::IntegerOf(pLast) : 0) + 1;
    if (nColor < 1 || nColor >= nColors)
        nColor = 1; // colour 0 is the hidden track's
    if (nColors < 2)
        nColor = 0;
    pRecord->SetColor(nColor + 1);
    if (pLast)
        pLast->SetInteger(nColor);
    lTracks.Add(pRecord);
    lHeaders.Add(new SQLRECORD);
}

void TrackingListModel::FinishRecording(TRACKRECORD* pRecord)
{
    int n = Find(pRecord);
    if (n < 0) {
        GpsTrace("ERROR! Stop track recording, can't find track in trackinglistmodel.");
        ZQASSERT2(n >= 0, "pRecord in the tracking list", nullptr);
        return;
    }
    if (pRecord->GetPointCount() > 0) {
        pRecord->Store(lHeaders[n]); // a failure keeps the safety file and the listed track
        return;
    }
    GpsTrace("WARNING! Stop track recording, track is empty -> removing from trackinglistmodel.");
    pRecord->WriteSafetyFile(0);
    lTracks.Remove(n);
    lHeaders.Remove(n);
}

TrackingListModel* GetTrackingListModel()
{
    if (!pTrackingListModel)
        pTrackingListModel = new TrackingListModel;
    return pTrackingListModel;
}

void DestroyTrackingListModel()
{
    delete pTrackingListModel;
    pTrackingListModel = nullptr;
}

static void AddRecordingHook(TRACKRECORD* pRecord)
{
    GetTrackingListModel()->AddRecording(pRecord);
}

static void FinishRecordingHook(TRACKRECORD* pRecord)
{
    GetTrackingListModel()->FinishRecording(pRecord);
}

void RegisterTrackingListModel()
{
    static const GPSTRACKINGHOOKS hooks = {AddRecordingHook, FinishRecordingHook};
    GpsSetTrackingHooks(&hooks);
}

// ---- The replay device ---------------------------------------------------------------------

TRACKREPLAYDEVICE::TRACKREPLAYDEVICE(const TRACKRECORD* pReplayed) : pTrack(pReplayed) {}

enum { TRACKREPLAY_WAIT_STEP = 50 }; // ms: how soon a stop is noticed

bool TRACKREPLAYDEVICE::Wait(uint32_t nMilliseconds) const
{
    for (uint32_t nWaited = 0; nWaited < nMilliseconds; nWaited += TRACKREPLAY_WAIT_STEP) {
        if (pConnection && pConnection->IsAbortRequested())
            return false;
        ZQOSSleep(TRACKREPLAY_WAIT_STEP);
    }
    return !(pConnection && pConnection->IsAbortRequested());
}

static void PutWord(uint8_t* p, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(n >> (8 * i));
}

static uint32_t GetWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool TRACKREPLAYDEVICE::ReadPacket(uint8_t* pBuffer, uint32_t* pSize)
{
    TRACKPOINT point;
    int n = nNext;
    if (*pSize < uint32_t(TRACKREPLAY_PACKET_BYTES) || !pTrack->GetPoint(n, &point)) {
        while (Wait(TRACKREPLAY_INTERVAL)) {
        }
        return false;
    }
    if (n > 0 && !Wait(TRACKREPLAY_INTERVAL))
        return false;
    PutWord(pBuffer, point.nTime);
    PutWord(pBuffer + 4, uint32_t(point.nLongitude));
    PutWord(pBuffer + 8, uint32_t(point.nLatitude));
    *pSize = TRACKREPLAY_PACKET_BYTES;
    nNext = n + 1;
    return true;
}

void TRACKREPLAYDEVICE::ProcessPacket(const uint8_t* pBuffer, uint32_t nLength)
{
    if (!pDriver || nLength != uint32_t(TRACKREPLAY_PACKET_BYTES))
        return;
    GPSDATA& data = pDriver->Data;
    uint32_t nTime = GetWord(pBuffer);
    int32_t nLongitude = int32_t(GetWord(pBuffer + 4));
    int32_t nLatitude = int32_t(GetWord(pBuffer + 8));
    bool bChanged = data.SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_FIX);
    uint32_t dwNow = ZQOSGetTickCount();
    data.Position.dLongitude = nLongitude / 8388608.0;
    data.Position.dLatitude = nLatitude / 8388608.0;
    data.Position.dwTick = dwNow;
    ZQOSCALENDAR utc;
    bool bTimed = nTime != 0 && ZQOSSplitTime(nTime, 0, &utc);
    if (bTimed) {
        data.nYear = utc.nYear;
        data.nMonth = uint8_t(utc.nMonth);
        data.nDay = uint8_t(utc.nDay);
        data.nHour = uint8_t(utc.nHour);
        data.nMinute = uint8_t(utc.nMinute);
        data.nSecond = uint8_t(utc.nSecond);
        data.nMillisecond = 0;
        data.dwTimeTick = data.dwDateTick = dwNow;
    }
    if (bChanged)
        pDriver->OnFixState();
    pDriver->OnPosition();
    if (bTimed)
        pDriver->OnTime();
}
