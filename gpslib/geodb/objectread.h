#pragma once
// Builds one map object from a section copy; shared by the loaders of every record kind.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/rawreader.h"

// A reader that fails, or reads past the copy, makes the map corrupt.
template <class OBJ, class READ>
OBJ* ReadObject(DBFile* pFile, OBJID nId, const GEODBRAW& copy, READ read)
{
    OBJ* pObj = new OBJ;
    if (!pObj)
        return nullptr;
    pObj->nId = nId;
    RAWREADER reader;
    reader.Init(&copy);
    if (!read(pObj, reader) || reader.IsOverrun()) {
        delete pObj;
        pFile->Corrupt();
    }
    return pObj;
}
