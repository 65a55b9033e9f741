#include "gpslib/geodb/geosqldb.h"
#include "gpslib/tracking/gpxtext.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/tracking/tracktesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trackfiles_test
{

namespace fs = std::filesystem;

// 2006-05-09 12:00:00 UTC.
const uint32_t T0 = 1147176000u;

std::string Narrow(const ZQSTRING& s)
{
    std::string sOut;
    for (int i = 0; i < s.GetLength(); i++)
        sOut += char(s.GetChars()[i]);
    return sOut;
}

std::vector<double> Numbers(const std::string& sText, const char* szAttribute)
{
    std::vector<double> a;
    std::regex re(std::string(szAttribute) + "=\"([^\"]+)\"");
    for (std::sregex_iterator it(sText.begin(), sText.end(), re), end; it != end; ++it)
        a.push_back(std::stod((*it)[1].str()));
    return a;
}

// Validates the file against the GPX 1.0 schema and reads back, through xmllint, every
// point's position and the number of segments.
void CheckGpx(const std::string& sFile, const TRACKRECORD& track, int nSegments)
{
    struct stat st;
    ASSERT_EQ(stat(ZQ_GPX10_XSD, &st), 0) << ZQ_GPX10_XSD << " is missing: run make deps";
    // One run validates and reads the positions back; the verdict goes to the error output.
    int nStatus = -1;
    std::string sOut =
        RunCommand(std::string("xmllint --nonet --schema '") + ZQ_GPX10_XSD +
                       "' --xpath \"//*[local-name()='trkpt']/@*\" '" + sFile + "' 2>&1",
                   &nStatus);
    EXPECT_EQ(nStatus, 0) << sOut;
    EXPECT_NE(sOut.find(sFile + " validates"), std::string::npos) << sOut;
    const std::string& sLat = sOut;
    const std::string& sLon = sOut;
    std::vector<double> aLat = Numbers(sLat, "lat"), aLon = Numbers(sLon, "lon");
    ASSERT_EQ(int(aLat.size()), track.GetPointCount()) << sLat;
    ASSERT_EQ(int(aLon.size()), track.GetPointCount()) << sLon;
    for (int i = 0; i < track.GetPointCount(); i++) {
        TRACKPOINT p;
        ASSERT_EQ(track.GetPoint(i, &p), 1);
        EXPECT_NEAR(aLat[size_t(i)], p.nLatitude / 8388608.0, 1e-8) << i;
        EXPECT_NEAR(aLon[size_t(i)], p.nLongitude / 8388608.0, 1e-8) << i;
    }
    std::string sCount = RunCommand(
        "xmllint --xpath \"count(//*[local-name()='trkseg'])\" '" + sFile + "' 2>&1", &nStatus);
    while (!sCount.empty() && sCount.back() == '\n')
        sCount.pop_back();
    EXPECT_EQ(sCount, std::to_string(nSegments)) << sFile;
}

TEST(TRACKFILES, RecordingKeepsEveryPointInTheSafetyFile)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(1000, 2000, 5, 5, T0, 1, 1200);
    for (int i = 0; i < 1200; i++) {
        ASSERT_EQ(track.AddPoint(aRun[size_t(i)].nLongitude, aRun[size_t(i)].nLatitude,
                                 aRun[size_t(i)].nTime, 1),
                  1);
        int n = i + 1; // the points added so far
        if (n == 1 || n == 2 || n == 499 || n == 500 || n == 501 || n == 1001 || n == 1200) {
            EXPECT_EQ(f.SafetyFilePointCount(), n) << n;
        }
    }
    // The file's fields: version, kind word, F1 = created, F2 = the first point's time; the
    // header's points size follows the points.
    std::string s = ReadFileBytes(f.SafetyPath());
    ASSERT_GE(s.size(), 20u);
    auto Word = [&s](size_t n) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + n;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    EXPECT_EQ(Word(0), 667u);
    EXPECT_EQ(Word(4), 999u);
    EXPECT_EQ(Word(8), uint32_t(track.nCreated));
    EXPECT_EQ(Word(12), T0);
    ASSERT_NE(track.pName, nullptr) << "the file names the track";
    SQLRECORD written;
    DWORD nFirst = T0;
    track.BuildHeader(&written, &nFirst);
    ASSERT_EQ(Word(16), uint32_t(written.nHeaderLength));
    EXPECT_EQ(
        s.substr(20, size_t(written.nHeaderLength)),
        std::string(reinterpret_cast<const char*>(written.pHeader), size_t(written.nHeaderLength)));
    // The file is the track: recovered, it gives every point.
    std::string sFile = s;
    SQLRECORD rec;
    ASSERT_EQ(track.Store(&rec), 1);
    EXPECT_FALSE(fs::exists(f.SafetyPath())) << "the stored track needs no safety file";
    EXPECT_EQ(f.Query("SELECT length(DATA) FROM TRACKS_V1"), "14400");
    ASSERT_TRUE(WriteTrackFile(f.SafetyPath(), std::vector<uint8_t>(sFile.begin(), sFile.end())));
    EXPECT_EQ(RecoverSafetyTrack(), 1);
    EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1 WHERE DATA = (SELECT DATA FROM TRACKS_V1 "
                      "WHERE ID = 1)"),
              "2");
}

