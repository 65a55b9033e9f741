// Following the itinerary while the vehicle or the simulation moves: the record reached and
// the metres driven on it, what is left to drive, and dropping what lies behind.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"

#include <algorithm>

int ITINER::GetSegmentLength(int nFile, DWORD nSegment)
{
    // Route entries that are a junction alone carry segment 0 and add no length.
    if (nSegment == 0)
        return 0;
    GEODB* pDB = DB();
    HELD<AREA> area(pDB, pDB->GetArea(nFile, nSegment >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    return int(area->GetSegment(int(nSegment & 0xFFFF))->nSegmentLen);
}

// Whether record i lies past the end of the leg being driven.
static bool BeyondActiveEnd(const ITINER* it, const FINDPATHRESULT& r, int i)
{
    // The end entry itself already counts as beyond: with nActiveEndEntryId 12, entry 11 is the
    // last one that belongs to the leg.
    return it->lList[i].nResultEntry >= r.nActiveEndEntryId;
}

int ITINER::IsRecordInDesc(int nRecord, int nDesc) const
{
    const ITINERDESC* d = lDesc[nDesc];
    // The range is half open: indexes 4 and 7 cover records 4, 5 and 6, and equal indexes cover
    // none.
    return nRecord >= d->first_list_index && nRecord < d->nLastListIndex;
}

int ITINER::FindDescForRecord(int nRecord)
{
    if (nCachedDescIndex >= 0 && nCachedDescIndex < lDesc.GetCount() &&
        IsRecordInDesc(nRecord, nCachedDescIndex))
        return nCachedDescIndex;
    int nFound = -1;
    // The search runs to the end, so where descriptions overlap the last one that holds the record
    // is taken.
    for (int k = 0; k < lDesc.GetCount(); k++) {
        if (IsRecordInDesc(nRecord, k))
            nFound = k;
    }
    if (nFound >= 0)
        nCachedDescIndex = nFound;
    return nFound;
}

int ITINER::UpdateFromMatchedPosition(int bSimulated, ITINERSTAT* pStat)
{
    ROUTE_CHECK(!bSimulated, u"!bSimulated");
    const FINDPATHRESULT& r = algorithm->result;
    // The search goes forward only, from the last matched record, so progress does not fall back
    // to an earlier record.
    for (int i = std::max(nLastValidRecord, 0); i < lList.GetCount(); i++) {
        if (BeyondActiveEnd(this, r, i))
            break;
        const FINDPATHRESULTENTRY& e = r.lEntries[lList[i].nResultEntry];
        if (e.nFileId != pStat->nFileId || e.nSegmentId != pStat->nSegmentId || e.nSegmentId == 0)
            continue;
        if (pStat->bDirectionKnown) {
            // An entry's junction is the one its segment leads to on the route. Driving from A to
            // B therefore fits only an entry whose junction is B.
            int nWanted = pStat->nDirection == 1 ? pStat->nJunctionB : pStat->nJunctionA;
            if (e.nJunctionId != nWanted)
                continue;
        }
        int nLength = GetSegmentLength(e.nFileId, DWORD(e.nSegmentId));
        // The offset is measured from A. On a segment of 200 m with offset 50, a route towards B
        // has 50 m driven and a route towards A has 150 m.
        int nDriven =
            e.nJunctionId == pStat->nJunctionA ? nLength - pStat->nOffset : pStat->nOffset;
        nDriven -= r.GetSkippedStartLength(nLength, &e);
        // The second pass over a segment driven there and back belongs to a later record.
        if (lList[i].turn_back_on_this && i == nLastValidRecord && nBestOffset[0] >= 0 &&
            nDriven + 5 < nBestOffset[0])
            continue;
        // A new record starts with no best offset, otherwise the old record's value would hide the
        // progress on this one.
        if (i != nLastValidRecord) {
            nLastValidRecord = i;
            nBestOffset[0] = -1;
        }
        nRecordOffset = nDriven;
        // nRecordOffset follows the position both ways, while the best offset only grows. The
        // turn-back test above needs the latter.
        nBestOffset[0] = std::max(nBestOffset[0], nDriven);
        return FillGuidanceStat(0, pStat);
    }
    // Without a match the last record and its offsets stay as they were.
    return -1;
}

int ITINER::FillGuidanceStat(int bSimulated, ITINERSTAT* pStat)
{
    int* pLast = bSimulated ? &nLastValidRecordSim : &nLastValidRecord;
    ROUTE_CHECK(*pLast >= 0, u"*nLastValidRecord>=0");
    int a = *pLast;
    // These two are set before the early returns, so they are valid even when the answer is -1.
    pStat->nRecord = a;
    pStat->nGeneration = nGeneration;
    int d = FindDescForRecord(a);
    if (d < 0)
        return -1;
    const FINDPATHRESULT& r = algorithm->result;
    const ITINERREC& rec = lList[a];
    const FINDPATHRESULTENTRY& entry = r.lEntries[rec.nResultEntry];
    int nLength = GetSegmentLength(entry.nFileId, DWORD(entry.nSegmentId));
    int e, eCm;
    // From here e is the metres driven on the record and eCm the same in centimetres, both turned
    // into the route's direction.
    if (entry.nJunctionId == pStat->nJunctionB) {
        e = pStat->nOffset;
        eCm = pStat->nOffsetCm;
    } else {
        e = nLength - pStat->nOffset;
        eCm = nLength * 100 - pStat->nOffsetCm;
    }
    if (entry.nNode >= 0) {
        const FINDPATHRESULTNODE* pNode = r.lNodes[entry.nNode];
        switch (pNode->nKind) {
        case FINDPATHRESULTNODE_KIND_START:
        case FINDPATHRESULTNODE_KIND_STORED_START: // laid out as a start marker
            // At a start marker nOffset is the part of the segment that belongs to the route. With
            // a length of 200 and nOffset 150, the first 50 m are skipped, and a vehicle 80 m
            // along has driven 30 m of the route.
            e -= nLength - pNode->nOffset;
            eCm -= (nLength - pNode->nOffset) * 100;
            break;
        case FINDPATHRESULTNODE_KIND_STARTANDEND:
        case FINDPATHRESULTNODE_KIND_STORED_RANGE: // laid out as a start-and-end marker
            // Here nOffset is the skipped part itself and is taken off directly.
            e -= pNode->nOffset;
            eCm -= pNode->nOffset * 100;
            break;
        case FINDPATHRESULTNODE_KIND_END:
            break;
        default:
            ROUTE_CHECK(false, u"0");
        }
    }
    // For record 0 this is the record's own running length, as there is none before it. c follows
    // the same convention, so the two cancel when both stand at the start.
    int b = lList[a > 0 ? a - 1 : 0].nCumLength;
    int nFirst = lDesc[d]->first_list_index;
    int c = lList[nFirst > 0 ? nFirst - 1 : 0].nCumLength;
    int nLast = lList.GetCount() - 1;
    pStat->nLengthDone = rec.nCumLength - e;
    pStat->nLengthLeft = lList[nLast].nCumLength - pStat->nLengthDone;
    int nNext = -1;
    // Notices and street or border changes are passed over: the distance is given to the next
    // manoeuvre.
    for (int k = d + 1; k < lDesc.GetCount(); k++) {
        if (lDesc[k]->nType != ITINERDESC_NOTICE && lDesc[k]->nType != ITINERDESC_CHANGE) {
            nNext = k;
            break;
        }
    }
    // After the last manoeuvre the answer is -1, but the record, the generation and the lengths
    // done and left are already filled in.
    if (nNext < 0)
        return -1;
    const ITINERDESC* pNext = lDesc[nNext];
    // The length since the previous manoeuvre is reduced by what has been driven since this
    // description began. With nLength 500, c 1000, b 1200 and e 50, 250 m remain.
    pStat->nManeuverDistance = pNext->nLength + c - b - e;
    pStat->nManeuverDistanceCm = (pNext->nLength + c - b) * 100 - eCm;
    // When the demo drive has run past the manoeuvre it is moved to the next record, and the
    // distance is held at 0. The values below are still worked out for the old record. For the
    // vehicle a negative distance is passed on.
    if (bSimulated && pStat->nManeuverDistance < 0) {
        if (nLastValidRecordSim + 1 < lList.GetCount()) {
            nLastValidRecordSim++;
            nRecordOffsetSim = 0;
        }
        pStat->nManeuverDistance = 0;
        pStat->nManeuverDistanceCm = 0;
    }
    // A record of length 0 would otherwise divide by zero.
    int nRecLength = std::max(rec.nLength, 1);
    pStat->fRemainingTime =
        (nRecLength - e) * rec.fTime / nRecLength + lList[nLast].fCumTime - rec.fCumTime;
    pStat->nCrossings = 0;
    pStat->nCrossStretch = 0;
    if (pNext->nRunCount >= 1 && rec.cross_count >= 1) {
        ROUTE_CHECK(pNext->cross_count >= rec.cross_count,
                    u"lDesc[nDesc]->cross_count>=lList[nRecord].cross_count");
        // The crossing ahead is counted too: in a run of 3, a record with count 1 has 3 left and
        // one with count 3 has 1. Broken counts (-1) fail the test above and leave 0.
        pStat->nCrossings = pNext->nRunCount - rec.cross_count + 1;
    }
    if (pStat->nCrossings != 0) {
        int nStretch = rec.nLength - e;
        // The stretch is the rest of this record and the following ones up to where the count
        // changes.
        for (int k = a + 1; k < lList.GetCount() && lList[k].cross_count == rec.cross_count; k++)
            nStretch += lList[k].nLength;
        pStat->nCrossStretch = nStretch;
    }
    return d;
}

int ITINER::GetProgress(int bSimulated, int* pOffset) const
{
    if (bSimulated < 0)
        bSimulated = bSimulationShown;
    *pOffset = bSimulated ? nRecordOffsetSim : nRecordOffset;
    // The offset is written even when the record is -1 and means nothing then, so callers test the
    // record first.
    return bSimulated ? nLastValidRecordSim : nLastValidRecord;
}

double ITINER::GetPlannedRemainingTime(int nEnd, int bSimulated)
{
    int nOffset;
    int a = GetProgress(bSimulated, &nOffset);
    // From here nEnd is exclusive: the last record counted is nEnd - 1.
    if (nEnd == -1)
        nEnd = lList.GetCount();
    double T = nEnd >= 1 ? lList[nEnd - 1].fCumTime : 0;
    if (a < 0)
        return T;
    if (a >= nEnd)
        return 0;
    const ITINERREC& rec = lList[a];
    // A record of length 0 counts as not yet driven, so its whole time is still ahead.
    double f = rec.nLength == 0 ? 0 : double(nOffset) / rec.nLength;
    // The last term adds the undriven share of the current record. With T 600, fCumTime 100, fTime
    // 40 and a quarter driven, 600 - 100 + 30 gives 530 seconds.
    return T - rec.fCumTime - (f - 1) * rec.fTime;
}

int ITINER::GetRemainingTime(int nEnd, int bSimulated)
{
    // Resolved here as well, because the correction below has to know whether the demo drive is
    // meant.
    if (bSimulated < 0)
        bSimulated = bSimulationShown;
    double fPlanned = GetPlannedRemainingTime(nEnd, bSimulated);
    int nOffset;
    int a = GetProgress(bSimulated, &nOffset);
    if (nEnd == -1)
        nEnd = lList.GetCount();
    double fCorrection = 0;
    // The demo drive keeps to the roads' speeds: the driver's pace does not apply to it.
    if (!bSimulated && a >= 0 && a < nEnd) {
        // Below the roads' speeds the near stretch takes longer by the driver's ratio; further
        // on the planned speeds count again, as the driver's pace says little about them.
        double fFactor = std::min(std::max(1.0 - algorithm->SpeedRatio.fRatio, -0.5), 5.0);
        // A speed ratio of 0.8 gives a factor of 0.2, which lengthens the near stretch by a fifth.
        // A ratio of 1.5 or more is held at -0.5, so at most half the time is taken off.
        double fSum = 0;
        for (int i = a; i < nEnd; i++) {
            const ITINERREC& rec = lList[i];
            double fMetres = rec.nLength;
            double fTime = rec.fTime;
            if (i == a) {
                // Only the rest of the current record counts, and an offset beyond its end gives 0
                // rather than negative metres.
                fMetres = std::max(rec.nLength - nOffset, 0);
                fTime = rec.nLength > 0 ? rec.fTime * fMetres / rec.nLength : rec.fTime;
            }
            fSum += fMetres;
            if (fSum > 20000)
                break;
            // The correction applies in full below 5 km and then fades evenly to nothing at 20 km.
            // At 12500 m the weight is 7500 / 15000, a half. The sum at a record's end decides for
            // the whole record.
            if (fSum < 5000)
                fCorrection += fTime * fFactor;
            else
                fCorrection += fTime * fFactor * (20000 - fSum) / 15000;
        }
    }
    return int(fPlanned + fCorrection);
}

int ITINER::GetRemainingDistance(int nEnd, int bSimulated)
{
    if (nEnd == -1)
        nEnd = lList.GetCount();
    int D = nEnd >= 1 ? lList[nEnd - 1].nCumLength : 0;
    int nOffset;
    int a = GetProgress(bSimulated, &nOffset);
    if (a < 0)
        return D;
    if (a >= nEnd)
        return 0;
    // Adding the length and taking off the running length leads back to the start of the current
    // record. With D 5000, length 400, running length 1400 and 100 m driven, 3900 m remain.
    return D + lList[a].nLength - lList[a].nCumLength - nOffset;
}

void ITINER::RemovePassed(int n)
{
    // Indexes handed out before this call no longer hold, and the new generation tells their
    // holders so.
    nGeneration++;
    int nCount = lList.GetCount();
    int nKeep = std::max(nCount - n, 0);
    for (int i = n; i < nCount; i++) {
        lList[i - n] = lList[i];
        lList[i - n].nResultEntry -= n;
        // Records and route entries match one to one, so after the shift each record must point to
        // the entry of its own index.
        ROUTE_CHECK(lList[i - n].nResultEntry == i - n,
                    u"lList[i-nRemovedEntriesCount].nResultEntry == i-nRemovedEntriesCount");
    }
    while (lList.GetCount() > nKeep)
        lList.Remove(lList.GetCount() - 1);
    listof<WAYPOINT>& lWaypoints = algorithm->result.lWaypoints;
    for (int k = 0; k < lWaypoints.GetCount(); k++) {
        WAYPOINT* pWaypoint = lWaypoints[k];
        // -1 means not set and is kept. A start that is set must lie behind the removed records,
        // while an end that has been passed falls back to -1.
        if (pWaypoint->nStartRecord != -1) {
            ROUTE_CHECK(pWaypoint->nStartRecord > n,
                        u"pWaypoint->nStartRecord>nRemovedEntriesCount");
            pWaypoint->nStartRecord -= n;
        }
        if (pWaypoint->nEndRecord != -1)
            pWaypoint->nEndRecord = std::max(pWaypoint->nEndRecord - n, -1);
    }
    // A last record among the removed ones is forgotten, and matching then begins again at the new
    // first record.
    nLastValidRecord = nLastValidRecord < n ? -1 : nLastValidRecord - n;
    nLastValidRecordSim = nLastValidRecordSim < n ? -1 : nLastValidRecordSim - n;
    nCachedDescIndex = -1;
    nRemovedEntries += n;
    bChanged = 1;
    nameCache.Reset();
    // Going backwards keeps the indexes of the descriptions still to be visited valid when one is
    // removed.
    for (int k = lDesc.GetCount() - 1; k >= 0; k--) {
        ITINERDESC* pDesc = lDesc[k];
        // With n 5, a description over records 5 to 8 becomes 0 to 3 and one over 2 to 5 is
        // dropped. One over 3 to 7 would straddle the cut, which is fatal.
        if (pDesc->nLastListIndex > n) {
            ROUTE_CHECK(pDesc->first_list_index >= n,
                        u"pDesc->first_list_index >=nRemovedEntriesCount");
            pDesc->first_list_index -= n;
            pDesc->nLastListIndex -= n;
        } else {
            // pLastManeuver refers to a description of lDesc and must not outlive its removal.
            if (pLastManeuver == pDesc)
                pLastManeuver = nullptr;
            lDesc.Remove(k);
        }
    }
    // The lists are built only now, when the descriptions left have their new indexes.
    BuildLists();
    ItinerListInvalidate();
}

int ITINER::IsNotRoundaboutExit(const ITINERDESC* pDesc) const
{
    // A description that came from no rule is not taken for a roundabout exit.
    if (pDesc->nRule < 0)
        return 1;
    return itinerConfig.lGuidanceRules[pDesc->nRule]->rule_spec != 2;
}

void ITINER::GetRouteAhead(valuelistof<RESTRICTION>* pList)
{
    const FINDPATHRESULT& r = algorithm->result;
    int nStart = std::max(nLastValidRecord, 0);
    // The first record is added below with its full length, so the part already driven is taken
    // off in advance. With 80 m driven and records of 150 and 60 m, the sum runs -80, 70, 130.
    int nSum = -nBestOffset[0];
    int nWanted = 2;
    for (int i = nStart; i < lList.GetCount(); i++) {
        if (BeyondActiveEnd(this, r, i))
            break;
        if (i - nStart >= nWanted && nSum >= 100)
            break;
        const FINDPATHRESULTENTRY& e = r.lEntries[lList[i].nResultEntry];
        if (e.nSegmentId == 0) {
            // A junction alone adds no piece, so the quota grows by one and two real segments are
            // still needed.
            nWanted++;
            continue;
        }
        pList->Add(RESTRICTION{e.nJunctionId, e.nSegmentId, e.nFileId});
        nSum += lList[i].nLength;
    }
}
