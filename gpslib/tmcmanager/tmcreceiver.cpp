#include "gpslib/tmcmanager/tmcreceiver.h"

int TmcReceiverWndProc(ZQHWND, WORD, WORD, LPARAM)
{
    return 0; // no receiver exists
}
