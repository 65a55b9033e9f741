/*
 * Places each GPS fix on a road segment and a direction of travel. Update drives one cycle per
 * fix: probabilities carried from earlier fixes are moved along the road network, segments near
 * the fix are scored by distance and heading, the planned route adds weight, and the best score
 * becomes the match. Candidates hold two values per quantity: index 0 runs from nJuncId to
 * nJuncId2, index 1 the other way. fPrecision, the assumed position error in metres, links the
 * steps by widening or narrowing scoring and search. GetMatch reads the result, or the frozen one
 * while the vehicle stands still.
 */
#include "gpslib/algorithm/mapmatcher.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/roadexplore.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/debugfigures.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <utility>

// While this is null, Trace returns before formatting, so tracing costs next to nothing.
void (*pfnStrapTrace)(const char* szLine) = nullptr;

namespace
{
const int SEARCH_RADIUS = 300;      // metres around the fix where segments are scored
const DWORD MAX_CONTINUE_MS = 3000; // a longer gap between fixes starts afresh
const double MAX_SPEED_KMH = 300;   // faster is no car: the candidates are dropped
// Upper limit in metres for fPrecision, applied wherever it is raised.
const double MAX_PRECISION = 500;

void Trace(const char* szFormat, ...)
{
    if (!pfnStrapTrace)
        return;
    // vsnprintf cuts a longer line at 159 characters plus the terminator.
    char aLine[160];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(aLine, sizeof aLine, szFormat, args);
    va_end(args);
    pfnStrapTrace(aLine);
}

// Adds or removes one turn at most, so the input must lie within three times pi of zero. Both
// callers keep to that: a heading gives -1.5 pi to 0.5 pi, a reversed leg 0 to 2 pi.
double IntoPi(double a)
{
    if (a > M_PI)
        a -= 2 * M_PI;
    else if (a < -M_PI)
        a += 2 * M_PI;
    return a;
}
} // namespace

TAZZLESTRAPON::TAZZLESTRAPON(ALGORITHM* pOwner, GEODB* pDatabase)
    : pAlgorithm(pOwner), pDB(pDatabase)
{
}

GEOCOORD TAZZLESTRAPON::Fix() const
{
    return GEOCOORD(theState->ptGpsPosition.x, theState->ptGpsPosition.y);
}

double TAZZLESTRAPON::Speed() const
{
    // In km/h. A negative, infinite or NaN speed counts as standing still, so the travel computed
    // from it stays non-negative.
    double v = theState->fGpsSpeed;
    return std::isfinite(v) && v > 0 ? v : 0;
}

GEODB* TAZZLESTRAPON::DB() const
{
    return pDB ? pDB : theGeoDB;
}

// The list is emptied first, so no route gives an empty list. A callback, when set, replaces the
// itinerary entirely.
void TAZZLESTRAPON::RouteAhead(std::vector<STRAPROUTESEG>* pOut)
{
    pOut->clear();
    if (pfnRouteAhead) {
        pfnRouteAhead(pRouteAheadContext, pOut);
        return;
    }
    if (!pAlgorithm || !pAlgorithm->HasRoute())
        return;
    valuelistof<RESTRICTION> lAhead;
    pAlgorithm->itiner->GetRouteAhead(&lAhead);
    for (int i = 0; i < lAhead.GetCount(); i++) {
        const RESTRICTION& r = lAhead[i];
        pOut->push_back(STRAPROUTESEG{r.nFileId, r.nSegmentId, r.nJunctionId});
    }
}

// Signed turn from a to b by the shorter way. From 3 to -3 the raw gap is 6, which folds to
// -0.283, and the negative b - a flips it to +0.283.
double TAZZLESTRAPON::AngleDiff(double a, double b)
{
    double x = std::fmod(std::fabs(b - a), 2 * M_PI);
    if (x > M_PI)
        x -= 2 * M_PI;
    double fDiff = b - a < 0 ? -x : x;
    ROUTE_CHECK(fDiff >= -M_PI && fDiff <= M_PI, u"angle_diff>=-M_PI && angle_diff <= M_PI");
    return fDiff;
}

