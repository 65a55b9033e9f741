/*
 * Answers questions about the installed maps and keeps the marks the user sets on them for
 * exchange with a desktop partner. A tap runs from ToggleMapAt through GetMapNameAt and FindMapAt,
 * which tests bounding boxes first and coverage polygons second, to ToggleMap, which asks the
 * partner about the map and flips its mark. The records in lMaps are shared by the lookups, the
 * marks and DeleteMap; names are the key between a map file and its record. Maps that could not be
 * used are collected in separate lists, of which the unreadable ones can be printed as one line of
 * text.
 */
#include "gpslib/installers/mapmanager.h"

#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// ---- The desktop partner -------------------------------------------------------------------

namespace
{
// Until the desktop link registers itself, no partner is connected and none has a map.
class NOMAPPARTNER : public MAPPARTNER
{
public:
    int IsConnected() override { return 0; }
    int32_t QueryMapSize(DWORD) override { return 0; }
};
// Stands in for a null partner, so callers of GetMapPartner can use the result without a check.
NOMAPPARTNER theNoPartner;
MAPPARTNER* pThePartner = nullptr;

// The coverage areas of one map file that meet a point: found once one of their polygons
// holds it.
class MAPCOVERTEST : public AREAENUMERATOR
{
public:
    MAPCOVERTEST(int32_t x, int32_t y) : x(x), y(y) {}
    void OnArea(GEODB* pDB, DBFile* pFile, const AREATREENODE* pLeaf, int32_t, int32_t, int32_t,
                int32_t) override;
    bool bFound = false;

private:
    int32_t x, y; // map units
};
} // namespace

void SetMapPartner(MAPPARTNER* pPartner)
{
    // Only the pointer is kept: the partner must stay alive until another one, or null, is set
    // here.
    pThePartner = pPartner;
}

MAPPARTNER* GetMapPartner()
{
    return pThePartner ? pThePartner : &theNoPartner;
}

// ---- The coverage test ---------------------------------------------------------------------

void MAPCOVERTEST::OnArea(GEODB* pDB, DBFile* pFile, const AREATREENODE* pLeaf, int32_t, int32_t,
                          int32_t, int32_t)
{
    // Only numbered leaves have a descriptor of their own (empty leaves cover nothing).
    if (bFound || pLeaf->code != 0 || pLeaf->index < 0)
        return;
    // The descriptor number holds the leaf's index above the low three bits and its level in them:
    // index 5 at level 2 gives 42.
    SAREADESC* pDesc =
        pDB->GetSAreaDesc(pFile->nFileNumber, DWORD(pLeaf->index) * 8 + pLeaf->nLevel);
    if (!pDesc)
        return;
    // A coverage area is made of polygons; a line in a damaged map covers nothing.
    for (int i = 0; i < pDesc->nItems && !bFound; i++)
        bFound = pDesc->pItems[i].isPoly && PointInPolygonSet(x, y, pDesc->pItems[i].polys);
    // The loop ends through its condition rather than by a return, so a hit also reaches this
    // release.
    pDB->ReleaseObject(pDesc);
}

// Whether the map's bounding box holds the point, both edges included.
static bool BoxHolds(const DBFile* pFile, int32_t x, int32_t y)
{
    // The header words are read as signed, since coordinates can be negative. The corners may come
    // in either order: with x1 = 900 and x2 = 100 the box still holds 100 to 900.
    int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X1));
    int32_t y1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1));
    int32_t x2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X2));
    int32_t y2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2));
    return std::min(x1, x2) <= x && x <= std::max(x1, x2) && std::min(y1, y2) <= y &&
           y <= std::max(y1, y2);
}

// ---- MAPMANAGER ----------------------------------------------------------------------------

MAPMANAGER::MAPMANAGER(MAPCHANGECALLBACK* pCallback) : pChangeCallback(pCallback)
{
    aNameBuffer[0] = 0;
    ResetMarks();
}

MAPMANAGER::~MAPMANAGER()
{
    ClearMapList();
    lRejected.Clear();
}

int32_t MAPMANAGER::GetTotalSize() const
{
    uint32_t nTotal = 0; // the sum wraps as the 32-bit answer does
    for (int i = 0; i < lMaps.GetCount(); i++)
        nTotal += uint32_t(lMaps[i].nSize);
    return int32_t(nTotal);
}

uint64_t MAPMANAGER::GetFreeSpace() const
{
    // Starts at 0, so a query that stores nothing reads as no free space.
    uint64_t nBytes = 0;
    ZQOSGetFreeSpace(ZQGetProgramFolderPath(), &nBytes);
    return nBytes;
}

