/*
 * Checks the byte form of POIs and groups, and what survives of them in the database. The
 * USERPOIFORM tests use bare records: Serialize writes them, the bytes are compared, and
 * Deserialize reads them back or refuses them. The USERPOI tests change POIs through the
 * container, then look at the table rows or call Restart, after which a new container holds just
 * what it loaded. Restart deletes the old container, so records are looked up again afterwards and
 * pointers from before are not used.
 */
#include "gpslib/poimanager/userpoi/userpoi.h"

#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/wareatree.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/poimanager/userpoi/userpoitesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The buffer is cut to the size Serialize returns, so comparing two forms compares their lengths
// as well as their bytes.
std::vector<BYTE> GroupForm(const WPOIGROUP& group)
{
    std::vector<BYTE> aBuffer(UPOI_SERIAL_CAPACITY, 0);
    int nSize = group.Serialize(aBuffer.data(), int(aBuffer.size()));
    aBuffer.resize(size_t(nSize));
    return aBuffer;
}

// The group number is an argument because the form carries the number the caller gives, not a
// field the tests set on the POI.
std::vector<BYTE> LabelForm(const WPOILABEL& poi, int nGroupNumber)
{
    std::vector<BYTE> aBuffer(UPOI_SERIAL_CAPACITY, 0);
    int nSize = poi.Serialize(aBuffer.data(), int(aBuffer.size()), nGroupNumber);
    aBuffer.resize(size_t(nSize));
    return aBuffer;
}

// Null becomes a text of its own, so a missing string fails a comparison with an empty one instead
// of crashing the test.
std::u16string Text(const char16_t* p)
{
    return p ? std::u16string(p) : u"(null)";
}

// GoogleTest does not let TEST and TEST_F share a suite name, so the tests with a database have
// this one and the bare record tests have USERPOIFORM.
class USERPOI : public UserPoiDatabase
{
};

// Records outside a container.
TEST(USERPOIFORM, GroupBytesMatchTheTable)
{
    WPOIGROUP group;
    // The four bytes all differ, so a wrong byte order shows. Fields not set here appear in the
    // table with their defaults: flags 8, zoom 0x1000, index -1, visible 1.
    group.nUID = 0x11223344;
    group.nTime = 0x55667788;
    group.nRowID = 7;
    group.nIcon = 0x0203;
    group.SetName(u"AB");
    // The name's count includes its terminator: "AB" is 3 units, or 6 bytes. The 37 bytes up to
    // and including the count plus 6 make 43, padded to 44, a multiple of four.
    const std::vector<BYTE> aExpected = {
        0x2C, 0x00, 0x00, 0x00,             // 0 size 44
        0x02,                               // 4 version
        0x44, 0x33, 0x22, 0x11,             // 5 nUID
        0x88, 0x77, 0x66, 0x55,             // 9 nTime
        0x08, 0x00, 0x00, 0x00,             // 13 nFlags
        0x00, 0x10, 0x00, 0x00,             // 17 nZoom
        0xFF, 0xFF, 0xFF, 0xFF,             // 21 nIndex
        0x07, 0x00, 0x00, 0x00,             // 25 nRowID
        0x00, 0x00, 0x00, 0x00,             // 29 nReserved
        0x01,                               // 33 bVisible
        0x03, 0x02,                         // 34 nIcon
        0x03,                               // 36 count
        0x41, 0x00, 0x42, 0x00, 0x00, 0x00, // 37 "AB"
        0x00,                               // padding
    };
    EXPECT_EQ(GroupForm(group), aExpected);

    WPOIGROUP back;
    EXPECT_EQ(back.Deserialize(aExpected.data(), int(aExpected.size())), 44);
    EXPECT_EQ(back.nUID, 0x11223344u);
    EXPECT_EQ(back.nTime, 0x55667788u);
    EXPECT_EQ(back.nIndex, -1);
    EXPECT_EQ(back.nRowID, 7);
    EXPECT_EQ(back.nIcon, 0x0203);
    EXPECT_EQ(Text(back.szName), u"AB");
    // Writing the record again also covers the fields not compared one by one above.
    EXPECT_EQ(GroupForm(back), aExpected);
}

