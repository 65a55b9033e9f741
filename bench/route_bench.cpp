// The guidance rules beside their floors, in one run:
//   - FindGuidanceRule for 10,000 random junctions (fixed seed, a third of them straight on
//     along one road) on the shipped table, beside 10,000 straight-on junctions that the
//     shortcut answers alone (the floor: no answer is cheaper);
//   - the same over a generated table of 500 lines that no junction passes before its last;
//   - ITINERCONFIG::Load of the shipped tables from a program folder, beside reading the same
//     files whole through the file system, the ".csv" and ".dat" of both scrambled tables and
//     the light table (the floor of any loader);
//   - ProcessVocalState for 10,000 guidance updates of scripted approaches (every 5 m from
//     2,500 m at 50 km/h, a manoeuvre of another rule every 500 updates) on the shipped
//     metric voice tables, beside a loop over the same command's entries that only compares
//     their distances (the floor of any decision);
//   - LoadVoiceCommands of the shipped metric voice tables beside reading their two files;
//   - FINDPATHRESULT::Rebuild of a 10,000-entry route over two map files (the demo map opened
//     twice, entries in runs of 500 per file) beside copying its entries (the floor of any
//     index built from them);
//   - ALGORITHM::AddPoint (a destination) for 1,000 random points inside the demo map's
//     country beside GEODB::FindNearestRoad alone for the same points;
//   - the route search's inner test, IsSegmentAllowed and SegmentCost over every connection
//     of every junction of the demo map's road areas, beside a bare loop of the same integer
//     divisions (the floor);
//   - the open lists' binary heap beside std::priority_queue (repositions there are
//     re-insertions whose stale copies are skipped): 100,000 random keys pushed and popped
//     through a list of 2,000, one in ten followed by a cheaper key for a queued entry;
//   - the sizes of a label and a junction node, and the node store's bytes per area when
//     every junction of every area of the demo map is taken once;
//   - the route search per leg beside the oracle's bidirectional Dijkstra, 1,000 pairs of road
//     points of the demo map (or the map file given; with a count after it, only this, that
//     many times: `zq_bench_route MAP N` for a profiler), the leg with its finish (the route
//     result and the itinerary built) and the search proper without the itinerary apart, then
//     the cost gap on the same pairs at correctness 40, 25 and 0; the same on Monaco,
//     converted from the shared extract when it is there (the goal: the leg as the program
//     runs it, its itinerary built, at most twice the oracle's time on a map other than the
//     demo; the search proper printed beside);
//   - the same on random road graphs with an R2 level over their main roads, with the gap at
//     lower correctness and when each direction stays on the R2 level at its first switch.
//   - a route query as the user waits for it on the demo map (AddPoint start and destination,
//     FindPathStep until 0: search, rebuild, one save at its end) beside the leg's search
//     alone; and
//     re-routing after leaving the route a third of the way along (mode 0, the old leg as the
//     known route) beside a cold search of the same leg.
// Seven rounds of each pair alternate; the median of the per-round ratios, with the spread
// (smallest, largest), and the medians per operation.
#include "bench/nearestroads.h"
#include "bench/sidebyside.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/binaryheap.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/legoracle.h"
#include "tests/tools/roadgraph.h"
#include "tests/tools/tempdir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const int BENCH_QUERIES = 10000;
const int BENCH_GENERATED_LINES = 500;
const int BENCH_LOADS = 50;
const int BENCH_VOICE_UPDATES = 10000;
const int BENCH_ROUTE_ENTRIES = 10000;
const int BENCH_ROUTE_RUN = 500; // entries of one file before the route crosses to the other
const int BENCH_ADDPOINTS = 1000;
const int BENCH_HEAP_KEYS = 100000;
const int BENCH_HEAP_SIZE = 2000; // entries queued while the keys pass through