void TAZZLESTRAPON::Update(int bReset)
{
    GEOCOORD p = Fix();
    // The fix becomes the origin of the metre grid, which is why ScoreSegment can measure
    // distances from (0, 0). This has to precede every use of Proj in the cycle.
    Proj.SetOrigin(p.gpHorizontal, p.gpVertical);
    if (fPrecision < 0)
        fPrecision = 0;

    // A receiver may send a heading outside the circle, or none that is a number: that fix
    // has no heading, and the heading does not count for it or the next one.
    double fDegrees = theState->fGpsHeading;
    bool bHeading = std::isfinite(fDegrees) && fDegrees >= 0 && fDegrees <= 360;
    bHeadingValid = 1;
    // Turns compass degrees, clockwise from north, into the counter-clockwise angle from east that
    // atan2 yields in ScoreSegment. East, 90, becomes 0; north, sent as 360, becomes -1.5 pi and
    // wraps to pi / 2.
    fHeading = bHeading ? IntoPi((90 - fDegrees) / 180 * M_PI) : 0;
    DWORD now = ZQOSGetTickCount();

    // One-shot flag. The shared speed is overwritten before Speed() is read below, and the clock
    // is set one second after the last update, so the cycle continues with about 5 m of travel.
    if (bVehiclePlacedByHand) {
        bVehiclePlacedByHand = 0;
        theState->fGpsSpeed = 20;
        now = nLastTick + 1000;
    }

    double d = bPrevHeadingValid ? std::fabs(AngleDiff(fPrevHeading, fHeading)) : M_PI;
    // Heading counts for as long as it is steady: no change gives 0.8, a turn of 0.15 rad 0.4, and
    // 0.3 rad or more nothing. Below 30 km/h it shrinks further, to half at 15 km/h.
    fHeadingWeight = d <= 0.3 ? (1 - d / 0.3) * 0.8 : 0;
    double fSpeed = Speed();
    if (fSpeed < 30)
        fHeadingWeight *= fSpeed / 30;
    if (!bHeading)
        fHeadingWeight = 0;
    fPrevHeading = fHeading;
    bPrevHeadingValid = bHeading ? 1 : 0;
    bMatchValid = 0;

    // Unsigned: a clock running backwards gives a huge gap, and the wrap after 49 days none.
    DWORD dt = now - nLastTick;
    if (!bReset && nLastTick != 0 && dt <= MAX_CONTINUE_MS) {
        // Precision comes first because propagation derives its reach from it. Propagation in turn
        // must run before the scores are cleared below, as it may take the last fix's fProb as its
        // starting point.
        UpdatePrecision(dt);
        PropagateCandidates(dt);
        double fMax = 0;
        for (int i = 0; i < lCandidates.GetCount(); i++) {
            STRAPCANDIDATE* c = lCandidates[i];
            for (int j = 0; j < 2; j++) {
                // A candidate that FindCandidates does not score again keeps this zero and is
                // dropped by RemoveWeakCandidates.
                c->fProb[j] = 0;
                c->bRouteWeighted[j] = 0;
                fMax = std::max(fMax, c->fPrevProb[j]);
            }
        }
        // Scales the strongest carried probability to 1, the range ScoreSegment expects. With
        // nothing carried there is no division.
        if (fMax > 0) {
            for (int i = 0; i < lCandidates.GetCount(); i++)
                for (double& f : lCandidates[i]->fPrevProb)
                    f /= fMax;
        }
    } else {
        lCandidates.Clear();
        Trace("reset precision\n");
        // Keeps the jump across the gap from being read as a position error: the next continuing
        // update just stores its position.
        bHasPrevPos = 0;
        fPrecision = 50;
    }

    // The order matters: the route can weight only candidates already in the list, SelectBestMatch
    // scales the best score to 1, and the removal threshold is relative to that. Precision is
    // taken before weak candidates, and their distances, are gone.
    FindCandidates();
    ApplyPlannedRoute();
    SelectBestMatch();
    PrecisionFromCandidates();
    RemoveWeakCandidates();
    Trace("Updated\n");
    // Counted before a reset empties the list, so the figures show what this fix had.
    const int nKept = lCandidates.GetCount();
    if (bReset)
        lCandidates.Clear();
    Standstill();
    nLastTick = now;
    theMapMatcherFigures.nUpdates++;
    theMapMatcherFigures.nCandidates = nKept;
    if (!bMatchValid)
        theMapMatcherFigures.nUnmatched++;
}

