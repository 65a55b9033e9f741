/*
 * Turns the received packets into the fix the program shows, records and passes on. The main
 * thread drains the packet queue under the buffer operation lock, the protocol handler gets each
 * packet, and the display driver's handlers format the fix record for the screen. A state change
 * that starts or ends reception empties the queue and the record; when a connection ends, the last
 * position and time are first kept as hot-start values. As the poll thread may cause such a
 * change, it leaves redrawing and saving to the main thread through flags and a posted message.
 * The traffic receiver and the map view reach the driver through hook tables.
 */
#include "gpslib/gpscomm/gpsdriver.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/globals/coordtext.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/gpscomm/gpsportlist.h"
#include "gpslib/gpscomm/gpsprotocol.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquivar.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>

GPSDRIVER* theGPSDriver = nullptr;

static GPSTRACKINGHOOKS theTrackingHooks = {nullptr, nullptr};

void GpsSetTrackingHooks(const GPSTRACKINGHOOKS* pHooks)
{
    // The table is copied, so the caller's may go away. Null removes both hooks, after which a
    // recording is neither announced nor handed over.
    theTrackingHooks = pHooks ? *pHooks : GPSTRACKINGHOOKS{nullptr, nullptr};
}

enum {
    GPS_SYNC_INTERVAL = 60000, // ms between two synchronisations that are not forced
    GPS_SYNC_FIRST_YEAR = 2006,
    GPS_SYNC_LAST_YEAR = 2020,
};

constexpr double GPS_DEBUG_ALTITUDE = 100.0;

// ---- The traffic receiver's and the map view's hooks -------------------------------------

// The driver the traffic receiver asks: the last one built.
static std::atomic<GPSDRIVER*> pTmcDriver{nullptr};

static bool TmcHasValidFix()
{
    // Loaded once, so that the null test and the call see the same pointer.
    GPSDRIVER* p = pTmcDriver.load();
    return p && p->HasValidFix();
}

static void TmcGetPosition(int32_t* pLongitude, int32_t* pLatitude)
{
    GPSDRIVER* p = pTmcDriver.load();
    *pLongitude = p ? int32_t(lround(p->Data.Position.dLongitude * COORD_UNITS_PER_DEGREE)) : 0;
    *pLatitude = p ? int32_t(lround(p->Data.Position.dLatitude * COORD_UNITS_PER_DEGREE)) : 0;
}

static void TmcTrace(const char* szLine)
{
    if (GPSDRIVER* p = pTmcDriver.load())
        p->TraceLog("%s", szLine);
}

static int MapViewIsReceiving()
{
    // Unlike the traffic hooks, the map view's hooks read the plain global pointer; without a
    // driver they answer 0 or do nothing.
    return theGPSDriver && theGPSDriver->IsReceiving() ? 1 : 0;
}

static void MapViewPutDebugFix(const MAPDEBUGFIX* pFix)
{
    if (theGPSDriver)
        theGPSDriver->PutDebugFix(*pFix);
}

static unsigned MapViewLastPositionTick()
{
    return theGPSDriver ? theGPSDriver->Data.Position.dwTick : 0;
}

// ---- Life ----------------------------------------------------------------------------------

GPSDRIVER::GPSDRIVER()
    : LastPosition(0, 0), pRecord(nullptr), bDataReset(0), nMainThreadId(ZQOSGetCurrentThreadId())
{
    // The thread that builds the driver is noted as the main thread: SetState saves directly on it
    // and only sends a request from any other. The driver must therefore be built on the thread
    // that serves the main window.
    Data.Clear();
    theGPSDriver = this;
    pTmcDriver = this;
    static const TMCGPSHOOKS hooks = {TmcHasValidFix, TmcGetPosition, TmcTrace};
    TmcSetGpsHooks(&hooks);
    static const MAPVIEWGPSHOOKS mapHooks = {MapViewIsReceiving, MapViewPutDebugFix,
                                             MapViewLastPositionTick};
    MapViewSetGpsHooks(&mapHooks);
    LoadSettings();
}

