/*
 * Checks how the traffic receiver library is bound at run time: its entry points are looked up by
 * name and stored in theGpsTmc, a table of function pointers that is either filled completely or
 * left null. A test sets the library's path, binds, and then reads the table or calls through it.
 * Path, program folder and table are shared by the whole process, so the fixture puts them back
 * after each test.
 */
#include "gpslib/tmcmanager/gpstmclib.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The slots of theGpsTmc, in order.
std::vector<void (*)()> GpsTmcSlots()
{
    // Reads the table as a plain array, which holds only while GPSTMCLIBRARY consists of function
    // pointers and nothing else.
    std::vector<void (*)()> aSlots(sizeof(GPSTMCLIBRARY) / sizeof(void (*)()));
    memcpy(aSlots.data(), &theGpsTmc, sizeof(GPSTMCLIBRARY));
    return aSlots;
}

// Global because the window procedure is a plain function and has no other place to leave what it
// receives; a test clears it before use.
std::vector<ZQMSG> lReceiverSeen;
LRESULT ReceiverRecordingProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    lReceiverSeen.push_back(ZQMSG{hWnd, nMessage, wParam, lParam});
    return 0;
}

class GPSTMCLIB : public testing::Test
{
protected:
    // Also runs when an ASSERT has ended the test early, so no library stays bound for the next
    // one.
    void TearDown() override
    {
        UnbindGpsTmcLibrary();
        SetGpsTmcLibraryPath(nullptr);
        ZQOSSetProgramPath(nullptr);
    }
};

} // namespace

TEST_F(GPSTMCLIB, TheWholeLibraryBindsEveryEntryPoint)
{
    SetGpsTmcLibraryPath(FAKE_GPSTMC_WHOLE);
    ASSERT_TRUE(BindGpsTmcLibrary());
    EXPECT_TRUE(IsGpsTmcLibraryBound());
    std::vector<void (*)()> aSlots = GpsTmcSlots();
    // Has to be raised along with each entry point added to GPSTMCLIBRARY.
    ASSERT_EQ(aSlots.size(), 30u);
    for (size_t i = 0; i < aSlots.size(); i++)
        EXPECT_NE(aSlots[i], nullptr) << "slot " << i;
    // Binding again frees the first library and binds it anew.
    EXPECT_TRUE(BindGpsTmcLibrary());
    UnbindGpsTmcLibrary();
    for (void (*pfn)() : GpsTmcSlots())
        EXPECT_EQ(pfn, nullptr);
    EXPECT_FALSE(IsGpsTmcLibraryBound());
}

struct BINDFAILCASE {
    const char* szPath;
    const char* szWhy;
};

// In the first case every other entry point has been looked up before the missing one, so the null
// slots show that a partial binding is undone.
TEST_F(GPSTMCLIB, AMissingOrIncompleteLibraryBindsNothing)
{
    static const BINDFAILCASE aCases[] = {
        {FAKE_GPSTMC_NO_READRAWNMEA, "lacks GpsTmc_ReadRawNMEA, the last one looked up"},
        {"/nonexistent/libgpstmc.so", "no such file"},
    };
    for (const BINDFAILCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A library bound before is freed by the failed binding too.
        SetGpsTmcLibraryPath(FAKE_GPSTMC_WHOLE);
        // Binding a whole library first makes sure the null slots below come from the failure and
        // not from an untouched table.
        ASSERT_TRUE(BindGpsTmcLibrary());
        SetGpsTmcLibraryPath(c.szPath);
        EXPECT_FALSE(BindGpsTmcLibrary());
        EXPECT_FALSE(IsGpsTmcLibraryBound());
        for (void (*pfn)() : GpsTmcSlots())
            EXPECT_EQ(pfn, nullptr);
    }
}

