// How typed search and the map writer scale, side by side in one run, on writer-built maps of
// distinct names: the place query of one-, two- and three-letter prefixes at 5,000, 50,000
// and 500,000 settlement names, and the street query of one- and two-letter prefixes in one
// settlement of 2,000, 20,000 and 100,000 streets, each beside a linear scan of the same
// normalised words (and the largest beside decoding every record and sorting); and building
// each place map beside reading its input once. The same prefixes are asked at every size.
// Figures are medians of alternating rounds; only the ratios mean anything on a shared
// machine. The growth of the query time from the smallest to the largest size is its own
// measurement: rounds of the two sizes alternate, and the figure is the median of the
// rounds' ratios (with the lowest and highest), so that a moment of a busy machine in one
// size's rounds does not make the figure. Last, a capital: one settlement of 100,000 streets
// of varied names written (the goal) and queried beside the scan.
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
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

const int PLACE_SIZES[] = {5000, 50000, 500000};
const int STREET_SIZES[] = {2000, 20000, 100000};
const char* const PLACE_COUNTRIES[] = {"AAA", "BBB", "CCC"};
const char* const STREET_COUNTRY = "SSS";
const int ROADS_PER_AREA = 1000; // street ids are area << 16 | road

// Consonant-vowel syllables: a number written with them is a word no other number gives.
std::u16string Syllables(unsigned n, int nCount)
{
    static const char16_t szConsonants[] = u"bdfghklmnprstvwz";
    static const char16_t szVowels[] = u"aeiou";
    std::u16string s;
    for (int i = 0; i < nCount; i++) {
        unsigned d = n % 80;
        n /= 80;
        s += szConsonants[d % 16];
        s += szVowels[d / 16];
    }
    return s;
}

std::u16string Capital(std::u16string s)
{
    s[0] = char16_t(s[0] - 32);
    return s;
}

// Settlement i: a three-syllable word, some with a shared word before or a second word after.
std::u16string PlaceName(unsigned i)
{
    std::u16string s = Capital(Syllables(i, 3));
    switch (i % 4) {
    case 1:
        return u"Bad " + s;
    case 2:
        return s + u" am " + Capital(Syllables(i * 7 % 6400, 2));
    case 3:
        return s + u"dorf";
    default:
        return s;
    }
}

// Street j of the settlement.
std::u16string StreetName(unsigned j)
{
    static const char16_t* const apSuffix[] = {u"straße", u"weg", u"gasse", u"allee", u"ring"};
    std::u16string s = Capital(Syllables(j, 3));
    switch (j % 5) {
    case 0:
        return u"Am " + s;
    case 1:
        return u"An der " + s + u"kirche";
    default:
        return s + apSuffix[j % 5];
    }
}

// The prefixes asked at every size: of names that every size holds.
std::vector<std::u16string> Prefixes(std::u16string (*pfnName)(unsigned), const INDEXER& indexer,
                                     size_t nMaxLength)
{
    const unsigned anFrom[] = {3, 17, 250, 641, 1255, 1802};
    std::vector<std::u16string> a;
    for (size_t n = 1; n <= nMaxLength; n++) {
        for (unsigned i : anFrom) {
            std::vector<std::u16string> aWords = IndexWords(indexer, pfnName(i));
            std::u16string s = aWords.back().substr(0, n);
            bool bSeen = false;
            for (const std::u16string& t : a)
                bSeen = bSeen || t == s;
            if (!bSeen)
                a.push_back(s);
        }
    }
    return a;
}

struct PLACEMAP {
    std::vector<std::vector<std::u16string>> aWords; // normalised, per name
};

struct WORLD {
    GEODB* pDB = nullptr;
    INDEXER indexer;
    std::string sFolder;
    PLACEMAP aPlaces[3];
    std::vector<std::vector<std::u16string>> aStreetWords[3];
    std::vector<std::u16string> aPlacePrefixes, aStreetPrefixes;
    double afBuild[3] = {}, afRead[3] = {};
};

std::string Utf16Lines(const std::vector<NAMEDRECORDPLAN>& aNames)
{
    std::string s;
    for (const NAMEDRECORDPLAN& n : aNames) {
        for (char16_t c : n.sName)
            s += char(c & 0xFF), s += char(c >> 8);
        s += '\n', s += '\0';
    }
    return s;
}

