/*
 * Keeps the data around a computed route: lists of itinerary entries that own their names,
 * route-wide notices, and a few map objects borrowed from the database. Notices sit in one list
 * and are found by id, so that a repeated event updates or reuses its notice instead of adding
 * another. Distance and count notices store numbers and build their text when it is asked for. The
 * cached map objects belong to the slot that holds them: loading another one or calling
 * ReleaseCaches gives them back to the database, which ends the life of pointers handed out
 * earlier.
 */
#include "gpslib/algorithm/itiner.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

int theItinerChanged = 0;

void ItinerListInvalidate()
{
    theItinerChanged = 1;
}

// ---- Descriptions -------------------------------------------------------------------------

ITINERDESC::ITINERDESC(const ITINERDESC& other)
    : nLength(other.nLength), cross_count(other.cross_count), nLeftCross(other.nLeftCross),
      nRunCount(other.nRunCount), nExit(other.nExit), nSide(other.nSide),
      nTurnIcon(other.nTurnIcon), nSymbol(other.nSymbol), first_list_index(other.first_list_index),
      nLastListIndex(other.nLastListIndex), nRule(other.nRule), nWaypoint(other.nWaypoint),
      nType(other.nType)
{
    // The copy gets its own duplicate of the name, since both destructors free theirs. SetName
    // frees pName first, so pName must already be null at this point.
    SetName(other.pName);
}

ITINERDESC::~ITINERDESC()
{
    ZQFree(pName);
}

// Null leaves the entry without a name. The old text is freed before the new one is copied, so
// pText must not point into the entry's current name.
void ITINERDESC::SetName(const char16_t* pText)
{
    ZQFree(pName);
    pName = pText ? WStrDup(pText) : nullptr;
}

// ---- Route-wide notices -------------------------------------------------------------------

ROUTENOTICE_FIXED::ROUTENOTICE_FIXED(const char16_t* pNoticeText, int nNoticeIcon, int nNoticeId)
    : pText(WStrDup(pNoticeText ? pNoticeText : u"")), nIcon(nNoticeIcon), nId(nNoticeId)
{
}

ROUTENOTICE_FIXED::~ROUTENOTICE_FIXED()
{
    ZQFree(pText);
}

// The template comes from the language pack: it is used only when it asks for the same
// values as its key.
ROUTENOTICE_VALUE::ROUTENOTICE_VALUE(const char* szTemplate, int nNoticeIcon, int nNoticeId)
    : sTemplate(GetTranslatedFormat(szTemplate)), nIcon(nNoticeIcon), nId(nNoticeId)
{
}

// The text is built anew on each call and so follows later changes of the notice's numbers. The
// pointer leads into sOutput and holds only until the next call or the end of the notice.
const char16_t* ROUTENOTICE_VALUE::GetText()
{
    sOutput = Format();
    return sOutput.GetChars();
}

ZQSTRING ROUTENOTICE_DISTANCE::Format()
{
    char16_t aDistance[FORMAT_TEXT_CHARS];
    FormatDistance(nMetres, aDistance, nullptr, 0);
    return ZQSTRING::Formatted(sTemplate.GetChars(), static_cast<const char16_t*>(aDistance));
}

ROUTENOTICE_COUNT::ROUTENOTICE_COUNT(const char* szSingular, const char* szTemplate,
                                     int nNoticeIcon, int nNoticeId)
    : ROUTENOTICE_VALUE(szTemplate, nNoticeIcon, nNoticeId),
      sSingular(theDictionary.Translate(szSingular))
{
}

ZQSTRING ROUTENOTICE_COUNT::Format()
{
    // The plural template takes the number, the singular text has none: a count of 2 gives "You
    // have to board ferry 2 times", a count of 1 "You have to board ferry".
    if (nCount > 1)
        return ZQSTRING::Formatted(sTemplate.GetChars(), int(nCount));
    return sSingular;
}

// ---- The name cache -----------------------------------------------------------------------

void ITINERNAMECACHE::Reset()
{
    ZQFree(pName);
    pName = nullptr;
    nRoadNameId = -1;
    nFile = -1;
    nDescEntry = -1;
    // The itinerary's own nGeneration starts at 1, so -1 marks the cache as filled for no
    // generation.
    nGeneration = -1;
}

// ---- The itinerary ------------------------------------------------------------------------