// Compares the distance moved with the distance the speed allows. With precision 50 and 10 m of
// travel, a move of 100 m raises it to 90, a move of 30 m lowers it to 46, and moves from 35 to 60
// m leave it alone.
void TAZZLESTRAPON::UpdatePrecision(DWORD dt)
{
    GEOCOORD p = Fix();
    Trace("UpdatePrecision from %.3f\n", fPrecision);
    if (bHasPrevPos) {
        double fTravel = double(dt) * Speed() / 3600;
        double fMoved = Proj.Distance(gc_PrevPos.gpHorizontal, gc_PrevPos.gpVertical,
                                      p.gpHorizontal, p.gpVertical);
        if (fTravel + fPrecision < fMoved) {
            double fExcess = std::min(fMoved - fTravel, MAX_PRECISION);
            // Fails only once precision has reached the cap. Growth is limited to doubling per
            // fix, so a single wild fix does not open the search fully.
            if (fExcess > fPrecision) {
                fPrecision = std::min(2 * fPrecision, fExcess);
                Trace(" worsen to %.3f ", fPrecision);
            }
        } else if (fMoved < fTravel + fPrecision / 2) {
            fPrecision = std::max(0.92 * fPrecision, 25.0);
            Trace(" repair to %.3f ", fPrecision);
        }
    }
    bHasPrevPos = 1;
    gc_PrevPos = p;
    Trace("Prec is now %.3f\n", fPrecision);
}

// If even the nearest measured road is far away, the fix is assumed to be that poor: a nearest
// road at 40 m lifts precision to at least 80. Distances of -1 mean not measured and are skipped;
// an empty list changes nothing.
void TAZZLESTRAPON::PrecisionFromCandidates()
{
    int m = -1;
    for (int i = 0; i < lCandidates.GetCount(); i++)
        for (int32_t d : lCandidates[i]->nDist)
            if (d >= 0 && (m < 0 || d < m))
                m = d;
    if (m < 0)
        return;
    Trace("min dist: %.3f  ", double(m));
    if (2.0 * m > fPrecision)
        fPrecision = std::min(2.0 * m, MAX_PRECISION);
    Trace("New precision: %.3f\n", fPrecision);
}

void TAZZLESTRAPON::SelectBestMatch()
{
    STRAPCANDIDATE* pBest = nullptr;
    int nBest = 0;
    for (int i = 0; i < lCandidates.GetCount(); i++) {
        STRAPCANDIDATE* c = lCandidates[i];
        // The strict comparison lets the earlier candidate win a tie, and index 0 win over index
        // 1.
        for (int j = 0; j < 2; j++)
            if (!pBest || c->fProb[j] > pBest->fProb[nBest]) {
                pBest = c;
                nBest = j;
            }
    }
    bMatchValid = 0;
    if (!pBest)
        return;
    ROUTE_CHECK(pBest->nDist[nBest] != -1, u"0");
    double P = pBest->fProb[nBest];
    if (P >= 0.001) {
        Match.nFileId = pBest->nFileId;
        Match.nSegmentId = pBest->nSegmentId;
        Match.nJunctionA = pBest->nJuncId;
        Match.nJunctionB = pBest->nJuncId2;
        Match.nOffset = pBest->nOffset[nBest];
        Match.nOffsetCm = pBest->nOffset[nBest] * 100;
        Match.nDirection = nBest == 0 ? 1 : -1;
        // The direction counts as known when the opposite one scores at most 90% of the best: with
        // P = 0.8, a rival at 0.72 still passes and 0.75 does not.
        Match.bDirectionKnown = pBest->fProb[1 - nBest] <= 0.9 * P ? 1 : 0;
        Match.nSide = 0;
        Match.nRouteDistance = pBest->nDist[nBest];
        fMatchAngle = pBest->fAngle[nBest];
        bMatchValid = 1;
        // S sums all scores above 80% of the best, the best included, so P / S drops as rivals
        // come close. For P = 0.6 alone the result is 0.88; a rival at 0.5 makes S 1.1 and the
        // result about 0.56.
        double S = 0;
        for (int i = 0; i < lCandidates.GetCount(); i++)
            for (double f : lCandidates[i]->fProb)
                if (f > 0.8 * P)
                    S += f;
        Trace("Next Entry Probability %.3f", P);
        Trace(" instability %.3f ", S);
        ROUTE_CHECK(S >= P, u"fInstability>=fNextEntryProbability");
        fMatchProb = 0.3 * P + 0.7 * P / S;
        Trace(" -> %.3f\n", fMatchProb);
    }
    // Scaling waits until the match has used the raw P. The best score is 1 afterwards, as the
    // thresholds in PropagateCandidates and RemoveWeakCandidates assume.
    if (P != 0) {
        for (int i = 0; i < lCandidates.GetCount(); i++)
            for (double& f : lCandidates[i]->fProb)
                f /= P;
    }
}

