// Stretches of the itinerary the user wants to drive around, handed to the controller as
// avoided roads, and the road name of a description kept for the directions layer.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/dbfile.h"
#include "lumora/base/libc/zqstring.h"

#include <algorithm>

namespace
{

// Metres ahead of the vehicle left drivable when the road ahead is avoided, so that the
// vehicle can still turn off it.
constexpr int AVOID_KEEP_METRES = 50;

// Whether the entry carries the marker where a leg ends.
bool EndsLeg(const FINDPATHRESULT& r, const FINDPATHRESULTENTRY& e)
{
    // A negative nNode means that the entry carries no marker, so it must not be used as an index
    // into lNodes.
    if (e.nNode < 0)
        return false;
    int nKind = r.lNodes[e.nNode]->nKind;
    // A plain start marker gives false: the leg only begins there. A stored range counts like a
    // start-and-end marker.
    return nKind == FINDPATHRESULTNODE_KIND_END || nKind == FINDPATHRESULTNODE_KIND_STARTANDEND ||
           nKind == FINDPATHRESULTNODE_KIND_STORED_RANGE;
}

// A segment id packs the area number into its upper 16 bits and the index within that area into
// the lower 16, so 0x00030012 is segment 0x12 of area 3. A missing area is fatal.
int RoadOfSegment(GEODB* pDB, int nFile, int nSegment)
{
    HELD<AREA> area(pDB, pDB->GetArea(nFile, DWORD(nSegment) >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    return int(area->GetSegment(nSegment & 0xFFFF)->nRoadId);
}

} // namespace

int ITINER::GetCumulativeLengthBefore(int r) const
{
    if (r <= 0)
        return lList.GetCount() ? lList[0].nLength : 0;
    return lList[r - 1].nCumLength;
}

void ITINER::AvoidAhead(int nMetres)
{
    if (nMetres == 0)
        return;
    const FINDPATHRESULT& r = algorithm->result;
    // Before any record has been matched nLastValidRecord is -1, and the walk begins at the first
    // record.
    int nStart = std::max(nLastValidRecord, 0);
    int nSum = 0;
    bool bKept = false;
    RESTRICTION kept{0, 0, 0};
    for (int i = nStart; i < lList.GetCount() && nSum < nMetres; i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[lList[i].nResultEntry];
        // The waypoint's own segment stays reachable.
        if (EndsLeg(r, e))
            break;
        // The starting record gives its junction alone (segment 0), which leaves the segment being
        // driven out of the avoided roads. Its length is not counted either.
        RESTRICTION piece{e.nJunctionId, i == nStart ? 0 : e.nSegmentId, e.nFileId};
        if (i > nStart)
            nSum += lList[i].nLength;
        // Within the first 50 m each piece replaces the one before. The last of them is added only
        // once a piece reaches beyond 50 m: lengths of 30, 15 and 40 m give sums of 30, 45 and 85,
        // so the second and third pieces are added. A walk that never passes 50 m adds nothing.
        if (nSum <= AVOID_KEEP_METRES) {
            kept = piece;
            bKept = true;
            continue;
        }
        if (bKept) {
            algorithm->AddRestriction(kept, -1);
            bKept = false;
        }
        algorithm->AddRestriction(piece, -1);
    }
    algorithm->BuildRestrictionTables();
}

void ITINER::AvoidRange(int nEntry, int nMode, int nOffset, int nLimit, int* pEnd)
{
    ROUTE_CHECK(nMode >= 0 && nMode <= 2, u"0");
    const FINDPATHRESULT& r = algorithm->result;
    GEODB* pDB = DB();
    int nStart = std::max(nEntry - 1, 0);
    // The sum starts below zero, so the offset lengthens the walk of mode 2. With nOffset 20,
    // nLimit 100 and pieces of 60 m it runs -20, 40, 100, and the walk stops after two pieces
    // beyond the starting junction.
    int nSum = -nOffset;
    int nHeadFile = -1, nHeadRoad = -1;
    int nLast = nStart;
    for (int i = nStart; i < lList.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[lList[i].nResultEntry];
        if (i > nStart) {
            if (nMode == 0 && i > nEntry)
                break;
            if (nMode == 2 && nSum >= nLimit)
                break;
            // The record that ends the leg is reported through pEnd but not avoided. After the
            // other breaks pEnd gets the last record that was added.
            if (EndsLeg(r, e)) {
                nLast = i;
                break;
            }
            // Entries that are a junction alone have no road to compare and do not end the
            // stretch. The first segment after the start sets the road that later ones must match,
            // in head road and in file.
            if (nMode == 1 && e.nSegmentId != 0) {
                int nHead = GetHeadRoadId(e.nFileId, RoadOfSegment(pDB, e.nFileId, e.nSegmentId));
                if (nHeadFile < 0) {
                    nHeadFile = e.nFileId;
                    nHeadRoad = nHead;
                } else if (nHead != nHeadRoad || e.nFileId != nHeadFile) {
                    break;
                }
            }
        }
        // The walk begins at the junction before the stretch: that junction alone.
        algorithm->AddRestriction({e.nJunctionId, i == nStart ? 0 : e.nSegmentId, e.nFileId}, -1);
        if (i > nStart)
            nSum += lList[i].nLength;
        nLast = i;
    }
    // The tables are built once, after the last piece has been added.
    algorithm->BuildRestrictionTables();
    if (pEnd)
        *pEnd = nLast;
}

// ---- The name cache -----------------------------------------------------------------------

void ITINERNAMECACHE::Fill(int nEntry)
{
    ROUTE_CHECK(nEntry >= 0, u"entry>=0");
    if (nEntry == nDescEntry && nGeneration == owner->nGeneration)
        return;
    // The key is stored before the early returns below, so an entry without a usable segment is
    // remembered as unknown and not searched again until the entry or the generation changes.
    Reset();
    nDescEntry = nEntry;
    nGeneration = owner->nGeneration;
    ITINER& it = *owner;
    if (nEntry >= it.lDesc.GetCount() || it.lList.GetCount() == 0)
        return;
    int nRecord = std::min(it.lDesc[nEntry]->first_list_index, it.lList.GetCount() - 1);
    const FINDPATHRESULT& r = it.algorithm->result;
    const FINDPATHRESULTENTRY* e = &r.lEntries[it.lList[nRecord].nResultEntry];
    // A junction alone has no road, so the following record supplies it. If that one has no
    // segment either, the name stays unknown.
    if (e->nSegmentId == 0) {
        if (nRecord + 1 >= it.lList.GetCount())
            return;
        e = &r.lEntries[it.lList[nRecord + 1].nResultEntry];
    }
    if (e->nSegmentId == 0)
        return;
    GEODB* pDB = it.DB();
    int nRoad = RoadOfSegment(pDB, e->nFileId, e->nSegmentId);
    nFile = e->nFileId;
    // Id 0 says that the segment is known to have no road, unlike -1 for unknown.
    nRoadNameId = nRoad ? int(pDB->GetRoadNameId(e->nFileId, DWORD(nRoad), nullptr, 1)) : 0;
}

const char16_t* ITINERNAMECACHE::GetName(int nEntry)
{
    Fill(nEntry);
    // The text is fetched on first use only. A failed lookup stores an owned empty string, so the
    // result is not null and the lookup is not repeated.
    if (!pName) {
        DBFile* pFile = nFile >= 0 && nRoadNameId > 0 ? owner->DB()->lDBFiles.Get(nFile) : nullptr;
        pName = pFile && pFile->pSTables ? pFile->pSTables->GetName(DWORD(nRoadNameId)) : nullptr;
        if (!pName)
            pName = WStrDup(u"");
    }
    return pName;
}

int ITINERNAMECACHE::IsSameRoad(int nEntry, int nFileId, DWORD nRoad)
{
    Fill(nEntry);
    if (nRoadNameId < 0)
        return -1;
    // Name ids are compared only within one file. There, two segments without a road both have id
    // 0 and count as the same.
    if (nFileId != nFile)
        return 0;
    int nId = nRoad ? int(owner->DB()->GetRoadNameId(nFileId, nRoad, nullptr, 1)) : 0;
    return nId == nRoadNameId;
}
