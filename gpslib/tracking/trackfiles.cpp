// The two files that carry a track outside the user database: the safety file of the track
// being recorded and the GPX 1.0 export.
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "gpslib/tracking/gpxtext.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

void TrackTrace(const char* szFormat, ...); // trackrecord.cpp

enum {
    SAFETY_LEAD_BYTES = 20, // version, kind word, F1, F2, header length
    // A header holds six words, the name and three words; names are short, so anything
    // beyond this is no header of ours.
    SAFETY_MAX_HEADER = 1 << 18,
    SAFETY_MAX_BYTES = SAFETY_LEAD_BYTES + SAFETY_MAX_HEADER + 4 + TRACK_MAX_POINTS * 12,
    STORAGE_PATH_CHARS = 1024,
    SAFETY_SYNC_MS = 3000, // the longest a written point waits for the disk
};

static ZQSTRING Widened(const std::string& sUtf8)
{
    std::vector<char16_t> aWide(sUtf8.size() + 1);
    ZQOSUtf8ToWide(sUtf8.c_str(), aWide.data(), aWide.size());
    return ZQSTRING(aWide.data());
}

ZQSTRING GetSafetyFilePath()
{
    char szDocuments[2048];
    if (!ZQOSGetDocumentsFolder(szDocuments, sizeof(szDocuments)))
        return ZQSTRING();
    std::string sFolder = std::string(szDocuments) + "/Zerv 2006";
    if (!ZQOSCreateFolder(sFolder.c_str()))
        return ZQSTRING();
    // Copies of the program in other folders share the user's documents. The first to use
    // the folder keeps the safety file for its run; the others record without one rather than
    // taking its live file in as a finished track or writing over it. Decided once per folder
    // and run, so that a copy that ends leaves its file for its own next start.
    static std::string sDecided;
    static bool bOurs = true;
    if (sDecided != sFolder) {
        sDecided = sFolder;
        bOurs = ZQOSClaimSharedFolder(sFolder.c_str()) != 0;
        if (!bOurs)
            TrackTrace("Track safety file is kept by another copy of the program; this one "
                       "records without it");
    }
    if (!bOurs)
        return ZQSTRING();
    return Widened(sFolder + "/_temp_.gps");
}

static void AppendLittle32(std::vector<BYTE>& a, DWORD v)
{
    BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    a.insert(a.end(), b, b + 4);
}

// ---- The safety file --------------------------------------------------------------------

// What became of a safety file found on disk.
enum SAFETYTAKEIN {
    SAFETY_NO_FILE,
    SAFETY_STORED,     // a row of the table now, and the file deleted
    SAFETY_DAMAGED,    // kept, and not inserted
    SAFETY_NOT_STORED, // whole, but the table did not take it (a full disk): kept
};
static SAFETYTAKEIN TakeInSafetyFile(const ZQSTRING& sPath);

// The track whose safety file is on disk, while it lives: one file serves every track.
static const TRACKRECORD* pSafetyOwner = nullptr;

bool TRACKRECORD::OwnsSafetyFile() const
{
    return pSafetyOwner == this;
}

void TRACKRECORD::ReleaseSafetyFile()
{
    if (pSafetyOwner == this)
        pSafetyOwner = nullptr;
}