double Microseconds(const std::function<void()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

// Seven alternating rounds after one warm-up of each.
// Returns the median round's ratio.
double SideBySide(const char* szName, const char* szFloor, const char* szUnit, int nOps,
                  const std::function<void()>& op, const std::function<void()>& floor)
{
    op();
    floor();
    std::vector<double> aOp, aFloor, aRatio;
    for (int r = 0; r < 7; r++) {
        aOp.push_back(Microseconds(op));
        aFloor.push_back(Microseconds(floor));
        aRatio.push_back(aOp.back() / aFloor.back());
    }
    printf("%-34s %9.3f us/%s   %-28s %9.3f us/%s   ratio %.2f (%.2f .. %.2f)\n", szName,
           Median(aOp) / nOps, szUnit, szFloor, Median(aFloor) / nOps, szUnit, Median(aRatio),
           *std::min_element(aRatio.begin(), aRatio.end()),
           *std::max_element(aRatio.begin(), aRatio.end()));
    return Median(aRatio);
}

std::string ReadSource(const std::string& sName)
{
    std::ifstream file(std::string(ZQ_SOURCE_DIR) + "/data/config/" + sName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& sPath, const std::string& sText)
{
    std::ofstream(sPath, std::ios::binary) << sText;
}

// A junction on a road that stays straight on: what the straight-on shortcut answers.
void StraightOn(std::mt19937& random, GUIDANCEQUERY& q)
{
    q.Reset();
    q.in_frc = q.out_frc = int(random() % 8);
    q.in_fow = q.out_fow = 2 + int(random() % 2);
    q.rel_angle = int(random() % 31) - 15;
    q.abs_angle = int(random() % 360);
    q.nNameChange = 0;
    for (int i = int(random() % 3); i > 0; i--)
        q.lSideRoads.Add(
            SIDEROAD{8 + int(random() % 4), 3, 60 + int(random() % 60), 0, int(random() % 2), 0});
}

// Any junction: roads, turns, side roads and now and then a flag.
void AnyJunction(std::mt19937& random, GUIDANCEQUERY& q)
{
    static const int aFows[] = {1, 2, 3, 4, 5, 9, 28};
    q.Reset();
    q.in_frc = int(random() % 10);
    q.in_fow = aFows[random() % 7];
    q.out_frc = random() % 20 == 0 ? -99 : int(random() % 10);
    q.out_fow = aFows[random() % 7];
    q.rel_angle = int(random() % 360) - 180;
    q.abs_angle = int(random() % 360);
    q.nNameChange = int(random() % 2);
    for (int i = int(random() % 5); i > 0; i--)
        q.lSideRoads.Add(SIDEROAD{int(random() % 10), aFows[random() % 7],
                                  int(random() % 360) - 180, 0, int(random() % 2),
                                  random() % 4 == 0 ? 1 << (random() % 8) : 0});
    if (random() % 8 == 0)
        q.lFlags.Add(-91 + int(random() % 9));
}

// 10,000 queries, a third of them straight on; or all straight on.
std::vector<std::unique_ptr<GUIDANCEQUERY>> MakeQueries(bool bAllStraight)
{
    std::mt19937 random(bAllStraight ? 63 : 2006);
    std::vector<std::unique_ptr<GUIDANCEQUERY>> a;
    for (int i = 0; i < BENCH_QUERIES; i++) {
        a.emplace_back(new GUIDANCEQUERY);
        if (bAllStraight || i % 3 == 0)
            StraightOn(random, *a.back());
        else
            AnyJunction(random, *a.back());
    }
    return a;
}

// 500 lines that a junction without side roads of class 20 never passes, then "none".
std::string GeneratedGuidance()
{
    std::mt19937 random(500);
    std::string s = "name,in_frc,in_fow,out_frc,out_fow,any_other_frc,any_other_fow,inner_frc,"
                    "properties,angle,name_change,icon\n";
    static const char* const aAngles[] = {"*", "left", "right", "straight", "sharp_left"};
    for (int i = 0; i < BENCH_GENERATED_LINES; i++) {
        s += "rule" + std::to_string(i % 50) + ",";
        s += random() % 2 ? "<" + std::to_string(random() % 9 + 1) : "*";
        s += ",\"" + std::to_string(random() % 10) + "," + std::to_string(random() % 10) + "\"";
        s += ",!" + std::to_string(random() % 10) + ",*";
        s += ",\"all 20[side=left],!" + std::to_string(random() % 10) + "\",*,*,*,";
        s += aAngles[random() % 5];
        s += ",*," + std::to_string(i % 50) + "\n";
    }
    return s + "none,*,*,*,*,*,*,*,*,*,*,\n";
}

int AnswerAll(const ITINERCONFIG& config, const std::vector<std::unique_ptr<GUIDANCEQUERY>>& a)
{
    int nSum = 0, nLine = 0;
    for (const auto& q : a)
        nSum += config.FindGuidanceRule(*q, &nLine);
    return nSum;
}

// The following manoeuvre of "%then": a left turn 150 m on.
class BENCHNEXT : public NEXTMANEUVERPROVIDER
{
public:
    int FillNextManeuver(VOCALSTATE* pState) override
    {
        pState->nRule = nRule;
        pState->nLastEntry = -2;
        for (int32_t& v : pState->nVariables)
            v = 0;
        pState->nDistance = 150;
        pState->nCrossingNum = -1;
        return 1;
    }
    int nRule = 0;
};

// One guidance update of the scripted approaches.
struct VOICEUPDATE {
    int nRule, nDistance, nExit, nCrossing;
};

std::vector<VOICEUPDATE> VoiceUpdates(const ITINERCONFIG& config)
{
    const char* const aRules[] = {"turn_right", "turn_left",     "roundabout", "destination",
                                  "keep_left",  "exit_motorway", "uturn",      "none"};
    std::vector<VOICEUPDATE> a;
    for (int m = 0; int(a.size()) < BENCH_VOICE_UPDATES; m++) {
        int nRule = config.FindCommandIndex(aRules[m % 8]);
        for (int nDistance = 2500; nDistance > 0 && int(a.size()) < BENCH_VOICE_UPDATES;
             nDistance -= 5)
            a.push_back({nRule, nDistance, m % 8 == 2 ? 2 : 0, nDistance <= 400 ? m % 3 : -1});
    }
    return a;
}

// Runs the updates as the directions layer would: a new manoeuvre restarts, the silence
// counts from the last thing said (5 m at 50 km/h is 360 ms).
int SayAll(ITINERCONFIG& config, const std::vector<VOICEUPDATE>& aUpdates)
{
    BENCHNEXT next;
    next.nRule = config.FindCommandIndex("turn_left");
    VOCALSTATE state;
    int nSaid = 0, nSilence = 60000;
    for (size_t i = 0; i < aUpdates.size(); i++) {
        const VOICEUPDATE& u = aUpdates[i];
        if (i == 0 || aUpdates[i - 1].nRule != u.nRule || aUpdates[i - 1].nDistance < u.nDistance) {
            state.nRule = u.nRule;
            state.nLastEntry = -2;
            for (int32_t& v : state.nVariables)
                v = 0;
        }
        state.nDistance = u.nDistance;
        state.nSpeed = 50;
        state.nSilence = nSilence;
        state.nExitNum = u.nExit;
        state.nCrossingNum = u.nCrossing;
        state.nCrossingDist = u.nDistance;
        state.bThenMode = 0;
        state.nThenId = -1;
        valuelistof<const char*> lSay;
        if (config.ProcessVocalState(lSay, &state, &next) >= 0) {
            nSaid += lSay.GetCount();
            nSilence = 0;
        }
        nSilence += 360;
    }
    return nSaid;
}

// The floor: per update, the command of the rule and a pass over its entries comparing
// distances, nothing decided and nothing expanded.
int CompareAll(const ITINERCONFIG& config, const std::vector<VOICEUPDATE>& aUpdates)
{
    int nDue = 0;
    for (const VOICEUPDATE& u : aUpdates) {
        int id = config.lGuidanceRules[u.nRule]->id, nCommand = 0;
        while (nCommand < config.lCommandRules.nCount &&
               config.lCommandRules[nCommand]->guidance_id != id)
            nCommand++;
        if (nCommand == config.lCommandRules.nCount)
            continue;
        int nTarget = config.lCommandRules[nCommand]->target;
        for (int i = 0; i < config.lCommandRuleEntries.nCount; i++) {
            const COMMANDRULEENTRY* e = config.lCommandRuleEntries[i];
            nDue += e->rule == nTarget && u.nDistance < e->distance;
        }
    }
    return nDue;
}

// Real entries of the demo map: per junction of the road areas, each connection driven
// towards the junction at its other end.
std::vector<FINDPATHRESULTENTRY> DemoEntries(GEODB& db)
{
    std::vector<FINDPATHRESULTENTRY> a;
    for (DWORD nArea = 1; a.size() < size_t(BENCH_ROUTE_ENTRIES); nArea++) {
        AREA* pArea = db.GetArea(0, nArea);
        if (!pArea)
            break;
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int c = 0; c < pJunc->pRule->nConnectedSegments; c++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, c);
                if ((pd->GetOtherEnd() & 0xFFFF) >= 1000 || a.size() >= size_t(BENCH_ROUTE_ENTRIES))
                    continue;
                int nFile = int(a.size() / BENCH_ROUTE_RUN % 2);
                a.push_back({nFile, int(pd->nSegmentId), int(pd->GetOtherEnd()), -1, 0});
            }
        }
        db.ReleaseObject(pArea);
    }
    return a;
}

// Random points inside the country outline of the demo map (fixed seed).
std::vector<GEOCOORD> DemoPoints(GEODB& db)
{
    DBFile* pFile = db.lDBFiles.Get(0);
    SAREADESC* pCountry = db.GetSAreaDesc(0, 0 * 8 + 1);
    std::mt19937 rng(5);
    int32_t x0 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X1)),
            y0 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1));
    int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X2)),
            y1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2));
    std::vector<GEOCOORD> a;
    while (a.size() < size_t(BENCH_ADDPOINTS)) {
        GEOCOORD p(x0 + int32_t(rng() % DWORD(x1 - x0)), y1 + int32_t(rng() % DWORD(y0 - y1)));
        bool bInside = false;
        for (int i = 0; pCountry && i < pCountry->nItems && !bInside; i++)
            bInside = pCountry->pItems[i].isPoly &&
                      PointInPolygonSet(p.gpHorizontal, p.gpVertical, pCountry->pItems[i].polys);
        if (bInside)
            a.push_back(p);
    }
    db.ReleaseObject(pCountry);
    return a;
}

