/*
 * Forwards track queries to a copied pair of hooks.
 */
#include "gpslib/visuals/maplayer/maptracks.h"

static MAPTRACKLIST theTrackList = {nullptr, nullptr};

void MapViewSetTrackList(const MAPTRACKLIST* pList)
{
    theTrackList = pList ? *pList : MAPTRACKLIST{nullptr, nullptr};
}

int MapViewGetTrackCount()
{
    // Without both hooks the count is 0, so no track is announced that could not be fetched.
    return theTrackList.pfnGetCount && theTrackList.pfnGetTrack ? theTrackList.pfnGetCount() : 0;
}

const MAPTRACK* MapViewGetTrack(int n)
{
    return theTrackList.pfnGetTrack ? theTrackList.pfnGetTrack(n) : nullptr;
}
