// Building the itinerary from the route result in one pass over its entries: a record per
// entry, street and border changes, road notices, route-wide notices, and through the junction
// analysis and the guidance markup one manoeuvre per junction where the rules want something
// said; then the manoeuvre and street lists and the summary.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/datatable.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <cmath>
#include <cstring>

// Road names are built up to this many characters, street names kept up to the other.
static const int ROAD_NAME_CHARS = 1023;
static const int STREET_NAME_CHARS = 511;
// Street runs shorter than this join the run before them.
static const int SHORT_STREET_RUN = 500;

// Keeps at most the first nChars characters; a text of exactly that length stays whole. With 511,
// a name of 512 characters loses its last one.
static ZQSTRING Capped(const char16_t* pText, int nChars)
{
    ZQSTRING s(pText);
    return s.GetLength() > nChars ? s.Left(nChars) : s;
}

// Compared in place: the build asks at every street change.
static bool SameText(const char16_t* a, const char16_t* b)
{
    // A missing text counts as an empty one, so null and "" compare as the same name.
    if (!a)
        a = u"";
    if (!b)
        b = u"";
    while (*a && *a == *b) {
        a++;
        b++;
    }
    // The loop also stops at the end of a, so this is true only when both texts end at the same
    // place: "Main" against "Mainz" stops at 0 against 'z' and differs.
    return *a == *b;
}

namespace
{
// A road name built in place, cut at the name buffer's size as it grows.
struct ROADNAMETEXT {
    // One element more than the cap: n never passes ROAD_NAME_CHARS, so the terminator Get writes
    // at a[n] has its place even when the name is full.
    char16_t a[ROAD_NAME_CHARS + 1];
    int n = 0;
    void Add(const char16_t* p, size_t nCount)
    {
        // Not negative, as n grows by no more than the room left. With n at 1020, ten more
        // characters add only three, and later calls add nothing.
        size_t nRoom = size_t(ROAD_NAME_CHARS - n);
        if (nCount > nRoom)
            nCount = nRoom;
        memcpy(a + n, p, nCount * sizeof(char16_t));
        n += int(nCount);
    }
    void Add(const char16_t* p)
    {
        if (p)
            Add(p, size_t(ZQStrLenW(p)));
    }
    // The terminator is written only here, so the text must be read through Get. The pointer is
    // into this object: it ends with it, and a later Add writes over the terminator.
    const char16_t* Get()
    {
        a[n] = 0;
        return a;
    }
};
} // namespace

// Appends the text of a name key of data table 0 in its display form; nothing for key 0 or a
// key the table does not hold.
static void AddTableName(GEODB* pDB, int nFile, DWORD nKey, ROADNAMETEXT* pText)
{
    if (nKey == 0)
        return;
    // Keys count from 1, so key 1 is slot 0 of page 0; the quotient of key - 1 picks the page and
    // the remainder the slot in it.
    HELD<STRINGBLOCK> page(pDB, pDB->GetTablePage0(nFile, (nKey - 1) / DATATABLE_PAGE_SLOTS));
    if (!page)
        return;
    const char16_t* p = page->GetString(int((nKey - 1) % DATATABLE_PAGE_SLOTS));
    if (!p)
        return;
    const char16_t* pStart = nullptr;
    // The span may lie inside the held page's text, so it is copied by Add while page is still in
    // scope.
    size_t nCount = pDB->lDBFiles.Get(nFile)->LocalNameSpan(p, 0, &pStart);
    pText->Add(pStart, nCount);
}

// The road record of an id, or false when the map holds none.
static bool ReadRoad(ITINER* it, int nFile, DWORD nRoad, GFXROAD* pOut)
{
    // An id holds the area in its upper 16 bits and the road's index in that area in the lower 16:
    // 0x00030005 is road 5 of area 3. The index is checked against the area's road count before it
    // is used.
    HELD<AREAGFXDESC> gfx = it->GfxForQuestion(nFile, nRoad >> 16);
    if (!gfx || int(nRoad & 0xFFFF) >= gfx->lRoads.GetCount())
        return false;
    *pOut = *gfx->GetRoad(int(nRoad & 0xFFFF));
    return true;
}

// A road record's names with its street type: "name type (second/third)", or
// "second/third" without a first name.
static void RoadNameText(GEODB* pDB, int nFile, const GFXROAD& road, ROADNAMETEXT* pText)
{
    // The first key decides the form. With it, the other names go into brackets after name and
    // type; without it, they stand alone and the street type is left out.
    if (road.anNameKey[0]) {
        AddTableName(pDB, nFile, road.anNameKey[0], pText);
        int nType = road.GetStreetType();
        if (nType) {
            HELD<DECODEHELPER> helper(pDB, pDB->GetDecodeHelper(nFile));
            // Street types count from 1, with 0 for none, hence the - 1. A type past the end of
            // the helper's list leaves the name without a type.
            if (helper && nType - 1 < helper->lStreetTypes.GetCount()) {
                pText->Add(u" ");
                pText->Add(helper->lStreetTypes[nType - 1]);
            }
        }
        if (road.anNameKey[1] || road.anNameKey[2]) {
            pText->Add(u" (");
            AddTableName(pDB, nFile, road.anNameKey[1], pText);
            if (road.anNameKey[2]) {
                pText->Add(u"/");
                AddTableName(pDB, nFile, road.anNameKey[2], pText);
            }
            pText->Add(u")");
        }
    } else {
        AddTableName(pDB, nFile, road.anNameKey[1], pText);
        if (road.anNameKey[2]) {
            pText->Add(u"/");
            AddTableName(pDB, nFile, road.anNameKey[2], pText);
        }
    }
}

// Null for road 0 or a road that cannot be read; a road whose names cannot be found gives an empty
// text instead. The result is a copy, because the buffer the name is built in ends with this call.
char16_t* ITINER::GetRoadName(int nFile, DWORD nRoad)
{
    GEODB* pDB = DB();
    GFXROAD road;
    if (nRoad == 0 || !ReadRoad(this, nFile, nRoad, &road))
        return nullptr;
    // The map's names may be of any length: the text stays within the name buffer's size.
    ROADNAMETEXT text;
    RoadNameText(pDB, nFile, road, &text);
    return WStrDup(text.Get());
}

