/*
 * Fixes how the settings, the device choices and the histories of the global state travel between
 * memory, the user database and the registry. The fixture builds the globals on a fresh database
 * with a clock the tests set by hand, and tests reach the variables by name. A usual round trip
 * changes the state, saves it, puts the defaults back and loads again, so what returns must come
 * from the stored row. Other tests write blobs byte by byte, or use triggers to make inserts fail,
 * to show that bad input and failed saves leave the earlier values alone. The variable table
 * outlives the state object, so defaults have to be restored before the globals are destroyed.
 */
#include "gpslib/globals/appstate.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/geodbobj.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/gpslibutils/crc32table.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/sqltext.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The clock the state sees, in milliseconds. It moves when a test assigns it, which lets the
// auto-save test hit its limit to the tick.
uint32_t nStoreTicks = 0;
uint32_t FakeStoreTicks()
{
    return nStoreTicks;
}

// Gets one entry per request and is cleared in SetUp, so an empty list proves that the theme was
// not touched.
std::vector<int> aDayNight; // what the theme switch was asked
void RecordDayNight(int bNight)
{
    aDayNight.push_back(bNight);
}

// The registry key under HKEY_LOCAL_MACHINE whose "Enabled" and "DisplayStyle" values
// SyncTodayPlugin reads and writes.
const char16_t* const TODAY_KEY = u"SOFTWARE\\Microsoft\\Today\\Items\\Zerv 2006";

// Gives the key under which a variable's record stands in the settings blob: the CRC of its name
// without the closing zero, started from 0. Tests that build records by hand need it, because the
// blob holds no names.
DWORD Hash(const char* szName)
{
    CRC32TABLE table;
    DWORD nCrc = 0;
    table.Update(szName, strlen(szName), &nCrc);
    return nCrc;
}

// The globals in a program folder of their own, with a fresh user database and the test's
// clock; the variable table (which outlives every test) gets its defaults back afterwards.
class STATEPERSIST : public testing::Test
{
protected:
    void SetUp() override
    {
        // The registry file too: it lives beside the program, and parallel test processes
        // that build the globals write "AutoRun" into theirs.
        std::string sFolder = ZQMakeTempDir("statepersist");
        // The folder and the program path are set before the database is opened and the globals
        // are built, so that neither uses the place of an earlier test.
        ZQSetProgramFolder(sFolder.c_str());
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        ASSERT_EQ(theUserDB.Open(u"Zerv.db"), SQLITE_OK);
        // The fake clock and the hooks are in place before CreateAppGlobals, so that the globals
        // start with them.
        ZQOSSetTickSource(FakeStoreTicks);
        nStoreTicks = 1000;
        const APPSERVICEHOOKS hooks = {RecordDayNight, nullptr};
        SetAppServiceHooks(&hooks);
        aDayNight.clear();
        // A marker other than 0 makes LoadSettings write the Today values to the registry, so one
        // left over from another test would change what a load does.
        nAppRestartMarker = 0;
        CreateAppGlobals();
    }
    void TearDown() override
    {
        // The order matters: the reset needs the living state, and DestroyAppGlobals still writes
        // the destinations and the cities to the user database, which therefore closes after it.
        theState->ResetAllToDefaults();
        DestroyAppGlobals();
        SetAppServiceHooks(nullptr);
        ZQOSSetTickSource(nullptr);
        theUserDB.Close();
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
    }
    std::string Query(const char* szSql) { return ZQQueryText(theUserDB.GetConnection(), szSql); }
    // Returns the data of the first row of a table as a copy, or an empty vector when there is no
    // row. SelectData hands over a buffer that has to go back through ZQFree, which is why the
    // bytes are copied out first.
    std::vector<BYTE> Data(const char* szTable)
    {
        listof<SQLRECORD> lRows;
        theUserDB.SelectHeaders(szTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
        if (lRows.GetCount() == 0)
            return {};
        BYTE* p = nullptr;
        int n = 0;
        theUserDB.SelectData(szTable, lRows[0]->nRowId, &p, &n);
        std::vector<BYTE> a(p, p + n);
        ZQFree(p);
        return a;
    }
    // Replaces the content of a table by one row with the given key, so a following load can find
    // no older row. The header is "Default" with its 7 characters and no closing zero, the same
    // bytes the program's own rows show. A failed ASSERT here leaves this helper, not the calling
    // test.
    void PutRow(const char* szTable, int nF1, const std::vector<BYTE>& aData)
    {
        theUserDB.DeleteAll(szTable);
        ASSERT_EQ(theUserDB.Insert(szTable, nF1, 0, "Default", 7, aData.data(), int(aData.size()),
                                   nullptr),
                  SQLITE_OK);
    }
    ZQUIVAR* Var(const char* szName) { return APPSTATE::FindVariable(szName); }
    // A blob written by the program itself, then changed by the test.
    std::vector<BYTE> OwnBlob()
    {
        BITWRITER writer;
        theState->Serialize(&writer);
        writer.AlignToByte();
        return std::vector<BYTE>(writer.GetBuffer(), writer.GetBuffer() + writer.GetByteCount());
    }
};

// A blob of the nine head values, two empty slots, the given records and the end mark.
std::vector<BYTE> Blob(const std::function<void(BITWRITER&)>& records)
{
    BITWRITER writer;
    // The head is nine integers of 4 bytes, 36 bytes in all. The second comes back as the text
    // "150" of the search distance and the eighth as aTrackValues[0], which is 667 here to differ
    // from the start value 666.
    for (int n : {2, 150, 10, 20, 30, 40, 5, 667, 998})
        writer.WriteInt(DWORD(n));
    // A slot starts with its length, and a length of 0 is an empty slot with nothing behind it.
    writer.WriteInt(0).WriteInt(0);
    records(writer);
    // A 0 where the next record's hash would stand ends the list. Without it Deserialize refuses
    // the blob.
    writer.WriteInt(0);
    writer.AlignToByte();
    return std::vector<BYTE>(writer.GetBuffer(), writer.GetBuffer() + writer.GetByteCount());
}

} // namespace

