// The engine's one fatal assertion. It lives with the operating-system layer at the bottom
// of the library graph, because every library, that layer included, asserts.
#include "lumora/base/tools/zqbase.h"

#include "lumora/platform/linux/zqos.h"

#include <cstdio>
#include <cstdlib>
#include <string>

std::atomic<int> bEnginePaused{0};

static std::atomic<FILE* (*)(const char*, const char*)> pfnTheLogOpener{nullptr};

FILE* ZQOpenLog(const char* szName, const char* szMode)
{
    FILE* (*pfn)(const char*, const char*) = pfnTheLogOpener.load();
    return pfn ? pfn(szName, szMode) : fopen(szName, szMode);
}

void ZQSetLogOpenHook(FILE* (*pfnOpen)(const char* szName, const char* szMode))
{
    pfnTheLogOpener = pfnOpen;
}

static const size_t nMaxFatalText = 1024; // characters, terminator included

static std::u16string Decimal(int n)
{
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Narrow comments are 8-bit texts whose bytes are characters 0-255.
static std::u16string WidenComment(const char* szComment)
{
    if (!szComment)
        return u"<NULL>";
    std::u16string s;
    for (const char* p = szComment; *p; p++)
        s += char16_t(BYTE(*p));
    return s;
}

static void (*pfnFatalHook)() = nullptr;

void ZQSetFatalHook(void (*pfnHook)())
{
    pfnFatalHook = pfnHook;
}

// The error log's last words: the report's text.
static void WriteErrorLog(void* pText)
{
    if (FILE* pFile = ZQOpenLog("lumora_error.txt", "w")) {
        std::u16string sText = pText ? static_cast<const char16_t*>(pText) : u"";
        std::string sUtf8(sText.size() * 3 + 1, '\0');
        sUtf8.resize(ZQOSWideToUtf8(sText.c_str(), &sUtf8[0], sUtf8.size()));
        fprintf(pFile, "%s", sUtf8.c_str());
        fclose(pFile);
    }
}

void ZQFatalEnd(const char16_t* szText)
{
    ZQFatalEndWith(szText, u"Zerv 2006", ZQMB_OK | ZQMB_ICONWARNING, WriteErrorLog,
                   const_cast<char16_t*>(szText));
}

static std::atomic<int> bTheFatalEndBegun{0};
static void (*pfnFatalShutdown)() = nullptr;

int ZQFatalEndBegun()
{
    return bTheFatalEndBegun;
}

void ZQSetFatalShutdownHook(void (*pfnShutdown)())
{
    pfnFatalShutdown = pfnShutdown;
}

void ZQFatalEndWith(const char16_t* szText, const char16_t* szTitle, unsigned nBoxFlags,
                    void (*pfnLastWords)(void*), void* pContext)
{
    if (pfnFatalHook)
        pfnFatalHook();
    // A fatal end met on the way out of another (in its last words or the shut-down that a
    // termination signal asked for) ends at once: one report is the user's, not two.
    if (bTheFatalEndBegun.exchange(1)) {
        fflush(nullptr);
        std::_Exit(1);
    }
    if (pfnLastWords)
        pfnLastWords(pContext);
    bEnginePaused = 1;
    ZQOSMessageBox(ZQGetMainWindow(), szText, szTitle, nBoxFlags);
    ZQOSDebugBreak();
    // The user ended the program while the box was up: it shuts down as asked, and still
    // ends with the fatal end's status.
    if (ZQOSTerminationRequested() && pfnFatalShutdown)
        pfnFatalShutdown();
    fflush(nullptr);
    // No exit handlers: another thread may be in the middle of using what they destroy.
    std::_Exit(1);
}

// This file's own path names the source tree's root as the compiler wrote it (absolute, or
// relative to the build folder): a reported source file is shown from that root on, the same
// on every build machine.
static std::u16string SourceRelative(const char16_t* pFile)
{
    std::u16string sFile = pFile ? pFile : u"(null)";
    static const std::u16string sThis = ZQ_WIDEN(__FILE__);
    static const std::u16string sOwn = u"lumora/base/tools/zqbase.cpp";
    if (sThis.size() < sOwn.size() || sThis.compare(sThis.size() - sOwn.size(), sOwn.size(), sOwn))
        return sFile;
    const std::u16string sRoot = sThis.substr(0, sThis.size() - sOwn.size());
    if (!sRoot.empty() && sFile.compare(0, sRoot.size(), sRoot) == 0)
        sFile.erase(0, sRoot.size());
    return sFile;
}

void ZQAssertFailed(const char16_t* pFile, int nLine, const char16_t* pExpr, const char* pComment1,
                    const char* pComment2)
{
    std::u16string sText = u"In ";
    sText += SourceRelative(pFile);
    sText += u":" + Decimal(nLine) + u"\n\n";
    sText += pExpr ? pExpr : u"(null)";
    sText += u"\n" + WidenComment(pComment1) + u"\n" + WidenComment(pComment2);
    sText += u"\n\nexiting application.";
    if (sText.size() > nMaxFatalText - 1)
        sText.resize(nMaxFatalText - 1);
    ZQFatalEnd(sText.c_str());
}
