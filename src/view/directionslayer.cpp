#include "src/view/directionslayer.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/mapmatcher.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/geodb/roadquery.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "src/sound/soundsystem.h"
#include "src/view/indicatorlights.h"
#include "src/view/routeinfolayer.h"

#include <algorithm>
#include <cmath>

namespace
{
const int MAX_REPLAN_DELAY = 30000; // ms between automatic re-plannings at most
const int REPLAN_FORGET_MS = 5000;  // back on the route this long: the delay starts afresh
const int DEFAULT_STRAP_DISTANCE = 300;
const int UNSNAPPED_ROAD_DISTANCE = 25; // without snapping a fix farther off is off the road
const int REPEAT_WINDOW_MS = 10000;     // the repeat command answers guidance this fresh
const int STREET_NEAR_METRES = 1000;    // nearer, the target street is the manoeuvre's text
const int INTERESTING_METRES = 1000;    // nearer, a live fix's guidance keeps the screen awake
const int ARRIVED_METRES = 30;          // nearer to a reached destination, the drive has arrived
const int TARGET_STREET_CHARS = 36;
const int TEXT_CHARS = FORMAT_TEXT_CHARS;
const int STREET_CHARS = 128;

const CommandTableEntry aDirectionsMembers[] = {
    {"ICON_X", DIRECTIONS_ICON_X},
    {"ICON_Y", DIRECTIONS_ICON_Y},
    {"NUM_X", DIRECTIONS_NUM_X},
    {"NUM_Y", DIRECTIONS_NUM_Y},
    {"CLOSEBYPASS", DIRECTIONS_CLOSEBYPASS},
    {nullptr, -1},
};

// Copies a wide text into a buffer of nOut characters, cut to fit.
void CopyBounded(char16_t* pOut, int nOut, const char16_t* pText)
{
    int n = 0;
    for (; pText && pText[n] && n < nOut - 1; n++)
        pOut[n] = pText[n];
    pOut[n] = 0;
}

int WideLength(const char16_t* p)
{
    int n = 0;
    while (p && p[n])
        n++;
    return n;
}

// The seconds of the day on the program clock: local time moved by "nTimeOffset" seconds.
int ProgramSecondsOfDay()
{
    ZQOSCALENDAR cal{};
    if (!ZQOSSplitTime(ZQOSGetSystemTime(), 1, &cal))
        return 0;
    int nOffset = 0;
    if (ZQUIVAR* pVar = APPSTATE::FindVariable("nTimeOffset"))
        nOffset = pVar->isInteger() ? pVar->GetInteger() : 0;
    int64_t n = int64_t(cal.nHour) * 3600 + cal.nMinute * 60 + cal.nSecond + int64_t(nOffset);
    return int(((n % 86400) + 86400) % 86400);
}

// The value of a distance with one space per unit character beyond the first, so that the
// number keeps its place beside units of any length.
void PaddedDistance(int nMetres, char16_t* pValue, char16_t* pUnit)
{
    FormatDistance(nMetres, pValue, pUnit, DISTANCE_NUMBER_ONLY);
    int nPad = WideLength(pUnit) - 1;
    int n = WideLength(pValue);
    for (; nPad > 0 && n < TEXT_CHARS - 1; nPad--)
        pValue[n++] = u' ';
    pValue[n] = 0;
}
} // namespace

OVERSPEED JudgeSpeed(int nSpeed, int nLimit, int nRawLimit, int nBorder, int nAdd, int nAddKind,
                     int nAdd2, int nAddKind2, int nRewarnBelow)
{
    OVERSPEED o;
    if (nRawLimit == 0)
        return o;
    bool bFirst = nRawLimit < nBorder;
    int nAddition = bFirst ? nAdd : nAdd2;
    bool bPercent = (bFirst ? nAddKind : nAddKind2) == 0;
    int64_t nThreshold =
        bPercent ? (int64_t(nAddition) + 100) * nLimit / 100 : int64_t(nLimit) + nAddition;
    o.bOver = nThreshold < nSpeed;
    o.bStillOver = nThreshold - nRewarnBelow < nSpeed;
    o.bAbove = nLimit < nSpeed;
    return o;
}

int KeptRoadDistance(int nDistance, bool bSnap, int nStrapLimit)
{
    int nLimit = bSnap ? nStrapLimit : UNSNAPPED_ROAD_DISTANCE;
    return nDistance >= 0 && nDistance <= nLimit ? nDistance : -1;
}

int NextReplanDelay(int nDelay, int nStep)
{
    int64_t n = nDelay == 0 ? nStep : int64_t(nStep) + nDelay + 1000;
    return int(std::min<int64_t>(n, MAX_REPLAN_DELAY));
}

int VoiceGrace(int nLength)
{
    return std::min(nLength / 10, 25);
}

bool VoiceConsidered(int nLength, int nDistance)
{
    int nGrace = VoiceGrace(nLength);
    return nGrace < 5 || nDistance <= nLength - nGrace;
}

void ChooseTargetStreet(int nDistance, int* pChoice, const char16_t* pText,
                        const char16_t* pRoadName, char16_t* pOut, int nOut)
{
    if (nDistance <= STREET_NEAR_METRES)
        *pChoice = 1;
    if (*pChoice == 0 && pRoadName && pRoadName[0] && nOut > 3) {
        pOut[0] = u'\u2022';
        pOut[1] = u' ';
        CopyBounded(pOut + 2, nOut - 2, pRoadName);
    } else {
        CopyBounded(pOut, nOut, pText);
    }
    for (int i = 0; pOut[i]; i++)
        if (pOut[i] == u',') {
            pOut[i] = 0;
            break;
        }
}

DirectionsLayer::DirectionsLayer(ZQUISCREEN* pOwnerScreen, ALGORITHM* pController,
                                 GUIDANCEHOST* pGuidanceHost)
    : pAlgorithm(pController), pHost(pGuidanceHost), pIconSprite(new ZQUISPRITE("$diriconbig.spr")),
      pExitSprite(new ZQUISPRITE("$exitnums.spr"))
{
    pScreen = pOwnerScreen;
    pLayer = this;
    GpsStatus.nViewRecord = 0;
    SimStatus.nViewRecord = 1;
    if (IsDoubleResolution()) {
        nIconX = 6;
        nIconY = 2;
        nNumX = 22;
        nNumY = 18;
    }
    if (theSysIni)
        bUseLightApi = theSysIni->GetInt(0, "UseLightAPI", nullptr, 0, 0);
}

DirectionsLayer::~DirectionsLayer()
{
    delete pIconSprite;
    delete pExitSprite;
}

ZQUIVAR* DirectionsLayer::ScreenVar(const char* szName) const
{
    ZQUIVAR* pVar = pScreen ? pScreen->FindVar(szName) : nullptr;
    return pVar ? pVar : APPSTATE::FindVariable(szName);
}

int DirectionsLayer::ScreenInteger(const char* szName, int nDefault) const
{
    ZQUIVAR* pVar = ScreenVar(szName);
    return pVar && pVar->isInteger() ? pVar->GetInteger() : nDefault;
}

ZQUISCRIPT* DirectionsLayer::Script(const char* szName) const
{
    return pScreen ? pScreen->FindScript(szName) : nullptr;
}

ZQUI_VECTOR_TEXT* DirectionsLayer::Text(const char* szName, bool bRequired,
                                        const char* szFatal) const
{
    auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen ? pScreen->FindWidget(szName) : nullptr);
    if (!p && bRequired)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"widget != NULL", szFatal ? szFatal : szName,
                       szName);
    return p;
}

void DirectionsLayer::SetText(const char* szName, const char16_t* pText, bool bRequired,
                              const char* szFatal)
{
    if (ZQUI_VECTOR_TEXT* p = Text(szName, bRequired, szFatal)) {
        p->SetTextW(pText ? pText : u"");
        p->ContentChanged();
    }
}

