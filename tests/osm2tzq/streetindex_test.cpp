// A capital's street index: one settlement of 100,000 streets with varied names converts, and
// its streets are found by their names, typed whole or by their first letters.
#include <gtest/gtest.h>

#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/dbfile.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/indexwriter.h"
#include "tools/osm2tzq/osmbuild.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Named: the folder's tests are compiled together.
namespace capitalstreets
{

const int COLUMNS = 317, ROWS = 317; // a street between each two neighbours of a row
const double SPACING_M = 25;
const double BASE_LAT = 48.2, BASE_LON = 16.37;

std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 63));
        } else {
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 63));
            out += char(0x80 | (c & 63));
        }
    }
    return out;
}

// Street i's name: a word of three syllables drawn from a wide alphabet (with letters the
// normaliser folds), scrambled so that neighbouring numbers begin differently, with the
// street-type words of many languages before or after it. No two numbers give one word.
std::u16string StreetName(unsigned i)
{
    static const char16_t szConsonants[] = u"bcdfghjklmnprstvwzšžčłřñ";
    static const char16_t szVowels[] = u"aeiouyäöüé";
    const unsigned nC = sizeof(szConsonants) / 2 - 1, nV = sizeof(szVowels) / 2 - 1;
    unsigned n = (i * 40503u) & 0x1FFFF; // a bijection of 0 .. 2^17 - 1
    std::u16string sWord;
    for (int k = 0; k < 3; k++) {
        sWord += szConsonants[n % nC];
        n /= nC;
        sWord += szVowels[n % nV];
        n /= nV;
    }
    sWord[0] = char16_t(sWord[0] < 0x80 ? sWord[0] - 32 : sWord[0] - 1); // capitals
    static const char16_t* const apBefore[] = {u"Rue ",   u"Via ", u"Calle ",     u"Avenida ",
                                               u"Ulica ", u"Am ",  u"Boulevard ", u""};
    static const char16_t* const apAfter[] = {u"straße", u"gasse", u" Street", u"laan",
                                              u"gatan",  u"weg",   u" Road",   u""};
    unsigned h = (i * 2654435761u) >> 13;
    if (h & 1)
        return apBefore[(h >> 1) % 8] + sWord;
    return sWord + apAfter[(h >> 1) % 8];
}

std::u16string Take(char16_t* p)
{
    std::u16string s = p ? p : u"";
    ZQFree(p);
    return s;
}

class STREETINDEX : public GEODBTEST
{
protected:
    // The extract: one city place in the middle of a grid of nodes, every two neighbours of a
    // row joined by a named residential street.
    static std::string Extract(std::vector<std::u16string>* pNames)
    {
        std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n";
        s.reserve(size_t(COLUMNS) * ROWS * 250);
        const double fLonPerM = 1 / (111195.0 * std::cos(BASE_LAT * 3.14159265358979 / 180));
        char sz[200];
        for (int r = 0; r < ROWS; r++) {
            for (int c = 0; c < COLUMNS; c++) {
                snprintf(sz, sizeof sz,
                         "<node id=\"%d\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n",
                         10 + r * COLUMNS + c, BASE_LAT + r * SPACING_M / 111195.0,
                         BASE_LON + c * SPACING_M * fLonPerM);
                s += sz;
            }
        }
        snprintf(sz, sizeof sz,
                 "<node id=\"1\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"><tag k=\"place\" "
                 "v=\"city\"/><tag k=\"name\" v=\"Grossstadt\"/></node>\n",
                 BASE_LAT + ROWS / 2 * SPACING_M / 111195.0,
                 BASE_LON + COLUMNS / 2 * SPACING_M * fLonPerM);
        s += sz;
        unsigned nStreet = 0;
        for (int r = 0; r < ROWS; r++) {
            for (int c = 0; c + 1 < COLUMNS; c++, nStreet++) {
                std::u16string sName = StreetName(nStreet);
                pNames->push_back(sName);
                int a = 10 + r * COLUMNS + c;
                s += "<way id=\"" + std::to_string(1000000 + nStreet) +
                     "\" version=\"1\"><nd ref=\"" + std::to_string(a) + "\"/><nd ref=\"" +
                     std::to_string(a + 1) +
                     "\"/><tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"" +
                     Utf8(sName) + "\"/></way>\n";
            }
        }
        return s + "</osm>\n";
    }
    std::unique_ptr<textlistof<char16_t>> Typed(const std::u16string& s)
    {
        return std::unique_ptr<textlistof<char16_t>>(pDB->pIndexer->MakeQueryWords(s.c_str()));
    }
};