TEST(USERPOIFORM, LabelBytesMatchTheTable)
{
    WPOILABEL poi;
    poi.nUID = 0x1234;
    poi.nTime = 0x5A5B5C5D;
    poi.nIndexInGroup = 2;
    poi.nRowID = 9;
    poi.nFlags = UPOI_DELETED | UPOI_MODIFIED;
    poi.nX = -1;
    poi.nY = 0x800000;
    poi.nIcon = 3;
    poi.AssignName(u"N");
    poi.AssignText(u"T");
    // The name begins at 46 with a count byte and two units, 5 bytes in all, and the text at 51
    // takes another 5. That ends at 56, already a multiple of four, so no padding follows.
    const std::vector<BYTE> aExpected = {
        0x38, 0x00, 0x00, 0x00,       // 0 size 56
        0x01,                         // 4 nKind
        0x34, 0x12, 0x00, 0x00,       // 5 nUID
        0x5D, 0x5C, 0x5B, 0x5A,       // 9 nTime
        0x02, 0x00, 0x00, 0x00,       // 13 nIndexInGroup
        0x09, 0x00, 0x00, 0x00,       // 17 nRowID
        0x05, 0x00, 0x00, 0x00,       // 21 group number
        0x01,                         // 25 bVisible
        0x0A, 0x00, 0x00, 0x00,       // 26 nFlags
        0xFF, 0xFF, 0xFF, 0xFF,       // 30 nX
        0x00, 0x00, 0x80, 0x00,       // 34 nY
        0x00, 0x10, 0x00, 0x00,       // 38 nZoom
        0x03, 0x00, 0x00, 0x00,       // 42 nIcon
        0x02, 0x4E, 0x00, 0x00, 0x00, // 46 name "N"
        0x02, 0x54, 0x00, 0x00, 0x00, // 51 text "T"
    };
    EXPECT_EQ(LabelForm(poi, 5), aExpected);

    WPOILABEL back;
    int32_t nGroup = 0;
    // The group number comes back through the pointer, apart from the record, and it is up to the
    // caller to match it with a group.
    EXPECT_EQ(back.Deserialize(aExpected.data(), int(aExpected.size()), &nGroup), 56);
    EXPECT_EQ(nGroup, 5);
    EXPECT_EQ(back.nUID, 0x1234u);
    EXPECT_EQ(back.nIndexInGroup, 2);
    EXPECT_EQ(back.nFlags, DWORD(UPOI_DELETED | UPOI_MODIFIED));
    EXPECT_EQ(back.nX, -1);
    EXPECT_EQ(back.nY, 0x800000);
    EXPECT_EQ(Text(back.szName), u"N");
    EXPECT_EQ(Text(back.szText), u"T");
    EXPECT_EQ(LabelForm(back, 5), aExpected);
}

TEST(USERPOIFORM, EmptyNameWithoutTextIsFiftyBytesPaddedToFiftyTwo)
{
    WPOILABEL poi;
    // Name and text treat nothing differently: a null name becomes an empty string, while an empty
    // text becomes null.
    poi.AssignName(nullptr);
    poi.AssignText(u"");
    ASSERT_NE(poi.szName, nullptr);
    EXPECT_EQ(poi.szText, nullptr);
    // 46 fixed bytes, a name count of 1 with its two-byte terminator, and a text count of 0 make
    // 50 bytes; two bytes of padding give 52. A missing text has no terminator.
    std::vector<BYTE> aForm = LabelForm(poi, 0);
    ASSERT_EQ(aForm.size(), 52u);
    EXPECT_EQ(aForm[46], 1); // one unit: the terminator
    EXPECT_EQ(aForm[47], 0);
    EXPECT_EQ(aForm[48], 0);
    EXPECT_EQ(aForm[49], 0); // no text
    EXPECT_EQ(aForm[50], 0);
    EXPECT_EQ(aForm[51], 0);
}

