// Following the itinerary on every fix, in one run, on a writer-built road of 2,000 segments
// of 100 m planned end to end: UpdateFromMatchedPosition with FillGuidanceStat for one fix per
// record, driven from the start, beside a linear scan of the records' entries for the matched
// segment (the floor); and MatchPositionToRoute for the same fixes by position beside testing
// every record's box against the fix's search box.
#include "bench/sidebyside.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/geodb.h"
#include "tests/tools/roadgraph.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// 2,000 segments of 100 m need 2,001 junctions. The entries and the itinerary records also number
// 2,001, one per junction, and index k means the same place on the road in all of them.
const int FOLLOW_SEGMENTS = 2000;
const int FOLLOW_SEGMENT_METRES = 100;
const int FOLLOW_AREAS = 4;

// One fix: the matched road position and the position beside the road.
struct FOLLOWFIX {
    ITINERSTAT stat;
    GEOCOORD gc;
};

} // namespace

int CompareItineraryFollowing(const std::string& sFolder)
{
    ROADGRAPH g;
    // The + 1 leaves room for the extra junction: 501 per area puts junction 2000 in area 2000 /
    // 501 = 3, the last one. With 500 it would fall in area 4, which was not added.
    int nPerArea = FOLLOW_SEGMENTS / FOLLOW_AREAS + 1;
    for (int a = 0; a < FOLLOW_AREAS; a++)
        g.AddArea(2);
    for (int k = 0; k <= FOLLOW_SEGMENTS; k++)
        g.AddJunction(k / nPerArea, FOLLOW_SEGMENT_METRES * k, 0);
    // Segment k joins junctions k and k + 1, so the segment that arrives at junction k has index k
    // - 1. The route entries below rely on this shift.
    for (int k = 0; k < FOLLOW_SEGMENTS; k++)
        g.AddSegment(k, k + 1);
    std::vector<MAPBYTES> aBytes = g.Write();
    // The inner block closes the stream, so the bytes are flushed to disk before AddDBFile opens
    // the same path.
    std::string sPath = sFolder + "/followgraph.tzq";
    {
        std::ofstream out(sPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(aBytes[0].data()),
                  std::streamsize(aBytes[0].size()));
    }
    GEODB db;
    db.InitCache(16 << 20);
    std::u16string sWide(sPath.begin(), sPath.end());
    if (db.AddDBFile(sWide.c_str(), 0, DWORD(aBytes[0].size()), 0) != 0) {
        printf("cannot open %s\n", sPath.c_str());
        return 1;
    }
    db.anLevelEnd[0] = db.anLevelEnd[1] = 0;
    db.anLevelEnd[2] = 1;
    ROADGRAPHIDS ids = g.Ids();

    // The route along the whole road: one leg, its markers on the first and last segments.
    ALGORITHM algo;
    FINDPATHRESULT& r = algo.result;
    while (r.lWaypoints.GetCount() < 2)
        r.lWaypoints.Add(new WAYPOINT);
    r.nStartFlagWaypointId = 0;
    r.nEndFlagWaypointId = 1;
    r.nResultTarget = 0;
    // The start entry has a junction but no segment that leads to it, which is why the loop below
    // and the fixes start from 1.
    r.AddEntry(0, int(ids.aJunctionId[0]), 0, -1, 0);
    for (int k = 1; k <= FOLLOW_SEGMENTS; k++) {
        int nNode = -1;
        // Only the first and the last segment carry a node; the entries between them keep -1. The
        // two nodes refer to waypoints 0 and 1, which the loop above made sure exist.
        if (k == 1 || k == FOLLOW_SEGMENTS) {
            FINDPATHRESULTNODE_OneWaypoint* p;
            if (k == 1) {
                p = new FINDPATHRESULTNODE_StartNode;
                p->nOffset = FOLLOW_SEGMENT_METRES;
            } else {
                p = new FINDPATHRESULTNODE_EndNode;
                p->nWaypointId = 1;
            }
            nNode = r.lNodes.Add(p);
        }
        r.AddEntry(0, int(ids.aJunctionId[size_t(k)]), int(ids.aSegmentId[size_t(k - 1)]), nNode,
                   0);
    }
    // The order matters: the result is rebuilt once its entries are complete, the itinerary gets
    // its database and settings, and Build then reads both.
    r.Rebuild();
    ITINER& it = *algo.itiner;
    it.pGeoDB = &db;
    it.itinerConfig.Load();
    it.Build();
    r.UpdateActiveEnd();
    // Besides checking the build, this count guards the loops below, which index records and
    // entries up to 2,000 without a test of their own.
    if (it.GetRecordCount() != FOLLOW_SEGMENTS + 1) {
        printf("the itinerary has %d records\n", it.GetRecordCount());
        return 1;
    }

    // One fix 40 m into every record after the first, the position 10 m north of the road.
    std::vector<FOLLOWFIX> aFixes;
    for (int k = 1; k <= FOLLOW_SEGMENTS; k++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[k];
        FOLLOWFIX f;
        ITINERSTAT& s = f.stat;
        // The entry names the junction where its segment ends in the direction of travel; the
        // junction of the entry before it is the other end.
        DWORD nOther = ids.aJunctionId[size_t(k - 1)];
        bool bEntryIsA =
            it.GetConnectionDirection(0, DWORD(e.nJunctionId), DWORD(e.nSegmentId)) == 0;
        s.nFileId = 0;
        s.nSegmentId = e.nSegmentId;
        s.nJunctionA = bEntryIsA ? e.nJunctionId : int(nOther);
        s.nJunctionB = bEntryIsA ? int(nOther) : e.nJunctionId;
        // Offsets count from junction A. A fix 40 m into the segment is at offset 40 when travel
        // runs from A to B, and at 100 - 40 = 60 with direction -1 when the entry's own junction
        // is A.
        s.nOffset = bEntryIsA ? FOLLOW_SEGMENT_METRES - 40 : 40;
        s.nOffsetCm = s.nOffset * 100;
        s.nDirection = bEntryIsA ? -1 : 1;
        s.bDirectionKnown = 1;
        const GEOCOORD& p0 = it.lList[k - 1].gcPos;
        const GEOCOORD& p1 = it.lList[k].gcPos;
        GEOPROJ proj;
        proj.SetOrigin(p0.gpHorizontal, p0.gpVertical);
        int32_t dx, dy;
        proj.ToMeters(p1.gpHorizontal, p1.gpVertical, &dx, &dy);
        // Multiplying first matters in whole numbers: with dx = 100 this gives 100 * 40 / 100 =
        // 40, while 40 / 100 taken first would be 0 and put every fix on the junction. The road
        // runs along one axis, so dy is not needed.
        proj.FromMeters(dx * 40 / FOLLOW_SEGMENT_METRES, 10, &f.gc);
        aFixes.push_back(f);
    }

    // Volatile, so that the compiler must carry out the additions and cannot drop the measured
    // work as unused.
    volatile int nSink = 0;
    CompareSideBySide(
        "UpdateFromMatchedPosition+Fill", "linear scan of the entries", "fix", aFixes.size(),
        [&] {
            // A round leaves the itinerary at the end of the road. Resetting the record outside
            // the timed part makes each round follow the route from the start again.
            it.nLastValidRecord = -1;
            return MicrosecondsOf([&] {
                for (FOLLOWFIX& f : aFixes)
                    nSink = nSink + it.UpdateFromMatchedPosition(0, &f.stat);
            });
        },
        [&] {
            return MicrosecondsOf([&] {
                for (const FOLLOWFIX& f : aFixes) {
                    // The scan begins at record 0 for each fix and stops at the matched segment,
                    // so its cost grows with the distance along the road.
                    for (int i = 0; i < it.lList.GetCount(); i++) {
                        const FINDPATHRESULTENTRY& e = r.lEntries[it.lList[i].nResultEntry];
                        if (e.nFileId == f.stat.nFileId && e.nSegmentId == f.stat.nSegmentId) {
                            nSink = nSink + i;
                            break;
                        }
                    }
                }
            });
        });
    CompareSideBySide(
        "MatchPositionToRoute", "every record's box", "fix", aFixes.size(),
        [&] {
            it.nLastValidRecord = -1;
            return MicrosecondsOf([&] {
                for (FOLLOWFIX& f : aFixes) {
                    ITINERSTAT s;
                    nSink =
                        nSink + it.MatchPositionToRoute(f.gc.gpHorizontal, f.gc.gpVertical, 0, &s);
                }
            });
        },
        [&] {
            return MicrosecondsOf([&] {
                for (const FOLLOWFIX& f : aFixes) {
                    // The search box reaches 50 m to each side of the fix. For a fix 40 m into a
                    // segment it covers the road from 10 m before that segment to 90 m into it, so
                    // it also touches the record before. There is no early exit: all 2,001 boxes
                    // are tested per fix.
                    GEOPROJ proj;
                    proj.SetOrigin(f.gc.gpHorizontal, f.gc.gpVertical);
                    GEOCOORD nw, se;
                    proj.FromMeters(-50, 50, &nw);
                    proj.FromMeters(50, -50, &se);
                    for (int i = 0; i < it.lList.GetCount(); i++) {
                        const ITINERREC& rec = it.lList[i];
                        if (RectsIntersect(GEOCOORD(rec.nBoxWest, rec.nBoxNorth),
                                           GEOCOORD(rec.nBoxEast, rec.nBoxSouth), nw, se))
                            nSink = nSink + i;
                    }
                }
            });
        });
    // The floor does not touch nLastValidRecord, so this value comes from the last round of
    // MatchPositionToRoute, which must have reached the final record, 2000.
    if (it.nLastValidRecord != FOLLOW_SEGMENTS) {
        printf("the matching ended on record %d\n", it.nLastValidRecord);
        return 1;
    }
    // The itinerary lets go of its records and caches while the database is still attached, and is
    // detached afterwards, because db is a local of this function.
    it.Clear();
    it.ReleaseCaches(1);
    it.pGeoDB = nullptr;
    return 0;
}
