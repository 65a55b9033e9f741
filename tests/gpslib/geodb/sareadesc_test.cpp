#include "gpslib/geodb/sareadesc.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/rawreader.h"
#include "tools/mapwriter/roadmap.h"

#include <gtest/gtest.h>

static bool ReadDesc(const MAPBYTES& bytes, SAREADESC* pDesc, int nZones = 2)
{
    RAWREADER r;
    r.InitBuffer(bytes.data(), DWORD(bytes.size()));
    SAREAHEADER dir;
    dir.nZones = nZones;
    return pDesc->Read(r, dir);
}

// The head of a record: count, the eight code parameters, the origin in 64-unit steps.
static void Head(BITWRITER& w, DWORD nItems, DWORD nX, DWORD nY, int nFirstBits = 4)
{
    WriteVar(w, nItems, 2, 2);
    WriteVar(w, 2, 2, 2); // cs
    WriteVar(w, 2, 2, 2); // ct
    for (int i = 0; i < 4; i++)
        WriteVar(w, 4, 4, 2); // xs, xt, ys, yt
    WriteVar(w, DWORD(nFirstBits), 4, 2);
    WriteVar(w, DWORD(nFirstBits), 4, 2);
    w.WriteBits(nX, 26).WriteBits(nY, 26);
}

TEST(SAREADESC, EmptyRecordReadsNothingMore)
{
    BITWRITER w;
    WriteVar(w, 0, 2, 2);
    MAPBYTES bytes = BytesOf(w); // one byte: nothing after the count is read
    SAREADESC desc;
    EXPECT_TRUE(ReadDesc(bytes, &desc));
    EXPECT_EQ(desc.nItems, 0);
}

TEST(SAREADESC, OnePointRingNegativeStepsAndTheTopOrigin)
{
    BITWRITER w;
    Head(w, 2, 1u << 25, 10);
    // A polygon of one ring of one point at the origin plus (1, 2) steps.
    w.WriteBits(1, 2).WriteBits(3, 2).WriteBits(1, 1);
    WriteVar(w, 1, 2, 2);
    WriteVar(w, 1, 2, 2);
    w.WriteBits(1, 4).WriteBits(2, 4);
    // A polyline of two points: sign 1 with magnitude 0 in x is -64, +1 step in y.
    w.WriteBits(0, 2).WriteBits(0, 2).WriteBits(0, 1);
    WriteVar(w, 2, 2, 2);
    w.WriteBits(1, 4).WriteBits(0, 4);
    w.WriteBits(1, 1);
    WriteVar(w, 0, 4, 4);
    w.WriteBits(0, 1);
    WriteVar(w, 1, 4, 4);
    MAPBYTES bytes = BytesOf(w);
    SAREADESC desc;
    ASSERT_TRUE(ReadDesc(bytes, &desc));
    ASSERT_EQ(desc.nItems, 2);
    const int32_t x0 = INT32_MIN, y0 = 640; // 2^25 x 64 is -2^31 as a signed number
    const SAREAITEM& poly = desc.pItems[0];
    EXPECT_EQ(poly.zone, 1);
    EXPECT_EQ(poly.nClass, 3);
    ASSERT_EQ(poly.polys.nRings, 1);
    const SAREACONT& ring = poly.polys.pRings[0];
    EXPECT_EQ(ring.m, 1);
    EXPECT_EQ(ring.deltas, nullptr);
    EXPECT_EQ(ring.first, GEOCOORD(x0 + 64, y0 - 128));
    EXPECT_EQ(ring.minX, ring.maxX);
    EXPECT_EQ(ring.minY, ring.maxY);
    EXPECT_EQ(ring.minX, x0 + 64);
    const SAREACONT& line = desc.pItems[1].line;
    EXPECT_FALSE(desc.pItems[1].isPoly);
    ASSERT_EQ(line.m, 2);
    EXPECT_EQ(line.deltas[0], GEOCOORD(-64, 64));
    EXPECT_EQ(line.first, GEOCOORD(x0 + 64, y0));
    EXPECT_EQ(line.minX, x0);
    EXPECT_EQ(line.maxY, y0 + 64);
}

TEST(SAREADESC, PointsLeavingThePositionRangeAreRefused)
{
    BITWRITER w;
    Head(w, 1, 1u << 25, 0); // the origin is the westmost position
    w.WriteBits(0, 2).WriteBits(0, 2).WriteBits(0, 1);
    WriteVar(w, 2, 2, 2);
    w.WriteBits(0, 4).WriteBits(0, 4);
    w.WriteBits(1, 1);
    WriteVar(w, 0, 4, 4); // one step west of it
    w.WriteBits(0, 1);
    WriteVar(w, 0, 4, 4);
    MAPBYTES bytes = BytesOf(w);
    SAREADESC desc;
    EXPECT_FALSE(ReadDesc(bytes, &desc));
}

TEST(SAREADESC, CutRecordsAndImpossibleCountsAreRefused)
{
    BITWRITER w;
    Head(w, 1, 0, 0);
    w.WriteBits(0, 2).WriteBits(0, 2).WriteBits(1, 1);
    WriteVar(w, 1000, 2, 2); // rings the rest cannot hold
    MAPBYTES bytes = BytesOf(w);
    SAREADESC desc;
    EXPECT_FALSE(ReadDesc(bytes, &desc));

    BITWRITER big;
    Head(big, 3, 0, 0);
    MAPBYTES cut = BytesOf(big); // three items announced, none stored
    SAREADESC none;
    EXPECT_FALSE(ReadDesc(cut, &none));
}

TEST(SAREADESCDEATH, RingWithoutPointsIsABrokenInvariant)
{
    BITWRITER w;
    Head(w, 1, 0, 0);
    w.WriteBits(0, 2).WriteBits(0, 2).WriteBits(1, 1);
    WriteVar(w, 1, 2, 2);
    WriteVar(w, 0, 2, 2); // m = 0
    for (int i = 0; i < 4; i++)
        w.WriteInt(0);
    MAPBYTES bytes = BytesOf(w);
    SAREADESC desc;
    EXPECT_DEATH(ReadDesc(bytes, &desc), "m>0");
}