// The input of a place map read once: the file's names split into their normalised words.
size_t ReadInput(const WORLD& w, const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string b = ss.str();
    size_t nWords = 0;
    std::u16string sName;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        char16_t c = char16_t(BYTE(b[i]) | (BYTE(b[i + 1]) << 8));
        if (c != u'\n') {
            sName += c;
            continue;
        }
        nWords += IndexWords(w.indexer, sName).size();
        sName.clear();
    }
    return nWords;
}

MAPBYTES BuildPlaceMap(const WORLD& w, const std::vector<NAMEDRECORDPLAN>& aPlaces,
                       const char* szCountry)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    memcpy(grid.map.szCountry, szCountry, 4);
    grid.roads.search.places = BuildWordIndex(RECTYPE_PLACE, aPlaces, w.indexer);
    return WriteRoadMap(grid.map, grid.roads);
}

MAPBYTES BuildStreetMap(const WORLD& w)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    memcpy(grid.map.szCountry, STREET_COUNTRY, 4);
    std::vector<NAMEDRECORDPLAN> aPlaces;
    for (int t = 0; t < 3; t++) {
        NAMEDRECORDPLAN n;
        n.sName = PlaceName(unsigned(t));
        n.rec.nGroup = 1, n.rec.nKey = DWORD(t + 1);
        aPlaces.push_back(n);
        std::vector<NAMEDRECORDPLAN> aStreets(static_cast<size_t>(STREET_SIZES[t]));
        for (unsigned j = 0; j < aStreets.size(); j++) {
            aStreets[j].sName = StreetName(j);
            aStreets[j].rec.nKey = ((j / ROADS_PER_AREA + 1) << 16) | (j % ROADS_PER_AREA);
        }
        STREETINDEXPLAN s;
        s.nId = DWORD(t + 1);
        s.index = BuildWordIndex(RECTYPE_STREET, aStreets, w.indexer);
        grid.roads.search.aSettlements.push_back(s);
    }
    grid.roads.search.places = BuildWordIndex(RECTYPE_PLACE, aPlaces, w.indexer);
    return WriteRoadMap(grid.map, grid.roads);
}