// A recording killed (SIGKILL) after n fixes, one a second by the track's own times: the next
// start recovers every point it took, at the first fix, within the first block and across
// blocks.
TEST(TRACKFILES, ARecordingKilledKeepsEveryPointItTook)
{
    for (int nKilledAfter : {1, 30, 500, 777}) {
        TrackFolders f;
        ASSERT_TRUE(f.bOpen);
        std::vector<TRACKWRITERPOINT> aRun = TrackRun(1000, 2000, 5, 5, T0, 1, nKilledAfter);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TRACKRECORD track(nullptr);
            for (const TRACKWRITERPOINT& p : aRun)
                track.AddPoint(p.nLongitude, p.nLatitude, p.nTime, 1);
            raise(SIGKILL);
            _exit(0);
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(child, &nStatus, 0), child);
        ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << nKilledAfter;
        ASSERT_EQ(RecoverSafetyTrack(), 1) << nKilledAfter;
        EXPECT_FALSE(fs::exists(f.SafetyPath()));
        std::string sData = f.Query("SELECT hex(DATA) FROM TRACKS_V1");
        std::string sWant;
        char sz[3];
        for (uint8_t b : TrackPointBytes(aRun)) {
            snprintf(sz, sizeof(sz), "%02X", b);
            sWant += sz;
        }
        EXPECT_EQ(sData, sWant) << nKilledAfter;
    }
}

// A recording ended between writing points and counting them leaves whole points after the
// counted ones: they are recovered with them.
TEST(TRACKFILES, PointsWrittenButNotCountedAreTakenToo)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKWRITERHEADER h;
    h.sName = u"Cut";
    std::vector<uint8_t> aHeader = TrackHeaderBytes(h);
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(10, 20, 1, 2, T0, 1, 5);
    std::vector<TRACKWRITERPOINT> aCounted(aRun.begin(), aRun.begin() + 3);
    std::vector<uint8_t> aFile = SafetyFileBytes(667, 999, 1, T0, aHeader, aCounted);
    std::vector<uint8_t> aMore =
        TrackPointBytes(std::vector<TRACKWRITERPOINT>(aRun.begin() + 3, aRun.end()));
    aFile.insert(aFile.end(), aMore.begin(), aMore.end());
    fs::create_directories(fs::path(f.SafetyPath()).parent_path());
    ASSERT_TRUE(WriteTrackFile(f.SafetyPath(), aFile));
    ASSERT_EQ(RecoverSafetyTrack(), 1);
    EXPECT_EQ(f.Query("SELECT length(DATA) FROM TRACKS_V1"), "60");
}

