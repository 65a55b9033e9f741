// The user database's speed-camera rows: any position and payload read as a camera, then the
// camera asked for by a vehicle the input places. A camera read has its values in range, and
// a warning names a known kind and alert.
#include "gpslib/visuals/renderer/speedcamstore.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdlib>
#include <cstring>
#include <memory>

static int32_t Word(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 8)
        return 0;
    SPEEDCAMRECORD c;
    const int bRead =
        SPEEDCAMSTORE::DecodeRow(Word(pData), Word(pData + 4), pData + 8, int(nSize - 8), &c);
    if (!bRead)
        return 0;
    if (c.nKind < 0 || c.nKind > 3 || c.nLimit < 0 || c.nLimit > 998 || c.nAngle < 0 ||
        c.nAngle > 359 || c.nMode < 0 || c.nMode > 2)
        abort();
    SPEEDCAMSTORE store(nullptr);
    if (!store.Add(c.x, c.y, c.nKind, c.nLimit, c.nAngle, c.nMode))
        abort();
    // The vehicle: the tail's words, or on the camera itself.
    SPEEDCAMVEHICLE v{c.x, c.y, 1000, 0, 1};
    if (nSize >= 8 + 20 + 16) {
        const uint8_t* p = pData + 28;
        v = SPEEDCAMVEHICLE{Word(p), Word(p + 4), Word(p + 8), Word(p + 12), 1};
    }
    for (int i = 0; i < 3; i++) {
        std::unique_ptr<SPEEDCAMWARNING> w(store.Query(&v));
        if (w && (w->nKind < 0 || w->nKind > 3 || w->nAlertType < 1 || w->nAlertType > 5))
            abort();
        if (i == 1)
            store.EndSection();
    }
    return 0;
}