ITINER::ITINER(ALGORITHM* pOwner)
    : pLogFile(nullptr), bLogFull(0), pProj(nullptr), nDescLength(0), nTotalLength(0),
      nLeftCross(0), nRightCross(0), bLeftCrossHere(0), bRightCrossHere(0), nLeftRun(0),
      nRightRun(0), bLeftRunOpen(0), bRightRunOpen(0), nCrossSide(0), pLastManeuver(nullptr),
      pCachedDecodeHelper(nullptr), nCachedDecodeHelperFile(-1), pCachedAreaExt(nullptr),
      nCachedAreaExtIdx(-1), nCachedAreaExtFile(-1), algorithm(pOwner), nCachedHeadRoadId(-1),
      nCachedHeadRoadFile(-1), nCachedDescIndex(-1), nLastValidRecordSim(-1), nLastValidRecord(-1),
      nRecordOffset(0), nBestOffset{-1, -1}, nRemovedEntries(0), bChanged(0), bSimulating(0),
      nGeneration(1), nameCache(this)
{
}

ITINER::~ITINER()
{
    // The argument 1 includes the area extension, which a call with 0 would leave held when there
    // is a database.
    ReleaseCaches(1);
    ROUTE_CHECK(!pCachedDecodeHelper, u"!pCachedDecodeHelper");
    delete pProj;
    if (pLogFile)
        fclose(pLogFile);
}

// The itinerary's own database goes before the global one. The result can be null once neither
// exists, a case ReleaseCaches handles.
GEODB* ITINER::DB() const
{
    return pGeoDB ? pGeoDB : theGeoDB;
}

void ITINER::Clear()
{
    lList.Clear();
    lDesc.Clear();
    lStreets.Clear();
    lManeuvers.Clear();
    lNotices.Clear();
    nNoticePage = 0;
    // Dropped together with the lists, so that no maneuver from before the clearing is taken up
    // again.
    pLastManeuver = nullptr;
    bChanged = 1;
    nameCache.Reset();
}

listof<ITINERDESC>* ITINER::GetList(int nList)
{
    switch (nList) {
    case ITINERLIST_DESC:
        return &lDesc;
    case ITINERLIST_MANEUVERS:
        return &lManeuvers;
    case ITINERLIST_STREETS:
        return &lStreets;
    default:
        ROUTE_CHECK(false, u"0");
        return nullptr;
    }
}

// An entry id packs the list number above the low 16 bits and the index into them: 0x00020005 is
// entry 5 of list 2. An index therefore can't pass 65535, and the list number must be one that
// GetList knows.
ITINERDESC* ITINER::GetEntry(int nEntryId)
{
    listof<ITINERDESC>* list = GetList(nEntryId >> 16);
    int nEntry = nEntryId & 0xFFFF;
    ROUTE_CHECK(nEntry >= 0 && nEntry < list->GetCount(), u"nEntry>=0 && nEntry < list->nCount");
    return (*list)[nEntry];
}

ROUTENOTICE* ITINER::FindNotice(int nId) const
{
    for (int i = 0; i < lNotices.GetCount(); i++) {
        if (lNotices[i]->GetId() == nId)
            return lNotices[i];
    }
    return nullptr;
}

// The icons and texts of the fixed notices, by id.
struct FIXEDNOTICE {
    int nId, nIcon;
    const char* szText;
};
// The texts are the keys for the dictionary, line breaks included, so changing one here also
// changes what is looked up. An id passed to AddFixedNotice needs a row in this table, or the
// check at its end fails.
static const FIXEDNOTICE aFixedNotices[] = {
    {ROUTENOTICE_TOLL_HIGHWAY, 4, "You have to pay toll on highway"},
    {ROUTENOTICE_TOLL_FERRY, 3, "You have to pay toll on ferry"},
    {ROUTENOTICE_TOLL_FERRY_TRAIN, 14, "You have to pay toll on ferry train"},
    {ROUTENOTICE_TOLL, 5,
     "There are toll roads on your way\nCheck the itiner for more information"},
    {ROUTENOTICE_UNPAVED, 6, "Part of the planned\nroute is unpaved"},
    {ROUTENOTICE_PEDESTRIAN, 7, "The route starts or ends in a\npedestrian only area"},
    {ROUTENOTICE_RESTRICTED, 9, "The route starts or ends in a\nrestricted area"},
    {ROUTENOTICE_USER_RESTRICTED, 10, "Couldn't find a route with\nthe given restrictions"},
    {ROUTENOTICE_PERMISSION, 12, "Part of the route requires\nspecial permissions"},
    {ROUTENOTICE_QUALITY, 8,
     "The calculated route may not the optimal,\ncheck method in route parameters"},
};

