// The planned route kept across restarts in "route.dat": the route preferences, the avoided
// roads and the route result as one bit stream; and the path log that the searches of one
// planning run write their trace into. The stored file comes from outside the program's
// memory: every count is bounded by what the stream still holds and every stored map
// reference is checked against the open map before the route code sees it, so a damaged or
// foreign file fails its load instead of tripping the route code's invariants.
#include "gpslib/algorithm/algorithm.h"

#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/restriction.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static const DWORD ROUTE_MAGIC = 0x1EAB0F05;
static const char ROUTE_FILE[] = "route.dat";
// "route.dat.1" and "route.dat.tmp": the previous route and the one being written.
static const char ROUTE_OLD_SUFFIX[] = ".1";
static const char ROUTE_NEW_SUFFIX[] = ".tmp";
// The program's value that marks "route.dat.1" as a route set aside (the user was told).
static const char16_t ROUTE_ASIDE_VALUE[] = u"RouteSetAside";
static const char PATH_LOG_FILE[] = "path.log";
static const char PATH_LOG_OLD_FILE[] = "path.log.1";

// The fewest bits each stored record takes, so that a count can be checked against the rest
// of the stream before anything is sized by it.
static const uint64_t ENTRY_BITS = 5 * 32;
static const uint64_t NODE_BITS = 8 + 3 * 32;
static const uint64_t WAYPOINT_BITS = 4 * 32 + 32 + 3 * 32 + 8 * 32 + 2 * 16;
static const uint64_t RESTRICTION_BITS = 3 * 32;
// Junction indexes of a road area stay below this.
static const int AREA_JUNCTIONS = 1000;

// ---- Map-file codes -----------------------------------------------------------------------

void FILEREFTABLE::Write(int nFileId, BITWRITER* pWriter)
{
    int nCode;
    if (nFileId == nLastFile) {
        nCode = nLastCode;
    } else {
        nCode = 0;
        while (nCode < lFiles.GetCount() && lFiles[nCode] != nFileId)
            nCode++;
    }
    pWriter->WriteInt(DWORD(nCode));
    if (nCode == lFiles.GetCount()) {
        DBFile* pFile = theGeoDB && nFileId >= 0 && nFileId < theGeoDB->lDBFiles.GetCount()
                            ? theGeoDB->lDBFiles[nFileId]
                            : nullptr;
        pWriter->WriteInt(pFile ? pFile->GetMapId() : 0);
        pWriter->WriteInt(pFile ? pFile->GetVersion() : 0);
        lFiles.Add(nFileId);
    }
    nLastFile = nFileId;
    nLastCode = nCode;
}

int FILEREFTABLE::Read(RAWREADER* pReader, int* pFileId)
{
    DWORD nCode = pReader->ReadInt();
    if (pReader->IsOverrun())
        return 0;
    if (nCode < DWORD(lFiles.GetCount())) {
        *pFileId = lFiles[int(nCode)];
        return *pFileId >= 0;
    }
    // A new file takes the next code; any other code was never written.
    if (nCode != DWORD(lFiles.GetCount()))
        return 0;
    DWORD nMapId = pReader->ReadInt();
    DWORD nVersion = pReader->ReadInt();
    if (pReader->IsOverrun())
        return 0;
    int nFile = theGeoDB ? theGeoDB->FindFileIndexById(nMapId) : -1;
    lFiles.Add(nFile);
    *pFileId = nFile;
    return nFile >= 0 && theGeoDB->lDBFiles[nFile]->GetVersion() == nVersion;
}

// ---- Stored map references ----------------------------------------------------------------