// Build calls this with true before its loop over the entries and with false after it. Both calls
// empty the memos, so no head road found for one route is answered for the next.
void ITINER::ClearBuildMemos(bool bOn)
{
    for (HEADROADMEMO& m : aHeadRoadMemo)
        m = HEADROADMEMO();
    bBuildMemos = bOn;
    ReleaseKeptGfx();
}

// Gives the translated format for one kind of pass from a store with a slot per kind. The format
// is made again only when the dictionary's text for the key differs from the one it was made from,
// as after a change of language.
const char16_t* ITINER::PassFormat(int nPass)
{
    static const char* const aszKey[PASS_KINDS] = {"pass %s", "pass on right %s",
                                                   "pass on left %s"};
    // The format follows from the key and the dictionary's text for it alone.
    const char16_t* pText = theDictionary.Translate(aszKey[nPass]);
    const char16_t* pKnown = asPassText[nPass].GetChars();
    // The flag tells a slot never filled from one filled when the dictionary gave no text; two
    // missing texts count as equal.
    bool bSame = abPassFormat[nPass] &&
                 (pText && pKnown ? ZQStrCmpW(pText, pKnown) == 0 : !pText && !pKnown);
    if (!bSame) {
        asPassText[nPass] = pText;
        asPassFormat[nPass] = GetTranslatedFormat(aszKey[nPass]);
        abPassFormat[nPass] = true;
    }
    return asPassFormat[nPass].GetChars();
}

// Walks the links from nRoad, collects the ids passed in lCachedRoadChain and returns the one
// whose record is a base. The result and chain stay in the cached members, replacing those of the
// road asked before.
int ITINER::FindHeadRoadId(int nFile, int nRoad)
{
    // One slot is shared by all road ids with the same remainder, so a later road overwrites an
    // earlier one; file and road are stored with the head to tell them apart. The unsigned cast
    // keeps the index from going negative.
    HEADROADMEMO* pMemo = bBuildMemos ? &aHeadRoadMemo[unsigned(nRoad) % HEAD_ROAD_MEMO] : nullptr;
    nCachedHeadRoadId = 0;
    nCachedHeadRoadFile = nFile;
    lCachedRoadChain.clear();
    int nId = nRoad;
    for (;;) {
        GFXROAD road;
        if (!ReadRoad(this, nFile, DWORD(nId), &road))
            break;
        lCachedRoadChain.push_back(nId);
        // Finding the head does not end the walk: the rest of the ring is still followed, so that
        // the chain holds every member.
        if (road.IsBase()) {
            ROUTE_CHECK(!nCachedHeadRoadId, u"!nCachedHeadRoadId");
            nCachedHeadRoadId = nId;
        }
        int nLink = int(road.nLink);
        if (nLink == 0) {
            // A link of 0 is expected only on a road that stands alone, so a head found by then
            // must be nRoad itself.
            ROUTE_CHECK(nCachedHeadRoadId == 0 || nCachedHeadRoadId == nRoad,
                        u"nCachedHeadRoadId == 0 || nCachedHeadRoadId == nBaseRoadID");
            break;
        }
        // A ring that comes back without a head (or circles elsewhere) ends here.
        if (IsInRoadChain(nLink))
            break;
        nId = nLink;
    }
    if (nCachedHeadRoadId == 0) {
        // Without a head the road is its own; the other members answer for themselves.
        nCachedHeadRoadId = nRoad;
        lCachedRoadChain.clear();
        lCachedRoadChain.push_back(nRoad);
    }
    if (pMemo)
        *pMemo = {nFile, nRoad, nCachedHeadRoadId};
    return nCachedHeadRoadId;
}

// Follows the route along slip roads to the first segment that is not one, and returns that
// segment's road id, not its segment id. For slip, slip, motorway it is the motorway's road. If
// the route ends or enters another map file first, the last slip road's own road is returned.
int ITINER::GetRampTargetSegment(int nEntry)
{
    const valuelistof<FINDPATHRESULTENTRY>& e = algorithm->result.lEntries;
    int nFile = e[nEntry].nFileId;
    int nLastSegmentId = e[nEntry].nSegmentId;
    // The entry must have a segment of its own, since its id is the answer's starting point.
    ROUTE_CHECK(nLastSegmentId != 0, u"nLastSegmentId !=0");
    GEODB* pDB = DB();
    bool bStepped = false;
    for (int k = nEntry; k < e.GetCount(); k++) {
        if (e[k].nFileId != nFile)
            break;
        // Entries without a segment are passed over, but after one the walk goes on only along the
        // same segment: 7, 0, 7 continues, while 7, 0, 9 stops and gives the road of 7.
        if (e[k].nSegmentId == 0) {
            bStepped = true;
            continue;
        }
        if (bStepped && e[k].nSegmentId != nLastSegmentId)
            break;
        bStepped = false;
        nLastSegmentId = e[k].nSegmentId;
        HELD<AREA> area(pDB, pDB->GetArea(nFile, DWORD(nLastSegmentId) >> 16));
        int nFow = area->GetSegment(nLastSegmentId & 0xFFFF)->pRule->FOW;
        if (nFow != ITINERKIND_MAJOR_SLIPROAD && nFow != ITINERKIND_MINOR_SLIPROAD)
            break;
    }
    // The area is fetched again because the one in the loop is held only for a single round.
    HELD<AREA> area(pDB, pDB->GetArea(nFile, DWORD(nLastSegmentId) >> 16));
    return int(area->GetSegment(nLastSegmentId & 0xFFFF)->nRoadId);
}

ITINERDESC* ITINER::NewDesc(int i, int nType, int nSymbol, const char16_t* pText)
{
    auto* d = new ITINERDESC;
    d->SetName(pText);
    d->first_list_index = d->nLastListIndex = i;
    d->nSymbol = nSymbol;
    d->nType = nType;
    // BuildEntry adds an entry's own length only after its manoeuvre and notices are made, so a
    // description made there carries the distance up to the start of segment i, not its end.
    d->nLength = nDescLength;
    d->cross_count = nRightCross;
    d->nLeftCross = nLeftCross;
    lDesc.Add(d);
    return d;
}

