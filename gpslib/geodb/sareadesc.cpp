/*
 * Decodes one leaf record into items made of rings or a single line, and tests points against a
 * ring set. Read takes the field widths and the origin that all items share, then fills each item
 * through ReadCont, which also works out the box that PointInPolygonSet uses to drop rings early.
 * Arrays are zeroed and attached to the object before they are filled, so after a Read that fails
 * halfway the destructor can still free what was allocated.
 */
#include "gpslib/geodb/sareadesc.h"

#include "gpslib/geodb/decodehelper.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstring>
#include <vector>

static void FreeCont(SAREACONT* pCont)
{
    ZQFree(pCont->deltas);
    pCont->deltas = nullptr;
}

SAREADESC::~SAREADESC()
{
    // Both halves of an item are released whatever its kind, since the half it does not use is
    // still zero from ZeroedArray.
    for (int i = 0; i < nItems; i++) {
        SAREAITEM& item = pItems[i];
        for (int r = 0; r < item.polys.nRings; r++)
            FreeCont(&item.polys.pRings[r]);
        ZQFree(item.polys.pRings);
        FreeCont(&item.line);
    }
    ZQFree(pItems);
}

namespace
{
// Coding shared by all items of a leaf: cs/ct, xs/xt and ys/yt are start width and step for point
// counts and for x and y offsets, fx and fy are plain widths of first points, and x0, y0 is the
// origin.
struct PARAMS {
    int cs, ct, xs, xt, ys, yt, fx, fy;
    int32_t x0, y0;
};
} // namespace

static void* ZeroedArray(DWORD nCount, size_t nEach)
{
    void* p = ZQMalloc(size_t(nCount) * nEach);
    if (p)
        memset(p, 0, size_t(nCount) * nEach);
    return p;
}

// One ring or polyline: each offset takes at least two bits, so the count is checked against
// what is left of the stream before its offsets are allocated.
static bool ReadCont(RAWREADER& reader, const PARAMS& p, SAREACONT* pCont, DWORD* pBytes)
{
    ZQASSERT2(pCont->deltas == nullptr, "cont->deltas==NULL", nullptr);
    DWORD m = reader.ReadVar(p.cs, p.ct);
    if (reader.IsOverrun())
        return false;
    ZQASSERT2(m > 0, "m>0", nullptr);
    // The count must fit the WORD it is kept in. The first point is not stored as an offset, so
    // only m - 1 of them are checked.
    if (m > 0xFFFF || !CountFits(reader, uint64_t(m) - 1, 2))
        return false;
    pCont->m = WORD(m);
    // First points lie east and south of the origin in steps of 64: with an origin of 6400, 6400
    // and fields of 3, 3 the point is 6592, 6208. Unsigned arithmetic makes a large field wrap
    // instead of overflowing.
    int32_t x = int32_t(uint32_t(p.x0) + 64u * reader.ReadBits(p.fx));
    int32_t y = int32_t(uint32_t(p.y0) - 64u * reader.ReadBits(p.fy));
    pCont->first = GEOCOORD(x, y);
    pCont->minX = pCont->maxX = x;
    pCont->minY = pCont->maxY = y;
    if (m > 1) {
        pCont->deltas = static_cast<GEOCOORD*>(ZeroedArray(m - 1, sizeof(GEOCOORD)));
        if (!pCont->deltas)
            return false;
        *pBytes += (m - 1) * sizeof(GEOCOORD);
    }
    // Points outside the range of map positions make the record corrupt.
    int64_t nX = x, nY = y;
    for (DWORD k = 0; k + 1 < m; k++) {
        // Offsets are kept as read for the ring walk, while the 64-bit running position serves the
        // range check and the box.
        int64_t dx = int64_t(reader.ReadVarSigned(p.xs, p.xt)) * 64;
        int64_t dy = int64_t(reader.ReadVarSigned(p.ys, p.yt)) * 64;
        nX += dx;
        nY += dy;
        if (nX < INT32_MIN || nX > INT32_MAX || nY < INT32_MIN || nY > INT32_MAX ||
            dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX)
            return false;
        pCont->deltas[k] = GEOCOORD(int32_t(dx), int32_t(dy));
        pCont->minX = std::min(pCont->minX, int32_t(nX));
        pCont->maxX = std::max(pCont->maxX, int32_t(nX));
        pCont->minY = std::min(pCont->minY, int32_t(nY));
        pCont->maxY = std::max(pCont->maxY, int32_t(nY));
    }
    // Past the end offsets read as 0 and the loop is bounded by m, so one test here is enough.
    return !reader.IsOverrun();
}

