// The address search: places, streets, crossings, house numbers, the history, the selection
// and hotspots, and the script utilities.
#include "src/view/mainview.h"

bool MainView::InvokeAddressCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
