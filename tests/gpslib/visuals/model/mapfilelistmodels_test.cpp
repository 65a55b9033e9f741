/*
 * Checks the lists that offer installed maps and their countries, from the parsing of a raw map
 * description up to finished rows. A description is split into head text, marker and tail, and its
 * placeholder is filled with the country name to make the row text. The database tests build no
 * real maps: they put bare file objects with a few header bytes into a GEODB and supply the
 * descriptions through a static callback. Maps must be added before a list model is constructed
 * over them, while the history list reads its history on each call.
 */
#include <gtest/gtest.h>

#include "gpslib/visuals/model/mapfilelistmodels.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/history.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace mapfilelistmodels_test
{

namespace fs = std::filesystem;

std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += *p < 128 ? char(*p) : *p == 0xA9 ? '@' : '?';
    return s;
}

TEST(MAPLISTMODELS, DescriptionParses)
{
    const struct {
        const char* szIn;
        const char* szText;
        const char* szMarker;
        const char* szTail; // null: none
    } aCases[] = {
        {"#COUNTRY# roads\\n[flag_deu]Edition 2006\\nline three\\nline four",
         "#COUNTRY# roads\nEdition 2006", "flag_deu", "line three\nline four"},
        {"One line", "One line", "", nullptr},
        {"A\\nB\\n", "A\nB", "", nullptr},                            // nothing after the break
        {"A\\nB\\nC [not a marker]", "A\nB", "", "C [not a marker]"}, // the tail keeps brackets
        {"Title\\nSub [open and more", "Title\nSub ", "", nullptr},   // never closed
        {"x]y[m]z", "x]yz", "m", nullptr},                            // a lone "]" stays
        {"\xac 2006", "@ 2006", "", nullptr},                         // 0xAC: the copyright sign
        {"a\\\\b\\tc", "a\\\\b\\tc", "", nullptr},                    // other escapes stay whole
        {"end\\", "end", "", nullptr},                                // a lone last backslash
        {"", "", "", nullptr},
    };
    for (const auto& c : aCases) {
        PoiInfoText info;
        info.Parse(c.szIn);
        // The head holds at most two lines with the marker taken out; what follows the second
        // break goes to the tail. In the first case "line three" and "line four" end up there,
        // still joined by their own break.
        EXPECT_EQ(Narrow(info.pText), c.szText) << c.szIn;
        EXPECT_EQ(Narrow(info.aMarker), c.szMarker) << c.szIn;
        if (c.szTail)
            EXPECT_EQ(Narrow(info.pTail), c.szTail) << c.szIn;
        else
            EXPECT_EQ(info.pTail, nullptr) << c.szIn;
        info.Free();
    }
}

TEST(MAPLISTMODELS, LongDescriptionsAndMarkersAreCut)
{
    PoiInfoText info;
    // The marker has 200 characters and the text 300, so each runs into its own limit.
    std::string sLong = "[" + std::string(200, 'm') + "]" + std::string(300, 't');
    info.Parse(sLong.c_str());
    EXPECT_EQ(ZQStrLenW(info.aMarker), PoiInfoText::MARKER_CHARS - 1);
    EXPECT_LT(ZQStrLenW(info.pText), PoiInfoText::HEAD_CHARS);
    std::string sTail = "a\\nb\\n" + std::string(2000, 'z');
    info.Parse(sTail.c_str());
    // The breaks are turned into single characters before the cut: "a", break, "b", break take 4
    // places of the work buffer, not the 6 that were typed. One more place goes to the terminator
    // and the tail gets the rest.
    EXPECT_EQ(ZQStrLenW(info.pTail), PoiInfoText::WORK_CHARS - 1 - 4);
    info.Free();
}