TEST(TRACKFILES, AFailedSafetyWriteKeepsThePointsItHeld)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(0, 0, 1, 1, T0, 1, 1001);
    TrackFolders::AddRun(track, std::vector<TRACKWRITERPOINT>(aRun.begin(), aRun.begin() + 1000),
                         1);
    ASSERT_EQ(f.SafetyFilePointCount(), 1000);
    std::string sBefore = ReadFileBytes(f.SafetyPath());
    // The next point cannot be written: files may not grow (a full disk).
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = sBefore.size();
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int nTaken = track.AddPoint(aRun[1000].nLongitude, aRun[1000].nLatitude, aRun[1000].nTime, 1);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(nTaken, 1) << "the point is recorded all the same";
    EXPECT_EQ(ReadFileBytes(f.SafetyPath()), sBefore) << "the points it held stay";
    // Nothing but the safety file is left in its folder.
    int nFiles = 0;
    for (const auto& e : fs::directory_iterator(fs::path(f.SafetyPath()).parent_path())) {
        (void)e;
        nFiles++;
    }
    EXPECT_EQ(nFiles, 1);
    EXPECT_FALSE(TrackFolders::aTrace.empty());
    // Room again: the next point brings the file up to the track.
    ASSERT_EQ(track.AddPoint(aRun[1000].nLongitude, aRun[1000].nLatitude, aRun[1000].nTime + 1, 1),
              1);
    EXPECT_EQ(f.SafetyFilePointCount(), 1002);
}

// A safety file left by an earlier track (one whose store found no room, which the user was
// told is kept) is never replaced by a new recording's before it is a row of the table; a
// damaged one, which no start takes in, is replaced.
TEST(TRACKFILES, ANewRecordingStoresALeftOverTrackBeforeReplacingItsFile)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKWRITERHEADER h;
    h.sName = u"Unsaved";
    std::vector<TRACKWRITERPOINT> aLeft = TrackRun(10, 20, 1, 2, T0, 1, 3);
    std::vector<uint8_t> aFile = SafetyFileBytes(667, 999, 1, T0, TrackHeaderBytes(h), aLeft);
    fs::create_directories(fs::path(f.SafetyPath()).parent_path());
    ASSERT_TRUE(WriteTrackFile(f.SafetyPath(), aFile));
    std::string sLeft = ReadFileBytes(f.SafetyPath());
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(500, 600, 1, 1, T0 + 100, 1, 6);
    {
        TRACKRECORD track(nullptr);
        // The table takes nothing (as on a full disk): the earlier track's file stays as it was.
        ASSERT_EQ(theUserDB.Exec("PRAGMA query_only = 1"), 0);
        TrackFolders::AddRun(track, std::vector<TRACKWRITERPOINT>(aRun.begin(), aRun.begin() + 5),
                             1);
        ASSERT_EQ(theUserDB.Exec("PRAGMA query_only = 0"), 0);
        EXPECT_EQ(track.GetPointCount(), 5) << "the points are recorded all the same";
        EXPECT_EQ(ReadFileBytes(f.SafetyPath()), sLeft);
        // Room again: the next point stores the earlier track, then writes this one's file.
        TrackFolders::AddRun(track, std::vector<TRACKWRITERPOINT>(aRun.begin() + 5, aRun.end()), 1);
        std::string sLeftHex;
        char sz[3];
        for (uint8_t b : TrackPointBytes(aLeft)) {
            snprintf(sz, sizeof(sz), "%02X", b);
            sLeftHex += sz;
        }
        EXPECT_EQ(f.Query("SELECT hex(DATA) FROM TRACKS_V1"), sLeftHex);
        EXPECT_EQ(f.SafetyFilePointCount(), 6);

        // While this track is not stored (its store found no room), its file is the one kept:
        // a new recording writes none until the track is stored.
        TRACKRECORD other(nullptr);
        TrackFolders::AddRun(other, std::vector<TRACKWRITERPOINT>(aRun.begin(), aRun.begin() + 2),
                             1);
        EXPECT_EQ(f.SafetyFilePointCount(), 6);
        SQLRECORD header;
        ASSERT_EQ(track.Store(&header), 1);
        EXPECT_EQ(f.SafetyFilePointCount(), -1) << "a stored track's file goes";
        TrackFolders::AddRun(other, std::vector<TRACKWRITERPOINT>(aRun.begin() + 2, aRun.end()), 1);
        EXPECT_EQ(f.SafetyFilePointCount(), 6);
        EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1"), "2");
    }

    // A damaged file is replaced by the recording's, and no row is added.
    std::vector<uint8_t> aCut(aFile.begin(), aFile.begin() + 10);
    ASSERT_TRUE(WriteTrackFile(f.SafetyPath(), aCut));
    TRACKRECORD next(nullptr);
    TrackFolders::AddRun(next, std::vector<TRACKWRITERPOINT>(aRun.begin(), aRun.begin() + 2), 1);
    EXPECT_EQ(f.SafetyFilePointCount(), 2);
    EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1"), "2");
}

