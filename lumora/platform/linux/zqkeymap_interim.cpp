// FIXME: interim bodies until the key map and pen input land; they replace this file.
#include "lumora/platform/linux/zqkeymap.h"

void ZQLoadKeyMap() {}

int ZQMapDeviceKey(UINT, int nKey, LPARAM)
{
    return nKey;
}

int ZQKeyMapLookup(UINT, int nKey)
{
    return nKey;
}

void ZQKeyInput(UINT, WPARAM, LPARAM) {}
void ZQPenInput(ZQHWND, UINT, WPARAM, LPARAM) {}