TEST(MAPLISTMODELS, RowTextFillsTheCountryAndStaysInItsBuffer)
{
    char16_t aRow[MAPFILELISTMODEL::TEXT_CHARS];
    // The marker "[p]" is dropped from the row and the placeholder becomes the given country name.
    MAPFILELISTMODEL::RowText("#COUNTRY# roads\\n[p]Edition", u"Germany", aRow,
                              MAPFILELISTMODEL::TEXT_CHARS);
    EXPECT_EQ(Narrow(aRow), "Germany roads\nEdition");
    MAPFILELISTMODEL::RowText("No placeholder", u"Germany", aRow, MAPFILELISTMODEL::TEXT_CHARS);
    EXPECT_EQ(Narrow(aRow), "No placeholder");
    // Many placeholders and a long name: cut at 511 characters, nothing written beyond.
    std::string sMany;
    // The input is only 14 * 9 = 126 characters long, but with a name of 100 characters it would
    // grow to 1400. The limit must therefore hold while the names are being filled in, not just
    // for the input.
    for (int i = 0; i < 14; i++)
        sMany += "#COUNTRY#";
    std::u16string sName(100, u'N');
    // Eight extra characters behind the stated capacity act as a guard. The terminator belongs at
    // index TEXT_CHARS - 1, so the first guard character must still be '!' after the call.
    char16_t aGuarded[MAPFILELISTMODEL::TEXT_CHARS + 8];
    for (char16_t& c : aGuarded)
        c = u'!';
    MAPFILELISTMODEL::RowText(sMany.c_str(), sName.c_str(), aGuarded, MAPFILELISTMODEL::TEXT_CHARS);
    EXPECT_EQ(ZQStrLenW(aGuarded), MAPFILELISTMODEL::TEXT_CHARS - 1);
    EXPECT_EQ(aGuarded[MAPFILELISTMODEL::TEXT_CHARS], u'!');
}

// Open maps stand in by their headers: the lists read the file name, offset, country code
// and map id; the descriptions come from a table of the test.
class MAPLISTMODELSDB : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        // The program folder points at the test's own directory, and the character tables are
        // copied below it before the file system object and the database are created.
        ZQSetProgramFolder(sDir.c_str());
        fs::create_directories(sDir + "/config");
        for (const char* szTable : {"charmap.txt", "separators.txt", "collation.txt"})
            fs::copy_file(std::string(ZQ_SOURCE_DIR "/data/config/") + szTable,
                          sDir + "/config/" + szTable);
        theFileSystem = new ZQFILESYS;
        pDB.reset(new GEODB);
        MAPFILELISTMODEL::SetDescriptionSource(Description);
        // The table is static and keyed by address. A new map may get the address of one deleted
        // in an earlier test, so old entries must not remain.
        mDescriptions.clear();
    }
    void TearDown() override
    {
        // The callback is static state of the model class and would stay in force for later tests.
        MAPFILELISTMODEL::SetDescriptionSource(nullptr);
        pDB.reset();
        theGeoDB = nullptr;
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        GEODBTEST::TearDown();
    }
    // Static because it is passed as a plain function pointer, which is why the table it reads is
    // static too. A description longer than the capacity is cut and still terminated.
    static void Description(DBFile* pFile, char* szOut, int nCapacity)
    {
        snprintf(szOut, size_t(nCapacity), "%s", mDescriptions[pFile].c_str());
    }
    // A map of a level (1, 2 or 3) in a file at an offset.
    DBFile* AddMap(int nLevel, const char16_t* pFile, DWORD nOffset, const char* szCountry,
                   const char* szDescription, DWORD nMapId = 0x400)
    {
        DBFile* p = new DBFile(pFile);
        p->nMemberOffset = nOffset;
        memcpy(p->aHeader + MAPH_COUNTRY, szCountry, 3);
        // The map id is stored with its lowest byte first: 0x400 becomes 00 04 00 00.
        for (int i = 0; i < 4; i++)
            p->aHeader[MAPH_MAP_ID + i] = BYTE(nMapId >> (8 * i));
        mDescriptions[p] = szDescription;
        // Kept in level order, as the database opens them.
        int nAt = pDB->anLevelEnd[nLevel - 1];
        pDB->lDBFiles.Add(p);
        // The new map was appended at the end; the rotation moves it to the end of its level and
        // shifts later levels back by one. With level ends 0, 1, 1 a level 1 map goes to index 0,
        // and the ends become 1, 2, 2.
        std::rotate(pDB->lDBFiles.pItems + nAt, pDB->lDBFiles.pItems + pDB->lDBFiles.GetCount() - 1,
                    pDB->lDBFiles.pItems + pDB->lDBFiles.GetCount());
        // The ends are running totals, so each later level moves along with this one.
        for (int l = nLevel - 1; l < GDB_MAPLEVELS; l++)
            pDB->anLevelEnd[l]++;
        return p;
    }
    static std::map<DBFile*, std::string> mDescriptions;
};

std::map<DBFile*, std::string> MAPLISTMODELSDB::mDescriptions;

