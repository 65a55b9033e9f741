/*
 * Turns index records into hits keyed by their distance. Begin puts the projection's origin at the
 * centre and remembers the target list and the map's number; ReadRecords measures and filters
 * against that state, so Begin must come first.
 */
#include "gpslib/poimanager/poirecordlistfactory.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/tools/zqfixed.h"

int POIRECORDLISTFACTORY::Begin(DBFile* pFile, RECORDLIST* pList, DWORD, int* pWritePos)
{
    proj.SetOrigin(centre.gpHorizontal, centre.gpVertical);
    pTarget = pList;
    nFile = pFile->nFileNumber;
    *pWritePos = pTarget->GetCount();
    return RECTYPE_POI;
}

int POIRECORDLISTFACTORY::ReadRecords(int nCount, int*, DWORD, RECORDREADER* pReader, int)
{
    for (int i = 0; i < nCount; i++) {
        INDEXRECORD rec;
        // A failed read gives up at once; hits added before it stay in the list.
        if (!pReader->Read(&rec))
            return 0;
        if ((nFilterType & POI_RECORDLISTFACTORYFILTER_RANGE) &&
            (int64_t(rec.nId) < nRangeFirst || int64_t(rec.nId) >= nRangeEnd))
            continue;
        int32_t dx, dy;
        proj.ToMeters(rec.x, rec.y, &dx, &dy);
        // With both offsets at 8192000 the squares sum to about 1.34e14, and shifted left by 16 to
        // about 8.8e18, still below the int64_t limit of about 9.22e18.
        if (dx > POI_FAR_METRES || dx < -POI_FAR_METRES || dy > POI_FAR_METRES ||
            dy < -POI_FAR_METRES)
            continue;
        // Squared in 64 bits, rooted with 8 more bits of precision, then rounded down.
        const int64_t nSquare = int64_t(dx) * dx + int64_t(dy) * dy;
        const DWORD nDistance = DWORD(ZQSqrt64(nSquare << 16) >> 16);
        if ((nFilterType & POI_RECORDLISTFACTORYFILTER_DISTANCE) && nDistance > nRadius)
            continue;
        RECORDLISTREC hit = {};
        hit.nId = rec.nId;
        hit.nKey = nDistance;
        hit.nFlags = WORD(rec.nMask);
        hit.nFile = WORD(nFile);
        pTarget->Add(hit);
    }
    return 1;
}