TEST_F(GPSTMCLIB, ARelativeNameIsLookedForInTheProgramFolderOnly)
{
    std::string sFake = FAKE_GPSTMC_WHOLE;
    // The slash stays with the folder: "/a/b/x.so" gives "/a/b/" and "x.so".
    std::string sFolder = sFake.substr(0, sFake.rfind('/') + 1);
    std::string sName = sFake.substr(sFolder.size());
    ZQOSSetProgramPath((sFolder + "zerv").c_str());
    SetGpsTmcLibraryPath(sName.c_str());
    EXPECT_TRUE(BindGpsTmcLibrary());
    // The default name is absent beside the program in a normal install.
    SetGpsTmcLibraryPath(nullptr);
    EXPECT_FALSE(BindGpsTmcLibrary());
    // A bare name is never searched on the system's library path.
    ZQOSSetProgramPath("/nonexistent/zerv");
    SetGpsTmcLibraryPath("libm.so.6");
    EXPECT_FALSE(BindGpsTmcLibrary());
}

TEST_F(GPSTMCLIB, MessagesTheLibraryPostsReachTheQueue)
{
    SetGpsTmcLibraryPath(FAKE_GPSTMC_WHOLE);
    ASSERT_TRUE(BindGpsTmcLibrary());
    ZQOSLIBRARY hFake = ZQOSLoadLibrary(FAKE_GPSTMC_WHOLE); // the same library, for its controls
    ASSERT_NE(hFake, nullptr);
    auto pfnPost = reinterpret_cast<int (*)(unsigned, uintptr_t, intptr_t)>(
        ZQOSGetProcAddress(hFake, "FakeGpsTmc_Post"));
    auto pfnReset = reinterpret_cast<int (*)()>(ZQOSGetProcAddress(hFake, "FakeGpsTmc_Reset"));
    ASSERT_TRUE(pfnPost && pfnReset);
    // Clears what an earlier use may have left in the library; the same call at the end does so
    // for later tests.
    pfnReset();

    lReceiverSeen.clear();
    ZQHWND hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"r", ReceiverRecordingProc, 1, 1);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(theGpsTmc.GpsTmc_InitV4(hWnd, 3, 9600, 0), 0);
    EXPECT_EQ(pfnPost(GPSTMC_WM_FREQUENCY, 0, 1017), 1);
    // Queued last, so the loop below still dispatches the library's two messages before it ends.
    ZQOSPostQuitMessage(0);
    ZQMSG msg;
    while (ZQOSGetMessage(&msg))
        ZQOSDispatchMessage(&msg);
    ASSERT_EQ(lReceiverSeen.size(), 3u); // WM_CREATE, then the two posted
    EXPECT_EQ(lReceiverSeen[1].nMessage, UINT(GPSTMC_WM_READY));
    EXPECT_EQ(lReceiverSeen[2].nMessage, UINT(GPSTMC_WM_FREQUENCY));
    EXPECT_EQ(lReceiverSeen[2].lParam, 1017);
    theGpsTmc.GpsTmc_Uninit();
    ZQOSDestroyWindow(hWnd);
    pfnReset();
    ZQOSFreeLibrary(hFake);
}

// Binding succeeds because the entry points exist; only the start calls tell that the library does
// not work, with 0 meaning success.
TEST_F(GPSTMCLIB, AFailingLibraryAnswersItsStartWithNonZero)
{
    SetGpsTmcLibraryPath(FAKE_GPSTMC_FAILS);
    ASSERT_TRUE(BindGpsTmcLibrary());
    EXPECT_NE(theGpsTmc.GpsTmc_InitV4(nullptr, 1, 4800, 0), 0);
    EXPECT_NE(theGpsTmc.GpsTmc_AlternateGpsPort(2, 4800), 0);
}

struct TEXTLENGTHCASE {
    const char* pText;
    int nCapacity;
    int nExpected;
    const char* szWhy;
};

TEST(GPSTMCTEXT, LengthStaysWithinTheCapacity)
{
    // Eight characters fill the array, so a length search that ignored the capacity would read
    // past its end.
    static const char aFull[8] = {'$', 'G', 'P', 'G', 'G', 'A', ',', '1'}; // no terminator
    static const TEXTLENGTHCASE aCases[] = {
        {"$GPGGA", 82, 6, "terminated"},
        {aFull, 8, 7, "filled without terminator: the last character gives way to one"},
        {"", 82, 0, "empty"},
        {aFull, 1, 0, "room for the terminator only"},
        {aFull, 0, 0, "no room at all"},
    };
    for (const TEXTLENGTHCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(GpsTmcTextLength(c.pText, c.nCapacity), c.nExpected);
    }
}
