// A track's header blob as a row of the tracks table holds it (rows also arrive from the
// desktop link): the input is the blob, read with its length. An accepted header written
// again and read back must give the same description and write the same bytes.
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/tracking/trackrecord.h"

#include <cstdlib>
#include <cstring>
#include <string>

static std::u16string NameOf(const TRACKRECORD& track)
{
    return track.pName ? std::u16string(track.pName) : std::u16string();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 1 << 16)
        return 0;
    SQLRECORD row;
    row.SetHeader(nSize ? pData : nullptr, int(nSize));
    row.nRowId = 5;
    row.nF1 = 3;
    row.nF2 = 4;
    TRACKRECORD track(nullptr);
    if (!track.ReadHeader(&row))
        return 0;
    if (track.nSpareFlag != 0 && track.nSpareFlag != 1)
        abort();
    SQLRECORD written;
    int nLength = track.BuildHeader(&written, nullptr);
    if (nLength != written.nHeaderLength || track.nVersion != TRACK_HEADER_VERSION)
        abort();
    TRACKRECORD again(nullptr);
    if (!again.ReadHeader(&written) || NameOf(again) != NameOf(track) ||
        again.nKind != track.nKind || again.nColorIndex != track.nColorIndex ||
        again.nShown != track.nShown || again.bDeleted != track.bDeleted ||
        again.nSpareFlag != track.nSpareFlag)
        abort();
    SQLRECORD second;
    if (again.BuildHeader(&second, nullptr) != nLength ||
        memcmp(second.pHeader, written.pHeader, size_t(nLength)) != 0)
        abort();
    return 0;
}
