/*
 * Builds failure reports as UTF-16 text and cuts them to a fixed capacity. The fatal reports end
 * in ZQFatalEnd and do not come back, while a warning is logged, shown in a box and answered to
 * its caller. Debug lines take a separate path, through a console hook kept in one static pointer.
 */
#include "lumora/base/tools/zqerror.h"

#include "lumora/platform/linux/zqos.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static void (*pfnTheConsoleHook)(const char16_t*) = nullptr;

static const char16_t* const szBoxTitle = u"Zerv 2006";
static const size_t nMaxFileErrorText = 512;
static const size_t nMaxWarningText = 1024;

static std::u16string Decimal(int n)
{
    std::string s = std::to_string(n);
    // Widening char by char is enough, since decimal digits and the minus sign are ASCII.
    return std::u16string(s.begin(), s.end());
}

static std::u16string Cut(std::u16string s, size_t nCapacity)
{
    // The capacity counts the terminating zero: 512 leaves at most 511 characters.
    if (s.size() > nCapacity - 1)
        s.resize(nCapacity - 1);
    return s;
}

// Writes the report through a fixed "%s"; a log that cannot be opened is skipped.
static void WriteLog(const char* szName, const char* szMode, const std::u16string& sText)
{
    FILE* pFile = ZQOpenLog(szName, szMode);
    if (!pFile)
        return;
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for its two
    // units); the extra one is for the terminator.
    std::string sUtf8(sText.size() * 3 + 1, '\0');
    sUtf8.resize(ZQOSWideToUtf8(sText.c_str(), &sUtf8[0], sUtf8.size()));
    fprintf(pFile, "%s", sUtf8.c_str());
    fclose(pFile);
}

// Engine paths may be written with "\\" and start with one for the program folder: the user
// sees this platform's "/" and the path inside the program folder.
static std::u16string ShownFileName(const char16_t* pFileName)
{
    std::u16string sName = pFileName ? pFileName : u"(null)";
    // Just one leading separator goes: "\data\a.ini" is shown as "data/a.ini".
    if (!sName.empty() && sName[0] == u'\\')
        sName.erase(0, 1);
    for (char16_t& c : sName) {
        if (c == u'\\')
            c = u'/';
    }
    return sName;
}

void ZQFatalFileError(const char16_t* pFileName)
{
    std::u16string sText = u"Failed to open file:\n";
    sText += ShownFileName(pFileName);
    sText += u"\nexiting application.";
    // The cut takes the end of the text, so an overlong name costs the closing line first.
    ZQFatalEnd(Cut(sText, nMaxFileErrorText).c_str());
}

void ZQFatalFileProblem(const char16_t* pFileName, const char16_t* pProblem)
{
    std::u16string sText = u"Failed to read file:\n";
    sText += ShownFileName(pFileName);
    sText += u"\n";
    sText += pProblem ? pProblem : u"";
    sText += u"\nexiting application.";
    ZQFatalEnd(Cut(sText, nMaxFileErrorText).c_str());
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
    // Logged before the box opens, so the entry is already written while the box waits for its
    // answer.
    WriteLog("lumora_warning.txt", "a", sText);
    bEnginePaused = 1;
    int nAnswer =
        ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), szBoxTitle, ZQMB_OK | ZQMB_ICONWARNING);
    bEnginePaused = 0;
    return nAnswer;
}

void ZQDebugPrint(const char16_t* pText)
{
    if (!pfnTheConsoleHook)
        return;
    const char16_t* pLine = pText ? pText : u"(null)";
    // The hook gets the bare line; the debug output needs its line feed sent separately.
    pfnTheConsoleHook(pLine);
    ZQOSDebugOutput(pLine);
    ZQOSDebugOutput(u"\n");
}

void ZQSetConsoleHook(void (*pfnAppendLine)(const char16_t*))
{
    pfnTheConsoleHook = pfnAppendLine;
}
