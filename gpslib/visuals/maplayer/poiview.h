#pragma once
// The POI view page's part of the map view layer: the items around the cursor (map POIs and
// user POIs) and the page's own state. The page itself comes with the cursor's popups; until
// then it holds the list and forwards its Invoke to the whole layer. Main thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiobject.h"

// One item near the cursor: kind 0 add, 1 map POI, 2 user POI.
struct CURSORITEM {
    int nKind = 0;
    int nFileId = -1;
    DWORD nId = 0;
    ZQPOINT gcPos{0, 0};
};

class POIVIEW
{
public:
    virtual ~POIVIEW() = default;
    virtual int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) = 0;

    listof<CURSORITEM> lItemsAtCursor; // owned
};
