#pragma once
// The POI view page's part of the map view layer: the items around the cursor (map POIs and
// user POIs) and the page's own state. The page itself comes with the cursor's popups; until
// then it holds the list and forwards its Invoke to the whole layer. Main thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiobject.h"

class WPOILABEL;

// One item near the cursor: kind 0 add, 1 map POI, 2 user POI. nId: a map POI's area index
// << 16 plus its index in the area's POI list.
struct CURSORITEM {
    CURSORITEM() = default;
    ~CURSORITEM();
    CURSORITEM(const CURSORITEM&) = delete;
    CURSORITEM& operator=(const CURSORITEM&) = delete;

    char16_t* pName = nullptr; // owned (engine memory), may be empty
    int nKind = 0;
    char16_t* pText = nullptr; // the second text; owned
    int nFileId = -1;
    DWORD nId = 0;
    WPOILABEL* pLabel = nullptr; // a user POI's, not owned
    double dDistance = 0.0;      // metres from the cursor
    ZQPOINT gcPos{0, 0};
};

class POIVIEW
{
public:
    virtual ~POIVIEW() = default;
    virtual int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) = 0;

    listof<CURSORITEM> lItemsAtCursor; // owned
};