// With no settings row LoadSettings still succeeds and fills in the start values. The map centre
// and the second navigation position follow the start position. The table must not exist
// afterwards, since a load alone may not create it.
TEST_F(STATEPERSIST, AFirstStartGetsTheStartValues)
{
    theState->LoadSettings();
    EXPECT_EQ(theState->bLoaded, 1);
    EXPECT_EQ(theState->aTrackValues[0], 666);
    EXPECT_EQ(theState->aTrackValues[1], 999);
    EXPECT_STREQ(theState->vDefaultPoiSearchDistance->szValue, "300");
    EXPECT_EQ(theState->ptStartPosition.x, 159723722);
    EXPECT_EQ(theState->ptStartPosition.y, 398444563);
    EXPECT_EQ(theState->ptMapCentre.x, 159723722);
    EXPECT_EQ(theState->ptNavRecordSecond.y, 398444563);
    EXPECT_EQ(Query("select count(*) from sqlite_master where name = 'SETTINGS_V1'"), "0")
        << "loading writes nothing";
}

// On a first start the position in the parsed text replaces the built-in one. With nFirstStart at
// 0, positions set before the load are kept, yet the track values still get their start value 666.
TEST_F(STATEPERSIST, AFirstStartTakesTheStartPositionOfSysTxtOnlyWhileTheFlagIsSet)
{
    theSysIni->Parse("[start]\nhoriz = 1234\nvert = -5678\n");
    theState->LoadSettings();
    EXPECT_EQ(theState->ptStartPosition.x, 1234);
    EXPECT_EQ(theState->ptStartPosition.y, -5678);

    // The map database chose a centre: the flag is clear and the position stays.
    theState->ResetAllToDefaults();
    DestroyAppGlobals();
    CreateAppGlobals();
    theState->nFirstStart = 0;
    theState->ptStartPosition.Set(7, 8);
    theState->ptMapCentre.Set(9, 10);
    theState->LoadSettings();
    EXPECT_EQ(theState->ptStartPosition.x, 7);
    EXPECT_EQ(theState->ptMapCentre.x, 9);
    EXPECT_EQ(theState->aTrackValues[0], 666);
}