// Whether the junction exists in the open file and, unless the segment is 0, the segment is
// one of its connections.
static bool IsStoredJunctionValid(int nFile, int nJunctionId, int nSegmentId)
{
    if (!theGeoDB || nFile < 0 || nFile >= theGeoDB->lDBFiles.GetCount())
        return false;
    DWORD nJunction = DWORD(nJunctionId);
    if (int(nJunction & 0xFFFF) >= AREA_JUNCTIONS || (nJunction >> 16) == 0)
        return false;
    AREA* pArea = theGeoDB->GetArea(nFile, nJunction >> 16);
    if (!pArea)
        return false;
    bool bOk = int(nJunction & 0xFFFF) < pArea->nJuncNum;
    if (bOk && nSegmentId != 0) {
        const JUNCTION* pJunc = pArea->GetJunction(int(nJunction & 0xFFFF));
        bOk = false;
        for (int i = 0; i < pJunc->pRule->nConnectedSegments && !bOk; i++)
            bOk = pArea->GetPathDesc(pJunc, i)->nSegmentId == DWORD(nSegmentId);
    }
    theGeoDB->ReleaseObject(pArea);
    return bOk;
}

// The length in metres of a segment of the open file; -1 when the map cannot give it.
static int StoredSegmentLength(int nFile, int nSegmentId)
{
    DWORD nSegment = DWORD(nSegmentId);
    AREA* pArea = theGeoDB->GetArea(nFile, nSegment >> 16);
    if (!pArea)
        return -1;
    int nIndex = int(nSegment & 0xFFFF);
    int nLength = nIndex < pArea->GetSegNum() ? int(pArea->GetSegment(nIndex)->nSegmentLen) : -1;
    theGeoDB->ReleaseObject(pArea);
    return nLength;
}

// Whether nCount records of at least nBits bits each can still be in the stream.
static bool CountFits(const RAWREADER* pReader, DWORD nCount, uint64_t nBits)
{
    uint64_t nLeft = uint64_t(pReader->GetSize()) * 8 - pReader->GetBitPosition();
    return !pReader->IsOverrun() && uint64_t(nCount) * nBits <= nLeft;
}

// ---- Per record ---------------------------------------------------------------------------

static void SaveEntry(const FINDPATHRESULTENTRY& e, BITWRITER* w, FILEREFTABLE* pFiles)
{
    pFiles->Write(e.nFileId, w);
    w->WriteInt(DWORD(e.nSegmentId));
    w->WriteInt(DWORD(e.nJunctionId));
    w->WriteInt(DWORD(e.nNode));
    w->WriteInt(DWORD(e.bRestricted));
}

static int LoadEntry(FINDPATHRESULTENTRY* e, RAWREADER* r, FILEREFTABLE* pFiles)
{
    if (!pFiles->Read(r, &e->nFileId))
        return 0;
    e->nSegmentId = int(r->ReadInt());
    e->nJunctionId = int(r->ReadInt());
    e->nNode = int(r->ReadInt());
    e->bRestricted = int(r->ReadInt());
    return !r->IsOverrun() && IsStoredJunctionValid(e->nFileId, e->nJunctionId, e->nSegmentId);
}

static void SaveNode(const FINDPATHRESULTNODE* pNode, BITWRITER* w)
{
    w->WriteByte(DWORD(pNode->nKind));
    w->WriteInt(DWORD(pNode->nOffset));
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_STARTANDEND:
    case FINDPATHRESULTNODE_KIND_STORED_RANGE: {
        auto* pBoth = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
        w->WriteInt(DWORD(pBoth->nEndOffset));
        w->WriteInt(DWORD(pBoth->nStartWaypointId));
        w->WriteInt(DWORD(pBoth->nEndWaypointId));
        break;
    }
    default:
        w->WriteInt(DWORD(static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId));
    }
}