// One connection of a demo map junction as the expansion sees it.
struct DEMOCONNECTION {
    const SEGMENT* pSegment;
    int nDirection;
    int nFrc;
    int nSpeed; // at least 1, so that the floor's division is defined
};

void CompareSegmentRules(GEODB& db)
{
    std::vector<AREA*> aHeld;
    std::vector<DEMOCONNECTION> aConnections;
    for (DWORD nArea = 1;; nArea++) {
        AREA* pArea = db.GetArea(0, nArea);
        if (!pArea)
            break;
        aHeld.push_back(pArea);
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int c = 0; c < pJunc->pRule->nConnectedSegments; c++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, c);
                if ((pd->nSegmentId >> 16) != nArea)
                    continue; // the floor needs the record at hand as well
                const SEGMENT* pSegment = pArea->GetSegment(int(pd->nSegmentId & 0xFFFF));
                int nSpeed = pSegment->pRule->Num_SpeedLimit;
                aConnections.push_back(
                    {pSegment, pd->GetDirection(),
                     SegmentClassToFRC(GEODB::GetSegmentClass(pArea, pd->nSegmentId, -1)),
                     nSpeed > 0 ? nSpeed : 1});
            }
        }
    }
    ALGORITHM algo;
    FINDPATH search(&db, &algo, nullptr, 0);
    volatile int nSink = 0;
    SideBySide(
        "IsSegmentAllowed + SegmentCost", "length x 100 / speed", "connection",
        int(aConnections.size()),
        [&] {
            int nSum = 0;
            for (const DEMOCONNECTION& c : aConnections) {
                if (search.IsSegmentAllowed(c.pSegment, c.nDirection))
                    nSum += search.SegmentCost(c.nFrc, int(c.pSegment->nSegmentLen),
                                               c.pSegment->pRule->Num_SpeedLimit, 0);
            }
            nSink = nSink + nSum;
        },
        [&] {
            int nSum = 0;
            for (const DEMOCONNECTION& c : aConnections)
                nSum += int(c.pSegment->nSegmentLen) * 100 / c.nSpeed;
            nSink = nSink + nSum;
        });
    printf("  (%zu connections in %zu areas)\n", aConnections.size(), aHeld.size());
    for (AREA* pArea : aHeld)
        db.ReleaseObject(pArea);
}

struct BENCHENTRY {
    int nSlot;
};
struct BENCHLESS {
    const std::vector<int>* pKeys;
    bool operator()(BENCHENTRY a, BENCHENTRY b) const
    {
        return (*pKeys)[size_t(a.nSlot)] < (*pKeys)[size_t(b.nSlot)];
    }
};
struct BENCHEQUAL {
    bool operator()(BENCHENTRY a, BENCHENTRY b) const { return a.nSlot == b.nSlot; }
};

// The operations both queues replay: a new key, and now and then a cheaper key for a queued
// slot, then the cheapest out.
struct HEAPSCRIPT {
    std::vector<int> aFirstKeys;  // the keys of every slot when pushed
    std::vector<int> aReposition; // per key pushed: the slot that gets cheaper, or -1
    std::vector<int> aNewKey;
};

HEAPSCRIPT MakeHeapScript()
{
    std::mt19937 rng(60);
    HEAPSCRIPT script;
    int nTotal = BENCH_HEAP_SIZE + BENCH_HEAP_KEYS;
    int nLow = 0; // keys only grow, as the search's costs do
    for (int i = 0; i < nTotal; i++)
        script.aFirstKeys.push_back(nLow + int(rng() % 100000));
    // Replaying once gives the slots that are queued when each reposition comes.
    std::vector<int> aKeys(script.aFirstKeys);
    BENCHLESS less{&aKeys};
    binaryheap<BENCHENTRY, BENCHLESS, BENCHEQUAL> heap(less);
    std::vector<int> aQueued;
    std::vector<int> aWhere(size_t(nTotal), -1);
    auto Enqueue = [&](int nSlot) {
        heap.Push({nSlot});
        aWhere[size_t(nSlot)] = int(aQueued.size());
        aQueued.push_back(nSlot);
    };
    for (int i = 0; i < BENCH_HEAP_SIZE; i++)
        Enqueue(i);
    for (int i = BENCH_HEAP_SIZE; i < nTotal; i++) {
        Enqueue(i);
        int nSlot = -1, nKey = 0;
        if (rng() % 10 == 0) {
            nSlot = aQueued[rng() % aQueued.size()];
            nKey = aKeys[size_t(nSlot)] / 2;
            aKeys[size_t(nSlot)] = nKey;
            heap.Reposition({nSlot});
        }
        script.aReposition.push_back(nSlot);
        script.aNewKey.push_back(nKey);
        int nOut = heap.Pop().nSlot;
        int nAt = aWhere[size_t(nOut)];
        aWhere[size_t(aQueued.back())] = nAt;
        aQueued[size_t(nAt)] = aQueued.back();
        aQueued.pop_back();
    }
    return script;
}

void CompareHeaps()
{
    HEAPSCRIPT script = MakeHeapScript();
    int nTotal = int(script.aFirstKeys.size());
    volatile int nSink = 0;
    SideBySide(
        "binaryheap, 10 % repositions", "std::priority_queue, lazy", "key", BENCH_HEAP_KEYS,
        [&] {
            std::vector<int> aKeys(script.aFirstKeys);
            binaryheap<BENCHENTRY, BENCHLESS, BENCHEQUAL> heap(BENCHLESS{&aKeys});
            for (int i = 0; i < BENCH_HEAP_SIZE; i++)
                heap.Push({i});
            int nSum = 0;
            for (int i = BENCH_HEAP_SIZE; i < nTotal; i++) {
                heap.Push({i});
                int nSlot = script.aReposition[size_t(i - BENCH_HEAP_SIZE)];
                if (nSlot >= 0) {
                    aKeys[size_t(nSlot)] = script.aNewKey[size_t(i - BENCH_HEAP_SIZE)];
                    heap.Reposition({nSlot});
                }
                nSum += heap.Pop().nSlot;
            }
            nSink = nSink + nSum;
        },
        [&] {
            std::vector<int> aKeys(script.aFirstKeys);
            std::vector<char> aDone(size_t(nTotal), 0);
            typedef std::pair<int, int> QITEM; // key, slot
            std::priority_queue<QITEM, std::vector<QITEM>, std::greater<QITEM>> queue;
            for (int i = 0; i < BENCH_HEAP_SIZE; i++)
                queue.push({aKeys[size_t(i)], i});
            int nSum = 0;
            for (int i = BENCH_HEAP_SIZE; i < nTotal; i++) {
                queue.push({aKeys[size_t(i)], i});
                int nSlot = script.aReposition[size_t(i - BENCH_HEAP_SIZE)];
                if (nSlot >= 0) {
                    aKeys[size_t(nSlot)] = script.aNewKey[size_t(i - BENCH_HEAP_SIZE)];
                    queue.push({aKeys[size_t(nSlot)], nSlot});
                }
                while (aDone[size_t(queue.top().second)] ||
                       queue.top().first != aKeys[size_t(queue.top().second)])
                    queue.pop();
                aDone[size_t(queue.top().second)] = 1;
                nSum += queue.top().second;
                queue.pop();
            }
            nSink = nSink + nSum;
        });
}

