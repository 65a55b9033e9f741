/*
 * Holds the one item the user has selected and the hotspot slots, and forwards track and history
 * requests to the objects that carry them out. A Select method builds or clones a history item and
 * hands it to Replace, which owns it from then on; the getters, SetHotspotFromSelection and
 * AddSelectedToHistory work on that item. Track calls go through a list model that the constructor
 * fetches. The hotspot items are moved out of the map database's slots for the life of the object
 * and moved back by the destructor.
 */
#include "gpslib/visuals/uilogic.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/coordtext.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/model/tripmodels.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

UILOGIC* theUILogic = nullptr;

static const char16_t* TextOrEmpty(const char16_t* p)
{
    return p ? p : u"";
}

// The name of the road nearest to a point, or the translation of "unnamed"; a new text.
static char16_t* NearestRoadName(int32_t x, int32_t y)
{
    char16_t* pText = theGeoDB ? theGeoDB->GetLocationText(x, y, 1) : nullptr;
    // The translation is duplicated because callers release the result with ZQFree, whichever of
    // the two texts they got.
    return pText ? pText : WStrDup(theDictionary.Translate("unnamed"));
}

UILOGIC::UILOGIC()
{
    pTrackingListModel = GetTrackingListModel(0);
    // Fetched before pHotspots is registered below, so the loop reads the earlier slots. Nulling
    // the source leaves a single owner for an item.
    HISTORYITEM** apLeast = GeoDBStoredSlots();
    for (int s = 0; s < UILOGIC_HOTSPOTS; s++) {
        pHotspots[s] = apLeast[s];
        apLeast[s] = nullptr;
    }
    GeoDBSetStoredSlots(pHotspots);
}

UILOGIC::~UILOGIC()
{
    // Must precede GeoDBStoredSlots: while pHotspots is registered that call could return
    // pHotspots itself, and the loop would delete the live items instead of handing them back.
    GeoDBSetStoredSlots(nullptr);
    HISTORYITEM** apLeast = GeoDBStoredSlots();
    for (int s = 0; s < UILOGIC_HOTSPOTS; s++) {
        delete apLeast[s];
        apLeast[s] = pHotspots[s];
        pHotspots[s] = nullptr;
    }
    // The trip list's widget may outlive the facade: it must not clear a pointer that is gone.
    if (pTripModel)
        pTripModel->ppKeeper = nullptr;
    pTripModel = nullptr;
    if (pTrackingListModel)
        DestroyTrackingListModel();
    pTrackingListModel = nullptr;
    delete pLastSelectedItem;
    pLastSelectedItem = nullptr;
}

// Takes ownership of pItem; null leaves nothing selected. The old item is deleted first, so pItem
// must not be the current selection.
void UILOGIC::Replace(HISTORYITEM* pItem)
{
    delete pLastSelectedItem;
    pLastSelectedItem = pItem;
}

// ---- Selecting ----------------------------------------------------------------------------

void UILOGIC::SelectCurrentPosition()
{
    Replace(nullptr);
    if (!theState)
        return;
    // A reference, so a centre computed below is also stored in the state and found there by the
    // next call. Only x == 0 counts as not set; y is not looked at. The centre comes from the
    // first map file's bounds: left 10 and right 15 give -5 / 2 + 15 = 13.
    ZQPOINT& pt = theState->ptStartPosition;
    if (pt.x == 0 && theGeoDB && theGeoDB->lDBFiles.GetCount() > 0) {
        const DBFile* pFirst = theGeoDB->lDBFiles[0];
        int32_t nLeft = int32_t(pFirst->GetHeaderWord(MAPH_RECT_X1));
        int32_t nTop = int32_t(pFirst->GetHeaderWord(MAPH_RECT_Y1));
        int32_t nRight = int32_t(pFirst->GetHeaderWord(MAPH_RECT_X2));
        int32_t nBottom = int32_t(pFirst->GetHeaderWord(MAPH_RECT_Y2));
        // Each half truncates toward zero: an odd span leans to the right and bottom edges.
        pt.x = (nLeft - nRight) / 2 + nRight;
        pt.y = (nTop - nBottom) / 2 + nBottom;
    }
    Replace(new HISTORYITEM_POSITION(pt.x, pt.y, 0, theDictionary.Translate("Current Position")));
}

void UILOGIC::SelectPosition(int32_t x, int32_t y)
{
    Replace(nullptr);
    char16_t* pName = NearestRoadName(x, y);
    Replace(new HISTORYITEM_POSITION(x, y, HISTORY_NO_PIN, pName));
    ZQFree(pName);
}

