/*
 * Turns the rows of the tracks table into track objects and lends the finished list to the map
 * view. Loading fills two lists in step, a track and its row record under one index. The drawing
 * side keeps a bare pointer to the owner's list and answers the map view through two callbacks,
 * which look at the list afresh on every call.
 */
#include "gpslib/tracking/tracklist.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/maptracks.h"

int LoadStoredTracks(listof<TRACKRECORD>& lTracks, listof<SQLRECORD>& lHeaders,
                     ZQMAPLAYER* pMapView)
{
    if (!theUserDB.TableExists(szTracksTable))
        theUserDB.CreateTable(szTracksTable);
    // Recovery comes before the select, so a track rescued from the safety file is loaded as a row
    // like the others.
    RecoverSafetyTrack();
    listof<SQLRECORD> lRows(0); // each row goes to lHeaders or is deleted here
    theUserDB.SelectHeaders(szTracksTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
    int nSkipped = 0;
    for (int i = 0; i < lRows.GetCount(); i++) {
        SQLRECORD* pRow = lRows[i];
        TRACKRECORD* pTrack = new TRACKRECORD(pMapView);
        bool bRead = pTrack->ReadHeader(pRow);
        // Points a shown track cannot read would leave it blank on the map.
        if (bRead && !pTrack->bDeleted && pTrack->nShown > 0 && !pTrack->LoadPoints())
            bRead = false;
        // A deleted row is dropped silently; an unreadable one is counted. Neither reaches the two
        // lists, so their indexes stay equal.
        if (!bRead || pTrack->bDeleted) {
            nSkipped += !bRead;
            delete pTrack;
            delete pRow;
            continue;
        }
        lTracks.Add(pTrack);
        lHeaders.Add(pRow);
    }
    if (nSkipped > 0)
        DebugPrint(u"Warning: %d stored tracks cannot be read; they are left in the table",
                   nSkipped);
    return nSkipped;
}

static listof<TRACKRECORD>* pShownTracks = nullptr;

static int ShownTrackCount()
{
    return pShownTracks ? pShownTracks->GetCount() : 0;
}

static const MAPTRACK* ShownTrack(int n)
{
    if (!pShownTracks || n < 0 || n >= pShownTracks->GetCount())
        return nullptr;
    TRACKRECORD* pTrack = (*pShownTracks)[n];
    return pTrack ? pTrack->GetMapTrack() : nullptr;
}

void TrackListShowOnMap(listof<TRACKRECORD>* pTracks)
{
    pShownTracks = pTracks;
    static const MAPTRACKLIST list = {ShownTrackCount, ShownTrack};
    MapViewSetTrackList(pTracks ? &list : nullptr);
}