void ITINER::AddNoticeDesc(int i, int nSymbol, const char16_t* pText)
{
    NewDesc(i, ITINERDESC_NOTICE, nSymbol, pText);
}

// ---- The derived lists --------------------------------------------------------------------

namespace
{
// A stretch along one street: nDesc is the index in lDesc of the manoeuvre that begins it, nSum
// the distance driven up to that point. nLength stays 0 until the next manoeuvre is reached.
struct STREETRUN {
    int nDesc;
    int nLength;
    int nSum;
};
} // namespace

// Derives both lists anew from lDesc, leaving lDesc as it is. The manoeuvre list takes changes and
// manoeuvres, the street list manoeuvres only; notices go into neither.
void ITINER::BuildLists()
{
    lStreets.Clear();
    lManeuvers.Clear();
    for (int k = 0; k < lDesc.GetCount(); k++) {
        const ITINERDESC* d = lDesc[k];
        if (d->nType != ITINERDESC_CHANGE && d->nType != ITINERDESC_MANEUVER)
            continue;
        // A copy, so that clearing the waypoint here does not touch the description in lDesc.
        auto* c = new ITINERDESC(*d);
        c->nWaypoint = -1;
        lManeuvers.Add(c);
    }
    valuelistof<STREETRUN> lRuns;
    int nSum = 0;
    for (int k = 0; k < lDesc.GetCount(); k++) {
        const ITINERDESC* d = lDesc[k];
        if (d->nType != ITINERDESC_MANEUVER)
            continue;
        // A manoeuvre's nLength is the way leading up to it, so it belongs to the run before.
        // Manoeuvres of lengths 0, 800 and 300 give a first run of 800 from 0 and a second of 300
        // from 800.
        nSum += d->nLength;
        if (lRuns.GetCount() > 0)
            lRuns[lRuns.GetCount() - 1].nLength = d->nLength;
        // A manoeuvre that closes lDesc has no way after it and opens no run.
        if (k != lDesc.GetCount() - 1)
            lRuns.Add(STREETRUN{k, 0, nSum});
    }
    // One merge per round, then the search starts again, because removing a run can bring two runs
    // of the same name together. Each merge takes one run away, so the rounds come to an end.
    for (bool bChanged = true; bChanged;) {
        bChanged = false;
        int nMerge = -1;
        for (int r = 1; r < lRuns.GetCount() && nMerge < 0; r++) {
            if (SameText(lDesc[lRuns[r].nDesc]->pName, lDesc[lRuns[r - 1].nDesc]->pName))
                nMerge = r;
        }
        // Short runs are looked for only once no neighbours share a name. The first and last runs
        // are never dropped for being short. With A 800, B 300, C 900, B joins A, leaving A 1100
        // and C 900.
        for (int r = 1; r + 1 < lRuns.GetCount() && nMerge < 0; r++) {
            if (lRuns[r].nLength < SHORT_STREET_RUN)
                nMerge = r;
        }
        if (nMerge >= 0) {
            // The earlier run keeps its description and start and only grows longer.
            lRuns[nMerge - 1].nLength += lRuns[nMerge].nLength;
            lRuns.Remove(nMerge);
            bChanged = true;
        }
    }
    for (int r = 0; r < lRuns.GetCount(); r++) {
        auto* c = new ITINERDESC(*lDesc[lRuns[r].nDesc]);
        c->nLength = lRuns[r].nLength;
        // In the street list this field carries the distance from the start of the route to the
        // street, not a number of crossings.
        c->nLeftCross = lRuns[r].nSum;
        c->cross_count = 0;
        lStreets.Add(c);
    }
}

// ---- The build ------------------------------------------------------------------------

// Road notices that were raised since the last manoeuvre, and those of the previous entry.
enum { N_TOLL, N_UNPAVED, N_PEDESTRIAN, N_PROHIBITED, N_PERMISSION, N_RESTRICTED, N_USER, N_COUNT };

// What makes a road's name text: the map file, the name keys and the street type.
struct ROADNAMEKEYS {
    int nFile = -1;
    DWORD anKey[3] = {};
    int nType = 0;
    bool Same(const ROADNAMEKEYS& o) const
    {
        // The file takes part because name keys are looked up in that file's own table: equal keys
        // in two files may be different names.
        return nFile == o.nFile && anKey[0] == o.anKey[0] && anKey[1] == o.anKey[1] &&
               anKey[2] == o.anKey[2] && nType == o.nType;
    }
};

// What one build carries from entry to entry.
struct ITINERBUILDSTATE {
    int nPrevFile = -1;
    int nPrevSegment = 0;
    int nPrevJunction = 0;
    int nPrevClass = GUIDANCE_FRC_START;
    int nPrevKind = 0;
    int nPrevHeadRoad = 0;
    double fPrevEnd = 0;
    // Set once an entry with a segment has been handled. Entries without one leave it and the
    // other previous-segment values alone, though they do set lastPos.
    bool bHavePrev = false;
    bool bHaveLastPos = false;
    GEOCOORD lastPos{0, 0};
    ZQSTRING sCurName;
    // The names sCurName was made of, when it is a road's name text (bCurNameKeys).
    bool bCurNameKeys = false;
    ROADNAMEKEYS curNameKeys;
    ZQSTRING sExitName;
    // The entry at which the complex junction being driven through ends, -1 while there is none.
    int nComplexEnd = -1;
    int nDecision = -1;
    // Notices already given; they stay set until a manoeuvre is added, so a condition that lapses
    // and returns in between is not told twice.
    bool abRaised[N_COUNT] = {};
    bool abPrev[N_COUNT] = {};
    // -1 until AddStreetChange has run once, -2 when it ran without finding a name, otherwise the
    // id of the name last taken as current.
    int nLastNameId = -1;
    ZQSTRING sLastName;
    // The name id and file whose text sLastName holds (-1 none yet).
    int nLastTextId = -1;
    int nLastTextFile = -1;
    double fTotalTime = 0;
    // Kept here and reused from entry to entry, so each use has to begin with Reset. MarkWaypoints
    // fills the same query that BuildEntry used for the entry.
    GUIDANCEQUERY query, complexQuery;
};

