/*
 * Gives each test a database in a new temporary folder with a loaded container over it, and reads
 * table rows back past the container. A message box hook counts warnings in the fixture, so no box
 * waits for an answer.
 */
#include "tests/gpslib/poimanager/userpoi/userpoitesting.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"

// The hook is a plain function without a context argument, so it reaches the running test's
// counter through this pointer; it is null between tests.
static int* pWarningCount = nullptr;
static int CountBox(const char16_t*, const char16_t*, UINT)
{
    if (pWarningCount)
        (*pWarningCount)++;
    return ZQID_OK;
}

void UserPoiDatabase::SetUp()
{
    ZQInitMathTables();
    std::string sFolder = ZQMakeTempDir("userpoi");
    ZQSetProgramFolder(sFolder.c_str());
    ASSERT_EQ(theUserDB.Open(u"user.db"), 0);
    pWarningCount = &nWarnings;
    ZQOSSetMessageBoxHook(CountBox);
    pContainer = new POICONTAINER;
    ASSERT_EQ(thePOIContainer, pContainer);
    pContainer->Load();
}

void UserPoiDatabase::TearDown()
{
    // The container goes first, while the database it works on is still open.
    delete pContainer;
    ZQOSSetMessageBoxHook(nullptr);
    pWarningCount = nullptr;
    EXPECT_EQ(theUserDB.Close(), 0);
    ZQSetProgramFolder("");
}

void UserPoiDatabase::Restart()
{
    delete pContainer;
    pContainer = new POICONTAINER;
    pContainer->Load();
}

int UserPoiDatabase::CountRows(const char* szTable)
{
    listof<SQLRECORD> lRows;
    theUserDB.SelectHeaders(szTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
    return lRows.GetCount();
}

std::vector<int> UserPoiDatabase::RowF1(const char* szTable)
{
    listof<SQLRECORD> lRows;
    theUserDB.SelectHeaders(szTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
    std::vector<int> aF1;
    for (int i = 0; i < lRows.GetCount(); i++)
        aF1.push_back(lRows[i]->nF1);
    return aF1;
}

std::vector<BYTE> UserPoiDatabase::RowData(const char* szTable, int nRowId)
{
    BYTE* pData = nullptr;
    int nLength = 0;
    theUserDB.SelectData(szTable, nRowId, &pData, &nLength);
    // Without data both ends of the range are null, which gives an empty vector.
    std::vector<BYTE> aData(pData, pData + (pData ? nLength : 0));
    ZQFree(pData);
    return aData;
}
