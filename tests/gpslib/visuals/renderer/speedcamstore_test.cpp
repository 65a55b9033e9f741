// The store of the user's speed cameras: the editor's add, get, update and delete, the rows
// that survive a restart, hostile values and rows, the warning query's distance, bearing and
// direction rules with its alert sequence, and the cells it hands the cache.
#include "gpslib/visuals/renderer/speedcamstore.h"

#include "gpslib/geodb/geosqldb.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

// The globe fits an int32_t at this scale: 180 degrees are 1509949440 units and 90 degrees are
// 754974720, the limits that the refused positions further down overstep by one unit.
constexpr double UNITS = 8388608.0; // map units per degree
constexpr double METRES_PER_DEGREE = 40000000.0 / 360.0;
const int32_t X0 = int32_t(9.5228 * UNITS), Y0 = int32_t(47.1393 * UNITS); // Vaduz

// The map point so many metres east and north of Vaduz.
ZQPOINT Offset(double dEast, double dNorth)
{
    // A degree of longitude shrinks with the cosine of the latitude, about 0.68 here, so the same
    // distance takes more units east than north: 200 m are about 15099 units north but 22200 east.
    const double dCos = std::cos(47.1393 * 3.14159265358979323846 / 180);
    return ZQPOINT(X0 + int32_t(std::lround(dEast / METRES_PER_DEGREE / dCos * UNITS)),
                   Y0 + int32_t(std::lround(dNorth / METRES_PER_DEGREE * UNITS)));
}

SPEEDCAMVEHICLE Vehicle(int nHeading, int nKmh = 50)
{
    // The speed goes in as centimetres per second, cut to a whole number: 50 km/h give 1388 and 72
    // km/h give 2000.
    return SPEEDCAMVEHICLE{X0, Y0, int32_t(nKmh / 3.6 * 100), nHeading, 1};
}

class SPEEDCAMSTORETEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program folder is a setting of the whole process, so the old one is kept for
        // TearDown to put back. A failed ASSERT here skips the test's body, but TearDown still
        // runs.
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(ZQMakeTempDir("speedcamstore").c_str());
        ASSERT_EQ(db.Open(u"cams.db"), 0);
    }
    void TearDown() override
    {
        db.Close();
        ZQSetProgramFolder(sOldFolder.c_str());
    }
    // The program ends and starts again: a new connection and a new store.
    std::unique_ptr<SPEEDCAMSTORE> Restart()
    {
        // The same db member is closed and opened again under the same name, so the new store can
        // know the cameras only from their rows.
        EXPECT_EQ(db.Close(), 0);
        EXPECT_EQ(db.Open(u"cams.db"), 0);
        return std::unique_ptr<SPEEDCAMSTORE>(new SPEEDCAMSTORE(&db));
    }
    // The alert type of one query, 0 for none.
    static int Alert(SPEEDCAMSTORE& store, const SPEEDCAMVEHICLE& v)
    {
        // The caller owns what Query returns. The call is no plain read: each query moves the
        // store's alert sequence on, so two calls in a row with the same vehicle can give
        // different numbers.
        std::unique_ptr<SPEEDCAMWARNING> p(store.Query(&v));
        return p ? p->nAlertType : 0;
    }

    GEOSQLDB db;
    std::string sOldFolder;
};