// Forms from a peer: each is refused and leaves the record as it was.
TEST(USERPOIFORM, MalformedFormsAreRefused)
{
    WPOILABEL good;
    good.AssignName(u"Name");
    good.AssignText(u"Text");
    const std::vector<BYTE> aLabel = LabelForm(good, 1);
    WPOIGROUP goodGroup;
    goodGroup.SetName(u"Group");
    const std::vector<BYTE> aGroup = GroupForm(goodGroup);

    // A case is one form with a single fault. bGroup picks the record type that reads it, and
    // nLength can tell the reader of fewer bytes than the vector holds.
    struct CASE {
        const char* szWhat;
        bool bGroup;
        std::vector<BYTE> aBytes;
        int nLength; // -1: the bytes' size
    };
    std::vector<CASE> aCases;
    // "Name" and "Text" make a form of 68 bytes. The reader is told 64 while the size field still
    // says 68.
    aCases.push_back({"label shorter than its size", false, aLabel, int(aLabel.size()) - 4});
    // Three bytes do not even hold the four-byte size field, so the length has to be checked
    // before the size is read.
    aCases.push_back({"label of three bytes", false, aLabel, 3});
    aCases.push_back({"group shorter than its size", true, aGroup, int(aGroup.size()) - 1});
    {
        std::vector<BYTE> a = aLabel;
        // The size is 68 and fits in its lowest byte, so changing that byte alone makes it 8.
        a[0] = 8; // a size below the fixed fields
        aCases.push_back({"label size too small", false, a, -1});
    }
    {
        std::vector<BYTE> a = aLabel;
        // 200 units would need 400 bytes from offset 47, far beyond the 68 there are.
        a[46] = 200; // the name runs past the form
        aCases.push_back({"name count past the end", false, a, -1});
    }
    {
        std::vector<BYTE> a = aLabel;
        // The units start at 47 with two bytes each, so the fifth, after the four letters, is at
        // 55. Making it nonzero leaves the count right but the string open.
        a[47 + 2 * 4] = 'x'; // the terminator of "Name"
        aCases.push_back({"name without terminator", false, a, -1});
    }
    {
        std::vector<BYTE> a = aGroup;
        // Byte 4 holds the version, which is 2 in a form written by Serialize.
        a[4] = 3;
        aCases.push_back({"group version 3", true, a, -1});
    }
    {
        std::vector<BYTE> a = aGroup;
        a[36] = 100;
        aCases.push_back({"group name past the end", true, a, -1});
    }
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        int nLength = c.nLength < 0 ? int(c.aBytes.size()) : c.nLength;
        if (c.bGroup) {
            WPOIGROUP group;
            // A name set beforehand shows whether a refused form was partly taken over: the checks
            // must come before the first change to the record.
            group.SetName(u"keep");
            EXPECT_EQ(group.Deserialize(c.aBytes.data(), nLength), 0);
            EXPECT_EQ(Text(group.szName), u"keep");
        } else {
            WPOILABEL poi;
            poi.AssignName(u"keep");
            EXPECT_EQ(poi.Deserialize(c.aBytes.data(), nLength), 0);
            EXPECT_EQ(Text(poi.szName), u"keep");
        }
    }
    WPOILABEL poi;
    // A null pointer is refused even though the length claims 100 bytes.
    EXPECT_EQ(poi.Deserialize(nullptr, 100), 0);
}

TEST(USERPOIFORM, LongNamesAreCutToTheirLimits)
{
    // 300 characters exceed all three limits tested here, so each setter has to cut.
    std::u16string sLong(300, u'x');
    WPOILABEL poi;
    poi.AssignName(sLong.c_str());
    poi.AssignText(sLong.c_str());
    EXPECT_EQ(ZQStrLenW(poi.szName), UPOI_NAME_CHARS);
    EXPECT_EQ(ZQStrLenW(poi.szText), UPOI_TEXT_CHARS);
    WPOIGROUP group;
    group.SetName(sLong.c_str());
    EXPECT_EQ(ZQStrLenW(group.szName), UPOIGROUP_NAME_CHARS);

    // A peer's POI name of 254 characters (count 255) comes in cut to 253.
    std::vector<BYTE> aForm(48 + 2 * 255 + 4, 0);
    // 562 is 0x0232, so the size needs its two lowest bytes: 0x32, then 0x02.
    aForm[0] = BYTE(aForm.size());
    aForm[1] = BYTE(aForm.size() >> 8);
    // The largest count a byte can hold: 254 characters and the terminator. It is a valid form, so
    // the name is shortened and the form is not refused.
    aForm[46] = 255;
    // Just the low byte of each unit is set. The high bytes, the terminator and the text count
    // stay zero from the vector's initial fill.
    for (int i = 0; i < 254; i++)
        aForm[47 + 2 * i] = 'y';
    WPOILABEL back;
    ASSERT_NE(back.Deserialize(aForm.data(), int(aForm.size())), 0);
    EXPECT_EQ(ZQStrLenW(back.szName), UPOI_NAME_CHARS);
    EXPECT_EQ(back.szText, nullptr);
}

