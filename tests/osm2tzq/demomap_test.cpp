// The demo map the build converts from the Liechtenstein extract, read as the program reads
// it: the start settlement, the nearest road at Vaduz, places and streets found by what a
// user types (normalised with the shipped tables), a street with its house numbers, the
// Rhine's riverbank among the water areas.
#include <gtest/gtest.h>

#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/globals/formatting.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/indexwriter.h"
#include "tools/osm2tzq/osmextract.h"

#include <cstdio>
#include <memory>

namespace
{
[[maybe_unused]] const bool bTablesFilled = (ZQInitMathTables(), true);

GEOCOORD At(double fLon, double fLat)
{
    return GEOCOORD(OsmToMapUnits(fLon), OsmToMapUnits(fLat));
}

// Where the extract puts the Vaduz place node, and a point in the middle of the Rhine.
const GEOCOORD VADUZ = At(9.5227962, 47.1392862);
const GEOCOORD RHINE = At(9.5027336, 47.1467907);
// Halfway between two shape points of Städtle, the main street of Vaduz.
const GEOCOORD STAEDTLE = At(9.5215436, 47.1410419);
// The middle of the house the extract numbers Rotenbodenstrasse 132, in Triesenberg.
const GEOCOORD ROTENBODEN_132 = At(9.5392444, 47.1273028);

std::u16string Take(char16_t* p)
{
    std::u16string s = p ? p : u"";
    ZQFree(p);
    return s;
}

class DEMOMAP : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        FILE* f = fopen(ZQ_DEMO_MAP, "rb");
        ASSERT_TRUE(f) << ZQ_DEMO_MAP;
        MAPBYTES bytes;
        BYTE aBuffer[65536];
        for (size_t n; (n = fread(aBuffer, 1, sizeof(aBuffer), f)) > 0;)
            bytes.insert(bytes.end(), aBuffer, aBuffer + n);
        fclose(f);
        OpenOne(bytes, "liechtenstein.tzq");
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = 1; // the one detail map
        LoadIndexerTables(pDB->pIndexer, ZQ_SOURCE_DIR "/data/config");
        pFile = pDB->lDBFiles.Get(0);
    }
    // The words of a typed text as the search screens make them: split at the separators,
    // lower-cased, normalised.
    std::unique_ptr<textlistof<char16_t>> Typed(const char16_t* pText)
    {
        return std::unique_ptr<textlistof<char16_t>>(pDB->pIndexer->MakeQueryWords(pText));
    }
    // The settlement hits of a place query, by name.
    std::vector<std::pair<DWORD, std::u16string>> Settlements(const char16_t* pText)
    {
        RECORDLIST *pTop = nullptr, *pAll = nullptr;
        int bFolded = 0;
        QueryPlaces("LIE", Typed(pText).get(), &pTop, &pAll, &bFolded);
        std::vector<std::pair<DWORD, std::u16string>> a;
        for (int i = 0; pAll && i < pAll->GetCount(); i++) {
            DWORD nId = (*pAll)[i].nId;
            if (ADMIDX_GETTYPE(nId) == ADMIDXTYPE_SETTLEMENT)
                a.push_back({nId, Take(pFile->pSTables->GetName(ADMIDX_GETKEY(nId)))});
        }
        delete pTop;
        delete pAll;
        return a;
    }
    // Road records whose first name is the text, as road location ids.
    std::vector<DWORD> RoadsNamed(const std::u16string& sName)
    {
        std::vector<DWORD> a;
        DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
        DWORD nLast = pHelper->anLevelEnd[TREELEVELS - 1];
        pDB->ReleaseObject(pHelper);
        for (DWORD n = 1; n <= nLast; n++) {
            AREAGFXDESC* pGfx = pDB->GetGfxArea(0, n);
            int nRoads = pGfx->nRoadCnt;
            pDB->ReleaseObject(pGfx);
            for (int r = 0; r < nRoads; r++) {
                DWORD nId = (n << 16) | DWORD(r);
                if (Take(pFile->pStreetTable->GetText(nId, 0)) == sName)
                    a.push_back(nId);
            }
        }
        return a;
    }
    DBFile* pFile = nullptr;
};

