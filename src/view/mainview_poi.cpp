// The POI search and browsing, the user's own POIs and speed cameras.
#include "src/view/mainview.h"

bool MainView::InvokePoiCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
