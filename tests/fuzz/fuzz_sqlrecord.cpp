// The header transfer form of a user-database row as the desktop link receives it: read
// with the received length, and when accepted, written back to the same bytes.
#include "gpslib/geodb/geosqldb.h"
#include "lumora/platform/zqmemory.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    SQLRECORD record;
    if (!record.DeserializeHeader(pData, int(nSize)))
        return 0;
    int nLength = 0;
    BYTE* pForm = record.SerializeHeader(&nLength);
    if (!pForm)
        return 0;
    // Bytes past the form's own length are not part of it.
    if (nLength > int(nSize) || memcmp(pForm, pData, size_t(nLength)) != 0)
        abort();
    ZQFree(pForm);
    return 0;
}