void DirectionsLayer::SetTextKey(const char* szName, const char* szKey, bool bRequired,
                                 const char* szFatal)
{
    if (ZQUI_VECTOR_TEXT* p = Text(szName, bRequired, szFatal)) {
        p->SetText(szKey);
        p->ContentChanged();
    }
}

void DirectionsLayer::ShowWidget(const char* szName, bool bShow)
{
    auto* p = dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen ? pScreen->FindWidget(szName) : nullptr);
    if (p)
        p->SetVisible(bShow ? 1 : 0);
}

void DirectionsLayer::RunNamedScript(const char* szVar)
{
    ZQUIVAR* pVar = ScreenVar(szVar);
    if (pVar && pVar->isObject())
        if (auto* pScript = dynamic_cast<ZQUISCRIPT*>(pVar->oValue))
            pScript->Run(nullptr, 0);
}

void DirectionsLayer::Say(int nHow, const char* szName)
{
    if (pfnSound)
        pfnSound(pSoundContext, nHow, szName);
    if (!theSoundSystem)
        return;
    switch (nHow) {
    case SAY_QUEUE:
        theSoundSystem->QueueVoice(szName, nullptr);
        break;
    case SAY_ALERT:
        theSoundSystem->PlayAlert(szName);
        break;
    case SAY_NOW:
        theSoundSystem->PlayVoiceNow(szName);
        break;
    case SAY_SOUND:
        theSoundSystem->PlaySound(szName);
        break;
    case SAY_DROP:
        theSoundSystem->ClearVoiceQueue(0);
        break;
    default:
        theSoundSystem->ClearVoiceQueue(1);
        break;
    }
}

NAVSTATUS* DirectionsLayer::GetNavRecord(int nMode)
{
    bool bGps = nMode == DIRMODE_GPS || nMode == DIRMODE_BACKGROUND || nMode == DIRMODE_GPS_SIM ||
                nMode == DIRMODE_TRACK;
    return bGps ? &GpsStatus : &SimStatus;
}

int DirectionsLayer::IsVoiceOn()
{
    ZQUIVAR* pVoiceOn = ScreenVar("bNavVoice");
    return !(pVoiceOn && pVoiceOn->isInteger() && pVoiceOn->GetInteger() == 0);
}

void DirectionsLayer::SetCockpitControls(int nValue)
{
    ZQUIVAR* pVar = ScreenVar("vShowNavCockpitControls");
    if (!pVar || (pVar->isInteger() && pVar->GetInteger() == nValue))
        return;
    pVar->SetInteger(nValue);
    RunNamedScript("vUpdateCockpitFieldScript");
}

void DirectionsLayer::SetLights(int a, int b, int c)
{
    anLights[0] = a;
    anLights[1] = b;
    // The status lights blink the pair, the faster the higher the third value (the
    // manoeuvre's approach, 0 far, 100 at it).
    if (bUseLightApi) {
        theIndicatorLights.StartThread();
        theIndicatorLights.SetLevels(a, b, c);
    }
}

void DirectionsLayer::ResetLights()
{
    if (GetDebugOptions()->show_lights || bUseLightApi)
        SetLights(0, 0, 0);
}

static bool IsBackground(int nMode)
{
    return nMode == DIRMODE_BACKGROUND || nMode == DIRMODE_GPS_SIM;
}

static bool IsSimulated(int nMode)
{
    return nMode == DIRMODE_SIM || nMode == DIRMODE_SIM2 || nMode == DIRMODE_SIM_ARG;
}

void DirectionsLayer::OnPosition(int nMode, int bHasPosition, int32_t x, int32_t y, double fSpeed,
                                 double fHeading)
{
    ZQASSERT(nMode != DIRMODE_NONE);
    bool bKeepDirections = false;
    char16_t szDistance[TEXT_CHARS] = {}, szTarget[STREET_CHARS] = {}, szActual[STREET_CHARS] = {};
    int nDistance = 0;
    NAVSTATUS* pRec = GetNavRecord(nMode);
    bool bBackground = IsBackground(nMode);
    bool bSimulated = IsSimulated(nMode);
    bool bGpsMode = nMode == DIRMODE_GPS || nMode == DIRMODE_BACKGROUND ||
                    nMode == DIRMODE_GPS_SIM || nMode == DIRMODE_TRACK;
    // While the demo drive runs its record is the one the screen shows.
    bSimulationShown = theState ? theState->bSimulationActive : (bSimulated ? 1 : 0);
    if (pAlgorithm)
        pAlgorithm->itiner->bSimulationShown = bSimulationShown;
    if (bHasPosition && pAlgorithm) {
        if (bGpsMode)
            pAlgorithm->pStrap->pMatcher->Update(nMode == DIRMODE_TRACK ? 1 : 0);
        pRec->bHasPosition = 1;
        pRec->x = x;
        pRec->y = y;
        pRec->fHeading = fHeading;
        pRec->fSpeed = pRec->fFixSpeed = fSpeed;
        pRec->nSpeedLimit = pRec->bLimitKmh = 0;
        pRec->nFile = -1;
        pRec->nRoadId = 0;
        UpdateGuidance(nMode, fSpeed, x, y, szDistance, szTarget, szActual, &nDistance);
        ZQLAYER::Invalidate();
        // The demo drive counts down from its own place on the route, a fix from the
        // vehicle's.
        if (!bBackground && bCockpit && pAlgorithm->HasRoute()) {
            int nLeft = pAlgorithm->itiner->GetRemainingDistance(-1, bSimulated);
            bool bArrived = Arrived(bSimulated, nLeft);
            FillNavFields(bArrived ? 0 : pAlgorithm->itiner->GetRemainingTime(-1, bSimulated),
                          bArrived ? 0 : nLeft, bSimulated);
            if (bArrived) {
                nDistance = 0;
                ShowArrival(szDistance, szTarget);
            }
        } else if (!bBackground && bCockpit)
            FillNavFields(0, -1);
        if (!bBackground)
            SetCockpitControls(pRec->bOnRoute);
    } else {
        // A demo drive the user's move of the map ended leaves no vehicle on the map, but the
        // directions where its car stood stay for the way back to it.
        bKeepDirections = bSimulated && pHost && pHost->IsDemoDriveLeft();
        pRec->nFile = -1;
        pRec->nRoadId = 0;
        pRec->nManeuverDistance = pRec->nManeuverDistanceCm = -1;
        pRec->bHasPosition = 0;
        pRec->fSpeed = pRec->fFixSpeed = 0;
        pRec->nSpeedLimit = pRec->bLimitKmh = 0;
        nRoadDistance = -1;
        nEntry = nManeuver = -1;
        ResetLights();
        if (!bBackground && !bKeepDirections) {
            ZQLAYER::Invalidate();
            nIcon = nExit = -1;
            nEntryValue = 0;
            // A route planned without a fix (from where the map stood) is still a route: the
            // cockpit gives its length, its time and its first manoeuvre from its start; a
            // fix lost on the way, or a demo drive that ended, leaves the rest from the last
            // place on it.
            // A demo drive that a move of the map ended keeps its place on the route for the
            // way back to it, and one that arrived says so.
            if (bCockpit && pAlgorithm && pAlgorithm->HasRoute() &&
                pAlgorithm->itiner->GetRecordCount() > 0) {
                ITINER* it = pAlgorithm->itiner;
                int nOffset;
                int bFrom = it->GetProgress(0, &nOffset) < 0 && it->GetProgress(1, &nOffset) >= 0;
                if (!bFrom && it->GetProgress(0, &nOffset) < 0)
                    nDistance = std::max(ShowRouteStart(szDistance, szTarget), 0);
                int nLeft = it->GetRemainingDistance(-1, bFrom);
                bool bArrived = bFrom && Arrived(1, nLeft);
                FillNavFields(bArrived ? 0 : it->GetRemainingTime(-1, bFrom), bArrived ? 0 : nLeft,
                              bFrom);
                if (bArrived)
                    ShowArrival(szDistance, szTarget);
            } else if (bCockpit) {
                FillNavFields(0, 0, bSimulated);
            }
            SetCockpitControls(0);
        }
    }
    if (!bBackground && bCockpit && !bKeepDirections)
        ShowGuidanceTexts(nMode, szDistance, szTarget, szActual, nDistance);
    // The demo drive slows down toward the manoeuvre; the main screen's guide-distance bar
    // follows the distance to it.
    if (!bBackground && pHost && !bKeepDirections)
        pHost->OnManeuverDistance(nDistance, bSimulated);
    if (nMode != DIRMODE_TRACK && !(bBackground && !bHasPosition)) {
        UpdateSpeedLimit(nMode, bHasPosition);
        CheckSpeedCamera(nMode, bHasPosition);
    }
    // The map view draws the vehicle from the record of the position shown, and the raw fix.
    PublishNavStatus(*pRec, true);
    MAPVIEWSTATE& view = GetMapViewState();
    if (theState) {
        view.bSecondRecord = theState->bSimulationActive;
        view.bGpsPositionValid = theState->bGpsFixValid;
        view.bGpsPositionKnown = theState->bGpsFixSeen;
        view.gcGpsPosition = theState->ptGpsPosition;
    }
}

