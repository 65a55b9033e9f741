#include "gpslib/geodb/maplist.h"

#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/platform/linux/zqos.h"

#include <cctype>
#include <cstdio>
#include <cstring>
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

int MAPLISTSERVICE::FindMapAt(int32_t, int32_t, GEODB*)
{
    return -1;
}

void MAPLISTSERVICE::GetMapNameAt(char16_t* pOut, int nCapacity, int32_t, int32_t)
{
    if (!pOut)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"ZQD_file", nullptr, nullptr);
    if (nCapacity > 0)
        pOut[0] = 0;
}

// The name after the last backslash.
static const char16_t* NameWithoutFolder(const char16_t* pName)
{
    const char16_t* pLast = pName;
    for (const char16_t* p = pName; *p; ++p)
        if (*p == u'\\')
            pLast = p + 1;
    return pLast;
}

// The members of a file that can hold a map: in order, each beginning after the set header
// (or at 0 for a plain map) and after the one before it, and before the end of the file. The
// set header is outside input: an offset that breaks the order would give a member that
// overlaps another or ends before it begins.
static std::vector<uint64_t> MemberOffsets(const BYTE* pHeader, size_t nRead, uint64_t nFileSize,
                                           const char16_t* pName)
{
    DWORD aOffsets[MAPSET_MAX_MEMBERS];
    int n = MapSetMemberOffsets(pHeader, nRead, aOffsets, MAPSET_MAX_MEMBERS);
    bool bSet = n > 0 && aOffsets[0] != 0;
    std::vector<uint64_t> aValid;
    for (int i = 0; i < n; i++) {
        uint64_t nOffset = aOffsets[i];
        bool bOrdered = aValid.empty() || nOffset > aValid.back();
        if ((bSet && nOffset < MAPSET_HEADER_BYTES) || !bOrdered || nOffset >= nFileSize) {
            DebugPrint(u"%s: member %d at %u skipped", pName, i, aOffsets[i]);
            continue;
        }
        aValid.push_back(nOffset);
    }
    return aValid;
}

// Whether the host path names a file (a folder can be opened for reading too).
static bool IsPlainFile(const char* szHostPath)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(szHostPath, ec);
}

void DEFAULTMAPLIST::ScanFile(const char16_t* pRecordName, const char* szHostPath)
{
    if (!IsPlainFile(szHostPath))
        return;
    FILE* pFile = fopen(szHostPath, "rb");
    if (!pFile) {
        OnUnreadableMap(NameWithoutFolder(pRecordName));
        return;
    }
    BYTE aHeader[MAP_MEMBER_HEADER_BYTES];
    uint64_t nFileSize = 0;
    if (fseeko(pFile, 0, SEEK_END) == 0)
        nFileSize = uint64_t(ftello(pFile));
    size_t nRead = ReadAt(pFile, 0, aHeader, sizeof(aHeader));
    if (nRead < sizeof(aHeader) && nRead != nFileSize) {
        fclose(pFile);
        OnUnreadableMap(NameWithoutFolder(pRecordName));
        return;
    }
    std::vector<uint64_t> aOffsets = MemberOffsets(aHeader, nRead, nFileSize, pRecordName);
    bool bRejected = false;
    const int nListedBefore = lMaps.GetCount();
    for (size_t i = 0; i < aOffsets.size(); i++) {
        uint64_t nOffset = aOffsets[i];
        uint64_t nEnd = i + 1 < aOffsets.size() ? aOffsets[i + 1] : nFileSize;
        // The record keeps 32-bit offsets.
        if (nEnd > 0x7FFFFFFF)
            break;
        if (nOffset != 0)
            nRead = ReadAt(pFile, nOffset, aHeader, sizeof(aHeader));
        // A short header is whole only when it reaches the end of the file; the words read
        // here must lie inside what was read.
        if (nRead < sizeof(aHeader) && nOffset + nRead != nFileSize)
            continue;
        if (nRead < MAPH_MAP_ID + 4)
            continue;
        DWORD nVersion = ReadLE32(aHeader + MAPH_VERSION) ^ MAP_VERSION_MASK;
        if (nVersion < MAP_VERSION_MIN || nVersion > MAP_VERSION_MAX) {
            if (!bRejected)
                OnUnsupportedMap(NameWithoutFolder(pRecordName));
            bRejected = true;
            continue;
        }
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
    // A file that gave no map and no version to reject (an empty one, a cut header, a set
    // header whose members all lie outside the file) is a map the user expects and lacks.
    if (lMaps.GetCount() == nListedBefore && !bRejected)
        OnUnreadableMap(NameWithoutFolder(pRecordName));
}

void DEFAULTMAPLIST::OnUnsupportedMap(const char16_t*) {}

void DEFAULTMAPLIST::OnUnreadableMap(const char16_t*) {}

// ".tzq" in any letter case. A backslash in a name would become a folder of the record's name.
static bool IsMapFileName(const char* szName)
{
    size_t n = strlen(szName);
    if (n < 4 || strchr(szName, '\\'))
        return false;
    const char* szExt = szName + n - 4;
    return szExt[0] == '.' && tolower(BYTE(szExt[1])) == 't' && tolower(BYTE(szExt[2])) == 'z' &&
           tolower(BYTE(szExt[3])) == 'q';
}

static void CollectMapFileName(const char* szName, void* pContext)
{
    if (IsMapFileName(szName))
        static_cast<std::vector<std::string>*>(pContext)->push_back(szName);
}

void DEFAULTMAPLIST::ScanFolder(const char16_t* pPrefix, const char* szHostFolder)
{
    std::vector<std::string> aNames; // in byte order: the same order on every run
    ZQOSListFolder(szHostFolder, CollectMapFileName, &aNames);
    for (const std::string& sName : aNames) {
        char16_t aName[MAPRECORD_NAME_LENGTH];
        ZQOSUtf8ToWide(sName.c_str(), aName, MAPRECORD_NAME_LENGTH);
        char16_t aRecordName[MAPRECORD_NAME_LENGTH];
        int nLength =
            ZQSNPrintfW(aRecordName, MAPRECORD_NAME_LENGTH, u"%smaps\\%s", pPrefix, aName);
        // A record whose name was cut would name another file.
        if (nLength < 0 || nLength >= MAPRECORD_NAME_LENGTH) {
            DebugPrint(u"%s: name too long for the map list", aName);
            continue;
        }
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