// Holds the match while the vehicle stands, so that GPS jitter does not move it between roads. It
// needs the match of this cycle, hence its call after the selection.
void TAZZLESTRAPON::Standstill()
{
    GEOCOORD p = Fix();
    double fSpeed = Speed();
    // Freezing stays off until the speed passes 10 km/h.
    if (bNoFreeze) {
        if (fSpeed > 10) {
            bNoFreeze = 0;
        } else {
            bFrozen = 0;
            return;
        }
    }
    bool bSlow = fSpeed < 2;
    auto far = [&](const GEOCOORD& q, int nLimit) {
        return Proj.Distance(q.gpHorizontal, q.gpVertical, p.gpHorizontal, p.gpVertical) > nLimit;
    };
    // The speed says standing, yet the position has drifted over 100 from where the standstill
    // began, so the speed is not believed and freezing is suspended.
    if (bSlow && bFrozen && far(gc_SlowPos, 100)) {
        bNoFreeze = 1;
        bFrozen = 0;
        return;
    }
    if (bSlow && bMatchValid) {
        // Must come before the 20 check below: a freeze renewed after a small drift then keeps its
        // first gc_SlowPos, and slow creeping still adds up to the limit of 100.
        if (!bFrozen)
            gc_SlowPos = p;
        if (bFrozen && far(gc_FreezePos, 20))
            bFrozen = 0;
        if (!bFrozen) {
            bFrozen = 1;
            gc_FreezePos = p;
            FrozenMatch = Match;
            fProbFrozen = fMatchProb;
            fAngleFrozen = fMatchAngle;
        }
        return;
    }
    // Reached when moving, and also when standing without a match, so a frozen match does not
    // outlive a cycle that found no road.
    bFrozen = 0;
}

// Only the road position is handed over: the progress fields of the caller's record are the
// itinerary's.
static void CopyRoadPosition(ITINERSTAT* pOut, const ITINERSTAT& m)
{
    pOut->nFileId = m.nFileId;
    pOut->nSegmentId = m.nSegmentId;
    pOut->nJunctionA = m.nJunctionA;
    pOut->nJunctionB = m.nJunctionB;
    pOut->nOffset = m.nOffset;
    pOut->nOffsetCm = m.nOffsetCm;
    pOut->nDirection = m.nDirection;
    pOut->bDirectionKnown = m.bDirectionKnown;
    pOut->nSide = m.nSide;
    pOut->nRouteDistance = m.nRouteDistance;
}

// Returns the distance from fix to road in metres, or -1 with the outputs untouched when there is
// no match. A frozen match takes precedence over the current one.
int TAZZLESTRAPON::GetMatch(ITINERSTAT* pMatch, double* pProb, int* pFrozen) const
{
    if (bFrozen) {
        CopyRoadPosition(pMatch, FrozenMatch);
        *pProb = fProbFrozen;
        *pFrozen = 1;
        return FrozenMatch.nRouteDistance;
    }
    if (!bMatchValid)
        return -1;
    CopyRoadPosition(pMatch, Match);
    *pProb = fMatchProb;
    *pFrozen = 0;
    return Match.nRouteDistance;
}

int TAZZLESTRAPON::GetSegmentState(int, int, int) const
{
    return 0;
}

// ---- Candidates --------------------------------------------------------------------------------

STRAPCANDIDATE* TAZZLESTRAPON::FindOrAddCandidate(int nFile, DWORD nJunc, DWORD nJunc2,
                                                  DWORD nSegment)
{
    // File and segment alone identify a candidate; the junctions are not compared.
    for (int i = 0; i < lCandidates.GetCount(); i++) {
        STRAPCANDIDATE* c = lCandidates[i];
        if (c->nFileId == nFile && c->nSegmentId == int32_t(nSegment))
            return c;
    }
    // A zero first junction makes this a pure lookup, as ApplyPlannedRoute uses it, and the result
    // may be null.
    if (nJunc == 0)
        return nullptr;
    auto* c = new STRAPCANDIDATE{};
    c->nFileId = nFile;
    c->nSegmentId = int32_t(nSegment);
    c->nJuncId = int32_t(nJunc);
    c->nJuncId2 = int32_t(nJunc2);
    // Marks the distances as not measured until ScoreSegment fills them in.
    c->nDist[0] = c->nDist[1] = -1;
    lCandidates.Add(c);
    return c;
}

