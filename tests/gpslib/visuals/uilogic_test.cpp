/*
 * Runs the facade's select, hotspot, history and track calls against a small generated map and a
 * database opened for each test. A select call replaces the single current selection, and the
 * getters then read its name, description, position and item back. From there a selection can be
 * copied into a hotspot slot or added to the history. The track tests go through a list model that
 * the facade also keeps a pointer to. The state, the user database and the stored slots are
 * global, so the fixture sets them up before the facade exists and clears them after it is gone.
 */
#include "gpslib/visuals/uilogic.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/coordtext.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/algorithm/graphtesting.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The facade over a map of one named road (two 1 km segments running east) in a program
// folder with its own user database.
class UILOGIC : public GRAPHTEST
{
protected:
    void SetUp() override
    {
        GRAPHTEST::SetUp();
        ZQSetProgramFolder(sDir.c_str());
        // The database is opened by a bare file name, so the program folder is set first. A failed
        // ASSERT here skips the test body, but TearDown still runs, with pLogic null.
        ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
        theState->CreateHistories();
        int a = g.AddArea(0, 0);
        g.aAreas[size_t(a)].aRoads.resize(1);
        g.aAreas[size_t(a)].aRoads[0].asNames[0] = u"Ring";
        for (int j = 0; j < 3; j++)
            g.AddJunction(a, 1000 * j, 0);
        for (int s = 0; s < 2; s++) {
            RGSEGMENT seg;
            seg.nFrom = s;
            seg.nTo = s + 1;
            // Road numbers in a segment count from one: 1 refers to aRoads[0], the road named
            // Ring.
            seg.nRoad = 1;
            g.AddSegment(seg);
        }
        OpenGraph(g);
        pLogic = new ::UILOGIC;
    }
    void TearDown() override
    {
        // A test may already have deleted the facade and set pLogic to null; deleting null does
        // nothing.
        delete pLogic;
        // The slots outlive the facade, so their entries are released separately; otherwise the
        // next test would start with filled hotspots.
        GeoDBFreeStoredSlots();
        theState->DestroyHistories();
        theUserDB.Close();
        ZQSetProgramFolder("");
        GRAPHTEST::TearDown();
    }
    std::u16string Name()
    {
        // The array starts uninitialised, so this relies on the getter writing a terminator even
        // when nothing is selected; the result is then an empty string.
        char16_t a[512];
        pLogic->GetSelectedName(a, 512);
        return a;
    }
    std::u16string Description()
    {
        char16_t a[1100];
        pLogic->GetSelectedDescription(a, 1100);
        return a;
    }
    // Expected coordinate texts come from FormatPosition itself, so the tests check where the text
    // appears, not how its digits are written.
    static std::u16string PositionText(int32_t x, int32_t y)
    {
        char16_t a[COORD_POSITION_CHARS];
        FormatPosition(GEOCOORD(x, y), a, 3, COORD_POSITION_CHARS);
        return a;
    }

    ROADGRAPH g;
    ::UILOGIC* pLogic = nullptr;
};