// Covers one of each kind of stored value: integer, narrow text, wide text, position, track value
// and slot. Some come back under another member: ptSavedStartPosition is what returns as
// ptStartPosition and ptNavRecordStart, and ptMapCentre also fills ptMapCentreLoaded.
TEST_F(STATEPERSIST, SettingsSurviveASaveAndALoad)
{
    theState->LoadSettings();
    Var("vDateFormat")->SetInteger(3);
    Var("vColorSchemeDayName")->SetString("Blue");
    Var("sAlternativeCityNameLang")->SetWString(u"Gr\u00fc\u00dfe");
    theState->vDefaultPoiSearchDistance->SetString("1500");
    theState->ptMapCentre.Set(111, 222);
    theState->ptSavedStartPosition.Set(333, 444);
    theState->aTrackValues[0] = 667;
    theState->nSelectedMapIndex = 4;
    // Slot 0 stays empty on purpose, so the load has to keep the index of the item and not move it
    // to the front.
    GeoDBStoredSlots()[1] = new HISTORYITEM_PLACE(5, 6, 7, u"Cafe", u"Main Street");
    ASSERT_EQ(theState->SaveSettings(), 1);
    EXPECT_EQ(Query("select F1 || ' ' || hex(HDR) from SETTINGS_V1"), "43 44656661756C74");

    // Defaults and a new state object come before the load, so that a value left in memory cannot
    // pass for a loaded one.
    theState->ResetAllToDefaults();
    DestroyAppGlobals();
    CreateAppGlobals();
    theState->LoadSettings();
    EXPECT_EQ(Var("vDateFormat")->nValue, 3);
    EXPECT_STREQ(Var("vColorSchemeDayName")->szValue, "Blue");
    EXPECT_EQ(std::u16string(Var("sAlternativeCityNameLang")->wValue), u"Gr\u00fc\u00dfe");
    EXPECT_STREQ(theState->vDefaultPoiSearchDistance->szValue, "1500");
    EXPECT_EQ(theState->ptMapCentre.y, 222);
    EXPECT_EQ(theState->ptMapCentreLoaded.x, 111);
    EXPECT_EQ(theState->ptStartPosition.x, 333);
    EXPECT_EQ(theState->ptNavRecordStart.y, 444);
    EXPECT_EQ(theState->aTrackValues[0], 667);
    EXPECT_EQ(theState->aTrackValues[1], 999);
    EXPECT_EQ(theState->nSelectedMapIndex, 4);
    EXPECT_EQ(GeoDBStoredSlots()[0], nullptr);
    ASSERT_NE(GeoDBStoredSlots()[1], nullptr);
    EXPECT_EQ(GeoDBStoredSlots()[1]->GetType(), HISTORYITEM_TYPE_PLACE);
    EXPECT_EQ(std::u16string(GeoDBStoredSlots()[1]->GetName()), u"Cafe");
}

// SaveSettings returns 0 until LoadSettings has run, because the defaults would otherwise replace
// what the user had stored. Later saves replace the row: three of them leave one.
TEST_F(STATEPERSIST, TheTableHoldsOneRowAndASaveBeforeTheLoadWritesNothing)
{
    EXPECT_EQ(theState->SaveSettings(), 0);
    EXPECT_EQ(Query("select count(*) from sqlite_master where name = 'SETTINGS_V1'"), "0");
    theState->LoadSettings();
    for (int n = 0; n < 3; n++)
        ASSERT_EQ(theState->SaveSettings(), 1);
    EXPECT_EQ(Query("select count(*) from SETTINGS_V1"), "1");
}

TEST_F(STATEPERSIST, UnknownAndMismatchedRecordsAreSkipped)
{
    // A record is the hash in 4 bytes, a kind byte and the payload: 4 bytes for kind 1, a length
    // byte and the characters for kind 2. Good records follow the bad ones, so they are found only
    // if the skip takes the exact size. The first one, for example, takes 4 + 1 + 1 + 5 = 11
    // bytes.
    std::vector<BYTE> aBlob = Blob([](BITWRITER& w) {
        // An unknown hash with a narrow text of five characters.
        w.WriteInt(0x12345678).WriteByte(2).WriteByte(5);
        for (char c : std::string("abcde"))
            w.WriteByte(BYTE(c));
        // An integer variable stored as a text keeps its value.
        w.WriteInt(Hash("vTimeFormat")).WriteByte(2).WriteByte(1).WriteByte('7');
        w.WriteInt(Hash("vDateFormat")).WriteByte(1).WriteInt(2);
        // A record of an unknown kind has no payload.
        w.WriteInt(0x0BADF00D).WriteByte(9);
        w.WriteInt(Hash("vColorSchemeNightName")).WriteByte(2).WriteByte(3);
        for (char c : std::string("Owl"))
            w.WriteByte(BYTE(c));
    });
    // Taken before the load, since the test is about the value staying as it was, whatever the
    // default is.
    int nTimeFormat = Var("vTimeFormat")->nValue;
    PutRow("SETTINGS_V1", 43, aBlob);
    theState->LoadSettings();
    EXPECT_EQ(Var("vDateFormat")->nValue, 2);
    EXPECT_EQ(Var("vTimeFormat")->nValue, nTimeFormat);
    EXPECT_TRUE(Var("vTimeFormat")->isInteger());
    EXPECT_STREQ(Var("vColorSchemeNightName")->szValue, "Owl");
    EXPECT_EQ(theState->aTrackValues[0], 667);
    EXPECT_STREQ(theState->vDefaultPoiSearchDistance->szValue, "150");
}

// Settings are looked up under row key 43. With 44 the load behaves like a first start, giving 666
// and not the 667 that the blob carries.
TEST_F(STATEPERSIST, ARowOfAnotherKeyIsNotRead)
{
    PutRow("SETTINGS_V1", 44, Blob([](BITWRITER&) {}));
    theState->LoadSettings();
    EXPECT_EQ(theState->aTrackValues[0], 666);
}

