// The POI name search model over a scripted query manager and clock: shown updates at most
// every 200 ms while the search runs and always at its end, user POIs merged by distance and
// cut to 300 or listed alone by name, the finished script for an empty result, the same words
// not searched again, and the bounds of typed texts, row texts and query words.
#include <gtest/gtest.h>

#include "gpslib/geodb/indexer.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/search/recordlist.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/model/findpoistrmodel.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

typedef std::vector<std::pair<DWORD, DWORD>> HITS; // (id, key)

// What the scripted search answers.
struct PLAN {
    std::vector<HITS> aSteps; // the hits each step adds; one call more completes the search
    bool bQuery = true;       // a query manager at all
    HITS user;                // user POI hits, or none
    bool bUser = false;
};
PLAN thePlan;
int theSearches = 0;
std::vector<std::u16string> theLastWords;
DWORD theNow = 0;

RECORDLIST* ListOf(const HITS& a, WORD nFile)
{
    RECORDLIST* p = new RECORDLIST;
    for (const auto& h : a) {
        RECORDLISTREC r = {};
        r.nId = h.first, r.nKey = h.second, r.nFile = nFile;
        p->Add(r);
    }
    return p;
}

class SCRIPTEDQUERY : public QUERYMGR_POI
{
public:
    explicit SCRIPTEDQUERY(const std::vector<HITS>& a) : aSteps(a) {}
    ~SCRIPTEDQUERY() override { delete pHits; }
    bool Step() override
    {
        if (nStep >= aSteps.size())
            return false;
        if (!pHits)
            pHits = new RECORDLIST;
        std::unique_ptr<RECORDLIST> pAdd(ListOf(aSteps[nStep++], 0));
        pHits->Append(pAdd.get());
        pHits->Sort();
        pHits->Truncate(RECORDLIST_MAX_HITS);
        return true;
    }
    RECORDLIST* GetResult() const override { return pHits; }

private:
    std::vector<HITS> aSteps;
    size_t nStep = 0;
    RECORDLIST* pHits = nullptr;
};

POIRESULTSET* ScriptedSearch(DWORD, const textlistof<char16_t>* pWords, int, int, const char16_t*,
                             int32_t, int32_t, int32_t, const listof<DBFile>*)
{
    theSearches++;
    theLastWords.clear();
    for (int i = 0; pWords && i < pWords->GetCount(); i++)
        theLastWords.push_back((*pWords)[i]);
    POIRESULTSET* pSet = new POIRESULTSET;
    if (thePlan.bQuery)
        pSet->SetQueryManager(new SCRIPTEDQUERY(thePlan.aSteps));
    if (thePlan.bUser)
        pSet->pUserHits = ListOf(thePlan.user, POISEARCH_USERPOIFILE);
    return pSet;
}

std::vector<DWORD> Ids(FINDPOISTRMODEL& m)
{
    std::vector<DWORD> a;
    for (int i = 0; i < m.GetCount(); i++)
        a.push_back(DWORD(m.GetItemId(i)));
    return a;
}

class POINAMESEARCH : public ::testing::Test
{
protected:
    void SetUp() override
    {
        thePlan = PLAN();
        theSearches = 0;
        theNow = 1000;
        FINDPOISTRMODEL::SetClock([] { return theNow; });
        FINDPOISTRMODEL::SetSearch(ScriptedSearch);
        pScreen = new ZQUISCREEN(nullptr, nullptr, "poisearch");
        pProgress = new ZQUISCRIPT(pScreen);
        pFinished = new ZQUISCRIPT(pScreen);
    }
    void TearDown() override
    {
        ResetPoiSearchState();
        pProgress->Release();
        pFinished->Release();
        delete pScreen;
        FINDPOISTRMODEL::SetClock(nullptr);
        FINDPOISTRMODEL::SetSearch(nullptr);
    }
    // The page's scripts, as its command sets them after each new text.
    void HoldScripts()
    {
        POISEARCHSTATE& s = GetPoiSearchState();
        pProgress->AddRef();
        pFinished->AddRef();
        s.pSearchRunning = pProgress;
        s.pSearchIdle = pFinished;
    }
    // Whether the script ran since the last look (a run resolves it).
    static bool Ran(ZQUISCRIPT* p)
    {
        bool b = p->bResolved != 0;
        p->bResolved = 0;
        return b;
    }
    ZQUISCREEN* pScreen = nullptr;
    ZQUISCRIPT* pProgress = nullptr;
    ZQUISCRIPT* pFinished = nullptr;
};