// Every junction of every area taken once in one direction: what the node store holds.
void ReportNodeStore(GEODB& db)
{
    ALGORITHM algo;
    FINDPATH search(&db, &algo, nullptr, 0);
    ResetFindPathStatistics();
    int nAreas = 0, nJunctions = 0;
    for (DWORD nArea = 1;; nArea++) {
        AREA* pArea = db.GetArea(0, nArea);
        if (!pArea)
            break;
        int nJuncNum = pArea->nJuncNum;
        db.ReleaseObject(pArea);
        nAreas++;
        for (int j = 0; j < nJuncNum; j++) {
            JUNCTIONHOLD hold;
            search.TakeJunction(&hold, 0, (nArea << 16) | DWORD(j), FINDPATH_FORWARD, nullptr);
            search.ReleaseJunction(&hold);
            nJunctions++;
        }
    }
    const FINDPATHSTATISTICS& s = theFindPathStatistics;
    long nBytes = long(s.nAreaBlockBytes) + s.nJNewBytes + s.nJAllocBytes;
    printf("sizeof label %zu, junction node %zu, node block %zu; %d areas, %d junctions:\n"
           "  %.0f bytes per touched area (blocks %d, nodes %d, labels %d), label pool %zu bytes\n",
           sizeof(PATHLABEL), sizeof(JUNCTIONNODE), sizeof(AREANODEBLOCK), nAreas, nJunctions,
           nAreas ? double(nBytes) / nAreas : 0.0, s.nAreaBlockBytes, s.nJNewBytes, s.nJAllocBytes,
           search.GetLabelPool().GetBytes());
}

void CompareRoute()
{
    FILE* f = fopen(ZQ_DEMO_MAP, "rb");
    if (!f) {
        fprintf(stderr, "no demo map at %s\n", ZQ_DEMO_MAP);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    DWORD nSize = DWORD(ftell(f));
    fclose(f);
    NEARESTROADS world;
    OpenNearestRoadsMap(&world, ZQ_DEMO_MAP, nSize);
    const char* pMapPath = ZQ_DEMO_MAP;
    std::u16string sWide(pMapPath, pMapPath + strlen(pMapPath));
    if (world.db.AddDBFile(sWide.c_str(), 0, nSize, 1) != 1) {
        fprintf(stderr, "cannot open the demo map twice\n");
        exit(1);
    }
    for (int& nEnd : world.db.anLevelEnd)
        nEnd = 2;
    volatile int nSink = 0;

    std::vector<FINDPATHRESULTENTRY> aEntries = DemoEntries(world.db);
    if (aEntries.size() < size_t(BENCH_ROUTE_ENTRIES)) {
        fprintf(stderr, "the demo map gives only %zu route entries\n", aEntries.size());
        exit(1);
    }
    FINDPATHRESULT result;
    result.nResultTarget = 0;
    result.InsertEntries(aEntries.data(), int(aEntries.size()), 0);
    std::vector<FINDPATHRESULTENTRY> aCopy(aEntries.size());
    SideBySide(
        "Rebuild, 10,000 entries, 2 files", "copying the entries", "entry", int(aEntries.size()),
        [&] {
            result.Rebuild();
            nSink = nSink + result.Shape.lBlocks.GetCount();
        },
        [&] {
            memcpy(aCopy.data(), result.lEntries.pItems,
                   aCopy.size() * sizeof(FINDPATHRESULTENTRY));
            nSink = nSink + aCopy[aCopy.size() / 2].nJunctionId;
        });

    std::vector<GEOCOORD> aPoints = DemoPoints(world.db);
    ALGORITHM algo;
    SideBySide(
        "AddPoint, demo map", "GEODB::FindNearestRoad alone", "point", int(aPoints.size()),
        [&] {
            for (const GEOCOORD& p : aPoints)
                nSink = nSink + algo.AddEndPoint(p, nullptr, nullptr) + algo.GetWaypointCount();
        },
        [&] {
            for (const GEOCOORD& p : aPoints) {
                DWORD nSegment, nStart, nEnd;
                int32_t nPosition;
                int nSide, nFile;
                nSink =
                    nSink + world.db.FindNearestRoad(p.gpHorizontal, p.gpVertical, &nSegment,
                                                     &nStart, &nEnd, &nPosition, &nSide, &nFile);
            }
        });

    CompareSegmentRules(world.db);
    CompareHeaps();
    ReportNodeStore(world.db);
}

} // namespace

// ---- The route search per leg beside the oracle ----------------------------------------------

const int BENCH_SEARCH_PAIRS = 1000;
const int SEARCH_BYTES_PER_STEP = 200;

// The cost gap of a set of legs against the oracle's least costs.
struct GAPCOUNT {
    int nLegs = 0, nEqual = 0, nDearer = 0, nCheaper = 0, nMaxPercent = 0;
    int64_t nGap = 0, nCost = 0, nSteps = 0;
    void Add(int nFound, int nLeast)
    {
        nLegs++;
        nEqual += nFound == nLeast;
        nDearer += nFound > nLeast;
        nCheaper += nFound < nLeast;
        nGap += nFound - nLeast;
        nCost += nLeast;
        if (nFound > nLeast)
            nMaxPercent =
                std::max(nMaxPercent, int(int64_t(nFound - nLeast) * 100 / std::max(1, nLeast)));
    }
    void Print(const char* szName, double fMicroseconds, int nQueries) const
    {
        printf("  %-22s %9.1f us/leg, expansions %.1f; legs compared %d: %d equal, %d dearer "
               "(at most %d %%), %d cheaper; gap %.2f %%\n",
               szName, fMicroseconds, double(nSteps) / std::max(1, nQueries), nLegs, nEqual,
               nDearer, nMaxPercent, nCheaper, nCost ? double(nGap) * 100 / double(nCost) : 0.0);
    }
};