// Makes up to two descriptions, one for a new country and one for a new name from the string
// tables. It needs the previous file and head road, so BuildEntry calls it before it overwrites
// them.
void ITINER::AddStreetChange(int i, int nPrevFile, int nPrevRoad, int nFile, int nRoad,
                             ITINERBUILDSTATE* pState)
{
    ITINERBUILDSTATE& st = *pState;
    GEODB* pDB = DB();
    DBFile* pFile = pDB->lDBFiles.Get(nFile);
    // No border is told at the first segment, where the previous file is -1, nor between two map
    // files with the same country code.
    if (nPrevFile != -1 && nPrevFile != nFile) {
        char szOld[8], szNew[8];
        pDB->lDBFiles.Get(nPrevFile)->GetCountryCode(szOld);
        pFile->GetCountryCode(szNew);
        if (strcmp(szOld, szNew) != 0) {
            // The dictionary answers in one shared buffer: the country's name is copied first.
            ZQSTRING sCountry(theDictionary.Translate(szNew));
            ZQSTRING sFormat = GetTranslatedFormat("Crossing border to %s");
            ZQSTRING s = ZQSTRING::Formatted(sFormat.GetChars(), sCountry.GetChars());
            NewDesc(i, ITINERDESC_CHANGE, ITINERSYM_CHANGE, s.GetChars());
        }
    }
    if (nRoad != 0 && !(nFile == nPrevFile && nRoad == nPrevRoad && nRoad > 0)) {
        int nNameId = int(pDB->GetRoadNameId(nFile, DWORD(nRoad), nullptr, 1));
        if (nNameId != 0 && pFile->pSTables) {
            if (nNameId == st.nLastTextId && nFile == st.nLastTextFile) {
                // The name the last street change read: the same text, which changes nothing
                // (most roads of a drive lie in one place).
                if (st.nLastNameId < 0)
                    st.nLastNameId = nNameId;
            } else {
                // The text has to be freed here; Capped has made its own copy before that.
                char16_t* pText = pFile->pSTables->GetName(DWORD(nNameId));
                ZQSTRING sText = Capped(pText, STREET_NAME_CHARS);
                ZQFree(pText);
                // The first name found is only remembered: the drive starts there, so it is no
                // change.
                if (st.nLastNameId < 0) {
                    st.nLastNameId = nNameId;
                } else if ((nNameId != st.nLastNameId || nFile != nPrevFile) &&
                           !SameText(sText.GetChars(), st.sLastName.GetChars())) {
                    // Both the id or file and the text must differ: a name stored under two ids,
                    // or again in the next map file, is not announced.
                    NewDesc(i, ITINERDESC_CHANGE, ITINERSYM_CHANGE, sText.GetChars());
                    st.nLastNameId = nNameId;
                }
                st.sLastName = sText;
                st.nLastTextId = nNameId;
                st.nLastTextFile = nFile;
            }
        }
    }
    // Tells BuildEntry that the first look has been made, so it calls again only when the road
    // changes. Being negative still, it lets the first name found later be taken without an
    // announcement.
    if (st.nLastNameId == -1)
        st.nLastNameId = -2;
}

// The facts of one route segment the build reads.
struct BUILDSEG {
    int nLength = 0;
    int nSpeed = 0;
    int nClass = 0;
    int nFow = 0;
    int nFlags = 0;
    DWORD nRestrictions = 0;
    int nRoad = 0;
};

static BUILDSEG ReadBuildSeg(const AREA* pArea, DWORD nSegment)
{
    ROUTE_CHECK(pArea != nullptr, u"pArea");
    const SEGMENT* pSeg = pArea->GetSegment(int(nSegment & 0xFFFF));
    BUILDSEG s;
    s.nLength = int(pSeg->nSegmentLen);
    s.nSpeed = pSeg->pRule->Num_SpeedLimit;
    s.nClass = pArea->GetSegmentClass(nSegment, -1);
    s.nFow = pSeg->pRule->FOW;
    s.nFlags = pSeg->pRule->nFlags;
    s.nRestrictions = pSeg->pRule->nRestrictions;
    s.nRoad = int(pSeg->nRoadId);
    return s;
}

// The length of the segment the route drives, by the entry's marker.
static int DrivenLength(int nLength, const FINDPATHRESULTNODE* pNode)
{
    // Without a marker the whole segment is driven.
    if (!pNode)
        return nLength;
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
    case FINDPATHRESULTNODE_KIND_STORED_START:
        // Offsets count from the junction the entry reaches. On a segment of 200, a start at
        // offset 60 has 60 left to drive, and an end at offset 60 is reached after 140.
        return pNode->nOffset;
    case FINDPATHRESULTNODE_KIND_END:
        return nLength - pNode->nOffset;
    case FINDPATHRESULTNODE_KIND_STARTANDEND:
    case FINDPATHRESULTNODE_KIND_STORED_RANGE:
        return static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndOffset -
               pNode->nOffset;
    default:
        ROUTE_CHECK(false, u"0");
        return 0;
    }
}

void ITINER::Build()
{
    nGeneration++;
    lList.Clear();
    nameCache.Reset();
    lNotices.Clear();
    FINDPATHRESULT& result = algorithm->result;
    // MarkWaypoints fills in only the waypoints that the route's markers name; the others must
    // read -1 and not an index from the last build.
    for (int w = 0; w < result.lWaypoints.GetCount(); w++)
        result.lWaypoints[w]->nStartRecord = result.lWaypoints[w]->nEndRecord = -1;
    nLastValidRecord = nLastValidRecordSim = nCachedDescIndex = -1;
    nRemovedEntries = 0;
    bChanged = 1;
    nDescLength = nTotalLength = 0;
    fTotalTime = 0;
    lDesc.Clear();
    lManeuvers.Clear();
    lStreets.Clear();
    pLastManeuver = nullptr;
    nLeftCross = nRightCross = nLeftRun = nRightRun = 1;
    bLeftRunOpen = bRightRunOpen = 1;
    nCrossSide = 0;
    OpenLog();
    // Everything from the previous build is cleared by now, so an empty route leaves empty lists.
    // The log has already been opened and must be closed on this way out too.
    if (!DB() || result.lEntries.GetCount() == 0) {
        CloseLog();
        ItinerListInvalidate();
        return;
    }
    delete pProj;
    pProj = new GEOPROJ;
    // Only a first value: BuildEntry moves the origin to the route at entry 0.
    pProj->SetOrigin(0, 0);
    // One record per entry: the list is sized once, not grown a quarter at a time.
    lList.SetAlloc(result.lEntries.GetCount());
    ClearBuildMemos(true);
    ITINERBUILDSTATE st;
    for (int i = 0; i < result.lEntries.GetCount(); i++)
        BuildEntry(i, &st);
    ClearBuildMemos(false);
    // No later manoeuvre follows to end this one's range, so it is ended here at the record count,
    // one past the last index.
    if (pLastManeuver)
        pLastManeuver->nLastListIndex = lList.GetCount();
    delete pProj;
    pProj = nullptr;
    // AppendSummary prints the member, so the sum has to be taken over before it runs.
    fTotalTime = st.fTotalTime;
    AddQualityNoticeIfDue();
    BuildLists();
    AppendSummary();
    CloseLog();
    ItinerListInvalidate();
    ReleaseCaches(1);
}

