// The least form of the controller's avoided-road look-ups: the tables as they stand (none
// until something builds them), and no segment avoided.
#include "gpslib/algorithm/algorithm.h"

RESTRICTIONTABLE* ALGORITHM::GetRestrictionTable(int nFile)
{
    return pRestrictionTables ? &pRestrictionTables[nFile] : nullptr;
}

int ALGORITHM::IsSegmentRestricted(int /*nFile*/, DWORD /*nSegmentId*/)
{
    return 0;
}
