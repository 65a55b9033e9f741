/*
 * Takes the active traffic messages from the manager once, in the constructor, and answers the
 * list's questions from the finished rows. Build finds the reference point, makes a row per record
 * with distance, road and event text, sorts the rows and moves them into lRows. Nothing here
 * changes the rows afterwards, so row texts stay valid as long as the model. GetItemSubText
 * instead writes into one buffer shared by all rows, and its result lasts until the next call.
 */
#include "gpslib/visuals/model/tmclistmodel.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Without a screen or a "map" layer the cursor is (0, 0), and the list is still built.
static GEOCOORD CursorOf(ZQUISCREEN* pScreen)
{
    if (!pScreen)
        pScreen = dynamic_cast<ZQUISCREEN*>(theScreen);
    auto* pMap = pScreen ? dynamic_cast<ZQMAPLAYER*>(pScreen->FindLayer("map")) : nullptr;
    return pMap ? GEOCOORD(pMap->gcCursor.x, pMap->gcCursor.y) : GEOCOORD(0, 0);
}

TMCLISTMODEL::TMCLISTMODEL(ZQUISCREEN* pScreen) : pManager(GetTmcManager())
{
    Build(CursorOf(pScreen));
}

TMCLISTMODEL::TMCLISTMODEL(TMCMANAGER* pSource, const GEOCOORD& cursor) : pManager(pSource)
{
    Build(cursor);
}

TMCLISTMODEL::~TMCLISTMODEL() = default;

GEOCOORD TMCLISTMODEL::ReferencePoint(const GEOCOORD& cursor)
{
    const MAPVIEWSTATE& state = GetMapViewState();
    if (state.bFollowGps && state.bGpsPositionValid)
        return GEOCOORD(state.gcGpsPosition.x, state.gcGpsPosition.y);
    return cursor;
}

// The event text of a record: its phrases, each text once over all five events, formatted
// and joined by blanks; or "unknown data" with the events' codes.
static ZQSTRING EventText(const TMCEVENTS& events, const TMCRECORD& record)
{
    // Holds bare pointers, so the phrase texts must outlive lPhrases, which ends with each event
    // slot. Texts are compared before formatting: a repeated one is dropped whatever formatting
    // would make of it.
    std::vector<const char*> aSeen;
    ZQSTRING sText;
    for (int k = 0; k < TMC_EVENT_SLOTS; k++) {
        int nCode = record.GetEventCode(k);
        if (nCode == 0)
            continue;
        valuelistof<TMCPHRASEREF> lPhrases;
        events.GetPhraseKeys(nCode, &lPhrases);
        for (int i = 0; i < lPhrases.GetCount(); i++) {
            const TMCPHRASEREF& ref = lPhrases[i];
            if (!ref.text || std::any_of(aSeen.begin(), aSeen.end(),
                                         [&](const char* p) { return strcmp(p, ref.text) == 0; }))
                continue;
            aSeen.push_back(ref.text);
            char16_t aPhrase[TMCEVENTS::TMC_TEXT_CHARS];
            events.FormatPhrase(ref, aPhrase, TMCEVENTS::TMC_TEXT_CHARS);
            if (sText.GetLength() > 0)
                sText += u' ';
            sText += aPhrase;
        }
    }
    if (sText.GetLength() > 0)
        return sText;
    // Reached when no event gave a phrase text. Two code texts A and B are joined to "A.B" and put
    // in brackets after the translated words.
    ZQSTRINGA sCodes;
    for (int k = 0; k < TMC_EVENT_SLOTS; k++) {
        int nCode = record.GetEventCode(k);
        if (nCode == 0)
            continue;
        char szCode[TMCEVENTS::TMC_TEXT_CHARS];
        events.GetEventText(szCode, sizeof(szCode), nCode);
        if (sCodes.GetLength() > 0)
            sCodes += '.';
        sCodes += szCode;
    }
    return ZQSTRING::Formatted(u"%s (%S)", theDictionary.Translate("unknown data"),
                               sCodes.GetChars());
}

void TMCLISTMODEL::Build(const GEOCOORD& cursor)
{
    // Without a manager the list stays empty.
    if (!pManager)
        return;
    GEOCOORD reference = ReferencePoint(cursor);
    GEOPROJ proj;
    proj.SetOrigin(reference.gpHorizontal, reference.gpVertical);
    std::vector<ROW*> aRows;
    for (int i = 0; i < pManager->GetActiveRecordCount(); i++) {
        const TMCRECORD* pRecord = pManager->GetActiveRecord(i);
        auto* pRow = new ROW;
        pRow->location = GEOCOORD(pRecord->nLongitude, pRecord->nLatitude);
        // Both coordinates zero means no location; a single zero is still a real place on the
        // equator or the zero meridian.
        bool bLocated = pRecord->nLongitude != 0 || pRecord->nLatitude != 0;
        pRow->nDistance = bLocated ? proj.Distance(reference.gpHorizontal, reference.gpVertical,
                                                   pRecord->nLongitude, pRecord->nLatitude)
                                   : TMCLIST_NO_DISTANCE;
        // The returned text belongs to this method and is freed once the row has its own copy.
        char16_t* pPlace = bLocated && theGeoDB ? theGeoDB->GetLocationText(pRecord->nLongitude,
                                                                            pRecord->nLatitude, 0)
                                                : nullptr;
        // No road near the location says no more than no location.
        pRow->sText =
            pPlace ? ZQSTRING(pPlace) : ZQSTRING(theDictionary.Translate("Unknown location"));
        ZQFree(pPlace);
        // The line break is added even when the place is unknown, so the event text begins on the
        // second line.
        pRow->sText += u"\n";
        pRow->sText += EventText(pManager->GetEvents(), *pRecord);
        aRows.push_back(pRow);
    }
    // Stable, so messages at the same distance, and those without a location, keep the manager's
    // order. For distances from 0 to TMCLIST_NO_DISTANCE the difference fits into 32 bits.
    std::stable_sort(aRows.begin(), aRows.end(),
                     [](const ROW* a, const ROW* b) { return a->nDistance - b->nDistance < 0; });
    for (ROW* pRow : aRows)
        lRows.Add(pRow);
}

const char16_t* TMCLISTMODEL::GetItemText(int nIndex)
{
    return nIndex >= 0 && nIndex < GetCount() ? lRows[nIndex]->sText.GetChars() : nullptr;
}

const char16_t* TMCLISTMODEL::GetItemSubText(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return nullptr;
    const ROW* pRow = lRows[nIndex];
    // The same test as in Build; it keeps the placeholder distance from being shown as a real one.
    if (pRow->location.gpHorizontal == 0 && pRow->location.gpVertical == 0) {
        aSubText[0] = u'?';
        aSubText[1] = 0;
        return aSubText;
    }
    char16_t aDistance[FORMAT_TEXT_CHARS];
    FormatDistance(pRow->nDistance, aDistance, nullptr, 0);
    size_t n = 0;
    // At most 49 characters are copied, which leaves the last place for the zero; a longer text is
    // cut.
    for (; aDistance[n] && n + 1 < sizeof(aSubText) / sizeof(aSubText[0]); n++)
        aSubText[n] = aDistance[n];
    aSubText[n] = 0;
    return aSubText;
}

void TMCLISTMODEL::GetItemPosition(int nIndex, GEOCOORD* pOut) const
{
    *pOut = nIndex >= 0 && nIndex < lRows.GetCount() ? lRows[nIndex]->location : GEOCOORD(0, 0);
}