TEST(TRACKFILES, ALeftOverSafetyFileBecomesOneRowAndIsDeleted)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    EXPECT_EQ(RecoverSafetyTrack(), 0) << "no file";
    TRACKWRITERHEADER h;
    h.sName = u"Crashed";
    h.nPointsSize = 36;
    std::vector<uint8_t> aHeader = TrackHeaderBytes(h);
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(10, 20, 1, 2, T0, 1, 3);
    fs::create_directories(fs::path(f.SafetyPath()).parent_path());
    ASSERT_TRUE(WriteTrackFile(f.SafetyPath(), SafetyFileBytes(667, 999, 1111, T0, aHeader, aRun)));
    EXPECT_EQ(RecoverSafetyTrack(), 1);
    EXPECT_FALSE(fs::exists(f.SafetyPath()));
    EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1"), "1");
    EXPECT_EQ(
        f.Query("SELECT F1 || ',' || F2 || ',' || length(HDR) || ',' || hex(DATA) FROM "
                "TRACKS_V1"),
        "1111," + std::to_string(T0) + "," + std::to_string(aHeader.size()) + "," + [&]() {
            std::string s;
            char sz[3];
            for (uint8_t b : TrackPointBytes(aRun)) {
                snprintf(sz, sizeof(sz), "%02X", b);
                s += sz;
            }
            return s;
        }());
    EXPECT_EQ(RecoverSafetyTrack(), 0);
    EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1"), "1");
}

TEST(TRACKFILES, ADamagedSafetyFileIsKeptAndNotInserted)
{
    TRACKWRITERHEADER h;
    h.sName = u"Bad";
    std::vector<uint8_t> aHeader = TrackHeaderBytes(h);
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(10, 20, 1, 2, T0, 1, 4);
    std::vector<uint8_t> aGood = SafetyFileBytes(667, 999, 1, 2, aHeader, aRun);
    auto Cut = [](std::vector<uint8_t> a, size_t n) {
        a.resize(n);
        return a;
    };
    auto Set32 = [](std::vector<uint8_t> a, size_t nAt, uint32_t v) {
        for (int i = 0; i < 4; i++)
            a[nAt + size_t(i)] = uint8_t(v >> (8 * i));
        return a;
    };
    TRACKWRITERHEADER hLong = h;
    hLong.nNameLength = 500;
    TRACKWRITERHEADER hOther = h;
    hOther.nVersion = 668;
    size_t nCountAt = 20 + aHeader.size();
    struct CASE {
        const char* szWhat;
        std::vector<uint8_t> aFile;
    } aCases[] = {
        {"empty", {}},
        {"cut in the lead", Cut(aGood, 10)},
        {"cut before the count", Cut(aGood, nCountAt + 2)},
        {"file version 666", Set32(aGood, 0, 666)},
        {"header length past the end", Set32(aGood, 16, 0xFFFFFFF0u)},
        {"name past the header", SafetyFileBytes(667, 999, 1, 2, TrackHeaderBytes(hLong), aRun)},
        {"header of another version",
         SafetyFileBytes(667, 999, 1, 2, TrackHeaderBytes(hOther), aRun)},
    };
    for (const CASE& c : aCases) {
        TrackFolders f;
        ASSERT_TRUE(f.bOpen);
        fs::create_directories(fs::path(f.SafetyPath()).parent_path());
        ASSERT_TRUE(WriteTrackFile(f.SafetyPath(), c.aFile));
        ASSERT_EQ(theUserDB.CreateTable("TRACKS_V1"), 0);
        EXPECT_EQ(RecoverSafetyTrack(), 0) << c.szWhat;
        EXPECT_EQ(ReadFileBytes(f.SafetyPath()), std::string(c.aFile.begin(), c.aFile.end()))
            << c.szWhat << ": kept as it was";
        EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1"), "0") << c.szWhat;
        EXPECT_FALSE(TrackFolders::aTrace.empty()) << c.szWhat << ": traced";
    }
}