// The search on random pairs of road points of a map (warm cache), beside the textbook
// bidirectional Dijkstra on the same graph and costs. Fails the run when a Step call does
// more than its budget, runs more than 111 steps without reading the clock, or its node
// store grows faster than the 200 bytes per planned step the memory guard reserves.
int CompareSearch(const char* szMap, const char* szTitle)
{
    printf("%s:\n", szTitle);
    GEODB db;
    db.InitCache(64 << 20);
    std::u16string sPath;
    for (const char* p = szMap; *p; p++)
        sPath += char16_t(*p);
    if (db.AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) != 0) {
        printf("cannot open %s\n", szMap);
        return 1;
    }
    LEGORACLE oracle;
    oracle.Load(&db);
    ALGORITHM algo;
    // As in the program, a leg's finish leaves "route.dat" to the query's end: the
    // search proper is timed.
    algo.HoldRouteSave();
    while (algo.result.lWaypoints.GetCount() < 2)
        algo.result.lWaypoints.Add(new WAYPOINT);
    algo.result.nEndFlagWaypointId = 1;
    std::mt19937 rng(1000);
    struct PAIR {
        LEGPOINT pt[2];
        GEOCOORD gc[2];
    };
    std::vector<PAIR> aPairs;
    while (int(aPairs.size()) < BENCH_SEARCH_PAIRS) {
        PAIR pair;
        for (int side = 0; side < 2; side++) {
            int nFile, nLen;
            DWORD nId, nFrom, nTo;
            do {
                oracle.GetSegment(int(rng() % unsigned(oracle.GetSegmentCount())), &nFile, &nId,
                                  &nFrom, &nTo, &nLen);
            } while (nFrom == 0 || nTo == 0 || nFrom == nTo || nLen < 2);
            pair.pt[side] = {nFile, nFrom, nTo, nId, nLen / 2};
            AREA* pArea = db.GetArea(nFile, nFrom >> 16);
            pair.gc[side] = pArea->GetJunction(int(nFrom & 0xFFFF))->gc_Pos;
            db.ReleaseObject(pArea);
        }
        if (pair.pt[0].nSegment != pair.pt[1].nSegment)
            aPairs.push_back(pair);
    }
    std::unique_ptr<FINDPATH> pSearch;
    auto NewSearch = [&](const PAIR& pair) {
        pSearch.reset(new FINDPATH(&db, &algo, nullptr, 0));
        FINDPATH* p = pSearch.get();
        algo.result.ClearRoute();
        algo.result.nResultTarget = 0;
        for (int side = 0; side < 2; side++) {
            (side ? p->nTargetFileId : p->nStartFileId) = pair.pt[side].nFile;
            (side ? p->nTargetJuncId : p->nStartJuncId) = int(pair.pt[side].nJunc);
            (side ? p->nTargetJuncId2 : p->nStartJuncId2) = int(pair.pt[side].nJunc2);
            (side ? p->nTargetSegmentId : p->nStartSegmentId) = int(pair.pt[side].nSegment);
            (side ? p->nTargetPointDist : p->nStartPointDist) = pair.pt[side].nDist;
            (side ? p->nTargetWaypointId : p->nStartWaypointId) = side;
            (side ? p->gcTargetPos : p->gcStartPos) = pair.gc[side];
        }
        p->Init();
        return p;
    };
    NewSearch(aPairs[0]);
    LEGRULES rules;
    rules.cost = [&](int frc, int len, int speed, int cap) {
        return pSearch->SegmentCost(frc, len, speed, cap);
    };
    rules.allowed = [&](const SEGMENT* seg, int d) { return pSearch->IsSegmentAllowed(seg, d); };
    rules.nRoundaboutCost = pSearch->SegmentCost(8, 20, 36, 0);
    oracle.Prepare(rules);

    // One pass with the checks, then the timed rounds.
    int nFailures = 0, nFound = 0, nEqual = 0, nDearer = 0, nCheaper = 0;
    int64_t nSearchSteps = 0, nOracleSettled = 0;
    double fLongestStep = 0;
    size_t nPeakBytes = 0;
    std::vector<int> aSearchCost(aPairs.size()), aOracleCost(aPairs.size());
    for (size_t i = 0; i < aPairs.size(); i++) {
        FINDPATH* p = NewSearch(aPairs[i]);
        for (int nCall = 1;; nCall++) {
            size_t nBefore =
                p->GetLabelPool().GetBytes() +
                size_t(theFindPathStatistics.nJNewBytes + theFindPathStatistics.nAreaBlockBytes);
            int nRunning = 0;
            double us = Microseconds([&] { nRunning = p->Step(); });
            fLongestStep = std::max(fLongestStep, us);
            int nBudget = nCall < 10 ? nCall * 100 : 1000;
            if (p->nLastStepCount > nBudget || p->nLongestUnclockedRun > 111) {
                printf("pair %zu call %d: %d steps (budget %d), %d without the clock\n", i, nCall,
                       p->nLastStepCount, nBudget, p->nLongestUnclockedRun);
                nFailures++;
            }
            if (!nRunning)
                break;
            size_t nAfter =
                p->GetLabelPool().GetBytes() +
                size_t(theFindPathStatistics.nJNewBytes + theFindPathStatistics.nAreaBlockBytes);
            nPeakBytes = std::max(nPeakBytes, nAfter);
            // The label pool grows a block at a time.
            size_t nAllowed = size_t(p->nLastStepCount) * SEARCH_BYTES_PER_STEP +
                              LABELPOOL::LABELBLOCK * sizeof(PATHLABEL);
            if (nAfter - nBefore > nAllowed) {
                printf("pair %zu call %d: %zu bytes for %d steps\n", i, nCall, nAfter - nBefore,
                       p->nLastStepCount);
                nFailures++;
            }
        }
        nSearchSteps += theFindPathStatistics.nTotalSteps;
        aSearchCost[i] = p->nIsolationType == 0 ? p->nBestCost : -1;
        LEGANSWER want = oracle.Solve(aPairs[i].pt[0], aPairs[i].pt[1]);
        nOracleSettled += want.nSettled;
        aOracleCost[i] = want.nCost;
        if (aSearchCost[i] >= 0 && want.nCost >= 0 && theFindPathStatistics.nRelaxedPasses == 0) {
            nFound++;
            nEqual += aSearchCost[i] == want.nCost;
            nDearer += aSearchCost[i] > want.nCost;
            nCheaper += aSearchCost[i] < want.nCost;
            if (aSearchCost[i] != want.nCost && nDearer + nCheaper <= 10)
                printf("  differs: pair %zu, segment %u to %u: search %d, oracle %d (%+d, the "
                       "roundabout entry costs %d)\n",
                       i, unsigned(aPairs[i].pt[0].nSegment), unsigned(aPairs[i].pt[1].nSegment),
                       aSearchCost[i], want.nCost, aSearchCost[i] - want.nCost,
                       rules.nRoundaboutCost);
        }
    }
    volatile int nSink = 0;
    auto SearchAll = [&] {
        for (const PAIR& pair : aPairs) {
            FINDPATH* p = NewSearch(pair);
            while (p->Step()) {
            }
            nSink = nSink + p->nBestCost;
        }
    };
    auto SolveAll = [&] {
        for (const PAIR& pair : aPairs)
            nSink = nSink + oracle.Solve(pair.pt[0], pair.pt[1]).nCost;
    };
    const double fRatio = SideBySide("Route search per leg", "bidirectional Dijkstra (oracle)",
                                     "leg", int(aPairs.size()), SearchAll, SolveAll);
    // The same legs without the itinerary the finishing step builds after every leg, which
    // the oracle has no counterpart of: the search proper beside the oracle.
    ITINER* pItiner = algo.itiner;
    algo.itiner = nullptr;
    const double fProperRatio =
        SideBySide("  search proper (no itinerary)", "bidirectional Dijkstra (oracle)", "leg",
                   int(aPairs.size()), SearchAll, SolveAll);
    algo.itiner = pItiner;
    printf("  expansions per leg: search %.1f, oracle %.1f; legs compared %d: %d equal, %d dearer, "
           "%d cheaper\n",
           double(nSearchSteps) / double(aPairs.size()),
           double(nOracleSettled) / double(aPairs.size()), nFound, nEqual, nDearer, nCheaper);
    // The goal judges the leg as the program runs it, the itinerary built after the search;
    // the search proper, which alone is what the oracle does, is printed beside.
    printf("  goal: leg with its itinerary / oracle <= 2: ratio %.2f (%s; search proper %.2f); "
           "legs whose cost differs from the oracle's least: %d of %d (%.1f %%, goal: a few, "
           "each explained)\n",
           fRatio, fRatio <= 2 ? "met" : "NOT MET", fProperRatio, nDearer + nCheaper, nFound,
           nFound ? 100.0 * (nDearer + nCheaper) / nFound : 0.0);
    printf("  longest Step call %.0f us; peak node store %zu bytes\n", fLongestStep, nPeakBytes);
    // Where the search is inexact by design: lower correctness settings, on the same pairs.
    int nCorrectness = algo.nCorrectness;
    for (int nSetting : {40, 25, 0}) {
        algo.nCorrectness = nSetting;
        GAPCOUNT gap;
        double us = Microseconds([&] {
            for (size_t i = 0; i < aPairs.size(); i++) {
                FINDPATH* p = NewSearch(aPairs[i]);
                while (p->Step()) {
                }
                gap.nSteps += theFindPathStatistics.nTotalSteps;
                if (p->nIsolationType == 0 && aOracleCost[i] >= 0 &&
                    theFindPathStatistics.nRelaxedPasses == 0)
                    gap.Add(p->nBestCost, aOracleCost[i]);
            }
        });
        char szName[48];
        snprintf(szName, sizeof szName, "correctness %d", nSetting);
        gap.Print(szName, us / double(aPairs.size()), int(aPairs.size()));
    }
    algo.nCorrectness = nCorrectness;
    pSearch.reset();
    if (nFailures)
        printf("  FAILED: %d time-slice or memory checks\n", nFailures);
    return nFailures ? 1 : 0;
}

