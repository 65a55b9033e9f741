// Typed search against its floor, side by side in one run: the place query of every one-,
// two- and three-letter prefix of the settlement names of a writer-built country (5,000
// names, 20,000 streets), and the street query of its largest settlement for every one- and
// two-letter prefix of its street names (one runs on every keystroke), each beside a linear
// scan of the same normalised names held in memory. Each figure is the median of alternating
// rounds; only the ratios mean anything on a shared machine.
#include "bench/sidebyside.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const int TOWNS = 5000;
const int BIG_STREETS = 4000; // streets of the largest settlement
const int OTHER_STREETS = 16; // streets of each of 1,000 other settlements

// Names from syllables, some of two words, a few with accents.
std::u16string MakeName(unsigned n, const char16_t* const* apParts, unsigned nParts)
{
    // The number is read as digits in base nParts: the lowest picks the first syllable, the next
    // the second. With the 27 town parts, 28 gives "Dorfdorf".
    std::u16string s = apParts[n % nParts];
    s += apParts[(n / nParts) % nParts];
    for (char16_t& c : s)
        c = c == u' ' ? u'x' : c;
    // Only a plain a to z is raised, by the 32 between the ASCII cases, so b (98) becomes B (66).
    s[0] = char16_t(s[0] - 32 * (s[0] >= u'a' && s[0] <= u'z'));
    // The form changes every nParts * nParts numbers: 0 is "Bergberg", 729 "Bad Bergberg", 1459
    // "Dorfberg am tal". The pattern repeats after three forms, so towns 0 and 2187 share a name
    // and differ only in key.
    if (n / (nParts * nParts) % 3 == 1)
        s = u"Bad " + s;
    else if (n / (nParts * nParts) % 3 == 2)
        s += u" am " + std::u16string(apParts[(n * 7) % nParts]);
    return s;
}

const char16_t* const apTownParts[] = {
    u"berg",  u"dorf",   u"feld", u"hausen", u"heim",  u"kirchen", u"stadt", u"tal",  u"wald",
    u"bach",  u"brück",  u"furt", u"hof",    u"ingen", u"leben",   u"mühl",  u"rode", u"see",
    u"stein", u"weiler", u"zell", u"au",     u"born",  u"burg",    u"eck",   u"hain", u"kamp",
};
const char16_t* const apStreetParts[] = {
    u"linden", u"haupt",  u"kirch", u"schul",     u"garten", u"wiesen", u"berg",   u"bahnhof",
    u"mühlen", u"wald",   u"rosen", u"blumen",    u"feld",   u"markt",  u"sonnen", u"tannen",
    u"eichen", u"birken", u"ahorn", u"kastanien", u"gold",   u"silber", u"ring",   u"park",
};

// Built once by World() and kept until the process ends. aTownWords[i] holds the words of
// aTowns[i], and aStreetWords pairs with aBigStreets in the same way.
struct WORLD {
    GEODB* pDB = nullptr;
    INDEXER indexer;
    std::vector<std::u16string> aTowns, aBigStreets;
    std::vector<std::vector<std::u16string>> aTownWords, aStreetWords; // normalised
    std::vector<std::u16string> aTownPrefixes, aStreetPrefixes;
};

