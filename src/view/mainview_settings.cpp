// The settings screens: the GPS receiver, units and clock, display and device values, and the
// voice-guidance test.
#include "src/view/mainview.h"

bool MainView::InvokeSettingsCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