// Handles one entry in a fixed order: its record and sums, the notice conditions, the junction
// analysis, the road's name, then manoeuvre, notices and waypoints. Until the block that updates
// st, the previous-segment values still describe the segment before; the steps that compare old
// with new must stay above it.
void ITINER::BuildEntry(int i, ITINERBUILDSTATE* pState)
{
    ITINERBUILDSTATE& st = *pState;
    GEODB* pDB = DB();
    FINDPATHRESULT& result = algorithm->result;
    const FINDPATHRESULTENTRY& e = result.lEntries[i];
    const FINDPATHRESULTNODE* pNode = e.nNode != -1 ? result.lNodes[e.nNode] : nullptr;
    int nFile = e.nFileId;
    GEOCOORD pos = GetJunctionPos(nFile, DWORD(e.nJunctionId), 1);
    // At entries 0, 100, 200 and so on the projection's origin moves along, so that it stays near
    // the part of the route being worked on.
    if (i % 100 == 0)
        pProj->SetOrigin(pos.gpHorizontal, pos.gpVertical);
    ITINERREC blank = {};
    blank.nResultEntry = i;
    blank.gcPos = pos;
    // Added before anything else and for entries of both kinds, so that record i belongs to entry
    // i; lList[i - 1] below relies on it.
    lList.Add(blank);
    const ITINERREC* pPrevRec = i > 0 ? &lList[i - 1] : nullptr;
    // An entry without a segment adds no length or time but carries the sums on. Forgetting the
    // previous conditions lets a notice fall due again after it, unless it was raised since the
    // last manoeuvre.
    if (e.nSegmentId == 0) {
        ITINERREC& rec = lList[i];
        if (pPrevRec) {
            rec.nCumLength = pPrevRec->nCumLength;
            rec.fCumTime = pPrevRec->fCumTime;
        }
        st.lastPos = pos;
        st.bHaveLastPos = true;
        for (bool& b : st.abPrev)
            b = false;
        MarkWaypoints(i, pNode, nullptr, pState);
        return;
    }

    DWORD nSeg = DWORD(e.nSegmentId);
    int dir = GetConnectionDirection(nFile, DWORD(e.nJunctionId), nSeg);
    // The first segment driven has no entry before it to say where the drive comes from. The
    // segment is looked up among those meeting at the junction reached, and its other end is taken
    // as the start.
    if (!st.bHaveLastPos) {
        HELD<AREA> area(pDB, pDB->GetArea(nFile, DWORD(e.nJunctionId) >> 16));
        const JUNCTION* pJ = area->GetJunction(e.nJunctionId & 0xFFFF);
        for (int k = 0; k < pJ->pRule->nConnectedSegments; k++) {
            const PATHDESC* pd = area->GetPathDesc(pJ, k);
            if (pd->nSegmentId == nSeg)
                st.lastPos = GetJunctionPos(nFile, pd->GetOtherEnd(), 0);
        }
    }
    double fStart = 0, fEnd = 0;
    GEOCOORD boxMin, boxMax;
    // lastPos still holds the position before this segment; it is moved on to pos further down.
    GetSegmentHeadings(nFile, nSeg, st.lastPos, pos, dir == 0, &fStart, &fEnd, &boxMin, &boxMax);
    BUILDSEG s = ReadBuildSeg(GetCachedArea(nFile, nSeg >> 16), nSeg);
    int nKind = AdjustKind(s.nFow, s.nClass);
    AddRouteNotice(s.nLength, (s.nFlags & SEGFLAG_TOLL) != 0, st.nPrevKind, nKind);

    {
        ITINERREC& rec = lList[i];
        rec.nLength = DrivenLength(s.nLength, pNode);
        int nSpeed = s.nSpeed;
        if (algorithm->nMaxSpeed < nSpeed)
            nSpeed = algorithm->nMaxSpeed;
        if (nSpeed < 1)
            nSpeed = 1; // a closed road's speed of 0 counts as the slowest pace
        // Metres over km/h times 3.6 gives seconds: 500 m at 50 km/h take 36 s.
        rec.fTime = double(rec.nLength) / nSpeed * 3.6;
        rec.nCumLength = rec.nLength + (pPrevRec ? pPrevRec->nCumLength : 0);
        rec.fCumTime = rec.fTime + (pPrevRec ? pPrevRec->fCumTime : 0);
        rec.nBoxWest = boxMin.gpHorizontal;
        rec.nBoxNorth = boxMin.gpVertical;
        rec.nBoxEast = boxMax.gpHorizontal;
        rec.nBoxSouth = boxMax.gpVertical;
    }

    // The road notices' conditions. The one-way test is that of the driving direction: a
    // connection bit of 0 at the junction reached means the drive runs against the segment.
    bool abHere[N_COUNT] = {};
    // The mask keeps the shift count below 32, as shifting a 32-bit value further is undefined.
    DWORD nFowBit = DWORD(1) << (s.nFow & 31);
    int nOpen = dir ? SEGFLAG_OPEN_FORWARD : SEGFLAG_OPEN_BACKWARD;
    abHere[N_TOLL] = (s.nFlags & SEGFLAG_TOLL) != 0;
    abHere[N_UNPAVED] = nKind == ITINERKIND_UNPAVED;
    abHere[N_PEDESTRIAN] = nKind == ITINERKIND_PEDESTRIAN;
    // Not restricted only when all three hold: no restriction bit matches the vehicle, the relaxed
    // mask allows this kind of road, and the driving direction is open or one-way rules are
    // ignored.
    abHere[N_RESTRICTED] = !((s.nRestrictions & DWORD(algorithm->nVehicleMask)) == 0 &&
                             (DWORD(algorithm->nRelaxedFowMask) & nFowBit) &&
                             (algorithm->bIgnoreOneWay || (s.nFlags & nOpen)));
    // Only for roads that are not restricted anyway, so the two notices do not appear for the same
    // segment.
    abHere[N_USER] = !abHere[N_RESTRICTED] && (!(DWORD(algorithm->nFowMask) & nFowBit) ||
                                               algorithm->IsSegmentRestricted(nFile, int(nSeg)));
    abHere[N_PERMISSION] = (s.nFlags & SEGFLAG_FURTHER) != 0;
    const FINDPATHRESULTENTRY* pPrevEntry = i > 0 ? &result.lEntries[i - 1] : nullptr;
    // Segment ids mean something only within their map file, so the turn is looked up only when
    // the previous entry has a segment in the same file.
    abHere[N_PROHIBITED] = pPrevEntry && pPrevEntry->nFileId == nFile &&
                           pPrevEntry->nSegmentId != 0 &&
                           IsProhibitedTurn(nFile, DWORD(pPrevEntry->nJunctionId),
                                            DWORD(pPrevEntry->nSegmentId), nSeg);

    GUIDANCEQUERY& q = st.query;
    q.Reset();
    q.in_frc = st.bHavePrev ? st.nPrevClass : GUIDANCE_FRC_START;
    // The same segment again, but towards its other junction, is a U-turn. It is marked on the
    // record before, where the turn takes place, and replaces the road class the query came in
    // with.
    if (pPrevEntry && pPrevEntry->nFileId == nFile && pPrevEntry->nSegmentId == e.nSegmentId &&
        pPrevEntry->nJunctionId != e.nJunctionId) {
        ROUTE_CHECK(i - 1 != -1, u"nLastRecord!=-1");
        ROUTE_CHECK(lList[i - 1].turn_back_on_this == 0,
                    u"lList[nLastRecord].turn_back_on_this == 0");
        lList[i - 1].turn_back_on_this = 1;
        q.in_frc = GUIDANCE_FRC_UTURN;
    }
    q.in_fow = st.nPrevKind;
    q.out_frc = s.nClass;
    q.out_fow = nKind;
    q.bLeftHandTraffic = pDB->lDBFiles.Get(nFile)->GetDrivingSide() == -1;
    q.nWaypoint = st.bHavePrev ? -1 : 0;
    q.nSide = nCrossSide;
    q.nNameChange = 0;
    // A side of 0 passes this test and the next, so both flags are set.
    if (nCrossSide == 1 || nCrossSide == 0)
        q.lFlags.Add(GUIDANCE_FLAG_LAST_RIGHT_CROSS);
    if (nCrossSide == -1 || nCrossSide == 0)
        q.lFlags.Add(GUIDANCE_FLAG_LAST_LEFT_CROSS);
    // Kept because the complex query further down needs the side as it was before AnalyseJunction
    // ran.
    int nCrossSideBefore = nCrossSide;
    bLeftCrossHere = bRightCrossHere = 0;
    bLeftRunOpen = bRightRunOpen = 1;
    if (i > 0) {
        // Hands the analysis the heading already worked out for the segment being left on. It
        // holds for this one call, so the segment is set back to 0 right after it.
        nLeaveKnownFile = nFile;
        nLeaveKnownJunction = DWORD(result.lEntries[i - 1].nJunctionId);
        nLeaveKnownSegment = pProj ? nSeg : 0; // without one, each angle has its own origin
        gcLeaveKnownFrom = st.lastPos;
        fLeaveKnown = fStart;
        AnalyseJunction(i, &q);
        nLeaveKnownSegment = 0;
    }

    // A complex junction ends at the entry it names, so from that entry on the plain query is used
    // again, unless the test below begins a new junction there.
    if (st.nComplexEnd != -1 && st.nComplexEnd <= i)
        st.nComplexEnd = -1;
    if (st.nComplexEnd == -1 && st.bHavePrev &&
        ((s.nFlags & SEGFLAG_PLURAL) || q.out_fow == ITINERKIND_FORK)) {
        GUIDANCEQUERY& cq = st.complexQuery;
        cq.Reset();
        cq.in_frc = q.in_frc;
        cq.in_fow = q.in_fow;
        cq.out_frc = s.nClass;
        cq.out_fow = nKind;
        cq.bLeftHandTraffic = q.bLeftHandTraffic;
        // Unlike the plain query, a side of 0 sets neither flag here.
        if (nCrossSideBefore == 1)
            cq.lFlags.Add(GUIDANCE_FLAG_LAST_RIGHT_CROSS);
        if (nCrossSideBefore == -1)
            cq.lFlags.Add(GUIDANCE_FLAG_LAST_LEFT_CROSS);
        cq.nSide = nCrossSideBefore;
        AnalyseComplexJunction(i, st.fPrevEnd, st.nPrevHeadRoad, q.out_fow, &cq, &st.nComplexEnd,
                               &st.nDecision, &st.sExitName);
    }

    // The turn between the end of the last segment and the start of this one; the first segment
    // has no turn and gets 0.
    q.rel_angle = st.bHavePrev ? WholeDegrees(NormalizeAngle(fStart - st.fPrevEnd)) : 0;
    q.abs_angle = WholeDegrees(fStart);
    int nOutKind = q.out_fow;
    // A slip road or fork goes by the road it leads to, so the driver hears that road's name and
    // not the ramp's. The kind is the query's, not nKind.
    int nHeadRoad = nOutKind == ITINERKIND_MAJOR_SLIPROAD ||
                            nOutKind == ITINERKIND_MINOR_SLIPROAD || nOutKind == ITINERKIND_FORK
                        ? GetHeadRoadId(nFile, GetRampTargetSegment(i))
                        : GetHeadRoadId(nFile, s.nRoad);
    bool bRoadChanged = nHeadRoad != st.nPrevHeadRoad || nFile != st.nPrevFile;
    // The new road's name; a road of the same names as the current one has its text already.
    const char16_t* pHeadName = nullptr;
    bool bHeadIsCur = false;
    ROADNAMEKEYS headKeys;
    // Declared outside the block below because pHeadName may point into it until the name is
    // copied to sCurName.
    ROADNAMETEXT headText;
    GFXROAD headRoad;
    if (bRoadChanged && nHeadRoad != 0 && ReadRoad(this, nFile, DWORD(nHeadRoad), &headRoad)) {
        headKeys.nFile = nFile;
        for (int k = 0; k < 3; k++)
            headKeys.anKey[k] = headRoad.anNameKey[k];
        headKeys.nType = headRoad.GetStreetType();
        // Equal keys in the same file make the same text, so the table lookups are spared.
        bHeadIsCur = st.bCurNameKeys && headKeys.Same(st.curNameKeys);
        if (bHeadIsCur) {
            pHeadName = st.sCurName.GetChars();
        } else {
            RoadNameText(pDB, nFile, headRoad, &headText);
            pHeadName = headText.Get();
        }
    }
    // A street the map keeps as several roads of one name is still the street driven: going
    // on along it is no change of name, and "go straight on" at each of its pieces told the
    // driver of turns that are none.
    const char16_t* pCurName = st.sCurName.GetChars();
    // Two roads without a name do not count as the same street, and neither does anything
    // following a road with no id.
    bool bSameName = pHeadName && pHeadName[0] && pCurName && st.nPrevHeadRoad != 0 &&
                     (bHeadIsCur || ZQStrCmpW(pHeadName, pCurName) == 0);
    if (bRoadChanged && !bSameName)
        q.nNameChange = 1;
    if (st.nLastNameId == -1 || bRoadChanged)
        AddStreetChange(i, st.nPrevFile, st.nPrevHeadRoad, nFile, nHeadRoad, pState);

    if (nHeadRoad == 0) {
        // The type's name is set again only on leaving a road with an id or when the kind changes.
        // Clearing the flag keeps it from being taken for a text made from name keys.
        if (st.nPrevHeadRoad != 0 || nKind != st.nPrevKind) {
            st.sCurName = GEODB::GetRoadTypeName(nKind);
            st.bCurNameKeys = false;
        }
    } else if (bRoadChanged && !bHeadIsCur) {
        st.sCurName = pHeadName;
        st.bCurNameKeys = pHeadName != nullptr;
        st.curNameKeys = headKeys;
    }
    // From here on st describes this segment. MarkWaypoints, called at the end, builds the
    // arrival's query from these values, so they must be set before it.
    st.nPrevFile = nFile;
    st.nPrevSegment = e.nSegmentId;
    st.nPrevJunction = e.nJunctionId;
    st.nPrevClass = s.nClass;
    st.nPrevKind = nKind;
    st.nPrevHeadRoad = nHeadRoad;
    st.fPrevEnd = fEnd;
    st.bHavePrev = true;
    st.lastPos = pos;
    st.bHaveLastPos = true;
    if (i > 0 && !bRightRunOpen)
        lList[i - 1].cross_count = -1;
    if (i > 0 && !bLeftRunOpen)
        lList[i - 1].nLeftRun = -1;

    int nAdded;
    // Inside a complex junction its own query and exit name are used, and the entry where the
    // decision falls passes 0 while the others pass 2.
    if (st.nComplexEnd == -1)
        nAdded = MarkupManeuver(&q, i, st.sCurName.GetChars(), 0);
    else
        nAdded =
            MarkupManeuver(&st.complexQuery, i, st.sExitName.GetChars(), i == st.nDecision ? 0 : 2);
    // After a manoeuvre the driver may be told again, so the raised marks are cleared before the
    // notices of this entry are looked at.
    if (nAdded) {
        for (bool& b : st.abRaised)
            b = false;
    }
    AddRoadNotices(i, abHere, q.rel_angle, pState);
    // Only after AddRoadNotices, which compares this entry with the one before.
    for (int n = 0; n < N_COUNT; n++)
        st.abPrev[n] = abHere[n];

    ITINERREC& rec = lList[i];
    rec.cross_count = nRightRun;
    rec.nLeftRun = nLeftRun;
    // Added after the descriptions above but before MarkWaypoints, so an arrival on this segment
    // includes the part driven on it.
    nDescLength += rec.nLength;
    nTotalLength += rec.nLength;
    st.fTotalTime += rec.fTime;
    MarkWaypoints(i, pNode, &fEnd, pState);
}