// A new marker of the stored kind, read; null for an unknown kind or a short stream.
static FINDPATHRESULTNODE* LoadNode(RAWREADER* r)
{
    int nKind = int(r->Read8());
    if (r->IsOverrun())
        return nullptr;
    FINDPATHRESULTNODE* pNode;
    switch (nKind) {
    case FINDPATHRESULTNODE_KIND_START:
        pNode = new FINDPATHRESULTNODE_StartNode;
        break;
    case FINDPATHRESULTNODE_KIND_END:
        pNode = new FINDPATHRESULTNODE_EndNode;
        break;
    case FINDPATHRESULTNODE_KIND_STARTANDEND:
        pNode = new FINDPATHRESULTNODE_StartAndEndNode;
        break;
    case FINDPATHRESULTNODE_KIND_STORED_START:
        pNode = new FINDPATHRESULTNODE_StoredStart;
        break;
    case FINDPATHRESULTNODE_KIND_STORED_RANGE:
        pNode = new FINDPATHRESULTNODE_StoredRange;
        break;
    default:
        return nullptr;
    }
    pNode->nOffset = int(r->ReadInt());
    if (nKind == FINDPATHRESULTNODE_KIND_STARTANDEND ||
        nKind == FINDPATHRESULTNODE_KIND_STORED_RANGE) {
        auto* pBoth = static_cast<FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
        pBoth->nEndOffset = int(r->ReadInt());
        pBoth->nStartWaypointId = int(r->ReadInt());
        pBoth->nEndWaypointId = int(r->ReadInt());
    } else {
        static_cast<FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId = int(r->ReadInt());
    }
    return pNode;
}

static void SaveName(const char16_t* pText, BITWRITER* w)
{
    if (pText)
        for (; *pText; pText++)
            w->WriteBits(*pText, 16);
    w->WriteBits(0, 16);
}

// A wide text up to and including its zero unit, in a buffer that doubles as it fills; null
// when the stream ends first.
static char16_t* LoadName(RAWREADER* r)
{
    int nAlloc = 10, n = 0;
    char16_t* pText = static_cast<char16_t*>(ZQMalloc(size_t(nAlloc) * sizeof(char16_t)));
    for (;;) {
        if (!pText)
            return nullptr;
        char16_t c = char16_t(r->ReadBits(16));
        if (r->IsOverrun()) {
            ZQFree(pText);
            return nullptr;
        }
        pText[n++] = c;
        if (c == 0)
            return pText;
        if (n == nAlloc) {
            nAlloc *= 2;
            char16_t* pMore = static_cast<char16_t*>(ZQRealloc(pText, size_t(nAlloc) * 2));
            if (!pMore)
                ZQFree(pText);
            pText = pMore;
        }
    }
}

static void SaveWaypoint(const WAYPOINT* p, BITWRITER* w, FILEREFTABLE* pFiles)
{
    w->WriteInt(DWORD(p->gc_RoadPos.gpHorizontal));
    w->WriteInt(DWORD(p->gc_RoadPos.gpVertical));
    w->WriteInt(DWORD(p->gc_Pos.gpHorizontal));
    w->WriteInt(DWORD(p->gc_Pos.gpVertical));
    pFiles->Write(p->nFileId, w);
    const int anWords[] = {p->nJuncId,        p->nJuncId2,         p->nSegmentId,
                           p->nSide,          p->bCurrentPosition, p->nArrivalDirection,
                           p->nDistOnSegment, p->nDistFromRoad,    p->bReached,
                           p->bStartFailed,   p->bTargetFailed};
    for (int n : anWords)
        w->WriteInt(DWORD(n));
    SaveName(p->wName, w);
    SaveName(p->wName2, w);
}