// Deserialize has to check a blob to its end before it applies anything. If it applied records as
// it read them, a cut blob would leave a mixture of stored and default values behind.
TEST_F(STATEPERSIST, ShortOrLyingBlobsKeepTheDefaults)
{
    theState->LoadSettings();
    Var("vDateFormat")->SetInteger(3);
    GeoDBStoredSlots()[0] = new HISTORYITEM_POSITION(1, 2, HISTORY_NO_PIN, u"Home");
    std::vector<BYTE> aBlob = OwnBlob();
    theState->ResetAllToDefaults();
    int nDefault = Var("vDateFormat")->nValue;
    // Every cut: nothing is applied (the end mark is missing).
    for (size_t n = 0; n < aBlob.size(); n += (n < 64 ? 1 : 37)) {
        RAWREADER reader;
        reader.InitBuffer(aBlob.data(), DWORD(n));
        EXPECT_EQ(theState->Deserialize(&reader), 0) << n;
        EXPECT_EQ(Var("vDateFormat")->nValue, nDefault) << n;
    }
    // A slot whose length reaches past the blob.
    std::vector<BYTE> aLie = aBlob;
    // Bytes 36 to 39 hold the length of slot 0, lowest byte first, right behind the nine head
    // values. With the two low bytes at 0xFF it is at least 65535.
    aLie[36] = 0xFF;
    aLie[37] = 0xFF;
    RAWREADER reader;
    reader.InitBuffer(aLie.data(), DWORD(aLie.size()));
    EXPECT_EQ(theState->Deserialize(&reader), 0);
    EXPECT_EQ(Var("vDateFormat")->nValue, nDefault);
    // The whole blob loads.
    reader.InitBuffer(aBlob.data(), DWORD(aBlob.size()));
    EXPECT_EQ(theState->Deserialize(&reader), 1);
    EXPECT_EQ(Var("vDateFormat")->nValue, 3);
}

// The slot is skipped by its length, not by its type, so the second slot and the date record
// behind it are still read and the blob as a whole counts as good.
TEST_F(STATEPERSIST, ASlotOfACountryOrUnknownTypeIsReadAsEmpty)
{
    for (int nType : {3, 8, 200}) {
        std::vector<BYTE> aBlob;
        {
            BITWRITER w;
            for (int n = 0; n < 9; n++)
                w.WriteInt(1);
            // The length 5 counts the type byte and the 4 bytes after it, but not itself.
            w.WriteInt(5).WriteByte(DWORD(nType)).WriteInt(0xDEADBEEF); // 4 bytes of form
            w.WriteInt(0);
            w.WriteInt(Hash("vDateFormat")).WriteByte(1).WriteInt(4);
            w.WriteInt(0);
            aBlob.assign(w.GetBuffer(), w.GetBuffer() + w.GetByteCount());
        }
        RAWREADER reader;
        reader.InitBuffer(aBlob.data(), DWORD(aBlob.size()));
        EXPECT_EQ(theState->Deserialize(&reader), 1) << nType;
        EXPECT_EQ(GeoDBStoredSlots()[0], nullptr);
        EXPECT_EQ(Var("vDateFormat")->nValue, 4);
        // Puts another value in, so that the 4 expected in the next round has to come from that
        // round's blob.
        Var("vDateFormat")->SetInteger(0);
    }
}

// The length of a text is stored in one byte, so 255 characters is the most that fits. Cutting
// only the length and not the text would turn 300 into 44 and 280 into 24, and the rest would be
// taken for records.
TEST_F(STATEPERSIST, TextsLongerThan255CharactersAreCut)
{
    theState->LoadSettings();
    std::string sLong(300, 'q');
    Var("vColorSchemeDayName")->SetString(sLong.c_str());
    std::u16string sWide(280, u'w');
    Var("sAlternativeCityNameLang")->SetWString(sWide.c_str());
    ASSERT_EQ(theState->SaveSettings(), 1);
    theState->ResetAllToDefaults();
    theState->LoadSettings();
    EXPECT_EQ(std::string(Var("vColorSchemeDayName")->szValue), std::string(255, 'q'));
    EXPECT_EQ(std::u16string(Var("sAlternativeCityNameLang")->wValue), std::u16string(255, u'w'));
}