TEST_F(UILOGIC, EachSelectStoresItsKindIconNameAndDescription)
{
    GEOCOORD road = g.Position(1);
    int32_t x = road.gpHorizontal, y = road.gpVertical;
    int32_t xFar = x + 8388608, yFar = y; // a degree east: no road within 5 km
    std::u16string sPos = PositionText(x, y), sFar = PositionText(xFar, yFar);

    POIRECORD place;
    place.x = x;
    place.y = y;
    place.pName = WStrDup(u"Vaduz");
    place.pSettlement = WStrDup(u"Vaduz");
    place.pPostcode = WStrDup(u"9490");
    WPOILABEL label;
    label.szName = WStrDup(u"Home");
    label.nX = x;
    label.nY = y;
    label.nIcon = 7;

    struct CASE {
        const char* szWhat;
        // The lambdas capture the locals by reference, so place, label and the coordinates have to
        // stay alive until the loop below has run them.
        std::function<void()> select;
        int nKind, nIcon;
        // The rows that leave the description empty have kinds 1, 6 and 7, so the first-line check
        // in the loop still covers them.
        std::u16string sName, sDescription; // empty description: not checked
    } aCases[] = {
        {"far position", [&] { pLogic->SelectPosition(xFar, yFar); }, 0, 4, u"unnamed",
         u"unnamed\n" + sFar},
        {"coordinates far", [&] { pLogic->SelectCoordinates(xFar, yFar); }, 5, 1, sFar,
         sFar + u"\nunnamed"},
        {"house number", [&] { pLogic->SelectHouseNumber(u"Ring 5\nVaduz 9490", u"Ring 5", x, y); },
         2, 2, u"Ring 5", u"Ring 5\nVaduz 9490"},
        {"crossing",
         [&] { pLogic->SelectCrossing(u"Ring X Au\nVaduz", u"Ring X Au, Vaduz", x, y); }, 4, 0,
         u"Ring X Au, Vaduz", u"Ring X Au\nVaduz"},
        {"address", [&] { pLogic->SelectAddress(&place); }, 6, 3, u"Vaduz", u""},
        {"postcode", [&] { pLogic->SelectPostcode(pDB->lDBFiles[0], u"9490", x, y); }, 7, 0,
         u"9490", u""},
        {"poi", [&] { pLogic->SelectPoi(&place); }, 1, 0, u"Vaduz", u""},
        {"user poi", [&] { pLogic->SelectUserPoi(&label); }, 1, 7, u"Home", u""},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        c.select();
        HISTORYITEM* pItem = pLogic->GetSelectedItem();
        // Stops the test on a missing item, because the next lines dereference it.
        ASSERT_NE(pItem, nullptr);
        EXPECT_EQ(pItem->GetType(), c.nKind);
        EXPECT_EQ(pItem->GetIcon(), c.nIcon);
        EXPECT_EQ(Name(), c.sName);
        std::u16string sDescription = Description();
        if (!c.sDescription.empty()) {
            EXPECT_EQ(sDescription, c.sDescription);
        }
        // Kinds built from a place put its name on the description's first line; the others
        // take the two texts the caller formatted.
        if (c.nKind == 0 || c.nKind == 1 || c.nKind == 6 || c.nKind == 7) {
            // The extra character is the line break: for Vaduz the first 6 characters must be the
            // name and the break, and the text must be longer than 6, so something follows the
            // name.
            EXPECT_EQ(sDescription.substr(0, c.sName.size() + 1), c.sName + u"\n");
            EXPECT_GT(sDescription.size(), c.sName.size() + 1);
        }
        ZQPOINT pt;
        EXPECT_EQ(pLogic->GetSelectedPosition(&pt), 1);
        // yFar equals y, so comparing x alone is enough to tell the far position from the near
        // one.
        EXPECT_EQ(pt.x, c.nKind == 0 || c.nKind == 5 ? xFar : x);
    }

    // On the road the name is the road's.
    pLogic->SelectPosition(x, y);
    EXPECT_NE(Name().find(u"Ring"), std::u16string::npos);
    // A picked position carries pin id -1, while the current position has pin id 0, as the next
    // test shows.
    EXPECT_EQ(static_cast<HISTORYITEM_POSITION*>(pLogic->GetSelectedItem())->nPinId, -1);
    pLogic->SelectCoordinates(x, y);
    // The expected tail is cut from the item's own text, so this proves only that the coordinates
    // and a line break come first. The road name in the tail is checked separately below.
    EXPECT_EQ(Description(),
              sPos + u"\n" +
                  std::u16string(pLogic->GetSelectedItem()->GetText() + sPos.size() + 1));
    EXPECT_NE(Description().find(u"Ring"), std::u16string::npos);
}