// A power cut between the syncs of a recording may keep the count without the points it
// counts, or points without their count, and cuts a point in two: the whole points present are
// the track, and the row's header gives their size.
TEST(TRACKFILES, TheWholePointsPresentAreRecoveredWhateverTheCountSays)
{
    TRACKWRITERHEADER h;
    h.sName = u"Cut";
    h.nPointsSize = 48;
    std::vector<uint8_t> aHeader = TrackHeaderBytes(h);
    std::vector<TRACKWRITERPOINT> aRun = TrackRun(10, 20, 1, 2, T0, 1, 4);
    std::vector<uint8_t> aGood = SafetyFileBytes(667, 999, 1, 2, aHeader, aRun);
    size_t nCountAt = 20 + aHeader.size();
    auto Cut = [](std::vector<uint8_t> a, size_t n) {
        a.resize(n);
        return a;
    };
    auto Set32 = [](std::vector<uint8_t> a, size_t nAt, uint32_t v) {
        for (int i = 0; i < 4; i++)
            a[nAt + size_t(i)] = uint8_t(v >> (8 * i));
        return a;
    };
    auto Zeros = [](std::vector<uint8_t> a, size_t n) {
        a.insert(a.end(), n, 0);
        return a;
    };
    struct CASE {
        const char* szWhat;
        std::vector<uint8_t> aFile;
        int nPoints;
    } aCases[] = {
        {"the last point cut", Cut(aGood, aGood.size() - 1), 3},
        {"a byte too many", Zeros(aGood, 1), 4},
        {"counted points not on the disk", Set32(aGood, nCountAt, 9), 4},
        {"a count beyond any track", Set32(aGood, nCountAt, 0x40000000u), 4},
        {"points not counted yet", Set32(aGood, nCountAt, 1), 4},
        {"room the disk had not filled", Zeros(aGood, 30), 4},
        {"nothing after the count", Cut(aGood, nCountAt + 4), 0},
        {"more than 50,000 points",
         SafetyFileBytes(667, 999, 1, 2, aHeader, TrackRun(0, 0, 0, 0, T0, 1, 50001)), 50000},
    };
    for (const CASE& c : aCases) {
        TrackFolders f;
        ASSERT_TRUE(f.bOpen);
        fs::create_directories(fs::path(f.SafetyPath()).parent_path());
        ASSERT_TRUE(WriteTrackFile(f.SafetyPath(), c.aFile));
        ASSERT_EQ(RecoverSafetyTrack(), 1) << c.szWhat;
        EXPECT_FALSE(fs::exists(f.SafetyPath())) << c.szWhat;
        EXPECT_EQ(f.Query("SELECT count(*) FROM TRACKS_V1"), "1") << c.szWhat;
        EXPECT_EQ(f.Query("SELECT ifnull(length(DATA), 0) FROM TRACKS_V1"),
                  std::to_string(c.nPoints * 12))
            << c.szWhat;
        // The list reads the points' size from the header.
        TRACKRECORD track(nullptr);
        listof<SQLRECORD> lRows;
        ASSERT_EQ(theUserDB.SelectHeaders("TRACKS_V1", lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0),
                  0);
        ASSERT_EQ(lRows.GetCount(), 1);
        ASSERT_EQ(track.ReadHeader(lRows[0]), 1) << c.szWhat;
        EXPECT_EQ(track.nPointsSize, c.nPoints * 12) << c.szWhat;
    }
}