void ITINER::AddRoadNotices(int i, const bool* abHere, int nRelAngle, ITINERBUILDSTATE* pState)
{
    ITINERBUILDSTATE& st = *pState;
    bool bOnFoot = (algorithm->nVehicleMask & 0x40) != 0;
    // Due where a condition begins and has not been told since the last manoeuvre. With toll on
    // entries 5, 6 and 8 and no manoeuvre between, only 5 gives a notice.
    auto due = [&](int n) { return abHere[n] && !st.abPrev[n] && !st.abRaised[n]; };
    auto add = [&](int n, int nSymbol, const char* szText) {
        AddNoticeDesc(i, nSymbol, theDictionary.Translate(szText));
        st.abRaised[n] = true;
    };
    if (!bOnFoot) {
        if (due(N_TOLL))
            add(N_TOLL, ITINERSYM_TOLL, "Toll road");
        if (due(N_UNPAVED)) {
            add(N_UNPAVED, ITINERSYM_UNPAVED, "Unpaved_road");
            AddUnpavedNotice();
        }
        if (due(N_PEDESTRIAN)) {
            add(N_PEDESTRIAN, ITINERSYM_PEDESTRIAN, "Pedestrian_road");
            // The pedestrian notice stands for the restriction too, so the general one further
            // down is held back. The permission notice does the same.
            st.abRaised[N_RESTRICTED] = true;
            AddPedestrianNotice();
        }
        // Does not ask due: this belongs to a single turn, so two prohibited turns in a row are
        // both told.
        if (abHere[N_PROHIBITED]) {
            // Angles within 15 degrees either way get the symbol without a side: -20 shows right,
            // 10 none, 20 left.
            int nSymbol = nRelAngle < -15  ? ITINERSYM_PROHIBITED_RIGHT
                          : nRelAngle > 15 ? ITINERSYM_PROHIBITED_LEFT
                                           : ITINERSYM_PROHIBITED;
            add(N_PROHIBITED, nSymbol, "Prohibited turn");
            AddRestrictedNotice();
        }
    }
    if (due(N_PERMISSION)) {
        add(N_PERMISSION, ITINERSYM_PERMISSION, "Special permission required");
        st.abRaised[N_RESTRICTED] = true;
        AddPermissionNotice();
    }
    if (due(N_RESTRICTED)) {
        add(N_RESTRICTED, ITINERSYM_RESTRICTED, "Restricted road");
        AddRestrictedNotice();
    }
    if (due(N_USER)) {
        add(N_USER, ITINERSYM_USER_RESTRICTED, "User restricted road");
        AddUserRestrictedNotice();
    }
}