void UILOGIC::SelectCoordinates(int32_t x, int32_t y)
{
    Replace(nullptr);
    char16_t aPosition[COORD_POSITION_CHARS];
    FormatPosition(GEOCOORD(x, y), aPosition, 3, COORD_POSITION_CHARS);
    char16_t* pRoad = NearestRoadName(x, y);
    char16_t aDescription[HISTORY_TEXT_CHARS];
    // The item's name is the formatted position alone; its description puts the nearest road on a
    // second line.
    ZQSNPrintfW(aDescription, HISTORY_TEXT_CHARS, u"%s\n%s", aPosition, pRoad);
    ZQFree(pRoad);
    Replace(new HISTORYITEM_ROADPOSITION(x, y, aPosition, aDescription));
}

// The old selection is deleted before the arguments are read, so the texts must not point into it.
// The same holds for the other Select methods that take pointers.
void UILOGIC::SelectHouseNumber(const char16_t* pDescription, const char16_t* pName, int32_t x,
                                int32_t y)
{
    Replace(nullptr);
    Replace(new HISTORYITEM_HOUSENUMBER(pDescription, pName, x, y));
}

void UILOGIC::SelectCrossing(const char16_t* pDescription, const char16_t* pName, int32_t x,
                             int32_t y)
{
    Replace(nullptr);
    Replace(new HISTORYITEM_ADDRESS(pDescription, pName, x, y));
}

void UILOGIC::SelectAddress(const POIRECORD* pSettlement)
{
    Replace(nullptr);
    Replace(HISTORYITEM_SELECTEDADDRESS::FromAddressResult(pSettlement));
}

void UILOGIC::SelectPostcode(const DBFile* pFile, const char16_t* pPostcode, int32_t x, int32_t y)
{
    Replace(nullptr);
    Replace(new HISTORYITEM_POSTCODE(pFile, pPostcode, x, y));
}

void UILOGIC::SelectPoi(const POIRECORD* pPoi)
{
    Replace(nullptr);
    Replace(HISTORYITEM_PLACE::FromAddressResult(pPoi));
}

void UILOGIC::SelectUserPoi(const WPOILABEL* pLabel)
{
    Replace(nullptr);
    char16_t* pRoad = NearestRoadName(pLabel->nX, pLabel->nY);
    auto* pItem =
        new HISTORYITEM_PLACE(pLabel->nX, pLabel->nY, int(pLabel->nIcon), pLabel->szName, pRoad);
    ZQFree(pRoad);
    // Shortened in the item's own texts, before it becomes the selection; either text may be null.
    if (pItem->pName)
        EllipsizeText(pItem->pName, 26);
    if (pItem->pDescription)
        EllipsizeText(pItem->pDescription, 36);
    Replace(pItem);
}

void UILOGIC::SelectHistoryItem(int nRow)
{
    Replace(nullptr);
    ZQASSERT(theState && theState->pHistory);
    HISTORY* pHistory = theState->pHistory;
    // Rows run from the history's end: with 5 entries row 0 is index 4 and row 4 is index 0. A
    // clone is taken because Replace deletes what it holds, while the original stays with the
    // history.
    Replace(pHistory->Get(pHistory->GetCount() - 1 - nRow)->Clone());
}

void UILOGIC::SelectHotspot(int nSlot)
{
    Replace(nullptr);
    // An empty slot or a slot number out of range leaves nothing selected, as the old selection is
    // already gone.
    if (HISTORYITEM* pSlot = GetHotspot(nSlot))
        Replace(pSlot->Clone());
}

// ---- Reading the selection ----------------------------------------------------------------

int UILOGIC::GetSelectedPosition(ZQPOINT* pOut) const
{
    // Without a selection pOut is left as it was, so callers must check the result.
    if (!pLastSelectedItem)
        return 0;
    pLastSelectedItem->GetPosition(pOut);
    return 1;
}

int UILOGIC::GetSelectedName(char16_t* pBuffer, int n) const
{
    const char16_t* pText = pLastSelectedItem ? pLastSelectedItem->GetName() : nullptr;
    // With no selection, or an item without a name, the buffer becomes an empty string. The return
    // value tells only whether something is selected, not whether it has a name.
    if (n > 0)
        ZQStrCpyNW(pBuffer, size_t(n), TextOrEmpty(pText));
    return pLastSelectedItem ? 1 : 0;
}

int UILOGIC::GetSelectedDescription(char16_t* pBuffer, int n) const
{
    const char16_t* pText = pLastSelectedItem ? pLastSelectedItem->GetText() : nullptr;
    if (n > 0)
        ZQStrCpyNW(pBuffer, size_t(n), TextOrEmpty(pText));
    return pLastSelectedItem ? 1 : 0;
}

// ---- Hotspots -----------------------------------------------------------------------------

int UILOGIC::SetHotspotFromSelection(int nSlot)
{
    // Checked before the delete, so a refused call keeps the slot's old item. The slot gets its
    // own clone and survives later changes of the selection.
    if (nSlot < 0 || nSlot >= UILOGIC_HOTSPOTS || !pLastSelectedItem)
        return 0;
    delete pHotspots[nSlot];
    pHotspots[nSlot] = pLastSelectedItem->Clone();
    return 1;
}