void CopyToViewRecord(const NAVSTATUS& rec, MAPVIEWRECORD* pOut, bool bRoadSegments)
{
    pOut->nFileId = rec.nFile;
    if (bRoadSegments) {
        pOut->nRoadSegments = 0;
        valuelistof<ROADSEGREF>* pList = rec.nFile >= 0 && rec.nRoadId != 0 && theGeoDB
                                             ? theGeoDB->GetRoadSegments(rec.nFile, rec.nRoadId)
                                             : nullptr;
        for (int i = 0; pList && i < pList->GetCount() && i < MAPVIEW_ROAD_SEGMENTS; i++)
            pOut->anRoadSegments[pOut->nRoadSegments++] = (*pList)[i].nSegmentId;
        delete pList;
    }
    pOut->bPositionValid = rec.bHasPosition;
    pOut->gcPosition = ZQPOINT{rec.x, rec.y};
    pOut->dHeading = rec.fHeading;
    pOut->dSpeed = rec.fSpeed;
    pOut->bNotBothWays = rec.bRoadFlag;
    pOut->bNextManeuver = rec.nManeuverDistance >= 0;
    pOut->nNextManeuverDistance = rec.nManeuverDistance;
    pOut->nNextManeuverDistanceCm = rec.nManeuverDistanceCm;
    // A turn of the route (kind 1) shows its arrow; the view's references are the ones the
    // turn's geometry is taken from.
    for (int i = 0; i < 2; i++) {
        const ITINERVIEW& v = rec.aViews[i];
        MAPTURNRECORD& t = pOut->aTurns[i];
        t.nState = v.nKind == 1 ? 1 : 0;
        t.nDistance = v.nValue;
        t.gcPosition = ZQPOINT{v.gcPos.gpHorizontal, v.gcPos.gpVertical};
        t.nFile = v.nFileId;
        t.nJunction = uint32_t(v.nJunctionId);
        t.nSegment = uint32_t(v.nSegmentId);
    }
}

void PublishNavStatus(const NAVSTATUS& rec, bool bRoadSegments)
{
    if (rec.nViewRecord == 0 || rec.nViewRecord == 1)
        CopyToViewRecord(rec, &GetMapViewState().aRecords[rec.nViewRecord], bRoadSegments);
}

void DirectionsLayer::ShowGuidanceTexts(int nMode, const char16_t* pDistance,
                                        const char16_t* pTarget, const char16_t* pActual,
                                        int nDistance)
{
    (void)nDistance;
    SetText("txt_direction_distance", pDistance);
    if (Text("txt_time_to_near_maneuver", false, nullptr)) {
        const NAVSTATUS& shown = bSimulationShown ? SimStatus : GpsStatus;
        const NAVSTATUS* pRec = GetNavRecord(nMode);
        char16_t szTime[TEXT_CHARS] = u"--";
        if (shown.fSpeed > 1.0 && pRec->nManeuverDistance >= 0)
            FormatTimeSpan(int(pRec->nManeuverDistance * 3600.0 / (shown.fSpeed * 1000)), szTime);
        SetText("txt_time_to_near_maneuver", szTime);
    }
    char16_t szShort[STREET_CHARS];
    CopyBounded(szShort, STREET_CHARS, pTarget);
    if (WideLength(szShort) > TARGET_STREET_CHARS)
        EllipsizeText(szShort, TARGET_STREET_CHARS);
    SetText("txt_direction_targetstreet", szShort);
    SetText("txt_direction_actualstreet", pActual);
    RunNamedScript("vRouteCalcFinishedCallback");
}

// The distance to a manoeuvre with its unit (TEXT_CHARS): a number alone would leave the driver
// guessing between metres and kilometres.
static void DistanceWithUnit(int nMetres, char16_t* pDistance)
{
    char16_t szUnit[TEXT_CHARS];
    FormatDistance(nMetres, pDistance, szUnit, DISTANCE_NUMBER_ONLY);
    int nLength = WideLength(pDistance);
    if (szUnit[0] && nLength + 1 + WideLength(szUnit) < TEXT_CHARS) {
        pDistance[nLength] = u' ';
        CopyBounded(pDistance + nLength + 1, TEXT_CHARS - nLength - 1, szUnit);
    }
}