// Notes in the waypoints which record they start or end at, and asks for a manoeuvre at each end.
// pEnd is the heading at the end of the segment, null for an entry without one.
void ITINER::MarkWaypoints(int i, const FINDPATHRESULTNODE* pNode, const double* pEnd,
                           ITINERBUILDSTATE* pState)
{
    if (!pNode)
        return;
    FINDPATHRESULT& result = algorithm->result;
    int nStart = -1, nEnd = -1;
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
    case FINDPATHRESULTNODE_KIND_STORED_START:
        nStart = static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId;
        break;
    case FINDPATHRESULTNODE_KIND_END:
        nEnd = static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId;
        break;
    // The remaining kinds are taken to carry both a start and an end waypoint; a negative id means
    // that side is absent.
    default: {
        auto* p = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
        nStart = p->nStartWaypointId;
        nEnd = p->nEndWaypointId;
        break;
    }
    }
    int nWaypoints = result.lWaypoints.GetCount();
    if (nStart >= 0) {
        ROUTE_CHECK(nStart < nWaypoints, u"nWaypointId < lWaypoints.nCount");
        result.lWaypoints[nStart]->nStartRecord = i;
    }
    if (nEnd < 0)
        return;
    ROUTE_CHECK(nEnd < nWaypoints, u"nWaypointId < lWaypoints.nCount");
    WAYPOINT* w = result.lWaypoints[nEnd];
    w->nEndRecord = i;
    ITINERBUILDSTATE& st = *pState;
    GUIDANCEQUERY& q = st.query;
    q.Reset();
    q.in_frc = st.bHavePrev ? st.nPrevClass : GUIDANCE_FRC_START;
    q.in_fow = st.nPrevKind;
    q.out_frc = nEnd == result.nEndFlagWaypointId ? GUIDANCE_FRC_GOAL : GUIDANCE_FRC_VIA;
    q.out_fow = 0;
    q.rel_angle = 0;
    // Without a segment here the arrival takes the heading at which the last one ended, or 0 if
    // nothing has been driven yet.
    q.abs_angle = pEnd ? WholeDegrees(*pEnd) : (st.bHavePrev ? WholeDegrees(st.fPrevEnd) : 0);
    q.nNameChange = 0;
    q.bLeftHandTraffic = 0;
    q.nWaypoint = nEnd;
    // Placed at i + 1 because the waypoint is reached at the end of entry i. The raised marks are
    // cleared so that notices can be given again after the stop.
    if (MarkupManeuver(&q, i + 1, w->wName, 0)) {
        for (bool& b : st.abRaised)
            b = false;
    }
    // The side of the last crossing does not carry over a stop; the next plain query starts with
    // both flags.
    nCrossSide = 0;
}