TEST_F(DEMOMAP, MapOfLiechtensteinStartingAtVaduz)
{
    char szCountry[5];
    EXPECT_STREQ(pFile->GetCountryCode(szCountry), "_LIE");
    EXPECT_EQ(pFile->GetFormatVersion(), 101u);
    EXPECT_EQ(MapIdLevel(pFile->GetMapId()), 3);
    DWORD nStart = pFile->GetHeaderWord(MAPH_START_SETTLEMENT);
    ASSERT_NE(nStart, 0xFFFFFFFFu);
    EXPECT_EQ(Take(pFile->pSTables->GetName(nStart)), u"Vaduz");
    EXPECT_EQ(pFile->pSTables->GetLevel(nStart), 1);
    EXPECT_TRUE(pFile->pSTables->IsInIndex(nStart)) << "Vaduz has a street index";
    DWORD nPoi = pFile->pSTables->GetKeyAttr(nStart);
    ASSERT_NE(nPoi, 0u);
    POIRECORD* pPoi = static_cast<POITABLE*>(pFile->pPoiTable)->GetPoi(nPoi - 1);
    ASSERT_TRUE(pPoi);
    EXPECT_EQ(pPoi->x, VADUZ.gpHorizontal / 64 * 64);
    EXPECT_EQ(pPoi->y, VADUZ.gpVertical / 64 * 64);
    delete pPoi;
    DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
    // The map's name, its source and edition, then the licence's lines.
    EXPECT_STREQ(pHelper->sName, "Liechtenstein\\nOpenStreetMap 2026.12\\n"
                                 "Map data \xAC OpenStreetMap contributors\\nLicence: ODbL 1.0");
    pDB->ReleaseObject(pHelper);
}

TEST_F(DEMOMAP, NearestRoadAtVaduzIsWithin100Metres)
{
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPosition = 0;
    int nSide = 0, nFileFound = -1;
    int nDistance = pDB->FindNearestRoad(VADUZ.gpHorizontal, VADUZ.gpVertical, &nSegment, &nStart,
                                         &nEnd, &nPosition, &nSide, &nFileFound);
    EXPECT_GE(nDistance, 0);
    EXPECT_LE(nDistance, 100);
    EXPECT_EQ(nFileFound, 0);
    EXPECT_NE(nSegment, 0u);
}

TEST_F(DEMOMAP, RotenbodenstrasseWithTheHouseNumbersTheExtractGives)
{
    std::vector<DWORD> aRoads = RoadsNamed(u"Rotenbodenstrasse");
    ASSERT_FALSE(aRoads.empty());
    EXPECT_EQ(Take(pFile->pStreetTable->GetText(aRoads[0], 5)), u"Triesenberg");
    GEOCOORD pos;
    // Buildings of the street with these numbers; 13 is none of them.
    for (int32_t n : {8, 12, 119, 132, 150}) {
        int nFound = 0;
        for (DWORD nRoad : aRoads)
            nFound = std::max(nFound, pDB->FindHouseNumber(0, nRoad, n, &pos));
        EXPECT_EQ(nFound, 1) << n;
    }
}

TEST_F(DEMOMAP, TypingVadFindsVaduz)
{
    std::vector<std::pair<DWORD, std::u16string>> aHits = Settlements(u"Vad");
    ASSERT_FALSE(aHits.empty());
    EXPECT_EQ(aHits[0].second, u"Vaduz") << "the only settlement of Liechtenstein that begins so";
    for (const auto& hit : aHits) {
        textlistof<char16_t> words;
        words.Add(WStrDup(u"vad"));
        EXPECT_TRUE(pDB->pIndexer->MatchQuery(hit.second.c_str(), &words))
            << std::string(hit.second.begin(), hit.second.end());
    }
    // Typed whole, in capitals, it is an exact hit; a name of no place finds none.
    aHits = Settlements(u"VADUZ");
    ASSERT_FALSE(aHits.empty());
    EXPECT_EQ(aHits[0].second, u"Vaduz");
    EXPECT_TRUE(Settlements(u"Vadux").empty());
}

// The city list holds the municipalities and the places that name settlements: neither the
// constituencies (admin boundaries above the municipalities) nor field names.
TEST_F(DEMOMAP, TheCityListHoldsSettlementsOnly)
{
    for (const char16_t* pText : {u"Wahlkreis", u"Oberland", u"Unterland", u"Diebalöcher"})
        EXPECT_TRUE(Settlements(pText).empty()) << std::string(pText, pText + 5);
    for (const char16_t* pText : {u"Balzers", u"Triesen", u"Schaan", u"Ruggell", u"Planken"}) {
        std::vector<std::pair<DWORD, std::u16string>> aHits = Settlements(pText);
        ASSERT_FALSE(aHits.empty()) << std::string(pText, pText + 5);
        EXPECT_EQ(aHits[0].second, pText);
    }
}

