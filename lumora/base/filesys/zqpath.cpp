#include "lumora/base/filesys/zqpath.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/linux/zqos.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

static std::string sProgramFolder; // "" = the current folder

// UTF-16 to UTF-8 with "\" turned into "/" and each run of separators made one (names put
// together from folder settings, "uicommon/" and "/scheme.ui"); a lone surrogate becomes
// U+FFFD.
static std::string EngineNameToUtf8(const char16_t* p)
{
    // Three bytes per UTF-16 unit hold every code point (four bytes take two units).
    std::string s(size_t(ZQStrLenW(p)) * 3 + 1, '\0');
    s.resize(ZQOSWideToUtf8(p, &s[0], s.size()));
    std::replace(s.begin(), s.end(), '\\', '/');
    s.erase(std::unique(s.begin(), s.end(), [](char a, char b) { return a == '/' && b == '/'; }),
            s.end());
    return s;
}

static std::u16string WidenBytes(const char* sz)
{
    std::u16string s;
    for (; *sz; ++sz)
        s += char16_t((unsigned char)*sz);
    return s;
}

static bool Exists(const std::string& sPath)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(sPath, ec));
}

// What one listing of a folder answers: for each name upper-cased (A-Z), the entry that
// matches it that is smallest in byte order. Kept with the folder's identity and change times,
// which every later look-up checks first: a name the program asks for that does not exist
// (a file about to be written, a voice sample of the other format) then costs a stat of the
// folder instead of a listing.
struct FOLDERLISTING {
    dev_t nDevice = 0;
    ino_t nInode = 0;
    struct timespec mtime = {}, ctime = {};
    std::unordered_map<std::string, std::string> matches;
};

static std::mutex listingLock;
static std::unordered_map<std::string, FOLDERLISTING> listings;
// A few folders are asked again and again (the program folder, a voice's audio); any more are
// listed afresh.
static const size_t KEPT_LISTINGS = 64;

static std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

static bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The entry of sFolder that matches sName ignoring case, the smallest in byte order so that
// the choice does not depend on the order the folder lists its entries; "" when none.
// pFolder, when given, is what stat said of sFolder a moment ago (the walk that reached it).
static std::string FindIgnoringCase(const std::string& sFolder, const std::string& sName,
                                    const struct stat* pFolder)
{
    const std::string sDir = sFolder.empty() ? "." : sFolder;
    struct stat st;
    if (pFolder)
        st = *pFolder;
    else if (stat(sDir.c_str(), &st) != 0)
        return std::string();
    if (!S_ISDIR(st.st_mode))
        return std::string();
    const std::string sKey = UpperAscii(sName);
    std::lock_guard<std::mutex> lock(listingLock);
    auto kept = listings.find(sDir);
    if (kept != listings.end() && kept->second.nDevice == st.st_dev &&
        kept->second.nInode == st.st_ino && SameTime(kept->second.mtime, st.st_mtim) &&
        SameTime(kept->second.ctime, st.st_ctim)) {
        auto found = kept->second.matches.find(sKey);
        return found == kept->second.matches.end() ? std::string() : found->second;
    }
    FOLDERLISTING listing;
    listing.nDevice = st.st_dev, listing.nInode = st.st_ino;
    listing.mtime = st.st_mtim, listing.ctime = st.st_ctim;
    std::error_code ec;
    fs::directory_iterator it(sDir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string sEntry = it->path().filename().string();
        std::string& sBest = listing.matches[UpperAscii(sEntry)];
        if (sBest.empty() || sEntry < sBest)
            sBest = sEntry;
    }
    auto found = listing.matches.find(sKey);
    std::string sMatch = found == listing.matches.end() ? std::string() : found->second;
    // A folder changed within the clock's step of the listing could change again without its
    // time moving on: such a listing answers this look-up only. (Adding, removing or renaming
    // an entry sets both times to the present.)
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const bool bSettled = !ec && now.tv_sec - st.st_mtim.tv_sec >= 2;
    if (bSettled) {
        if (listings.size() >= KEPT_LISTINGS)
            listings.clear();
        listings[sDir] = std::move(listing);
    } else {
        listings.erase(sDir);
    }
    return sMatch;
}