// Builds the country on the first call and returns the same object afterwards. p is set before the
// work starts, so the build relies on a single thread.
WORLD& World()
{
    static WORLD* p = nullptr;
    if (p)
        return *p;
    p = new WORLD;
    ZQInitMathTables();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    LoadIndexerTables(&p->indexer, ZQ_SOURCE_DIR "/data/config");
    const unsigned nTownParts = sizeof(apTownParts) / sizeof(apTownParts[0]);
    const unsigned nStreetParts = sizeof(apStreetParts) / sizeof(apStreetParts[0]);
    std::vector<NAMEDRECORDPLAN> aPlaces;
    for (unsigned i = 0; i < TOWNS; i++) {
        p->aTowns.push_back(MakeName(i, apTownParts, nTownParts));
        NAMEDRECORDPLAN n;
        n.sName = p->aTowns.back();
        n.rec.nGroup = 1, n.rec.nKey = i + 1;
        aPlaces.push_back(n);
        // The scan's words come from the same indexer that builds the index below, so both sides
        // compare the same spelling.
        p->aTownWords.push_back(IndexWords(p->indexer, n.sName));
    }
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    // A reference into grid.roads: what is filled in here reaches the file through WriteRoadMap,
    // so the plan must be complete before that call.
    SEARCHPLAN& plan = grid.roads.search;
    plan.places = BuildWordIndex(RECTYPE_PLACE, aPlaces, p->indexer);
    // Set after the assignment, which replaces the whole index plan.
    plan.places.nMaxBlockWords = 64;
    DWORD nStreet = 0;
    // Settlement 0 gets 4,000 streets and the other 1,000 get 16 each, 20,000 in all.
    for (unsigned t = 0; t <= 1000; t++) {
        int nCount = t == 0 ? BIG_STREETS : OTHER_STREETS;
        std::vector<NAMEDRECORDPLAN> aStreets;
        for (int i = 0; i < nCount; i++) {
            // 13 shares no factor with the 24 street parts, so 24 streets in a row start with 24
            // different syllables. In settlement 0, streets 0, 1 and 2 use numbers 0, 13 and 26:
            // "Lindenlinden", "Marktlinden" and "Kirchhaupt", each with "straße" added.
            unsigned n = unsigned(i) * 13 + t;
            NAMEDRECORDPLAN s;
            s.sName = MakeName(n, apStreetParts, nStreetParts) + u"straße";
            // nStreet runs on across settlements, which keeps keys distinct. The high half starts
            // at 1 and the low half stays below 60000: street 0 gets 0x10000, street 19999 gets
            // 0x14E1F.
            s.rec.nKey = ((nStreet / 60000 + 1) << 16) | (nStreet % 60000);
            nStreet++;
            aStreets.push_back(s);
            // Only the settlement that RunStreets queries is kept for the scan.
            if (t == 0) {
                p->aBigStreets.push_back(s.sName);
                p->aStreetWords.push_back(IndexWords(p->indexer, s.sName));
            }
        }
        STREETINDEXPLAN s;
        s.nId = t + 1;
        s.index = BuildWordIndex(RECTYPE_STREET, aStreets, p->indexer);
        s.index.nMaxBlockWords = 64;
        plan.aSettlements.push_back(s);
    }
    MAPBYTES bytes = WriteRoadMap(grid.map, grid.roads);
    std::string sPath = ZQMakeTempDir("bench_search") + "/country.tzq";
    FILE* f = fopen(sPath.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    p->pDB = new GEODB;
    p->pDB->InitCache(32 << 20);
    // The database has an indexer of its own, loaded from the same tables as the one that built
    // the index.
    LoadIndexerTables(p->pDB->pIndexer, ZQ_SOURCE_DIR "/data/config");
    std::u16string sWide(sPath.begin(), sPath.end());
    if (p->pDB->AddDBFile(sWide.c_str(), 0, DWORD(bytes.size()), 0) != 0)
        abort();
    p->pDB->anLevelEnd[0] = p->pDB->anLevelEnd[1] = 0;
    p->pDB->anLevelEnd[2] = 1;

    p->aTownPrefixes = WordPrefixes(p->aTownWords, 3);
    p->aStreetPrefixes = WordPrefixes(p->aStreetWords, 2);
    fprintf(stderr, "map %zu bytes, %zu town prefixes, %zu street prefixes\n", bytes.size(),
            p->aTownPrefixes.size(), p->aStreetPrefixes.size());
    return *p;
}

// Collects every result count, so the compiler cannot drop the timed work as unused.
size_t theSink = 0;

double RunPlaces()
{
    return MicrosecondsOf([] { theSink += QueryPlacePrefixes("DEU", World().aTownPrefixes); });
}

double RunStreets()
{
    WORLD& w = World();
    return MicrosecondsOf([&w] {
        for (const std::u16string& s : w.aStreetPrefixes) {
            // The word list is made anew for each prefix, so its allocation counts in the query's
            // time.
            textlistof<char16_t> words;
            words.Add(WStrDup(s.c_str()));
            RECORDLIST* p = QueryStreets(&words, w.pDB->lDBFiles.Get(0), (1u << 28) | 1);
            // A null result counts as no matches; otherwise the list belongs to the caller and is
            // deleted here.
            theSink += p ? size_t(p->GetCount()) : 0;
            delete p;
        }
    });
}

double ScanWords(const std::vector<std::vector<std::u16string>>& aWords,
                 const std::vector<std::u16string>& aPrefixes)
{
    return MicrosecondsOf([&] { theSink += ScanNamePrefixes(aWords, aPrefixes); });
}

} // namespace

int main()
{
    // Builds the world before any timing; otherwise the first measured round would include writing
    // the map.
    WORLD& w = World();
    CompareSideBySide("QueryPlaces (1-3 letters)", "linear scan", "query", w.aTownPrefixes.size(),
                      RunPlaces, [&w] { return ScanWords(w.aTownWords, w.aTownPrefixes); });
    CompareSideBySide("QueryStreets (1-2 letters)", "linear scan", "query",
                      w.aStreetPrefixes.size(), RunStreets,
                      [&w] { return ScanWords(w.aStreetWords, w.aStreetPrefixes); });
    // A sum of zero means that neither the queries nor the scans matched anything, which fails the
    // run.
    return theSink == 0 ? 1 : 0;
}