// Scores distance d and leg angle a for both directions. With precision 50, P is 60: the distance
// part is 1 on the road, 0.75 at 30 m, 0.5 at 60 m and 0.25 at 120 m. The two branches meet at
// 0.5, and the search radius cuts off only the second.
void TAZZLESTRAPON::SegmentProbability(double d, double a, double* p0, double* p1) const
{
    double P = fPrecision + 10;
    double f = d < P ? 1 - d / (2 * P) : d <= SEARCH_RADIUS ? P / (2 * d) : 0;
    double e = std::fabs(AngleDiff(a, fHeading));
    for (int j = 0; j < 2; j++) {
        double ej = j == 0 ? e : M_PI - e;
        // Falls from 1 when aligned to the 0.1 floor at a right angle or worse. At full heading
        // weight 0.8 the wrong way keeps 28% of the distance score; at weight 0 both directions
        // score alike.
        double h = ej < M_PI / 2 ? 1 - ej / (M_PI / 2) : 0;
        h = std::max(h, 0.1);
        (j == 0 ? *p0 : *p1) = f - (1 - h) * f * fHeadingWeight;
    }
}

// Finds the best point of the polyline for each direction separately, then stores it in the
// candidate. aShape needs at least two points, running from nJuncA to nJuncB, and nJuncA must not
// be 0 or a new segment gets no candidate.
void TAZZLESTRAPON::ScoreSegment(int nFile, DWORD nJuncA, DWORD nJuncB, DWORD nSegment, int nLength,
                                 int nRuleFlags, const std::vector<GEOCOORD>& aShape)
{
    int allowed[2] = {(nRuleFlags & SEGFLAG_OPEN_FORWARD) != 0,
                      (nRuleFlags & SEGFLAG_OPEN_BACKWARD) != 0};
    // A segment with neither flag set is treated as open both ways, so neither direction takes the
    // penalty below.
    if (!allowed[0] && !allowed[1])
        allowed[0] = allowed[1] = 1;

    double best[2] = {-1, -1}, dist[2] = {0, 0}, angle[2] = {0, 0};
    int32_t offset[2] = {0, 0};
    GEOCOORD point[2];
    int64_t nBefore = 0;
    const GEOCOORD origin(0, 0);
    for (size_t k = 0; k + 1 < aShape.size(); k++) {
        const GEOCOORD& U = aShape[k];
        const GEOCOORD& V = aShape[k + 1];
        int32_t ux, uy, vx, vy;
        Proj.ToMeters(U.gpHorizontal, U.gpVertical, &ux, &uy);
        Proj.ToMeters(V.gpHorizontal, V.gpVertical, &vx, &vy);
        GEOCOORD u(ux, uy), v(vx, vy);
        int32_t L = FixSqrt(SquaredDistance(u, v));
        int32_t num = 0, den = 1, cross = 0;
        double d = std::sqrt(double(PointSegmentDistance2(origin, u, v, &num, &den, &cross)));
        // Avoids dividing by zero further down; 0 / 1 places the nearest point at U.
        if (den == 0) {
            num = 0;
            den = 1;
        }
        double a = std::atan2(double(vy - uy), double(vx - ux));
        double p[2];
        SegmentProbability(d, a, &p[0], &p[1]);
        for (int j = 0; j < 2; j++) {
            // The first leg is accepted whatever its score, since best starts at -1; after that an
            // equal score keeps the earlier leg.
            if (best[j] >= 0 && !(p[j] > best[j]))
                continue;
            best[j] = p[j];
            dist[j] = d;
            angle[j] = j == 0 ? a : IntoPi(a + M_PI);
            // Offsets count from nJuncA in both directions: 120 m of earlier legs plus a quarter
            // of a 40 m leg gives 130. The sum of legs can differ from the stored length, so the
            // result is clamped to it.
            int64_t nAt = nBefore + int64_t(num) * L / den;
            offset[j] = int32_t(std::max<int64_t>(0, std::min<int64_t>(nAt, nLength)));
            point[j] = GEOCOORD(
                int32_t(U.gpHorizontal + int64_t(V.gpHorizontal - U.gpHorizontal) * num / den),
                int32_t(U.gpVertical + int64_t(V.gpVertical - U.gpVertical) * num / den));
        }
        nBefore += L;
    }
    ROUTE_CHECK(best[0] >= 0 && best[1] >= 0, u"best_prob[0]>=0 && best_prob[1]>=0");

    STRAPCANDIDATE* c = FindOrAddCandidate(nFile, nJuncA, nJuncB, nSegment);
    // The history follows the geometry: a direction that now fits better takes over the
    // other's carried probability.
    for (int j = 0; j < 2; j++) {
        if (best[j] > best[1 - j] && c->fPrevProb[j] < c->fPrevProb[1 - j]) {
            c->fPrevProb[j] = c->fPrevProb[1 - j];
            break;
        }
    }
    for (int j = 0; j < 2; j++) {
        // History scales the fit by 0.5 to 1. A fit of 0.9 stays 0.9 with full history and becomes
        // 0.45 on a new road, or 0.09 there against the permitted direction.
        c->fProb[j] = std::max(c->fPrevProb[j], 0.5) * best[j] * (allowed[j] ? 1 : 0.2);
        c->nOffset[j] = offset[j];
        c->gc_Point[j] = point[j];
        c->nDist[j] = int32_t(dist[j]);
        c->fAngle[j] = angle[j];
    }
}