int TRACKRECORD::WriteSafetyFile(int bWrite)
{
    ZQSTRING sPath = GetSafetyFilePath();
    if (sPath.IsEmpty())
        return 0;
    if (!bWrite) {
        nSafetyPoints = -1;
        // Another track's file (a track that could not be stored and is kept for the next
        // start) is not this track's to delete.
        if (pSafetyOwner && pSafetyOwner != this)
            return 0;
        ReleaseSafetyFile();
        std::remove(ZQHostPath(sPath.GetChars()).c_str());
        return 1;
    }
    if (GetPointCount() == 0)
        return 0;
    // The file of a track of this run that could not be stored yet stays until that track is
    // stored (it still writes its points there as room allows).
    if (pSafetyOwner && pSafetyOwner != this) {
        TrackTrace("Track safety file of an unsaved track stays; this track's is not written");
        return 0;
    }
    // A file no track of this run wrote is an earlier run's: one whose store found no room
    // (the user was told it is kept), or one the start could not take in. It goes into the
    // table before this track's file replaces it, and stays while the table cannot take it;
    // a damaged one, which no start takes in, is replaced as before.
    if (!pSafetyOwner && TakeInSafetyFile(sPath) == SAFETY_NOT_STORED) {
        TrackTrace("Track safety file of an earlier track stays; this track's is not written");
        return 0;
    }
    DWORD nFirst = nBlockCount > 0 ? apBlocks[0]->aPoints[0].nTime : 0;
    if (!pName)
        pName = WStrDup(DefaultName().GetChars());
    SQLRECORD header;
    BuildHeader(&header, &nFirst);
    int nLength = 0;
    BYTE* pPoints = GatherPoints(&nLength);
    if (!pPoints)
        return 0;
    std::vector<BYTE> aFile;
    aFile.reserve(size_t(SAFETY_LEAD_BYTES + header.nHeaderLength + 4 + nLength));
    AppendLittle32(aFile, DWORD(nVersion));
    AppendLittle32(aFile, DWORD(nKind));
    AppendLittle32(aFile, DWORD(header.nF1));
    AppendLittle32(aFile, DWORD(header.nF2));
    AppendLittle32(aFile, DWORD(header.nHeaderLength));
    aFile.insert(aFile.end(), header.pHeader, header.pHeader + header.nHeaderLength);
    AppendLittle32(aFile, DWORD(nLength / TRACK_POINT_BYTES));
    aFile.insert(aFile.end(), pPoints, pPoints + nLength);
    ZQFree(pPoints);
    // Written beside the old copy and renamed over it: a failed write keeps the last good one.
    nSafetyPoints = -1;
    if (!ZQWriteFileAtomic(sPath.GetChars(), aFile.data(), aFile.size())) {
        TrackTrace("Track safety file could not be written; the previous copy stays");
        return 0;
    }
    // The new name kept over a power loss too: the folder's entry may lag behind the file.
    ZQOSSyncFolderOf(ZQHostPath(sPath.GetChars()).c_str());
    pSafetyOwner = this;
    nSafetyPoints = nLength / TRACK_POINT_BYTES;
    nSafetyHeader = header.nHeaderLength;
    nSafetySyncTick = ZQOSGetTickCount();
    return 1;
}

static bool WriteAt(int fd, const void* pData, size_t nSize, off_t nAt)
{
    const BYTE* p = static_cast<const BYTE*>(pData);
    while (nSize > 0) {
        ssize_t n = pwrite(fd, p, nSize, nAt);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nSize -= size_t(n);
        nAt += n;
    }
    return true;
}

