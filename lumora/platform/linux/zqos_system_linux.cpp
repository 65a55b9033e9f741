// zqos: the clock, memory and path queries, text conversion at the system boundary, debug
// output and the debugger.
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

static std::atomic<uint32_t (*)()> pfnTickSource{nullptr};
static std::atomic<uint32_t (*)()> pfnMemorySource{nullptr};
static std::atomic<ZQTRACEHOOK> pfnTraceHook{nullptr};
static std::atomic<int> nTracing{-1}; // -1: not yet read from the environment
static std::string sProgramPathOverride;
static std::recursive_mutex mtxTrace; // a trace hook may itself write debug output

// ---- Time ------------------------------------------------------------------------------

uint32_t ZQOSGetTickCount()
{
    uint32_t (*pfn)() = pfnTickSource.load();
    if (pfn)
        return pfn();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void ZQOSSetTickSource(uint32_t (*pfnTick)())
{
    pfnTickSource = pfnTick;
}

// ---- Memory ----------------------------------------------------------------------------

// MemAvailable of /proc/meminfo, in bytes; 0 when it cannot be read.
static uint64_t ReadMemAvailable()
{
    FILE* pFile = fopen("/proc/meminfo", "r");
    if (!pFile)
        return 0;
    char szLine[256];
    uint64_t nBytes = 0;
    while (fgets(szLine, sizeof(szLine), pFile)) {
        unsigned long long nKiB = 0;
        if (sscanf(szLine, "MemAvailable: %llu kB", &nKiB) == 1) {
            nBytes = uint64_t(nKiB) * 1024u;
            break;
        }
    }
    fclose(pFile);
    return nBytes;
}

uint32_t ZQOSGetAvailableMemory()
{
    uint32_t (*pfn)() = pfnMemorySource.load();
    if (pfn)
        return pfn();
    uint64_t nBytes = ReadMemAvailable();
    // The engine keeps memory figures in signed 32-bit numbers.
    return nBytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(nBytes);
}

void ZQOSSetMemorySource(uint32_t (*pfnMemory)())
{
    pfnMemorySource = pfnMemory;
}

// ---- Paths -----------------------------------------------------------------------------

int ZQOSGetProgramPath(char* szBuffer, size_t nCapacity)
{
    if (!szBuffer || nCapacity == 0)
        return 0;
    szBuffer[0] = 0;
    if (!sProgramPathOverride.empty()) {
        if (sProgramPathOverride.size() + 1 > nCapacity)
            return 0;
        memcpy(szBuffer, sProgramPathOverride.c_str(), sProgramPathOverride.size() + 1);
        return 1;
    }
    ssize_t n = readlink("/proc/self/exe", szBuffer, nCapacity);
    if (n <= 0 || size_t(n) >= nCapacity) {
        szBuffer[0] = 0;
        return 0;
    }
    szBuffer[n] = 0;
    return 1;
}

void ZQOSSetProgramPath(const char* szPath)
{
    sProgramPathOverride = szPath ? szPath : "";
}

// ---- Text at the boundary ---------------------------------------------------------------

// Decodes one code point from UTF-16 (a lone surrogate stands for itself) and advances.
// One code point of UTF-16; a lone surrogate becomes U+FFFD, so the output is valid UTF-8.
static uint32_t NextCodePoint(const char16_t*& p)
{
    uint32_t c = *p++;
    if (c >= 0xD800 && c < 0xDC00 && *p >= 0xDC00 && *p < 0xE000)
        return 0x10000 + ((c - 0xD800) << 10) + (uint32_t(*p++) - 0xDC00);
    if (c >= 0xD800 && c < 0xE000)
        return 0xFFFD;
    return c;
}

size_t ZQOSWideToUtf8(const char16_t* pWide, char* szOut, size_t nCapacity)
{
    if (!szOut || nCapacity == 0)
        return 0;
    size_t n = 0;
    for (const char16_t* p = pWide; p && *p;) {
        uint32_t c = NextCodePoint(p);
        char aUnit[4];
        size_t nUnits;
        if (c < 0x80) {
            aUnit[0] = char(c), nUnits = 1;
        } else if (c < 0x800) {
            aUnit[0] = char(0xC0 | (c >> 6)), aUnit[1] = char(0x80 | (c & 0x3F)), nUnits = 2;
        } else if (c < 0x10000) {
            aUnit[0] = char(0xE0 | (c >> 12)), aUnit[1] = char(0x80 | ((c >> 6) & 0x3F));
            aUnit[2] = char(0x80 | (c & 0x3F)), nUnits = 3;
        } else {
            aUnit[0] = char(0xF0 | (c >> 18)), aUnit[1] = char(0x80 | ((c >> 12) & 0x3F));
            aUnit[2] = char(0x80 | ((c >> 6) & 0x3F)), aUnit[3] = char(0x80 | (c & 0x3F));
            nUnits = 4;
        }
        if (n + nUnits + 1 > nCapacity)
            break;
        memcpy(szOut + n, aUnit, nUnits);
        n += nUnits;
    }
    szOut[n] = 0;
    return n;
}

int ZQOSGetProcessId()
{
    return int(getpid());
}

int ZQOSSyncFile(FILE* pFile)
{
    return pFile && fflush(pFile) == 0 && fsync(fileno(pFile)) == 0;
}

int ZQOSSyncFolderOf(const char* szFilePath)
{
    if (!szFilePath)
        return 0;
    std::string sPath = szFilePath;
    size_t nSlash = sPath.rfind('/');
    std::string sFolder = nSlash == std::string::npos ? std::string(".") : sPath.substr(0, nSlash);
    int fd = open(sFolder.empty() ? "/" : sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    bool bOk = fsync(fd) == 0;
    close(fd);
    return bOk;
}

int ZQOSListFolder(const char* szFolder, void (*pfnEntry)(const char* szName, void* pContext),
                   void* pContext)
{
    DIR* pDir = szFolder ? opendir(szFolder) : nullptr;
    if (!pDir)
        return 0;
    std::vector<std::string> aNames;
    while (const dirent* pEntry = readdir(pDir)) {
        if (strcmp(pEntry->d_name, ".") != 0 && strcmp(pEntry->d_name, "..") != 0)
            aNames.emplace_back(pEntry->d_name);
    }
    closedir(pDir);
    // The order readdir gives depends on the file system; callers that take the first match
    // get the same one everywhere.
    std::sort(aNames.begin(), aNames.end());
    for (const std::string& sName : aNames)
        pfnEntry(sName.c_str(), pContext);
    return 1;
}

// Decodes one UTF-8 sequence; a malformed byte stands for itself (as Latin-1), so a text
// edited by hand keeps its every byte as a character. Malformed: a lead byte without its
// continuation bytes, an overlong form (C0 80 would end the text early), a surrogate (ED A0
// to ED BF: the wide text would get a half pair, and our own encoder never writes one), or a
// code point above U+10FFFF (a lead byte F5 to FF).
static uint32_t NextUtf8(const unsigned char*& p)
{
    unsigned char b = *p++;
    int nMore = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if ((b >= 0x80 && b < 0xC0) || b >= 0xF5)
        return b;
    static const uint32_t aLeast[4] = {0, 0x80, 0x800, 0x10000};
    uint32_t c = nMore == 3 ? b & 0x07 : nMore == 2 ? b & 0x0F : nMore == 1 ? b & 0x1F : b;
    for (int i = 0; i < nMore; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return b;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < aLeast[nMore] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return b;
    p += nMore;
    return c;
}

size_t ZQOSUtf8ToWide(const char* szUtf8, char16_t* pOut, size_t nCapacity)
{
    if (!pOut || nCapacity == 0)
        return 0;
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szUtf8);
    while (p && *p) {
        uint32_t c = NextUtf8(p);
        if (c >= 0x10000) {
            if (n + 3 > nCapacity)
                break;
            pOut[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            pOut[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            if (n + 2 > nCapacity)
                break;
            pOut[n++] = char16_t(c);
        }
    }
    pOut[n] = 0;
    return n;
}

// ---- Debugging -------------------------------------------------------------------------

static int IsTracing()
{
    int n = nTracing.load();
    if (n < 0) {
        const char* sz = getenv("ZQ_TRACE");
        n = sz && *sz && strcmp(sz, "0") != 0;
        nTracing = n;
    }
    return n;
}

void ZQOSSetTracing(int bOn)
{
    nTracing = bOn ? 1 : 0;
}

void ZQOSSetTraceHook(ZQTRACEHOOK pfnHook)
{
    pfnTraceHook = pfnHook;
}

void ZQOSDebugOutput(const char16_t* pText)
{
    std::lock_guard<std::recursive_mutex> lock(mtxTrace);
    ZQTRACEHOOK pfn = pfnTraceHook.load();
    if (pfn)
        pfn(pText ? pText : u"");
    if (!IsTracing())
        return;
    std::u16string s = pText ? pText : u"";
    std::string sUtf8(s.size() * 3 + 1, '\0');
    size_t n = ZQOSWideToUtf8(s.c_str(), &sUtf8[0], sUtf8.size());
    fwrite(sUtf8.data(), 1, n, stderr);
    fflush(stderr);
}

int ZQOSIsDebuggerPresent()
{
    FILE* pFile = fopen("/proc/self/status", "r");
    if (!pFile)
        return 0;
    char szLine[256];
    long nTracer = 0;
    while (fgets(szLine, sizeof(szLine), pFile)) {
        if (sscanf(szLine, "TracerPid: %ld", &nTracer) == 1)
            break;
    }
    fclose(pFile);
    return nTracer != 0;
}

void ZQOSDebugBreak()
{
    if (ZQOSIsDebuggerPresent())
        raise(SIGTRAP);
}