// SaveSettings reports success as 1 or 0, while SaveBlob returns the SQLite code. In both cases a
// failed insert must leave the old row as it was, byte for byte.
TEST_F(STATEPERSIST, AFailedSaveLosesNothingAndStaysModified)
{
    theState->LoadSettings();
    Var("vDateFormat")->SetInteger(1);
    ASSERT_EQ(theState->SaveSettings(), 1);
    std::vector<BYTE> aSaved = Data("SETTINGS_V1");
    // The trigger stops the insert but not a delete before it, so the old row survives only if a
    // delete belonging to the same save is undone as well.
    ASSERT_EQ(theUserDB.Exec("CREATE TRIGGER fail BEFORE INSERT ON SETTINGS_V1 BEGIN "
                             "SELECT RAISE(ABORT, 'disk full'); END;"),
              SQLITE_OK);
    Var("vDateFormat")->SetInteger(2);
    theState->SetModified();
    EXPECT_EQ(theState->SaveSettings(), 0);
    EXPECT_EQ(theState->IsModified(), 1) << "auto-save tries again";
    EXPECT_EQ(Query("select count(*) from SETTINGS_V1"), "1");
    EXPECT_EQ(Data("SETTINGS_V1"), aSaved);
    // The named blobs and the device row keep theirs the same way.
    BITWRITER first;
    first.WriteInt(1);
    ASSERT_EQ(theState->SaveBlob("GPS", 1, &first), SQLITE_OK);
    ASSERT_EQ(theUserDB.Exec("CREATE TRIGGER failgps BEFORE INSERT ON GPS BEGIN "
                             "SELECT RAISE(ABORT, 'disk full'); END;"),
              SQLITE_OK);
    BITWRITER second;
    second.WriteInt(2);
    EXPECT_NE(theState->SaveBlob("GPS", 1, &second), SQLITE_OK);
    // Still the first blob: an integer is stored in 4 bytes, lowest first, so 1 reads as 1, 0, 0,
    // 0.
    EXPECT_EQ(Data("GPS"), (std::vector<BYTE>{1, 0, 0, 0}));
}

std::vector<std::u16string> aBoxes; // "[title] text" of every box shown
// Takes the place of the message box, so that the test does not wait for a user. The title and the
// text are kept together to be compared as one string.
int RecordBox(const char16_t* pText, const char16_t* pTitle, UINT)
{
    aBoxes.push_back(u"[" + std::u16string(pTitle) + u"] " + pText);
    return 1;
}

// A full disk: the device row (the language, the voice, the display's choices) and the
// settings cannot be saved. The user is told once, in a box, until a save of the settings
// succeeds again; the saved rows stay as they were.
TEST_F(STATEPERSIST, AFullDiskIsToldOnceUntilTheSettingsAreSavedAgain)
{
    theState->LoadSettings();
    theState->LoadDeviceSettings();
    ASSERT_EQ(theState->SaveSettings(), 1);
    ASSERT_EQ(theState->SaveDeviceSettings(), 1);
    std::vector<BYTE> aSettings = Data("SETTINGS_V1"), aDevice = Data("TAZZLE");
    aBoxes.clear();
    ZQOSSetMessageBoxHook(RecordBox);
    // No page more, and a device row that needs pages of its own.
    ASSERT_EQ(theUserDB.Exec(("PRAGMA max_page_count = " + Query("PRAGMA page_count")).c_str()),
              SQLITE_OK);
    std::string sLong(20000, 'x');
    theState->SetLanguageKey(sLong.c_str());
    EXPECT_EQ(theState->SaveDeviceSettings(), 0);
    ASSERT_EQ(aBoxes.size(), 1u);
    EXPECT_TRUE(aBoxes[0] == u"[Not saved] Not enough space:\nthe settings could not be saved.");
    EXPECT_EQ(theState->SaveDeviceSettings(), 0);
    // The settings row may well fit into the pages it had, so the page limit alone does not make
    // this save fail for certain. The trigger does.
    ASSERT_EQ(theUserDB.Exec("CREATE TRIGGER fail BEFORE INSERT ON SETTINGS_V1 BEGIN "
                             "SELECT RAISE(ABORT, 'no room'); END;"),
              SQLITE_OK);
    theState->SetModified();
    EXPECT_EQ(theState->SaveSettings(), 0);
    EXPECT_EQ(aBoxes.size(), 1u) << "told once";
    EXPECT_EQ(Data("TAZZLE"), aDevice);
    EXPECT_EQ(Data("SETTINGS_V1"), aSettings);
    // Room again: the settings are saved, and the next failure is told again (another
    // failure than a full disk in the plain words).
    ASSERT_EQ(theUserDB.Exec("DROP TRIGGER fail"), SQLITE_OK);
    // This success is what allows the next failure to be told. Failures before it, of either row,
    // stay silent after the first box.
    EXPECT_EQ(theState->SaveSettings(), 1);
    ASSERT_EQ(theUserDB.Exec("CREATE TRIGGER failtazzle BEFORE INSERT ON TAZZLE BEGIN "
                             "SELECT RAISE(ABORT, 'no room'); END;"),
              SQLITE_OK);
    theState->SetLanguageKey("english US");
    EXPECT_EQ(theState->SaveDeviceSettings(), 0);
    ASSERT_EQ(aBoxes.size(), 2u);
    EXPECT_TRUE(aBoxes[1] == u"[Not saved] The settings could not be saved.");
    // TearDown does not remove this hook, so the test does.
    ZQOSSetMessageBoxHook(nullptr);
}

