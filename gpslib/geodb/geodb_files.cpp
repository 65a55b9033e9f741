// Lookups over the open map files, and the links between files whose road networks meet at
// shared border junctions.
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapdirectory.h"

#include <cstring>

// Finds open maps by id, country or place, and records which maps share border junctions. The
// country and place searches cover only the list positions from anLevelEnd[1] up to anLevelEnd[2]
// and return a new list for the caller to delete. LinkNeighbourFiles first compares the boxes of
// two maps, then their id tables. It stores positions in lDBFiles, so the links hold only as long
// as that list keeps its order.
static void FileBox(const DBFile* pFile, GEOCOORD* p1, GEOCOORD* p2)
{
    *p1 = GEOCOORD(int32_t(pFile->GetHeaderWord(MAPH_BOX_X1)),
                   int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1)));
    *p2 = GEOCOORD(int32_t(pFile->GetHeaderWord(MAPH_BOX_X2)),
                   int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2)));
}

static bool FileBoxesMeet(const DBFile* a, const DBFile* b)
{
    GEOCOORD a1, a2, b1, b2;
    FileBox(a, &a1, &a2);
    FileBox(b, &b1, &b2);
    return RectsIntersect(a1, a2, b1, b2);
}

DBFile* GEODB::FindFileById(DWORD nMapId)
{
    for (int i = 0; i < lDBFiles.GetCount(); i++) {
        if (lDBFiles[i]->GetMapId() == nMapId)
            return lDBFiles[i];
    }
    return nullptr;
}

int GEODB::GetFileIndex(const DBFile* pFile)
{
    for (int i = 0; i < lDBFiles.GetCount(); i++) {
        if (lDBFiles[i] == pFile)
            return i;
    }
    ZQASSERT2(false, "false", nullptr);
    return 0;
}

listof<DBFile>* GEODB::GetDetailFiles()
{
    return GetCountryFiles(nullptr, true);
}

listof<DBFile>* GEODB::GetCountryFiles(const char* pCountryCode)
{
    ZQASSERT2(pCountryCode, "pCountryCode", nullptr);
    return GetCountryFiles(pCountryCode, false);
}

listof<DBFile>* GEODB::GetCountryFiles(const char* pCountryCode, bool bAll)
{
    listof<DBFile>* pList = new listof<DBFile>(0);
    for (int i = anLevelEnd[1]; i < anLevelEnd[2] && i < lDBFiles.GetCount(); i++) {
        DBFile* pFile = lDBFiles[i];
        // bAll is tested first, so a null pCountryCode is allowed only together with it.
        if (bAll || memcmp(pFile->aHeader + MAPH_COUNTRY, pCountryCode, 3) == 0)
            DBFILELIST::AddUnique(pList, pFile);
    }
    return pList;
}

listof<DBFile>* GEODB::GetFilesNear(int32_t x, int32_t y, int32_t nRadius)
{
    // A radius of 1000 gives 0.009 after the division and 75,497 units after the last factor. The
    // same half-width serves x and y.
    int32_t nHalf = int32_t(double(nRadius) * 360.0 / 40000000.0 * 8388608.0);
    GEOCOORD q1(x - nHalf, y + nHalf), q2(x + nHalf, y - nHalf);
    listof<DBFile>* pList = new listof<DBFile>(0);
    for (int i = anLevelEnd[1]; i < anLevelEnd[2] && i < lDBFiles.GetCount(); i++) {
        GEOCOORD b1, b2;
        FileBox(lDBFiles[i], &b1, &b2);
        if (RectsIntersect(b1, b2, q1, q2))
            DBFILELIST::AddUnique(pList, lDBFiles[i]);
    }
    return pList;
}

// Walks two tables in ascending global id at once. Shared ids OR both records' flags into
// the link; a shared junction whose flags are 0 in both files makes the link's flags 0.
static bool LinkFlags(const BORDERJUNCTIONDESC* a, const BORDERJUNCTIONDESC* b, DWORD* pFlags)
{
    bool bShared = false;
    DWORD nFlags = 0;
    int i = 0, j = 0;
    while (i < a->lByGlobal.GetCount() && j < b->lByGlobal.GetCount()) {
        const BORDERJUNCTION* pa = a->lByGlobal[i];
        const BORDERJUNCTION* pb = b->lByGlobal[j];
        if (pa->nGlobalId < pb->nGlobalId) {
            i++;
        } else if (pb->nGlobalId < pa->nGlobalId) {
            j++;
        } else {
            bShared = true;
            DWORD nBoth = pa->Flags | pb->Flags;
            if (nBoth == 0) {
                // This overrides what was gathered so far: shared junctions with flags 1 and 2
                // make 3, but one more with 0 on both sides makes the result 0.
                nFlags = 0;
                break;
            }
            nFlags |= nBoth;
            i++;
            j++;
        }
    }
    *pFlags = nFlags;
    // Tells maps that share nothing from maps linked with flags 0, as *pFlags is 0 in both cases.
    return bShared;
}

void GEODB::LinkNeighbourFiles()
{
    int n = lDBFiles.GetCount();
    listof<BORDERJUNCTIONDESC> lTables(0);
    for (int i = 0; i < n; i++) {
        // Old links are all cleared before any pair is compared, because each match writes into
        // both files. A file without a table keeps its null place, so lTables and lDBFiles share
        // their indexes.
        lDBFiles[i]->lNeighbourFiles.Clear();
        lTables.Add(GetIdTable(i));
    }
    for (int i = 0; i < n; i++) {
        // Each pair is visited once: for three files (1,0), (2,0) and (2,1).
        for (int p = 0; p < i; p++) {
            if (!lTables[i] || !lTables[p] || !FileBoxesMeet(lDBFiles[i], lDBFiles[p]))
                continue;
            DWORD nFlags;
            if (!LinkFlags(lTables[p], lTables[i], &nFlags))
                continue;
            lDBFiles[i]->lNeighbourFiles.Add({p, nFlags});
            lDBFiles[p]->lNeighbourFiles.Add({i, nFlags});
        }
    }
    for (int i = 0; i < n; i++) {
        if (lTables[i])
            ReleaseObject(lTables[i]);
        lDBFiles[i]->lNeighbourFiles.Compact();
    }
}