void AddMap(WORLD& w, const MAPBYTES& bytes, const char* szName)
{
    std::string sPath = w.sFolder + "/" + szName + ".tzq";
    FILE* f = fopen(sPath.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::u16string sWide(sPath.begin(), sPath.end());
    int nAt = w.pDB->lDBFiles.GetCount();
    if (w.pDB->AddDBFile(sWide.c_str(), 0, DWORD(bytes.size()), 0) != nAt)
        abort();
}

WORLD& World()
{
    static WORLD* p = nullptr;
    if (p)
        return *p;
    p = new WORLD;
    WORLD& w = *p;
    ZQInitMathTables();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    LoadIndexerTables(&w.indexer, ZQ_SOURCE_DIR "/data/config");
    w.sFolder = ZQMakeTempDir("bench_searchscale");
    w.pDB = new GEODB;
    w.pDB->InitCache(32 << 20);
    LoadIndexerTables(w.pDB->pIndexer, ZQ_SOURCE_DIR "/data/config");
    // The names, the writer's plans and the scans' words are a tool's data, on the C library's
    // heap; the engine's heap, within the budget it keeps for a device, holds the map database.
    for (int s = 0; s < 3; s++) {
        MAPBYTES bytes;
        {
            ZQSYSTEMHEAPSCOPE systemHeap;
            std::vector<NAMEDRECORDPLAN> aNames(static_cast<size_t>(PLACE_SIZES[s]));
            for (unsigned i = 0; i < aNames.size(); i++) {
                aNames[i].sName = PlaceName(i);
                aNames[i].rec.nGroup = 1;
                aNames[i].rec.nKey = DWORD(i + 1);
            }
            std::string sInput = w.sFolder + "/names" + std::to_string(s) + ".txt";
            {
                std::ofstream out(sInput, std::ios::binary);
                out << Utf16Lines(aNames);
            }
            // The floor: reading the input once (the file from the page cache, its words).
            ReadInput(w, sInput);
            BENCHCLOCK::time_point t0 = BENCHCLOCK::now();
            size_t nWords = ReadInput(w, sInput);
            w.afRead[s] = MicrosecondsSince(t0);
            t0 = BENCHCLOCK::now();
            bytes = BuildPlaceMap(w, aNames, PLACE_COUNTRIES[s]);
            w.afBuild[s] = MicrosecondsSince(t0);
            aNames = std::vector<NAMEDRECORDPLAN>();
            for (unsigned i = 0; i < unsigned(PLACE_SIZES[s]); i++)
                w.aPlaces[s].aWords.push_back(IndexWords(w.indexer, PlaceName(i)));
            fprintf(stderr, "places %d: %zu words, map %zu bytes\n", PLACE_SIZES[s], nWords,
                    bytes.size());
        }
        AddMap(w, bytes, PLACE_COUNTRIES[s]);
    }
    MAPBYTES streets;
    {
        ZQSYSTEMHEAPSCOPE systemHeap;
        streets = BuildStreetMap(w);
        for (int s = 0; s < 3; s++)
            for (unsigned j = 0; j < unsigned(STREET_SIZES[s]); j++)
                w.aStreetWords[s].push_back(IndexWords(w.indexer, StreetName(j)));
    }
    AddMap(w, streets, STREET_COUNTRY);
    w.pDB->anLevelEnd[0] = w.pDB->anLevelEnd[1] = 0;
    w.pDB->anLevelEnd[2] = w.pDB->lDBFiles.GetCount();
    w.aPlacePrefixes = Prefixes(PlaceName, w.indexer, 3);
    w.aStreetPrefixes = Prefixes(StreetName, w.indexer, 2);
    fprintf(stderr, "streets map %zu bytes, %zu place prefixes, %zu street prefixes\n",
            streets.size(), w.aPlacePrefixes.size(), w.aStreetPrefixes.size());
    return w;
}

size_t theSink = 0;

double RunPlaces(int nSize)
{
    WORLD& w = World();
    const char* szCountry = PLACE_COUNTRIES[nSize];
    return MicrosecondsOf(
        [&w, szCountry] { theSink += QueryPlacePrefixes(szCountry, w.aPlacePrefixes); });
}

double RunStreets(int nSize);

// Rounds of the query at the smallest and at the largest size, alternating, after one of each
// to warm; prints the median of the rounds' ratios, their lowest and highest, and returns the
// median.
double Growth(const char* szName, int nFactor, double (*pfnRun)(int))
{
    const int ROUNDS = 15;
    pfnRun(0);
    pfnRun(2);
    std::vector<double> aRatios;
    for (int r = 0; r < ROUNDS; r++) {
        double fSmall = pfnRun(0);
        aRatios.push_back(pfnRun(2) / fSmall);
    }
    double fMedian = MedianOf(aRatios);
    std::sort(aRatios.begin(), aRatios.end());
    printf("query time growth, %s x%d: %.2f (median of %d rounds; rounds %.2f to %.2f)\n", szName,
           nFactor, fMedian, ROUNDS, aRatios.front(), aRatios.back());
    return fMedian;
}

double RunStreets(int nSize)
{
    WORLD& w = World();
    DBFile* pFile = w.pDB->lDBFiles.Get(3);
    return MicrosecondsOf([&w, pFile, nSize] {
        for (const std::u16string& s : w.aStreetPrefixes) {
            textlistof<char16_t> words;
            words.Add(WStrDup(s.c_str()));
            RECORDLIST* p = QueryStreets(&words, pFile, (1u << 28) | DWORD(nSize + 1));
            theSink += p ? size_t(p->GetCount()) : 0;
            delete p;
        }
    });
}

// The same street queries decoding every record into the list and sorting it, as the
// queries did before they kept only their best hits.
double RunStreetsDecodingAll(int nSize)
{
    WORLD& w = World();
    DBFile* pFile = w.pDB->lDBFiles.Get(3);
    return MicrosecondsOf([&w, pFile, nSize] {
        for (const std::u16string& s : w.aStreetPrefixes) {
            textlistof<char16_t> words;
            words.Add(WStrDup(s.c_str()));
            STREETRECORDFACTORY factory;
            RECORDLIST* p =
                QueryIndex(&words, pFile, IndexId(INDEXFAMILY_SETTLEMENT, DWORD(nSize + 1)),
                           nullptr, &factory, 1, 1);
            if (p) {
                p->Sort();
                p->Truncate(RECORDLIST_MAX_HITS);
                theSink += size_t(p->GetCount());
            }
            delete p;
        }
    });
}

// A capital's street: a word of three syllables of a wide alphabet (with letters the
// normaliser folds), scrambled so that neighbouring numbers begin differently, with the
// street-type words of many languages before or after it; no two numbers below 2^17 alike.
std::u16string CapitalStreetName(unsigned j)
{
    static const char16_t szConsonants[] = u"bcdfghjklmnprstvwzšžčłřñ";
    static const char16_t szVowels[] = u"aeiouyäöüé";
    const unsigned nC = sizeof(szConsonants) / 2 - 1, nV = sizeof(szVowels) / 2 - 1;
    unsigned n = (j * 40503u) & 0x1FFFF;
    std::u16string sWord;
    for (int k = 0; k < 3; k++) {
        sWord += szConsonants[n % nC];
        n /= nC;
        sWord += szVowels[n % nV];
        n /= nV;
    }
    static const char16_t* const apBefore[] = {u"Rue ",   u"Via ",       u"Calle ", u"Avenida ",
                                               u"Ulica ", u"Boulevard ", u"Am ",    u""};
    static const char16_t* const apAfter[] = {u"straße", u"gasse", u" Street", u"laan",
                                              u"gatan",  u"weg",   u" Road",   u""};
    unsigned h = (j * 2654435761u) >> 13;
    return (h & 1) ? apBefore[(h >> 1) % 8] + sWord : sWord + apAfter[(h >> 1) % 8];
}

// One settlement of 100,000 streets of varied names, their ids as the converter numbers roads
// (at most 400 an area): written into a map of its own (the goal: it is written at all; a
// header too long for its 16-bit length refused it from about 19,800 names), then its
// two-letter prefixes queried beside the scan of the same names.
void CapitalStreets(WORLD& w)
{
    const unsigned STREETS = 100000, ROADS = 400;
    MAPBYTES bytes;
    std::vector<std::vector<std::u16string>> aWords;
    std::vector<std::u16string> aPrefixes;
    DWORD nNLETBlocks = 0;
    double fBuild = 0;
    {
        ZQSYSTEMHEAPSCOPE systemHeap;
        GRIDMAPPLAN gp;
        gp.nCols = gp.nRows = 1;
        GRIDMAP grid = BuildGridMap(gp);
        memcpy(grid.map.szCountry, "VVV", 4);
        std::vector<NAMEDRECORDPLAN> aStreets(STREETS);
        for (unsigned j = 0; j < STREETS; j++) {
            aStreets[j].sName = CapitalStreetName(j);
            aStreets[j].rec.nKey = ((j / ROADS + 1) << 16) | (j % ROADS);
            aWords.push_back(IndexWords(w.indexer, aStreets[j].sName));
        }
        NAMEDRECORDPLAN town;
        town.sName = u"Capital";
        town.rec.nGroup = 1, town.rec.nKey = 1;
        grid.roads.search.places = BuildWordIndex(RECTYPE_PLACE, {town}, w.indexer);
        STREETINDEXPLAN s;
        s.nId = 1;
        s.index = BuildWordIndex(RECTYPE_STREET, aStreets, w.indexer);
        grid.roads.search.aSettlements.push_back(s);
        ROADMAPLAYOUT layout;
        try {
            fBuild = MicrosecondsOf([&] { bytes = WriteRoadMap(grid.map, grid.roads, &layout); });
        } catch (const std::runtime_error& e) {
            printf("street index of 100000 varied names: REFUSED (%s); goal: written\n", e.what());
            return;
        }
        nNLETBlocks = layout.search.aSettlements[0].nNLETBlocks;
        for (unsigned j = 0; j < STREETS; j += 997)
            aPrefixes.push_back(aWords[j].back().substr(0, 2));
    }
    printf("street index of 100000 varied names: written (goal: written), %u letter blocks, "
           "map %zu bytes in %.0f ms\n",
           unsigned(nNLETBlocks), bytes.size(), fBuild / 1000);
    AddMap(w, bytes, "VVV");
    w.pDB->anLevelEnd[2] = w.pDB->lDBFiles.GetCount();
    DBFile* pFile = w.pDB->lDBFiles.Get(w.pDB->lDBFiles.GetCount() - 1);
    CompareSideBySide(
        "QueryStreets 100000 varied", "linear scan", "query", aPrefixes.size(),
        [&] {
            return MicrosecondsOf([&] {
                for (const std::u16string& p : aPrefixes) {
                    textlistof<char16_t> words;
                    words.Add(WStrDup(p.c_str()));
                    RECORDLIST* pHits = QueryStreets(&words, pFile, (1u << 28) | 1);
                    theSink += pHits ? size_t(pHits->GetCount()) : 0;
                    delete pHits;
                }
            });
        },
        [&] { return MicrosecondsOf([&] { theSink += ScanNamePrefixes(aWords, aPrefixes); }); });
}

} // namespace