void DirectionsLayer::UpdateGuidance(int nMode, double fSpeed, int32_t x, int32_t y,
                                     char16_t* pDistance, char16_t* pTarget, char16_t* pActual,
                                     int* pDistanceOut)
{
    ZQASSERT(nMode != DIRMODE_NONE);
    ITINER* it = pAlgorithm->itiner;
    NAVSTATUS* pRec = GetNavRecord(nMode);
    pDistance[0] = pTarget[0] = pActual[0] = 0;
    *pDistanceOut = 0;
    bool bSimulated = IsSimulated(nMode);
    bool bSnap = bSimulated || ScreenInteger("vGPSPositionToRoad", 1) == 1;
    if (!IsBackground(nMode)) {
        nIcon = nExit = -1;
        nEntryValue = 0;
        pRec->aViews[0].nKind = pRec->aViews[1].nKind = 0;
    }
    nEntry = nManeuver = -1;
    int nStrapLimit = ScreenInteger("vcf_nMaxStrapDistance", DEFAULT_STRAP_DISTANCE);
    if (bSimulated) {
        // A simulated vehicle drives the route itself: it is placed on it by geometry, and it
        // neither reaches waypoints nor leaves the route.
        nRoadDistance = -1;
        if (pAlgorithm->HasRoute() && it->GetRecordCount() > 0)
            nEntry = it->MatchPositionToRoute(x, y, 1, &Stat);
        if (nEntry >= 0) {
            nRoadDistance = Stat.nRouteDistance; // how far the step lies from the route
            // The demo drive's road, as a fix's: its name, its limit, its flag.
            if (theGeoDB) {
                HELD<AREA> area(theGeoDB,
                                theGeoDB->GetArea(Stat.nFileId, DWORD(Stat.nSegmentId) >> 16));
                const SEGMENT* pSeg =
                    area ? area->GetSegment(int(Stat.nSegmentId & 0xFFFF)) : nullptr;
                if (pSeg && pSeg->pRule)
                    TakeRoad(pRec, pSeg, pActual);
            }
        }
    } else {
        int nProbe = pAlgorithm->pStrap->pMatcher->GetMatch(&Stat, &fMatchProb, &bMatchFrozen);
        // A match too far from the fix is no match: the vehicle is off the road. Without
        // snapping the shown position is the fix, so only a near road counts.
        nRoadDistance = KeptRoadDistance(nProbe, bSnap, nStrapLimit);
    }

    // The power rules keep the screen lit while guidance matters: always for a drive that is
    // not the live fix (a simulation, a replay, a background position); for the live fix only
    // near its manoeuvre, which is decided below once the route position is known.
    if (pHost)
        pHost->SetInterestingTimes(nMode != DIRMODE_GPS);

    if (!bSimulated && nRoadDistance < 0) {
        pRec->bOnRoute = 0;
        if (theState)
            theState->bOnRoute = 0;
        pRec->nManeuverDistance = pRec->nManeuverDistanceCm = -1;
        ResetLights();
        pRec->xMatched = x;
        pRec->yMatched = y;
        if (nMode == DIRMODE_TRACK)
            return;
        pAlgorithm->StartingPoint.nSegmentId = 0;
        CheckOffRoute(0, 0);
        return;
    }

    if (!bSimulated) {
        GEOCOORD gcFix(x, y);
        GEOCOORD gcState =
            theState ? GEOCOORD(theState->ptStartPosition.x, theState->ptStartPosition.y) : gcFix;
        if (theGeoDB) {
            HELD<AREA> area(theGeoDB,
                            theGeoDB->GetArea(Stat.nFileId, DWORD(Stat.nSegmentId) >> 16));
            const SEGMENT* pSeg = area ? area->GetSegment(int(Stat.nSegmentId & 0xFFFF)) : nullptr;
            // The point on the road: the shown position when snapping.
            int32_t nLength = 0;
            GEOCOORD p;
            double fAngle = 0;
            theGeoDB->GetPointOnSegment(Stat.nFileId, DWORD(Stat.nJunctionA),
                                        DWORD(Stat.nSegmentId), 0, &nLength, &p, 0, &fAngle, 1);
            int32_t nAt = std::max(0, std::min(Stat.nOffsetCm, nLength));
            theGeoDB->GetPointOnSegment(Stat.nFileId, DWORD(Stat.nJunctionA),
                                        DWORD(Stat.nSegmentId), nAt, nullptr, &p, 0, &fAngle, 1);
            pRec->xMatched = p.gpHorizontal;
            pRec->yMatched = p.gpVertical;
            if (bSnap) {
                pRec->x = p.gpHorizontal;
                pRec->y = p.gpVertical;
                double fHeading = fAngle * (-180.0 / M_PI) + 90;
                if (Stat.nDirection < 0)
                    fHeading += 180;
                while (fHeading > 180)
                    fHeading -= 360;
                while (fHeading <= -180)
                    fHeading += 360;
                pRec->fHeading = fHeading;
            }
            if (pSeg && pSeg->pRule) {
                // The speed ratio learns only from a moving vehicle on a road with a speed.
                if (!bMatchFrozen && pSeg->pRule->Num_SpeedLimit > 0)
                    pAlgorithm->SpeedRatio.Update(fSpeed / pSeg->pRule->Num_SpeedLimit);
                TakeRoad(pRec, pSeg, pActual);
            }
        }
        STARTINGPOINT& sp = pAlgorithm->StartingPoint;
        sp.nFileId = Stat.nFileId;
        sp.nSegmentId = Stat.nSegmentId;
        sp.nJuncId = Stat.nJunctionA;
        sp.nJuncId2 = Stat.nJunctionB;
        sp.nDistOnSegment = Stat.nOffset;
        sp.nDirectionOnLastSegment = Stat.bDirectionKnown ? Stat.nDirection : 0;
        sp.gc_FixPos = gcFix;
        sp.gc_StatePos = gcState;
        if (pAlgorithm->HasRoute())
            pAlgorithm->MarkReachedWaypoints(gcFix, gcState);
        if (pAlgorithm->HasRoute() && it->GetRecordCount() > 0 && nMode != DIRMODE_TRACK)
            nEntry = it->UpdateFromMatchedPosition(0, &Stat);
    }

    pRec->bOnRoute = nEntry >= 0;
    if (!bSimulated && theState)
        theState->bOnRoute = nEntry >= 0;
    if (nEntry < 0) {
        pRec->nManeuverDistance = pRec->nManeuverDistanceCm = -1;
        ResetLights();
    } else {
        nManeuver = NextManeuverEntry(nEntry);
        int D = Stat.nManeuverDistance;
        if (nMode == DIRMODE_GPS || nMode == DIRMODE_BACKGROUND || nMode == DIRMODE_SIM)
            UpdateVoice(nMode, fSpeed);
        // The indicator lights of the manoeuvre from the light table: its two lights, blinking
        // faster the nearer it is.
        if (GetDebugOptions()->show_lights || bUseLightApi) {
            LIGHTSTATE light;
            light.nRuleLine = nManeuver >= 0 ? it->lDesc[nManeuver]->nRule : -1;
            light.nDistance = D;
            it->itinerConfig.GetLightState(&light);
            SetLights(light.nFirstLight, light.nSecondLight,
                      light.nFirstLight || light.nSecondLight ? light.nPercent : 0);
        }
        if (pHost && nMode == DIRMODE_GPS)
            pHost->SetInterestingTimes(D <= INTERESTING_METRES);
        const ITINERDESC* pDesc = nManeuver >= 0 ? it->lDesc[nManeuver] : nullptr;
        if (pDesc && (nMode == DIRMODE_GPS || IsSimulated(nMode))) {
            nIcon = pDesc->nTurnIcon;
            nExit = pDesc->nExit;
            nEntryValue = Stat.nRecord;
            it->GetEntryView(&pRec->aViews[0], nManeuver, D);
            int nAfter = NextManeuverEntry(nManeuver);
            if (nAfter >= 0)
                it->GetEntryView(&pRec->aViews[1], nAfter, D + it->lDesc[nAfter]->nLength);
        }
        DistanceWithUnit(D, pDistance);
        pRec->nManeuverDistance = D;
        pRec->nManeuverDistanceCm = D < 0 ? -1 : Stat.nManeuverDistanceCm;
        *pDistanceOut = D;
        if (pDesc) {
            // Far from the manoeuvre, while the vehicle is not yet on the road it leads to, the
            // target street names that road; near it, the manoeuvre's own text.
            nStreetChoice = pRec->bStreetChoice;
            if (D > STREET_NEAR_METRES) {
                int nSame = pRec->nFile >= 0
                                ? it->IsOnEntryRoad(nManeuver, pRec->nFile, DWORD(pRec->nRoadId))
                                : -1;
                if (nSame >= 0)
                    nStreetChoice = nSame;
            }
            ChooseTargetStreet(D, &nStreetChoice, pDesc->pName, it->GetEntryRoadName(nManeuver),
                               pTarget, STREET_CHARS);
            pRec->bStreetChoice = nStreetChoice;
        }
        // A via point behind the vehicle: its leg goes, and the position is taken again on
        // what is left of the route.
        const FINDPATHRESULT& r = pAlgorithm->result;
        if (!bSimulated && nMode != DIRMODE_TRACK && pAlgorithm->HasRoute() &&
            r.lWaypoints.GetCount() > 2 && Stat.nRecord >= 0 &&
            Stat.nRecord < it->GetRecordCount() &&
            it->IsLegEnd(0, nEntry, it->lList[Stat.nRecord].nResultEntry)) {
            int nBefore = r.lWaypoints.GetCount();
            pAlgorithm->RemovePassedWaypoints(1, 0, 0, 0);
            if (r.lWaypoints.GetCount() < nBefore) {
                UpdateGuidance(nMode, fSpeed, x, y, pDistance, pTarget, pActual, pDistanceOut);
                // The trip list, the route buttons and the map follow the shorter route.
                if (pHost)
                    pHost->OnRouteChanged();
                else if (ZQUISCRIPT* pScript = Script("common_routechanged"))
                    pScript->Run(nullptr, 0);
                return;
            }
        }
    }
    if (!bSimulated && nMode != DIRMODE_TRACK)
        CheckOffRoute(nEntry >= 0, nRoadDistance >= 0 && nRoadDistance < nStrapLimit);
}