TEST_F(POINAMESEARCH, TheListShowsGrowthAtMostEvery200MsAndAlwaysAtTheEnd)
{
    thePlan.aSteps = {{{1, 50}}, {{2, 40}}, {{3, 30}}, {{4, 20}}};
    FINDPOISTRMODEL m(0x1A, -1, -1, nullptr, 0, 0, 1000, nullptr);
    m.SetSearchText(u"bank");
    EXPECT_EQ(FINDPOISTRMODEL::GetCurrentSearch(), &m);
    EXPECT_EQ(Ids(m), (std::vector<DWORD>{1})) << "the first step is shown at once";
    HoldScripts();
    struct STEP {
        DWORD nNow;
        std::vector<DWORD> aShown;
        bool bProgress, bFinished;
    } aSteps[] = {
        {1200, {1}, false, false},         // 200 ms after the last update: not yet
        {1201, {3, 2, 1}, true, false},    // beyond: the list grows, nearest first
        {1250, {3, 2, 1}, false, false},   // a new hit within 200 ms is not shown
        {1260, {4, 3, 2, 1}, false, true}, // the end always shows what was found
    };
    for (const STEP& s : aSteps) {
        theNow = s.nNow;
        m.RunQuery();
        EXPECT_EQ(Ids(m), s.aShown) << s.nNow;
        EXPECT_EQ(Ran(pProgress), s.bProgress) << s.nNow;
        EXPECT_EQ(Ran(pFinished), s.bFinished) << s.nNow;
    }
    EXPECT_EQ(FINDPOISTRMODEL::GetCurrentSearch(), nullptr);
    EXPECT_FALSE(FINDPOISTRMODEL::StepCurrentSearch());
    EXPECT_EQ(m.HasChanged(), 1);
}

TEST_F(POINAMESEARCH, AllCategoriesMergeUserPoisByDistanceCutTo300)
{
    HITS map, user = {{7, 0}, {8, 1000000}};
    for (DWORD i = 0; i < 299; i++)
        map.push_back({i, 10 + i});
    thePlan.aSteps = {map};
    thePlan.bUser = true, thePlan.user = user;
    FINDPOISTRMODEL m(0x1A, -1, -1, nullptr, 0, 0, 1000, nullptr);
    m.SetSearchText(u"");
    m.RunQuery();
    ASSERT_EQ(m.GetCount(), 300);
    EXPECT_EQ(m.GetItemId(0), 7) << "the nearest user POI leads";
    EXPECT_EQ(m.GetItemId(1), 0);
    EXPECT_EQ(m.GetItemId(299), 298) << "the far user POI is cut";
    DBFile* pFile = reinterpret_cast<DBFile*>(1);
    DWORD nId = 0;
    EXPECT_TRUE(m.GetRowObject(0, &pFile, &nId));
    EXPECT_EQ(pFile, nullptr) << "a user POI has no map file";
    EXPECT_EQ(nId, 7u);
}

TEST_F(POINAMESEARCH, UserPoisAloneEndInTheFirstStepByDistanceOrAsTheyCame)
{
    thePlan.bQuery = false;
    thePlan.bUser = true, thePlan.user = {{5, 300}, {6, 100}, {7, 200}};
    for (DWORD nFlags : {DWORD(0x1A), DWORD(0x5A)}) {
        FINDPOISTRMODEL m(nFlags, 100, -1, nullptr, 0, 0, 1000, nullptr);
        m.SetSearchText(u"");
        EXPECT_EQ(FINDPOISTRMODEL::GetCurrentSearch(), nullptr);
        EXPECT_EQ(Ids(m),
                  nFlags & 0x40 ? (std::vector<DWORD>{5, 6, 7}) : (std::vector<DWORD>{6, 7, 5}));
    }
}

TEST_F(POINAMESEARCH, AnEmptyResultStillRunsTheFinishedScript)
{
    thePlan.aSteps = {{}, {}};
    FINDPOISTRMODEL m(0x1A, 3, 2, u"Nobody", 0, 0, 1000, nullptr);
    m.SetSearchText(u"x");
    HoldScripts();
    m.RunQuery();
    EXPECT_FALSE(Ran(pFinished));
    m.RunQuery();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_TRUE(Ran(pFinished));
    EXPECT_EQ(FINDPOISTRMODEL::GetCurrentSearch(), nullptr);
}