int main()
{
    WORLD& w = World();
    printf("Typed search and the map writer at growing sizes (a shared machine: only the "
           "ratios mean anything)\n");
    double afPlaces[3], afStreets[3];
    for (int s = 0; s < 3; s++) {
        std::string sName = "QueryPlaces " + std::to_string(PLACE_SIZES[s]);
        const char* szCountry = PLACE_COUNTRIES[s];
        const std::vector<std::vector<std::u16string>>& aWords = w.aPlaces[s].aWords;
        std::vector<double> aQuery;
        CompareSideBySide(
            sName.c_str(), "linear scan", "query", w.aPlacePrefixes.size(),
            [&] {
                double f = MicrosecondsOf(
                    [&] { theSink += QueryPlacePrefixes(szCountry, w.aPlacePrefixes); });
                aQuery.push_back(f);
                return f;
            },
            [&] {
                return MicrosecondsOf(
                    [&] { theSink += ScanNamePrefixes(aWords, w.aPlacePrefixes); });
            });
        afPlaces[s] = MedianOf(aQuery);
    }
    for (int s = 0; s < 3; s++) {
        std::string sName = "QueryStreets " + std::to_string(STREET_SIZES[s]);
        std::vector<double> aQuery;
        CompareSideBySide(
            sName.c_str(), "linear scan", "query", w.aStreetPrefixes.size(),
            [&] {
                double f = RunStreets(s);
                aQuery.push_back(f);
                return f;
            },
            [&] {
                return MicrosecondsOf(
                    [&] { theSink += ScanNamePrefixes(w.aStreetWords[s], w.aStreetPrefixes); });
            });
        afStreets[s] = MedianOf(aQuery);
    }
    CompareSideBySide(
        "QueryStreets 100000", "decode all", "query", w.aStreetPrefixes.size(),
        [] { return RunStreets(2); }, [] { return RunStreetsDecodingAll(2); });
    printf("query time, largest against smallest, from the medians above: places %.2f (x%d "
           "names), streets %.2f (x%d streets)\n",
           afPlaces[2] / afPlaces[0], PLACE_SIZES[2] / PLACE_SIZES[0], afStreets[2] / afStreets[0],
           STREET_SIZES[2] / STREET_SIZES[0]);
    Growth("places", PLACE_SIZES[2] / PLACE_SIZES[0], RunPlaces);
    Growth("streets", STREET_SIZES[2] / STREET_SIZES[0], RunStreets);
    for (int s = 0; s < 3; s++)
        PrintSideBySide(("build map " + std::to_string(PLACE_SIZES[s])).c_str(), "read input",
                        "map", w.afBuild[s], w.afRead[s]);
    printf("build time, %d against %d names: %.2f\n", PLACE_SIZES[2], PLACE_SIZES[1],
           w.afBuild[2] / w.afBuild[1]);
    CapitalStreets(w);
    return theSink == 0 ? 1 : 0;
}