bool SAREADESC::Read(RAWREADER& reader, const SAREAHEADER& dir)
{
    // Counts the memory the object holds, growing with each array.
    nSize = sizeof(*this);
    DWORD n = reader.ReadVar(2, 2);
    if (n == 0)
        return !reader.IsOverrun();
    PARAMS p;
    int* apParams[] = {&p.cs, &p.ct, &p.xs, &p.xt, &p.ys, &p.yt, &p.fx, &p.fy};
    static const int anWidth[] = {2, 2, 4, 4, 4, 4, 4, 4};
    // The order of apParams is the order of the fields in the stream.
    for (int i = 0; i < 8; i++)
        *apParams[i] = int(reader.ReadVar(anWidth[i], 2));
    // 26 bits times 64 span exactly the 32 bits of a coordinate, negative ones included.
    p.x0 = int32_t(64u * reader.ReadBits(26));
    p.y0 = int32_t(64u * reader.ReadBits(26));
    // Widths beyond 32 bits cannot come from a sound map; each item takes at least 5 bits.
    for (int i = 0; i < 8; i++)
        if (*apParams[i] > 32)
            return false;
    if (!CountFits(reader, n, 5))
        return false;
    pItems = static_cast<SAREAITEM*>(ZeroedArray(n, sizeof(SAREAITEM)));
    if (!pItems)
        return false;
    // Set only once the array exists, because the destructor walks nItems entries.
    nItems = int(n);
    nSize += n * sizeof(SAREAITEM);
    int nZoneBits = BitWidth(DWORD(dir.nZones));
    for (DWORD i = 0; i < n; i++) {
        SAREAITEM& item = pItems[i];
        item.zone = WORD(reader.ReadBits(nZoneBits));
        item.nClass = BYTE(reader.ReadBits(2));
        item.isPoly = reader.ReadBits(1);
        if (!item.isPoly) {
            if (!ReadCont(reader, p, &item.line, &nSize))
                return false;
            continue;
        }
        DWORD nRings = reader.ReadVar(2, 2);
        if (nRings > 0xFFFF || !CountFits(reader, nRings, 2))
            return false;
        if (nRings) {
            item.polys.pRings = static_cast<SAREACONT*>(ZeroedArray(nRings, sizeof(SAREACONT)));
            if (!item.polys.pRings)
                return false;
        }
        // Set after the ring array is allocated but before its rings are read, so that rings of a
        // failed read are freed as well.
        item.polys.nRings = WORD(nRings);
        nSize += nRings * sizeof(SAREACONT);
        for (DWORD r = 0; r < nRings; r++)
            if (!ReadCont(reader, p, &item.polys.pRings[r], &nSize))
                return false;
    }
    return !reader.IsOverrun();
}

bool PointInPolygonSet(int32_t x, int32_t y, const SAREAPOLYSET& set)
{
    // A closed ring whose box leaves the point out crosses the ray east of it an even number
    // of times, if at all: it cannot change the answer.
    std::vector<GEORING> aRings;
    for (int r = 0; r < set.nRings; r++) {
        const SAREACONT& ring = set.pRings[r];
        // The collected rings borrow their offsets from the set and are used only within this
        // call.
        if (ring.minX <= x && x <= ring.maxX && ring.minY <= y && y <= ring.maxY)
            aRings.push_back({ring.first, ring.deltas, ring.m});
    }
    return !aRings.empty() && PointInRings(x, y, aRings.data(), int(aRings.size()));
}
