#include "gpslib/geodb/maplist.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

static MAPLISTSERVICE* pTheService = nullptr;
static DEFAULTMAPLIST* pTheDefault = nullptr;

MAPLISTSERVICE* GetMapListService()
{
    if (pTheService)
        return pTheService;
    if (!pTheDefault)
        pTheDefault = new DEFAULTMAPLIST;
    return pTheDefault;
}

void SetMapListService(MAPLISTSERVICE* pService)
{
    pTheService = pService;
}

// Reads up to nCount bytes at nOffset; the number read.
static size_t ReadAt(FILE* pFile, uint64_t nOffset, BYTE* pBuffer, size_t nCount)
{
    if (fseeko(pFile, off_t(nOffset), SEEK_SET) != 0)
        return 0;
    return fread(pBuffer, 1, nCount, pFile);
}

int MapSetMemberOffsets(const BYTE* pHeader, size_t nRead, DWORD* pOffsets, int nMax)
{
    if (nMax < 1)
        return 0;
    if (nRead < 4 || ReadLE32(pHeader) != MAPSET_MAGIC) {
        pOffsets[0] = 0;
        return 1;
    }
    int n = 0;
    for (size_t at = 4; at + 4 <= nRead && n < nMax; at += 4) {
        DWORD nOffset = ReadLE32(pHeader + at);
        if (nOffset == 0)
            break;
        pOffsets[n++] = nOffset;
    }
    return n;
}

static std::vector<uint64_t> MemberOffsets(const BYTE* pHeader, size_t nRead)
{
    DWORD aOffsets[MAPSET_MAX_MEMBERS];
    int n = MapSetMemberOffsets(pHeader, nRead, aOffsets, MAPSET_MAX_MEMBERS);
    return std::vector<uint64_t>(aOffsets, aOffsets + n);
}

void DEFAULTMAPLIST::ScanFile(const char16_t* pRecordName, const char* szHostPath)
{
    FILE* pFile = fopen(szHostPath, "rb");
    if (!pFile)
        return;
    BYTE aHeader[MAP_MEMBER_HEADER_BYTES];
    uint64_t nFileSize = 0;
    if (fseeko(pFile, 0, SEEK_END) == 0)
        nFileSize = uint64_t(ftello(pFile));
    size_t nRead = ReadAt(pFile, 0, aHeader, sizeof(aHeader));
    if (nRead < sizeof(aHeader) && nRead != nFileSize) {
        fclose(pFile);
        return;
    }
    std::vector<uint64_t> aOffsets = MemberOffsets(aHeader, nRead);
    for (size_t i = 0; i < aOffsets.size(); i++) {
        uint64_t nOffset = aOffsets[i];
        uint64_t nEnd = i + 1 < aOffsets.size() ? aOffsets[i + 1] : nFileSize;
        // Members out of order or beyond the file cannot be a map.
        if (nEnd <= nOffset || nEnd > nFileSize || nEnd > 0x7FFFFFFF)
            continue;
        if (nOffset != 0)
            nRead = ReadAt(pFile, nOffset, aHeader, sizeof(aHeader));
        if (nRead < sizeof(aHeader) && nOffset + nRead != nFileSize)
            continue;
        if (nRead < MAPH_MAP_ID + 4)
            continue;
        DWORD nVersion = ReadLE32(aHeader + MAPH_VERSION) ^ MAP_VERSION_MASK;
        if (nVersion < MAP_VERSION_MIN || nVersion > MAP_VERSION_MAX)
            continue;
        MAPRECORD rec = {};
        rec.nMapId = ReadLE32(aHeader + MAPH_MAP_ID) ^ MAP_MAPID_MASK;
        rec.nOffset = int32_t(nOffset);
        rec.nEnd = int32_t(nEnd);
        rec.nVersion = nVersion;
        rec.nLevel = MapIdLevel(rec.nMapId);
        ZQStrCpyNW(rec.szFileName, MAPRECORD_NAME_LENGTH, pRecordName);
        lMaps.Add(rec);
    }
    fclose(pFile);
}

static bool IsMapFileName(const std::string& sName)
{
    if (sName.size() < 4)
        return false;
    std::string sExt = sName.substr(sName.size() - 4);
    for (char& c : sExt)
        c = char(tolower(BYTE(c)));
    return sExt == ".tzq";
}

void DEFAULTMAPLIST::ScanFolder(const char16_t* pPrefix, const char* szHostFolder)
{
    std::error_code ec;
    std::vector<std::string> aNames;
    for (const auto& entry : std::filesystem::directory_iterator(szHostFolder, ec)) {
        std::string sName = entry.path().filename().string();
        if (IsMapFileName(sName) && entry.is_regular_file(ec))
            aNames.push_back(sName);
    }
    std::sort(aNames.begin(), aNames.end()); // the same order on every run
    for (const std::string& sName : aNames) {
        char16_t aName[MAPRECORD_NAME_LENGTH];
        ZQOSUtf8ToWide(sName.c_str(), aName, MAPRECORD_NAME_LENGTH);
        char16_t aRecordName[MAPRECORD_NAME_LENGTH];
        ZQSNPrintfW(aRecordName, MAPRECORD_NAME_LENGTH, u"%smaps\\%s", pPrefix, aName);
        ScanFile(aRecordName, (std::string(szHostFolder) + "/" + sName).c_str());
    }
}

int DEFAULTMAPLIST::ScanMaps()
{
    char16_t aMapDir[MAPRECORD_NAME_LENGTH];
    if (ZQRegGetString(u"MapDir", aMapDir, MAPRECORD_NAME_LENGTH - 1) && aMapDir[0])
        ScanFolder(u"", ZQHostPath(aMapDir).c_str());
    else
        ScanFolder(u"", ZQHostPath(u"maps").c_str());
    char16_t aCard[256];
    if (FindCardContentFolder(aCard, 256, 1)) {
        char16_t aFolder[MAPRECORD_NAME_LENGTH];
        ZQSNPrintfW(aFolder, MAPRECORD_NAME_LENGTH, u"%smaps", aCard);
        ScanFolder(u"*", ZQHostPath(aFolder).c_str());
    }
    return 1;
}

int FindCardContentFolder(char16_t* pOut, int nCapacity, int)
{
    static const char16_t* const aCandidates[] = {u"SDCARD\\", u"SDCARD\\Zerv\\",
                                                  u"SDCARD\\pemomap\\", u"SDCARD\\addons\\"};
    for (const char16_t* pCandidate : aCandidates) {
        char16_t aMaps[MAPRECORD_NAME_LENGTH];
        ZQSNPrintfW(aMaps, MAPRECORD_NAME_LENGTH, u"%smaps", pCandidate);
        std::error_code ec;
        if (!std::filesystem::exists(ZQHostPath(aMaps), ec))
            continue;
        if (ZQStrLenW(pCandidate) >= nCapacity)
            return 0;
        ZQStrCpyNW(pOut, size_t(nCapacity), pCandidate);
        return 1;
    }
    return 0;
}