const int BENCH_R2_GRAPHS = 40;
const int BENCH_R2_LEGS = 10; // per graph

// The R2 level: random graphs of 8 x 8 junctions 300 m apart (every junction in an area of its
// own, half of them on the main-road levels) with an exact R2 copy over their main roads,
// written into the folder. Per graph, legs between random points on base roads: the search
// with the levels as set up beside the oracle on the same graph, then the cost gap at lower
// correctness and when each direction stays on the R2 level from its first switch on. A
// direction that stays up may run dry there; its retries then cost at walking pace, or meet
// through a banned turn as the last pass may, which the oracle's figures do not know: legs
// that opened a relaxed pass are left out of the gap.
void CompareR2Search(const std::string& sFolder)
{
    struct SETTING {
        const char* szName;
        int nCorrectness;
        bool bStayUp;
    };
    const SETTING aSettings[] = {{"R2, correctness 100", 100, false},
                                 {"R2, correctness 25", 25, false},
                                 {"R2, correctness 0", 0, false},
                                 {"R2, staying up", 100, true}};
    const int nSettings = int(sizeof aSettings / sizeof aSettings[0]);
    GAPCOUNT aGap[nSettings];
    double afMicroseconds[nSettings] = {};
    std::vector<double> aSearch, aOracle;
    int nLegs = 0, nR2Meetings = 0;
    for (int nGraph = 0; nGraph < BENCH_R2_GRAPHS; nGraph++) {
        RANDOMGRAPHPLAN plan;
        plan.nSeed = unsigned(7000 + nGraph);
        plan.nRows = plan.nCols = 8;
        plan.nAreaSide = 1;
        plan.aLevels = {0, 0, 1, 2, 3, 3};
        plan.aSpeeds = {20, 30, 50, 70, 90, 120};
        plan.aFows = {1, 2, 3, 6};
        ROADGRAPH g = RandomRoadGraph(plan);
        int nBaseSegments = int(g.aSegments.size());
        AddR2Level(&g);
        std::vector<MAPBYTES> aBytes = g.Write();
        std::string sPath = sFolder + "/r2graph.tzq";
        {
            std::ofstream out(sPath, std::ios::binary);
            out.write(reinterpret_cast<const char*>(aBytes[0].data()),
                      std::streamsize(aBytes[0].size()));
        }
        GEODB db;
        db.InitCache(8 << 20);
        std::u16string sWide(sPath.begin(), sPath.end());
        if (db.AddDBFile(sWide.c_str(), 0, DWORD(aBytes[0].size()), 0) != 0) {
            printf("cannot open %s\n", sPath.c_str());
            return;
        }
        db.anLevelEnd[0] = db.anLevelEnd[1] = 0;
        db.anLevelEnd[2] = 1;
        LEGORACLE oracle;
        oracle.Load(&db);
        ALGORITHM algo;
        // As in the program, a leg's finish leaves "route.dat" to the query's end: the
        // search proper is timed.
        algo.HoldRouteSave();
        while (algo.result.lWaypoints.GetCount() < 2)
            algo.result.lWaypoints.Add(new WAYPOINT);
        algo.result.nEndFlagWaypointId = 1;
        std::unique_ptr<FINDPATH> pSearch;
        // The legs' points by id, placed by the map: a graph lays itself out on every id asked.
        ROADGRAPHIDS ids = g.Ids();
        struct LEG {
            LEGPOINT pt[2];
            GEOCOORD gc[2];
        };
        auto MakeLeg = [&](int a, int b) {
            LEG leg;
            for (int side = 0; side < 2; side++) {
                const RGSEGMENT& seg = g.aSegments[size_t(side ? b : a)];
                DWORD nFrom = ids.aJunctionId[size_t(seg.nFrom)];
                leg.pt[side] = {0, nFrom, ids.aJunctionId[size_t(seg.nTo)],
                                ids.aSegmentId[size_t(side ? b : a)], 10};
                AREA* pArea = db.GetArea(0, nFrom >> 16);
                leg.gc[side] = pArea->GetJunction(int(nFrom & 0xFFFF))->gc_Pos;
                db.ReleaseObject(pArea);
            }
            return leg;
        };
        auto NewSearch = [&](const LEG& leg) {
            pSearch.reset(new FINDPATH(&db, &algo, nullptr, 0));
            FINDPATH* p = pSearch.get();
            algo.result.ClearRoute();
            algo.result.nResultTarget = 0;
            for (int side = 0; side < 2; side++) {
                (side ? p->nTargetFileId : p->nStartFileId) = 0;
                (side ? p->nTargetJuncId : p->nStartJuncId) = int(leg.pt[side].nJunc);
                (side ? p->nTargetJuncId2 : p->nStartJuncId2) = int(leg.pt[side].nJunc2);
                (side ? p->nTargetSegmentId : p->nStartSegmentId) = int(leg.pt[side].nSegment);
                (side ? p->nTargetPointDist : p->nStartPointDist) = leg.pt[side].nDist;
                (side ? p->nTargetWaypointId : p->nStartWaypointId) = side;
                (side ? p->gcTargetPos : p->gcStartPos) = leg.gc[side];
            }
            p->Init();
            return p;
        };
        NewSearch(MakeLeg(0, 1));
        LEGRULES rules;
        rules.cost = [&](int frc, int len, int speed, int cap) {
            return pSearch->SegmentCost(frc, len, speed, cap);
        };
        rules.allowed = [&](const SEGMENT* seg, int d) {
            return pSearch->IsSegmentAllowed(seg, d);
        };
        rules.nRoundaboutCost = pSearch->SegmentCost(8, 20, 36, 0);
        oracle.Prepare(rules);
        std::mt19937 rng(static_cast<unsigned>(nGraph));
        std::vector<LEG> aLegs;
        std::vector<int> aLeast;
        while (int(aLegs.size()) < BENCH_R2_LEGS) {
            int a = int(rng() % unsigned(nBaseSegments)), b = int(rng() % unsigned(nBaseSegments));
            if (a == b)
                continue;
            aLegs.push_back(MakeLeg(a, b));
            aLeast.push_back(oracle.Solve(aLegs.back().pt[0], aLegs.back().pt[1]).nCost);
        }
        for (int n = 0; n < nSettings; n++) {
            algo.nCorrectness = aSettings[n].nCorrectness;
            afMicroseconds[n] += Microseconds([&] {
                for (size_t i = 0; i < aLegs.size(); i++) {
                    FINDPATH* p = NewSearch(aLegs[i]);
                    if (aSettings[n].bStayUp)
                        theFindPathLevels = {0, 10000000, -1, -1};
                    while (p->Step()) {
                    }
                    aGap[n].nSteps += theFindPathStatistics.nTotalSteps;
                    if (p->nIsolationType == 0 && aLeast[i] >= 0 &&
                        theFindPathStatistics.nRelaxedPasses == 0) {
                        aGap[n].Add(p->nBestCost, aLeast[i]);
                    }
                    if (n == 0 && p->nIsolationType == 0) {
                        DECODEHELPER* pHelper = db.GetDecodeHelper(0);
                        nR2Meetings += p->nMeetingAtR2Switch != -1 ||
                                       pHelper->GetAreaClass(DWORD(p->nMeetJuncId) >> 16) >= 4;
                        db.ReleaseObject(pHelper);
                    }
                }
            });
        }
        algo.nCorrectness = 100;
        // Side by side on this graph: the search as set up and the oracle, alternating.
        volatile int nSink = 0;
        for (int round = 0; round < 3; round++) {
            aSearch.push_back(Microseconds([&] {
                for (const LEG& leg : aLegs) {
                    FINDPATH* p = NewSearch(leg);
                    while (p->Step()) {
                    }
                    nSink = nSink + p->nBestCost;
                }
            }));
            aOracle.push_back(Microseconds([&] {
                for (const LEG& leg : aLegs)
                    nSink = nSink + oracle.Solve(leg.pt[0], leg.pt[1]).nCost;
            }));
        }
        nLegs += int(aLegs.size());
        pSearch.reset();
    }
    double fSearch = Median(aSearch) / BENCH_R2_LEGS, fOracle = Median(aOracle) / BENCH_R2_LEGS;
    printf("R2 level, %d random graphs of 8 x 8: search %.1f us/leg beside the oracle's %.1f "
           "us/leg, ratio %.2f; %d of %d legs met on or through the R2 level\n",
           BENCH_R2_GRAPHS, fSearch, fOracle, fOracle > 0 ? fSearch / fOracle : 0.0, nR2Meetings,
           nLegs);
    for (int n = 0; n < nSettings; n++)
        aGap[n].Print(aSettings[n].szName, afMicroseconds[n] / std::max(1, nLegs), nLegs);
}