// The wait has to be longer than 10000 ms from the first change. With the change at 5000, a call
// at 15000 does nothing and one at 15001 saves. If the later change at 12000 moved the start, a
// steady run of changes could put the save off for good.
TEST_F(STATEPERSIST, AutoSaveCountsFromTheFirstChange)
{
    theState->LoadSettings();
    theState->NotifyAll();
    nStoreTicks = 5000;
    Var("vDateFormat")->SetInteger(1);
    theState->SetModified(); // unregistered variables tell nobody
    nStoreTicks = 12000;
    theState->SetModified(); // a later change does not move the tick
    nStoreTicks = 15000;
    theState->AutoSave();
    EXPECT_EQ(Query("select count(*) from sqlite_master where name = 'SETTINGS_V1'"), "0");
    nStoreTicks = 15001;
    theState->AutoSave();
    EXPECT_EQ(Query("select count(*) from SETTINGS_V1"), "1");
    EXPECT_EQ(theState->IsModified(), 0);
    // Across the wrap of the tick count.
    nStoreTicks = 0xFFFFF000u;
    theState->SetModified();
    nStoreTicks = 0x1000;
    theState->AutoSave();
    EXPECT_EQ(theState->IsModified(), 1) << "8 s after the change";
    nStoreTicks = 0x3000;
    theState->AutoSave();
    EXPECT_EQ(theState->IsModified(), 0);
}

// Setting the mode it already has neither calls the theme switch nor creates the table. A real
// change does both at once, without a separate save. The device row has key 40 and starts with the
// mode as a word, low byte first.
TEST_F(STATEPERSIST, NightModeAppliesAndStoresOnlyAChange)
{
    theState->LoadDeviceSettings();
    EXPECT_EQ(theState->IsNightMode(), 0);
    theState->SetNightMode(0);
    EXPECT_TRUE(aDayNight.empty());
    EXPECT_EQ(Query("select count(*) from sqlite_master where name = 'TAZZLE'"), "0");
    theState->SetNightMode(1);
    EXPECT_EQ(aDayNight, std::vector<int>{1});
    EXPECT_EQ(Query("select F1 || ' ' || hex(HDR) from TAZZLE"), "40 44656661756C74");
    std::vector<BYTE> aRow = Data("TAZZLE");
    ASSERT_GE(aRow.size(), 4u);
    EXPECT_EQ(aRow[0], 1);
    EXPECT_EQ(aRow[1], 0);
}

TEST_F(STATEPERSIST, TheDeviceRowSurvivesASaveAndALoad)
{
    theState->LoadDeviceSettings();
    theState->nNightMode = 1;
    theState->nScreenOrientation = 2;
    Var("vColorSchemeNightZip")->SetString("owl.zip");
    Var("vForceQVGAMode")->SetInteger(1);
    Var("vcf_nVoiceRarity")->SetInteger(55);
    Var("vBackLightCustomValueNight")->SetInteger(7);
    Var("vBackLightCustomOff")->SetInteger(1);
    theState->SetLanguageKey("english US");
    theState->SetVoiceKey("");
    ASSERT_EQ(theState->SaveDeviceSettings(), 1);
    // 4 + 4 texts (1 + 8 + 15 + 15 bytes) + 18 integers + "english US" and "".
    EXPECT_EQ(Data("TAZZLE").size(), 4u + 1 + 8 + 15 + 15 + 18 * 4 + 11 + 1);

    theState->ResetAllToDefaults();
    // The language key is cleared by hand, so that the one read below can only come from the row.
    theState->SetLanguageKey(nullptr);
    theState->LoadDeviceSettings();
    EXPECT_EQ(theState->IsNightMode(), 1);
    EXPECT_EQ(theState->nNightModeLoaded, 1);
    EXPECT_EQ(theState->nScreenOrientation, 2);
    EXPECT_STREQ(Var("vColorSchemeNightZip")->szValue, "owl.zip");
    EXPECT_EQ(Var("vForceQVGAMode")->nValue, 1);
    EXPECT_EQ(Var("vcf_nVoiceRarity")->nValue, 55);
    EXPECT_EQ(Var("vBackLightCustomValueNight")->nValue, 7);
    EXPECT_STREQ(theState->GetLanguageKey(), "english US");
    EXPECT_STREQ(theState->GetVoiceKey(), "") << "an empty key is read as it was stored";
    EXPECT_EQ(bAppBacklightFlag, 1);
}

