#pragma once
// The planned route over the map: every road piece of the route as a band in the route
// colours, the later legs below the leg being driven, pieces driven against the route
// preferences in their own colours, and for every waypoint a short connector between the
// position the user chose and the point on the road. The route and its waypoints belong to the
// route controller the map view was given; the band itself is the layer's route line. Drawn
// once per frame after every queued entry. The route's invariants (groups that cover every
// entry, segments found at their junctions, known marker kinds) are route planning's and
// fatal when broken; road data that cannot be loaded skips its piece. Main thread only.
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/base/tools/zqbase.h"

class COLORPROFILE;
struct FINDPATHRESULTVIEW;
struct WAYPOINT;

class ROUTERENDERER : public ROADRENDERER
{
public:
    using ROADRENDERER::ROADRENDERER;
    void Init() override; // clears the waypoints' connector fields
    void Draw(ACTLAYER* pEntry) override;
    void Done() override {}

    // One pass over the route's points: the pieces of one leg kind in one pair of colours.
    void DrawRoutePieces(const FINDPATHRESULTVIEW& r, int nLegKind, ZQPIXEL nColor,
                         ZQPIXEL nColor2);
    void DrawWaypointConnectors(const FINDPATHRESULTVIEW& r);

    const COLORPROFILE* pLastColorProfile = nullptr;
    ZQPIXEL colPlannedRoad = 0;
    ZQPIXEL colPlannedRoadExt = 0;
    ZQPIXEL colPlannedRoadFuture = 0;
    ZQPIXEL colPlannedRoadFutureExt = 0;
    ZQPIXEL colPlannedRoadProhibited = 0;
    ZQPIXEL colPlannedRoadProhibitedExt = 0;
};
