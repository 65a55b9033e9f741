/*
 * Tests a track from its points in memory to its database row and back. Points gather in blocks of
 * 500, BuildHeader and ReadHeader turn the descriptive fields into a byte blob and back, and
 * Store, StoreHeader, LoadPoints and LoadStoredTracks work with the rows of TRACKS_V1. Expected
 * bytes come from separate writer helpers, so a mistake made alike in the track's reader and
 * writer does not cancel out.
 */
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/tracking/tracklist.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/maptracks.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/tracking/tracktesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace trackrecord_test
{

// 2006-05-09 12:00:00 UTC.
const uint32_t T0 = 1147176000u;

// Gives two upper-case digits per byte, the same form as SQLite's hex(), so the result can also be
// compared with a queried column.
std::string Hex(const std::vector<uint8_t>& a)
{
    std::string s;
    char sz[3];
    for (uint8_t b : a) {
        snprintf(sz, sizeof(sz), "%02X", b);
        s += sz;
    }
    return s;
}

std::vector<uint8_t> HeaderOf(const SQLRECORD& r)
{
    return std::vector<uint8_t>(r.pHeader, r.pHeader + r.nHeaderLength);
}

// A row record holding a header blob, as a select gives it.
void Fill(SQLRECORD& r, const std::vector<uint8_t>& aHeader, int nF1, int nF2, int nRowId)
{
    // An empty vector goes in as null with length 0, since data() of an empty vector need not
    // point at anything.
    r.SetHeader(aHeader.empty() ? nullptr : aHeader.data(), int(aHeader.size()));
    r.nF1 = nF1;
    r.nF2 = nF2;
    r.nRowId = nRowId;
}

// The capacity is 100 blocks of 500 points. A refused point returns 0 and leaves the count alone,
// and GetPoint has to find the right block for an index on either side of a boundary.
TEST(TRACKRECORD, PointsFillBlocksOf500AndAFullTrackRefusesMore)
{
    TRACKRECORD track(nullptr);
    EXPECT_EQ(track.AddPoint(10, 20, 0, 0), 0) << "time 0 is no time";
    EXPECT_EQ(track.GetPointCount(), 0);
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(track.AddPoint(i, -i, T0 + uint32_t(i), 0), 1);
    EXPECT_EQ(track.GetBlockCount(), 1);
    // Longitude 7 instead of 500 marks this point, so GetPoint(500) below proves that the start of
    // the second block was read.
    ASSERT_EQ(track.AddPoint(7, 8, T0 + 500, 0), 1);
    EXPECT_EQ(track.GetBlockCount(), 2) << "point 501 opens the second block";
    EXPECT_EQ(track.GetBlock(1)->nPointCount, 1);
    for (int i = 501; i < TRACK_MAX_POINTS; i++)
        ASSERT_EQ(track.AddPoint(i, i, T0 + uint32_t(i), 0), 1);
    EXPECT_EQ(track.GetPointCount(), 50000);
    EXPECT_EQ(track.GetBlockCount(), 100);
    EXPECT_EQ(track.AddPoint(1, 1, T0 + 60000, 0), 0) << "point 50,001";
    EXPECT_EQ(track.GetPointCount(), 50000);

    TRACKPOINT p;
    ASSERT_EQ(track.GetPoint(500, &p), 1);
    EXPECT_EQ(p.nTime, T0 + 500);
    EXPECT_EQ(p.nLongitude, 7);
    ASSERT_EQ(track.GetPoint(49999, &p), 1);
    EXPECT_EQ(p.nLongitude, 49999);
    EXPECT_EQ(track.GetPoint(50000, &p), 0);
    EXPECT_EQ(track.GetPoint(-1, &p), 0);
}

// Each header is checked against the separate writer's bytes and then by reading it back into a
// new track. The names have 0 to 6 characters of two bytes each, so an odd count puts the words
// behind the name off a 4-byte boundary: with one character the spare flag starts at 24 + 2 = 26.
TEST(TRACKRECORD, AHeaderReadsBackWhateverTheNameLength)
{
    struct CASE {
        std::u16string sName;
        int nSpare;
    } aCases[] = {
        {u"", 0}, {u"A", 1}, {u"Ab", 1}, {u"Tour", 0}, {u"Odd\u00e9n", 1}, {u"x/y:z\u4e2d", 0},
    };
    for (const CASE& c : aCases) {
        TRACKRECORD track(nullptr);
        track.SetName(c.sName.empty() ? nullptr : c.sName.c_str());
        track.nSpareFlag = c.nSpare;
        track.nKind = 1234;
        track.SetColor(3); // shown 3, colour index 2
        track.bDeleted = 1;
        for (int i = 0; i < 7; i++)
            track.AddPoint(100 * i, 50 * i, T0 + uint32_t(i), 0);
        SQLRECORD rec;
        // The time passed through this pointer ends up in F2. With null, F2 is the track's
        // modified time instead, as the version 666 test shows.
        DWORD nFirst = T0;
        int nLength = track.BuildHeader(&rec, &nFirst);

        // The layout byte for byte, from our own writer.
        TRACKWRITERHEADER h;
        h.nKind = 1234;
        h.nColorIndex = 2;
        h.nShown = 3;
        h.bDeleted = 1;
        h.sName = c.sName;
        h.nSpareFlag = c.nSpare;
        h.nPointsSize = 7 * 12;
        std::vector<uint8_t> aExpected = TrackHeaderBytes(h);
        EXPECT_EQ(nLength, int(aExpected.size()));
        EXPECT_EQ(Hex(HeaderOf(rec)), Hex(aExpected)) << c.sName.size() << " characters";
        // The spare flag follows the name without realignment.
        size_t nSpareAt = 24 + 2 * c.sName.size();
        EXPECT_EQ(rec.pHeader[nSpareAt], c.nSpare);
        EXPECT_EQ(rec.nF1, track.nCreated);
        EXPECT_EQ(rec.nF2, int(T0));
        EXPECT_EQ(rec.aReserved[0], c.nSpare);
        EXPECT_EQ(rec.aReserved[1], 7 * 12);
        EXPECT_EQ(rec.aReserved[2], 0);

        // The row id is not part of the blob, so it is set by hand here; ReadHeader takes it over
        // as nDBId.
        rec.nRowId = 42;
        TRACKRECORD back(nullptr);
        ASSERT_EQ(back.ReadHeader(&rec), 1);
        EXPECT_EQ(back.nDBId, 42);
        EXPECT_EQ(back.nVersion, 667);
        EXPECT_EQ(back.nKind, 1234);
        EXPECT_EQ(back.nColorIndex, 2);
        EXPECT_EQ(back.nShown, 3);
        EXPECT_EQ(back.bDeleted, 1);
        // An empty name may come back as null or as an empty string; both pass.
        EXPECT_EQ(std::u16string(back.pName ? back.pName : u""), c.sName);
        EXPECT_EQ(back.nSpareFlag, c.nSpare);
        EXPECT_EQ(back.nPointsSize, 7 * 12);
        EXPECT_EQ(back.nCreated, rec.nF1);
        EXPECT_EQ(back.nModified, rec.nF2);
    }
}

// F1 changes its meaning between the versions: a 666 row keeps the colour there, a 667 row the
// creation time. Reading leaves nVersion at 666 and BuildHeader is what raises it, so an old track
// converts when its header is next built.
TEST(TRACKRECORD, AVersion666HeaderGetsAFreshStampAndIsWrittenAs667)
{
    TRACKWRITERHEADER h;
    h.nVersion = 666;
    h.nKind = 555;
    h.sName = u"Old";
    SQLRECORD rec;
    Fill(rec, TrackHeaderBytes(h), 2, 1000, 9);
    int32_t nBefore = DATETIME::Now().GetTime();
    TRACKRECORD track(nullptr);
    ASSERT_EQ(track.ReadHeader(&rec), 1);
    EXPECT_EQ(track.nVersion, 666);
    EXPECT_EQ(track.nKind, 555);
    EXPECT_EQ(track.nColorIndex, 2) << "colour and shown come from F1";
    EXPECT_EQ(track.nShown, 2);
    EXPECT_EQ(track.bDeleted, 0);
    EXPECT_EQ(std::u16string(track.pName), u"Old");
    EXPECT_GE(track.nCreated, nBefore) << "a fresh created stamp, not F1";
    EXPECT_LE(track.nCreated, DATETIME::Now().GetTime() + 1);

    SQLRECORD out;
    track.BuildHeader(&out, nullptr);
    EXPECT_EQ(track.nVersion, 667);
    ASSERT_GE(out.nHeaderLength, 4);
    EXPECT_EQ(out.pHeader[0] | out.pHeader[1] << 8, 667);
    EXPECT_EQ(out.nF1, track.nCreated);
    EXPECT_EQ(out.nF2, track.nModified);
}

// A refused header leaves the track as it was, which each case checks by the id, the name and the
// colour index. ReadHeader therefore must not change any of them before the version and the name
// length have been checked.
TEST(TRACKRECORD, AHeaderOfAnotherVersionOrWithANameRunningPastItsEndIsRefused)
{
    // A name length of -1 makes the writer use the real length of the name; another value goes
    // into the header as given.
    auto Bytes = [](int nVersion, const char16_t* pName, int64_t nNameLength) {
        TRACKWRITERHEADER h;
        h.nVersion = nVersion;
        h.sName = pName;
        h.nNameLength = nNameLength;
        return TrackHeaderBytes(h);
    };
    std::vector<uint8_t> aCut = Bytes(667, u"Name", -1);
    aCut.resize(24 + 5); // the name's last character cut in half
    // The length 2^32-1 tests the arithmetic of the bounds check: doubled to bytes in 32 bits it
    // becomes 2^32-2, and adding the offset 24 wraps to 22, which would seem to lie inside the
    // blob. The bytes 9B 02 are 667, so the version-only case gets past the version and fails on
    // the length.
    struct CASE {
        const char* szWhat;
        std::vector<uint8_t> aHeader;
    } aCases[] = {
        {"version 668", Bytes(668, u"a", -1)},
        {"version 0", Bytes(0, u"", -1)},
        {"name length past the end", Bytes(667, u"ab", 9)},
        {"name length 2^32-1", Bytes(667, u"ab", 0xFFFFFFFF)},
        {"666 name length past the end", Bytes(666, u"ab", 9)},
        {"cut in the name", aCut},
        {"only the version", std::vector<uint8_t>{0x9B, 0x02, 0, 0}},
        {"empty", {}},
    };
    for (const CASE& c : aCases) {
        SQLRECORD rec;
        Fill(rec, c.aHeader, 5, 6, 7);
        TRACKRECORD track(nullptr);
        track.SetName(u"Kept");
        EXPECT_EQ(track.ReadHeader(&rec), 0) << c.szWhat;
        EXPECT_EQ(track.nDBId, -1) << c.szWhat;
        EXPECT_EQ(std::u16string(track.pName), u"Kept") << c.szWhat;
        EXPECT_EQ(track.nColorIndex, 1) << c.szWhat;
    }
    TRACKRECORD track(nullptr);
    EXPECT_EQ(track.ReadHeader(nullptr), 0);
}

// A bad spare flag does not cost the whole track: ReadHeader still returns 1 but sets the flag and
// the points size behind it to 0. The cleared values also go into the record's aReserved, so the
// track and its record agree.
TEST(TRACKRECORD, ASpareFlagOtherThan0Or1ClearsItAndThePointsSize)
{
    struct CASE {
        int nSpare, nExpectedSpare, nExpectedSize;
    } aCases[] = {{0, 0, 120}, {1, 1, 120}, {2, 0, 0}, {-1, 0, 0}};
    for (const CASE& c : aCases) {
        TRACKWRITERHEADER h;
        h.sName = u"abc";
        h.nSpareFlag = c.nSpare;
        h.nPointsSize = 120;
        SQLRECORD rec;
        Fill(rec, TrackHeaderBytes(h), 1, 2, 3);
        TRACKRECORD track(nullptr);
        ASSERT_EQ(track.ReadHeader(&rec), 1);
        EXPECT_EQ(track.nSpareFlag, c.nExpectedSpare) << c.nSpare;
        EXPECT_EQ(track.nPointsSize, c.nExpectedSize) << c.nSpare;
        EXPECT_EQ(rec.aReserved[0], c.nExpectedSpare);
        EXPECT_EQ(rec.aReserved[1], c.nExpectedSize);
    }
    // A header that ends with the name (as some writers leave it) reads with both at 0.
    std::vector<uint8_t> aShort = TrackHeaderBytes(TRACKWRITERHEADER{});
    aShort.resize(24);
    SQLRECORD rec;
    Fill(rec, aShort, 1, 2, 3);
    TRACKRECORD track(nullptr);
    ASSERT_EQ(track.ReadHeader(&rec), 1);
    EXPECT_EQ(track.nSpareFlag, 0);
    EXPECT_EQ(track.nPointsSize, 0);
}

// Index 0 means hidden, which leaves 1 to 3 as the colours of a four-entry strip. CycleColor
// starts from nColorIndex for a shown track and from 0 for a hidden one, adds the step and wraps:
// 3 + 1 becomes 0, and 0 - 1 becomes 3. Landing on 0 hides the track but keeps and returns the
// colour it had.
TEST(TRACKRECORD, ColoursCycleThroughTheListAndIndex0HidesTheTrack)
{
    ASSERT_EQ(TrackColorCount(), 4); // the program's own strip without a profile
    struct CASE {
        int nShown, nIndex, nStep;
        int nExpectedShown, nExpectedIndex;
    } aCases[] = {
        {1, 3, +1, 0, 3}, // from the last colour to index 0: hidden, colour kept
        {1, 1, +1, 1, 2}, {1, 2, -1, 1, 1}, {1, 1, -1, 0, 1}, // onto index 0 backwards
        {0, 2, +1, 1, 1},                                     // a hidden track starts from index 0
        {0, 2, -1, 1, 3},                                     // and -1 wraps to the last colour
        {0, 0, +1, 1, 1},
    };
    for (const CASE& c : aCases) {
        TRACKRECORD track(nullptr);
        track.nShown = c.nShown;
        track.nColorIndex = c.nIndex;
        EXPECT_EQ(track.CycleColor(c.nStep), c.nExpectedIndex)
            << c.nShown << " " << c.nIndex << " " << c.nStep;
        EXPECT_EQ(track.nShown > 0, c.nExpectedShown > 0);
        EXPECT_EQ(track.nColorIndex, c.nExpectedIndex);
    }
    // Hidden with index 0 and stepping onto 0 again restores colour 1.
    TRACKRECORD track(nullptr);
    track.nShown = 1;
    track.nColorIndex = 0;
    EXPECT_EQ(track.CycleColor(-1), 3);

    TRACKRECORD t2(nullptr);
    // SetColor takes the shown value, which is one more than the colour index, so 3 selects index
    // 2. A 0 hides the track and keeps index 2, and ToggleShown then brings nShown back as 1, not
    // as the earlier 3.
    EXPECT_EQ(t2.SetColor(3), 2);
    EXPECT_EQ(t2.nShown, 3);
    EXPECT_EQ(t2.SetColor(0), 2);
    EXPECT_EQ(t2.nShown, 0);
    t2.ToggleShown();
    EXPECT_EQ(t2.nShown, 1);
    t2.Activate(0);
    EXPECT_EQ(t2.nShown, 0);
}

// The top left corner has the least longitude and the greatest latitude, the bottom right the
// opposite. The extremes lie in different blocks, -5000 and 300 in the second, 9000 and -8000 in
// the third, so the bounds of a single block cannot pass.
TEST(TRACKRECORD, BoundsCoverEveryBlock)
{
    TRACKRECORD track(nullptr);
    GEOCOORD tl, br;
    EXPECT_EQ(track.GetBounds(&tl, &br), 0);
    // The first block stays near the origin; the later ones reach further each way.
    for (int i = 0; i < 500; i++)
        track.AddPoint(i % 10, -(i % 7), T0 + uint32_t(i), 0);
    track.AddPoint(-5000, 300, T0 + 600, 0);
    for (int i = 0; i < 499; i++)
        track.AddPoint(20, 20, T0 + 700 + uint32_t(i), 0);
    track.AddPoint(9000, -8000, T0 + 2000, 0); // the third block
    ASSERT_EQ(track.GetBlockCount(), 3);
    ASSERT_EQ(track.GetBounds(&tl, &br), 1);
    EXPECT_EQ(tl, GEOCOORD(-5000, 300));
    EXPECT_EQ(br, GEOCOORD(9000, -8000));
    // The second block holds latitudes 300 and 20 only. Bounds that started at 0 instead of at the
    // block's first point would give nMinY 0 here.
    const RECTBOUNDS& b = track.GetBlock(1)->bounds;
    EXPECT_EQ(b.nMinX, -5000);
    EXPECT_EQ(b.nMaxY, 300);
    EXPECT_EQ(b.nMaxX, 20);
    EXPECT_EQ(b.nMinY, 20);
}

// The length is the sum of the steps between neighbouring points. A step due north is equally long
// at each latitude tried, the equator, about 47.7 degrees north and about 35.8 south, so one
// offset serves all cases.
TEST(TRACKRECORD, StatisticsSumTheStepsInMetres)
{
    ZQInitMathTables();
    TRACKRECORD track(nullptr);
    DWORD nStart = 0, nEnd = 0;
    int nLength = -1;
    EXPECT_EQ(track.GetStatistics(&nStart, &nEnd, &nLength), 0);
    // 100 m due north: 100 / (10,000,000 / 90) degrees in 2^-23 degree units.
    const double fUnits = 100.0 / (10000000.0 / 90.0) * 8388608.0;
    struct CASE {
        int32_t x, y;
        int nPoints;
        double fTolerance; // metres
    } aCases[] = {{0, 0, 2, 1},
                  {1000000, 400000000, 11, 1},
                  {-50000000, -300000000, 11, 1},
                  // Whole centimetres per step: a long track comes out a little short.
                  {0, 0, 1201, 120000 * 0.0005}};
    for (const CASE& c : aCases) {
        TRACKRECORD t(nullptr);
        // One step is about 7549.7 units. Multiplying by i before rounding keeps each point within
        // half a unit of its place, where adding up rounded steps would let the error grow.
        for (int i = 0; i < c.nPoints; i++)
            t.AddPoint(c.x, c.y + int32_t(fUnits * i + 0.5), T0 + 5 * uint32_t(i), 0);
        ASSERT_EQ(t.GetStatistics(&nStart, &nEnd, &nLength), 1);
        EXPECT_EQ(nStart, T0);
        EXPECT_EQ(nEnd, T0 + 5 * uint32_t(c.nPoints - 1));
        EXPECT_NEAR(nLength, 100 * (c.nPoints - 1), c.fTolerance) << c.nPoints << " points";
    }
    TRACKRECORD one(nullptr);
    one.AddPoint(5, 5, T0, 0);
    ASSERT_EQ(one.GetStatistics(&nStart, &nEnd, &nLength), 1);
    EXPECT_EQ(nEnd, T0);
    EXPECT_EQ(nLength, 0);
}

// The map view gives one MAPTRACK per track of the list. After each change the test calls
// MapViewGetTrack again and reads through the pointer it already holds, so the record has to be
// refreshed in place and must not move.
TEST(TRACKRECORD, TheMapViewsRecordFollowsTheTrack)
{
    listof<TRACKRECORD> lTracks;
    TRACKRECORD* pTrack = new TRACKRECORD(nullptr);
    lTracks.Add(pTrack);
    EXPECT_EQ(MapViewGetTrackCount(), 0);
    TrackListShowOnMap(&lTracks);
    ASSERT_EQ(MapViewGetTrackCount(), 1);
    const MAPTRACK* pMap = MapViewGetTrack(0);
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->nRowId, -1);
    EXPECT_EQ(pMap->nPointCount, 0);
    EXPECT_EQ(pMap->color_id, 0);
    EXPECT_EQ(MapViewGetTrack(1), nullptr);

    for (int i = 0; i < 501; i++)
        pTrack->AddPoint(10 + i, 20 - i, T0 + uint32_t(i), 0);
    pTrack->SetColor(2);
    // The record is read through the same pointer the frame kept.
    EXPECT_EQ(MapViewGetTrack(0), pMap);
    EXPECT_EQ(pMap->nPointCount, 501);
    EXPECT_EQ(pMap->nBlockCount, 2);
    EXPECT_EQ(pMap->bVisible, 1);
    // color_id carries the shown value and is 0 for a hidden track; nColorIndex is one less than
    // the value given to SetColor.
    EXPECT_EQ(pMap->color_id, 2);
    EXPECT_EQ(pMap->nColorIndex, 1);
    EXPECT_EQ(pMap->pBlocks[0].nPointCount, 500);
    EXPECT_EQ(pMap->pBlocks[1].nPointCount, 1);
    EXPECT_EQ(pMap->pBlocks[1].pPoints[0].nLongitude, 510);
    const GRECT& rc = pMap->pBlocks[0].rcBounds;
    // Block 0 holds i = 0 to 499, so longitudes run from 10 to 509 and latitudes from 20 down to
    // 20 - 499 = -479. Top is the larger number because latitude grows northwards.
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.right, 509);
    EXPECT_EQ(rc.top, 20);
    EXPECT_EQ(rc.bottom, -479);
    pTrack->Activate(0);
    MapViewGetTrack(0);
    EXPECT_EQ(pMap->color_id, 0);
    EXPECT_EQ(pMap->bVisible, 0);

    // The list is local to this test, so the map view has to let go of it before the test ends.
    TrackListShowOnMap(nullptr);
    EXPECT_EQ(MapViewGetTrackCount(), 0);
}