TEST_F(SPEEDCAMSTORETEST, AddedCamerasAreReadChangedAndDeletedAtTheirPosition)
{
    SPEEDCAMSTORE store(&db);
    EXPECT_EQ(store.Get(X0, Y0), nullptr);
    // The arguments after the position are type, value, heading and direction kind, in the order
    // of the four checks below.
    ASSERT_EQ(store.Add(X0, Y0, 2, 50, 90, 1), 1);
    std::unique_ptr<SPEEDCAMPARAMS> p(store.Get(X0, Y0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nType, 2);
    EXPECT_EQ(p->nValue, 50);
    EXPECT_EQ(p->nHeading, 90);
    EXPECT_EQ(p->nDirKind, 1);
    EXPECT_EQ(store.Get(X0 + 1, Y0), nullptr) << "a camera is found at its exact position";
    // A second add at the same place changes the camera instead of doubling it.
    ASSERT_EQ(store.Add(X0, Y0, 1, 80, 10, 0), 1);
    EXPECT_EQ(store.Cameras().size(), 1u);
    ASSERT_EQ(store.Update(X0, Y0, 0, 30, 180, 2), 1);
    // Get hands over an object that the caller deletes, so the camera is fetched anew after the
    // update and reset frees the earlier one.
    p.reset(store.Get(X0, Y0));
    EXPECT_EQ(p->nType, 0);
    EXPECT_EQ(p->nValue, 30);
    EXPECT_EQ(p->nHeading, 180);
    EXPECT_EQ(p->nDirKind, 2);
    EXPECT_EQ(store.Update(X0 + 5, Y0, 0, 30, 180, 2), 0) << "no camera there";
    EXPECT_EQ(store.Delete(X0 + 5, Y0), 0);
    EXPECT_EQ(store.Delete(X0, Y0), 1);
    EXPECT_EQ(store.Get(X0, Y0), nullptr);
    EXPECT_TRUE(store.Cameras().empty());
}

TEST_F(SPEEDCAMSTORETEST, CamerasSurviveARestartWithTheirLastValues)
{
    {
        // The inner scope ends this store before the restart. By then one camera is as added, one
        // was changed after its add and one is deleted, so each kind of write has to have reached
        // the table.
        SPEEDCAMSTORE store(&db);
        store.Add(X0, Y0, 1, 50, 45, 0);
        store.Add(X0 + 1000, Y0, 2, 70, 90, 1);
        store.Add(X0 + 2000, Y0, 3, 100, 270, 2);
        store.Update(X0 + 1000, Y0, 0, 60, 100, 0);
        store.Delete(X0 + 2000, Y0);
    }
    std::unique_ptr<SPEEDCAMSTORE> p = Restart();
    ASSERT_EQ(p->Cameras().size(), 2u);
    std::unique_ptr<SPEEDCAMPARAMS> a(p->Get(X0, Y0)), b(p->Get(X0 + 1000, Y0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->nType, 1);
    EXPECT_EQ(a->nValue, 50);
    EXPECT_EQ(a->nHeading, 45);
    EXPECT_EQ(b->nType, 0);
    EXPECT_EQ(b->nValue, 60);
    EXPECT_EQ(b->nHeading, 100);
    EXPECT_EQ(p->Get(X0 + 2000, Y0), nullptr);
    // Changes after the restart reach the same rows.
    p->Delete(X0, Y0);
    // Restart runs before the assignment destroys the old store, so that store still exists while
    // the database is closed and opened again. One camera is left of the two.
    p = Restart();
    EXPECT_EQ(p->Cameras().size(), 1u);
}

TEST_F(SPEEDCAMSTORETEST, HostileValuesAreKeptWithinTheirRanges)
{
    SPEEDCAMSTORE store(&db);
    const struct {
        // The first four values go into Add and the next four are what Get must give back. A kind,
        // limit or mode out of range becomes a fixed value (0, 0 and 2), while an angle is wrapped
        // into 0 to 359: -10 gives 350 and 725 gives 5. INT32_MIN leaves a remainder of -128 by
        // 360, hence 232; it is also the value that cannot be negated in 32 bits.
        int nKind, nLimit, nAngle, nMode;
        int nWantKind, nWantLimit, nWantAngle, nWantMode;
    } aCases[] = {
        {7, 50, 90, 0, 0, 50, 90, 0},     {-1, 50, 90, 0, 0, 50, 90, 0},
        {1, -5, 90, 0, 1, 0, 90, 0},      {1, 999, 90, 0, 1, 0, 90, 0},
        {1, 1 << 30, 90, 0, 1, 0, 90, 0}, {1, 50, -10, 0, 1, 50, 350, 0},
        {1, 50, 725, 0, 1, 50, 5, 0},     {1, 50, INT32_MIN, 0, 1, 50, 232, 0},
        {1, 50, 90, 9, 1, 50, 90, 2},     {1, 50, 90, -1, 1, 50, 90, 2},
    };
    // Each case gets a position of its own, 100 units further east. At one shared position every
    // Add would change the same camera and the count at the end would be 1.
    int32_t x = X0;
    for (const auto& c : aCases) {
        ASSERT_EQ(store.Add(x, Y0, c.nKind, c.nLimit, c.nAngle, c.nMode), 1);
        std::unique_ptr<SPEEDCAMPARAMS> p(store.Get(x, Y0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nType, c.nWantKind) << c.nKind;
        EXPECT_EQ(p->nValue, c.nWantLimit) << c.nLimit;
        EXPECT_EQ(p->nHeading, c.nWantAngle) << c.nAngle;
        EXPECT_EQ(p->nDirKind, c.nWantMode) << c.nMode;
        x += 100;
    }
    // Off the globe: refused.
    EXPECT_EQ(store.Add(0, 754974721, 0, 50, 0, 0), 0);
    // One unit west of -180 degrees; the case before it is one unit north of 90 degrees. The final
    // count shows that a refused camera leaves nothing behind in the store.
    EXPECT_EQ(store.Add(-1509949441, 0, 0, 50, 0, 0), 0);
    EXPECT_EQ(store.Add(INT32_MAX, INT32_MIN, 0, 50, 0, 0), 0);
    EXPECT_EQ(store.Cameras().size(), sizeof aCases / sizeof aCases[0]);
}

TEST_F(SPEEDCAMSTORETEST, RowsThatDoNotReadAsACameraAreSkipped)
{
    {
        // This store writes the one regular row and is gone before the rows below are put into the
        // table directly, past the checks of Add.
        SPEEDCAMSTORE store(&db);
        store.Add(X0, Y0, 1, 50, 45, 0);
    }
    const BYTE aShort[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    BYTE aGood[20] = {1, 0, 0, 0, 2, 0, 0, 0, 50, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0};
    BYTE aOther[20] = {7, 0, 0, 0, 2, 0, 0, 0, 50, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0};
    BYTE aWild[20] = {1,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF,
                      0xFF, 0xFF, 0, 0, 0,    0x80, 0x10, 0,    0,    0};
    ASSERT_EQ(db.Insert(SPEEDCAMSTORE::TABLE, X0 + 10, Y0, nullptr, 0, aShort, 8, nullptr), 0);
    ASSERT_EQ(db.Insert(SPEEDCAMSTORE::TABLE, X0 + 20, Y0, nullptr, 0, aOther, 20, nullptr), 0);
    ASSERT_EQ(db.Insert(SPEEDCAMSTORE::TABLE, X0 + 30, Y0, nullptr, 0, nullptr, 0, nullptr), 0);
    // The same bytes are used for the second row at X0, Y0, so here it is the position alone, far
    // north of 90 degrees, that rules the row out.
    ASSERT_EQ(db.Insert(SPEEDCAMSTORE::TABLE, 0, INT32_MAX, nullptr, 0, aGood, 20, nullptr), 0);
    ASSERT_EQ(db.Insert(SPEEDCAMSTORE::TABLE, X0, Y0, nullptr, 0, aGood, 20, nullptr), 0)
        << "a second row at a camera's place";
    // This row is kept, unlike the others: its values are brought into range on loading, as Add
    // does it, so together with the regular camera two are left.
    ASSERT_EQ(db.Insert(SPEEDCAMSTORE::TABLE, X0 + 40, Y0, nullptr, 0, aWild, 20, nullptr), 0);
    std::unique_ptr<SPEEDCAMSTORE> p = Restart();
    ASSERT_EQ(p->Cameras().size(), 2u);
    std::unique_ptr<SPEEDCAMPARAMS> a(p->Get(X0, Y0)), w(p->Get(X0 + 40, Y0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nType, 1) << "the first row of a place holds";
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->nType, 0);
    EXPECT_EQ(w->nValue, 0);
    EXPECT_GE(w->nHeading, 0);
    EXPECT_LT(w->nHeading, 360);
    EXPECT_EQ(w->nDirKind, 2);
}

TEST_F(SPEEDCAMSTORETEST, WithoutADatabaseTheCamerasLiveUntilTheEnd)
{
    // Neither a database that was never opened nor a null one makes Add fail: the camera is held
    // in memory and the result is still 1.
    GEOSQLDB closed;
    SPEEDCAMSTORE store(&closed);
    EXPECT_EQ(store.Add(X0, Y0, 1, 50, 0, 0), 1);
    EXPECT_NE(std::unique_ptr<SPEEDCAMPARAMS>(store.Get(X0, Y0)), nullptr);
    SPEEDCAMSTORE none(nullptr);
    EXPECT_EQ(none.Add(X0, Y0, 1, 50, 0, 0), 1);
    EXPECT_EQ(none.Delete(X0, Y0), 1);
}

// The vehicle in Vaduz drives north (heading 0) at 50 km/h unless a case says otherwise.
TEST_F(SPEEDCAMSTORETEST, TheQueryWarnsOfACameraAheadWhoseDirectionMatches)
{
    const struct {
        const char* szCase;
        double dEast, dNorth;
        // The first two belong to the camera, the last two to the vehicle. Mode 0 asks for
        // headings within 45 degrees, mode 1 also accepts the opposite direction and mode 2
        // accepts any. Apart from that the camera has to lie ahead: 100 m east and 173 m north is
        // a bearing of 30 degrees and counts, 90 degrees does not. At 14 m ("right at it") the
        // bearing no longer matters.
        int nAngle, nMode, nHeading, nKmh;
        bool bHit;
    } aCases[] = {
        {"ahead, same direction", 0, 200, 0, 0, 0, 50, true},
        {"ahead, heading within 45", 0, 200, 40, 0, 0, 50, true},
        {"ahead, heading 50 off", 0, 200, 50, 0, 0, 50, false},
        {"ahead, opposite traffic", 0, 200, 180, 0, 0, 50, false},
        {"ahead, both directions", 0, 200, 180, 1, 0, 50, true},
        {"ahead, both directions, crossing", 0, 200, 90, 1, 0, 50, false},
        {"ahead, every direction", 0, 200, 90, 2, 0, 50, true},
        {"behind", 0, -200, 0, 0, 0, 50, false},
        {"to the side", 200, 0, 0, 2, 0, 50, false},
        {"30 degrees off the bow", 100, 173, 0, 2, 0, 50, true},
        {"right at it", 10, -10, 0, 0, 0, 50, true},
        {"beyond the range at 50", 0, 500, 0, 0, 0, 50, false},
        {"within the range at 90", 0, 500, 0, 0, 0, 90, true},
        {"never beyond 1000 m", 0, 1100, 0, 2, 0, 250, false},
        {"heading wraps", -100, 100, 320, 0, 315, 50, true},
        {"negative heading", -100, 100, 320, 0, -45, 50, true},
    };
    for (const auto& c : aCases) {
        // A new store for each case keeps the cameras and the alert state of one case out of the
        // next.
        SPEEDCAMSTORE store(nullptr);
        const ZQPOINT at = Offset(c.dEast, c.dNorth);
        store.Add(at.x, at.y, 0, 50, c.nAngle, c.nMode);
        const SPEEDCAMVEHICLE v = Vehicle(c.nHeading, c.nKmh);
        std::unique_ptr<SPEEDCAMWARNING> p(store.Query(&v));
        EXPECT_EQ(p != nullptr, c.bHit) << c.szCase;
    }
}

TEST_F(SPEEDCAMSTORETEST, TheNearestMatchingCameraAnswersWithItsFields)
{
    SPEEDCAMSTORE store(nullptr);
    // The wrong one is the closest but faces the other way, so distance may decide only among
    // cameras whose direction matches. The right answer is added second, so neither the first nor
    // the last one added can pass by chance.
    const ZQPOINT far = Offset(0, 250), near = Offset(0, 120), wrong = Offset(0, 60);
    store.Add(far.x, far.y, 1, 80, 0, 0);
    store.Add(near.x, near.y, 2, 60, 0, 0);
    store.Add(wrong.x, wrong.y, 0, 30, 180, 0); // the other carriageway's
    const SPEEDCAMVEHICLE v = Vehicle(0, 72);   // 20 m/s
    std::unique_ptr<SPEEDCAMWARNING> p(store.Query(&v));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nKind, 2);
    EXPECT_EQ(p->nLimit, 60);
    EXPECT_EQ(p->nSpeed, 2000);
    EXPECT_NEAR(p->nExtra, 120, 1) << "metres to the camera";
    EXPECT_EQ(store.Query(nullptr), nullptr);
}

TEST_F(SPEEDCAMSTORETEST, ACameraIsAnnouncedOnceThenBeepsAndASectionEndIsSaidOnce)
{
    SPEEDCAMSTORE store(nullptr);
    // The section camera is 2000 m off, beyond the 1000 m limit of the query, so the first half of
    // the test sees only the other camera.
    const ZQPOINT cam = Offset(0, 200), section = Offset(0, 2000);
    store.Add(cam.x, cam.y, 0, 50, 0, 0);
    store.Add(section.x, section.y, 3, 80, 0, 0);
    EXPECT_EQ(Alert(store, Vehicle(0)), 1);
    EXPECT_EQ(Alert(store, Vehicle(0)), 2);
    // A query without a match ends the sequence, which is why the same camera starts at 1 again
    // afterwards.
    EXPECT_EQ(Alert(store, Vehicle(180)), 0) << "turned away: nothing";
    EXPECT_EQ(Alert(store, Vehicle(0)), 1) << "met again: announced again";
    store.EndSection();
    EXPECT_EQ(Alert(store, Vehicle(0)), 2) << "no section was open";
    // The section's camera.
    SPEEDCAMVEHICLE v = Vehicle(0);
    // From here the section camera is 150 m ahead and the first camera 1650 m behind, so only the
    // former can answer.
    const ZQPOINT before = Offset(0, 1850);
    v.x = before.x;
    v.y = before.y;
    EXPECT_EQ(Alert(store, v), 3);
    EXPECT_EQ(Alert(store, v), 5);
    // With a section open, this makes the next query answer 4 with the section's limit, once. The
    // query after that starts over with 3, though the vehicle has not moved.
    store.EndSection();
    std::unique_ptr<SPEEDCAMWARNING> p(store.Query(&v));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nAlertType, 4);
    EXPECT_EQ(p->nLimit, 80);
    EXPECT_EQ(Alert(store, v), 3) << "a camera of a new section";
}

TEST_F(SPEEDCAMSTORETEST, TheCacheShowsTheCellsOfTheCamerasInView)
{
    auto* pStore = new SPEEDCAMSTORE(&db);
    SPEEDCAMCACHE cache;
    cache.AddProvider(new SPEEDCAMSTORE(nullptr)); // a first provider: the keys differ
    cache.AddProvider(pStore);
    pStore->Add(X0, Y0, 0, 50, 0, 0);
    pStore->Add(X0 + 100, Y0 + 100, 0, 50, 0, 0);
    // A cell is 65536 units wide, a position shifted right by 16. The first two cameras share a
    // cell despite the 100 units between them, so the view holds three points in two cells.
    pStore->Add(X0 + 3 * 65536, Y0, 0, 50, 0, 0);  // a cell to the east
    pStore->Add(X0 - 40 * 65536, Y0, 0, 50, 0, 0); // far out of view
    listof<SPEEDCAMCELL>* pCells =
        cache.GetCells(X0 - 65536, Y0 + 65536, X0 + 4 * 65536, Y0 - 65536);
    ASSERT_EQ(pCells->GetCount(), 2);
    int nPoints = 0;
    for (int i = 0; i < pCells->GetCount(); i++)
        nPoints += pCells->Get(i)->lPoints.GetCount();
    EXPECT_EQ(nPoints, 3);
    // Y0 >> 16 is 6033 and pStore is provider 1, so the key is 6034. As the first provider it
    // would add 0 and the check would show nothing.
    EXPECT_EQ(pCells->Get(0)->nKeyHigh, DWORD(Y0 >> 16) + 1) << "the provider's index is added";
    // The list from GetCells belongs to the caller.
    delete pCells;
    // A capacity smaller than the cells in view: no more keys than room.
    DWORD aKeys[2];
    // Two cells are in view but the capacity is 1, so the result is the number of keys written,
    // not the number of cells found.
    EXPECT_EQ(pStore->GetCells(X0 - 65536, Y0 + 65536, X0 + 4 * 65536, Y0 - 65536, aKeys, 1), 1);
    EXPECT_EQ(pStore->GetCells(0, 0, 1, 1, aKeys, 1), 0);
}

} // namespace
