// Imports at scale: identifiers stay unique and counts right with tens of thousands of POIs,
// imported POIs use up none of the identifiers of stored ones, and running out of those is
// a clear refusal.
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "tests/gpslib/poimanager/userpoi/userpoitesting.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace poiimportscale_test
{

// Large sets are made in memory, either as KML text that goes through the importer or as POIs put
// straight into the container, so no test writes tens of thousands of rows.
class POIIMPORTSCALE : public UserPoiDatabase
{
protected:
    // One document of nFolders folders, nPerFolder placemarks each, all at distinct places.
    static std::string ManyPlacemarks(int nFolders, int nPerFolder)
    {
        std::string s = "<?xml version=\"1.0\"?>\n<kml><Document><name>Big</name>\n";
        for (int f = 0; f < nFolders; f++) {
            s += "<Folder><name>F" + std::to_string(f) + "</name>\n";
            for (int i = 0; i < nPerFolder; i++) {
                // n runs on across folders, so no name or place repeats. With 5000 per folder, the
                // first placemark of folder 1 has n = 5000 and lies at 80.15,-40.45. The whole
                // degrees repeat after 240 * 120 = 28800 placemarks; beyond that the fractions
                // keep the places apart.
                int n = f * nPerFolder + i;
                s += "<Placemark><name>P" + std::to_string(n) +
                     "</name><Style><IconStyle><hotSpot x=\"1\" y=\"2\"/></IconStyle></Style>"
                     "<Point><coordinates>" +
                     std::to_string(-120 + (n % 240)) + "." + std::to_string(n % 997) + "," +
                     std::to_string(-60 + (n / 240) % 120) + "." + std::to_string(n % 991) +
                     "</coordinates></Point></Placemark>\n";
            }
            s += "</Folder>\n";
        }
        return s + "</Document></kml>\n";
    }
    int Import(const std::string& sText)
    {
        // ImportKmlText gets a pointer and no length, so the buffer must end in a zero. The copy
        // also keeps the caller's string out of the parser's reach.
        std::vector<char> aText(sText.begin(), sText.end());
        aText.push_back(0);
        return pContainer->ImportKmlText(u"X:\\POI\\big.kml", aText.data());
    }
    // A stored group holding POIs with exactly these identifiers, added as a load adds rows.
    WPOIGROUP* StoredGroupWithIds(const std::vector<DWORD>& aIds)
    {
        WPOIGROUP* pGroup = pContainer->FindOrCreateGroup(u"Mine", 0, 1000);
        for (DWORD nUid : aIds) {
            WPOILABEL* pPoi = new WPOILABEL;
            pPoi->Set(pGroup->nIndex, u"p", nullptr, 10, 10, 0);
            // Set comes first and the identifier is put in afterwards, so the test alone decides
            // its value.
            pPoi->nUID = nUid;
            // Adding to lLabels directly goes round Create and its write: the POI counts as taken
            // in the container while the label table stays empty.
            pContainer->lLabels.Add(pPoi);
        }
        return pGroup;
    }
};

TEST_F(POIIMPORTSCALE, FortyThousandPlacemarksKeepIdsUniqueAndCountsRight)
{
    const int nFolders = 8, nPerFolder = 5000;
    ASSERT_EQ(Import(ManyPlacemarks(nFolders, nPerFolder)), 1);
    ASSERT_EQ(pContainer->lLabels.GetCount(), nFolders * nPerFolder);
    std::set<DWORD> ids;
    // Next expected position for each group. A group not met before starts at 0, so the positions
    // must run 0, 1, 2 and on without a gap, in list order.
    std::map<int, int> nextInGroup;
    for (int i = 0; i < pContainer->lLabels.GetCount(); i++) {
        const WPOILABEL* pPoi = pContainer->lLabels[i];
        EXPECT_TRUE(ids.insert(pPoi->nUID).second) << "duplicate id " << pPoi->nUID;
        EXPECT_GE(pPoi->nUID, DWORD(UPOI_STORED_UIDS)) << "imported POIs take no stored id";
        EXPECT_EQ(pPoi->nIndexInGroup, nextInGroup[pPoi->idx_group]++);
        // Both lookups must give this very object, not just one with an equal identifier. ASSERT
        // ends the test at the first miss instead of reporting thousands.
        ASSERT_EQ(pContainer->FindLabelByUID(pPoi->nUID), pPoi);
        ASSERT_EQ(pContainer->FindGroupLabelByUID(pPoi->idx_group, pPoi->nUID), pPoi);
    }
    ASSERT_EQ(pContainer->lGroups.GetCount(), nFolders);
    for (int g = 0; g < nFolders; g++) {
        // A group is named after the document and the folder, here Big/F0 to Big/F7. The name is
        // built from a single digit, so nFolders may not go above 10.
        EXPECT_EQ(std::u16string(pContainer->lGroups[g]->szName),
                  u"Big/F" + std::u16string(1, char16_t('0' + g)));
        EXPECT_EQ(pContainer->CountGroupLabels(g), nPerFolder);
    }
    // One past the last group and one below the first: an index without a group counts as empty.
    EXPECT_EQ(pContainer->CountGroupLabels(nFolders), 0);
    EXPECT_EQ(pContainer->CountGroupLabels(-1), 0);

    // The stored POIs still have every one of their identifiers, and a new one is stored.
    WPOILABEL* pMine = WPOILABEL::Create(u"Mine", u"Home", nullptr, 100, 200, 0, 1);
    ASSERT_NE(pMine, nullptr);
    EXPECT_LT(pMine->nUID, DWORD(UPOI_STORED_UIDS));
    EXPECT_EQ(ids.count(pMine->nUID), 0u);
    // The 40000 imported POIs left no row, so the single row is Home.
    EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 1);
    EXPECT_EQ(pContainer->CountGroupLabels(pMine->idx_group), 1);
}

