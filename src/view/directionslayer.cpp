#include "src/view/directionslayer.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/mapmatcher.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "src/sound/soundsystem.h"

#include <algorithm>

namespace
{
const int MAX_REPLAN_DELAY = 30000; // ms between automatic re-plannings at most
const int REPLAN_FORGET_MS = 5000;  // back on the route this long: the delay starts afresh
const int DEFAULT_STRAP_DISTANCE = 300;

int StateInteger(const char* szName, int nDefault)
{
    ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
    return pVar && pVar->isInteger() ? pVar->GetInteger() : nDefault;
}
} // namespace

DirectionsLayer::DirectionsLayer(ZQUISCREEN* pOwnerScreen, ALGORITHM* pController)
    : pScreen(pOwnerScreen), pAlgorithm(pController)
{
}

ZQUIVAR* DirectionsLayer::ScreenVar(const char* szName) const
{
    ZQUIVAR* pVar = pScreen ? pScreen->FindVar(szName) : nullptr;
    return pVar ? pVar : APPSTATE::FindVariable(szName);
}

void DirectionsLayer::OnPosition(int nMode, int bHasPosition, int32_t x, int32_t y, double fSpeed,
                                 double fHeading)
{
    (void)fHeading; // the matcher reads the heading from the application state
    if (!pAlgorithm)
        return;
    bool bGpsMode = nMode == DIRMODE_GPS || nMode == DIRMODE_BACKGROUND ||
                    nMode == DIRMODE_GPS_SIM || nMode == DIRMODE_TRACK;
    if (!bHasPosition) {
        nRoadDistance = -1;
        nEntry = nManeuver = -1;
        return;
    }
    if (bGpsMode) {
        pAlgorithm->pStrap->pMatcher->Update(nMode == DIRMODE_TRACK ? 1 : 0);
        UpdateGuidance(nMode, fSpeed, x, y);
        return;
    }
    // A simulated vehicle drives the route itself: it is placed on it by geometry, and it
    // neither reaches waypoints nor leaves the route.
    ITINER* it = pAlgorithm->itiner;
    nRoadDistance = -1;
    nEntry = nManeuver = -1;
    if (!pAlgorithm->HasRoute() || it->GetRecordCount() == 0)
        return;
    nEntry = it->MatchPositionToRoute(x, y, 1, &Stat);
    if (nEntry < 0)
        return;
    nRoadDistance = Stat.nRouteDistance;
    nManeuver = NextManeuverEntry(nEntry);
    if (nMode == DIRMODE_SIM)
        UpdateVoice(nMode, fSpeed);
}

