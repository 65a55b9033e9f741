// A KML text as the import gets it: parsed by the import's XML reader, every element's texts
// decoded, and imported into a container of its own (imported records are never stored, so
// no database is needed), which also builds the models of 3D documents.
#include "gpslib/poimanager/userpoi/kmlxml.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "lumora/platform/zqmemory.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static void Walk(const XMLNODE* pNode, int nDepth)
{
    if (nDepth > XMLDOC_MAX_DEPTH + 1 || !pNode->szName)
        abort();
    ZQFree(Utf8Dup(pNode->szValue));
    pNode->FindChild("name");
    pNode->FindAttribute("id");
    for (int i = 0; i < pNode->lAttributes.GetCount(); i++)
        ZQFree(Utf8Dup(pNode->lAttributes[i]->szValue));
    for (int i = 0; i < pNode->lChildren.GetCount(); i++)
        Walk(pNode->lChildren[i], nDepth + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    FuzzStartEngine();
    std::vector<char> aText(pData, pData + nSize);
    aText.push_back(0);
    std::vector<char> aCopy = aText;
    XMLDOC doc;
    if (XMLDOC::Parse(&doc, aText.data())) {
        if (!doc.pRootNode || doc.szMessage)
            abort();
        Walk(doc.pRootNode, 1);
    } else if (doc.pRootNode || !doc.szMessage) {
        abort();
    }
    POICONTAINER container;
    int nResult = container.ImportKmlText(u"SDCARD\\POI\\fuzz.kml", aCopy.data());
    if (nResult != (doc.pRootNode ? 1 : 0))
        abort();
    for (int i = 0; i < container.lLabels.GetCount(); i++) {
        const WPOILABEL* pPoi = container.lLabels[i];
        if (!IsWorldPosition(pPoi->nX, pPoi->nY) || pPoi->idx_group < 0 ||
            pPoi->idx_group >= container.lGroups.GetCount())
            abort();
    }
    return 0;
}
