// A file of the storage card's POI folder: the first byte says whether it is a ".kml" text
// (read as the Windows text mode reads it) or a ".kmz" archive (its "doc.kml" read through
// the engine's zip reader); the rest is the file. The folder scan imports it into a
// container of its own.
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1u << 20))
        return 0;
    FuzzStartEngine();
    const bool bArchive = pData[0] & 1;
    const std::string sName = bArchive ? "POI/input.kmz" : "POI/input.kml";
    FuzzPutFile(sName, pData + 1, nSize - 1);
    POICONTAINER container;
    container.ImportKml();
    remove((FuzzFolder() + sName).c_str());
    for (int i = 0; i < container.lLabels.GetCount(); i++) {
        if (!IsWorldPosition(container.lLabels[i]->nX, container.lLabels[i]->nY))
            abort();
    }
    return 0;
}