static int LoadWaypoint(WAYPOINT* p, RAWREADER* r, FILEREFTABLE* pFiles)
{
    p->gc_RoadPos.gpHorizontal = int32_t(r->ReadInt());
    p->gc_RoadPos.gpVertical = int32_t(r->ReadInt());
    p->gc_Pos.gpHorizontal = int32_t(r->ReadInt());
    p->gc_Pos.gpVertical = int32_t(r->ReadInt());
    if (!pFiles->Read(r, &p->nFileId))
        return 0;
    int* apWords[] = {&p->nJuncId,        &p->nJuncId2,         &p->nSegmentId,
                      &p->nSide,          &p->bCurrentPosition, &p->nArrivalDirection,
                      &p->nDistOnSegment, &p->nDistFromRoad,    &p->bReached,
                      &p->bStartFailed,   &p->bTargetFailed};
    for (int* pn : apWords)
        *pn = int(r->ReadInt());
    p->wName = LoadName(r);
    p->wName2 = p->wName ? LoadName(r) : nullptr;
    if (!p->wName || !p->wName2 || r->IsOverrun())
        return 0;
    // The waypoint lies on its segment between its two junctions, no further along it than
    // the segment is long.
    return p->nSide >= -1 && p->nSide <= 1 && p->nArrivalDirection >= 0 &&
           p->nArrivalDirection <= 2 && p->nDistOnSegment >= 0 &&
           IsStoredJunctionValid(p->nFileId, p->nJuncId, p->nSegmentId) &&
           IsStoredJunctionValid(p->nFileId, p->nJuncId2, p->nSegmentId) &&
           p->nDistOnSegment <= StoredSegmentLength(p->nFileId, p->nSegmentId);
}

// ---- The route result ---------------------------------------------------------------------

void FINDPATHRESULT::Save(BITWRITER* pWriter, FILEREFTABLE* pFiles) const
{
    const int anHeader[] = {nStartFlagWaypointId, nEndFlagWaypointId, nNextWaypointEntryId,
                            nActiveEndEntryId,    nPassedLength,      nReusedEntryId};
    for (int n : anHeader)
        pWriter->WriteInt(DWORD(n));
    pWriter->WriteInt(DWORD(lEntries.GetCount()));
    for (int i = 0; i < lEntries.GetCount(); i++)
        SaveEntry(lEntries[i], pWriter, pFiles);
    pWriter->WriteInt(DWORD(lNodes.GetCount()));
    for (int i = 0; i < lNodes.GetCount(); i++)
        SaveNode(lNodes[i], pWriter);
    pWriter->WriteInt(DWORD(lWaypoints.GetCount()));
    for (int i = 0; i < lWaypoints.GetCount(); i++)
        SaveWaypoint(lWaypoints[i], pWriter, pFiles);
}

// A waypoint id a marker may name.
static bool IsWaypointId(int nId, int nWaypoints)
{
    return nId >= 0 && nId < nWaypoints;
}

// Whether the entries form a drive: each segment of a file leaves from the junction the entry
// before it reached in that file (a segment 0 only marks where a leg begins; a change of file
// crosses a border), and each marker's offsets lie on the segment of its entry, the driven
// part of a start-and-end marker running forwards. The itinerary is built on these.
static bool IsStoredRouteJoined(const valuelistof<FINDPATHRESULTENTRY>& lEntries,
                                const listof<FINDPATHRESULTNODE>& lNodes)
{
    for (int i = 0; i < lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = lEntries[i];
        if (e.nSegmentId == 0)
            continue;
        if (i > 0) {
            const FINDPATHRESULTENTRY& prev = lEntries[i - 1];
            if (prev.nFileId == e.nFileId &&
                !IsStoredJunctionValid(e.nFileId, prev.nJunctionId, e.nSegmentId))
                return false;
        }
        if (e.nNode < 0)
            continue;
        const FINDPATHRESULTNODE* pNode = lNodes[e.nNode];
        int nLength = StoredSegmentLength(e.nFileId, e.nSegmentId);
        if (pNode->nOffset < 0 || pNode->nOffset > nLength)
            return false;
        if (pNode->nKind == FINDPATHRESULTNODE_KIND_STARTANDEND) {
            int nEnd = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndOffset;
            if (nEnd < pNode->nOffset || nEnd > nLength)
                return false;
        }
    }
    return true;
}

