// The tracks beside their floors, in one run: Store of a 50,000-point track beside inserting
// the same row (keys, header and the 600,000 bytes of points) with one bare prepared
// statement of SQLite on the same connection, and ExportGpx of that track beside writing as
// many bytes with fwrite. Seven rounds of each pair alternate; medians and the spread
// (fastest, slowest) per operation, and the ratios of the medians.
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// An odd count makes the median a measured round: with 7 sorted values SpreadOf picks index 3,
// with three below it and three above.
const int ROUNDS = 7;
const int STORES_PER_ROUND = 3;
const int EXPORTS_PER_ROUND = 2;

double Microseconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

struct SPREAD {
    double fMedian, fMin, fMax;
};

// The vector comes by value, so sorting it leaves the caller's round order alone. It must not be
// empty. Each entry is the total of one round, hence the division by nOps: a round of 30000 us
// with 3 stores counts as 10000 us per store.
SPREAD SpreadOf(std::vector<double> a, int nOps)
{
    std::sort(a.begin(), a.end());
    return SPREAD{a[a.size() / 2] / nOps, a.front() / nOps, a.back() / nOps};
}

void Print(const char* szName, const char* szFloor, const std::vector<double>& aOp,
           const std::vector<double>& aFloor, int nOps)
{
    SPREAD op = SpreadOf(aOp, nOps), floor = SpreadOf(aFloor, nOps);
    printf("%-10s %9.0f us (%.0f..%.0f)   %-26s %9.0f us (%.0f..%.0f)   ratio %.2f\n", szName,
           op.fMedian, op.fMin, op.fMax, szFloor, floor.fMedian, floor.fMin, floor.fMax,
           op.fMedian / floor.fMedian);
}

// The floor of Store: the same row through one prepared statement.
double InsertBare(const SQLRECORD& header, const std::vector<BYTE>& aPoints)
{
    sqlite3* pDb = theUserDB.GetConnection();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < STORES_PER_ROUND; i++) {
        // Preparing and finalizing happen inside the timed loop, so each inserted row also pays
        // for compiling its statement.
        sqlite3_stmt* pStmt = nullptr;
        sqlite3_prepare_v2(pDb, "INSERT INTO TRACKS_V1 (F1, F2, HDR, DATA) VALUES (?, ?, ?, ?)", -1,
                           &pStmt, nullptr);
        sqlite3_bind_int(pStmt, 1, header.nF1);
        sqlite3_bind_int(pStmt, 2, header.nF2);
        // SQLITE_STATIC makes SQLite use the caller's memory without copying it, so the header and
        // the points must stay unchanged until the statement is finalized.
        sqlite3_bind_blob(pStmt, 3, header.pHeader, header.nHeaderLength, SQLITE_STATIC);
        sqlite3_bind_blob(pStmt, 4, aPoints.data(), int(aPoints.size()), SQLITE_STATIC);
        // A failed insert ends the run, since its time would otherwise enter the median as if a
        // row had been written.
        if (sqlite3_step(pStmt) != SQLITE_DONE)
            abort();
        sqlite3_finalize(pStmt);
    }
    return Microseconds(t0);
}

double StoreTrack(TRACKRECORD& track)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < STORES_PER_ROUND; i++) {
        SQLRECORD header;
        if (!track.Store(&header))
            abort();
    }
    return Microseconds(t0);
}

// Only the ExportGpx calls are timed; naming the track, building paths and removing files stay
// outside the sum. The serial lives in the caller and grows across rounds, so each export gets a
// file name of its own. The track keeps the last name given here.
double ExportTrack(TRACKRECORD& track, const std::string& sFolder, int* pSerial)
{
    std::vector<std::string> aFiles;
    double t = 0;
    for (int i = 0; i < EXPORTS_PER_ROUND; i++) {
        std::u16string sName = u"bench";
        for (char c : std::to_string((*pSerial)++))
            sName += char16_t(c);
        track.SetName(sName.c_str());
        ZQSTRING sMessage;
        auto t0 = std::chrono::steady_clock::now();
        if (!track.ExportGpx(&sMessage))
            abort();
        t += Microseconds(t0);
        std::string sFile = sFolder + "/tracks/";
        // Narrowing each character by a cast is enough because the name holds only ASCII letters
        // and digits.
        for (char16_t c : sName)
            sFile += char(c);
        aFiles.push_back(sFile + ".gpx");
    }
    for (const std::string& s : aFiles)
        remove(s.c_str());
    return t;
}