TEST_F(UILOGIC, CurrentPositionWithoutOneIsTheFirstMapsCentreAndIsKept)
{
    // An odd span: the halves round toward the right and the bottom edge.
    BYTE* pHeader = pDB->lDBFiles[0]->aHeader;
    // Copies bytes instead of writing through an int32_t pointer, since the header is a byte array
    // and an offset need not be aligned.
    auto put = [&](int nOffset, int32_t v) { memcpy(pHeader + nOffset, &v, 4); };
    put(MAPH_RECT_X1, 1000011); // left
    put(MAPH_RECT_X2, 1000020); // right
    put(MAPH_RECT_Y1, 2000031); // top
    put(MAPH_RECT_Y2, 2000020); // bottom
    // A start position of 0, 0 counts as not known, which makes the call fall back to the map's
    // centre.
    theState->ptStartPosition = ZQPOINT{0, 0};
    pLogic->SelectCurrentPosition();
    // Across, 1000011 to 1000020 has its middle at 1000015.5 and gives 1000016. Down, 2000031 to
    // 2000020 has its middle at 2000025.5 and gives 2000025, because the top edge has the larger
    // value.
    EXPECT_EQ(theState->ptStartPosition.x, 1000016);
    EXPECT_EQ(theState->ptStartPosition.y, 2000025);
    HISTORYITEM* pItem = pLogic->GetSelectedItem();
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(pItem->GetType(), 0);
    EXPECT_EQ(pItem->GetIcon(), 4);
    EXPECT_EQ(static_cast<HISTORYITEM_POSITION*>(pItem)->nPinId, 0);
    EXPECT_EQ(Name(), u"Current Position");
    EXPECT_EQ(pItem->x, 1000016);

    theState->ptStartPosition = ZQPOINT{5, 6}; // a known position stays
    pLogic->SelectCurrentPosition();
    EXPECT_EQ(pLogic->GetSelectedItem()->x, 5);
    EXPECT_EQ(theState->ptStartPosition.x, 5);
}

TEST_F(UILOGIC, ANameIsCutToOneCharacterLessThanTheBuffer)
{
    char16_t a[8];
    // With nothing selected the getter returns 0 and still empties the buffer.
    EXPECT_EQ(pLogic->GetSelectedName(a, 8), 0);
    EXPECT_EQ(a[0], 0);
    pLogic->SelectHouseNumber(u"d", u"1234567", 0, 0); // exactly n characters
    // Seven characters need eight places with the terminator: a size of 7 keeps 123456, a size of
    // 8 keeps the whole name. A cut name still returns 1.
    EXPECT_EQ(pLogic->GetSelectedName(a, 7), 1);
    EXPECT_EQ(std::u16string(a), u"123456");
    EXPECT_EQ(pLogic->GetSelectedName(a, 8), 1);
    EXPECT_EQ(std::u16string(a), u"1234567");
    EXPECT_EQ(pLogic->GetSelectedDescription(a, 8), 1);
    EXPECT_EQ(std::u16string(a), u"d");
}