TEST_F(STREETINDEX, AHundredThousandStreetsOfOneSettlementConvertAndAreFound)
{
    // The extract and the converter are a tool's work, on the C library's heap: the engine's
    // is sized for a device.
    ZQSYSTEMHEAPSCOPE systemHeap;
    std::vector<std::u16string> aNames;
    const std::string sPath = sDir + "/capital.osm";
    {
        std::string sXml = Extract(&aNames);
        FILE* pFile = fopen(sPath.c_str(), "wb");
        ASSERT_TRUE(pFile);
        fwrite(sXml.data(), 1, sXml.size(), pFile);
        fclose(pFile);
    }
    ASSERT_GE(aNames.size(), 100000u);
    std::set<std::u16string> distinct(aNames.begin(), aNames.end());
    ASSERT_EQ(distinct.size(), aNames.size());

    OSMREPORT report;
    OSMEXTRACT extract = ReadOsmExtract(sPath, &report);
    OSMMAPOPTIONS options;
    options.sConfigDir = ZQ_SOURCE_DIR "/data/config";
    OSMMAP map;
    try {
        map = BuildOsmMap(extract, options, &report);
    } catch (const std::runtime_error& e) {
        FAIL() << "the converter refused the settlement: " << e.what();
    }
    OpenOne(map.bytes);
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
    pDB->anLevelEnd[2] = 1; // the one detail map, the country of its settlements
    LoadIndexerTables(pDB->pIndexer, ZQ_SOURCE_DIR "/data/config");
    DBFile* pFile = pDB->lDBFiles.Get(0);
    const DWORD nTown = (DWORD(ADMIDXTYPE_SETTLEMENT) << 28) | 1;
    ASSERT_EQ(Take(pFile->pSTables->GetName(1)), u"Grossstadt");

    // Streets across the whole index: each found by its full name, and among the hits of the
    // first two letters of its own word (or those letters' hits are every street that has them,
    // up to the list's limit).
    for (size_t i = 0; i < aNames.size(); i += 4999) {
        SCOPED_TRACE(Utf8(aNames[i]));
        std::unique_ptr<textlistof<char16_t>> pWords = Typed(aNames[i]);
        std::unique_ptr<RECORDLIST> pHits(QueryStreets(pWords.get(), pFile, nTown));
        ASSERT_TRUE(pHits);
        bool bFound = false;
        for (int k = 0; k < pHits->GetCount(); k++) {
            std::u16string sName = Take(pFile->pStreetTable->GetText((*pHits)[k].nId, 0));
            EXPECT_TRUE(pDB->pIndexer->MatchQuery(sName.c_str(), pWords.get())) << Utf8(sName);
            bFound = bFound || sName == aNames[i];
        }
        EXPECT_TRUE(bFound);

        std::unique_ptr<textlistof<char16_t>> pShort = Typed(aNames[i].substr(0, 2));
        std::unique_ptr<RECORDLIST> pShortHits(QueryStreets(pShort.get(), pFile, nTown));
        ASSERT_TRUE(pShortHits);
        EXPECT_GT(pShortHits->GetCount(), 0);
        for (int k = 0; k < pShortHits->GetCount(); k++) {
            std::u16string sName = Take(pFile->pStreetTable->GetText((*pShortHits)[k].nId, 0));
            EXPECT_TRUE(pDB->pIndexer->MatchQuery(sName.c_str(), pShort.get())) << Utf8(sName);
        }
    }
}

} // namespace capitalstreets