// A device row is taken as the two leading words alone or as a complete row. One that ends in
// between gives the defaults even for words it does contain. The language key set before the load
// is dropped in each case, also when no row matches.
TEST_F(STATEPERSIST, ShortDeviceRows)
{
    struct CASE {
        std::vector<BYTE> aData;
        int nF1, nNight, nOrientation;
    } aCases[] = {
        {{1, 0, 3, 0}, 40, 1, 3},              // four bytes: the two words alone
        {{1, 0}, 40, 0, 0},                    // cut inside the words: the defaults
        {{1, 0, 3, 0, 'a', 0, 'b'}, 40, 0, 0}, // cut inside the texts: the defaults
        {{1, 0, 3, 0}, 41, 0, 0},              // another row key
    };
    for (const CASE& c : aCases) {
        // The first case leaves night mode 1 and orientation 3 behind, so the second also shows
        // that these two go back to 0.
        theState->ResetAllToDefaults();
        PutRow("TAZZLE", c.nF1, c.aData);
        theState->SetLanguageKey("old");
        theState->LoadDeviceSettings();
        EXPECT_EQ(theState->IsNightMode(), c.nNight) << c.aData.size();
        EXPECT_EQ(theState->nScreenOrientation, c.nOrientation);
        EXPECT_STREQ(Var("vColorSchemeDayName")->szValue, "Default Colors");
        EXPECT_EQ(theState->GetLanguageKey(), nullptr);
        EXPECT_EQ(bAppBacklightFlag, 1) << "the declared default of vBackLightCustomOff";
    }
}

// The blob is the bytes AB 34 12, since a word is written low byte first. LoadBlob hands over an
// object the caller deletes, and gives null both for a key without a row and for a table that does
// not exist.
TEST_F(STATEPERSIST, NamedBlobs)
{
    BITWRITER writer;
    writer.WriteByte(0xAB).WriteWord(0x1234);
    ASSERT_EQ(theState->SaveBlob("GPS", 1, &writer), SQLITE_OK);
    EXPECT_EQ(Query("select F1 || ' ' || hex(HDR) || ' ' || length(DATA) from GPS"),
              "1 44656661756C74 3");
    GEODBRAW* pRaw = theState->LoadBlob("GPS", 1);
    ASSERT_NE(pRaw, nullptr);
    ASSERT_EQ(pRaw->nSize, 3u);
    EXPECT_EQ(pRaw->GetBytes()[0], 0xAB);
    EXPECT_EQ(pRaw->GetBytes()[2], 0x12);
    delete pRaw;
    EXPECT_EQ(theState->LoadBlob("GPS", 2), nullptr);
    EXPECT_EQ(theState->LoadBlob("NOSUCH", 1), nullptr);
}

TEST_F(STATEPERSIST, TodayValues)
{
    ZQUIVAR* pToday = Var("vAdvSettingTodaySliderState");
    auto Reg = [](const char16_t* pName) {
        // 77 is none of the expected values, so a read that stores nothing cannot pass for a good
        // one.
        DWORD n = 77;
        ZQRegGetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, pName, &n);
        return int(n);
    };
    ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"Enabled", 7);
    pToday->SetInteger(5);
    // With 1 as second argument the variable goes to the registry, with 0 the registry goes to the
    // variable. A value outside the known ones, like 5, is not written.
    theState->SyncTodayPlugin(pToday, 1);
    EXPECT_EQ(Reg(u"Enabled"), 7) << "no value written for 5";
    pToday->SetInteger(2);
    theState->SyncTodayPlugin(pToday, 1);
    EXPECT_EQ(Reg(u"Enabled"), 1);
    EXPECT_EQ(Reg(u"DisplayStyle"), 2);

    struct CASE {
        DWORD nEnabled, nStyle;
        int nResult;
    } aCases[] = {{0, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 9}, {0, 1, 9}};
    // A pair is taken over only if it makes sense as a whole: 0,0 gives 0, and 1 with style 1 or 2
    // gives that style. For 1,3 and 0,1 the variable keeps the 9 set before the call.
    for (const CASE& c : aCases) {
        ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"Enabled", c.nEnabled);
        ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"DisplayStyle", c.nStyle);
        pToday->SetInteger(9);
        theState->SyncTodayPlugin(pToday, 0);
        EXPECT_EQ(pToday->nValue, c.nResult) << c.nEnabled << "," << c.nStyle;
    }
}

// With the marker set, the variable wins over the registry. Read the usual way, the pair 0,0 would
// have turned the 2 into 0. LoadSettings also clears the marker, so the next start does not do
// this again.
TEST_F(STATEPERSIST, AStartAfterARestoreWritesTheTodayValues)
{
    ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"Enabled", 0);
    ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"DisplayStyle", 0);
    nAppRestartMarker = 3;
    theState->LoadSettings(); // the variable keeps its default 2
    EXPECT_EQ(nAppRestartMarker, 0);
    DWORD n = 0;
    ZQRegGetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"DisplayStyle", &n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Var("vAdvSettingTodaySliderState")->nValue, 2);
}