GPSDRIVER::~GPSDRIVER()
{
    // The poll thread calls SetState: it ends while the driver is whole.
    Stop();
    // With a finish hook the record is handed over and pRecord becomes null, so the delete below
    // does nothing; without one the driver still owns the record and frees it there.
    if (pRecord && theTrackingHooks.pfnFinishRecording)
        StopTrackRecording(1);
    // Without a tracking list model nobody took the record.
    delete pRecord;
    pRecord = nullptr;
    GPSDRIVER* pSelf = this;
    // The hooks are removed only if this driver is still the registered one; a driver built later
    // has put itself there and keeps its hooks.
    if (pTmcDriver.compare_exchange_strong(pSelf, nullptr))
        TmcSetGpsHooks(nullptr);
    if (theGPSDriver == this) {
        theGPSDriver = nullptr;
        MapViewSetGpsHooks(nullptr);
    }
}

bool GPSDRIVER::HasValidFix() const
{
    // Mode and status are stored as separate values, so both must show a fix.
    return Data.nFixMode != GPSFIXMODE_NO_FIX && Data.nFixStatus != GPSFIXSTATUS_NO_FIX;
}

GEOCOORD GPSDRIVER::ToMapUnits(double dLongitude, double dLatitude)
{
    // 180 degrees are 1,509,949,440 units: every position of the world fits 32 bits, the
    // product is formed in 64 so that nothing on the way overflows.
    int64_t nLongitude = int64_t(dLongitude * COORD_UNITS_PER_DEGREE);
    // One degree is 8,388,608 units, and the cast cuts the fraction toward 0. The result takes
    // longitude first, as the horizontal coordinate.
    int64_t nLatitude = int64_t(dLatitude * COORD_UNITS_PER_DEGREE);
    return GEOCOORD(int32_t(nLongitude), int32_t(nLatitude));
}

// ---- State, hot-start values and the data reset --------------------------------------------

void GPSDRIVER::SetState(int nNewState)
{
    // Held over the comparison, the change and the reset, so that no other state change can slip
    // between them.
    ZQOSEnterLock(hStateLock);
    bool bWasReceiving = IsReceiving();
    bool bWasConnected = IsConnectedOrOpening();
    GPSCONNECTIONMANAGER::SetState(nNewState);
    bool bReceiving = IsReceiving();
    // Only a change into or out of reception resets the data. Going from connected (5) to weak
    // signal (7), or from track play (3) to paused (4), keeps the queue and the fix.
    if (bReceiving != bWasReceiving) {
        // Saving comes before the reset, which clears the position it reads. Going from 5 to 6
        // saves; going from 0 to 5 only resets.
        if (!bReceiving && bWasConnected)
            SaveHotStartValues();
        ResetData();
    }
    ZQOSLeaveLock(hStateLock);
    // The user database's connection is the main thread's: the poll thread only notes the
    // save and asks the main thread for it.
    if (ZQOSGetCurrentThreadId() == nMainThreadId) {
        SaveHotStartIfPending();
    } else if (bHotStartSavePending.load()) {
        // Without a main window nothing is posted, but the flag stays set and ProcessQueuedPackets
        // does the save on its next call.
        if (ZQHWND hMain = ZQGetMainWindow())
            ZQOSPostMessage(hMain, WM_GPS_EVENT, GPS_EVENT_SAVE_HOT_START,
                            LPARAM(ZQOSGetTickCount()));
    }
}

void GPSDRIVER::SaveHotStartIfPending()
{
    // Taking and clearing the flag in one step makes a request save once, whether the posted
    // message or the packet loop gets here first. It is cleared before the save, so a request made
    // during it stays pending.
    if (!bHotStartSavePending.exchange(0))
        return;
    // The values are the poll thread's to change, under the state lock.
    ZQOSEnterLock(hStateLock);
    Cfg.Save();
    ZQOSLeaveLock(hStateLock);
}