int TRACKRECORD::UpdateSafetyFile()
{
    int nPoints = GetPointCount();
    if (nSafetyPoints < 0 || nSafetyPoints > nPoints || !OwnsSafetyFile())
        return WriteSafetyFile(1);
    if (nSafetyPoints == nPoints)
        return 1;
    DWORD nFirst = FirstTime();
    SQLRECORD header;
    BuildHeader(&header, &nFirst);
    if (header.nHeaderLength != nSafetyHeader)
        return WriteSafetyFile(1); // a new name: the file is made again
    ZQSTRING sPath = GetSafetyFilePath();
    if (sPath.IsEmpty())
        return 0;
    int fd = open(ZQHostPath(sPath.GetChars()).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return WriteSafetyFile(1); // the file went away
    std::vector<BYTE> aNew;
    aNew.reserve(size_t(nPoints - nSafetyPoints) * TRACK_POINT_BYTES);
    for (int i = nSafetyPoints; i < nPoints; i++) {
        TRACKPOINT pt = {}; // GetPoint leaves it as it is past the end
        GetPoint(i, &pt);
        AppendLittle32(aNew, pt.nTime);
        AppendLittle32(aNew, DWORD(pt.nLongitude));
        AppendLittle32(aNew, DWORD(pt.nLatitude));
    }
    // The points go after the counted ones first and the count follows: a program ended
    // between the two leaves a file whose counted points are all there.
    const off_t nCountAt = SAFETY_LEAD_BYTES + nSafetyHeader;
    const off_t nEnd = nCountAt + 4 + off_t(nSafetyPoints) * TRACK_POINT_BYTES;
    std::vector<BYTE> aCount;
    AppendLittle32(aCount, DWORD(nPoints));
    bool bOk = WriteAt(fd, aNew.data(), aNew.size(), nEnd) &&
               WriteAt(fd, header.pHeader, size_t(header.nHeaderLength), SAFETY_LEAD_BYTES) &&
               WriteAt(fd, aCount.data(), aCount.size(), nCountAt);
    if (!bOk) {
        // No room (a full disk): the file is cut back to the points it counts, which stay
        // for the next start.
        if (ftruncate(fd, nEnd) != 0)
            TrackTrace("Track safety file could not be cut back");
        TrackTrace("Track safety file could not take %d more points; the %d before stay",
                   nPoints - nSafetyPoints, nSafetyPoints);
        close(fd);
        return 0;
    }
    // Written points survive the program at once; the disk gets them every few seconds.
    uint32_t nNow = ZQOSGetTickCount();
    if (nNow - nSafetySyncTick >= SAFETY_SYNC_MS) {
        fdatasync(fd);
        nSafetySyncTick = nNow;
    }
    close(fd);
    nSafetyPoints = nPoints;
    return 1;
}

static DWORD Little32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// The file's bytes, or false when it cannot be read or is larger than any safety file.
static bool ReadWholeFile(FILE* pFile, std::vector<BYTE>& aBytes)
{
    BYTE aChunk[16384];
    size_t n;
    while ((n = fread(aChunk, 1, sizeof(aChunk), pFile)) > 0) {
        if (aBytes.size() + n > size_t(SAFETY_MAX_BYTES))
            return false;
        aBytes.insert(aBytes.end(), aChunk, aChunk + n);
    }
    return !ferror(pFile);
}

// What a safety file holds: its header blob and the whole points present.
struct SAFETYCONTENT {
    DWORD nHeader = 0;    // the header blob's length, at SAFETY_LEAD_BYTES
    size_t nPointsAt = 0; // the first point's offset
    DWORD nPoints = 0;    // whole points present
};

// Reads the bytes as a safety file: version 667, a header that lies inside the file and reads
// as a track's header, and a count of points. The points taken are the whole ones present,
// whatever the count says: a recording appends its points before it counts them, and the disk
// may keep either write without the other when the power goes. A cut last point, and points
// of nothing but zeros at the end (space the disk had not filled yet), are left out.
static bool ReadSafetyContent(const std::vector<BYTE>& a, SAFETYCONTENT* pContent)
{
    size_t nSize = a.size();
    if (nSize < SAFETY_LEAD_BYTES + 4 || Little32(&a[0]) != TRACK_HEADER_VERSION)
        return false;
    DWORD nHeader = Little32(&a[16]);
    if (nHeader > SAFETY_MAX_HEADER || SAFETY_LEAD_BYTES + size_t(nHeader) + 4 > nSize)
        return false;
    SQLRECORD record;
    record.SetHeader(&a[SAFETY_LEAD_BYTES], int(nHeader));
    record.nF1 = int(Little32(&a[8]));
    record.nF2 = int(Little32(&a[12]));
    TRACKRECORD probe(nullptr);
    if (!record.pHeader || !probe.ReadHeader(&record) || probe.nVersion != TRACK_HEADER_VERSION)
        return false;
    size_t nAt = SAFETY_LEAD_BYTES + size_t(nHeader) + 4;
    size_t nPoints = (nSize - nAt) / TRACK_POINT_BYTES;
    if (nPoints > TRACK_MAX_POINTS)
        nPoints = TRACK_MAX_POINTS;
    while (nPoints > 0 && Little32(&a[nAt + (nPoints - 1) * TRACK_POINT_BYTES]) == 0)
        nPoints--;
    pContent->nHeader = nHeader;
    pContent->nPointsAt = nAt;
    pContent->nPoints = DWORD(nPoints);
    return true;
}

// The header's word of the points' size (the points times 12) set to what is stored: after
// the name, whose length is the sixth word, come the spare flag and that word.
static void SetHeaderPointsSize(BYTE* pHeader, DWORD nHeader, DWORD nPoints)
{
    if (nHeader < 24)
        return;
    uint64_t nAt = 24 + uint64_t(Little32(pHeader + 20)) * 2 + 4;
    if (nAt + 4 > nHeader)
        return;
    DWORD nBytes = nPoints * TRACK_POINT_BYTES;
    for (int i = 0; i < 4; i++)
        pHeader[nAt + i] = BYTE(nBytes >> (8 * i));
}

static SAFETYTAKEIN TakeInSafetyFile(const ZQSTRING& sPath)
{
    FILE* pFile = ZQFileOpen(sPath.GetChars(), "rb");
    if (!pFile)
        return SAFETY_NO_FILE;
    std::vector<BYTE> aBytes;
    bool bRead = ReadWholeFile(pFile, aBytes);
    fclose(pFile);
    SAFETYCONTENT content;
    if (!bRead || !ReadSafetyContent(aBytes, &content)) {
        TrackTrace("Track safety file is damaged: kept and not recovered (%d bytes)",
                   int(aBytes.size()));
        return SAFETY_DAMAGED;
    }
    DWORD nHeader = content.nHeader, nPoints = content.nPoints;
    DWORD nCounted = Little32(&aBytes[SAFETY_LEAD_BYTES + nHeader]);
    if (nCounted != nPoints)
        TrackTrace("Track safety file counts %u points and holds %u whole ones: %u are taken",
                   unsigned(nCounted), unsigned(nPoints), unsigned(nPoints));
    BYTE* pHeader = &aBytes[SAFETY_LEAD_BYTES];
    SetHeaderPointsSize(pHeader, nHeader, nPoints);
    const BYTE* pPoints = nPoints ? &aBytes[content.nPointsAt] : nullptr;
    int nRowId = -1;
    if ((!theUserDB.TableExists(szTracksTable) && theUserDB.CreateTable(szTracksTable) != 0) ||
        theUserDB.Insert(szTracksTable, int(Little32(&aBytes[8])), int(Little32(&aBytes[12])),
                         pHeader, int(nHeader), pPoints, int(nPoints * TRACK_POINT_BYTES),
                         &nRowId) != 0) {
        TrackTrace("Track safety file could not be stored; it is kept");
        return SAFETY_NOT_STORED;
    }
    TrackTrace("Track safety file recovered as row %d (%d points)", nRowId, int(nPoints));
    std::remove(ZQHostPath(sPath.GetChars()).c_str());
    return SAFETY_STORED;
}

int RecoverSafetyTrack()
{
    ZQSTRING sPath = GetSafetyFilePath();
    return !sPath.IsEmpty() && TakeInSafetyFile(sPath) == SAFETY_STORED;
}

// ---- GPX --------------------------------------------------------------------------------

// The track's name as a file name in the folder "tracks": the name is typed by the user, so
// nothing in it may lead out of the folder or name a hidden file. Folder separators, ":",
// control characters and leading dots become "_"; the name is cut to GPX_NAME_CHARS.
enum { GPX_NAME_CHARS = 100 };

static ZQSTRING GpxFileName(const ZQSTRING& sName)
{
    ZQSTRING sFile = sName;
    if (sFile.GetLength() > GPX_NAME_CHARS) {
        // Never half a surrogate pair.
        char16_t cLast = sFile.GetChars()[GPX_NAME_CHARS - 1];
        sFile = sFile.Left(cLast >= 0xD800 && cLast < 0xDC00 ? GPX_NAME_CHARS - 1 : GPX_NAME_CHARS);
    }
    bool bLeading = true;
    for (int i = 0; i < sFile.GetLength(); i++) {
        char16_t c = sFile.GetChars()[i];
        bLeading = bLeading && c == u'.';
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F || bLeading)
            sFile.SetAt(i, u'_');
    }
    if (sFile.GetLength() == 0)
        sFile = u"_";
    sFile += u".gpx";
    return sFile;
}