// Store writes the header and the points into one row and puts the new row id into both the track
// and the record. The row is then fetched as text through SQL, which checks the bytes without the
// track's own reader.
TEST(TRACKRECORD, AStoredRowHoldsTheHeaderAndTwelveBytesPerPoint)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    track.SetName(u"Abc"); // odd: the words after the name are not aligned
    track.nSpareFlag = 1;
    track.SetColor(2);
    std::vector<TRACKWRITERPOINT> aPoints = TrackRun(8388608, -4194304, 77, -33, T0, 1, 3);
    ASSERT_EQ(TrackFolders::AddRun(track, aPoints, 0), 3);
    SQLRECORD rec;
    ASSERT_EQ(track.Store(&rec), 1);
    EXPECT_GE(track.nDBId, 0);
    EXPECT_EQ(rec.nRowId, track.nDBId);

    std::string sRow = f.Sqlite3Tool("SELECT ID, F1, F2, length(HDR), hex(HDR), length(DATA), "
                                     "hex(DATA) FROM TRACKS_V1");
    // The header's offsets: 0 version, 4 kind, 8 colour, 12 shown, 16 deleted, 20 name
    // length, 24 the name, 24 + 2n spare flag, 28 + 2n points size, 32 + 2n zero.
    std::string sHeader = "9B020000"     // 667
                          "E7030000"     // 999
                          "01000000"     // colour index 1
                          "02000000"     // shown 2
                          "00000000"     // not deleted
                          "03000000"     // 3 characters
                          "410062006300" // "Abc"
                          "01000000"     // spare flag
                          "24000000"     // 36 bytes of points
                          "00000000";
    std::string sData = Hex(TrackPointBytes(aPoints));
    // F2 of a newly stored track is the time of its first point, not the time of storing. The hex
    // text has two digits per byte, hence half its size for length(HDR).
    EXPECT_EQ(sRow, std::to_string(track.nDBId) + "|" + std::to_string(track.nCreated) + "|" +
                        std::to_string(T0) + "|" + std::to_string(sHeader.size() / 2) + "|" +
                        sHeader + "|36|" + sData);
    EXPECT_EQ(TrackFolders::aTrace.size(), 1u);
    EXPECT_EQ(TrackFolders::aTrace.empty() ? "" : TrackFolders::aTrace[0],
              "Store records track len=36 bytes (Abc)");

    // The header alone is rewritten later: F2 becomes the time of the change.
    track.nModified = 1234567;
    track.nShown = 0;
    SQLRECORD again;
    track.nModified = 1234567;
    ASSERT_EQ(track.StoreHeader(&again), 1);
    // substr counts from 1 and a byte takes two digits, so digits 25 to 32 are bytes 12 to 15, the
    // shown word. The length of 36 shows that the points outlive a rewrite of the header.
    EXPECT_EQ(f.Sqlite3Tool("SELECT F2, substr(hex(HDR), 25, 8), length(DATA) FROM TRACKS_V1"),
              "1234567|00000000|36");
}

