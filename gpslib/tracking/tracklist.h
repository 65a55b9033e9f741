#pragma once
// The stored tracks as a list loads them, and the list the map view draws. The track list
// (oldest first, the track being recorded last) belongs to its owner; while it is handed to
// TrackListShowOnMap, the map view's track-list hook reads it, so its tracks must stay alive
// until the owner hands over null. Main thread only.
#include "lumora/base/libc/listof.h"

class SQLRECORD;
class TRACKRECORD;
class ZQMAPLAYER;

// Loads the tracks table into lTracks and lHeaders (one row record per track, same index),
// after creating the table when missing and recovering a left-over safety file. Rows marked
// deleted are left out; the points of shown tracks are loaded. A row whose header is refused
// or whose points cannot be read is skipped and stays in the table, with one warning for the
// whole load. Answers the number of rows skipped.
int LoadStoredTracks(listof<TRACKRECORD>& lTracks, listof<SQLRECORD>& lHeaders,
                     ZQMAPLAYER* pMapView);

// Registers the map view's track-list hook over the list (null: the map shows no tracks).
void TrackListShowOnMap(listof<TRACKRECORD>* pTracks);