// The item still belongs to the slot: the pointer is good only until that slot is set again or
// this object is destroyed.
HISTORYITEM* UILOGIC::GetHotspot(int nSlot) const
{
    return nSlot >= 0 && nSlot < UILOGIC_HOTSPOTS ? pHotspots[nSlot] : nullptr;
}

// ---- History ------------------------------------------------------------------------------

void UILOGIC::AddSelectedToHistory()
{
    // A selection is required here, unlike in the getters, which accept none.
    ZQASSERT(pLastSelectedItem);
    ZQASSERT(theState && theState->pHistory);
    theState->pHistory->Add(pLastSelectedItem);
    theState->SaveHistory();
}

void UILOGIC::ClearHistory()
{
    ZQASSERT(theState && theState->pHistory);
    theState->pHistory->Clear(&theUserDB);
    theState->SaveHistory();
}

// ---- Tracks -------------------------------------------------------------------------------

TrackingListModel* UILOGIC::GetTrackingListModel(int bRecreate)
{
    // Recreating destroys the old model, so pointers to it from earlier calls must not be used
    // afterwards.
    if (bRecreate && pTrackingListModel) {
        DestroyTrackingListModel();
        pTrackingListModel = nullptr;
    }
    // The :: reaches the global function that this member's name hides.
    if (!pTrackingListModel)
        pTrackingListModel = ::GetTrackingListModel();
    return pTrackingListModel;
}

// The track of a list row; the list's own bounds check catches a wrong row.
static TRACKRECORD* TrackOfRow(TrackingListModel* pModel, int i)
{
    ZQASSERT(pModel);
    return pModel->GetTrack(i);
}

void UILOGIC::RenameTrack(int i, const char16_t* pName)
{
    ZQASSERT(pTrackingListModel);
    pTrackingListModel->RenameTrack(i, pName);
}

void UILOGIC::DeleteTrack(int i)
{
    ZQASSERT(pTrackingListModel);
    pTrackingListModel->DeleteTrack(i, 1);
    if (theUserDB.IsOpen())
        theUserDB.Vacuum();
}

void UILOGIC::ReplayTrack(int i)
{
    // Without a model this does nothing, where the neighbouring track methods assert.
    if (pTrackingListModel)
        pTrackingListModel->ReplayTrack(i);
}

void UILOGIC::ToggleTrackVisibility(int i)
{
    ZQASSERT(pTrackingListModel);
    pTrackingListModel->ToggleVisibility(i);
}

void UILOGIC::SetTrackVisible(int i, int bVisible)
{
    ZQASSERT(pTrackingListModel);
    pTrackingListModel->SetVisible(i, bVisible);
}

int UILOGIC::StepTrackColor(int i, int nStep)
{
    ZQASSERT(pTrackingListModel);
    return pTrackingListModel->StepColor(i, nStep);
}

void UILOGIC::GetTrackInfo(int i, TRACKINFOTEXTS* pOut)
{
    TRACKRECORD* pTrack = TrackOfRow(pTrackingListModel, i);
    // Emptied first, so that the early return for a track without statistics, or a zero duration,
    // leaves valid empty texts.
    pOut->aStart[0] = pOut->aEnd[0] = pOut->aDuration[0] = 0;
    pOut->aSpeed[0] = pOut->aLength[0] = 0;
    // A track stored in the database may not have its points in memory yet; they are loaded before
    // the statistics are asked for.
    if (pTrack->nDBId >= 0 && !pTrack->bLoaded)
        pTrack->LoadPoints();
    DWORD nStart = 0, nEnd = 0;
    int nLength = 0;
    if (!pTrack->GetStatistics(&nStart, &nEnd, &nLength))
        return;
    DATETIME start{int32_t(nStart)};
    DATETIME end{int32_t(nEnd)};
    start.Format(pOut->aStart);
    end.Format(pOut->aEnd);
    // A second copy of the end time, since Subtract turns it into the duration.
    DATETIME span{int32_t(nEnd)};
    span.Subtract(start);
    span.FormatDuration(pOut->aDuration);
    char16_t aText[FORMAT_TEXT_CHARS];
    DISTANCEVALUE{double(nLength)}.Format(aText);
    ZQStrCpyNW(pOut->aLength, UILOGIC_TEXT_CHARS, aText);
    int32_t nSeconds = span.GetTime();
    // Guards the division; a track that starts and ends in the same second shows no speed.
    if (nSeconds != 0) {
        SPEEDVALUE speed;
        // A length of 1500 over 300 seconds gives 1500 * 360 / 300 = 1800. The product is formed
        // in 64 bits because in 32 it would overflow for lengths above 5965232.
        speed.nValue = int32_t(int64_t(nLength) * 360 / nSeconds);
        speed.Format(aText);
        ZQStrCpyNW(pOut->aSpeed, UILOGIC_TEXT_CHARS, aText);
    }
}