// Store itself fills in the missing name, so the text is read from the track afterwards.
TEST(TRACKRECORD, AStoredTrackWithoutANameIsNamedByItsFirstPoint)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    TrackFolders::AddRun(track, TrackRun(0, 0, 1, 1, T0, 1, 2), 0);
    SQLRECORD rec;
    ASSERT_EQ(track.Store(&rec), 1);
    ASSERT_NE(track.pName, nullptr);
    std::u16string sName = track.pName;
    EXPECT_EQ(sName.rfind(u"Track saved at ", 0), 0u);
    // The date and time of the first point in the user's form (year first without settings).
    DATETIME when{int32_t(T0)};
    char16_t szDate[DATE_TEXT_CHARS];
    FormatDate(when.GetYear(), when.GetMonth(), when.GetDay(), szDate);
    EXPECT_NE(sName.find(szDate), std::u16string::npos);
}

// Six rows go in and two tracks come out; the deleted row has a readable header and is left out
// all the same. The header list runs parallel to the track list, so entries with the same index
// belong to the same row.
TEST(TRACKRECORD, LoadingSkipsRowsThatCannotBeReadAndLeavesThemInTheTable)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    sqlite3* pDb = theUserDB.GetConnection();
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(100, 200, 3, 4, T0, 1, 5);
    // The six rows share these valid points, so only the header decides what becomes of a row.
    std::vector<uint8_t> aData = TrackPointBytes(aRun);
    auto Header = [](int nVersion, int nShown, int bDeleted, int64_t nNameLength) {
        TRACKWRITERHEADER h;
        h.nVersion = nVersion;
        h.nShown = nShown;
        h.bDeleted = bDeleted;
        h.sName = u"Row";
        h.nNameLength = nNameLength;
        return TrackHeaderBytes(h);
    };
    int nShown = WriteTrackRow(pDb, 10, 11, Header(667, 1, 0, -1), &aData);
    int nHidden = WriteTrackRow(pDb, 12, 13, Header(667, 0, 0, -1), &aData);
    WriteTrackRow(pDb, 14, 15, Header(667, 1, 1, -1), &aData);   // deleted
    WriteTrackRow(pDb, 16, 17, Header(668, 1, 0, -1), &aData);   // another version
    WriteTrackRow(pDb, 18, 19, Header(667, 1, 0, 9999), &aData); // name past the end
    WriteTrackRow(pDb, 20, 21, std::vector<uint8_t>{}, &aData);  // no header at all
    std::vector<std::string> aDebug;
    // The hook lambda captures nothing and reaches the local vector through this static pointer.
    // The assignment below is separate because a static initialiser runs only once, while the
    // vector is new on each run of the test.
    static std::vector<std::string>* pDebug = nullptr;
    pDebug = &aDebug;
    ZQOSSetTraceHook([](const char16_t* pText) {
        std::string s;
        for (; *pText; pText++)
            s += char(*pText);
        pDebug->push_back(s);
    });

    listof<TRACKRECORD> lTracks;
    listof<SQLRECORD> lHeaders;
    EXPECT_EQ(LoadStoredTracks(lTracks, lHeaders, nullptr), 3);
    // Removed before the hidden track is shown below, so only messages of the load itself are
    // counted.
    ZQOSSetTraceHook(nullptr);
    ASSERT_EQ(lTracks.GetCount(), 2);
    ASSERT_EQ(lHeaders.GetCount(), 2);
    EXPECT_EQ(lTracks[0]->nDBId, nShown);
    EXPECT_EQ(lHeaders[0]->nRowId, nShown);
    EXPECT_EQ(lTracks[0]->bLoaded, 1);
    EXPECT_EQ(lTracks[0]->GetPointCount(), 5);
    EXPECT_EQ(lTracks[1]->nDBId, nHidden);
    EXPECT_EQ(lTracks[1]->bLoaded, 0) << "hidden tracks load their points when shown";
    EXPECT_EQ(lTracks[1]->GetPointCount(), 0);
    // Showing the track makes it read its points from its row, so the database must still be open
    // here.
    lTracks[1]->Activate(1);
    EXPECT_EQ(lTracks[1]->GetPointCount(), 5);
    TRACKPOINT p;
    ASSERT_EQ(lTracks[1]->GetPoint(4, &p), 1);
    EXPECT_EQ(p.nTime, aRun[4].nTime);
    EXPECT_EQ(p.nLongitude, aRun[4].nLongitude);
    EXPECT_EQ(p.nLatitude, aRun[4].nLatitude);

    // Three rows have headers that cannot be read, yet only one message may contain the word.
    int nWarnings = 0;
    for (const std::string& s : aDebug)
        nWarnings += s.find("Warning") != std::string::npos;
    EXPECT_EQ(nWarnings, 1) << "one warning per load";
    EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1"), "6") << "every row stays";
}

