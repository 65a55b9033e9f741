// 1,000 recorded tracks brought into step device to device beside the floor: the same rows
// read out of one SQLite database and inserted into another with SQLite directly.
//
// The second device is this program started once more (--responder) with a program folder
// and a user database of its own, so the two devices share nothing but the loopback
// connection. This side holds the 1,000 rows and starts the synchronisation; the other side's
// table is empty, so every row travels and is stored there. Both devices keep their databases
// on the main thread, which the link's threads post their steps to, so both run a message
// loop while the rows travel. The floor commits each row on its own as the device does (the
// same pragma), so both sides do the same commits; a dump in one transaction is shown beside
// it for scale. Five rounds of each alternate; medians and the spread of the round
// ratios. The link pauses 1 ms before every packet, and a row is three packets, so a second
// line shows the synchronisation with those pauses passing at once (on both devices), to
// tell the pauses from the work.
#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/socketdevice.h"
#include "gpslib/geodb/geosqldb.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/mainloop.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/trackwriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

typedef std::chrono::steady_clock CLOCK;
const int ROWS = 1000;
const int POINTS = 200; // per track: 2,400 bytes of points

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

LRESULT MainProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (SockMainThreadMessage(nMessage, wParam, lParam))
        return 1;
    return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
}

// Runs the posted main-thread steps until the condition holds (at most about 60 s).
bool PumpLong(const std::function<bool()>& condition)
{
    return PumpMainLoop(condition, 600000, std::chrono::microseconds(100));
}

// The 1 ms pause before each packet passes at once; longer waits (the link's polls) stay.
void SkipPacketPauses()
{
    ZQOSSetSleepSource([](uint32_t nMilliseconds) {
        if (nMilliseconds > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
    });
}

// This program's main thread as a device's: a hidden main window that takes the link's steps.
void BecomeMainThread()
{
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
        char szText[1024];
        ZQOSWideToUtf8(pText, szText, sizeof(szText));
        fprintf(stderr, "message box: %s\n", szText);
        return int(ZQID_OK);
    });
    ZQHWND hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"main", MainProc, 0, 0);
    ZQSetMainWindow(hWnd);
    SockMainThreadHere();
}

bool OpenUserDatabase(const std::string& sFolder)
{
    ZQSetProgramFolder(sFolder.c_str());
    return theUserDB.Open(u"user.db") == 0 && theUserDB.CreateTable("TRACKS_V1") == 0;
}

// The second device: connects to the first and answers its synchronisation until the
// connection ends.
int Responder(const char* szFolder, const char* szPort, bool bPauses)
{
    if (!bPauses)
        SkipPacketPauses();
    BecomeMainThread();
    if (!OpenUserDatabase(szFolder))
        return 2;
    CSOCKETDEVICE device;
    device.SetPort(uint16_t(atoi(szPort)));
    if (device.ConnectToHost("127.0.0.1") != 1)
        return 3;
    // The receive thread holds the device's lock while it waits for a main-thread step, so the
    // main thread never asks the device itself while the rows travel: a watcher does.
    std::atomic<bool> bEnded{false};
    std::thread watcher([&] {
        while (device.IsConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bEnded = true;
    });
    PumpLong([&] { return bEnded.load(); });
    watcher.join();
    device.Disconnect();
    PumpLong([] { return true; });
    return theUserDB.Close() == 0 ? 0 : 4;
}

int CountRows(const std::string& sPath)
{
    sqlite3* pDb = nullptr;
    int nRows = -1;
    if (sqlite3_open_v2(sPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDb, "SELECT count(*) FROM TRACKS_V1 WHERE length(DATA) > 0", -1,
                               &pStmt, nullptr) == SQLITE_OK &&
            sqlite3_step(pStmt) == SQLITE_ROW)
            nRows = sqlite3_column_int(pStmt, 0);
        sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDb);
    return nRows;
}

// One synchronisation with a fresh second device; its seconds from the start of the
// synchronisation to its end (the second device's start and connection left out).
double SyncRound(bool bPauses)
{
    ZQOSSetSleepSource(nullptr);
    if (!bPauses)
        SkipPacketPauses();
    std::string sOther = ZQMakeTempDir("tracksync_other");
    CSOCKETDEVICE device;
    uint16_t nPort = FreeLoopbackPort();
    device.SetPort(nPort);
    device.StartServer();
    PumpLong([&] { return device.IsListening(); });
    std::string sPort = std::to_string(nPort);
    const char* aArguments[] = {"tracksync_bench", bPauses ? "--responder" : "--responder-nopause",
                                sOther.c_str(), sPort.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(aArguments),
                    environ) != 0) {
        fprintf(stderr, "the second device did not start\n");
        exit(1);
    }
    if (!PumpLong([&] { return device.IsConnected(); })) {
        fprintf(stderr, "the second device did not connect\n");
        exit(1);
    }
    std::atomic<int> nResult{-1};
    auto t0 = CLOCK::now();
    std::thread requester([&] { nResult = device.SyncTable("TRACKS_V1"); });
    PumpLong([&] { return nResult.load() >= 0; });
    double d = std::chrono::duration<double>(CLOCK::now() - t0).count();
    requester.join();
    device.Disconnect();
    PumpLong([] { return true; });
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    int nStored = CountRows(sOther + "/user.db");
    if (nResult.load() != 1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0 ||
        nStored != ROWS) {
        fprintf(stderr, "the synchronisation failed (result %d, second device %d, %d rows)\n",
                nResult.load(), nStatus, nStored);
        exit(1);
    }
    ZQRemoveTree(sOther);
    ZQOSSetSleepSource(nullptr);
    return d;
}