TEST(TRACKFILES, AnExportIsNamedAfterTheTrackAndValidates)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    track.SetName(u"a/b\\c:d");
    // Both hemispheres, up to the edges of the map.
    std::vector<TRACKWRITERPOINT> aRun = {
        {T0, 79691776, 396361728},       {T0 + 1, -1509949440, -754974720},
        {T0 + 2, 1509949439, 754974719}, {T0 + 3, -1, 1},
        {T0 + 4, 12345678, -87654321},
    };
    TrackFolders::AddRun(track, aRun, 0);
    ZQSTRING sMessage;
    EXPECT_EQ(track.ExportGpx(&sMessage), 1);
    EXPECT_EQ(Narrow(sMessage), "Track successfully exported\nas tracks/a_b_c_d.gpx");
    std::string sFile = f.sFolder + "/tracks/a_b_c_d.gpx";
    ASSERT_TRUE(fs::exists(sFile));
    CheckGpx(sFile, track, 1);
    std::string sText = ReadFileBytes(sFile);
    EXPECT_EQ(sText.find("\r"), std::string::npos);
    EXPECT_EQ(sText.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx ", 0), 0u);
    EXPECT_NE(sText.find("<time>2006-05-09T12:00:02Z</time>"), std::string::npos);
    EXPECT_NE(sText.find("<trkpt lat=\"47.25000000\" lon=\"9.50000000\">"), std::string::npos);
}

TEST(TRACKFILES, ATypedNameNeverLeadsOutOfTheTracksFolder)
{
    struct CASE {
        std::u16string sName;
        std::string sFile;
    } aCases[] = {
        {u"../../etc/passwd", "___.._etc_passwd.gpx"},
        {u"..", "__.gpx"},
        {u".hidden.name", "_hidden.name.gpx"},
        {u"C:\\x", "C__x.gpx"},
        {u"tab\there\nnew", "tab_here_new.gpx"},
        {u"bell\x7f", "bell_.gpx"},
        {std::u16string(130, u'y'), std::string(100, 'y') + ".gpx"},
    };
    for (const CASE& c : aCases) {
        TrackFolders f;
        ASSERT_TRUE(f.bOpen);
        TRACKRECORD track(nullptr);
        track.SetName(c.sName.c_str());
        TrackFolders::AddRun(track, TrackRun(100, 100, 10, 10, T0, 1, 2), 0);
        ZQSTRING sMessage;
        ASSERT_EQ(track.ExportGpx(&sMessage), 1) << Narrow(sMessage);
        EXPECT_EQ(Narrow(sMessage), "Track successfully exported\nas tracks/" + c.sFile);
        EXPECT_TRUE(fs::exists(f.sFolder + "/tracks/" + c.sFile)) << c.sFile;
        EXPECT_EQ(Narrow(ZQSTRING(track.pName)), Narrow(ZQSTRING(c.sName.c_str())));
        size_t nEntries = 0;
        for (const auto& e : fs::recursive_directory_iterator(f.sFolder))
            nEntries += e.path().extension() == ".gpx";
        EXPECT_EQ(nEntries, 1u);
    }
}

TEST(TRACKFILES, AGapOfMoreThan2SecondsStartsANewSegment)
{
    struct CASE {
        std::vector<uint32_t> aSeconds; // after T0
        int nSegments;
    } aCases[] = {
        {{1, 2, 5}, 2}, // the third point opens the second segment
        {{1, 2, 4}, 1},
        {{1, 4, 7, 8}, 3},
        {{5}, 1},
    };
    int n = 0;
    for (const CASE& c : aCases) {
        TrackFolders f;
        ASSERT_TRUE(f.bOpen);
        TRACKRECORD track(nullptr);
        std::u16string sName = u"gap" + std::u16string(1, char16_t('0' + n++));
        track.SetName(sName.c_str());
        for (size_t i = 0; i < c.aSeconds.size(); i++)
            track.AddPoint(int32_t(i) * 1000, 400000000, T0 + c.aSeconds[i], 0);
        ZQSTRING sMessage;
        ASSERT_EQ(track.ExportGpx(&sMessage), 1) << Narrow(sMessage);
        CheckGpx(f.sFolder + "/tracks/" + Narrow(ZQSTRING(sName.c_str())) + ".gpx", track,
                 c.nSegments);
    }
}

