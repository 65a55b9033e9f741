// The address queries keep only the best 300 hits of a lookup while they decode. On random
// maps (words of a small alphabet, ids shared by many records, records of one id with other
// masks and values, ties of keys, tries of every shape) every query answers exactly what
// decoding every record, merging by id, sorting by key and cutting gives: the same hits in
// the same order with the same keys, flags and extra words.
#include <gtest/gtest.h>

#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>

namespace
{

struct HIT {
    DWORD nId, nKey, nExtra;
    WORD nFlags, nFile;
    bool operator==(const HIT& o) const
    {
        return nId == o.nId && nKey == o.nKey && nExtra == o.nExtra && nFlags == o.nFlags &&
               nFile == o.nFile;
    }
};

std::ostream& operator<<(std::ostream& os, const HIT& h)
{
    return os << "{id " << std::hex << h.nId << " key " << h.nKey << " flags " << h.nFlags
              << " extra " << h.nExtra << std::dec << " file " << h.nFile << "}";
}

std::vector<HIT> Hits(const RECORDLIST* p)
{
    std::vector<HIT> a;
    for (int i = 0; p && i < p->GetCount(); i++) {
        const RECORDLISTREC& r = (*p)[i];
        a.push_back({r.nId, r.nKey, r.nExtra, r.nFlags, r.nFile});
    }
    return a;
}

std::unique_ptr<textlistof<char16_t>> IndexSelectWords(const std::vector<std::u16string>& a)
{
    std::unique_ptr<textlistof<char16_t>> p(new textlistof<char16_t>);
    for (const std::u16string& s : a)
        p->Add(WStrDup(s.c_str()));
    return p;
}

std::string Ascii(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

typedef std::mt19937 RANDOM;

int Between(RANDOM& r, int lo, int hi) // inclusive
{
    return std::uniform_int_distribution<int>(lo, hi)(r);
}

std::u16string RandomWord(RANDOM& r)
{
    static const char16_t szLetters[] = u"abcd";
    std::u16string s;
    int n = Between(r, 1, 5);
    for (int i = 0; i < n; i++)
        s += szLetters[Between(r, 0, 3)];
    return s;
}

// A word index of random records: ids from a small pool so that one id has records under
// several words (and twice under one), masks of one or more bits, values often equal. With
// bNamed the records stand for named objects, as a map's are: every record of an id has the
// id's value (and parent), and the writer may lead large blocks with their best records.
INDEXPLAN RandomIndex(RANDOM& r, int nType, std::vector<std::u16string>* pWords,
                      bool bNamed = false)
{
    INDEXPLAN plan;
    plan.nType = nType;
    plan.nMaxBlockWords = size_t(Between(r, 1, 40));
    plan.nMinChildWords = size_t(Between(r, 1, 3));
    int nWords = Between(r, 1, 120);
    int nIds = Between(r, 1, 900);
    int nMaxV = Between(r, 0, 1) ? 20 : (1 << 22) - 1;
    if (bNamed)
        nWords = Between(r, 30, 120), nIds = Between(r, 300, 2000);
    std::vector<DWORD> aValues;
    for (int i = 0; i < nIds; i++)
        aValues.push_back(DWORD(Between(r, 0, nMaxV)));
    for (int w = 0; w < nWords; w++) {
        INDEXWORDPLAN word;
        word.sWord = RandomWord(r);
        int nRecords = Between(r, 0, 3) == 0 ? Between(r, 100, 900) : Between(r, 0, 30);
        for (int i = 0; i < nRecords; i++) {
            INDEXRECORDPLAN rec;
            int nId = Between(r, 0, nIds - 1);
            rec.v = bNamed ? aValues[size_t(nId)] : DWORD(Between(r, 0, nMaxV));
            rec.nMask = DWORD(Between(r, 1, 0xFFFF)) & (Between(r, 0, 2) ? 0x7 : 0xFFFF);
            if (rec.nMask == 0)
                rec.nMask = 1;
            if (nType == RECTYPE_PLACE) {
                rec.nGroup = nId % 3;
                rec.nKey = DWORD(nId / 3 + 1);
                rec.nParent = rec.nGroup != 0 && nId % 5 ? DWORD(nId % 7 + 1) : 0;
            } else {
                rec.nKey = DWORD(((nId / 50 + 1) << 16) | (nId % 50));
            }
            word.aRecords.push_back(rec);
        }
        pWords->push_back(word.sWord);
        plan.aWords.push_back(word);
    }
    return plan;
}

// The queries asked of a map: no word, prefixes of its words, whole words, unknown words.
std::vector<std::vector<std::u16string>> Queries(RANDOM& r,
                                                 const std::vector<std::u16string>& aWords)
{
    std::vector<std::vector<std::u16string>> a = {{}, {u"a"}, {u"b"}, {u"zz"}};
    for (int i = 0; i < 12; i++) {
        const std::u16string& w = aWords[size_t(Between(r, 0, int(aWords.size()) - 1))];
        a.push_back({w.substr(0, size_t(Between(r, 1, int(w.size()))))});
    }
    return a;
}

class INDEXSELECT : public GEODBTEST
{
protected:
    void Open(const MAPBYTES& bytes)
    {
        pDB.reset(new GEODB);
        pDB->InitCache(16 << 20);
        std::string sPath = WriteMapFile("m.tzq", bytes);
        ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(bytes.size()), 0), 0);
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = 1;
        pDB->pIndexer->ParseTables(u"", u" -", u"");
    }
    // Every record decoded, merged and sorted, cut to 300: the lists without selection.
    std::vector<HIT> Reference(const std::vector<std::u16string>& aWords, DWORD nIndex,
                               PLACERECORDFACTORY* pFactory, std::vector<HIT>* pTop = nullptr)
    {
        pFactory->nBest = 0;
        std::unique_ptr<RECORDLIST> p(QueryIndex(
            IndexSelectWords(aWords).get(), pDB->lDBFiles.Get(0), nIndex, nullptr, pFactory, 1, 0));
        if (!p)
            return {};
        p->SetFile(0);
        p->Sort();
        p->Truncate(RECORDLIST_MAX_HITS);
        if (pTop) {
            std::unique_ptr<RECORDLIST> pFolded(FoldChildren(p.get(), nullptr));
            *pTop = Hits(pFolded.get());
        }
        return Hits(p.get());
    }
};

