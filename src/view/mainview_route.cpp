// The route requests: start, destination and via points, the search, the trip list, the demo
// drive and the start parameters.
#include "src/view/mainview.h"

bool MainView::InvokeRouteCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