TEST(USERPOIFORM, CopyFromKeepsPlaceAndRow)
{
    WPOILABEL a, b;
    b.AssignName(u"B");
    b.nUID = 77;
    b.nX = 5;
    b.nRowID = 3;
    b.idx_group = 2;
    a.nRowID = 9;
    a.idx_group = 4;
    // The contents and the identifier are taken over, but row and group stay. If nRowID came
    // along, a later write of a would land in b's row.
    a.CopyFrom(&b);
    EXPECT_EQ(Text(a.szName), u"B");
    EXPECT_EQ(a.nUID, 77u);
    EXPECT_EQ(a.nX, 5);
    EXPECT_EQ(a.nRowID, 9);
    EXPECT_EQ(a.idx_group, 4);

    WPOIGROUP g, h;
    h.bContacts = 1;
    h.nRowID = 5;
    h.nUID = 12;
    g.nRowID = 8;
    // For a group the contacts mark stays with the target too, and a null name is copied as null.
    g.CopyFrom(&h);
    EXPECT_EQ(g.nUID, 12u);
    EXPECT_EQ(g.bContacts, 0);
    EXPECT_EQ(g.nRowID, 8);
    EXPECT_EQ(g.szName, nullptr);
}

// ---- Storage ----

TEST_F(USERPOI, EmptyPoiIsStoredAsFiftyTwoBytes)
{
    WPOIGROUP* pGroup = pContainer->FindOrCreateGroup(u"G", 1, 1000);
    WPOILABEL* pPoi = WPOILABEL::CreateInGroup(pGroup, nullptr, nullptr, 10, 20, 0, 1);
    ASSERT_NE(pPoi->nRowID, 0);
    // The row holds the same 52 bytes that Serialize gives for a POI without name and text.
    std::vector<BYTE> aData = RowData(UPOI_LABEL_TABLE, pPoi->nRowID);
    ASSERT_EQ(aData.size(), 52u);
    EXPECT_EQ(aData[50], 0);
    EXPECT_EQ(aData[51], 0);
    EXPECT_EQ(CountRows(UPOI_TREE_TABLE), 1);
}

TEST_F(USERPOI, ContactsAndImportedPoisAreNeverStored)
{
    WPOIGROUP* pContacts = pContainer->CreateContactsGroup();
    WPOIGROUP* pImported = new WPOIGROUP(u"kml", 2, 4096, 0, 0);
    // The mark has to be set before the group is added, because adding a group may already write
    // it.
    pImported->bImported = 1;
    pImported = pContainer->AddOrUpdateGroup(pImported, 1);
    WPOILABEL* pA = WPOILABEL::CreateInGroup(pContacts, u"Ann", nullptr, 1, 1, 0, 1);
    WPOILABEL* pB = WPOILABEL::CreateInGroup(pImported, u"Pin", nullptr, 2, 2, 2, 1);
    // Writing one POI directly and writing everything must both pass these over. A row number of 0
    // means that the record has no row.
    EXPECT_EQ(pContainer->WriteLabel(pA), 0);
    EXPECT_EQ(pContainer->WriteLabel(pB), 0);
    pContainer->WriteAll();
    EXPECT_EQ(CountRows(UPOI_GROUP_TABLE), 0);
    EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 0);
    EXPECT_EQ(pA->nRowID, 0);
}

TEST_F(USERPOI, ErasingAGroupNeverWrittenWritesNothing)
{
    WPOIGROUP* pGroup = new WPOIGROUP(u"never", 0, 4096, 0, 0);
    pGroup->bImported = 1; // kept out of the table while it is added
    pContainer->AddOrUpdateGroup(pGroup, 1);
    // With the mark gone, the missing row is the one reason left for EraseGroup to write nothing.
    pGroup->bImported = 0;
    ASSERT_EQ(pGroup->nRowID, 0);
    pContainer->EraseGroup(pGroup);
    EXPECT_EQ(CountRows(UPOI_GROUP_TABLE), 0);
    EXPECT_EQ(pGroup->nRowID, 0);
    // The erased group is marked, not freed, so it can still be read here.
    EXPECT_NE(pGroup->nFlags & UPOI_ERASED, 0u);
}