TEST_F(POIIMPORTSCALE, TheLastFreeStoredIdIsFound)
{
    std::vector<DWORD> aIds;
    for (DWORD n = 0; n < UPOI_STORED_UIDS; n++) {
        if (n != 12345)
            aIds.push_back(n);
    }
    StoredGroupWithIds(aIds);
    // With one gap in the whole range, the search has to reach 12345 wherever it begins.
    EXPECT_EQ(pContainer->MakeLabelUID(), 12345u);
    EXPECT_EQ(pContainer->MakeLabelUID(), 12345u) << "drawing reserves nothing";
    WPOILABEL* pPoi = WPOILABEL::Create(u"Mine", u"last", nullptr, 1, 1, 0, 1);
    ASSERT_NE(pPoi, nullptr);
    EXPECT_EQ(pPoi->nUID, 12345u);
    // Create put the POI into the container, which is what takes the identifier. Now none is free
    // and the draw answers with UPOI_NO_UID.
    EXPECT_EQ(pContainer->MakeLabelUID(), DWORD(UPOI_NO_UID));
}

TEST_F(POIIMPORTSCALE, ExhaustedStoredIdsAreAClearRefusal)
{
    std::vector<DWORD> aIds;
    for (DWORD n = 0; n < UPOI_STORED_UIDS; n++)
        aIds.push_back(n);
    WPOIGROUP* pGroup = StoredGroupWithIds(aIds);
    // All POIs are in one group, so this number serves for the whole list and for the group count
    // below.
    int nBefore = pContainer->lLabels.GetCount();
    int nWarningsBefore = nWarnings;
    // Creating by group name and creating in a given group must both refuse: null comes back, one
    // warning is shown, and neither list nor table changes.
    EXPECT_EQ(WPOILABEL::Create(u"Mine", u"one too many", nullptr, 1, 1, 0, 1), nullptr);
    EXPECT_EQ(WPOILABEL::CreateInGroup(pGroup, u"and another", nullptr, 1, 1, 0, 1), nullptr);
    EXPECT_EQ(nWarnings, nWarningsBefore + 2) << "each refusal says so";
    EXPECT_EQ(pContainer->lLabels.GetCount(), nBefore);
    EXPECT_EQ(pContainer->CountGroupLabels(pGroup->nIndex), nBefore);
    EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 0) << "nothing was written";

    // Imported POIs are still taken: their identifiers are another range.
    ASSERT_EQ(Import(ManyPlacemarks(1, 10)), 1);
    EXPECT_EQ(pContainer->lLabels.GetCount(), nBefore + 10);
    EXPECT_EQ(nWarnings, nWarningsBefore + 2);
}

// After a restart the lookups find the stored POIs again, by id and by group.
TEST_F(POIIMPORTSCALE, LookupsFollowAReload)
{
    std::vector<WPOILABEL*> aMine;
    for (int i = 0; i < 20; i++)
        aMine.push_back(WPOILABEL::Create(u"Mine", u"p", nullptr, i, i, 0, 1));
    std::vector<DWORD> aIds;
    // Restart deletes the container these pointers came from, so only the identifiers are carried
    // over it.
    for (WPOILABEL* p : aMine)
        aIds.push_back(p->nUID);
    Restart();
    ASSERT_EQ(pContainer->lLabels.GetCount(), 20);
    for (DWORD nUid : aIds) {
        WPOILABEL* pFound = pContainer->FindLabelByUID(nUid);
        ASSERT_NE(pFound, nullptr);
        EXPECT_EQ(pFound->nUID, nUid);
        EXPECT_EQ(pContainer->FindGroupLabelByUID(pFound->idx_group, nUid), pFound);
        // An existing identifier asked for in the wrong group is not found; the group must match
        // too.
        EXPECT_EQ(pContainer->FindGroupLabelByUID(pFound->idx_group + 1, nUid), nullptr);
    }
    EXPECT_EQ(pContainer->CountGroupLabels(0), 20);
    // Reset has to empty the lookups along with the lists, or they would still lead to POIs that
    // are gone.
    pContainer->Reset();
    EXPECT_EQ(pContainer->FindLabelByUID(aIds[0]), nullptr);
    EXPECT_EQ(pContainer->CountGroupLabels(0), 0);
}

} // namespace poiimportscale_test