TEST_F(DEMOMAP, StreetsOfTheSettlementHoldingRotenbodenstrasseFindItAndItsHouses)
{
    std::vector<DWORD> aRoads = RoadsNamed(u"Rotenbodenstrasse");
    ASSERT_FALSE(aRoads.empty());
    std::u16string sTown = Take(pFile->pStreetTable->GetText(aRoads[0], 5));
    ASSERT_FALSE(sTown.empty());
    std::vector<std::pair<DWORD, std::u16string>> aTowns = Settlements(sTown.c_str());
    ASSERT_FALSE(aTowns.empty());
    ASSERT_EQ(aTowns[0].second, sTown);
    const DWORD nTown = aTowns[0].first;

    // What the user types, letter by letter and with a second word: every street found has
    // the words, and Rotenbodenstrasse is among them until the words stop fitting it.
    struct CASE {
        const char16_t* pTyped;
        bool bFound;
    } aCases[] = {
        {u"r", true},
        {u"rot", true},
        {u"Rotenbodenstrasse", true},
        {u"rotenbodenstrasse 132", false},
        {u"roten bodenstrasse", false},
        {u"rotenbodenweg", false},
    };
    std::vector<DWORD> aFound;
    for (const CASE& c : aCases) {
        std::unique_ptr<textlistof<char16_t>> pWords = Typed(c.pTyped);
        std::unique_ptr<RECORDLIST> pStreets(QueryStreets(pWords.get(), pFile, nTown));
        bool bFound = false;
        for (int i = 0; pStreets && i < pStreets->GetCount(); i++) {
            const RECORDLISTREC& hit = (*pStreets)[i];
            EXPECT_EQ(hit.nFile, 0);
            std::u16string sName = Take(pFile->pStreetTable->GetText(hit.nId, 0));
            EXPECT_TRUE(pDB->pIndexer->MatchQuery(sName.c_str(), pWords.get()))
                << std::string(sName.begin(), sName.end());
            EXPECT_EQ(Take(pFile->pStreetTable->GetText(hit.nId, 5)), sTown);
            if (sName == u"Rotenbodenstrasse") {
                bFound = true;
                if (std::u16string(c.pTyped) == u"Rotenbodenstrasse")
                    aFound.push_back(hit.nId);
            }
        }
        EXPECT_EQ(bFound, c.bFound) << std::string(c.pTyped, c.pTyped + ZQStrLenW(c.pTyped));
    }

    // From the street the search found to a house the extract numbers there: exact, and on
    // the street beside the house.
    ASSERT_FALSE(aFound.empty());
    int nExact = 0;
    GEOCOORD pos;
    for (DWORD nRoad : aFound) {
        if (pDB->FindHouseNumber(0, nRoad, 132, &pos) != 1)
            continue;
        nExact++;
        GEOPROJ proj;
        proj.SetOrigin(ROTENBODEN_132.gpHorizontal, ROTENBODEN_132.gpVertical);
        EXPECT_LE(proj.Distance(pos.gpHorizontal, pos.gpVertical, ROTENBODEN_132.gpHorizontal,
                                ROTENBODEN_132.gpVertical),
                  50);
    }
    EXPECT_GE(nExact, 1);
}

TEST_F(DEMOMAP, TheLocationOnStaedtleNamesTheStreetAndVaduz)
{
    // The map holds no postcodes, and no house number falls on this point.
    for (int nType = 1; nType <= 2; nType++) {
        char16_t aExpected[500];
        FormatAddress(u"Vaduz", u"", u"Städtle", u"", u"", aExpected, 500, nType);
        EXPECT_EQ(Take(pDB->GetLocationText(STAEDTLE.gpHorizontal, STAEDTLE.gpVertical, nType)),
                  aExpected);
    }
}

TEST_F(DEMOMAP, TheRhineIsWater)
{
    SAREALIST list;
    GEOCOORD aQuad[4] = {RHINE, RHINE, RHINE, RHINE};
    std::copy(aQuad, aQuad + 4, list.aQuad);
    pDB->EnumAreas(pFile, RHINE, RHINE, 2, &list);
    ASSERT_GE(list.lItems.GetCount(), 1);
    SAREAHEADER* pDir = pDB->GetTreeDirectory(0);
    ASSERT_TRUE(pDir);
    int nWaterItems = 0;
    for (int i = 0; i < list.lItems.GetCount(); i++) {
        const AREALISTITEM& leaf = list.lItems[i];
        SAREADESC* pDesc = pDB->GetSAreaDesc(0, leaf.index * 8 + leaf.nLevel);
        ASSERT_TRUE(pDesc);
        for (int k = 0; k < pDesc->nItems; k++) {
            const SAREAITEM& item = pDesc->pItems[k];
            if (!item.isPoly || std::string(pDir->lZones[item.zone].ZoneName) != "water")
                continue;
            nWaterItems += PointInPolygonSet(RHINE.gpHorizontal, RHINE.gpVertical, item.polys);
        }
        pDB->ReleaseObject(pDesc);
    }
    pDB->ReleaseObject(pDir);
    EXPECT_EQ(nWaterItems, 1);
}
} // namespace