TEST_F(USERPOI, DeletedPoiComesBackDeletedAfterRestart)
{
    WPOILABEL* pPoi = WPOILABEL::Create(u"Mine", u"Home", u"door", 100, 200, 4, 1);
    DWORD nUid = pPoi->nUID;
    // Deleting sets a flag and hides the POI but keeps its row, so the load below still finds one
    // label with its text intact.
    pContainer->DeleteLabel(pPoi);
    Restart();
    ASSERT_EQ(pContainer->lLabels.GetCount(), 1);
    WPOILABEL* pBack = pContainer->lLabels[0];
    EXPECT_EQ(pBack->nUID, nUid);
    EXPECT_NE(pBack->nFlags & UPOI_DELETED, 0u);
    EXPECT_EQ(pBack->bVisible, 0);
    EXPECT_EQ(Text(pBack->szText), u"door");
}

// Groups that are not stored stand before the stored ones: every stored POI still comes
// back in its own group, and the groups in their order.
TEST_F(USERPOI, StoredGroupsComeBackInOrderWithTheirPois)
{
    // The contacts and the imported group take indexes 0 and 1, so A has 2 and B has 3. After the
    // restart A is 0 and B is 1, and a POI tied to its group by the old index would end up in the
    // wrong place.
    pContainer->CreateContactsGroup();
    WPOIGROUP* pImported = new WPOIGROUP(u"kml", 2, 4096, 0, 0);
    pImported->bImported = 1;
    pContainer->AddOrUpdateGroup(pImported, 1);
    WPOILABEL::Create(u"A", u"a1", nullptr, 1, 1, 0, 1);
    WPOILABEL::Create(u"B", u"b1", nullptr, 2, 2, 0, 1);
    // Create finds A by its name, so a2 joins a1 although B was made in between.
    WPOILABEL::Create(u"A", u"a2", nullptr, 3, 3, 0, 1);
    ASSERT_EQ(pContainer->lGroups[2]->nIndex, 2);
    Restart();
    ASSERT_EQ(pContainer->lGroups.GetCount(), 2);
    EXPECT_EQ(Text(pContainer->lGroups[0]->szName), u"A");
    EXPECT_EQ(Text(pContainer->lGroups[1]->szName), u"B");
    EXPECT_EQ(pContainer->lGroups[0]->nIndex, 0);
    EXPECT_EQ(pContainer->lGroups[1]->nIndex, 1);
    ASSERT_EQ(pContainer->lLabels.GetCount(), 3);
    for (int i = 0; i < 3; i++) {
        const WPOILABEL* pPoi = pContainer->lLabels[i];
        // Copies the UTF-16 units one by one into a narrow string, which is enough for these plain
        // ASCII names.
        SCOPED_TRACE(std::string(pPoi->szName, pPoi->szName + ZQStrLenW(pPoi->szName)));
        EXPECT_EQ(pPoi->idx_group, pPoi->szName[0] == u'a' ? 0 : 1);
    }
    EXPECT_EQ(pContainer->GetOrphanCount(), 0);

    // A group erased before them changes nothing for the POIs of the others.
    pContainer->EraseGroup(pContainer->lGroups[0]);
    Restart();
    ASSERT_EQ(pContainer->lGroups.GetCount(), 1);
    ASSERT_EQ(pContainer->lLabels.GetCount(), 1);
    EXPECT_EQ(Text(pContainer->lLabels[0]->szName), u"b1");
    EXPECT_EQ(pContainer->lLabels[0]->idx_group, 0);
}

