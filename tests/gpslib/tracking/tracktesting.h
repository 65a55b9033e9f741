#pragma once
// A program folder, a home folder and a user database of the test's own for the track tests,
// the track trace captured, and the rows and files read back.
#include "tests/tools/trackwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TRACKRECORD;

// Made at the start of a test, undone when it goes out of scope.
class TrackFolders
{
public:
    TrackFolders();
    ~TrackFolders();
    TrackFolders(const TrackFolders&) = delete;
    TrackFolders& operator=(const TrackFolders&) = delete;

    // Where the safety file lies for the test's home folder.
    std::string SafetyPath() const { return sHome + "/Documents/Zerv 2006/_temp_.gps"; }
    std::string DatabasePath() const { return sFolder + "/user.db"; }
    // Adds points from a writer's run; the number taken.
    static int AddRun(TRACKRECORD& track, const std::vector<TRACKWRITERPOINT>& aPoints,
                      int bSafetyFile);
    // One SQL query's first column over the user database, rows joined by "|".
    std::string Query(const char* szSql);
    // The output of Debian's sqlite3 tool for one query over the user database.
    std::string Sqlite3Tool(const std::string& sSql);
    // The points a safety file counts (-1 when there is no file).
    int SafetyFilePointCount() const;

    std::string sFolder, sHome;
    static std::vector<std::string> aTrace;
    bool bOpen = false; // the user database is open

private:
    std::string sOldHome, sOldConfig;
    bool bHadHome = false, bHadConfig = false;
};

// Reads a file's bytes ("" when missing).
std::string ReadFileBytes(const std::string& sPath);
// Runs a command and returns its standard output; *pStatus gets its exit status.
std::string RunCommand(const std::string& sCommand, int* pStatus);