// Rows from the desktop link's track exchange or a damaged database may hold points beyond the
// poles or the date line: a load refuses them, and the statistics measure what is left. A
// step once around the world is measured without overflowing.
TEST(TRACKRECORD, PointsOutsideTheWorldAreRefusedWhenATrackLoads)
{
    ZQInitMathTables();
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    const int32_t D = 8388608; // one degree
    // Only the first and the last point are valid. At 2^23 units per degree a 32-bit value reaches
    // about 256 degrees either way, so coordinates outside the world fit the type and have to be
    // refused by range.
    const std::vector<TRACKWRITERPOINT> aPoints = {
        {T0, 9 * D, 47 * D},
        {T0 + 1, 9 * D, 91 * D},
        {T0 + 2, 9 * D, -91 * D},
        {T0 + 3, 181 * D, 47 * D},
        {T0 + 4, INT32_MIN, INT32_MAX},
        {T0 + 5, INT32_MAX, INT32_MIN},
        {T0 + 6, 9 * D, 47 * D + D / 100},
    };
    std::vector<uint8_t> aData = TrackPointBytes(aPoints);
    TRACKWRITERHEADER h;
    h.nVersion = 667;
    h.nShown = 1;
    h.sName = u"Poles";
    WriteTrackRow(theUserDB.GetConnection(), 10, 11, TrackHeaderBytes(h), &aData);
    listof<TRACKRECORD> lTracks;
    listof<SQLRECORD> lHeaders;
    LoadStoredTracks(lTracks, lHeaders, nullptr);
    ASSERT_EQ(lTracks.GetCount(), 1);
    EXPECT_EQ(lTracks[0]->GetPointCount(), 2);
    DWORD nStart = 0, nEnd = 0;
    int nLength = -1;
    ASSERT_EQ(lTracks[0]->GetStatistics(&nStart, &nEnd, &nLength), 1);
    // With the five points between them gone, the two that remain form a single step of 10,000,000
    // / 90 / 100 = 1111 metres.
    EXPECT_EQ(nEnd, T0 + 6);
    EXPECT_NEAR(nLength, 1111, 5) << "a hundredth of a degree north";

    TRACKRECORD edges(nullptr);
    // The limits themselves, 180 and 90 degrees, are still accepted.
    EXPECT_EQ(edges.AddPoint(-180 * D, 0, T0, 0), 1);
    EXPECT_EQ(edges.AddPoint(180 * D, 90 * D, T0 + 1, 0), 1);
    EXPECT_EQ(edges.AddPoint(-180 * D, -90 * D, T0 + 2, 0), 1);
    ASSERT_EQ(edges.GetStatistics(&nStart, &nEnd, &nLength), 1);
    // From -180 to 180 degrees is 360 * 8388608 = 3,019,898,880 units, more than the 2,147,483,647
    // a signed 32-bit integer holds. A difference that wrapped would come out far too short, while
    // two steps around the world exceed 40,000 km.
    EXPECT_GT(nLength, 40000000);
}