void DirectionsLayer::TakeRoad(NAVSTATUS* pRec, const SEGMENT* pSeg, char16_t* pActual)
{
    BYTE nFlags = pSeg->pRule->nFlags;
    pRec->bRoadFlag = (nFlags & (SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD)) ==
                              (SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD)
                          ? 0
                          : 1;
    pRec->nFile = Stat.nFileId;
    pRec->nRoadId = pSeg->nRoadId;
    // Limits of our maps are stated in km/h.
    pRec->bLimitKmh = 1;
    pRec->nSpeedLimit = (nFlags & SEGFLAG_LIMIT_IS_REAL) ? pSeg->pRule->nSpeedLimitOriginal : 0;
    if (pSeg->nRoadId != 0) {
        if (char16_t* pName = pAlgorithm->itiner->GetRoadName(Stat.nFileId, pSeg->nRoadId)) {
            CopyBounded(pActual, STREET_CHARS, pName);
            ZQFree(pName);
        }
    }
}

// At the destination: the demo drive at the end of its route, a live drive once the
// destination was reached (within the last metres, where "you have reached your destination"
// is said).
bool DirectionsLayer::Arrived(int bSimulated, int nLeft) const
{
    if (!pAlgorithm || !pAlgorithm->HasStartAndEnd())
        return false;
    if (bSimulated)
        return nLeft == 0 || (pHost && pHost->DemoDriveArrived());
    const listof<WAYPOINT>& wp = pAlgorithm->result.lWaypoints;
    return wp.GetCount() >= 2 && wp[wp.GetCount() - 1]->bReached && nLeft <= ARRIVED_METRES;
}

// The manoeuvre band says that the destination is reached, with no distance to a manoeuvre.
void DirectionsLayer::ShowArrival(char16_t* pDistance, char16_t* pTarget)
{
    pDistance[0] = 0;
    CopyBounded(pTarget, STREET_CHARS, theDictionary.Translate("dest_reached"));
}

int DirectionsLayer::ShowRouteStart(char16_t* pDistance, char16_t* pTarget)
{
    ITINER* it = pAlgorithm->itiner;
    // The first manoeuvre ahead of the start (the one onto the first road is behind it): it
    // lies at the end of the record before its own first one, as far from the start as the
    // route drives up to there.
    int nNext = -1, D = 0;
    for (int k = NextManeuverEntry(-1); k >= 0 && nNext < 0; k = NextManeuverEntry(k)) {
        int nBefore = std::min(it->lDesc[k]->first_list_index, it->GetRecordCount()) - 1;
        D = nBefore >= 0 ? it->lList[nBefore].nCumLength : 0;
        if (D > 0)
            nNext = k;
    }
    if (nNext < 0)
        return -1;
    const ITINERDESC* pDesc = it->lDesc[nNext];
    nIcon = pDesc->nTurnIcon;
    nExit = pDesc->nExit;
    DistanceWithUnit(D, pDistance);
    int nChoice = 1;
    ChooseTargetStreet(D, &nChoice, pDesc->pName, it->GetEntryRoadName(nNext), pTarget,
                       STREET_CHARS);
    return D;
}

int DirectionsLayer::NextManeuverEntry(int nFrom) const
{
    const ITINER* it = pAlgorithm->itiner;
    for (int k = nFrom + 1; k < it->lDesc.GetCount(); k++) {
        int nType = it->lDesc[k]->nType;
        if (nType != ITINERDESC_NOTICE && nType != ITINERDESC_CHANGE)
            return k;
    }
    return -1;
}

void DirectionsLayer::ResetVoice(VOCALSTATE* pState, int nDesc) const
{
    pState->nRule = pAlgorithm->itiner->lDesc[nDesc]->nRule;
    pState->nLastEntry = -2;
    for (int32_t& v : pState->nVariables)
        v = 0;
}

void DirectionsLayer::UpdateVoice(int nMode, double fSpeed)
{
    ITINER* it = pAlgorithm->itiner;
    dwLastGuidanceTick = ZQOSGetTickCount();
    if (nManeuver < 0)
        return;
    const ITINERDESC* pDesc = it->lDesc[nManeuver];
    // A new manoeuvre, a new itinerary, or a demo drive that starts again: the voice state
    // starts afresh.
    bool bSimStart = nMode == DIRMODE_SIM && it->bSimulating;
    if (nManeuver != nVoiceEntry || it->nGeneration != nVoiceGeneration || bSimStart) {
        bool bNewItinerary = it->nGeneration != nVoiceGeneration;
        if (nMode == DIRMODE_SIM)
            it->bSimulating = 0;
        // What is still queued belongs to the manoeuvre behind the vehicle; only a
        // roundabout's exit follows on from the prompts of its entry. The word being spoken
        // ends: a prompt cut in the middle of a word sounds like a fault.
        if (!bNewItinerary && it->IsNotRoundaboutExit(pDesc))
            Say(SAY_DROP, nullptr);
        nVoiceEntry = nManeuver;
        nVoiceGeneration = it->nGeneration;
        ResetVoice(&Voice, nManeuver);
    }
    if (pDesc->nRule < 0)
        return;
    int nSilence = theSoundSystem ? theSoundSystem->GetTimeSinceVoice() : -1;
    if (nSilence > 0)
        nSilence = int(int64_t(nSilence) * ScreenInteger("vcf_nVoiceRarity", 100) / 100);
    int nDistance = Stat.nManeuverDistance;
    Voice.nDistance = nDistance;
    Voice.nSpeed = int(fSpeed);
    Voice.nSilence = nSilence;
    Voice.nExitNum = pDesc->nExit;
    Voice.nCrossingNum = Stat.nCrossings;
    Voice.nCrossingDist = Stat.nCrossStretch;
    Voice.bThenMode = 0;
    Voice.nThenId = -1;
    if (!IsVoiceOn())
        return;
    // Near the start of a long stretch nothing is said yet: the vehicle may still be turning
    // onto it.
    if (!VoiceConsidered(pDesc->nLength, nDistance))
        return;
    valuelistof<const char*> lSamples;
    it->itinerConfig.ProcessVocalState(lSamples, &Voice, &Next);
    if (lSamples.GetCount() == 0)
        return;
    // A spoken instruction is activity: the backlight's quiet count starts again.
    if (pHost)
        pHost->OnSomethingToSee();
    ZQUIVAR* pDing = ScreenVar("nDingDing");
    int nDing = pDing && pDing->isInteger() ? pDing->GetInteger() : 0;
    if (nDing == 1)
        Say(SAY_QUEUE, "!nav_ding");
    else if (nDing == 2)
        Say(SAY_QUEUE, "!nav_dingding");
    for (int i = 0; i < lSamples.GetCount(); i++)
        if (lSamples[i] && lSamples[i][0])
            Say(SAY_QUEUE, lSamples[i]);
    if (pfnSaid)
        pfnSaid(pSaidContext, lSamples);
}