// The first record of the same map: ids that agree in bits 10 to 31.
static const MAPRECORD* FindSameMap(const valuelistof<MAPRECORD>& lMaps, DWORD nMapId)
{
    // The low ten bits are ignored: 0x12345401 and 0x123457FF are the same map, 0x12345800 is
    // another.
    for (int i = 0; i < lMaps.GetCount(); i++)
        if ((lMaps[i].nMapId & MAPID_SAME_MAP_MASK) == (nMapId & MAPID_SAME_MAP_MASK))
            return lMaps.Get(i);
    return nullptr;
}

DWORD MAPMANAGER::FindMapId(DWORD nMapId) const
{
    const MAPRECORD* pRec = FindSameMap(lMaps, nMapId);
    // This is the listed record's own id, which may differ from the one asked for in the low ten
    // bits; 0 means not listed.
    return pRec ? pRec->nMapId : 0;
}

int32_t MAPMANAGER::GetMapSize(DWORD nMapId) const
{
    const MAPRECORD* pRec = FindSameMap(lMaps, nMapId);
    return pRec ? pRec->nSize : 0;
}

// The name comes from the desktop peer: only a listed record's own file is deleted, in the
// folder the record stands for ("*maps\" the card's maps folder, "maps\" the folder that
// "MapDir" names; without it nothing).
int MAPMANAGER::DeleteMap(const char16_t* pName)
{
    const MAPRECORD* pRec = pName ? FindRecord(&lMaps, pName) : nullptr;
    if (!pRec)
        return 0;
    const char16_t* pFile = pRec->szFileName;
    char16_t aFolder[MAPRECORD_NAME_LENGTH];
    // The prefix selects the folder and is then skipped: with "MapDir" set to "D", the record
    // "maps\x.img" becomes "D\x.img". A record with neither prefix deletes nothing.
    if (ZQStrNCmpW(pFile, u"*maps\\", 6) == 0) {
        char16_t aCard[256];
        if (!FindCardContentFolder(aCard, 256, 1))
            return 0;
        ZQSNPrintfW(aFolder, MAPRECORD_NAME_LENGTH, u"%smaps", aCard);
        pFile += 6;
    } else if (ZQStrNCmpW(pFile, u"maps\\", 5) == 0) {
        if (!ZQRegGetString(u"MapDir", aFolder, MAPRECORD_NAME_LENGTH - 1) || !aFolder[0])
            return 0;
        pFile += 5;
    } else {
        return 0;
    }
    // Folder and file name are each shorter than MAPRECORD_NAME_LENGTH, so twice that length holds
    // both with the separator and the terminator.
    char16_t aPath[2 * MAPRECORD_NAME_LENGTH];
    ZQSNPrintfW(aPath, 2 * MAPRECORD_NAME_LENGTH, u"%s\\%s", aFolder, pFile);
    // Only the file goes; its record stays in lMaps.
    if (remove(ZQHostPath(aPath).c_str()) != 0)
        DebugPrint(u"DeleteMap: %s could not be deleted", aPath);
    return 0;
}

MAPRECORD* MAPMANAGER::FindRecord(valuelistof<MAPRECORD>* pList, const char16_t* pName)
{
    ZQASSERT(pList);
    // A null name is fatal here, which is why DeleteMap and ToggleMap test for it before they
    // call.
    if (!pName)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"ZQD_file", nullptr, nullptr);
    for (int i = 0; i < pList->GetCount(); i++)
        if (ZQStrCmpW(pList->Get(i)->szFileName, pName) == 0)
            return pList->Get(i);
    return nullptr;
}

DWORD MAPMANAGER::ToggleMapAt(int32_t x, int32_t y)
{
    if (!GetMapPartner()->IsConnected())
        return 0;
    aNameBuffer[0] = 0;
    GetMapNameAt(aNameBuffer, MAPRECORD_NAME_LENGTH, x, y);
    if (!aNameBuffer[0])
        return 0;
    DWORD nFlags = ToggleMap(aNameBuffer);
    // Only this path notifies; a direct call of ToggleMap changes the record silently.
    if (pChangeCallback)
        pChangeCallback->Notify();
    return nFlags;
}