TEST_F(UILOGIC, HotspotsLiveInTheStoredSlotsAndOnlySlotsZeroAndOneExist)
{
    // An entry the state loaded before the facade existed is taken over.
    delete pLogic;
    // The slot is filled while no facade exists, so the new facade must pick up the entry instead
    // of clearing the array.
    GeoDBStoredSlots()[1] = new HISTORYITEM_POSITION(1, 2, -1, u"loaded");
    pLogic = new ::UILOGIC;
    // The facade works on the global array itself, not on a copy, which is why entries stay after
    // it is deleted.
    EXPECT_EQ(GeoDBStoredSlots(), pLogic->pHotspots);
    ASSERT_NE(pLogic->GetHotspot(1), nullptr);
    EXPECT_EQ(pLogic->GetHotspot(0), nullptr);

    pLogic->SelectHouseNumber(u"d", u"selected", 3, 4);
    pLogic->SelectHotspot(0); // empty: nothing stays selected
    EXPECT_EQ(pLogic->GetSelectedItem(), nullptr);
    EXPECT_EQ(Name(), u"");
    pLogic->SelectHotspot(1);
    EXPECT_EQ(Name(), u"loaded");

    pLogic->SelectHouseNumber(u"d", u"selected", 3, 4);
    // Just below the range, just above it and far above it.
    for (int nSlot : {-1, 2, 1000}) {
        SCOPED_TRACE(nSlot);
        EXPECT_EQ(pLogic->SetHotspotFromSelection(nSlot), 0);
        pLogic->SelectHotspot(nSlot);
        EXPECT_EQ(pLogic->GetSelectedItem(), nullptr);
        // SelectHotspot has cleared the selection, so it is made again. The next refusal is then
        // due to the slot number and not to a missing selection, and the store into slot 0 after
        // the loop has something to copy.
        pLogic->SelectHouseNumber(u"d", u"selected", 3, 4);
    }
    EXPECT_EQ(pLogic->SetHotspotFromSelection(0), 1);
    EXPECT_EQ(std::u16string(GeoDBStoredSlots()[0]->GetName()), u"selected");
    EXPECT_NE(GeoDBStoredSlots()[0], pLogic->GetSelectedItem()); // a copy
    EXPECT_EQ(std::u16string(GeoDBStoredSlots()[1]->GetName()), u"loaded");

    // Once the facade is gone the state still finds both.
    delete pLogic;
    // Keeps TearDown from deleting the facade a second time.
    pLogic = nullptr;
    ASSERT_NE(GeoDBStoredSlots()[0], nullptr);
    EXPECT_EQ(std::u16string(GeoDBStoredSlots()[0]->GetName()), u"selected");
    EXPECT_EQ(std::u16string(GeoDBStoredSlots()[1]->GetName()), u"loaded");
}

TEST_F(UILOGIC, TheHistoryKeepsOneEntryPerPlaceNewestInRowZeroAndClears)
{
    pLogic->SelectHouseNumber(u"a", u"first", 1, 1);
    pLogic->AddSelectedToHistory();
    // Adding the same selection again must not create a second row.
    pLogic->AddSelectedToHistory();
    EXPECT_EQ(theState->pHistory->GetCount(), 1);
    pLogic->SelectHouseNumber(u"b", u"second", 2, 2);
    pLogic->AddSelectedToHistory();
    EXPECT_NE(pLogic->GetSelectedItem(), nullptr); // the selection stays

    // A separate HISTORY loaded from the database shows that adding an entry also writes it there,
    // not only to the list in memory.
    HISTORY stored;
    ASSERT_EQ(stored.Load(&theUserDB), 1);
    EXPECT_EQ(stored.GetCount(), 2);

    pLogic->SelectHistoryItem(0);
    EXPECT_EQ(Name(), u"second");
    pLogic->SelectHistoryItem(1);
    EXPECT_EQ(Name(), u"first");

    pLogic->ClearHistory();
    EXPECT_EQ(theState->pHistory->GetCount(), 0);
    // Clearing has to reach the database too, or the entries would be back at the next load.
    HISTORY cleared;
    cleared.Load(&theUserDB);
    EXPECT_EQ(cleared.GetCount(), 0);
}