void DirectionsLayer::SayNextInstruction()
{
    ITINER* it = pAlgorithm ? pAlgorithm->itiner : nullptr;
    uint32_t nAge = ZQOSGetTickCount() - dwLastGuidanceTick;
    if (!it || nVoiceEntry < 0 || dwLastGuidanceTick == 0 || nAge > uint32_t(REPEAT_WINDOW_MS) ||
        nVoiceEntry >= it->lDesc.GetCount() || it->nGeneration != nVoiceGeneration ||
        it->lDesc[nVoiceEntry]->nRule < 0) {
        Say(SAY_SOUND, "!invalid");
        return;
    }
    Say(SAY_CLEAR, nullptr);
    VOCALSTATE fresh;
    ResetVoice(&fresh, nVoiceEntry);
    fresh.nSilence = 1000;
    fresh.nDistance = Voice.nDistance;
    fresh.nSpeed = Voice.nSpeed;
    fresh.nExitNum = Voice.nExitNum;
    fresh.nCrossingNum = Voice.nCrossingNum;
    fresh.nCrossingDist = Voice.nCrossingDist;
    fresh.bThenMode = 0;
    fresh.nThenId = -1;
    valuelistof<const char*> lSamples;
    it->itinerConfig.ProcessVocalState(lSamples, &fresh, &Next);
    for (int i = 0; i < lSamples.GetCount(); i++)
        if (lSamples[i] && lSamples[i][0])
            Say(SAY_QUEUE, lSamples[i]);
    if (pfnSaid && lSamples.GetCount())
        pfnSaid(pSaidContext, lSamples);
}

int NextManeuverProvider::FillNextManeuver(VOCALSTATE* pState)
{
    const ITINER* it = pLayer->pAlgorithm->itiner;
    int nCurrent = pLayer->nVoiceEntry;
    if (nCurrent < 0 || nCurrent >= it->lDesc.GetCount())
        return 0;
    int k = pLayer->NextManeuverEntry(nCurrent);
    if (k < 0)
        return 0;
    const ITINERDESC* pNext = it->lDesc[k];
    const ITINERDESC* pCur = it->lDesc[nCurrent];
    // The crossings the next manoeuvre counts, from the current one's first record on.
    int nFirst = std::min(std::max(pCur->first_list_index, 0), it->GetRecordCount() - 1);
    int nFrom = nFirst >= 0 ? it->lList[nFirst].cross_count : 0;
    int nCrossing = pNext->nRunCount > 0 && nFrom > 0 ? pNext->nRunCount - nFrom + 1 : 0;
    pLayer->ResetVoice(pState, k);
    pState->nDistance = pNext->nLength;
    pState->nExitNum = pNext->nExit;
    pState->nCrossingNum = nCrossing;
    return 1;
}

int DirectionsLayer::NextWaypointEntry(int bSimulated) const
{
    const listof<WAYPOINT>& lWaypoints = pAlgorithm->result.lWaypoints;
    int nOffset;
    int a = pAlgorithm->itiner->GetProgress(bSimulated, &nOffset);
    int nLast = lWaypoints.GetCount() - 1;
    for (int k = 1; k < nLast; k++) {
        int P = RouteInfoLayer::ViaPointEntry(pAlgorithm, k);
        if (P > a)
            return P;
    }
    return nLast >= 1 ? RouteInfoLayer::ViaPointEntry(pAlgorithm, nLast) : -1;
}

void DirectionsLayer::FillNavFields(double fSeconds, int nMetres, int bSimulated)
{
    const char* TF = "txt_field";
    const char* TF2 = "txt_field2";
    char16_t szValue[TEXT_CHARS], szUnit[TEXT_CHARS];
    bool bRoute = nMetres >= 0;
    szValue[0] = 0;
    if (bRoute)
        FormatTimeSpan(int(fSeconds), szValue);
    SetText("txt_navmain_info_timeleft", szValue, true, TF);
    szValue[0] = szUnit[0] = 0;
    if (bRoute)
        PaddedDistance(nMetres, szValue, szUnit);
    SetText("txt_navmain_info_destdist", szValue, true, TF);
    SetText("txt_navmain_info_destdist_metric", szUnit, true, TF2);

    bool bHasRoute = pAlgorithm && pAlgorithm->HasRoute();
    // The arrival clock of a remaining time, value and am/pm part.
    auto Clock = [](double fLeft, char16_t* pValue, char16_t* pSuffix) {
        int n = int((ProgramSecondsOfDay() + int64_t(fLeft)) % 86400);
        FormatTime(n / 3600, n / 60 % 60, n % 60, pValue, TIME_SHORT, pSuffix, TIME_WITH_SUFFIX);
    };
    szValue[0] = szUnit[0] = 0;
    if (!bRoute) {
        SetTextKey("txt_ETA_to_dest", "", true, TF);
        SetText("txt_ETA_to_dest_metric", u"", true, TF2);
    } else {
        if (bHasRoute)
            Clock(fSeconds, szValue, szUnit);
        SetText("txt_ETA_to_dest", szValue, true, TF);
        SetText("txt_ETA_to_dest_metric", szUnit, true, TF2);
    }

    // The next waypoint: the first via point still ahead, where the route-info layer places
    // it on the itinerary (a live drive drops a via point once passed; the demo drive leaves
    // it in the route and counts to the next one), else the destination.
    int nWaypointDistance = 0;
    double fWaypointTime = 0;
    bHasRoute = bHasRoute && pAlgorithm->HasStartAndEnd();
    if (bHasRoute) {
        int P = NextWaypointEntry(bSimulated);
        nWaypointDistance = pAlgorithm->itiner->GetRemainingDistance(P, bSimulated);
        fWaypointTime = pAlgorithm->itiner->GetRemainingTime(P, bSimulated);
        // The next waypoint is never beyond the destination: at the demo drive's arrival its
        // progress is handed back before the via row is filled again.
        if (bRoute && nWaypointDistance > nMetres) {
            nWaypointDistance = nMetres;
            fWaypointTime = fSeconds;
        }
    }
    szValue[0] = szUnit[0] = 0;
    if (bHasRoute && bRoute)
        PaddedDistance(nWaypointDistance, szValue, szUnit);
    SetText("txt_dist_to_near_wp", szValue, true, TF);
    SetText("txt_dist_to_near_wp_metric", szUnit, true, TF2);

    szValue[0] = szUnit[0] = 0;
    if (!bRoute) {
        SetText("txt_ETA_to_near_wp", u"", true, TF);
        SetTextKey("txt_ETA_to_near_wp_metric", "", true, TF2);
    } else {
        if (bHasRoute)
            Clock(fWaypointTime, szValue, szUnit);
        SetText("txt_ETA_to_near_wp", szValue, true, TF);
        SetText("txt_ETA_to_near_wp_metric", szUnit, true, TF2);
    }

    szValue[0] = 0;
    if (!bRoute) {
        SetTextKey("txt_time_to_near_wp", "", true, TF);
    } else {
        if (bHasRoute)
            FormatTimeSpan(int(fWaypointTime), szValue);
        SetText("txt_time_to_near_wp", szValue, true, TF);
    }
}

// ---- Speed, cameras, leaving the route -----------------------------------------------------

void DirectionsLayer::MarkOverspeedWarned()
{
    dwOverspeedTick = ZQOSGetTickCount();
}