// Under the state lock. The fix record is the main thread's: it is read under the buffer
// operation lock, which the main thread holds while the protocols write it.
void GPSDRIVER::SaveHotStartValues()
{
    // The values are copied out so that the lock isn't held over the conversions below. The order
    // is state lock, then buffer operation lock; the reverse could deadlock with a state change.
    ZQOSEnterLock(hBufferLock);
    GPSPOSITION position = Data.Position;
    bool bDated = Data.dwTimeTick != 0 && Data.dwDateTick != 0;
    GPSUTCTIME utc = {Data.nYear,   Data.nMonth,  Data.nDay,        Data.nHour,
                      Data.nMinute, Data.nSecond, Data.nMillisecond};
    ZQOSLeaveLock(hBufferLock);
    if (position.dwTick == 0)
        return; // never a position: the values stored before stay
    double dX = 0, dY = 0, dZ = 0;
    // Latitude and longitude both 0 count as no position; the stored coordinates are then 0 as
    // well.
    if (position.dLatitude != 0 || position.dLongitude != 0)
        GeodeticToEcef(position.dLatitude, position.dLongitude, position.dAltitude, &dX, &dY, &dZ);
    // To the nearest metre on both sides of 0 (a truncation of x + 0.5 would be a metre off
    // for every negative coordinate).
    Cfg.nInitX = int32_t(floor(dX + 0.5));
    Cfg.nInitY = int32_t(floor(dY + 0.5));
    Cfg.nInitZ = int32_t(floor(dZ + 0.5));
    ZQOSCALENDAR now;
    // Unless the receiver gave both time and date since the last reset, the system's clock
    // supplies all the fields.
    if (!bDated && ZQOSSplitTime(ZQOSGetSystemTime(), 0, &now))
        utc = {now.nYear, now.nMonth, now.nDay, now.nHour, now.nMinute, now.nSecond, 0};
    int32_t nTow = 0;
    int16_t nWeek = 0;
    // If the conversion fails, the week and time of week stored earlier stay.
    if (SystemTimeToGpsTime(utc, &nTow, &nWeek)) {
        Cfg.nInitWeek = nWeek;
        Cfg.nInitTow = nTow;
    }
    bHotStartSavePending = 1; // saved on the main thread (SetState)
}

void GPSDRIVER::ResetData()
{
    TraceLog("handle connection lost");
    TraceLog("buffer operation lock (on)");
    ZQOSEnterLock(hBufferLock);
    // Equal indices mean an empty queue: packets of the old stream that were not yet read are
    // dropped and can't fill the cleared record again.
    nReadIndex = 0;
    nWriteIndex = 0;
    FixRing.Clear();
    Data.Reset();
    // The caller may be the poll thread, which must not touch the screens; the flag makes the next
    // ProcessQueuedPackets redraw them.
    bDataReset = 1;
    ZQOSLeaveLock(hBufferLock);
    TraceLog("buffer operation lock (off)");
}

bool GPSDRIVER::ProcessQueuedPackets()
{
    // Before the buffer operation lock: the save takes the state lock, which is never taken
    // inside the buffer operation lock.
    SaveHotStartIfPending();
    ZQOSEnterLock(hBufferLock);
    // The redraw comes before any packet is handled, so the screens show the cleared record before
    // values of the new stream.
    if (bDataReset.exchange(0)) {
        // The display shows the cleared values.
        OnSatellites();
        OnPosition();
        OnTime();
        OnFixState();
        OnStateChanged();
    }
    bool bProcessed = false;
    GPSPROTOCOL* pProtocol = Cfg.GetProtocol();
    // The state is looked at before each packet, so the loop ends as soon as reception does.
    while (IsReceiving() && pProtocol) {
        uint32_t nRead = nReadIndex.load(std::memory_order_relaxed);
        // The acquire load makes the packet's bytes and length, written before the index was
        // advanced, visible here.
        if (nRead == nWriteIndex.load(std::memory_order_acquire))
            break;
        pProtocol->ProcessPacket(aPackets[nRead], anPacketLengths[nRead]);
        // Advanced only after the packet is handled in place, since the poll thread may refill the
        // slot from then on. Slot 15 is followed by slot 0.
        nReadIndex.store((nRead + 1) % GPS_QUEUE_PACKETS, std::memory_order_release);
        bProcessed = true;
    }
    ZQOSLeaveLock(hBufferLock);
    return bProcessed;
}

