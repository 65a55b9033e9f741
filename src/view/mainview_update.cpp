// The periodic update's commands: quick volume, the guide-distance bar and the route-error box.
#include "src/view/mainview.h"

bool MainView::InvokeUpdateCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