TEST_F(UILOGIC, TrackInfoLeavesDurationAndSpeedEmptyWhenTheTrackTookNoTime)
{
    TrackingListModel* pModel = pLogic->GetTrackingListModel(0);
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(pModel, pLogic->pTrackingListModel);
    auto* pEmpty = new TRACKRECORD(nullptr);
    pModel->AddTrack(pEmpty);
    auto* pTrack = new TRACKRECORD(nullptr);
    GEOCOORD a = g.Position(0), b = g.Position(2);
    // Both points carry the same time but lie about 2 km apart, so the track has a length and no
    // duration to divide by for a speed.
    ASSERT_EQ(pTrack->AddPoint(a.gpHorizontal, a.gpVertical, 1700000000, 0), 1);
    ASSERT_EQ(pTrack->AddPoint(b.gpHorizontal, b.gpVertical, 1700000000, 0), 1);
    pModel->AddTrack(pTrack);

    TRACKINFOTEXTS info;
    // Row 0 is the track without points: all five texts come back empty.
    pLogic->GetTrackInfo(0, &info);
    for (const char16_t* p : {info.aStart, info.aEnd, info.aDuration, info.aSpeed, info.aLength})
        EXPECT_EQ(p[0], 0);

    pLogic->GetTrackInfo(1, &info);
    EXPECT_NE(info.aStart[0], 0);
    EXPECT_EQ(std::u16string(info.aStart), std::u16string(info.aEnd));
    EXPECT_EQ(info.aDuration[0], 0);
    EXPECT_EQ(info.aSpeed[0], 0);
    EXPECT_NE(std::u16string(info.aLength).find(u" km "), std::u16string::npos)
        << std::string(info.aLength, info.aLength + ZQStrLenW(info.aLength));

    // Ten minutes later: a duration and a speed.
    ASSERT_EQ(pTrack->AddPoint(a.gpHorizontal, a.gpVertical, 1700000600, 0), 1);
    // The list holds the track itself, so the point added after AddTrack shows up in row 1. Out
    // and back is about 4 km in 600 s, an average of 24 km/h; only the presence of both texts is
    // checked.
    pLogic->GetTrackInfo(1, &info);
    EXPECT_NE(info.aDuration[0], 0);
    EXPECT_NE(info.aSpeed[0], 0);
}

TEST_F(UILOGIC, TrackCommandsChangeTheTrackOfTheRow)
{
    TrackingListModel* pModel = pLogic->GetTrackingListModel(0);
    auto* pTrack = new TRACKRECORD(nullptr);
    pModel->AddTrack(pTrack);
    pLogic->RenameTrack(0, u"Drive");
    EXPECT_EQ(std::u16string(pTrack->pName), u"Drive");
    // The starting visibility is read, not assumed, so the test only requires that the toggle
    // changes it.
    int nShown = pTrack->nShown;
    pLogic->ToggleTrackVisibility(0);
    EXPECT_NE(pTrack->nShown, nShown);
    pLogic->SetTrackVisible(0, 1);
    EXPECT_GT(pTrack->nShown, 0);
    // EXPECT_EQ takes its arguments by reference, so the colour index is compared after the step
    // has changed it, whichever argument is evaluated first.
    EXPECT_EQ(pLogic->StepTrackColor(0, 1), pTrack->nColorIndex);

    // Replaying nothing and ending no replay change nothing; deleting drops the row.
    pLogic->ReplayTrack(-1);
    EXPECT_EQ(pModel->GetReplay(), nullptr);
    // A second track lets the deletion show that one row goes and the other stays.
    pModel->AddTrack(new TRACKRECORD(nullptr));
    ASSERT_EQ(pModel->GetCount(), 2);
    pLogic->DeleteTrack(0);
    EXPECT_EQ(pModel->GetCount(), 1);

    // A new list replaces the old one.
    EXPECT_EQ(pLogic->GetTrackingListModel(1)->GetCount(), 0);
}

TEST_F(UILOGIC, WithoutATrackListAReplayDoesNothing)
{
    pLogic->GetTrackingListModel(1);
    DestroyTrackingListModel();
    // DestroyTrackingListModel is not given the facade, so the test clears the facade's pointer
    // itself; otherwise it would still point to the destroyed list.
    pLogic->pTrackingListModel = nullptr;
    pLogic->ReplayTrack(0);
    pLogic->ReplayTrack(-1);
    // Unlike GetTrackingListModel, a replay call must not create a list.
    EXPECT_EQ(pLogic->pTrackingListModel, nullptr);
}
} // namespace