// ---- Track recording -----------------------------------------------------------------------

void GPSDRIVER::StartTrackRecording(ZQMAPLAYER* pMapView, int nVersion, int nKind)
{
    // The driver writes to one record at a time: the running one must be stopped before another is
    // started.
    ZQASSERT2(!pRecord, "!pRecord", nullptr);
    TraceLog("Start new track recording.");
    pRecord = new TRACKRECORD(pMapView);
    pRecord->bLoaded = 1;
    pRecord->nVersion = nVersion;
    pRecord->nKind = nKind;
    if (theTrackingHooks.pfnAddRecording)
        theTrackingHooks.pfnAddRecording(pRecord);
}

void GPSDRIVER::StopTrackRecording(int bHandOver)
{
    // Without the hook nobody could take the record, so it stays with the driver, which goes on
    // adding points to it.
    if (!theTrackingHooks.pfnFinishRecording)
        return;
    ZQASSERT2(pRecord, "pRecord", nullptr);
    TraceLog("Stopping current track recording.");
    // With bHandOver 0 the finish hook is not called; the driver merely forgets the record and
    // doesn't delete it.
    if (bHandOver)
        theTrackingHooks.pfnFinishRecording(pRecord);
    pRecord = nullptr;
}

// Seconds since 1970 of a UTC calendar time (days from the civil calendar, valid for every
// year of the Gregorian calendar).
static int64_t UtcSeconds(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
{
    // Years are counted from March, which puts the leap day at the end. 1 January 1970 thus falls
    // in year 1969: era 4, year of era 369, day of year 306, day of era 135080, and 4 * 146097 +
    // 135080 - 719468 = 0 days.
    int64_t y = nYear - (nMonth <= 2 ? 1 : 0);
    // Division cuts toward 0; the 399 makes it round down for negative years, so nYearOfEra stays
    // within 0 to 399.
    int64_t nEra = (y >= 0 ? y : y - 399) / 400;
    int64_t nYearOfEra = y - nEra * 400;
    int64_t nDayOfYear = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    int64_t nDays = nEra * 146097 + nDayOfEra - 719468;
    return nDays * 86400 + nHour * 3600 + nMinute * 60 + nSecond;
}

static int StateInteger(const char* szName, int nDefault)
{
    ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
    return pVar ? APPSTATE::IntegerOf(pVar) : nDefault;
}

// Returns true when the fix has moved by at least one map unit, which tells OnPosition to show it.
// A point is recorded on the way when a recording runs and its time is due.
bool GPSDRIVER::TrackPointStep()
{
    GEOCOORD position = ToMapUnits(Data.Position.dLongitude, Data.Position.dLatitude);
    int nNow = GetState();
    bool bReplay = nNow == GPSSTATE_TRACK_PLAY || nNow == GPSSTATE_TRACK_PAUSED;
    // Automatic recording is started through the main screen's script, so it needs that screen;
    // while a track is replayed or paused it is left alone.
    if (StateInteger("vTrackAutoSaveEnable", 0) && !bReplay) {
        if (!pRecord && HasMainScreen()) {
            RunMainScreenScript("sc_track_record_start");
            SetMainScreenVar("vTrackRecordMode", 1);
        } else if (pRecord) {
            pRecord->nSpareFlag = 1;
        }
    }
    // A standing vehicle ends the step here, so repeated positions add no points.
    if (position.gpHorizontal == LastPosition.gpHorizontal &&
        position.gpVertical == LastPosition.gpVertical)
        return false;
    LastPosition = position;
    // A point carries its UTC time, so none is added until the receiver has given both time and
    // date.
    if (pRecord && Data.dwTimeTick && Data.dwDateTick) {
        int64_t nTime =
            UtcSeconds(Data.nYear, Data.nMonth, Data.nDay, Data.nHour, Data.nMinute, Data.nSecond);
        int nElapsed = DATETIME(int32_t(nTime)).Diff(DATETIME(nLastRecordedTime));
        // A difference of -1 is accepted whatever the interval. While a track plays nothing is
        // added, or the replay would be recorded anew.
        if ((nElapsed == -1 || nElapsed >= StateInteger("vTrackGpsSaveInterval", 1)) &&
            nNow != GPSSTATE_TRACK_PLAY) {
            nLastRecordedTime = int32_t(nTime);
            pRecord->AddPoint(position.gpHorizontal, position.gpVertical, DWORD(nTime), 1);
        }
    }
    return true;
}

// ---- Devices, ports and window messages ----------------------------------------------------

void GPSDRIVER::UseDevice(GPSPROTOCOL* pDevice)
{
    // The poll thread must have ended before the protocol is exchanged. The settings are saved
    // before they are overwritten, so that the stored ones are still the user's and RestoreDevice
    // can load them.
    Stop();
    Cfg.Save();
    pDevice->SetDriver(this);
    pDevice->AttachConnection(this);
    Cfg.pProtocol = pDevice;
    Cfg.nPort = 0;
    Cfg.szSimulationFile[0] = 0;
    ResetData();
    // Mode 0 takes the protocol just set, without autodetection.
    Start(0);
}

void GPSDRIVER::RestoreDevice()
{
    // Reads the stored settings back but starts nothing; the connection stays stopped until the
    // caller starts it.
    Stop();
    Cfg.Load();
    ResetData();
}

void GPSDRIVER::OnPortArrival(const char16_t*)
{
    // The port's name is not used: the whole list is read again, provided there is one.
    if (pPortList)
        pPortList->Refresh();
}

void GPSDRIVER::OnPortRemoval(const char16_t*)
{
    if (pPortList)
        pPortList->Refresh();
}

void GPSDRIVER::OnWindowMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_GPS_EVENT) {
        // lParam holds the tick at which the message was posted. The unsigned difference is right
        // across a counter wrap, and a late message is traced but still handled.
        uint32_t nDelay = ZQOSGetTickCount() - uint32_t(lParam);
        if (nDelay > uint32_t(GPS_EVENT_DELAY_LIMIT))
            TraceLog("WARNING! PostMessage delay is over limit [%u ms]", nDelay);
        switch (wParam) {
        case 0:
            OnSatellites();
            break;
        case 1:
            OnPosition();
            break;
        case 2:
            OnTime();
            break;
        case 3:
            OnFixState();
            break;
        case 4:
            OnStateChanged();
            break;
        case GPS_EVENT_SAVE_HOT_START:
            // Often there is nothing left to do, as the packet loop may have saved already.
            SaveHotStartIfPending();
            break;
        default:
            break;
        }
    } else if (nMessage == WM_GPS_THREAD_STUCK) {
        const char16_t* pTitle = theDictionary.Translate("Unrecoverable GPS error");
        ZQSTRING format =
            GetTranslatedFormat("Operating system error: serial port stuck in a system call");
        char16_t aText[512];
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], format.GetChars(), int(wParam));
        ZQOSMessageBox(nullptr, aText, pTitle ? pTitle : u"Unrecoverable GPS error", ZQMB_OK);
        // The poll thread may still be inside the port: nothing may be torn down under it,
        // so the process ends here, without its shut-down.
        fflush(nullptr);
        _exit(1);
    }
}

