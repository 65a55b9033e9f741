#pragma once
// The traffic list: the traffic messages active when the list is opened, nearest first, each
// as the road at the message's location over its event text, with its distance. A snapshot:
// later changes of the messages do not reach it. Distances are measured from the vehicle
// while the map follows a valid GPS position, otherwise from the map's cursor. Main thread
// only.
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquilistmodel.h"

#include <cstdint>

class TMCMANAGER;
class ZQUISCREEN;

enum : int32_t {
    TMCLIST_NO_DISTANCE = 0x70000000, // a message without a location: listed last
};

class TMCLISTMODEL : public ZQUILISTMODEL
{
public:
    // Over the program's traffic manager, from the vehicle or the cursor of the map layer
    // "map" of the screen (null: the current screen).
    explicit TMCLISTMODEL(ZQUISCREEN* pScreen = nullptr);
    // Over a given manager, with the cursor where the map's would be.
    TMCLISTMODEL(TMCMANAGER* pManager, const GEOCOORD& cursor);
    ~TMCLISTMODEL() override;

    // The location text, a line break and the event text.
    const char16_t* GetItemText(int nIndex) override;
    // The distance, or "?" for a message without a location.
    const char16_t* GetItemSubText(int nIndex) override;
    int GetCount() override { return lRows.GetCount(); }
    int GetItemId(int) override { return 0; }
    ZQSPRITE* GetItemIcon(int) override { return nullptr; }

    // The row's location; (0, 0) outside the list and for a message without one.
    void GetItemPosition(int nIndex, GEOCOORD* pOut) const;
    // Where distances are measured from: the GPS position while the map follows a valid one,
    // else the cursor.
    static GEOCOORD ReferencePoint(const GEOCOORD& cursor);

    struct ROW {
        GEOCOORD location;
        int32_t nDistance;
        ZQSTRING sText;
    };

private:
    void Build(const GEOCOORD& cursor);

    TMCMANAGER* pManager;
    listof<ROW> lRows;
    char16_t aSubText[50] = {};
};