TEST_F(MAPLISTMODELSDB, SetFileIsOneRowFromItsFirstMap)
{
    // The parts of the set are added out of order, at 9000, 512 and 5000. The group must sort them
    // by offset, because its text and id come from the map at the lowest one.
    AddMap(3, u"maps\\set.tzq", 9000, "AUT", "Third");
    AddMap(3, u"maps\\set.tzq", 512, "DEU", "#COUNTRY# first\\nsub");
    AddMap(3, u"maps\\set.tzq", 5000, "CHE", "Second");
    DBFile* pAlone = AddMap(3, u"maps\\alone.tzq", 0, "LIE", "Alone");
    MAPFILELISTMODEL model;
    ASSERT_EQ(model.lGroups.GetCount(), 2);
    ASSERT_EQ(model.GetCount(), 2); // no map manager: no refused rows
    // Sorted by text: "Alone" before "_DEU first".
    EXPECT_EQ(Narrow(model.GetItemText(0)), "Alone");
    // The id is the map's index in the database and not the row number.
    EXPECT_EQ(model.GetItemId(0), pDB->GetFileIndex(pAlone));
    EXPECT_EQ(Narrow(model.GetItemText(1)), "_DEU first\nsub");
    EXPECT_EQ(model.lGroups[1]->lMaps.GetCount(), 3);
    DBFile* pFirst = model.lGroups[1]->lMaps[0];
    EXPECT_EQ(pFirst->nMemberOffset, 512u);
    EXPECT_EQ(model.GetItemId(1), pDB->GetFileIndex(pFirst));
    EXPECT_EQ(model.GetItemId(2), -1);
    EXPECT_EQ(model.GetItemIcon(0), nullptr);
}

TEST_F(MAPLISTMODELSDB, CountriesOfDetailedMapsOnceEach)
{
    AddMap(2, u"maps\\overview.tzq", 0, "EUR", "Overview");
    DBFile* pA = AddMap(3, u"maps\\deu1.tzq", 0, "DEU", "");
    DBFile* pB = AddMap(3, u"maps\\deu2.tzq", 0, "DEU", "");
    // Bit 30 of the map id is what adds " (MRE)" to this country's text.
    AddMap(3, u"maps\\aut.tzq", 0, "AUT", "", 0x400 | (1u << 30));
    COUNTRYLISTMODEL model;
    // Four maps give two rows: the level 2 map is left out and the two DEU maps share one row,
    // which keeps both in the order of the database.
    ASSERT_EQ(model.GetCount(), 2);
    EXPECT_EQ(Narrow(model.GetItemText(0)), "_AUT (MRE)");
    EXPECT_EQ(Narrow(model.GetItemText(1)), "_DEU");
    EXPECT_STREQ(model.GetCountryCode(1), "DEU");
    EXPECT_EQ(model.lCountries[1]->lMaps.GetCount(), 2);
    EXPECT_EQ(model.lCountries[1]->lMaps[0], pA);
    EXPECT_EQ(model.lCountries[1]->lMaps[1], pB);
    EXPECT_EQ(model.GetItemId(1), 0);
}

TEST_F(MAPLISTMODELSDB, EmptyCountryListHasNoCode)
{
    COUNTRYLISTMODEL model;
    EXPECT_EQ(model.GetCount(), 0);
    EXPECT_EQ(model.GetCountryCode(0), nullptr);
}

TEST(MAPLISTMODELS, CountryHistoryShowsTheNewestFirst)
{
    COUNTRYHISTORY history;
    for (const char* szCode : {"DEU", "AUT", "CHE", "AUT"}) {
        COUNTRYHISTORYITEM item(szCode);
        history.Add(&item);
    }
    COUNTRYHISTORYLISTMODEL model(&history);
    // AUT is added twice but listed once, at the place of its latest use.
    ASSERT_EQ(model.GetCount(), 3);
    EXPECT_STREQ(model.GetCountryCode(0), "AUT");
    EXPECT_STREQ(model.GetCountryCode(1), "CHE");
    EXPECT_STREQ(model.GetCountryCode(2), "DEU");
    EXPECT_EQ(model.GetCountryCode(3), nullptr);
    EXPECT_EQ(Narrow(model.GetItemText(0)), "_AUT");
    // A country added later shows at once, in row 0.
    COUNTRYHISTORYITEM item("LIE");
    history.Add(&item);
    EXPECT_STREQ(model.GetCountryCode(0), "LIE");
}

// The suffix DeathTest makes GoogleTest run this suite before the others. Constructing the model
// with null is accepted; it is GetCount that ends the program, with a message that must contain
// the given name.
TEST(MAPLISTMODELSDeathTest, CountryHistoryWithoutHistoryIsAnInternalError)
{
    COUNTRYHISTORYLISTMODEL model(nullptr);
    EXPECT_DEATH(model.GetCount(), "m_country_hist");
}

} // namespace mapfilelistmodels_test