void TAZZLESTRAPON::FindCandidates()
{
    GEODB* pMapDB = DB();
    if (!pMapDB)
        return;
    GEOCOORD p = Fix();
    GEOCOORD nw, se;
    Proj.FromMeters(-SEARCH_RADIUS, SEARCH_RADIUS, &nw);
    Proj.FromMeters(SEARCH_RADIUS, -SEARCH_RADIUS, &se);
    std::vector<GEOCOORD> aShape;
    for (int f = 0; f < pMapDB->lDBFiles.GetCount(); f++) {
        DBFile* pFile = pMapDB->lDBFiles.Get(f);
        GEOCOORD fileNW(int32_t(pFile->GetHeaderWord(MAPH_BOX_X1)),
                        int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1)));
        GEOCOORD fileSE(int32_t(pFile->GetHeaderWord(MAPH_BOX_X2)),
                        int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2)));
        if (!RectsIntersect(fileNW, fileSE, nw, se))
            continue;
        int nTrees;
        {
            // The inner scope ends the handle's lifetime as soon as the tree count has been read.
            HELD<DECODEHELPER> helper(pMapDB, pMapDB->GetDecodeHelper(f));
            if (!helper)
                continue; // no road network
            nTrees = helper->lTreeOffsets.GetCount() - 1;
        }
        AREAIDLIST areas;
        for (int b = 3; b >= 0; b--)
            if (b < nTrees)
                pMapDB->EnumLevelAreas(pFile, nw, se, DWORD(b), &areas);
        std::set<DWORD> seen;
        for (int i = 0; i < areas.lAreas.GetCount(); i++) {
            DWORD nArea = areas.lAreas[i].nIndex;
            // An area can be listed more than once, and seen keeps its junctions from being scored
            // again. Skipping area 0 also keeps the junction ids built below from being 0.
            if (nArea == 0 || !seen.insert(nArea).second)
                continue;
            HELD<AREA> area(pMapDB, pMapDB->GetArea(f, nArea));
            if (!area)
                continue;
            for (int a = 0; a < area->nJuncNum; a++) {
                const JUNCTION* pJunc = area->GetJunction(a);
                for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
                    const PATHDESC* pd = area->GetPathDesc(pJunc, s);
                    if (pd->GetDirection() != 0)
                        continue; // each segment once, from its start
                    DWORD nSegment = pd->nSegmentId;
                    // The upper 16 bits of an id are the area, the lower 16 the entry in it:
                    // 0x00050012 is entry 18 of area 5. The segment and its far junction may lie
                    // in other areas than this one, so each is fetched by its own id.
                    HELD<AREA> segArea(pMapDB, pMapDB->GetArea(f, nSegment >> 16));
                    if (!segArea)
                        continue;
                    const SEGMENT* pSeg = segArea->GetSegment(int(nSegment & 0xFFFF));
                    int nLength = int(pSeg->nSegmentLen);
                    const GEOCOORD& A = pJunc->gc_Pos;
                    // No point of the road is nearer than the distance to an end minus the road's
                    // length. With A 1000 m away and a length of 600 m the gap is at least 400 m,
                    // so the shape need not be read.
                    if (Proj.Distance(p.gpHorizontal, p.gpVertical, A.gpHorizontal, A.gpVertical) -
                            nLength >
                        SEARCH_RADIUS)
                        continue;
                    DWORD nOther = pd->GetOtherEnd();
                    HELD<AREA> farArea(pMapDB, pMapDB->GetArea(f, nOther >> 16));
                    if (!farArea)
                        continue;
                    GEOCOORD B = farArea->GetJunction(int(nOther & 0xFFFF))->gc_Pos;
                    if (Proj.Distance(p.gpHorizontal, p.gpVertical, B.gpHorizontal, B.gpVertical) -
                            nLength >=
                        SEARCH_RADIUS)
                        continue;
                    aShape.clear();
                    aShape.push_back(A);
                    {
                        HELD<AREAGFXDESC> gfx(pMapDB, pMapDB->GetGfxArea(f, nSegment >> 16));
                        // Without graphics data the road is taken as the straight line from A to
                        // B.
                        if (gfx) {
                            const GFXSHAPE* pShape = gfx->GetShape(int(nSegment & 0xFFFF));
                            GEOCOORD q = A;
                            for (DWORD k = 0; k < pShape->nPoints; k++) {
                                const GFXPOINT* dq = gfx->GetPoint(pShape->nFirst + k);
                                // Each point is stored as a step from the one before, in units of
                                // 64 map units, so a dx of 3 moves 192. The sum is formed in 64
                                // bits.
                                q = GEOCOORD(
                                    int32_t(int64_t(q.gpHorizontal) + 64 * int64_t(dq->dx)),
                                    int32_t(int64_t(q.gpVertical) + 64 * int64_t(dq->dy)));
                                aShape.push_back(q);
                            }
                        }
                    }
                    aShape.push_back(B);
                    DWORD nJuncA = (nArea << 16) | DWORD(a);
                    ScoreSegment(f, nJuncA, nOther, nSegment, nLength, pSeg->pRule->nFlags, aShape);
                }
            }
        }
    }
}

