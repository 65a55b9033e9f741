// Languages, voices, colour schemes, countries and maps, map information and the user
// database's maintenance.
#include "src/view/mainview.h"

bool MainView::InvokePackCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
