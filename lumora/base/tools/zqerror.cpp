#include "lumora/base/tools/zqerror.h"

#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/shell/zqconsole_linux.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int bEnginePaused = 0;

static const char16_t* const szBoxTitle = u"Zerv 2006";
static const size_t nMaxFatalText = 1024; // characters, terminator included
static const size_t nMaxFileErrorText = 512;
static const size_t nMaxWarningText = 1024;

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

static std::u16string Cut(std::u16string s, size_t nCapacity)
{
    if (s.size() > nCapacity - 1)
        s.resize(nCapacity - 1);
    return s;
}

// Writes the report through a fixed "%s"; a log that cannot be opened is skipped.
static void WriteLog(const char* szName, const char* szMode, const std::u16string& sText)
{
    FILE* pFile = fopen(szName, szMode);
    if (!pFile)
        return;
    std::string sUtf8(sText.size() * 3 + 1, '\0');
    sUtf8.resize(ZQOSWideToUtf8(sText.c_str(), &sUtf8[0], sUtf8.size()));
    fprintf(pFile, "%s", sUtf8.c_str());
    fclose(pFile);
}

// The common end of both fatal reporters: log, box, debugger, exit status 1.
[[noreturn]] static void FatalEnd(const std::u16string& sText)
{
    WriteLog("lumora_error.txt", "w", sText);
    bEnginePaused = 1;
    ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), szBoxTitle, ZQMB_OK | ZQMB_ICONWARNING);
    ZQOSDebugBreak();
    fflush(nullptr);
    // No exit handlers: another thread may be in the middle of using what they destroy.
    std::_Exit(1);
}

void ZQAssertFailed(const char16_t* pFile, int nLine, const char16_t* pExpr, const char* pComment1,
                    const char* pComment2)
{
    std::u16string sText = u"In ";
    sText += pFile ? pFile : u"(null)";
    sText += u":" + Decimal(nLine) + u"\n\n";
    sText += pExpr ? pExpr : u"(null)";
    sText += u"\n" + WidenComment(pComment1) + u"\n" + WidenComment(pComment2);
    sText += u"\n\nexiting application.";
    FatalEnd(Cut(sText, nMaxFatalText));
}

void ZQFatalFileError(const char16_t* pFileName)
{
    std::u16string sText = u"Failed to open file:\n";
    sText += pFileName ? pFileName : u"(null)";
    sText += u"\nexiting application.";
    FatalEnd(Cut(sText, nMaxFileErrorText));
}

int ZQWarning(const char16_t* pFile, int nLine, const char16_t* pCondition,
              const char16_t* pComment)
{
    std::u16string sText = u"------------------------------------\n";
    sText += pCondition ? pCondition : u"(null)";
    sText += u"\ncondition has failed in\n";
    sText += pFile ? pFile : u"(null)";
    sText += u":" + Decimal(nLine) + u"\ncomment:";
    sText += pComment ? pComment : u"(null)";
    sText = Cut(sText, nMaxWarningText);
    WriteLog("lumora_warning.txt", "a", sText);
    bEnginePaused = 1;
    int nAnswer =
        ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), szBoxTitle, ZQMB_OK | ZQMB_ICONWARNING);
    bEnginePaused = 0;
    return nAnswer;
}

void ZQDebugPrint(const char16_t* pText)
{
    if (!ZQConsoleExists())
        return;
    const char16_t* pLine = pText ? pText : u"(null)";
    ZQConsoleAppendLine(pLine);
    ZQOSDebugOutput(pLine);
    ZQOSDebugOutput(u"\n");
}