TEST_F(POINAMESEARCH, TheSameWordsDoNotSearchAgain)
{
    thePlan.aSteps = {{{1, 5}}};
    FINDPOISTRMODEL m(0x1A, -1, -1, nullptr, 0, 0, 1000, nullptr);
    for (const char16_t* p : {u"bank", u"bank ", u" bank", u"Bank"})
        m.SetSearchText(p);
    EXPECT_EQ(theSearches, 1);
    m.SetSearchText(u"bank x");
    EXPECT_EQ(theSearches, 2);
    EXPECT_EQ(theLastWords, (std::vector<std::u16string>{u"bank", u"x"}));
}

// The kept text is cut at 99 characters; the words come from the whole text.
TEST_F(POINAMESEARCH, ALongTypedTextIsCutButSearchedWhole)
{
    std::u16string sText(150, u'a');
    sText += u" bank";
    FINDPOISTRMODEL m(0x1A, -1, -1, nullptr, 0, 0, 1000, nullptr);
    m.SetSearchText(sText.c_str());
    EXPECT_EQ(std::u16string(m.GetTypedText()), std::u16string(99, u'a'));
    ASSERT_EQ(theLastWords.size(), 2u);
    EXPECT_EQ(theLastWords[1], u"bank");
}

// User POIs of an in-memory container: names, the row text cut at 511 characters, the name
// order, and query words beyond the 20th never reaching the name match.
class POINAMESEARCHUSER : public POINAMESEARCH
{
protected:
    void SetUp() override
    {
        POINAMESEARCH::SetUp();
        FINDPOISTRMODEL::SetSearch(nullptr);
        indexer.ParseTables(u"", u" -", u"");
        container.SetIndexer(&indexer);
        WPOIGROUP* pGroup = new WPOIGROUP;
        pGroup->SetName(std::u16string(300, u'g').c_str());
        pGroup->nIndex = 0;
        container.lGroups.Add(pGroup);
    }
    void Add(const std::u16string& sName, int32_t x, int nIcon = 3)
    {
        WPOILABEL* p = new WPOILABEL;
        p->AssignName(sName.c_str());
        p->idx_group = 0, p->nX = x, p->nY = 0, p->nIcon = DWORD(nIcon);
        container.lLabels.Add(p);
    }
    INDEXER indexer;
    POICONTAINER container;
};

TEST_F(POINAMESEARCHUSER, UserPoiRowsByNameOrDistanceWithBoundedTexts)
{
    Add(u"zebra", 100);
    Add(u"apple", 3000);
    Add(std::u16string(300, u'm'), 2000);
    FINDPOISTRMODEL byName(0x5A, 100, -1, nullptr, 0, 0, 0, nullptr);
    byName.SetSearchText(u"");
    EXPECT_EQ(Ids(byName), (std::vector<DWORD>{1, 2, 0}));
    FINDPOISTRMODEL byDistance(0x1A, 100, -1, nullptr, 0, 0, 0, nullptr);
    byDistance.SetSearchText(u"");
    EXPECT_EQ(Ids(byDistance), (std::vector<DWORD>{0, 2, 1}));
    // Name and group name, each as the container keeps it (cut to its own limit).
    const std::u16string sGroup(UPOIGROUP_NAME_CHARS, u'g');
    EXPECT_EQ(std::u16string(byDistance.GetItemText(0)), u"zebra\n" + sGroup);
    EXPECT_EQ(std::u16string(byDistance.GetItemText(1)),
              std::u16string(UPOI_NAME_CHARS, u'm') + u"\n" + sGroup);
    EXPECT_EQ(std::u16string(byDistance.GetItemLabel(0)), u"zebra");
    EXPECT_EQ(byDistance.GetItemIconPhase(0), 3);
}

TEST_F(POINAMESEARCHUSER, WordsBeyondTheTwentiethDoNotReachTheUserPoiSearch)
{
    std::u16string sName, sQuery;
    for (int i = 0; i < 20; i++)
        sName += u"w" + std::u16string(1, char16_t(u'a' + i)) + u" ";
    Add(sName, 0);
    sQuery = sName + u"zz";
    FINDPOISTRMODEL m(0x1A, 100, -1, nullptr, 0, 0, 0, nullptr);
    m.SetSearchText(sQuery.c_str());
    EXPECT_EQ(m.GetCount(), 1) << "the 21st word is not looked at";
    m.SetSearchText(u"wa zz");
    EXPECT_EQ(m.GetCount(), 0);
}

} // namespace