int FINDPATHRESULT::Load(RAWREADER* pReader, FILEREFTABLE* pFiles)
{
    int* apHeader[] = {&nStartFlagWaypointId, &nEndFlagWaypointId, &nNextWaypointEntryId,
                       &nActiveEndEntryId,    &nPassedLength,      &nReusedEntryId};
    for (int* pn : apHeader)
        *pn = int(pReader->ReadInt());

    DWORD nEntries = pReader->ReadInt();
    if (!CountFits(pReader, nEntries, ENTRY_BITS))
        return 0;
    lEntries.SetAlloc(int(nEntries));
    lEntries.SetCount(int(nEntries));
    for (DWORD i = 0; i < nEntries; i++) {
        if (!LoadEntry(&lEntries[int(i)], pReader, pFiles)) {
            lEntries.nCount = int(i);
            return 0;
        }
    }

    DWORD nNodes = pReader->ReadInt();
    if (!CountFits(pReader, nNodes, NODE_BITS))
        return 0;
    for (DWORD i = 0; i < nNodes; i++) {
        FINDPATHRESULTNODE* pNode = LoadNode(pReader);
        if (!pNode)
            return 0;
        lNodes.Add(pNode);
    }

    DWORD nWaypoints = pReader->ReadInt();
    if (!CountFits(pReader, nWaypoints, WAYPOINT_BITS))
        return 0;
    for (DWORD i = 0; i < nWaypoints; i++) {
        WAYPOINT* w = new WAYPOINT;
        lWaypoints.Add(w);
        if (!LoadWaypoint(w, pReader, pFiles))
            return 0;
    }
    if (pReader->IsOverrun())
        return 0;

    // What the route code takes for granted of a route it made itself.
    int nWp = lWaypoints.GetCount();
    bool bFlags = nWp == 0   ? nStartFlagWaypointId == -1 && nEndFlagWaypointId == -1
                  : nWp == 1 ? (nStartFlagWaypointId == 0) != (nEndFlagWaypointId == 0) &&
                                   nStartFlagWaypointId >= -1 && nStartFlagWaypointId <= 0 &&
                                   nEndFlagWaypointId >= -1 && nEndFlagWaypointId <= 0
                             : nStartFlagWaypointId == 0 && nEndFlagWaypointId == nWp - 1;
    if (!bFlags || nReusedEntryId < 0 || nReusedEntryId > lEntries.GetCount() || nPassedLength < 0)
        return 0;
    for (int i = 0; i < lEntries.GetCount(); i++) {
        int nNode = lEntries[i].nNode;
        if (nNode < -1 || nNode >= lNodes.GetCount())
            return 0;
    }
    for (int i = 0; i < lNodes.GetCount(); i++) {
        const FINDPATHRESULTNODE* pNode = lNodes[i];
        switch (pNode->nKind) {
        case FINDPATHRESULTNODE_KIND_START:
        case FINDPATHRESULTNODE_KIND_END:
            if (!IsWaypointId(
                    static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId, nWp))
                return 0;
            break;
        case FINDPATHRESULTNODE_KIND_STARTANDEND: {
            auto* pBoth = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
            if (!IsWaypointId(pBoth->nStartWaypointId, nWp) ||
                !IsWaypointId(pBoth->nEndWaypointId, nWp))
                return 0;
            break;
        }
        default:
            // The stored-only kinds are read, but no route code can walk them: a route that
            // holds one is not used.
            return 0;
        }
    }
    return IsStoredRouteJoined(lEntries, lNodes) ? 1 : 0;
}

// ---- The controller's stored route --------------------------------------------------------

void ALGORITHM::SaveRestrictions(BITWRITER* pWriter, FILEREFTABLE* pFiles)
{
    pWriter->WriteInt(DWORD(lRestrictions.GetCount()));
    for (int i = 0; i < lRestrictions.GetCount(); i++) {
        const RESTRICTION& r = lRestrictions[i];
        pFiles->Write(r.nFileId, pWriter);
        pWriter->WriteInt(DWORD(r.nJunctionId));
        pWriter->WriteInt(DWORD(r.nSegmentId));
    }
}