// ---- The map view's debug tap --------------------------------------------------------------

void GPSDRIVER::PutDebugFix(const MAPDEBUGFIX& fix)
{
    bool bChanged = Data.SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_FIX);
    // Brings the heading into range by one turn: 370 becomes 10, -10 becomes 350. Without a
    // heading the tick isn't touched, so OnPosition can derive one from the positions.
    if (fix.bHeading)
        Data.SetHeading(fix.dHeading >= 360
                            ? fix.dHeading - 360
                            : (fix.dHeading < 0 ? fix.dHeading + 360 : fix.dHeading),
                        true);
    Data.Position.dwTick = fix.nTick;
    Data.Position.dAltitude = GPS_DEBUG_ALTITUDE;
    Data.Position.dLongitude = fix.dLongitude;
    Data.Position.dLatitude = fix.dLatitude;
    Data.Position.hdop.Set(fix.dHdop);
    Data.SetSpeed(fix.dSpeed, true);
    // The fix state is shown before the position, and only when it changed.
    if (bChanged)
        OnFixState();
    OnPosition();
}

// ---- The display driver --------------------------------------------------------------------

GPSDISPLAYDRIVER::GPSDISPLAYDRIVER()
    : nLastFixStatus(-1), nLastFixMode(-1), pSyncToGpsTime(nullptr), bForcedSync(0),
      dwLastSyncTick(0), bDisplayAttached(0)
{
}

