// The user POI and group records as the desktop link receives them: the first byte picks
// the record, the rest is the form, read with its length. An accepted form written again and
// read back must write the same bytes.
#include "gpslib/poimanager/userpoi/userpoi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

template <class RECORD, class... GROUP>
static void RoundTrip(const uint8_t* pData, size_t nSize, GROUP... nGroup)
{
    RECORD record;
    if (!record.Deserialize(pData, int(nSize)))
        return;
    std::vector<BYTE> aFirst(UPOI_SERIAL_CAPACITY, 0), aSecond(UPOI_SERIAL_CAPACITY, 0);
    int nFirst = record.Serialize(aFirst.data(), int(aFirst.size()), nGroup...);
    RECORD again;
    if (nFirst <= 0 || again.Deserialize(aFirst.data(), nFirst) != nFirst)
        abort();
    int nSecond = again.Serialize(aSecond.data(), int(aSecond.size()), nGroup...);
    if (nSecond != nFirst || memcmp(aFirst.data(), aSecond.data(), size_t(nFirst)) != 0)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > 8192)
        return 0;
    if (pData[0] & 1)
        RoundTrip<WPOIGROUP>(pData + 1, nSize - 1);
    else
        RoundTrip<WPOILABEL>(pData + 1, nSize - 1, 3);
    return 0;
}
