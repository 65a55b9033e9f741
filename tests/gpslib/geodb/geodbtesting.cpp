/*
 * Builds and removes the surroundings of a map database test: the folder, the map list service,
 * the language, the application state and a database over files written there. SetUp installs the
 * globals before a test opens a database, and TearDown clears them again.
 */
#include <gtest/gtest.h>

#include "tests/gpslib/geodb/geodbtesting.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

std::u16string Widen(const std::string& s)
{
    // UTF-16 needs no more units than UTF-8 has bytes, so the size plus one for the terminator
    // suffices. The resize then cuts to the converted length.
    std::u16string w(s.size() + 1, u'\0');
    w.resize(ZQOSUtf8ToWide(s.c_str(), &w[0], w.size()));
    return w;
}

void TESTMAPLIST::Add(const std::string& sHostPath, int nLevel, int32_t nOffset, int32_t nEnd)
{
    MAPRECORD rec = {};
    rec.nOffset = nOffset;
    // A negative end stands for the file's size.
    if (nEnd < 0) {
        FILE* pFile = fopen(sHostPath.c_str(), "rb");
        fseek(pFile, 0, SEEK_END);
        nEnd = int32_t(ftell(pFile));
        fclose(pFile);
    }
    rec.nEnd = nEnd;
    rec.nLevel = nLevel;
    ZQStrCpyNW(rec.szFileName, MAPRECORD_NAME_LENGTH, Widen(sHostPath).c_str());
    lMaps.Add(rec);
}

void GEODBTEST::SetUp()
{
    sDir = ZQMakeTempDir("geodb");
    SetMapListService(&mapList);
    DBFileSetRetryPause(0);
    theLanguageCfg = new LANGUAGECFG;
    theLanguageCfg->SetLanguageKey("english US");
    theState = new APPSTATE;
}

void GEODBTEST::TearDown()
{
    // The database goes first, while the services and globals set up before it still exist.
    pDB.reset();
    SetMapListService(nullptr);
    DBFileSetIO(nullptr);
    delete theState;
    theState = nullptr;
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
}

std::string GEODBTEST::WriteMapFile(const std::string& sName, const MAPBYTES& bytes)
{
    std::string sPath = sDir + "/" + sName;
    EXPECT_TRUE(WriteBytesToFile(sPath, bytes));
    return sPath;
}

GEODB* GEODBTEST::OpenOne(const MAPBYTES& bytes, const char* szName)
{
    std::string sPath = WriteMapFile(szName, bytes);
    pDB.reset(new GEODB);
    pDB->InitCache(8 << 20);
    EXPECT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(bytes.size()), 0), 0);
    return pDB.get();
}