// Moves carried probabilities to the segments reachable since the last fix. Travel is in whole
// metres, 13 for one second at 50 km/h; under one metre the carried values stay as they are.
void TAZZLESTRAPON::PropagateCandidates(DWORD dt)
{
    double fSpeed = Speed();
    if (fSpeed > MAX_SPEED_KMH) {
        lCandidates.Clear();
        return;
    }
    int nTravel = int(fSpeed * double(dt) / 3600);
    if (nTravel == 0)
        return;
    bool bCarried = false;
    for (int i = 0; i < lCandidates.GetCount(); i++) {
        STRAPCANDIDATE* c = lCandidates[i];
        c->fNextProb[0] = c->fNextProb[1] = 0;
        bCarried = bCarried || c->fPrevProb[0] > 0.5 || c->fPrevProb[1] > 0.5;
    }
    // With nothing strong carried, the last fix's scores serve as the start. If none of those
    // exceeds 0.5 either, they are kept without exploring.
    if (!bCarried) {
        for (int i = 0; i < lCandidates.GetCount(); i++) {
            STRAPCANDIDATE* c = lCandidates[i];
            for (int j = 0; j < 2; j++) {
                c->fPrevProb[j] = c->fProb[j];
                bCarried = bCarried || c->fPrevProb[j] > 0.5;
            }
        }
        if (!bCarried)
            return;
    }
    GEODB* pMapDB = DB();
    if (!pMapDB)
        return;
    std::vector<STRAPROUTESEG> aRoute;
    RouteAhead(&aRoute);
    // Twice the travel plus the precision, at least 30 m: 13 m of travel at precision 50 explores
    // 76 m.
    int nReach = int(std::max(30.0, 2.0 * nTravel + fPrecision));
    double fSpan = nTravel + fPrecision;
    listof<AHEADCANDIDATE> lAhead;
    int nCount = lCandidates.GetCount(); // candidates added below carry nothing yet
    for (int i = 0; i < nCount; i++) {
        STRAPCANDIDATE* s = lCandidates[i];
        bool bOnRoute = false;
        for (const STRAPROUTESEG& r : aRoute)
            bOnRoute = bOnRoute || (r.nFileId == s->nFileId && r.nSegmentId == s->nSegmentId);
        for (int j = 0; j < 2; j++) {
            if (!(s->fPrevProb[j] > 0.5))
                continue;
            lAhead.Clear();
            ExploreAhead(pMapDB, bFreeMovement, s->nFileId, DWORD(s->nJuncId), DWORD(s->nJuncId2),
                         DWORD(s->nSegmentId), s->nOffset[j], j, nReach, &lAhead);
            for (int k = 0; k < lAhead.GetCount(); k++) {
                const AHEADCANDIDATE* e = lAhead[k];
                bool bOwn = e->nSegmentId == s->nSegmentId;
                STRAPCANDIDATE* t =
                    bOwn ? s
                         : FindOrAddCandidate(e->nFileId, DWORD(e->nJuncId), DWORD(e->nJuncId2),
                                              DWORD(e->nSegmentId));
                ROUTE_CHECK(t->nJuncId == e->nJuncId,
                            u"seg_new->nJunctionFrom == segdist->nJunctionFrom");
                ROUTE_CHECK(t->nJuncId2 == e->nJuncId2,
                            u"seg_new->nJunctionTo == segdist->nJunctionTo");
                double fExcess = 0;
                // A segment starting farther off than travel plus precision loses in proportion:
                // with 13 and 50, a start at 70 m is 7 m too far and keeps 1 - 7/63, about 0.89.
                if (!bOwn && nTravel + fPrecision < e->nStartDist)
                    fExcess = e->nStartDist - nTravel - fPrecision;
                double l = std::max(0.0, 1 - fExcess / fSpan) * s->fPrevProb[j];
                double w = bOnRoute ? 1 : e->fWeight;
                // At low speed the turn weight matters less: 0.4 becomes 0.7 at 15 km/h. The
                // formula below then scales by 0.85, and even a weight of 0 would leave half.
                if (fSpeed < 30)
                    w = 1 - fSpeed * (1 - w) / 30;
                double v = (0.5 * w + 0.5) * l;
                double& fNext = t->fNextProb[e->bReverse ? 1 : 0];
                // Several ways to the same segment do not add up; the strongest counts.
                fNext = std::max(fNext, v);
            }
        }
    }
    // Results are collected in fNextProb and copied here, so a segment updated early cannot feed a
    // later one in the same pass. Whatever was not reached drops to 0.
    for (int i = 0; i < lCandidates.GetCount(); i++) {
        STRAPCANDIDATE* c = lCandidates[i];
        c->fPrevProb[0] = c->fNextProb[0];
        c->fPrevProb[1] = c->fNextProb[1];
    }
}

