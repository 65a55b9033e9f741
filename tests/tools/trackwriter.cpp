/*
 * Builds track headers, points, table rows and safety files byte by byte. Multi-byte values go out
 * low byte first by shifting, so the bytes do not depend on the machine's byte order. The header
 * and point builders only return vectors; WriteTrackRow stores such vectors through SQLite, and
 * SafetyFileBytes joins them into an image that WriteTrackFile can save.
 */
#include "tests/tools/trackwriter.h"

#include <cstdio>

std::vector<TRACKWRITERPOINT> TrackRun(int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t nTime,
                                       uint32_t dt, int n)
{
    std::vector<TRACKWRITERPOINT> a;
    // The first point is (x, y) itself: x 10, dx 5 and n 3 give longitudes 10, 15, 20. An n of
    // zero or less gives an empty run.
    for (int i = 0; i < n; i++)
        a.push_back({nTime + uint32_t(i) * dt, x + dx * i, y + dy * i});
    return a;
}

void AppendLittle32(std::vector<uint8_t>& a, uint32_t v)
{
    // For example 667 (0x29B) becomes 9B 02 00 00.
    for (int i = 0; i < 4; i++)
        a.push_back(uint8_t(v >> (8 * i)));
}

static void AppendName(std::vector<uint8_t>& a, const std::u16string& s)
{
    for (char16_t c : s) {
        a.push_back(uint8_t(c));
        a.push_back(uint8_t(c >> 8));
    }
}

std::vector<uint8_t> TrackHeaderBytes(const TRACKWRITERHEADER& h)
{
    std::vector<uint8_t> a;
    // The length counts UTF-16 units, not bytes. A forged length changes only this number; the
    // name is still written whole.
    uint32_t nLength = h.nNameLength >= 0 ? uint32_t(h.nNameLength) : uint32_t(h.sName.size());
    AppendLittle32(a, uint32_t(h.nVersion));
    AppendLittle32(a, uint32_t(h.nKind));
    // This layout ends after the name and keeps only the low byte of the length, so 300 is written
    // as 44.
    if (h.nVersion == 666) {
        a.push_back(uint8_t(nLength));
        AppendName(a, h.sName);
        return a;
    }
    AppendLittle32(a, uint32_t(h.nColorIndex));
    AppendLittle32(a, uint32_t(h.nShown));
    AppendLittle32(a, uint32_t(h.bDeleted));
    AppendLittle32(a, nLength);
    AppendName(a, h.sName);
    AppendLittle32(a, uint32_t(h.nSpareFlag));
    AppendLittle32(a, uint32_t(h.nPointsSize));
    AppendLittle32(a, 0);
    return a;
}

std::vector<uint8_t> TrackPointBytes(const std::vector<TRACKWRITERPOINT>& aPoints)
{
    std::vector<uint8_t> a;
    for (const TRACKWRITERPOINT& p : aPoints) {
        AppendLittle32(a, p.nTime);
        AppendLittle32(a, uint32_t(p.nLongitude));
        AppendLittle32(a, uint32_t(p.nLatitude));
    }
    return a;
}

int WriteTrackRow(sqlite3* pDb, int nF1, int nF2, const std::vector<uint8_t>& aHeader,
                  const std::vector<uint8_t>* pData)
{
    sqlite3_exec(pDb,
                 "CREATE TABLE IF NOT EXISTS TRACKS_V1 (ID INTEGER PRIMARY KEY, F1 INTEGER, "
                 "F2 INTEGER, HDR BLOB, DATA BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(pDb, "INSERT INTO TRACKS_V1 (F1, F2, HDR, DATA) VALUES (?, ?, ?, ?)", -1,
                           &pStmt, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_bind_int(pStmt, 1, nF1);
    sqlite3_bind_int(pStmt, 2, nF2);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the vectors need not outlive the bind.
    sqlite3_bind_blob(pStmt, 3, aHeader.data(), int(aHeader.size()), SQLITE_TRANSIENT);
    if (pData)
        sqlite3_bind_blob(pStmt, 4, pData->data(), int(pData->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(pStmt, 4);
    int nResult = sqlite3_step(pStmt);
    sqlite3_finalize(pStmt);
    // An INSERT that succeeds ends with SQLITE_DONE; any other step result is reported as -1.
    return nResult == SQLITE_DONE ? int(sqlite3_last_insert_rowid(pDb)) : -1;
}

std::vector<uint8_t> SafetyFileBytes(uint32_t nVersion, uint32_t nKind, uint32_t nF1, uint32_t nF2,
                                     const std::vector<uint8_t>& aHeader,
                                     const std::vector<TRACKWRITERPOINT>& aPoints)
{
    std::vector<uint8_t> a;
    AppendLittle32(a, nVersion);
    AppendLittle32(a, nKind);
    AppendLittle32(a, nF1);
    AppendLittle32(a, nF2);
    AppendLittle32(a, uint32_t(aHeader.size()));
    a.insert(a.end(), aHeader.begin(), aHeader.end());
    // The header is preceded by its size in bytes, the points by their count: two points write 2
    // and then 24 bytes.
    AppendLittle32(a, uint32_t(aPoints.size()));
    std::vector<uint8_t> aPointBytes = TrackPointBytes(aPoints);
    a.insert(a.end(), aPointBytes.begin(), aPointBytes.end());
    return a;
}

bool WriteTrackFile(const std::string& sPath, const std::vector<uint8_t>& aBytes)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bOk = aBytes.empty() || fwrite(aBytes.data(), 1, aBytes.size(), pFile) == aBytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may reach the disk only here.
    return fclose(pFile) == 0 && bOk;
}
