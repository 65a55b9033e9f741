/*
 * Turns postcode entry numbers and keys into text, and asks the map's index descriptor list
 * whether a postcode has a street index.
 */
#include "gpslib/geodb/ziptable.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/searchindex.h"

char16_t* ZIPTABLE::GetText(DWORD nNumber, int)
{
    return CopyTableText(pOwner, 1, nNumber);
}

char16_t* ZIPTABLE::GetLongText(DWORD nKey)
{
    // Key 1 is entry 0; key 0 means no postcode.
    return nKey ? GetText(nKey - 1, 0) : nullptr;
}

char16_t* ZIPTABLE::GetShortText(DWORD)
{
    return nullptr;
}

int ZIPTABLE::IsInIndex(DWORD nKey)
{
    INDEXDESCLIST* pList = pOwner->pGeoDB->GetIndexDesc(pOwner->nFileNumber);
    if (!pList)
        return 0;
    int bIn = pList->HasPostcode(nKey) ? 1 : 0;
    pOwner->pGeoDB->ReleaseObject(pList);
    return bIn;
}
