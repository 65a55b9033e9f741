/*
 * Gives a track test a temporary program folder, home folder and user database, and puts the
 * process settings back when the object goes. While it lives, trace lines collect in one static
 * list, and the test reads its results back through SQL, the sqlite3 tool or the raw bytes of the
 * safety file.
 */
#include "tests/gpslib/tracking/tracktesting.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/sqltext.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

std::vector<std::string> TrackFolders::aTrace;

static void CaptureTrace(const char* szLine)
{
    TrackFolders::aTrace.push_back(szLine);
}

TrackFolders::TrackFolders()
{
    ZQInitMathTables();
    sFolder = ZQMakeTempDir("tracking");
    sHome = sFolder + "/home";
    std::filesystem::create_directories(sHome);
    const char* p = getenv("HOME");
    bHadHome = p != nullptr;
    sOldHome = p ? p : "";
    p = getenv("XDG_CONFIG_HOME");
    bHadConfig = p != nullptr;
    sOldConfig = p ? p : "";
    setenv("HOME", sHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    ZQSetProgramFolder(sFolder.c_str());
    // The bare name is resolved in the program folder, so this must come after ZQSetProgramFolder;
    // DatabasePath() names the same file.
    bOpen = theUserDB.Open(u"user.db") == 0;
    EXPECT_TRUE(bOpen) << "the user database";
    aTrace.clear();
    TrackSetTraceSink(CaptureTrace);
}

TrackFolders::~TrackFolders()
{
    // The sink goes first, so that closing the database can add no lines to the static trace.
    TrackSetTraceSink(nullptr);
    EXPECT_EQ(theUserDB.Close(), 0);
    ZQSetProgramFolder("");
    if (bHadHome)
        setenv("HOME", sOldHome.c_str(), 1);
    else
        unsetenv("HOME");
    // No else is needed: the constructor already removed the variable.
    if (bHadConfig)
        setenv("XDG_CONFIG_HOME", sOldConfig.c_str(), 1);
}

int TrackFolders::AddRun(TRACKRECORD& track, const std::vector<TRACKWRITERPOINT>& aPoints,
                         int bSafetyFile)
{
    int n = 0;
    for (const TRACKWRITERPOINT& p : aPoints)
        n += track.AddPoint(p.nLongitude, p.nLatitude, p.nTime, bSafetyFile);
    return n;
}

std::string TrackFolders::Query(const char* szSql)
{
    return ZQQueryText(theUserDB.GetConnection(), szSql);
}

std::string TrackFolders::Sqlite3Tool(const std::string& sSql)
{
    int nStatus = -1;
    std::string sOut =
        RunCommand("sqlite3 '" + DatabasePath() + "' \"" + sSql + "\" 2>&1", &nStatus);
    EXPECT_EQ(nStatus, 0) << sOut;
    while (!sOut.empty() && (sOut.back() == '\n' || sOut.back() == '\r'))
        sOut.pop_back();
    return sOut;
}

int TrackFolders::SafetyFilePointCount() const
{
    std::string s = ReadFileBytes(SafetyPath());
    // The fixed parts alone take 24 bytes: 20 before the variable part and 4 for the count after
    // it.
    if (s.size() < 24)
        return -1;
    auto Word = [&s](size_t n) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + n;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    uint32_t h = Word(16);
    // The length is checked against the file size before Word() reads the count behind the
    // variable part.
    if (20 + size_t(h) + 4 > s.size())
        return -1;
    uint32_t n = Word(20 + h);
    // Each point takes 12 bytes: with h = 10 and n = 3 the file has 24 + 10 + 36 = 70 bytes.
    EXPECT_EQ(s.size(), 24 + size_t(h) + 12 * size_t(n)) << "safety file size";
    return int(n);
}

std::string ReadFileBytes(const std::string& sPath)
{
    return ZQReadFileText(sPath);
}

std::string RunCommand(const std::string& sCommand, int* pStatus)
{
    std::string sOut;
    FILE* pPipe = popen(sCommand.c_str(), "r");
    if (!pPipe) {
        *pStatus = -1;
        return sOut;
    }
    char aChunk[4096];
    size_t n;
    while ((n = fread(aChunk, 1, sizeof(aChunk), pPipe)) > 0)
        sOut.append(aChunk, n);
    // A command ended by a signal has no exit status and reports -1, as a failed popen does.
    int nStatus = pclose(pPipe);
    *pStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return sOut;
}