void DirectionsLayer::UpdateSpeedLimit(int nMode, int bHasPosition)
{
    int nUnits = theState ? theState->GetUnitType() : UNITS_METRIC;
    bool bMetric = nUnits == UNITS_METRIC;
    NAVSTATUS* pRec = GetNavRecord(nMode);
    int nLimit = pRec->nSpeedLimit;
    if (bMetric && !pRec->bLimitKmh)
        nLimit = int(ConvertUnits(DWORD(nLimit), CONVERT_MPH_TO_KMH));
    else if (!bMetric && pRec->bLimitKmh)
        nLimit = int(ConvertUnits(DWORD(nLimit), CONVERT_KMH_TO_MPH));
    int nKmh = int(pRec->fSpeed);
    OVERSPEED o;
    bool bLive = nMode == DIRMODE_GPS || nMode == DIRMODE_BACKGROUND || nMode == DIRMODE_GPS_SIM;
    if (bLive && pRec->nSpeedLimit != 0) {
        int S = bMetric ? nKmh : int(ConvertUnits(DWORD(std::max(nKmh, 0)), CONVERT_KMH_TO_MPH));
        o = JudgeSpeed(
            S, nLimit, pRec->nSpeedLimit, ScreenInteger("vcf_nOverspeed2Border", 999),
            ScreenInteger("vcf_nOverspeedAddPercentage", 0), ScreenInteger("vOverspeedType", 0),
            ScreenInteger("vcf_nOverspeedAddPercentage2", 0), ScreenInteger("vOverspeedAltType", 0),
            ScreenInteger("vcf_nOverspeedRewarnBelow", 10));
    }
    if (bCockpit && nMode != DIRMODE_BACKGROUND && nMode != DIRMODE_GPS_SIM) {
        const char* szUnitKey = GetUnitLabel("km/h");
        const char16_t* pUnit = theDictionary.Translate(szUnitKey);
        if (pRec->nSpeedLimit != 0) {
            char16_t szLimit[TEXT_CHARS];
            ZQSNPrintfW(szLimit, TEXT_CHARS, u"%d", nLimit);
            SetText("txt_navmain_info_speedlimit", szLimit, true, "txt_speed_limit1");
            SetText("txt_navmain_info_speedlimit_metric", pUnit, true, "txt_speed_limit_metric");
            ShowWidget("spr_navmain_info_speedlimit", true);
        } else {
            SetTextKey("txt_navmain_info_speedlimit", "", true, "txt_speed_limit2");
            SetTextKey("txt_navmain_info_speedlimit_metric", "", true, "txt_speed_limit_metric");
            ShowWidget("spr_navmain_info_speedlimit", false);
        }
        if (bHasPosition) {
            char16_t szSpeed[TEXT_CHARS];
            FormatSpeedValue(nUnits, std::max(nKmh, 0), szSpeed);
            SetText("txt_navmain_info_speed_red", szSpeed, true, "txt_speed_above1");
            SetText("txt_navmain_info_speed", szSpeed, true, "txt_speed_below1");
            SetText("txt_navmain_info_speedmetric", pUnit, true, "txt_speed_info_metric");
        } else {
            SetTextKey("txt_navmain_info_speed_red", "", true, "txt_speed_above2");
            SetTextKey("txt_navmain_info_speed", "", true, "txt_speed_below2");
            SetTextKey("txt_navmain_info_speedmetric", "", true, "txt_speed_info_metric");
        }
        ShowWidget("txt_navmain_info_speed_red", o.bAbove);
        ShowWidget("txt_navmain_info_speed", !o.bAbove);
        theIndicatorLights.SetOverspeed(o.bAbove);
    }
    if (!bLive)
        return;
    if (!o.bStillOver)
        bOverspeedWarned = 0;
    int nDelay = theSystemConfig ? theSystemConfig->nOverspeedDelayBetweenWarning : 30;
    uint32_t nSince = ZQOSGetTickCount() - dwOverspeedTick;
    if (o.bOver && !bOverspeedWarned && ScreenInteger("bWarnInCities", 0) != 0 &&
        (dwOverspeedTick == 0 || nSince > uint32_t(nDelay) * 1000u)) {
        bOverspeedWarned = 1;
        MarkOverspeedWarned();
        Say(SAY_ALERT, "over_speed_limit");
    }
}

void DirectionsLayer::CheckSpeedCamera(int nMode, int bHasPosition)
{
    if (nMode == DIRMODE_TRACK || !bHasPosition)
        return;
    if (ScreenInteger("bSpeedCamWarnEnabled", 0) == 0)
        return;
    // A saved view (a route simulation shows the route) hides the vehicle's surroundings.
    if (pHost && pHost->IsMapViewSaved())
        return;
    NAVSTATUS* pRec = GetNavRecord(nMode);
    double fHeading = pRec->fHeading < 0 ? pRec->fHeading + 360 : pRec->fHeading;
    int32_t aQuery[5] = {
        int32_t(int64_t(pRec->y) * 1000000 / 8388608),
        int32_t(int64_t(pRec->x) * 1000000 / 8388608),
        int32_t(pRec->fSpeed / 3.6 * 100),
        int32_t(fHeading) % 360,
        pRec->bLimitKmh ? 1 : 12,
    };
    SPEEDCAMHIT hit;
    int bHit = 0;
    if (pfnQueryCamera) {
        bHit = pfnQueryCamera(pCameraContext, aQuery, &hit);
    } else if (SPEEDCAMCACHE* pStore = SpeedCamCache()) {
        SPEEDCAMVEHICLE vehicle{pRec->x, pRec->y, aQuery[2], aQuery[3], aQuery[4]};
        if (SPEEDCAMWARNING* pWarning = pStore->GetWarning(&vehicle)) {
            hit.nKind = pWarning->nKind;
            hit.nLimit = pWarning->nLimit;
            hit.nAlertType = pWarning->nAlertType;
            hit.nSpeed = pWarning->nSpeed;
            hit.nExtra = pWarning->nExtra;
            delete pWarning;
            bHit = 1;
        }
    }
    if (bHit) {
        ShowSpeedCamWarning(hit);
        PlaySpeedCamSound(hit);
        bCamShown = 1;
    } else if (bCamShown) {
        ZQUISCRIPT* pScript = Script("sc_disable_speedwarning");
        if (!pScript)
            ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"pScript != NULL",
                           "sc_disable_speedwarning", nullptr);
        pScript->Run(nullptr, 0);
        bCamShown = 0;
    }
}

void DirectionsLayer::ShowSpeedCamWarning(const SPEEDCAMHIT& hit)
{
    ZQUIVAR* pVisualConfig = ScreenVar("nSpeedWarnVisualType");
    ZQASSERT(pVisualConfig != NULL && pVisualConfig->isInteger());
    int nVisual = pVisualConfig->GetInteger();
    if (nVisual == 0)
        return;
    ZQUISCRIPT* pScript = Script("sc_enable_speedwarning");
    if (!pScript)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"pScript != NULL", "sc_enable_speedwarning",
                       nullptr);
    ZQUIARGS args(0);
    ZQUIVAR* a[5];
    for (ZQUIVAR*& p : a)
        p = new ZQUIVAR;
    a[0]->SetInteger(hit.nKind);
    a[1]->SetInteger(nVisual == 1 ? 1 : 0);
    if (hit.nLimit == 999 || hit.nLimit == 0)
        a[2]->SetString("???");
    else
        a[2]->SetInteger(hit.nLimit);
    a[3]->SetInteger(hit.nExtra);
    a[4]->SetInteger(int(hit.nSpeed * 3.6 / 100));
    for (ZQUIVAR* p : a)
        args.Add(p);
    pScript->Run(&args, 0);
    for (ZQUIVAR* p : a)
        p->Release();
}

void DirectionsLayer::PlaySpeedCamSound(const SPEEDCAMHIT& hit)
{
    ZQUIVAR* pSoundConfig = ScreenVar("nSpeedWarnSoundType");
    ZQASSERT(pSoundConfig != NULL && pSoundConfig->isInteger());
    int nType = pSoundConfig->GetInteger();
    if (nType == 0)
        return;
    const char* szName = nullptr;
    switch (hit.nAlertType) {
    case 1:
        szName = "!alert5";
        break;
    case 2:
        szName = nType == 2 ? "!sectionbeepB" : nullptr;
        break;
    case 3:
        szName = "!sectionstartA";
        break;
    case 4:
        szName = "!sectionend";
        break;
    case 5:
        szName = nType == 2 ? "!sectionbeepA" : nullptr;
        break;
    default:
        break;
    }
    if (szName)
        Say(SAY_NOW, szName);
}