TEST(TRACKFILES, ASecondExportReportsAndLeavesTheFileAsItWas)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    track.SetName(u"Twice");
    TrackFolders::AddRun(track, TrackRun(100, 100, 10, 10, T0, 1, 3), 0);
    ZQSTRING sMessage;
    ASSERT_EQ(track.ExportGpx(&sMessage), 1);
    std::string sFile = f.sFolder + "/tracks/Twice.gpx";
    CheckGpx(sFile, track, 1);
    std::string sFirst = ReadFileBytes(sFile);
    track.AddPoint(5, 5, T0 + 10, 0);
    EXPECT_EQ(track.ExportGpx(&sMessage), 0);
    EXPECT_EQ(Narrow(sMessage), "Track log is already exported\nas tracks/Twice.gpx");
    EXPECT_EQ(ReadFileBytes(sFile), sFirst);
}

// A program ended during an export leaves at most its temporary file; an older one left a
// cut file under the track's name. Neither counts as exported: the next export is whole and
// takes the name, and the temporary file goes.
TEST(TRACKFILES, ACutFileOrALeftOverTemporaryIsNoExport)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    track.SetName(u"Cut");
    TrackFolders::AddRun(track, TrackRun(100, 100, 10, 10, T0, 1, 20), 0);
    ZQSTRING sMessage;
    ASSERT_EQ(track.ExportGpx(&sMessage), 1);
    std::string sFile = f.sFolder + "/tracks/Cut.gpx",
                sTemporary = f.sFolder + "/tracks/" + ".export.gpx.tmp";
    std::string sWhole = ReadFileBytes(sFile);
    for (size_t nCut : {size_t(0), size_t(100), sWhole.size() / 2, sWhole.size() - 3}) {
        std::string sCut = sWhole.substr(0, nCut);
        ASSERT_TRUE(WriteTrackFile(sFile, std::vector<uint8_t>(sCut.begin(), sCut.end())));
        ASSERT_TRUE(WriteTrackFile(sTemporary, std::vector<uint8_t>(sCut.begin(), sCut.end())));
        EXPECT_EQ(track.ExportGpx(&sMessage), 1) << nCut;
        EXPECT_EQ(Narrow(sMessage), "Track successfully exported\nas tracks/Cut.gpx") << nCut;
        CheckGpx(sFile, track, 1);
        EXPECT_FALSE(fs::exists(sTemporary)) << nCut;
    }
    // A whole file of another program, its last line ending otherwise, is an export.
    std::string sOther = sWhole.substr(0, sWhole.size() - 1) + "\r\n  \r\n";
    ASSERT_TRUE(WriteTrackFile(sFile, std::vector<uint8_t>(sOther.begin(), sOther.end())));
    EXPECT_EQ(track.ExportGpx(&sMessage), 0);
    EXPECT_EQ(ReadFileBytes(sFile), sOther);
}

// An export that cannot be written whole (a full disk) leaves nothing: no cut file under the
// track's name to stop the next one, and no temporary file.
TEST(TRACKFILES, AnExportThatCannotBeWrittenLeavesNothing)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    track.SetName(u"Full");
    TrackFolders::AddRun(track, TrackRun(100, 100, 10, 10, T0, 1, 3000), 0);
    fs::create_directories(f.sFolder + "/tracks");
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100000;
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ZQSTRING sMessage;
    int nWritten = track.ExportGpx(&sMessage);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(nWritten, 0);
    EXPECT_EQ(Narrow(sMessage), "Error writing file:\ntracks/Full.gpx");
    EXPECT_TRUE(fs::is_empty(f.sFolder + "/tracks"));
    // Room again: the export is whole.
    ASSERT_EQ(track.ExportGpx(&sMessage), 1) << Narrow(sMessage);
    CheckGpx(f.sFolder + "/tracks/Full.gpx", track, 1);
}

TEST(TRACKFILES, ANameTheFileSystemRefusesFallsBackToTheDatedName)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    // Cut to 100 characters, still 300 bytes of UTF-8: longer than any file name may be.
    std::u16string sLong(300, u'\u20AC');
    track.SetName(sLong.c_str());
    TrackFolders::AddRun(track, TrackRun(100, 100, 10, 10, T0, 1, 4), 0);
    ZQSTRING sMessage;
    ASSERT_EQ(track.ExportGpx(&sMessage), 1) << Narrow(sMessage);
    std::string sDated = Narrow(track.DefaultName());
    for (char& c : sDated)
        c = c == '/' || c == '\\' || c == ':' ? '_' : c;
    sDated += ".gpx";
    EXPECT_EQ(Narrow(sMessage), "Track successfully exported\nas tracks/" + sDated);
    CheckGpx(f.sFolder + "/tracks/" + sDated, track, 1);
    // Once that file is there, the dated name is the one already exported.
    EXPECT_EQ(track.ExportGpx(&sMessage), 0);
    EXPECT_EQ(Narrow(sMessage), "Track log is already exported\nas tracks/" + sDated);
}

