#include "gpslib/geodb/ziptable.h"

char16_t* ZIPTABLE::GetText(DWORD nNumber, int)
{
    return CopyTableText(pOwner, 1, nNumber);
}

char16_t* ZIPTABLE::GetLongText(DWORD nKey)
{
    return nKey ? GetText(nKey - 1, 0) : nullptr;
}

char16_t* ZIPTABLE::GetShortText(DWORD)
{
    return nullptr;
}

int ZIPTABLE::IsInIndex(DWORD)
{
    return 0; // FIXME: the map's index descriptors come with the search indexes
}