static void SetMessage(ZQSTRING* pMessage, const char* szKey, const ZQSTRING& sArgument)
{
    ZQSTRING sFormat = GetTranslatedFormat(szKey);
    pMessage->Format(sFormat.GetChars(), sArgument.GetChars());
}

static const char szAlreadyExported[] = "Track log is already exported\nas %s";
// The export is written under this name in the folder "tracks" and renamed once it is whole
// on the disk: a program ended on the way leaves no cut file under the track's name, and the
// next export writes over what it left.
static const char16_t szGpxTemporary[] = u".export.gpx.tmp";

enum GPXFILE { GPX_NO_FILE, GPX_WHOLE, GPX_CUT };

// Whether a file stands at the path, and whether it ends as a GPX file ends: a file cut by a
// program that ended while it wrote it directly under its name (as exports once were written)
// is no export and does not stop one.
static GPXFILE GpxFileAt(const std::string& sHost)
{
    FILE* pFile = fopen(sHost.c_str(), "rb");
    if (!pFile)
        return GPX_NO_FILE;
    char aEnd[64];
    size_t n = 0;
    if (fseek(pFile, 0, SEEK_END) == 0) {
        long nSize = ftell(pFile);
        long nFrom = nSize > long(sizeof(aEnd)) ? nSize - long(sizeof(aEnd)) : 0;
        if (nSize > 0 && fseek(pFile, nFrom, SEEK_SET) == 0)
            n = fread(aEnd, 1, sizeof(aEnd), pFile);
    }
    fclose(pFile);
    while (n > 0 && (aEnd[n - 1] == '\n' || aEnd[n - 1] == '\r' || aEnd[n - 1] == ' ' ||
                     aEnd[n - 1] == '\t'))
        n--;
    static const char szClose[] = "</gpx>";
    const size_t nClose = sizeof(szClose) - 1;
    return n >= nClose && memcmp(aEnd + n - nClose, szClose, nClose) == 0 ? GPX_WHOLE : GPX_CUT;
}