TEST_F(INDEXSELECT, StreetQueriesKeepWhatDecodingEverythingGives)
{
    RANDOM r(4711);
    for (int nMap = 0; nMap < 25; nMap++) {
        std::vector<std::u16string> aWords;
        GRIDMAPPLAN gp;
        gp.nCols = gp.nRows = 1;
        GRIDMAP grid = BuildGridMap(gp);
        STREETINDEXPLAN s;
        s.nId = 1;
        s.index = RandomIndex(r, RECTYPE_STREET, &aWords);
        grid.roads.search.aSettlements.push_back(s);
        Open(WriteRoadMap(grid.map, grid.roads));
        for (const std::vector<std::u16string>& q : Queries(r, aWords)) {
            STREETRECORDFACTORY factory;
            std::vector<HIT> aWant = Reference(q, IndexId(INDEXFAMILY_SETTLEMENT, 1), &factory);
            std::unique_ptr<RECORDLIST> p(
                QueryStreets(IndexSelectWords(q).get(), pDB->lDBFiles.Get(0), (1u << 28) | 1));
            EXPECT_EQ(Hits(p.get()), aWant)
                << "map " << nMap << " query \"" << (q.empty() ? "" : Ascii(q[0])) << "\"";
        }
    }
}

// Records of named objects: blocks lead with their best records, and a short prefix reads
// those alone, with the same hits as reading everything.
TEST_F(INDEXSELECT, QueriesOfNamedObjectsKeepWhatDecodingEverythingGives)
{
    RANDOM r(2006);
    int nSummaries = 0;
    for (int nMap = 0; nMap < 30; nMap++) {
        std::vector<std::u16string> aWords;
        GRIDMAPPLAN gp;
        gp.nCols = gp.nRows = 1;
        GRIDMAP grid = BuildGridMap(gp);
        bool bStreets = nMap % 2 == 0;
        INDEXPLAN plan = RandomIndex(r, bStreets ? RECTYPE_STREET : RECTYPE_PLACE, &aWords, true);
        DWORD nIndex = bStreets ? IndexId(INDEXFAMILY_SETTLEMENT, 1) : IndexId(INDEXFAMILY_ROOT, 1);
        if (bStreets) {
            STREETINDEXPLAN s;
            s.nId = 1;
            s.index = plan;
            grid.roads.search.aSettlements.push_back(s);
        } else {
            grid.roads.search.places = plan;
        }
        Open(WriteRoadMap(grid.map, grid.roads));
        ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, nIndex);
        ASSERT_NE(pHeader, nullptr);
        for (int b = 0; b < pHeader->GetNLETCount(); b++) {
            NLETBLOCK* pBlock = pDB->GetIndexNLET(0, pHeader->nNLETIDBase + DWORD(b));
            INDEXRANGE summary;
            nSummaries += pBlock->GetSummary(&summary) ? 1 : 0;
            pDB->ReleaseObject(pBlock);
        }
        pDB->ReleaseObject(pHeader);
        std::vector<std::vector<std::u16string>> aQueries = Queries(r, aWords);
        for (const std::u16string& w : aWords)
            aQueries.push_back({w.substr(0, 1)});
        for (const std::vector<std::u16string>& q : aQueries) {
            std::string sQuery = q.empty() ? "" : Ascii(q[0]);
            if (bStreets) {
                STREETRECORDFACTORY factory;
                std::vector<HIT> aWant = Reference(q, nIndex, &factory);
                std::unique_ptr<RECORDLIST> p(
                    QueryStreets(IndexSelectWords(q).get(), pDB->lDBFiles.Get(0), (1u << 28) | 1));
                EXPECT_EQ(Hits(p.get()), aWant) << "map " << nMap << " query \"" << sQuery << "\"";
                continue;
            }
            if (q.empty())
                continue;
            PLACERECORDFACTORY factory;
            std::vector<HIT> aWantTop;
            std::vector<HIT> aWant = Reference(q, nIndex, &factory, &aWantTop);
            RECORDLIST *pTop = nullptr, *pAll = nullptr;
            int bFolded = -1;
            QueryPlaces("DEU", IndexSelectWords(q).get(), &pTop, &pAll, &bFolded);
            EXPECT_EQ(Hits(pAll), aWant) << "map " << nMap << " query \"" << sQuery << "\"";
            EXPECT_EQ(Hits(pTop), aWantTop) << "map " << nMap << " query \"" << sQuery << "\"";
            delete pTop;
            delete pAll;
        }
    }
    EXPECT_GT(nSummaries, 10) << "the maps exercise the blocks' best records";
}