bool ALGORITHM::LoadRestrictions(RAWREADER* pReader, FILEREFTABLE* pFiles)
{
    ClearRestrictions();
    LastR2Restriction.nFileId = -1;
    DWORD nCount = pReader->ReadInt();
    if (!CountFits(pReader, nCount, RESTRICTION_BITS))
        return false;
    bool bOk = true;
    for (DWORD i = 0; i < nCount && bOk; i++) {
        RESTRICTION r;
        bOk = pFiles->Read(pReader, &r.nFileId) != 0;
        if (!bOk)
            break;
        r.nJunctionId = int(pReader->ReadInt());
        r.nSegmentId = int(pReader->ReadInt());
        bOk =
            !pReader->IsOverrun() && IsStoredJunctionValid(r.nFileId, r.nJunctionId, r.nSegmentId);
        if (bOk)
            AddRestriction(r, -1);
    }
    BuildRestrictionTables();
    return bOk;
}

// Whether "route.dat.1" holds a route the user was told was set aside there: it stays until
// the user takes it away (or a later route is set aside in its place); a save meanwhile keeps
// no previous route. Once the file is gone the mark goes too, and saves keep the previous
// route again.
static bool IsRouteAsideKept(const std::string& sOld)
{
    DWORD nKept = 0;
    if (!ZQRegGetDword(ROUTE_ASIDE_VALUE, &nKept) || nKept == 0)
        return false;
    if (access(sOld.c_str(), F_OK) == 0)
        return true;
    ZQRegSetDword(ROUTE_ASIDE_VALUE, 0);
    return false;
}

int ALGORITHM::SaveRoute()
{
    BITWRITER w;
    FILEREFTABLE files;
    const int anPrefs[] = {int(ROUTE_MAGIC), nVehicleMask, nCorrectness, nFowMask,
                           nRelaxedFowMask,  bToll,        bUTurn,       nRouteType};
    for (int n : anPrefs)
        w.WriteInt(DWORD(n));
    SaveRestrictions(&w, &files);
    result.Save(&w, &files);

    // The new file is written and synced whole under its own name, the stored one is kept as
    // "route.dat.1" by a second name, and the new file then takes the name "route.dat" in one
    // step: whenever the program ends, "route.dat" is the old route or the new one.
    // The three names are resolved once, through the file that usually exists: a name that
    // does not exist yet would have its folder listed for a match in another letter case.
    const std::string sCur = ZQHostPathA(ROUTE_FILE);
    const std::string sNew = sCur + ROUTE_NEW_SUFFIX, sOld = sCur + ROUTE_OLD_SUFFIX;
    FILE* pFile = fopen(sNew.c_str(), "wb");
    if (!pFile) {
        nRouteSaveError = errno;
        return 0;
    }
    size_t nBytes = w.GetByteCount();
    bool bOk = fwrite(w.GetBuffer(), 1, nBytes, pFile) == nBytes && ZQOSSyncFile(pFile);
    nRouteSaveError = bOk ? 0 : errno;
    if (fclose(pFile) != 0 && bOk) {
        bOk = false;
        nRouteSaveError = errno;
    }
    if (!bOk) {
        remove(sNew.c_str());
        return 0;
    }
    const bool bKeepPrevious = bSetRouteAside || !IsRouteAsideKept(sOld);
    if (bKeepPrevious) {
        remove(sOld.c_str());
        if (link(sCur.c_str(), sOld.c_str()) != 0 && errno != ENOENT) {
            // A file system without second names: the old file moves aside instead, and a
            // start that finds no "route.dat" takes "route.dat.tmp" (see LoadRoute).
            rename(sCur.c_str(), sOld.c_str());
        }
    }
    if (rename(sNew.c_str(), sCur.c_str()) != 0) {
        nRouteSaveError = errno;
        remove(sNew.c_str());
        return 0;
    }
    ZQOSSyncFolderOf(sCur.c_str());
    if (bSetRouteAside) {
        // The route that did not load is "route.dat.1" now, and stays there.
        bSetRouteAside = false;
        ZQRegSetDword(ROUTE_ASIDE_VALUE, 1);
    }
    return 1;
}

