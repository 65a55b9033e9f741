#pragma once
// The itinerary list: the planned route's instructions at one of three levels of detail
// (3 "Detailed Instructions", 2 "Instructions", 0 or 1 "Simple Itiner"), each row with its
// direction icon, the distance, the exit or road count and the street; the detailed list adds
// detail lines (passes, road notices) below the instructions, smaller and indented. The list
// widget learns of a rebuilt itinerary through HasChanged. Main thread only.
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "lumora/base/libc/zqstring.h"

class ALGORITHM;
class ITINER;
struct ITINERDESC;
class ZQMAPLAYER;
class ZQUISPRITE;

// Set whenever the itinerary is rebuilt or loses passed entries and when the detail level
// changes; the list model reads and clears it.
extern int theItinerChanged;

enum {
    ITINERLISTMODEL_KIND = 11,
    ITINERLISTMODEL_ID_LIST = 65536, // row id = row + list number x this
};

class ITINERLISTMODEL : public MAPLISTMODEL
{
public:
    // Over the route controller the map view draws; an itinerary of its own is kept for a
    // map view without one. Starts at level 3.
    explicit ITINERLISTMODEL(ZQMAPLAYER* pLayer);
    // Over an itinerary (not owned).
    explicit ITINERLISTMODEL(ITINER* pItiner);
    ~ITINERLISTMODEL() override;

    // The ordinal and distance set off by "^" marks over the street; a detail line's text
    // alone. Valid until the next call.
    const char16_t* GetItemText(int nIndex) override;
    int GetCount() override;
    int GetItemId(int nIndex) override;
    ZQSPRITE* GetItemIcon(int nIndex) override;
    int GetItemIconPhase(int) override { return 0; }
    int GetRowHeight(int nIndex) override;
    int GetTextIndent(int nIndex) override;
    int GetFontSize(int nIndex) override;
    int GetBaseline(int nIndex) override;
    int HasChanged() override;
    // Where the row's instruction lies on the map.
    virtual void GetItemPosition(int nIndex, GEOCOORD* pOut);

    // 3 -> 2 -> 0 -> 3 (1 -> 3).
    void StepDetail();
    int GetDetail() const { return nDetail; }
    const char* GetDetailName() const;
    static void Invalidate();
    int GetModelKind() const { return ITINERLISTMODEL_KIND; }

    // The list number a level shows; another level is fatal.
    static int ListOfDetail(int nDetail);
    // The ordinal text of a count: "(1st) ", "(2nd) ", "(3rd) ", "(%dth) " up to 19, else "".
    static ZQSTRING OrdinalText(int nOrdinal);
    // What a row shows of a description: the ordinal (0 none), the direction-icon phase and
    // the detail line's icon phase (-1 for an instruction).
    static int OrdinalOf(const ITINERDESC* pDesc);
    static int DirectionPhaseOf(const ITINERDESC* pDesc);
    static int DetailPhaseOf(const ITINERDESC* pDesc);

private:
    const ITINERDESC* Row(int nIndex);
    bool IsDetailRow(int nIndex);

    ITINER* pItiner;
    ITINER* pOwnItiner = nullptr;
    int nDetail = 3;
    ZQSTRING sText; // the text handed out last
    // The direction and detail-line pictures, loaded when the first icon is asked for; each
    // row's icon is a copy in its phase.
    ZQUISPRITE* pDirectionIcons = nullptr;
    ZQUISPRITE* pDetailIcons = nullptr;
};

// Hands the map view the itinerary list's maker (the application's start).
void RegisterItineraryListModel();