void ITINER::AddQualityNoticeIfDue()
{
    const FINDPATHRESULT& result = algorithm->result;
    // In whole numbers: a weight of 100 gives 15 + 75 = 90, a weight of 50 gives 7 + 75 = 82 and 0
    // gives 75.
    int nLimit = algorithm->nShortestWeight * 15 / 100 + 75;
    for (int w = 0; w + 1 < result.lWaypoints.GetCount(); w++) {
        const WAYPOINT* a = result.lWaypoints[w];
        const WAYPOINT* b = result.lWaypoints[w + 1];
        // A leg whose start or target failed is not judged.
        if (a->bStartFailed || b->bTargetFailed)
            continue;
        GEOPROJ proj;
        proj.SetOrigin(a->gc_RoadPos.gpHorizontal, a->gc_RoadPos.gpVertical);
        int nDistance = proj.Distance(a->gc_RoadPos.gpHorizontal, a->gc_RoadPos.gpVertical,
                                      b->gc_RoadPos.gpHorizontal, b->gc_RoadPos.gpVertical);
        // One leg below the limit is enough, and the return keeps the notice from being added once
        // for each such leg.
        if (algorithm->GetHeuristicPercent(nDistance) < nLimit) {
            AddQualityNotice();
            return;
        }
    }
}

void ITINER::AppendSummary()
{
    // The fraction is dropped: 125.9 s counts as 125 and prints as 2:05.
    int nSeconds = int(fTotalTime);
    ZQSTRING s = ZQSTRING::Formatted(GetTranslatedFormat("%dm %d:%02d").GetChars(),
                                     int(nTotalLength), nSeconds / 60, nSeconds % 60);
    // The summary goes behind the text already in the buffer, which must be terminated. What does
    // not fit is cut, with one place kept for the terminator.
    size_t n = strlen(szFindPathStatistics);
    for (int k = 0; k < s.GetLength() && n + 1 < sizeof szFindPathStatistics; k++, n++) {
        char16_t c = s.GetAt(k);
        // The buffer holds plain chars, so a character beyond ASCII from a translated format
        // becomes a question mark.
        szFindPathStatistics[n] = c < 128 ? char(c) : '?';
    }
    szFindPathStatistics[n] = 0;
}
