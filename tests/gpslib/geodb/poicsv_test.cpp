/*
 * Checks the table of place types: parsing its text, finding rows by group and subgroup, loading
 * the file from the program folder, and caching it in the database. A message box hook collects
 * warnings in aBoxes, so a test can count them without any window. Tests that read files first
 * call UseFolder, which creates the global file system; TearDown deletes it and restores the
 * former folder and the box hook. Rows flattens a table into texts, so whole tables are compared
 * at once.
 */
#include <gtest/gtest.h>

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/poicsv.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace
{

// Global because the hook is a plain function with no context argument; SetUp empties it so that
// counts do not carry over between tests.
std::vector<std::u16string> aBoxes;
int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    aBoxes.push_back(pText);
    return 1;
}

// The rows of a table as one text each, for comparing whole tables.
std::vector<std::string> Rows(const POICSV& table)
{
    std::vector<std::string> a;
    for (int i = 0; i < table.lRecs.GetCount(); i++) {
        const POICSVREC* p = table.lRecs[i];
        a.push_back(std::string(p->szGroupName) + "|" + std::to_string(p->nNumber) + "|" +
                    p->szSubgroupName + "|" + std::to_string(p->nIcon) + "|" +
                    std::to_string(p->nGroup) + "|" + std::to_string(p->nSubgroup) + "|" +
                    std::to_string(p->nNumber2));
    }
    return a;
}

// This fixture hides the table class of the same name from here on, which is why the tests write
// ::POICSV. Rows stands above it and can still use the plain name.
class POICSV : public testing::Test
{
protected:
    void SetUp() override
    {
        aBoxes.clear();
        ZQOSSetMessageBoxHook(RecordBox);
        sOldFolder = ZQGetProgramFolderPath();
    }
    void TearDown() override
    {
        // Deleting a null pointer does nothing, so tests that never called UseFolder can share
        // this step.
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        ZQOSSetMessageBoxHook(nullptr);
    }
    void UseFolder(const std::string& sFolder)
    {
        // The folder is set first so that it is in place when the file system is constructed.
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
    }
    std::string sOldFolder;
};

TEST_F(POICSV, LineEndsAndBlankLinesGiveTheSameRows)
{
    // The same two rows with CR LF ends, with LF ends and no final line end, and with blank lines
    // and stray CRs. The comma in "Cafe, Bar" is inside quotes and must not split the field.
    const char* aszTexts[] = {
        "\"Food\",2,\"Cafe, Bar\",8,2,1,0\r\n\"Fuel\",1,\"Petrol\",3,1,0,9\r\n",
        "\"Food\",2,\"Cafe, Bar\",8,2,1,0\n\"Fuel\",1,\"Petrol\",3,1,0,9",
        "\n\n\"Food\",2,\"Cafe, Bar\",8,2,1,0\r\r\n\n\"Fuel\",1,\"Petrol\",3,1,0,9\n\n",
    };
    const std::vector<std::string> aRows = {"Food|2|Cafe, Bar|8|2|1|0", "Fuel|1|Petrol|3|1|0|9"};
    for (const char* sz : aszTexts) {
        ::POICSV table;
        table.Parse(sz);
        EXPECT_EQ(Rows(table), aRows);
    }
    EXPECT_TRUE(aBoxes.empty());
}

TEST_F(POICSV, NumbersAndLookups)
{
    ::POICSV table;
    table.Parse("\"A\",,\"B\",,4,5,\n"              // empty numbers are 0
                "\"A\",1,\"C\", 7,-1,+5,x\n"        // blanks and signs; other text is 0
                "\"A\",1,\"Dup\",9,4,5,0\n"         // a second row of group 4, subgroup 5
                "\"A\",1,\"D\",99999999999,0,0\n"); // out of range: clamped; a field missing
    EXPECT_EQ(Rows(table), (std::vector<std::string>{"A|0|B|0|4|5|0", "A|1|C|7|-1|5|0",
                                                     "A|1|Dup|9|4|5|0", "A|1|D|2147483647|0|0|0"}));
    ASSERT_NE(table.Find(4, 5), nullptr);
    // Rows 1 and 3 share the key 4, 5, and the earlier one wins. The key is ordered, so 5, 4 finds
    // nothing.
    EXPECT_STREQ(table.Find(4, 5)->szSubgroupName, "B");
    EXPECT_EQ(table.Find(5, 4), nullptr);
    EXPECT_STREQ(table.Find(-1, 5)->szSubgroupName, "C");
}