void GPSDISPLAYDRIVER::OnSatellites()
{
    // When the update can't begin, it must not be ended either.
    if (!BeginSatelliteUpdate())
        return;
    if (bDisplayAttached)
        ShowSatellites(0);
    EndSatelliteUpdate();
}

void GPSDISPLAYDRIVER::OnPosition()
{
    // A receiver that does not report both speed and heading gets them from the positions.
    if (Data.Position.dwTick && !(Data.dwSpeedTick && Data.dwHeadingTick)) {
        GEOCOORD position = ToMapUnits(Data.Position.dLongitude, Data.Position.dLatitude);
        FixRing.AddFix(position.gpHorizontal, position.gpVertical, Data.Position.dwTick);
        // Speed goes first, as SetHeading tests it. Neither is stamped: the ticks stay 0, so the
        // next position derives them again and a value from the receiver takes over once it comes.
        if (!Data.dwSpeedTick)
            Data.SetSpeed(FixRing.dSpeed, false);
        if (!Data.dwHeadingTick)
            Data.SetHeading(FixRing.dHeading, false);
    }
    // The order of the test matters: TrackPointStep also records, so it may run only with a valid
    // fix. The position is shown only when it moved.
    if (HasValidFix() && TrackPointStep())
        ShowPosition(0);
    char16_t aText[FORMAT_TEXT_CHARS];
    if (bDisplayAttached) {
        ShowHeading(Data.dHeading);
        // The speed is passed in hundredths of a km/h. The small addend makes up for products just
        // below a whole number: 1.15 * 100 comes out as 114.99999999999999 and would be cut to
        // 114.
        FormatSpeed(GetUnitSetting(), int(Data.dSpeed * 100 + 0.0001), aText);
        ShowSpeed(aText);
        ZQSNPrintfW(aText, FORMAT_TEXT_CHARS, u"%5.2lf", Data.Position.hdop.Get());
        ShowHdop(aText);
    }
    ZQSNPrintfW(aText, FORMAT_TEXT_CHARS, u"%4.0lf m", Data.Position.dAltitude);
    ShowAltitude(aText);
    ShowCoordinate(COORD_LONGITUDE);
    ShowCoordinate(COORD_LATITUDE);
}