// Gives the written temporary file the target's name: over a cut file there, never over any
// other. 0, or the error (EEXIST: a file appeared there meanwhile).
static int MoveIntoPlace(const std::string& sTemporary, const std::string& sTarget, GPXFILE what)
{
    if (what == GPX_CUT)
        return rename(sTemporary.c_str(), sTarget.c_str()) == 0 ? 0 : errno;
    if (renameat2(AT_FDCWD, sTemporary.c_str(), AT_FDCWD, sTarget.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int nError = errno;
    if (nError != EINVAL && nError != ENOSYS)
        return nError;
    // A file system without that rename: a second name, which is never made over a file.
    if (link(sTemporary.c_str(), sTarget.c_str()) == 0) {
        unlink(sTemporary.c_str());
        return 0;
    }
    nError = errno;
    if (nError != EPERM && nError != EOPNOTSUPP)
        return nError;
    // Nor second names (a storage card): the test made before writing stands.
    return rename(sTemporary.c_str(), sTarget.c_str()) == 0 ? 0 : errno;
}

char* GpxPutDegrees(char* p, int32_t nUnits)
{
    int64_t v = nUnits;
    if (v < 0) {
        *p++ = '-'; // never rounds to zero: one unit is 1.2e-7 degrees
        v = -v;
    }
    const int64_t nHalf = int64_t(1) << 22, nMask = (int64_t(1) << 23) - 1;
    int64_t q = v * 100000000; // degrees x 10^8, exactly, before the division by 2^23
    int64_t nWhole = q >> 23, nRest = q & nMask;
    if (nRest > nHalf || (nRest == nHalf && (nWhole & 1)))
        nWhole++;
    int64_t nDegrees = nWhole / 100000000, nFraction = nWhole % 100000000;
    char aDigits[20];
    int n = 0;
    do {
        aDigits[n++] = char('0' + nDegrees % 10);
        nDegrees /= 10;
    } while (nDegrees);
    while (n)
        *p++ = aDigits[--n];
    *p++ = '.';
    for (int i = 7; i >= 0; i--) {
        p[i] = char('0' + nFraction % 10);
        nFraction /= 10;
    }
    return p + 8;
}

GPXTIME GpxUtcTime(DWORD nSeconds)
{
    GPXTIME t;
    int64_t nDays = nSeconds / 86400, nInDay = nSeconds % 86400;
    t.nHour = int(nInDay / 3600);
    t.nMinute = int(nInDay / 60 % 60);
    t.nSecond = int(nInDay % 60);
    // Days since 1970 to the proleptic Gregorian calendar, in eras of 400 years from March.
    int64_t z = nDays + 719468;
    int64_t nEra = z / 146097;
    int64_t nDayOfEra = z - nEra * 146097;
    int64_t nYearOfEra =
        (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
    int64_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
    int64_t nMonthFromMarch = (5 * nDayOfYear + 2) / 153;
    t.nDay = int(nDayOfYear - (153 * nMonthFromMarch + 2) / 5 + 1);
    t.nMonth = int(nMonthFromMarch < 10 ? nMonthFromMarch + 3 : nMonthFromMarch - 9);
    t.nYear = int(nYearOfEra + nEra * 400 + (t.nMonth <= 2));
    return t;
}

static char* PutText(char* p, const char* szText)
{
    while (*szText)
        *p++ = *szText++;
    return p;
}

static char* PutDigits(char* p, int nValue, int nDigits)
{
    for (int i = nDigits - 1; i >= 0; i--) {
        p[i] = char('0' + nValue % 10);
        nValue /= 10;
    }
    return p + nDigits;
}

// One point's lines.
static char* PutTrackPoint(char* p, const TRACKPOINT& point, DWORD nTime)
{
    p = PutText(p, "<trkpt lat=\"");
    p = GpxPutDegrees(p, point.nLatitude);
    p = PutText(p, "\" lon=\"");
    p = GpxPutDegrees(p, point.nLongitude);
    p = PutText(p, "\"><time>");
    GPXTIME t = GpxUtcTime(nTime);
    p = PutDigits(p, t.nYear, 4); // years 1970 to 2106
    *p++ = '-';
    p = PutDigits(p, t.nMonth, 2);
    *p++ = '-';
    p = PutDigits(p, t.nDay, 2);
    *p++ = 'T';
    p = PutDigits(p, t.nHour, 2);
    *p++ = ':';
    p = PutDigits(p, t.nMinute, 2);
    *p++ = ':';
    p = PutDigits(p, t.nSecond, 2);
    return PutText(p, "Z</time>\n</trkpt>\n");
}

static const char szGpxHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\"\n"
                                "  version=\"1.0\" creator=\"Zerv 2006\"\n"
                                "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                                "  xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
                                "http://www.topografix.com/GPX/1/0/gpx.xsd\">\n"
                                "<trk>\n"
                                "<trkseg>\n";
static const char szGpxTail[] = "</trkseg>\n</trk>\n</gpx>\n";

// The GPX lines of every point between the head and the tail; false when a write failed.
static bool WriteGpxPoints(FILE* pFile, const TRACKBLOCK* const* apBlocks, int nBlockCount)
{
    // The lines are put together in a buffer of our own and written a chunk at a time.
    const size_t nChunk = 65536, nPointRoom = 160;
    std::vector<char> aBuffer(nChunk + nPointRoom);
    char* p = aBuffer.data();
    DWORD nPrevious = 0;
    bool bFirst = true;
    for (int i = 0; i < nBlockCount; i++) {
        const TRACKBLOCK* pBlock = apBlocks[i];
        for (int k = 0; k < pBlock->nPointCount; k++) {
            const TRACKPOINT& point = pBlock->aPoints[k];
            DWORD nTime = point.nTime ? point.nTime : nPrevious;
            if (!bFirst && int64_t(nTime) - int64_t(nPrevious) > 2)
                p = PutText(p, "</trkseg><trkseg>\n");
            p = PutTrackPoint(p, point, nTime);
            nPrevious = nTime;
            bFirst = false;
            if (size_t(p - aBuffer.data()) >= nChunk) {
                size_t nBytes = size_t(p - aBuffer.data());
                if (fwrite(aBuffer.data(), 1, nBytes, pFile) != nBytes)
                    return false;
                p = aBuffer.data();
            }
        }
    }
    size_t nBytes = size_t(p - aBuffer.data());
    return nBytes == 0 || fwrite(aBuffer.data(), 1, nBytes, pFile) == nBytes;
}

int TRACKRECORD::ExportGpx(ZQSTRING* pMessage)
{
    char16_t szCard[STORAGE_PATH_CHARS];
    GetStorageCardPath(szCard, STORAGE_PATH_CHARS);
    ZQSTRING sFolder = ZQSTRING(szCard) + u"tracks";
    ZQOSCreateFolder(ZQHostPath(sFolder.GetChars()).c_str());
    ZQSTRING sFirstFile = GpxFileName(pName ? ZQSTRING(pName) : DefaultName());
    ZQSTRING sPath = sFolder + u"/" + sFirstFile;
    std::string sHost = ZQHostPath(sPath.GetChars());
    GPXFILE what = GpxFileAt(sHost);
    if (what == GPX_WHOLE) {
        SetMessage(pMessage, szAlreadyExported, sPath);
        return 0;
    }
    const std::string sTemporary = ZQHostPath((sFolder + u"/" + szGpxTemporary).GetChars());
    FILE* pFile = fopen(sTemporary.c_str(), "wb");
    if (!pFile) {
        SetMessage(pMessage, "Unable to open file:\n%s", sFirstFile);
        return 0;
    }
    bool bOk = fputs(szGpxHead, pFile) >= 0 && WriteGpxPoints(pFile, apBlocks, nBlockCount) &&
               fputs(szGpxTail, pFile) >= 0;
    // A full disk shows only when the buffered lines are flushed.
    bOk = ZQOSSyncFile(pFile) && bOk;
    bOk = fclose(pFile) == 0 && bOk;
    if (!bOk) {
        remove(sTemporary.c_str());
        TrackTrace("GPX export could not be written; nothing was left in its place");
        SetMessage(pMessage, "Error writing file:\n%s", sPath);
        return 0;
    }
    int nError = MoveIntoPlace(sTemporary, sHost, what);
    if (nError != 0 && nError != EEXIST) {
        // A name the file system refuses: the dated name in the same folder.
        sPath = sFolder + u"/" + GpxFileName(DefaultName());
        sHost = ZQHostPath(sPath.GetChars());
        what = GpxFileAt(sHost);
        nError = what == GPX_WHOLE ? EEXIST : MoveIntoPlace(sTemporary, sHost, what);
    }
    if (nError != 0) {
        remove(sTemporary.c_str());
        if (nError == EEXIST)
            SetMessage(pMessage, szAlreadyExported, sPath);
        else
            SetMessage(pMessage, "Unable to open file:\n%s", sFirstFile);
        return 0;
    }
    ZQOSSyncFolderOf(sHost.c_str());
    TrackTrace("GPX export written: %d points", GetPointCount());
    SetMessage(pMessage, "Track successfully exported\nas %s", sPath);
    return 1;
}
