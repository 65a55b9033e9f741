// The main screen's step between fixes: the position predictor moves the shown vehicle on along
// the road while the map has time for it, and the map follows.
#include "src/view/directionslayer.h"
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"

namespace
{
// Moves the shown vehicle on between two fixes and lets the map follow it. UpdatePredictedPosition
// first calls SyncPredictor, which feeds the predictor when the position data differs from the
// stored mark, and then lets the predictor step the directions layer's GpsStatus in place. A new
// mark is stored after each step, so that the predictor's own move is not taken for a new fix.
// Other code that changes the marked values makes the next sync treat them as a new position.
const int PREDICT_SCALE_LIMIT = 2000; // from this scale on the shown position waits for fixes
} // namespace

// The comparison is exact, also for the floating-point values: a mark is a plain copy, so
// untouched data compares equal and the smallest change counts as a new position.
bool MainView::PREDICTORMARK::operator==(const PREDICTORMARK& o) const
{
    return bHas == o.bHas && x == o.x && y == o.y && xFix == o.xFix && yFix == o.yFix &&
           xMatched == o.xMatched && yMatched == o.yMatched && nDistance == o.nDistance &&
           nDistanceCm == o.nDistanceCm && fHeading == o.fHeading && fFixHeading == o.fFixHeading &&
           fFixSpeed == o.fFixSpeed && bValid == o.bValid && nMode == o.nMode;
}

MainView::PREDICTORMARK MainView::PredictorMark() const
{
    PREDICTORMARK m;
    const NAVSTATUS& rec = pDirections->GpsStatus;
    m.bHas = rec.bHasPosition;
    m.x = rec.x;
    m.y = rec.y;
    m.xMatched = rec.xMatched;
    m.yMatched = rec.yMatched;
    m.nDistance = rec.nManeuverDistance;
    m.nDistanceCm = rec.nManeuverDistanceCm;
    m.fHeading = rec.fHeading;
    m.fFixSpeed = rec.fFixSpeed;
    m.nMode = nLastPositionMode;
    if (theState) {
        m.xFix = theState->ptGpsPosition.x;
        m.yFix = theState->ptGpsPosition.y;
        m.fFixHeading = theState->fGpsHeading;
        m.bValid = theState->bGpsFixValid;
    }
    return m;
}

void MainView::SyncPredictor()
{
    if (!pDirections)
        return;
    PREDICTORMARK now = PredictorMark();
    if (now == predictorMark)
        return;
    int nMode = nLastPositionMode;
    NAVSTATUS& rec = pDirections->GpsStatus;
    ALGORITHM* pPlanner = GetRoutePlanner();
    predictor.pAlgorithm = pPlanner;
    // For a demo drive's modes neither branch below runs: the predictor keeps its road and its
    // enabled flag, and the mark is renewed.
    bool bGpsKind = nMode == POSMODE_GPS || nMode == DIRMODE_BACKGROUND ||
                    nMode == POSMODE_GPS_SIM || nMode == POSMODE_TRACK;
    if (bGpsKind && !rec.bHasPosition) {
        predictor.bEnabled = 0;
    } else if (bGpsKind) {
        predictor.bEnabled = nMode == POSMODE_GPS;
        predictor.bRoad = 0;
        ZQUIVAR* pSnap = FindVar("vGPSPositionToRoad");
        if (!pSnap)
            pSnap = APPSTATE::FindVariable("vGPSPositionToRoad");
        // Snapping is on unless the variable holds an integer other than 1; a missing or
        // non-integer variable counts as on.
        bool bSnap = !(pSnap && pSnap->isInteger() && pSnap->GetInteger() != 1);
        const ITINERSTAT& stat = pDirections->Stat;
        if (bSnap && pDirections->nRoadDistance >= 0 && theGeoDB && stat.nSegmentId != 0) {
            int32_t nLength = 0;
            GEOCOORD p;
            double fAngle = 0;
            theGeoDB->GetPointOnSegment(stat.nFileId, DWORD(stat.nJunctionA),
                                        DWORD(stat.nSegmentId), 0, &nLength, &p, 0, &fAngle, 1);
            predictor.SetRoad(stat, nLength, pDirections->nEntry >= 0 ? 1 : 0);
        }
        if (nMode == POSMODE_GPS) {
            predictor.bLost = 0;
            rec.fHeading = predictor.SmoothHeading(rec.fHeading);
        }
        if (nMode != POSMODE_TRACK && hwKeys.GetHeldCount(FEATURE_TILTUP) == 0)
            predictor.Restart(rec);
    }
    // Taken afresh instead of storing now, because the smoothing above may have altered
    // rec.fHeading; with the older mark the next call would see a new position and smooth again.
    predictorMark = PredictorMark();
}

void MainView::UpdatePredictedPosition()
{
    if (!pDirections)
        return;
    // Comes before the early returns, so a fix that arrives while a frame is still being drawn
    // reaches the predictor all the same.
    SyncPredictor();
    if (pMapLayer && !pMapLayer->IsFrameComplete())
        return;
    // A dimmed display shows nothing worth moving: the vehicle waits for the next fix.
    if (routeSimulation.bRunning || bPositionChanged || bDisplayDimmed)
        return;
    if (pMapLayer) {
        // Double resolution doubles the scale for this test: 1000 counts as 2000 and stops the
        // prediction, 999 counts as 1998 and does not.
        int nScale = pMapLayer->nScale * (IsDoubleResolution() ? 2 : 1);
        if (nScale >= PREDICT_SCALE_LIMIT)
            return;
    }
    NAVSTATUS& rec = pDirections->GpsStatus;
    int bMoved = predictor.Step(&rec);
    predictorMark = PredictorMark();
    if (!bMoved || !pMapLayer || GetMapViewState().bFollowGps != 1)
        return;
    if (rec.x != pMapLayer->gcCenter.x || rec.y != pMapLayer->gcCenter.y) {
        pMapLayer->bFollowCenter = 1;
        pMapLayer->SetCenter(rec.x, rec.y, 0);
    }
    pMapLayer->UpdateAutoView();
}