void GPSDISPLAYDRIVER::ShowCoordinate(int nWhich)
{
    GEOCOORD position = ToMapUnits(Data.Position.dLongitude, Data.Position.dLatitude);
    char16_t aWhole[COORD_TEXT_CHARS], aFirst[COORD_TEXT_CHARS], aSecond[COORD_TEXT_CHARS];
    // FormatPosition returns where the text divides: the characters before that index go into the
    // first part, the rest into the second.
    int nCut = FormatPosition(position, aWhole, nWhich, COORD_TEXT_CHARS);
    ZQSNPrintfW(aFirst, COORD_TEXT_CHARS, u"%s", aWhole);
    aFirst[nCut] = 0;
    ZQSNPrintfW(aSecond, COORD_TEXT_CHARS, u"%s", aWhole + nCut);
    if (nWhich == COORD_LONGITUDE)
        ShowLongitude(aWhole, aFirst, aSecond);
    else
        ShowLatitude(aWhole, aFirst, aSecond);
}

void GPSDISPLAYDRIVER::OnFixState()
{
    // On an early return the last shown values stay as they are, so the change is still noticed at
    // the next call.
    if (!BeginFixStateUpdate())
        return;
    // The last values start at -1, which is no status or mode, so the first call shows both.
    if (Data.nFixStatus != nLastFixStatus) {
        nLastFixStatus = Data.nFixStatus;
        ShowFixStatus(Data.nFixStatus);
    }
    if (Data.nFixMode != nLastFixMode) {
        nLastFixMode = Data.nFixMode;
        ShowFixMode(Data.nFixMode);
    }
    OnTime();
    EndFixStateUpdate();
}

void GPSDISPLAYDRIVER::OnTime()
{
    // Looked up again at each call until the variable exists, then kept.
    if (!pSyncToGpsTime)
        pSyncToGpsTime = APPSTATE::FindVariable("bSyncToGPSTime");
    uint32_t dwNow = ZQOSGetTickCount();
    bool bDue = pSyncToGpsTime && APPSTATE::IntegerOf(pSyncToGpsTime) &&
                dwNow - dwLastSyncTick > uint32_t(GPS_SYNC_INTERVAL);
    // A forced synchronisation needs neither the setting nor the 60 seconds. A round without a
    // valid fix counts too: it clears the request and starts the interval anew.
    if (bForcedSync || bDue) {
        if (HasValidFix())
            SynchroniseClock();
        dwLastSyncTick = dwNow;
        bForcedSync = 0;
    }
    OnClockUpdate();
}

// The receiver's time of day on the receiver's date, or on the system's local date when the
// receiver's year is implausible; moved by "nTimeOffset" seconds. Traced only: setting the
// machine's clock needs privileges the program does not have.
void GPSDISPLAYDRIVER::SynchroniseClock()
{
    int nYear = Data.nYear, nMonth = Data.nMonth, nDay = Data.nDay;
    ZQOSCALENDAR cal;
    // If the system's date can't be had, the receiver's stays in use.
    if ((nYear < GPS_SYNC_FIRST_YEAR || nYear > GPS_SYNC_LAST_YEAR) &&
        ZQOSSplitTime(ZQOSGetSystemTime(), 1, &cal)) {
        nYear = cal.nYear;
        nMonth = cal.nMonth;
        nDay = cal.nDay;
    }
    // Going through seconds lets the offset carry into the date: 23:59:30 with an offset of 3600
    // becomes 00:59:30 of the next day.
    int64_t nTime = UtcSeconds(nYear, nMonth, nDay, Data.nHour, Data.nMinute, Data.nSecond);
    if (ZQUIVAR* pOffset = APPSTATE::FindVariable("nTimeOffset"))
        nTime += APPSTATE::IntegerOf(pOffset);
    if (!ZQOSSplitTime(nTime, 0, &cal))
        return;
    // The offset is in whole seconds, so the receiver's fraction is taken over unchanged.
    LastSync = {cal.nYear,   cal.nMonth,  cal.nDay,         cal.nHour,
                cal.nMinute, cal.nSecond, Data.nMillisecond};
    TraceLog("Sync to GPS time: %0d:%02d:%02d.%04d", cal.nHour, cal.nMinute, cal.nSecond,
             Data.nMillisecond);
}