void TAZZLESTRAPON::ApplyPlannedRoute()
{
    std::vector<STRAPROUTESEG> aRoute;
    RouteAhead(&aRoute);
    for (const STRAPROUTESEG& r : aRoute) {
        STRAPCANDIDATE* c = FindOrAddCandidate(r.nFileId, 0, 0, DWORD(r.nSegmentId));
        if (!c)
            continue;
        int j = 0;
        // The route names the junction at which it leaves the segment. If that is nJuncId2 it runs
        // in direction 0, otherwise it must be nJuncId and the direction is 1.
        if (r.nJuncId != c->nJuncId2) {
            ROUTE_CHECK(c->nJuncId == r.nJuncId,
                        u"seg->nJunctionFrom == itiner_seg->nJunctionToId");
            j = 1;
        }
        // A route passing the same segment twice in one direction weights it once per update.
        if (!c->bRouteWeighted[j]) {
            c->fProb[j] *= GetPlannedRouteWeight();
            c->bRouteWeighted[j] = 1;
        }
    }
}

double TAZZLESTRAPON::GetPlannedRouteWeight()
{
    if (!pPlannedRouteWeightVar)
        pPlannedRouteWeightVar = APPSTATE::FindVariable("nPlannedRouteWeight");
    if (!pPlannedRouteWeightVar)
        return 1.6;
    int v = APPSTATE::IntegerOf(pPlannedRouteWeightVar);
    // A setting of 10 gives 1, no preference; 7 gives 1.6, the same as the default above; 0 gives
    // 3. The variable is kept once found, but its value is read on each call.
    return (10 - v) * 2 / 10.0 + 1;
}

void TAZZLESTRAPON::RemoveWeakCandidates()
{
    // Runs backwards because a removal shifts the later entries. One direction at 0.1 or more of
    // the best score is enough to keep the candidate.
    for (int i = lCandidates.GetCount() - 1; i >= 0; i--) {
        const STRAPCANDIDATE* c = lCandidates[i];
        if (c->fProb[0] < 0.1 && c->fProb[1] < 0.1)
            lCandidates.Remove(i);
    }
}