// Safe to call for every stretch of a route: the first call adds the notice, later ones return the
// same object. The list keeps the pointer.
ROUTENOTICE* ITINER::AddFixedNotice(int nId)
{
    ROUTENOTICE* pFound = FindNotice(nId);
    if (pFound)
        return pFound;
    for (const FIXEDNOTICE& f : aFixedNotices) {
        if (f.nId == nId) {
            auto* p = new ROUTENOTICE_FIXED(theDictionary.Translate(f.szText), f.nIcon, f.nId);
            lNotices.Add(p);
            return p;
        }
    }
    ROUTE_CHECK(false, u"0");
    return nullptr;
}

void ITINER::AddUnpavedNotice()
{
    AddFixedNotice(ROUTENOTICE_UNPAVED);
}

void ITINER::AddPedestrianNotice()
{
    AddFixedNotice(ROUTENOTICE_PEDESTRIAN);
}

void ITINER::AddRestrictedNotice()
{
    AddFixedNotice(ROUTENOTICE_RESTRICTED);
}

void ITINER::AddUserRestrictedNotice()
{
    AddFixedNotice(ROUTENOTICE_USER_RESTRICTED);
}

void ITINER::AddPermissionNotice()
{
    AddFixedNotice(ROUTENOTICE_PERMISSION);
}

void ITINER::AddQualityNotice()
{
    AddFixedNotice(ROUTENOTICE_QUALITY);
}

// Takes one stretch of the route with the kind of the stretch before it. Lengths and boardings add
// up over the calls, so each stretch must be passed once and in travel order.
void ITINER::AddRouteNotice(int nLength, bool bToll, int nPrevKind, int nKind)
{
    if (nKind == ITINERKIND_MOTORWAY) {
        // The cast relies on the id alone: a notice listed under ROUTENOTICE_HIGHWAY must be a
        // ROUTENOTICE_DISTANCE. The ferry ids below are tied to ROUTENOTICE_COUNT in the same way.
        auto* p = static_cast<ROUTENOTICE_DISTANCE*>(FindNotice(ROUTENOTICE_HIGHWAY));
        if (!p) {
            p = new ROUTENOTICE_DISTANCE("You have to travel %s on highways", 2,
                                         ROUTENOTICE_HIGHWAY);
            lNotices.Add(p);
        }
        p->nMetres += nLength;
    }
    // A ferry counts once per boarding, not once per segment of its line.
    struct FERRY {
        int nKind, nId, nIcon;
        const char *szSingular, *szPlural;
    };
    static const FERRY aFerries[] = {
        {ITINERKIND_FERRY, ROUTENOTICE_FERRY, 1, "You have to board ferry",
         "You have to board ferry %d times"},
        {ITINERKIND_FERRY_TRAIN, ROUTENOTICE_FERRY_TRAIN, 13, "You have to board ferry train",
         "You have to board ferry train %d times"},
    };
    for (const FERRY& f : aFerries) {
        // For the kinds road, ferry, ferry, road, ferry only the second and the fifth stretch get
        // past this test, which makes two boardings.
        if (nKind != f.nKind || nPrevKind == f.nKind)
            continue;
        auto* p = static_cast<ROUTENOTICE_COUNT*>(FindNotice(f.nId));
        if (!p) {
            p = new ROUTENOTICE_COUNT(f.szSingular, f.szPlural, f.nIcon, f.nId);
            lNotices.Add(p);
        }
        p->nCount++;
    }
    if (bToll) {
        if (nKind == ITINERKIND_MOTORWAY)
            AddFixedNotice(ROUTENOTICE_TOLL_HIGHWAY);
        else if (nKind == ITINERKIND_FERRY)
            AddFixedNotice(ROUTENOTICE_TOLL_FERRY);
        else if (nKind == ITINERKIND_FERRY_TRAIN)
            AddFixedNotice(ROUTENOTICE_TOLL_FERRY_TRAIN);
        else
            AddFixedNotice(ROUTENOTICE_TOLL);
    }
}

// ---- One-entry caches -----------------------------------------------------------------

AREAGFXDESC* ITINER::KeepGfx(int nFile, DWORD nArea)
{
    ReleaseKeptGfx();
    pKeptGfx = DB()->GetGfxArea(nFile, nArea);
    // A failed load leaves file -1, so the slot doesn't pass for one that holds this area.
    nKeptGfxFile = pKeptGfx ? nFile : -1;
    nKeptGfxArea = nArea;
    return pKeptGfx;
}

void ITINER::ReleaseKeptGfx()
{
    GEODB* pDB = DB();
    if (pDB && pKeptGfx)
        pDB->ReleaseObject(pKeptGfx);
    pKeptGfx = nullptr;
    nKeptGfxFile = -1;
}