TEST_F(INDEXSELECT, PlaceQueriesKeepWhatDecodingEverythingGives)
{
    RANDOM r(815);
    for (int nMap = 0; nMap < 25; nMap++) {
        std::vector<std::u16string> aWords;
        GRIDMAPPLAN gp;
        gp.nCols = gp.nRows = 1;
        GRIDMAP grid = BuildGridMap(gp);
        grid.roads.search.places = RandomIndex(r, RECTYPE_PLACE, &aWords);
        Open(WriteRoadMap(grid.map, grid.roads));
        for (const std::vector<std::u16string>& q : Queries(r, aWords)) {
            if (q.empty())
                continue; // a place search always has a word
            PLACERECORDFACTORY factory;
            std::vector<HIT> aWantTop;
            std::vector<HIT> aWant =
                Reference(q, IndexId(INDEXFAMILY_ROOT, 1), &factory, &aWantTop);
            RECORDLIST *pTop = nullptr, *pAll = nullptr;
            int bFolded = -1;
            QueryPlaces("DEU", IndexSelectWords(q).get(), &pTop, &pAll, &bFolded);
            EXPECT_EQ(Hits(pAll), aWant) << "map " << nMap << " query \"" << Ascii(q[0]) << "\"";
            EXPECT_EQ(Hits(pTop), aWantTop) << "map " << nMap << " query \"" << Ascii(q[0]) << "\"";
            EXPECT_EQ(bFolded, aWant.size() != aWantTop.size() ? 1 : 0);
            delete pTop;
            delete pAll;
        }
    }
}

// The selection alone against sorting everything, on streams with many repeats of few ids,
// one selection after another (each reuses the table the one before kept) and two at once.
TEST(BESTHITS, KeepsTheBestMergedHitsOfAnyStream)
{
    RANDOM r(99);
    for (int nRound = 0; nRound < 200; nRound++) {
        int nBest = Between(r, 1, 40);
        int nIds = Between(r, 1, 200);
        int nHits = Between(r, 0, 600);
        RECORDLIST all;
        BESTHITS best(nBest);
        // A second selection at the same time takes a table of its own.
        std::unique_ptr<BESTHITS> pOther(nRound % 3 == 0 ? new BESTHITS(nBest) : nullptr);
        if (Between(r, 0, 1))
            best.Expect(Between(r, 0, nHits)); // an estimate too low grows the table
        for (int i = 0; i < nHits; i++) {
            RECORDLISTREC hit = {};
            hit.nId = DWORD(Between(r, 0, nIds - 1)) * 0x01000193u;
            hit.nKey = DWORD(Between(r, 0, Between(r, 0, 1) ? 5 : 100000));
            hit.nFlags = WORD(1 << Between(r, 0, 15));
            hit.nExtra = hit.nId ^ 0x5A5A;
            all.Add(hit);
            best.Add(hit);
            if (pOther)
                pOther->Add(hit);
        }
        all.SortAndMerge();
        all.Sort();
        all.Truncate(nBest);
        RECORDLIST kept;
        best.MoveTo(&kept);
        EXPECT_EQ(best.GetCount(), 0);
        for (int i = 1; i < kept.GetCount(); i++)
            EXPECT_LT(kept[i - 1].nId, kept[i].nId) << "kept by id";
        kept.Sort();
        EXPECT_EQ(Hits(&kept), Hits(&all)) << "round " << nRound;
        if (pOther) {
            RECORDLIST other;
            pOther->MoveTo(&other);
            other.Sort();
            EXPECT_EQ(Hits(&other), Hits(&all)) << "round " << nRound;
        }
    }
}

} // namespace