// The floor: every row of the source read and inserted into a fresh table of another database
// by SQLite itself; bOneTransaction puts the inserts into one transaction instead of one each.
double DumpRound(const std::string& sSource, bool bOneTransaction)
{
    std::string sOther = ZQMakeTempDir("tracksync_dump");
    auto t0 = CLOCK::now();
    sqlite3 *pFrom = nullptr, *pTo = nullptr;
    sqlite3_open_v2(sSource.c_str(), &pFrom, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open((sOther + "/user.db").c_str(), &pTo);
    sqlite3_exec(pTo, "PRAGMA synchronous = on;", nullptr, nullptr, nullptr);
    sqlite3_exec(pTo,
                 "CREATE TABLE TRACKS_V1( ID INTEGER NOT NULL, F1 INTEGER, F2 INTEGER, HDR BLOB, "
                 "DATA BLOB, CONSTRAINT \"TRACKS_V1_PK\" PRIMARY KEY (ID) );",
                 nullptr, nullptr, nullptr);
    if (bOneTransaction)
        sqlite3_exec(pTo, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *pSelect = nullptr, *pInsert = nullptr;
    sqlite3_prepare_v2(pFrom, "SELECT F1, F2, HDR, DATA FROM TRACKS_V1", -1, &pSelect, nullptr);
    sqlite3_prepare_v2(pTo, "INSERT INTO TRACKS_V1 (F1, F2, HDR, DATA) VALUES (?,?,?,?)", -1,
                       &pInsert, nullptr);
    while (sqlite3_step(pSelect) == SQLITE_ROW) {
        sqlite3_bind_int(pInsert, 1, sqlite3_column_int(pSelect, 0));
        sqlite3_bind_int(pInsert, 2, sqlite3_column_int(pSelect, 1));
        sqlite3_bind_blob(pInsert, 3, sqlite3_column_blob(pSelect, 2),
                          sqlite3_column_bytes(pSelect, 2), SQLITE_TRANSIENT);
        sqlite3_bind_blob(pInsert, 4, sqlite3_column_blob(pSelect, 3),
                          sqlite3_column_bytes(pSelect, 3), SQLITE_TRANSIENT);
        sqlite3_step(pInsert);
        sqlite3_reset(pInsert);
    }
    if (bOneTransaction)
        sqlite3_exec(pTo, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(pSelect);
    sqlite3_finalize(pInsert);
    sqlite3_close(pFrom);
    sqlite3_close(pTo);
    double d = std::chrono::duration<double>(CLOCK::now() - t0).count();
    if (CountRows(sOther + "/user.db") != ROWS) {
        fprintf(stderr, "the dump lost rows\n");
        exit(1);
    }
    ZQRemoveTree(sOther);
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--responder") == 0)
        return Responder(argv[2], argv[3], true);
    if (argc == 4 && strcmp(argv[1], "--responder-nopause") == 0)
        return Responder(argv[2], argv[3], false);
    // Both databases in memory-backed files where the machine has them: a disk's syncs (a
    // commit per row on both sides) would otherwise drown the link and SQL work in its noise.
    if (access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
    BecomeMainThread();
    std::string sFolder = ZQMakeTempDir("tracksync");
    if (!OpenUserDatabase(sFolder))
        return 1;
    {
        // Distinct names and positions, so that no two rows are alike.
        theUserDB.Exec("BEGIN");
        for (int i = 0; i < ROWS; i++) {
            TRACKWRITERHEADER h;
            h.sName = u"Track " + std::u16string(1, char16_t(u'A' + i % 26)) +
                      std::u16string(1, char16_t(u'a' + i / 26 % 26));
            std::vector<uint8_t> aPoints = TrackPointBytes(
                TrackRun(1000 * i, 2000 * i, 3, 2, 1000000u + 3600u * uint32_t(i), 1, POINTS));
            if (WriteTrackRow(theUserDB.GetConnection(), i + 1, 1, TrackHeaderBytes(h), &aPoints) <
                0)
                return 1;
        }
        theUserDB.Exec("COMMIT");
    }
    std::string sSource = sFolder + "/user.db";
    std::vector<double> aSync, aFast, aDump, aOne, aRatios, aFastRatios;
    for (int r = 0; r < 5; r++) {
        aSync.push_back(SyncRound(true));
        aFast.push_back(SyncRound(false));
        aDump.push_back(DumpRound(sSource, false));
        aOne.push_back(DumpRound(sSource, true));
        aRatios.push_back(aSync.back() / aDump.back());
        aFastRatios.push_back(aFast.back() / aDump.back());
    }
    std::sort(aRatios.begin(), aRatios.end());
    std::sort(aFastRatios.begin(), aFastRatios.end());
    printf("1,000 track rows, device to device %8.3f s   SQLite dump and insert, a commit per "
           "row %8.3f s   ratio %.2f (rounds %.2f to %.2f)\n",
           Median(aSync), Median(aDump), Median(aSync) / Median(aDump), aRatios.front(),
           aRatios.back());
    printf("    without the 1 ms pause before each packet %8.3f s   ratio %.2f (rounds %.2f to "
           "%.2f)\n",
           Median(aFast), Median(aFast) / Median(aDump), aFastRatios.front(), aFastRatios.back());
    printf("    (the same dump in one transaction %8.3f s: device to device is %.1f times it)\n",
           Median(aOne), Median(aSync) / Median(aOne));
    theUserDB.Close();
    return 0;
}