// bShowLabel goes back to its default only with bEdition set, while the turn penalty does so in
// either case. Two resets lead to one call of the theme switch and one device row.
TEST_F(STATEPERSIST, ResetEditionAndKeys)
{
    Var("vUturn_penalty3")->SetInteger(5);
    Var("bShowLabel")->SetInteger(0);
    DWORD nAutoRun = 9;
    ZQRegSetDword(u"AutoRun", 9);
    theState->ResetSettings();
    EXPECT_EQ(Var("vUturn_penalty3")->nValue, 3000);
    EXPECT_EQ(Var("bShowLabel")->nValue, 0) << "not the firm's edition";
    ZQRegGetDword(u"AutoRun", &nAutoRun);
    EXPECT_EQ(nAutoRun, 9u) << "the command form leaves AutoRun";
    theState->bEdition = 1;
    theState->ResetSettings();
    EXPECT_EQ(Var("bShowLabel")->nValue, 1);
    EXPECT_EQ(aDayNight.size(), 1u);
    EXPECT_EQ(Query("select count(*) from TAZZLE"), "1");

    theState->SetEditionDefaults();
    EXPECT_EQ(Var("bSyncToGPSTime")->nValue, 1);
    EXPECT_EQ(Var("bZoomBarOnOff")->nValue, 0);

    theState->SetLanguageKey("german");
    // The pointer is compared, not the text: setting an equal key must not replace the copy, or
    // pointers handed out earlier would change for nothing.
    const char* szKept = theState->GetLanguageKey();
    theState->SetLanguageKey("german");
    EXPECT_EQ(theState->GetLanguageKey(), szKept) << "an equal key keeps its copy";
    // Setting an empty key leaves null, unlike an empty voice key read from the device row, which
    // comes back as "".
    theState->SetLanguageKey("");
    EXPECT_EQ(theState->GetLanguageKey(), nullptr);
}

// Pins live in three places, and ClearPins has to empty them together, or a removed pin could come
// back from one of the others. The history keeps its entry marked HISTORY_NO_PIN, recognised by
// its x of 3.
TEST_F(STATEPERSIST, ClearPinsEmptiesTheViewTheHistoryAndTheTable)
{
    MAPPINS view;
    HISTORYITEM_POSITION pin(1, 2, 0, u"Pin"), other(3, 4, HISTORY_NO_PIN, u"Spot");
    theState->pHistory->Add(&pin);
    theState->pHistory->Add(&other);
    // The view gets a clone because the pin itself is a local object of this test.
    view.lPins.Add(pin.Clone());
    theUserDB.CreateTable("PIN_V1");
    theUserDB.Insert("PIN_V1", 0, 0, nullptr, 0, "x", 1, nullptr);
    EXPECT_EQ(theState->ClearPins(&view), 1);
    EXPECT_EQ(view.lPins.GetCount(), 0);
    ASSERT_EQ(theState->pHistory->GetCount(), 1);
    EXPECT_EQ(theState->pHistory->Get(0)->x, 3);
    EXPECT_EQ(Query("select count(*) from PIN_V1"), "0");
}

TEST_F(STATEPERSIST, TheCommandsOfTheCityAndCountryLists)
{
    EXPECT_EQ(theState->SaveCityData(7, 3, u"Vaduz"), 1);
    EXPECT_EQ(theState->SaveCountryData("LIE"), 1);
    EXPECT_EQ(Query("select count(*) from CITYHISTORY_V3"), "1");
    EXPECT_EQ(Query("select count(*) from COUNTRYHISTORY_V2"), "1");
    EXPECT_EQ(theState->ClearCityHistory(), 1);
    EXPECT_EQ(Query("select count(*) from CITYHISTORY_V3"), "0");
}

// Destroying the globals writes the destination and city histories but not the countries, whose
// table is not even created. The database must therefore still be open at that point.
TEST_F(STATEPERSIST, DestroyingTheGlobalsSavesTheDestinationsAndTheCities)
{
    HISTORYITEM_ADDRESS address(u"Main Street", u"Vaduz", 1, 2);
    theState->pHistory->Add(&address);
    CITYHISTORYITEM city(u"Vaduz", 1, 2, 3);
    theState->pCityHistory->Add(&city);
    COUNTRYHISTORYITEM country("LIE");
    theState->pCountryHistory->Add(&country);
    theState->ResetAllToDefaults();
    DestroyAppGlobals();
    EXPECT_EQ(Query("select count(*) from HISTORY_V4"), "1");
    EXPECT_EQ(Query("select count(*) from CITYHISTORY_V3"), "1");
    EXPECT_EQ(Query("select count(*) from sqlite_master where name = 'COUNTRYHISTORY_V2'"), "0");
    // TearDown uses theState and destroys the globals again, so they have to exist when the test
    // ends.
    CreateAppGlobals();
}