void DirectionsLayer::UpdateGuidance(int nMode, double fSpeed, int32_t x, int32_t y)
{
    ITINER* it = pAlgorithm->itiner;
    nEntry = nManeuver = -1;
    int nProbe = pAlgorithm->pStrap->pMatcher->GetMatch(&Stat, &fMatchProb, &bMatchFrozen);
    // A match too far from the fix is no match: the vehicle is off the road.
    int nLimit = StateInteger("vcf_nMaxStrapDistance", DEFAULT_STRAP_DISTANCE);
    nRoadDistance = nProbe >= 0 && nProbe <= nLimit ? nProbe : -1;
    if (nRoadDistance < 0) {
        if (theState)
            theState->bOnRoute = 0;
        if (nMode == DIRMODE_TRACK)
            return;
        pAlgorithm->StartingPoint.nSegmentId = 0;
        CheckOffRoute(0, 0);
        return;
    }

    GEOCOORD gcFix(x, y);
    GEOCOORD gcState =
        theState ? GEOCOORD(theState->ptStartPosition.x, theState->ptStartPosition.y) : gcFix;
    // The speed ratio learns only from a moving vehicle on a road with a speed.
    if (!bMatchFrozen && theGeoDB) {
        HELD<AREA> area(theGeoDB, theGeoDB->GetArea(Stat.nFileId, DWORD(Stat.nSegmentId) >> 16));
        if (area) {
            const SEGMENT* pSeg = area->GetSegment(int(Stat.nSegmentId & 0xFFFF));
            if (pSeg->pRule && pSeg->pRule->Num_SpeedLimit > 0)
                pAlgorithm->SpeedRatio.Update(fSpeed / pSeg->pRule->Num_SpeedLimit);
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

    if (pAlgorithm->HasRoute() && it->GetRecordCount() > 0)
        nEntry = it->UpdateFromMatchedPosition(0, &Stat);
    if (theState)
        theState->bOnRoute = nEntry >= 0;
    if (nEntry >= 0) {
        nManeuver = NextManeuverEntry(nEntry);
        if (nMode == DIRMODE_GPS || nMode == DIRMODE_BACKGROUND)
            UpdateVoice(nMode, fSpeed);
        // A via point behind the vehicle: its leg goes, and the position is taken again on
        // what is left of the route.
        const FINDPATHRESULT& r = pAlgorithm->result;
        if (nMode != DIRMODE_TRACK && pAlgorithm->HasRoute() && r.lWaypoints.GetCount() > 2 &&
            Stat.nRecord >= 0 && Stat.nRecord < it->GetRecordCount() &&
            it->IsLegEnd(0, nEntry, it->lList[Stat.nRecord].nResultEntry)) {
            int nBefore = r.lWaypoints.GetCount();
            pAlgorithm->RemovePassedWaypoints(1, 0, 0, 0);
            if (r.lWaypoints.GetCount() < nBefore) {
                UpdateGuidance(nMode, fSpeed, x, y);
                return;
            }
        }
    }
    if (nMode != DIRMODE_TRACK)
        CheckOffRoute(nEntry >= 0, 1);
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
    (void)nMode;
    ITINER* it = pAlgorithm->itiner;
    dwLastGuidanceTick = ZQOSGetTickCount();
    if (nManeuver < 0)
        return;
    const ITINERDESC* pDesc = it->lDesc[nManeuver];
    if (pDesc->nRule < 0)
        return;
    if (nManeuver != nVoiceEntry || it->nGeneration != nVoiceGeneration) {
        nVoiceEntry = nManeuver;
        nVoiceGeneration = it->nGeneration;
        ResetVoice(&Voice, nManeuver);
    }
    int nSilence = theSoundSystem ? theSoundSystem->GetTimeSinceVoice() : -1;
    if (nSilence > 0)
        nSilence = int(int64_t(nSilence) * StateInteger("vcf_nVoiceRarity", 100) / 100);
    int nDistance = Stat.nManeuverDistance;
    Voice.nDistance = nDistance;
    Voice.nSpeed = int(fSpeed);
    Voice.nSilence = nSilence;
    Voice.nExitNum = pDesc->nExit;
    Voice.nCrossingNum = Stat.nCrossings;
    Voice.nCrossingDist = Stat.nCrossStretch;
    Voice.bThenMode = 0;
    Voice.nThenId = -1;
    ZQUIVAR* pVoiceOn = ScreenVar("bNavVoice");
    if (pVoiceOn && pVoiceOn->isInteger() && pVoiceOn->GetInteger() == 0)
        return;
    // Near the start of a long stretch nothing is said yet: the vehicle may still be turning
    // onto it.
    int nGrace = std::min(pDesc->nLength / 10, 25);
    if (nGrace >= 5 && nDistance > pDesc->nLength - nGrace)
        return;
    valuelistof<const char*> lSamples;
    it->itinerConfig.ProcessVocalState(lSamples, &Voice, &Next);
    if (lSamples.GetCount() == 0)
        return;
    if (theSoundSystem) {
        int nDing = StateInteger("nDingDing", 0);
        if (nDing == 1)
            theSoundSystem->QueueVoice("!nav_ding", nullptr);
        else if (nDing == 2)
            theSoundSystem->QueueVoice("!nav_dingding", nullptr);
        for (int i = 0; i < lSamples.GetCount(); i++)
            if (lSamples[i] && lSamples[i][0])
                theSoundSystem->QueueVoice(lSamples[i], nullptr);
    }
    if (pfnSaid)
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

int DirectionsLayer::GetAutoReplanDelay() const
{
    ZQUIVAR* pVar = ScreenVar("nAutoReplanDelay");
    return pVar && pVar->isInteger() ? pVar->GetInteger() * 1000 : 1000;
}

void DirectionsLayer::CheckOffRoute(int bOnRoute, int bNearRoad)
{
    uint32_t now = ZQOSGetTickCount();
    bool bCandidate =
        !bOnRoute && bNearRoad && pAlgorithm->HasRoute() && pAlgorithm->IsOffRouteCandidate();
    if (!bCandidate) {
        if (dwLastReplanTick != 0 && now - dwLastReplanTick > uint32_t(REPLAN_FORGET_MS)) {
            dwLastReplanTick = 0;
            nReplanDelay = 0;
        }
        return;
    }
    ZQUIVAR* pMode = ScreenVar("vAutoReplan");
    if (!pMode || !pMode->isString())
        return;
    const char* szMode = pMode->szValue ? pMode->szValue : "";
    if (ZQStrICmpA(szMode, "OFF") == 0)
        return;
    if (ZQStrICmpA(szMode, "ASK") == 0) {
        // Asking needs the driver's attention, which safe mode keeps on the road: then the
        // route is planned again without asking.
        ZQUIVAR* pSafe = ScreenVar("vSafemode");
        if (!pSafe || !pSafe->isInteger() || pSafe->GetInteger() == 0)
            return;
    }
    if (dwLastReplanTick != 0 && now - dwLastReplanTick <= uint32_t(nReplanDelay))
        return;
    int nStep = GetAutoReplanDelay();
    nReplanDelay =
        std::min(nReplanDelay == 0 ? nStep : nStep + nReplanDelay + 1000, MAX_REPLAN_DELAY);
    dwLastReplanTick = now;
    REPLANREQUEST request;
    request.nMode = REPLAN_OFFROUTE;
    if (!pAlgorithm->ReplanFromPosition(request))
        return;
    nReplans++;
    if (theSoundSystem) {
        theSoundSystem->ClearVoiceQueue(1);
        theSoundSystem->QueueVoice("recalc", nullptr);
    }
}