// Whether a kept listing of the file's folder, still true of the folder, says that no entry
// matches the name in any case: then the file is not there, and neither an open nor the walk
// need ask the disk. False whenever that cannot be said at the cost of one stat.
static bool KnownMissing(const std::string& sPath)
{
    const size_t nSlash = sPath.rfind('/');
    const std::string sFolder = nSlash == std::string::npos ? "." : sPath.substr(0, nSlash);
    const std::string sName = nSlash == std::string::npos ? sPath : sPath.substr(nSlash + 1);
    if (sFolder.empty() || sName.empty() || sName == "." || sName == "..")
        return false;
    {
        std::lock_guard<std::mutex> lock(listingLock);
        if (listings.find(sFolder) == listings.end())
            return false;
    }
    struct stat st;
    if (stat(sFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::lock_guard<std::mutex> lock(listingLock);
    auto kept = listings.find(sFolder);
    if (kept == listings.end() || kept->second.nDevice != st.st_dev ||
        kept->second.nInode != st.st_ino || !SameTime(kept->second.mtime, st.st_mtim) ||
        !SameTime(kept->second.ctime, st.st_ctim))
        return false;
    return kept->second.matches.find(UpperAscii(sName)) == kept->second.matches.end();
}

static std::string Join(const std::string& sFolder, const std::string& sName)
{
    if (sFolder.empty())
        return sName;
    if (sFolder.back() == '/')
        return sFolder + sName;
    return sFolder + "/" + sName;
}

// Walks the relative part folder by folder below sBase, taking each part as written when
// it exists and otherwise its case-insensitive match. sMissing is a path the caller has just
// found missing as written (or ""): reached as written, it is not asked again. The stat of
// each folder passed serves the look-up in it, so a name missing in one folder costs the
// walk a stat per part and no more.
static std::string ResolveBelow(const std::string& sBase, const std::string& sRelative,
                                const std::string& sMissing)
{
    std::string sPath = sBase;
    bool bMatching = true; // once a part is missing, the rest cannot exist either
    struct stat stFolder;
    bool bFolderKnown = false; // stFolder describes sPath
    size_t nStart = 0;
    while (nStart <= sRelative.size()) {
        size_t nEnd = sRelative.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = sRelative.size();
        std::string sPart = sRelative.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (sPart.empty())
            continue;
        std::string sNext = Join(sPath, sPart);
        if (!bMatching) {
            sPath = sNext;
            continue;
        }
        struct stat st;
        if (sNext != sMissing && stat(sNext.c_str(), &st) == 0) {
            sPath = sNext;
            stFolder = st;
            bFolderKnown = true;
            continue;
        }
        // A link that leads nowhere still counts as there, as written.
        bool bThere = sNext != sMissing && Exists(sNext);
        if (!bThere && sPart != "." && sPart != "..") {
            std::string sMatch = FindIgnoringCase(sPath, sPart, bFolderKnown ? &stFolder : nullptr);
            if (sMatch.empty())
                bMatching = false;
            else
                sNext = Join(sPath, sMatch);
        }
        sPath = sNext;
        bFolderKnown = false;
    }
    return sPath;
}

void ZQSetProgramFolder(const char* szFolder)
{
    sProgramFolder = szFolder ? szFolder : "";
    // The logs written by the bottom library follow the same rule as every other file.
    ZQSetLogOpenHook(ZQFileOpenA);
}

const char* ZQGetProgramFolderPath()
{
    return sProgramFolder.c_str();
}

// An engine name as written, turned into a host path without asking the disk.
struct WRITTENPATH {
    std::string sDirect;   // the host path as written
    std::string sRelative; // below the program folder; for a host path, the whole path
    bool bHost = false;    // a host path ("/..."), walked below "/"
};

static WRITTENPATH PathAsWritten(const char16_t* pName)
{
    WRITTENPATH path;
    std::string sName = EngineNameToUtf8(pName);
    if (pName[0] == '/') {
        path.bHost = true;
        path.sDirect = path.sRelative = sName;
        return path;
    }
    size_t nSkip = 0;
    bool bDrive = sName.size() >= 2 && sName[1] == ':' &&
                  ((sName[0] >= 'a' && sName[0] <= 'z') || (sName[0] >= 'A' && sName[0] <= 'Z'));
    if (bDrive)
        nSkip = 2;
    while (nSkip < sName.size() && sName[nSkip] == '/')
        ++nSkip;
    path.sRelative = sName.substr(nSkip);
    path.sDirect = Join(sProgramFolder, path.sRelative);
    return path;
}

static std::string Resolve(const WRITTENPATH& path)
{
    if (path.bHost)
        return Exists(path.sDirect) ? path.sDirect
                                    : ResolveBelow("/", path.sRelative, path.sDirect);
    if (path.sRelative.empty() || Exists(path.sDirect))
        return path.sDirect.empty() ? std::string(".") : path.sDirect;
    return ResolveBelow(sProgramFolder, path.sRelative, path.sDirect);
}

std::string ZQHostPath(const char16_t* pName)
{
    if (!pName)
        return std::string();
    return Resolve(PathAsWritten(pName));
}

std::string ZQHostPathA(const char* szName)
{
    if (!szName)
        return std::string();
    return ZQHostPath(WidenBytes(szName).c_str());
}

// fopen, except that a folder is never opened as a file (reading one fails only later). Only
// a read-only open of a folder succeeds, and it is closed again: a missing file costs the
// one open.
static FILE* OpenHostFile(const std::string& sPath, const char* szMode)
{
    FILE* pFile = fopen(sPath.c_str(), szMode);
    struct stat st;
    if (pFile && fstat(fileno(pFile), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(pFile);
        return nullptr;
    }
    return pFile;
}

// A mode that neither creates nor changes a file ("r", "rb", "rt").
static bool IsReadOnly(const char* szMode)
{
    return szMode && szMode[0] == 'r' && !strchr(szMode, '+');
}

FILE* ZQFileOpen(const char16_t* pName, const char* szMode)
{
    if (!pName || !pName[0])
        return nullptr;
    WRITTENPATH path = PathAsWritten(pName);
    // A file read where the name as written finds it costs the one open: the walk would answer
    // that same path. Writing takes the walk first, which may find the file in another case.
    if (!IsReadOnly(szMode) || path.sDirect.empty())
        return OpenHostFile(Resolve(path), szMode);
    // A name the program tries in several forms (a voice sample as .wav and .ogg, a skin's
    // picture in "vga/" first) is mostly missing: a folder listed already answers for it.
    if (KnownMissing(path.sDirect))
        return nullptr;
    if (FILE* pFile = OpenHostFile(path.sDirect, szMode))
        return pFile;
    std::string sPath = Resolve(path);
    return sPath == path.sDirect ? nullptr : OpenHostFile(sPath, szMode);
}

FILE* ZQFileOpenA(const char* szName, const char* szMode)
{
    if (!szName || !szName[0])
        return nullptr;
    return ZQFileOpen(WidenBytes(szName).c_str(), szMode);
}

bool ZQIsConfinedName(const char16_t* pName)
{
    if (!pName || !pName[0] || pName[0] == '/' || pName[0] == '\\')
        return false;
    if (pName[1] == ':')
        return false;
    const char16_t* pPart = pName;
    for (const char16_t* p = pName;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - pPart == 2 && pPart[0] == '.' && pPart[1] == '.')
                return false;
            if (*p == 0)
                return true;
            pPart = p + 1;
        }
    }
}

bool ZQIsConfinedNameA(const char* szName)
{
    if (!szName)
        return false;
    return ZQIsConfinedName(WidenBytes(szName).c_str());
}

ZQATOMICFILE::~ZQATOMICFILE()
{
    Abort();
}

FILE* ZQATOMICFILE::Open(const char16_t* pName, const char* szMode)
{
    Abort();
    if (!pName || !pName[0])
        return nullptr;
    sTarget = ZQHostPath(pName);
    // The temporary file lies beside the target so that the rename never crosses file systems.
    static unsigned nSerial = 0;
    char szSuffix[48];
    // The process id keeps two programs writing the same file from sharing a temporary name.
    snprintf(szSuffix, sizeof(szSuffix), ".%d.tmp%u", ZQOSGetProcessId(), ++nSerial);
    sTemporary = sTarget + szSuffix;
    pFile = fopen(sTemporary.c_str(), szMode);
    return pFile;
}

FILE* ZQATOMICFILE::OpenA(const char* szName, const char* szMode)
{
    if (!szName)
        return nullptr;
    return Open(WidenBytes(szName).c_str(), szMode);
}

bool ZQATOMICFILE::Commit()
{
    if (!pFile)
        return false;
    // The data reaches the disk before the rename, so a crash leaves the old file or the
    // new one, never an empty one.
    bool bOk = !ferror(pFile) && ZQOSSyncFile(pFile);
    bOk = (fclose(pFile) == 0) && bOk;
    pFile = nullptr;
    if (bOk)
        bOk = rename(sTemporary.c_str(), sTarget.c_str()) == 0;
    if (!bOk)
        remove(sTemporary.c_str());
    sTemporary.clear();
    return bOk;
}

void ZQATOMICFILE::Abort()
{
    if (pFile) {
        fclose(pFile);
        pFile = nullptr;
        remove(sTemporary.c_str());
    }
    sTemporary.clear();
}

bool ZQWriteFileAtomic(const char16_t* pName, const void* pData, size_t nSize)
{
    ZQATOMICFILE file;
    FILE* pOut = file.Open(pName, "wb");
    if (!pOut)
        return false;
    if (nSize && fwrite(pData, 1, nSize, pOut) != nSize) {
        file.Abort();
        return false;
    }
    return file.Commit();
}