// 1003 points make two full blocks and one of 3, so loading has to carry on across block
// boundaries. The second track knows only the record that Store filled; ReadHeader takes the row
// id from it, which LoadPoints needs to find the row.
TEST(TRACKRECORD, PointsOfAStoredTrackLoadBackInOrder)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(-7, 9, 11, -13, T0, 2, 1003);
    TrackFolders::AddRun(track, aRun, 0);
    SQLRECORD rec;
    ASSERT_EQ(track.Store(&rec), 1);
    TRACKRECORD back(nullptr);
    ASSERT_EQ(back.ReadHeader(&rec), 1);
    ASSERT_EQ(back.LoadPoints(), 1);
    EXPECT_EQ(back.bLoaded, 1);
    ASSERT_EQ(back.GetPointCount(), 1003);
    EXPECT_EQ(back.GetBlockCount(), 3);
    // Steps of 250 sample the indexes 0, 250, 500, 750 and 1000, among them the first point of
    // each of the three blocks.
    for (int i = 0; i < 1003; i += 250) {
        TRACKPOINT p;
        ASSERT_EQ(back.GetPoint(i, &p), 1);
        EXPECT_EQ(p.nTime, aRun[size_t(i)].nTime);
        EXPECT_EQ(p.nLongitude, aRun[size_t(i)].nLongitude);
        EXPECT_EQ(p.nLatitude, aRun[size_t(i)].nLatitude);
    }
    // A row that is gone cannot be read: the track stays as it was.
    TRACKRECORD gone(nullptr);
    // No header was read into this track, so the id is set by hand to a row that does not exist.
    gone.nDBId = 999;
    EXPECT_EQ(gone.LoadPoints(), 0);
    EXPECT_EQ(gone.bLoaded, 0);
}

} // namespace trackrecord_test