// The body of LoadRoute over the whole file; false leaves the caller to clear the route.
bool ALGORITHM::LoadRouteBody(RAWREADER* pReader)
{
    FILEREFTABLE files;
    if (pReader->ReadInt() != ROUTE_MAGIC || pReader->IsOverrun())
        return false;
    int anPrefs[7];
    for (int& n : anPrefs)
        n = int(pReader->ReadInt());
    const int nReadCorrectness = anPrefs[1], nReadToll = anPrefs[4], nReadUTurn = anPrefs[5];
    const int nType = anPrefs[6];
    // The stored preferences within what the settings can give (a percentage, two switches
    // and a route type), else the preferences in force stay as they are: the search's
    // estimates are computed from the percentage.
    if (pReader->IsOverrun() || nType < ROUTETYPE_FAST || nType > ROUTETYPE_QUICK ||
        nReadCorrectness < 0 || nReadCorrectness > 100 || (nReadToll != 0 && nReadToll != 1) ||
        (nReadUTurn != 0 && nReadUTurn != 1))
        return false;
    ResetPreferences();
    nVehicleMask = anPrefs[0];
    nCorrectness = nReadCorrectness;
    nFowMask = anPrefs[2];
    nRelaxedFowMask = anPrefs[3];
    bToll = nReadToll;
    bUTurn = nReadUTurn;
    if (nVehicleMask & 0x4000) {
        SetVehicleProfile(4, 1);
    } else if (nVehicleMask & 0x40) {
        SetVehicleProfile(5, 1);
    } else if (nVehicleMask & 0x20) {
        int nRead = nVehicleMask;
        SetVehicleProfile(6, 1);
        nVehicleMask = nRead;
    }
    nRouteType = nType;
    ApplyRouteType();
    if (!LoadRestrictions(pReader, &files)) {
        lRestrictions.Clear();
        return false;
    }
    if (result.Load(pReader, &files))
        return true;
    ClearRestrictions();
    return false;
}

// The whole of a file in a new engine block; null when it is missing, empty or unreadable.
static BYTE* ReadWholeFile(const std::string& sPath, long* pSize)
{
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return nullptr;
    BYTE* pData = nullptr;
    long nSize = 0;
    if (fseek(pFile, 0, SEEK_END) == 0)
        nSize = ftell(pFile);
    bool bRead = nSize > 0 && fseek(pFile, 0, SEEK_SET) == 0;
    if (bRead) {
        pData = static_cast<BYTE*>(ZQMalloc(size_t(nSize)));
        bRead = pData && fread(pData, 1, size_t(nSize), pFile) == size_t(nSize);
    }
    fclose(pFile);
    if (!bRead) {
        ZQFree(pData);
        return nullptr;
    }
    *pSize = nSize;
    return pData;
}

// Whether a start must look for the route under the save's other names: "route.dat" is
// missing, or empty as a save that moved the stored file aside before writing the new one
// leaves it when it is ended in between (no save writes an empty file: the magic comes
// first).
static bool IsRouteFileAbsent(const std::string& sPath)
{
    struct stat st;
    if (stat(sPath.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_size == 0;
}

int ALGORITHM::LoadRouteFrom(const std::string& sPath)
{
    long nSize = 0;
    BYTE* pData = ReadWholeFile(sPath, &nSize);
    if (!pData)
        return -1;
    RAWREADER reader;
    reader.InitBuffer(pData, DWORD(nSize));
    bool bOk = LoadRouteBody(&reader);
    ZQFree(pData);
    if (!bOk) {
        // A failed read leaves part of the file in the result; the next file is read into an
        // empty one.
        result.Clear();
        ClearRestrictions();
    }
    return bOk ? 1 : 0;
}

// The stored route does not load with the maps open now (a map it runs over is missing,
// empty or another version, or the file is damaged): the user learns that it was set aside
// rather than finding the route gone.
static void TellRouteSetAside()
{
    // The dictionary answers in a buffer that the next lookup reuses.
    std::u16string sText = theDictionary.Translate(
        "The stored route cannot be used with the maps installed now.\nIt was set aside as "
        "route.dat.1.");
    std::u16string sTitle = theDictionary.Translate("Route");
    ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), sTitle.c_str(), ZQMB_OK | ZQMB_ICONWARNING);
}