TEST(TRACKFILES, AnExportWithNowhereToWriteSaysSo)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    // A file stands where the folder "tracks" belongs.
    ASSERT_TRUE(WriteTrackFile(f.sFolder + "/tracks", {'x'}));
    TRACKRECORD track(nullptr);
    track.SetName(u"Nowhere");
    TrackFolders::AddRun(track, TrackRun(100, 100, 10, 10, T0, 1, 2), 0);
    ZQSTRING sMessage;
    EXPECT_EQ(track.ExportGpx(&sMessage), 0);
    EXPECT_EQ(Narrow(sMessage), "Unable to open file:\nNowhere.gpx");
}

TEST(TRACKFILES, AnUnnamedTrackIsExportedUnderItsDatedName)
{
    TrackFolders f;
    ASSERT_TRUE(f.bOpen);
    TRACKRECORD track(nullptr);
    TrackFolders::AddRun(track, TrackRun(100, 100, 10, 10, T0, 1, 2), 0);
    ZQSTRING sMessage;
    ASSERT_EQ(track.ExportGpx(&sMessage), 1);
    std::string sText = Narrow(sMessage);
    size_t nAt = sText.find("as tracks/Track saved at ");
    ASSERT_NE(nAt, std::string::npos) << sText;
    CheckGpx(f.sFolder + "/" + sText.substr(nAt + 3), track, 1);
    EXPECT_EQ(track.pName, nullptr) << "the export names only the file";
}

} // namespace trackfiles_test

namespace trackfiles_test
{

TEST(TRACKFILES, DegreesAndTimesAreWrittenAsTheCLibraryWouldWriteThem)
{
    // Edges of the map, ties of the eighth decimal and a spread of ordinary positions.
    std::vector<int32_t> aUnits = {0,           1,         -1,        4194304,    -4194304,
                                   8388608,     -8388608,  754974719, -754974720, 1509949439,
                                   -1509949440, INT32_MAX, INT32_MIN, 12345678,   -87654321};
    for (int32_t v = 1; v < 8388608 * 4; v = v * 3 + 1)
        aUnits.push_back(v), aUnits.push_back(-v);
    // An odd multiple of 2^14 units lies exactly halfway between two eighth decimals.
    for (int32_t m : {1, 3, 5, 7, 99, 101, 4095})
        aUnits.push_back(16384 * m), aUnits.push_back(-16384 * m);
    for (int32_t v : aUnits) {
        char szOurs[GPX_DEGREES_CHARS + 1], szC[40];
        *GpxPutDegrees(szOurs, v) = 0;
        snprintf(szC, sizeof(szC), "%.8f", double(v) / 8388608.0);
        EXPECT_STREQ(szOurs, szC) << v;
    }
    for (uint32_t t : {0u, 1u, 59u, 86399u, 86400u, 951782400u /* 2000-02-29 */,
                       951868800u /* 2000-03-01 */, 1147176005u, 2147483647u, 2147483648u,
                       4102444800u /* 2100-01-01 */, 4107542400u /* 2100-03-01 */, 4294967295u}) {
        time_t nTime = time_t(t);
        struct tm utc;
        gmtime_r(&nTime, &utc);
        GPXTIME ours = GpxUtcTime(t);
        EXPECT_EQ(ours.nYear, utc.tm_year + 1900) << t;
        EXPECT_EQ(ours.nMonth, utc.tm_mon + 1) << t;
        EXPECT_EQ(ours.nDay, utc.tm_mday) << t;
        EXPECT_EQ(ours.nHour, utc.tm_hour) << t;
        EXPECT_EQ(ours.nMinute, utc.tm_min) << t;
        EXPECT_EQ(ours.nSecond, utc.tm_sec) << t;
    }
}

} // namespace trackfiles_test