HELD<AREAGFXDESC> ITINER::GfxForQuestion(int nFile, DWORD nArea)
{
    // While memos are built the object stays owned by the kept slot, and the holder gets a null
    // database because it has nothing to give back. The next KeepGfx may release that object.
    // Otherwise the holder gets its own reference along with the database to return it to.
    if (bBuildMemos)
        return HELD<AREAGFXDESC>(nullptr, GetKeptGfx(nFile, nArea));
    GEODB* pDB = pGeoDB ? pGeoDB : theGeoDB;
    return HELD<AREAGFXDESC>(pDB, pDB->GetGfxArea(nFile, nArea));
}

// Keeps the areas ordered by last use, the newest in slot 0. With three slots holding A, B, C,
// asking for C gives C, A, B; asking for D then releases B and gives D, C, A.
AREA* ITINER::CacheArea(int nFile, DWORD nArea)
{
    const int nLast = CACHED_AREAS - 1;
    int k = 0;
    // A slot with a null pointer never matches, so an area that failed to load is tried again on
    // the next request.
    while (k < CACHED_AREAS &&
           !(apCachedArea[k] && anCachedAreaFile[k] == nFile && DWORD(anCachedAreaIdx[k]) == nArea))
        k++;
    if (k == CACHED_AREAS) {
        // The one asked for longest ago makes room.
        if (apCachedArea[nLast])
            DB()->ReleaseObject(apCachedArea[nLast]);
        apCachedArea[nLast] = DB()->GetArea(nFile, nArea);
        anCachedAreaFile[nLast] = apCachedArea[nLast] ? nFile : -1;
        anCachedAreaIdx[nLast] = int32_t(nArea);
        k = nLast;
    }
    AREA* pArea = apCachedArea[k];
    // Only the slots in front of the found one move back by one; those behind it keep their place.
    // A hit in slot 0 moves nothing.
    for (; k > 0; k--) {
        apCachedArea[k] = apCachedArea[k - 1];
        anCachedAreaFile[k] = anCachedAreaFile[k - 1];
        anCachedAreaIdx[k] = anCachedAreaIdx[k - 1];
    }
    apCachedArea[0] = pArea;
    anCachedAreaFile[0] = pArea ? nFile : -1;
    anCachedAreaIdx[0] = int32_t(nArea);
    return pArea;
}

// Loads without looking for a hit, so the caller compares file and index first. The extension
// returned by the previous call is released here and must no longer be used.
AREAEXT* ITINER::CacheAreaExt(int nFile, DWORD nArea)
{
    if (pCachedAreaExt)
        DB()->ReleaseObject(pCachedAreaExt);
    pCachedAreaExt = DB()->GetAreaExt(nFile, nArea);
    nCachedAreaExtFile = pCachedAreaExt ? nFile : -1;
    nCachedAreaExtIdx = int32_t(nArea);
    return pCachedAreaExt;
}

DECODEHELPER* ITINER::CacheDecodeHelper(int nFile)
{
    if (pCachedDecodeHelper)
        DB()->ReleaseObject(pCachedDecodeHelper);
    pCachedDecodeHelper = DB()->GetDecodeHelper(nFile);
    nCachedDecodeHelperFile = pCachedDecodeHelper ? nFile : -1;
    return pCachedDecodeHelper;
}

void ITINER::ReleaseCaches(int bAreaExt)
{
    // Without a database its cache, and every object kept here, is gone already.
    GEODB* pDB = DB();
    // With the pointer cleared first, ReleaseKeptGfx only resets the slot's file number.
    if (!pDB)
        pKeptGfx = nullptr;
    ReleaseKeptGfx();
    for (int k = 0; k < CACHED_AREAS; k++) {
        // The slots are emptied with or without a database; only the release depends on it.
        if (pDB && apCachedArea[k])
            pDB->ReleaseObject(apCachedArea[k]);
        apCachedArea[k] = nullptr;
        anCachedAreaFile[k] = -1;
    }
    if (!pDB) {
        pCachedDecodeHelper = nullptr;
        if (bAreaExt)
            pCachedAreaExt = nullptr;
        nCachedDecodeHelperFile = nCachedAreaExtFile = -1;
        return;
    }
    if (pCachedDecodeHelper)
        pDB->ReleaseObject(pCachedDecodeHelper);
    pCachedDecodeHelper = nullptr;
    nCachedDecodeHelperFile = -1;
    if (bAreaExt) {
        if (pCachedAreaExt)
            pDB->ReleaseObject(pCachedAreaExt);
        pCachedAreaExt = nullptr;
        nCachedAreaExtFile = -1;
    }
}