TEST_F(USERPOI, PoiWithoutItsGroupStaysInItsTable)
{
    WPOILABEL* pPoi = WPOILABEL::Create(u"G", u"p", nullptr, 1, 1, 0, 1);
    int nGroupRow = pContainer->lGroups[0]->nRowID;
    // The group's row becomes unreadable.
    ASSERT_EQ(theUserDB.UpdateData(UPOI_GROUP_TABLE, nGroupRow, "x", 1), 0);
    (void)pPoi;
    // The second load shows that the first one left the orphan's row alone. The orphan count
    // starts afresh with each container, while nWarnings belongs to the fixture and adds up over
    // the restarts.
    for (int nLoad = 1; nLoad <= 2; nLoad++) {
        SCOPED_TRACE(nLoad);
        Restart();
        EXPECT_EQ(pContainer->lGroups.GetCount(), 0);
        EXPECT_EQ(pContainer->lLabels.GetCount(), 0);
        EXPECT_EQ(pContainer->GetOrphanCount(), 1);
        EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 1);
        EXPECT_EQ(nWarnings, nLoad); // one per load
    }
}

TEST_F(USERPOI, GroupOfAnotherVersionIsLeftOut)
{
    WPOIGROUP* pGroup = pContainer->FindOrCreateGroup(u"v", 0, 1000);
    std::vector<BYTE> aData = RowData(UPOI_GROUP_TABLE, pGroup->nRowID);
    // The version byte again, this time in a stored row: the load skips the group but does not
    // delete the row.
    aData[4] = 3;
    ASSERT_EQ(
        theUserDB.UpdateData(UPOI_GROUP_TABLE, pGroup->nRowID, aData.data(), int(aData.size())), 0);
    Restart();
    EXPECT_EQ(pContainer->lGroups.GetCount(), 0);
    EXPECT_EQ(CountRows(UPOI_GROUP_TABLE), 1);
}

// A stored row may hold a position no map has: it is placed at the world's edge.
TEST_F(USERPOI, StoredPositionOutsideTheWorldIsClamped)
{
    WPOILABEL* pPoi = WPOILABEL::Create(u"G", u"far", nullptr, 0, 0, 0, 1);
    // The fields are set directly and then written, so the out-of-range values do not pass through
    // Create.
    pPoi->nX = INT32_MAX;
    pPoi->nY = INT32_MIN;
    pContainer->WriteLabel(pPoi);
    Restart();
    ASSERT_EQ(pContainer->lLabels.GetCount(), 1);
    EXPECT_EQ(pContainer->lLabels[0]->nX, UPOI_WORLD_EAST);
    EXPECT_EQ(pContainer->lLabels[0]->nY, UPOI_WORLD_SOUTH);
    // The clamped POI sits exactly on the corner of this rectangle, so the search must include the
    // edges.
    listof<WPOILABEL>* pFound = pContainer->GetLabelsInRect(UPOI_WORLD_WEST, UPOI_WORLD_NORTH,
                                                            UPOI_WORLD_EAST, UPOI_WORLD_SOUTH);
    EXPECT_EQ(pFound->GetCount(), 1);
    // The caller has to delete the list that GetLabelsInRect returns.
    delete pFound;
}

TEST_F(USERPOI, EditWritesAndMovesThePoi)
{
    WPOILABEL* pPoi = WPOILABEL::Create(u"G", u"old", nullptr, 100, 100, 0, 1);
    WPOIGROUP* pOther = pContainer->FindOrCreateGroup(u"H", 0, 500);
    // No separate write follows, so the values read after Restart show that Edit stored them
    // itself.
    pPoi->Edit(pOther->nIndex, u"new", u"text", 7, 5000, 6000, pOther->nZoom, 1);
    // The order is west, north, east, south, with north the larger value. The new place 5000,6000
    // lies inside and the old one, 100,100, outside, so a hit means the position search followed
    // the move.
    listof<WPOILABEL>* pFound = pContainer->GetLabelsInRect(4000, 7000, 6000, 5000);
    EXPECT_EQ(pFound->GetCount(), 1);
    delete pFound;
    Restart();
    ASSERT_EQ(pContainer->lLabels.GetCount(), 1);
    const WPOILABEL* pBack = pContainer->lLabels[0];
    EXPECT_EQ(Text(pBack->szName), u"new");
    // G was made first and has index 0, so 1 is H.
    EXPECT_EQ(pBack->idx_group, 1);
    EXPECT_EQ(pBack->nX, 5000);
    EXPECT_EQ(pBack->nZoom, 500);
    EXPECT_EQ(pBack->nFlags, DWORD(UPOI_MODIFIED));
}

} // namespace
