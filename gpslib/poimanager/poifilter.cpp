/*
 * Chooses which open maps a POI search reads and carries the search's other settings. One
 * constructor tests the maps' header boxes against a square around a position, the other copies a
 * given list; either way the choice is made once, so changing nRadius or centre later does not
 * alter the maps.
 */
#include "gpslib/poimanager/poifilter.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appstate.h"

namespace
{

GEOCOORD CurrentPosition()
{
    return theState ? GEOCOORD(theState->ptStartPosition.x, theState->ptStartPosition.y)
                    : GEOCOORD(0, 0);
}

// Beyond this the square's corners could leave the map units' range near the poles: every
// detail map is taken.
const int32_t POIFILTER_SQUARE_LIMIT = 1000000; // metres

} // namespace

POIFILTER::POIFILTER(int32_t x, int32_t y, int32_t nRadiusMetres, GEODB* pDB)
    : nFlags(POIFILTER_AROUND), centre(x, y), nRadius(nRadiusMetres)
{
    if (!pDB)
        pDB = theGeoDB;
    if (!pDB) {
        plFiles = new listof<DBFile>(0);
        return;
    }
    if (nRadius <= 0 || nRadius > POIFILTER_SQUARE_LIMIT) {
        plFiles = pDB->GetDetailFiles();
        return;
    }
    plFiles = new listof<DBFile>(0);
    GEOPROJ proj;
    // The origin has to be set before the metre offsets are converted. A radius of 5000 asks for
    // the corners (-5000, 5000) and (5000, -5000) around it.
    proj.SetOrigin(x, y);
    GEOCOORD nw, se;
    proj.FromMeters(-nRadius, nRadius, &nw);
    proj.FromMeters(nRadius, -nRadius, &se);
    // Files before anLevelEnd[1] are not detail maps, so the scan begins behind them.
    for (int i = pDB->anLevelEnd[1]; i < pDB->lDBFiles.GetCount(); i++) {
        const DBFile* pFile = pDB->lDBFiles[i];
        GEOCOORD b1(int32_t(pFile->GetHeaderWord(MAPH_BOX_X1)),
                    int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1)));
        GEOCOORD b2(int32_t(pFile->GetHeaderWord(MAPH_BOX_X2)),
                    int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2)));
        if (RectsIntersect(b1, b2, nw, se))
            DBFILELIST::AddUnique(plFiles, pDB->lDBFiles[i]);
    }
}

POIFILTER::POIFILTER(const listof<DBFile>* plGiven)
    : nFlags(POIFILTER_FILES), centre(CurrentPosition())
{
    plFiles = new listof<DBFile>(0);
    for (int i = 0; plGiven && i < plGiven->GetCount(); i++)
        plFiles->Add(plGiven->Get(i));
}

POIFILTER::~POIFILTER()
{
    delete plFiles;
}