int ALGORITHM::LoadRoute()
{
    const std::string sCur = ZQHostPathA(ROUTE_FILE);
    if (IsRouteFileAbsent(sCur)) {
        // A save ended between its steps (or one on a file system without second names). The
        // file it was writing is the newer route when it is whole, else the one kept before;
        // the one that loads takes the name again.
        const std::string sNew = sCur + ROUTE_NEW_SUFFIX, sOld = sCur + ROUTE_OLD_SUFFIX;
        if (LoadRouteFrom(sNew) == 1) {
            rename(sNew.c_str(), sCur.c_str());
            return 1;
        }
        if (LoadRouteFrom(sOld) == 1) {
            // An empty "route.dat" goes first, so that the kept file can take its name. A
            // route set aside that loads again is the route in use, no longer set aside.
            if (IsRouteAsideKept(sOld))
                ZQRegSetDword(ROUTE_ASIDE_VALUE, 0);
            remove(sCur.c_str());
            if (link(sOld.c_str(), sCur.c_str()) != 0)
                SaveRoute();
            return 1;
        }
        if (access(sNew.c_str(), F_OK) != 0 && access(sOld.c_str(), F_OK) != 0)
            return 0;
        // Neither can be restored: as with an unreadable "route.dat", the empty route is
        // stored and the kept file stays "route.dat.1" (clearing saves, which keeps the file
        // found as "route.dat"; an unfinished new file is written over).
        const bool bOldKept = access(sOld.c_str(), F_OK) == 0;
        if (bOldKept)
            rename(sOld.c_str(), sCur.c_str());
        bSetRouteAside = bOldKept;
        ClearAll();
        if (bOldKept)
            TellRouteSetAside();
        return 0;
    }
    int nLoaded = LoadRouteFrom(sCur);
    if (nLoaded != 0)
        return nLoaded > 0 ? 1 : 0;
    // Clearing saves the empty route, which moves the unreadable file to "route.dat.1" (in
    // place of a route set aside before: the user is told of this one).
    bSetRouteAside = true;
    ClearAll();
    TellRouteSetAside();
    return 0;
}

int ALGORITHM::RestoreRoute()
{
    int bOk = LoadRoute();
    if (bOk) {
        itiner->Clear();
        result.Rebuild();
        itiner->Build();
    }
    return bOk;
}

void ALGORITHM::DeleteRouteFile()
{
    // The names a start would take the route from when "route.dat" is missing go with it.
    const std::string sCur = ZQHostPathA(ROUTE_FILE);
    remove(sCur.c_str());
    remove((sCur + ROUTE_NEW_SUFFIX).c_str());
    remove((sCur + ROUTE_OLD_SUFFIX).c_str());
}

// ---- The path log -------------------------------------------------------------------------

void ALGORITHM::ClosePathLog()
{
    if (pPathLog) {
        fclose(pPathLog);
        pPathLog = nullptr;
    }
}

void ALGORITHM::OpenPathLog()
{
    ClosePathLog();
    const char* szOn = theSysIni ? theSysIni->GetString("off", "logpath", "debug", 0, 0) : "off";
    if (!szOn || strcmp(szOn, "on") != 0)
        return;
    std::string sLog = ZQHostPathA(PATH_LOG_FILE), sOld = ZQHostPathA(PATH_LOG_OLD_FILE);
    remove(sOld.c_str());
    rename(sLog.c_str(), sOld.c_str());
    pPathLog = fopen(sLog.c_str(), "wt");
}