DWORD MAPMANAGER::ToggleMap(const char16_t* pName)
{
    if (!pName || !pName[0])
        return 0;
    MAPRECORD* rec = FindRecord(&lMaps, pName);
    ZQASSERT(rec);
    // The partner is asked again at every toggle, because the answer decides which of the two
    // marks is flipped.
    if (GetMapPartner()->QueryMapSize(rec->nMapId) != 0)
        rec->nFlags |= MAPRECORD_FLAG_PARTNER_HAS;
    else
        rec->nFlags &= ~MAPRECORD_FLAG_PARTNER_HAS;
    bool bHas = (rec->nFlags & MAPRECORD_FLAG_PARTNER_HAS) != 0;
    DWORD nMark = bHas ? MAPRECORD_FLAG_MARKED_HAVE : MAPRECORD_FLAG_MARKED_LACK;
    // Only the mark that fits the partner's answer changes and the other bit is left alone. For a
    // map the partner has, the first call sets MARKED_HAVE with its marked colour and the second
    // clears it and restores the unmarked colour.
    rec->nFlags ^= nMark;
    bool bMarked = (rec->nFlags & nMark) != 0;
    if (bHas)
        rec->nColour = bMarked ? MAPCOLOUR_MARKED_HAVE : MAPCOLOUR_UNMARKED_HAVE;
    else
        rec->nColour = bMarked ? MAPCOLOUR_MARKED_LACK : MAPCOLOUR_UNMARKED_LACK;
    return rec->nFlags;
}

void MAPMANAGER::ResetMarks()
{
    for (int i = 0; i < lMaps.GetCount(); i++)
        lMaps.Get(i)->nFlags &= ~(MAPRECORD_FLAG_MARKED_LACK | MAPRECORD_FLAG_RESET_WITH_MARK);
}

int MAPMANAGER::ScanMaps()
{
    // The count and the unreadable list are emptied before the inherited scan, so that entries
    // added while it runs are kept.
    nRejectedCount = 0;
    lUnreadable.Clear();
    ResetMarks();
    DEFAULTMAPLIST::ScanMaps();
    return 1;
}

void MAPMANAGER::ClearMapList()
{
    lMaps.Clear();
}

int MAPMANAGER::FindMapAt(int32_t x, int32_t y, GEODB* pDB)
{
    if (!pDB)
        return -1;
    GEOCOORD pt(x, y);
    // Walks from the last file to the first, so where maps overlap the one opened later in the
    // list wins. The result is an index into lDBFiles and holds only while that list is unchanged.
    for (int i = pDB->lDBFiles.GetCount() - 1; i >= 0; i--) {
        DBFile* pFile = pDB->lDBFiles.Get(i);
        if (!BoxHolds(pFile, x, y))
            continue;
        MAPCOVERTEST test(x, y);
        // The point serves as both corners, which shrinks the searched rectangle to that one
        // point.
        pDB->EnumAreas(pFile, pt, pt, 1, &test);
        if (test.bFound)
            return i;
    }
    return -1;
}

void MAPMANAGER::GetMapNameAt(char16_t* pOut, int nCapacity, int32_t x, int32_t y)
{
    // The inherited answer is written first and stays when no open map file covers the point;
    // otherwise the path of the file found replaces it.
    MAPLISTSERVICE::GetMapNameAt(pOut, nCapacity, x, y);
    int nFile = FindMapAt(x, y, theGeoDB);
    if (nFile >= 0 && nCapacity > 0)
        ZQStrCpyNW(pOut, size_t(nCapacity), theGeoDB->lDBFiles.Get(nFile)->pPathGiven);
}

void MAPMANAGER::OnUnsupportedMap(const char16_t* pFileName)
{
    REJECTEDMAP* pRejected = new REJECTEDMAP;
    pRejected->nKind = REJECTEDMAP_UNSUPPORTED_VERSION;
    ZQStrCpyNW(pRejected->szFileName, MAPRECORD_NAME_LENGTH, pFileName);
    lRejected.Add(pRejected);
    nRejectedCount++;
}

void MAPMANAGER::OnUnreadableMap(const char16_t* pFileName)
{
    REJECTEDMAP* pRejected = new REJECTEDMAP;
    pRejected->nKind = REJECTEDMAP_UNREADABLE;
    ZQStrCpyNW(pRejected->szFileName, MAPRECORD_NAME_LENGTH, pFileName);
    lUnreadable.Add(pRejected);
}

int MAPMANAGER::ListUnreadable(char16_t* pOut, int nCapacity) const
{
    // With no room for text the call only counts, and pOut is not touched, so it may be null.
    if (nCapacity <= 0)
        return lUnreadable.GetCount();
    pOut[0] = 0;
    for (int i = 0; i < lUnreadable.GetCount(); i++) {
        const char16_t* apParts[] = {i > 0 ? u", " : u"", lUnreadable.Get(i)->szFileName};
        for (const char16_t* pPart : apParts) {
            // nAt is at most nCapacity - 1, so there is room for the terminator in each step.
            // "a.img" and "b.img" give "a.img, b.img", or "a.img, b" with a capacity of 9; the
            // returned count is 2 in both cases.
            int nAt = ZQStrLenW(pOut);
            ZQStrCpyNW(pOut + nAt, size_t(nCapacity - nAt), pPart);
        }
    }
    return lUnreadable.GetCount();
}
