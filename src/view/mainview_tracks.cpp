// Tracks and the route menu: the track list and replay, the traffic and itinerary lists, via
// points and the route's own commands.
#include "src/view/mainview.h"

bool MainView::InvokeTrackCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
