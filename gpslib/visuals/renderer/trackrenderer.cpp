/*
 * Strokes one track into the map layer as a chain of wide segments. Draw resolves the track's
 * colour index against the active colour profile and returns without touching the layer if the
 * track, the profile or a valid colour is missing. Otherwise it resets the layer's pixel mask and
 * walks the blocks in stored order, carrying the end of one block over as the start of the next.
 */
#include "gpslib/visuals/renderer/trackrenderer.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/maptracks.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"

void TRACKRENDERER::Draw(ACTLAYER* pEntry)
{
    const MAPTRACK* pTrack = pEntry ? static_cast<const MAPTRACK*>(pEntry->pObject) : nullptr;
    const COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    if (!pTrack || !pProfile || pTrack->color_id == 0 || pTrack->nColorIndex < 0 ||
        pTrack->nColorIndex >= pProfile->lTrackColors.GetCount())
        return;
    const PROFILETRACKCOLOR& colors = *pProfile->lTrackColors.Get(pTrack->nColorIndex);
    colTrack = colors.nColor1;
    colTrackExt = colors.nColor2;
    ZQMAPLAYER& layer = *pMapLayer;
    layer.bMaskCleared = 0;
    layer.ClearPixelMask();
    const GRECT view(layer.gcViewBox[0].x, layer.gcViewBox[0].y, layer.gcViewBox[1].x,
                     layer.gcViewBox[1].y);
    const MAPTRACKPOINT* pPrev = nullptr; // the last point of the block before
    for (int i = 0; i < pTrack->nBlockCount; i++) {
        const MAPTRACKBLOCK& block = pTrack->pBlocks[i];
        if (block.nPointCount <= 0 || !block.pPoints)
            continue;
        if (block.rcBounds.Intersects(view)) {
            // The line runs on from the block before even when that block was not drawn.
            const MAPTRACKPOINT* pFrom = pPrev ? pPrev : &block.pPoints[0];
            for (int n = 0; n < block.nPointCount; n++) {
                const MAPTRACKPOINT& p = block.pPoints[n];
                layer.DrawWideSegment(p.nLongitude, p.nLatitude, pFrom->nLongitude,
                                      pFrom->nLatitude, 3, colTrack, colTrackExt);
                pFrom = &p;
            }
        }
        // Runs for culled blocks too: with blocks A, B and C and only B out of view, C's first
        // segment starts at B's last point, not at A's.
        pPrev = &block.pPoints[block.nPointCount - 1];
    }
}