int DirectionsLayer::GetAutoReplanDelay()
{
    ZQUIVAR* pVar = ScreenVar("nAutoReplanDelay");
    return pVar && pVar->isInteger() ? pVar->GetInteger() * 1000 : 1000;
}

void DirectionsLayer::CheckOffRoute(int bOnRoute, int bNearRoad)
{
    uint32_t now = ZQOSGetTickCount();
    // A replayed track is no drive of the user's: it neither leaves the route nor re-plans.
    if (theGPSDriver && (theGPSDriver->GetState() == GPSSTATE_TRACK_PLAY ||
                         theGPSDriver->GetState() == GPSSTATE_TRACK_PAUSED))
        return;
    if (bOnRoute) {
        bReplanClosed = 0;
        bOffRouteAlerted = 0;
        theIndicatorLights.SetAlert(0, now);
    }
    bool bCandidate = !bOnRoute && bNearRoad && pAlgorithm && pAlgorithm->HasRoute() &&
                      pAlgorithm->IsOffRouteCandidate();
    if (!bCandidate) {
        // Tick differences are unsigned: the counter's wrap never holds a delay.
        if (dwLastReplanTick != 0 && now - dwLastReplanTick > uint32_t(REPLAN_FORGET_MS)) {
            dwLastReplanTick = 0;
            nReplanDelay = 0;
        }
        if (bAskShown) {
            bAskShown = 0;
            RunNamedScript("vAskForReplanCloseScript");
        }
        return;
    }
    ZQUIVAR* pMode = ScreenVar("vAutoReplan");
    if (!pMode || !pMode->isString())
        return;
    const char* szMode = pMode->szValue ? pMode->szValue : "";
    if (ZQStrICmpA(szMode, "OFF") == 0) {
        if (!bOffRouteAlerted) {
            Say(SAY_ALERT, "off_route");
            bOffRouteAlerted = 1;
            theIndicatorLights.SetAlert(1, now);
        }
        return;
    }
    if (ZQStrICmpA(szMode, "ASK") == 0 && ScreenInteger("vSafemode", 0) == 0) {
        // Safe mode keeps the driver's attention on the road: then the route is planned again
        // without asking.
        if (bReplanClosed)
            return;
        if (!bAskShown) {
            Say(SAY_ALERT, "ask_for_replan");
            theIndicatorLights.SetAlert(1, now);
        }
        bAskShown = 1;
        RunNamedScript("vAskForReplanScript");
        return;
    }
    if (dwLastReplanTick != 0 && now - dwLastReplanTick <= uint32_t(nReplanDelay))
        return;
    nReplanDelay = NextReplanDelay(nReplanDelay, GetAutoReplanDelay());
    dwLastReplanTick = now;
    REPLANREQUEST request;
    request.nMode = REPLAN_OFFROUTE;
    if (!pAlgorithm->ReplanFromPosition(request))
        return;
    nReplans++;
    // The demo drive followed the old route; the new one starts from the vehicle.
    if (pHost)
        pHost->StopRouteSimulation();
    if (IsVoiceOn()) {
        Say(SAY_CLEAR, nullptr);
        Say(SAY_QUEUE, "recalc");
    }
    // A new route is something to look at: the backlight's quiet count starts again.
    if (pHost)
        pHost->OnSomethingToSee();
}

// ---- The layer -------------------------------------------------------------------------------

void DirectionsLayer::LoadResources()
{
    if (!pIconSprite->IsLoaded())
        pIconSprite->Load();
    if (!pExitSprite->IsLoaded())
        pExitSprite->Load();
    ZQUILAYER::LoadResources();
}

void DirectionsLayer::FreeResources()
{
    pIconSprite->Unload();
    pExitSprite->Unload();
    ZQUILAYER::FreeResources();
}

ZQRECT DirectionsLayer::PictureRect()
{
    LoadResources();
    if (!pIconSprite->IsLoaded())
        return ZQRECT{0, 0, 0, 0};
    return ZQRECT{nX + nIconX, nY + nIconY, nX + nIconX + pIconSprite->SizeX,
                  nY + nIconY + pIconSprite->SizeY};
}

void DirectionsLayer::Paint(ZQPAINTDATA* pPaint)
{
    LoadResources();
    if (nIcon >= 0 && pIconSprite->IsLoaded() && nIcon < pIconSprite->GetPhaseCount()) {
        pIconSprite->SetPhase(nIcon);
        pIconSprite->SetPos(nIconX, nIconY, 0);
        BlitSprite(pPaint, pIconSprite, nullptr);
    }
    if (nExit >= 1 && nExit <= 9 && pExitSprite->IsLoaded() &&
        nExit <= pExitSprite->GetPhaseCount()) {
        pExitSprite->SetPhase(nExit - 1);
        pExitSprite->SetPos(nNumX, nNumY, 0);
        BlitSprite(pPaint, pExitSprite, nullptr);
    }
    if (!GetDebugOptions()->show_lights)
        return;
    // The manoeuvre lights as squares in the window's top corners, inside the repaint area.
    int nSide = IsDoubleResolution() ? 40 : 20;
    auto Colour = [](int n) -> ZQPIXEL {
        switch (n) {
        case 0:
            return 0x0000;
        case 1:
            return 0xF800;
        case 2:
            return 0x001F;
        case 3:
            return 0xF81F;
        default:
            return 0xFFFF;
        }
    };
    int nWidth = pPaint->rcClip.right; // the window is at least as wide as its repaint area
    if (pParent)
        nWidth = std::max(nWidth, nX + nW);
    for (int k = 0; k < 2; k++) {
        int x0 = k == 0 ? 0 : nWidth - nSide;
        ZQPIXEL c = Colour(anLights[k]);
        for (int y = std::max(0, int(pPaint->rcClip.top));
             y < std::min(nSide, int(pPaint->rcClip.bottom)); y++)
            for (int x = std::max(x0, int(pPaint->rcClip.left));
                 x < std::min(x0 + nSide, int(pPaint->rcClip.right)); x++)
                *reinterpret_cast<ZQPIXEL*>(reinterpret_cast<BYTE*>(pPaint->pPixels) +
                                            y * pPaint->nRowStep + x * pPaint->nXStep) = c;
    }
}

const CommandTableEntry* DirectionsCommandTable()
{
    return aDirectionsMembers;
}

int DirectionsLayer::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aDirectionsMembers, szName);
    return nId != -1 ? nId : ZQUILAYER::FindMember(szName);
}

int DirectionsLayer::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    if (nId < DIRECTIONS_ICON_X || nId > DIRECTIONS_CLOSEBYPASS)
        return ZQUILAYER::Invoke(pCaller, nId, args);
    if (nId == DIRECTIONS_CLOSEBYPASS) {
        bReplanClosed = 1;
        return ZQUI_OK;
    }
    ZQASSERT(args.GetCount() >= 1);
    ZQASSERT(args[0]->isInteger());
    int n = args[0]->GetInteger() * (IsDoubleResolution() ? 2 : 1);
    switch (nId) {
    case DIRECTIONS_ICON_X:
        nIconX = n;
        break;
    case DIRECTIONS_ICON_Y:
        nIconY = n;
        break;
    case DIRECTIONS_NUM_X:
        nNumX = n;
        break;
    case DIRECTIONS_NUM_Y:
        nNumY = n;
        break;
    default:
        return ZQUILAYER::Invoke(pCaller, nId, args);
    }
    return ZQUI_OK;
}