int CompareItinerary(const char* szMap);                   // itiner_bench.cpp
int CompareItineraryFollowing(const std::string& sFolder); // itinerfollow_bench.cpp

GEOCOORD BenchAt(double fLon, double fLat)
{
    return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
}

// Plans start to destination as the main screen does: AddPoint twice, then FindPathStep until
// it answers 0 (search, rebuild, save of "route.dat").
void PlanQuery(ALGORITHM* pAlgo, const GEOCOORD& a, const GEOCOORD& b)
{
    pAlgo->AddStartPoint(a, u"A", nullptr);
    pAlgo->AddEndPoint(b, u"B", u"");
    while (pAlgo->FindPathStep()) {
    }
}

// Runs the one queued search by hand (Init and its time slices, Finish included) and drops it.
void RunQueuedSearch(ALGORITHM* pAlgo)
{
    FINDPATH* p = pAlgo->lFindPath[0];
    pAlgo->nActFindPath = 0;
    p->Init();
    while (p->Step()) {
    }
    pAlgo->lFindPath.Clear();
    pAlgo->nActFindPath = -1;
}

// The whole query beside the search alone, and re-routing after leaving the route (the old
// leg reused as the known route) beside a cold search of the same leg, on the demo map.
void CompareQuery()
{
    GEODB db;
    db.InitCache(64 << 20);
    std::u16string sPath;
    for (const char* p = ZQ_DEMO_MAP; *p; p++)
        sPath += char16_t(*p);
    if (db.AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) != 0)
        return;
    db.anLevelEnd[0] = db.anLevelEnd[1] = 0;
    db.anLevelEnd[2] = db.lDBFiles.GetCount();
    const GEOCOORD gcFrom = BenchAt(9.5227962, 47.1392862), gcTo = BenchAt(9.510312, 47.1663397);
    CompareSideBySide(
        "Route query, Vaduz to Schaan", "the search alone", "query", 1,
        [&] {
            ALGORITHM algo;
            return MicrosecondsOf([&] { PlanQuery(&algo, gcFrom, gcTo); });
        },
        [&] {
            ALGORITHM algo;
            PlanQuery(&algo, gcFrom, gcTo);
            algo.result.ClearRoute();
            algo.StartPlanningRun();
            algo.Findpath_Start(0, 1, nullptr);
            return MicrosecondsOf([&] { RunQueuedSearch(&algo); });
        });

    // The vehicle left the route a third of the way along, onto a road the route does not
    // take.
    ALGORITHM base;
    PlanQuery(&base, gcFrom, gcTo);
    const FINDPATHRESULT& r = base.result;
    if (r.lEntries.GetCount() < 10)
        return;
    int nAt = r.lEntries.GetCount() / 3;
    STARTINGPOINT vehicle;
    vehicle.nFileId = r.lEntries[nAt].nFileId;
    DWORD nJunc = DWORD(r.lEntries[nAt].nJunctionId);
    AREA* pArea = db.GetArea(vehicle.nFileId, nJunc >> 16);
    const JUNCTION* pJunc = pArea->GetJunction(int(nJunc & 0xFFFF));
    for (int i = 0; i < pJunc->pRule->nConnectedSegments && !vehicle.nSegmentId; i++) {
        const PATHDESC* pd = pArea->GetPathDesc(pJunc, i);
        if (int(pd->nSegmentId) != r.lEntries[nAt].nSegmentId &&
            int(pd->nSegmentId) != r.lEntries[nAt + 1].nSegmentId) {
            vehicle.nSegmentId = int(pd->nSegmentId);
            vehicle.nJuncId2 = int(pd->GetOtherEnd());
        }
    }
    db.ReleaseObject(pArea);
    vehicle.nJuncId = int(nJunc);
    vehicle.nDistOnSegment = 20;
    vehicle.nDirectionOnLastSegment = 0;
    vehicle.gc_StatePos = BenchAt(9.52, 47.15);
    vehicle.gc_FixPos = vehicle.gc_StatePos;
    // Re-planning takes the application state's reference position, which the matcher also
    // leaves in the starting point.
    std::unique_ptr<APPSTATE> pOwnState;
    if (!theState) {
        pOwnState.reset(new APPSTATE);
        theState = pOwnState.get();
    }
    theState->ptStartPosition = {vehicle.gc_StatePos.gpHorizontal, vehicle.gc_StatePos.gpVertical};
    REPLANREQUEST q;
    CompareSideBySide(
        "Re-routing off the route (known)", "a cold search of the leg", "leg", 1,
        [&] {
            ALGORITHM algo;
            PlanQuery(&algo, gcFrom, gcTo);
            algo.StartingPoint = vehicle;
            return MicrosecondsOf([&] {
                if (algo.ReplanFromPosition(q))
                    RunQueuedSearch(&algo);
            });
        },
        [&] {
            ALGORITHM algo;
            PlanQuery(&algo, gcFrom, gcTo);
            algo.StartingPoint = vehicle;
            algo.ReplanFromPosition(q);
            algo.lFindPath.Clear();
            algo.Findpath_Start(0, 1, nullptr);
            return MicrosecondsOf([&] { RunQueuedSearch(&algo); });
        });
    if (pOwnState)
        theState = nullptr;
}