TEST_F(POICSV, BadRowsAreSkippedWithAWarning)
{
    ::POICSV table;
    std::string sLong = "\"G\",1,\"" + std::string(600, 'n') + "\",1,1,1,1\n";
    // Three bad rows stand before the good one, so parsing must resume at the next line after each
    // of them. The third fails on its 600-character subgroup name.
    table.Parse(("\"Open,1,\"S\",1,1,1,1\n" // the group's quote closes late: subgroup bad
                 "\"Group\",1,\"Unclosed,1,1,1,1\n" +
                 sLong + "\"Good\",1,\"Row\",1,2,3,4\n")
                    .c_str());
    EXPECT_EQ(Rows(table), (std::vector<std::string>{"Good|1|Row|1|2|3|4"}));
    EXPECT_EQ(aBoxes.size(), 3u);
}

TEST_F(POICSV, AHeaderLineIsFatal)
{
    ::POICSV table;
    ZQOSSetMessageBoxHook(nullptr); // the report goes to the error stream
    // A line that does not begin with a quote ends the process instead of being skipped; the
    // pattern is the escaped text of that assertion.
    EXPECT_DEATH(table.Parse("group,number,subgroup\n\"A\",1,\"B\",1,1,1,1\n"), "\\*pRow == '\"'");
}

TEST_F(POICSV, ShippedTableHasSettlementsAndGroupOne)
{
    UseFolder(ZQ_SOURCE_DIR "/data");
    ::POICSV table;
    EXPECT_EQ(table.Load(), 1);
    EXPECT_TRUE(aBoxes.empty());
    EXPECT_GT(table.lRecs.GetCount(), 5);
    EXPECT_NE(table.Find(0, 0), nullptr);
    bool bGroupOne = false;
    for (int i = 0; i < table.lRecs.GetCount(); i++)
        bGroupOne = bGroupOne || table.lRecs[i]->nGroup == 1;
    EXPECT_TRUE(bGroupOne);
    EXPECT_GT(table.nSize, 0u);
}

TEST_F(POICSV, AMissingFileGivesAnEmptyTable)
{
    UseFolder(ZQMakeTempDir("poicsv"));
    ::POICSV table;
    // A missing file is reported with one box and a result of 0, and the table stays usable with
    // no rows.
    EXPECT_EQ(table.Load(), 0);
    EXPECT_EQ(table.lRecs.GetCount(), 0);
    EXPECT_EQ(aBoxes.size(), 1u);
}

TEST_F(POICSV, TheDatabaseCachesTheTableAndBuildsTheTypeLookup)
{
    std::string sDir = ZQMakeTempDir("poicsvdb");
    mkdir((sDir + "/config").c_str(), 0755);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // database reads it.
    std::ofstream(sDir + "/config/poi_types.csv")
        << "\"G\",0,\"A\",7,1,2,0\n\"G\",0,\"B\",9,0,0,0\n\"G\",0,\"Dup\",5,1,2,0\n"
           "\"G\",0,\"Wide\",300,3,65535,0\n";
    UseFolder(sDir);
    GEODB db;
    db.InitCache(1 << 20);
    ::POICSV* pTable = db.GetPOICSV();
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(db.GetPOICSV(), pTable); // one cached object
    EXPECT_EQ(pTable->lRecs.GetCount(), 4);
    // Both GetPOICSV calls took a reference to the same object, hence two releases.
    db.ReleaseObject(pTable);
    db.ReleaseObject(pTable);
    db.InitAddons();
    BYTE nIcon = 0;
    EXPECT_TRUE(db.GetPoiTypeIcon(1, 2, &nIcon));
    EXPECT_EQ(nIcon, 7); // the first of equal keys
    EXPECT_TRUE(db.GetPoiTypeIcon(0, 0, &nIcon));
    EXPECT_EQ(nIcon, 9);
    EXPECT_TRUE(db.GetPoiTypeIcon(3, 65535, &nIcon));
    // 300 does not fit in a byte, so 44 comes back.
    EXPECT_EQ(nIcon, 300 & 0xFF); // the lookup holds one byte
    EXPECT_FALSE(db.GetPoiTypeIcon(2, 0, &nIcon));
}

} // namespace