double WriteBytes(const std::string& sPath, const std::vector<char>& aBytes)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < EXPORTS_PER_ROUND; i++) {
        // The x flag makes fopen fail if the file exists, so each pass creates a new file and the
        // remove below has to free the path for the next one. The folder must already be there.
        FILE* pFile = fopen(sPath.c_str(), "wbx");
        if (!pFile || fwrite(aBytes.data(), 1, aBytes.size(), pFile) != aBytes.size())
            abort();
        fclose(pFile);
        remove(sPath.c_str());
    }
    return Microseconds(t0);
}

} // namespace

int main()
{
    ZQInitMathTables();
    std::string sFolder = ZQMakeTempDir("tracksbench");
    // HOME is redirected before the database opens, so that whatever is looked up through it lands
    // in the temporary folder and not in the user's own.
    setenv("HOME", (sFolder + "/home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    ZQSetProgramFolder(sFolder.c_str());
    if (theUserDB.Open(u"bench.db") != 0 || theUserDB.CreateTable(szTracksTable) != 0)
        return 1;

    TRACKRECORD track(nullptr);
    // Each point differs from the one before: point 1 is 79691813, 396361717, one second after
    // point 0.
    for (int i = 0; i < TRACK_MAX_POINTS; i++)
        track.AddPoint(79691776 + 37 * i, 396361728 - 11 * i, 1147176000u + uint32_t(i), 0);
    track.SetName(u"Bench");
    SQLRECORD header;
    DWORD nFirst = 1147176000u;
    track.BuildHeader(&header, &nFirst);
    std::vector<BYTE> aPoints;
    // Each point becomes 12 bytes, time, longitude, latitude, lowest byte first: the time
    // 1147176000 (0x44608440) is stored as 40 84 60 44.
    for (int i = 0; i < track.GetPointCount(); i++) {
        TRACKPOINT p;
        track.GetPoint(i, &p);
        for (DWORD v : {p.nTime, DWORD(p.nLongitude), DWORD(p.nLatitude)})
            for (int k = 0; k < 4; k++)
                aPoints.push_back(BYTE(v >> (8 * k)));
    }

    std::vector<double> aStore, aInsert;
    StoreTrack(track); // warm
    InsertBare(header, aPoints);
    for (int r = 0; r < ROUNDS; r++) {
        aStore.push_back(StoreTrack(track));
        aInsert.push_back(InsertBare(header, aPoints));
        // Emptying the table between rounds, outside both timings, keeps it from growing as the
        // rounds go on.
        theUserDB.DeleteAll(szTracksTable);
    }
    Print("Store", "bare prepared INSERT", aStore, aInsert, STORES_PER_ROUND);

    int nSerial = 0;
    ExportTrack(track, sFolder, &nSerial); // warm, and the size of a file
    // A fixed name gives a known path from which the exported file can be read back.
    track.SetName(u"sized");
    ZQSTRING sMessage;
    track.ExportGpx(&sMessage);
    std::string sSized = sFolder + "/tracks/sized.gpx";
    std::vector<char> aBytes;
    {
        std::string s = ZQReadFileText(sSized);
        aBytes.assign(s.begin(), s.end());
        remove(sSized.c_str());
    }
    std::vector<double> aExport, aWrite;
    for (int r = 0; r < ROUNDS; r++) {
        aExport.push_back(ExportTrack(track, sFolder, &nSerial));
        aWrite.push_back(WriteBytes(sFolder + "/tracks/floor.gpx", aBytes));
    }
    Print("ExportGpx", "fwrite of as many bytes", aExport, aWrite, EXPORTS_PER_ROUND);
    printf("(one track of %d points; %zu bytes of GPX)\n", track.GetPointCount(), aBytes.size());
    theUserDB.Close();
    return 0;
}