int main(int argc, char** argv)
{
    // A map named from the working folder: the files are opened through the program folder
    // set below, which is not that folder.
    std::string sMapArg;
    if (argc > 1) {
        char* szReal = realpath(argv[1], nullptr);
        sMapArg = szReal ? szReal : argv[1];
        free(szReal);
    }
    std::string sFolder = ZQMakeTempDir("routebench");
    std::string sConfig = sFolder + "/config";
    mkdir(sConfig.c_str(), 0755);
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    // The guidance tables, and the name index's tables that opening a map reads.
    const char* const aszTables[] = {"angles.csv",     "guidance.csv",  "lights.csv",
                                     "commands.csv",   "distances.csv", "charmap.txt",
                                     "separators.txt", "collation.txt"};
    for (const char* szName : aszTables)
        WriteFile(sConfig + "/" + szName, ReadSource(szName));

    ITINERCONFIG shipped;
    shipped.Load();
    if (argc > 2) {
        // The search beside the oracle alone, for profiling: the other rounds set up the math
        // tables the estimate's distances read.
        ZQInitMathTables();
        int nResult = 0;
        for (int i = 0; i < atoi(argv[2]); i++)
            nResult |= CompareSearch(sMapArg.c_str(), argv[1]);
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQRemoveTree(sFolder);
        return nResult;
    }
    auto aMixed = MakeQueries(false);
    auto aStraight = MakeQueries(true);
    volatile int nSink = 0;
    SideBySide(
        "FindGuidanceRule, shipped table", "straight on, shortcut alone", "query", BENCH_QUERIES,
        [&] { nSink = nSink + AnswerAll(shipped, aMixed); },
        [&] { nSink = nSink + AnswerAll(shipped, aStraight); });

    ITINERCONFIG generated;
    std::string sAngles = ReadSource("angles.csv"), sGuidance = GeneratedGuidance();
    generated.LoadAngles(&sAngles[0], int(sAngles.size()));
    generated.LoadGuidance(&sGuidance[0], int(sGuidance.size()));
    generated.nStraightAngleId = generated.GetAngleId("straight");
    generated.ComputeShortcuts();
    SideBySide(
        "FindGuidanceRule, 500 lines", "straight on, shortcut alone", "query", BENCH_QUERIES,
        [&] { nSink = nSink + AnswerAll(generated, aMixed); },
        [&] { nSink = nSink + AnswerAll(generated, aStraight); });

    SideBySide(
        "Load of the shipped tables", "reading the five files", "load", BENCH_LOADS,
        [&] {
            for (int i = 0; i < BENCH_LOADS; i++) {
                ITINERCONFIG config;
                config.Load();
                nSink = nSink + config.lGuidanceRules.GetCount();
            }
        },
        [&] {
            for (int i = 0; i < BENCH_LOADS; i++) {
                for (const char* szName :
                     {"config/angles.dat", "config/guidance.dat", "config/lights.csv",
                      "config/angles.csv", "config/guidance.csv"}) {
                    BYTE* p = nullptr;
                    int n = 0;
                    if (theFileSystem->ReadFileA(szName, &p, &n) == ZQFS_OK)
                        nSink = nSink + n;
                    delete[] p;
                }
            }
        });

    ITINERCONFIG voice;
    voice.LoadVoiceCommands(VOICE_UNITS_KMM);
    std::vector<VOICEUPDATE> aUpdates = VoiceUpdates(voice);
    SideBySide(
        "ProcessVocalState, shipped tables", "comparing the entries' distances", "update",
        BENCH_VOICE_UPDATES, [&] { nSink = nSink + SayAll(voice, aUpdates); },
        [&] { nSink = nSink + CompareAll(voice, aUpdates); });

    SideBySide(
        "LoadVoiceCommands, shipped metric", "reading the two files", "load", BENCH_LOADS,
        [&] {
            for (int i = 0; i < BENCH_LOADS; i++) {
                voice.LoadVoiceCommands(VOICE_UNITS_KMM);
                nSink = nSink + voice.lCommandRuleEntries.GetCount();
            }
        },
        [&] {
            for (int i = 0; i < BENCH_LOADS; i++) {
                for (const char* szName : {"config/distances.csv", "config/commands.csv"}) {
                    BYTE* p = nullptr;
                    int n = 0;
                    if (theFileSystem->ReadFileA(szName, &p, &n) == ZQFS_OK)
                        nSink = nSink + n;
                    delete[] p;
                }
            }
        });
    CompareRoute();
    CompareQuery();
    int nResult = CompareSearch(argc > 1 ? sMapArg.c_str() : ZQ_DEMO_MAP,
                                argc > 1 ? argv[1] : "The demo map (Liechtenstein)");
    // A map other than the demo: the Monaco extract of the shared data, converted here.
    const std::string sMonaco = ZQ_SHARED_OSM_DIR "/monaco.osm.pbf";
    if (argc == 1 && access(sMonaco.c_str(), R_OK) == 0) {
        const std::string sMap = sFolder + "/monaco.tzq";
        const std::string sConvert = std::string("'") + ZQ_OSM2TZQ + "' '" + sMonaco + "' '" +
                                     sMap + "' '" + ZQ_SOURCE_DIR "/data/config' > /dev/null";
        if (system(sConvert.c_str()) == 0)
            nResult |= CompareSearch(sMap.c_str(), "Monaco, converted from the shared extract");
        else
            printf("converting %s failed\n", sMonaco.c_str());
    } else if (argc == 1) {
        printf("Monaco: no extract at %s, the search beside the oracle on a second map skipped\n",
               sMonaco.c_str());
    }
    CompareR2Search(sFolder);
    nResult |= CompareItinerary(ZQ_DEMO_MAP);
    nResult |= CompareItineraryFollowing(sFolder);

    delete theFileSystem;
    theFileSystem = nullptr;
    ZQRemoveTree(sFolder);
    return nResult;
}
