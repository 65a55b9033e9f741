// zqos: the input script, timed key and pen events posted to the program's own main window
// from a hidden window's timer, as the window system would post the user's input.
#include "lumora/platform/linux/zqos.h"

#include <cstring>
#include <string>
#include <vector>

static const UINT INPUTSCRIPT_PERIOD = 10; // ms between the timer's looks at the script
static const UINT INPUTSCRIPT_TIMER = 1;
static const long MAX_COORDINATE = 65535;
static const long MAX_TIME = 24L * 3600 * 1000; // a day: far beyond any test run

// Names accepted in place of a key number. They are spelled in capitals because SameName folds
// only the script's word, so a lower-case entry here could never match.
struct KEYNAME {
    const char* szName;
    int nKey;
};
static const KEYNAME aKeyNames[] = {
    {"BACK", 8},  {"TAB", 9},  {"RETURN", 13}, {"ESCAPE", 27}, {"SPACE", 32},
    {"LEFT", 37}, {"UP", 38},  {"RIGHT", 39},  {"DOWN", 40},   {"C1", 193},
    {"C2", 194},  {"C3", 195}, {"C4", 196},
};

// Compares without regard to ASCII case by raising only s, so szName must already be in capitals:
// "Tap" matches "TAP".
static bool SameName(const std::string& s, const char* szName)
{
    if (s.size() != strlen(szName))
        return false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i] >= 'a' && s[i] <= 'z' ? char(s[i] - 32) : s[i];
        if (c != szName[i])
            return false;
    }
    return true;
}

// A decimal number of at most nMax; false for anything else (signs, hex, overflow).
static bool ReadNumber(const std::string& s, long nMax, long* pValue)
{
    // Nine digits at most keep n within 999999999, which fits even a 32-bit long, so the sum below
    // cannot overflow before it is compared with nMax.
    if (s.empty() || s.size() > 9)
        return false;
    long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n > nMax)
        return false;
    *pValue = n;
    return true;
}

// Zero means "no such key" to ParseLine. Numbers are tried first, so "9" is key number 9 (TAB) and
// not the digit key, which has to be written as 57. A number of 0 or above 255 is refused.
static int KeyOf(const std::string& s)
{
    long n = 0;
    if (ReadNumber(s, 255, &n))
        return n >= 1 ? int(n) : 0;
    if (s.size() == 1) {
        char c = s[0];
        if (c >= 'a' && c <= 'z')
            return c - 32;
        if ((c >= 'A' && c <= 'Z'))
            return c;
        return 0; // a lone digit was read as a number above
    }
    for (const KEYNAME& k : aKeyNames) {
        if (SameName(s, k.szName))
            return k.nKey;
    }
    // The number after the F is held to 1 to 24, so "F5" gives 111 + 5 = 116 and "F0" or "F25"
    // falls through to 0. A lone "F" has already been taken as the letter above.
    if (s.size() >= 2 && (s[0] == 'F' || s[0] == 'f') && ReadNumber(s.substr(1), 24, &n) && n >= 1)
        return int(111 + n); // F1 is 112
    return 0;
}

// Splits at blanks, tabs and carriage returns, so files with CR LF line ends read alike. A
// semicolon ends the line even in the middle of a word; a blank or comment-only line gives an
// empty list, which the parser accepts.
static std::vector<std::string> Words(const std::string& sLine)
{
    std::vector<std::string> aWords;
    std::string sWord;
    for (char c : sLine) {
        if (c == ';')
            break;
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!sWord.empty())
                aWords.push_back(sWord);
            sWord.clear();
        } else {
            sWord += c;
        }
    }
    if (!sWord.empty())
        aWords.push_back(sWord);
    return aWords;
}

// Packs y into the upper and x into the lower 16 bits: x 300, y 200 gives 200 * 65536 + 300 =
// 13107500. Both must stay within MAX_COORDINATE, or x would spill into y.
static LPARAM Point(long x, long y)
{
    return LPARAM((uint32_t(y) << 16) | uint32_t(x));
}

// One line's events appended; false when the line is out of shape.
static bool ParseLine(const std::vector<std::string>& aWords, uint32_t* pLastTime,
                      std::vector<ZQOSINPUTEVENT>* pOut)
{
    long nAt = 0;
    // Times are milliseconds from the script's start and may repeat but never go back. The timer
    // procedure relies on this order, as it stops at the first event that is not yet due.
    if (aWords.size() < 2 || !ReadNumber(aWords[0], MAX_TIME, &nAt) || uint32_t(nAt) < *pLastTime)
        return false;
    *pLastTime = uint32_t(nAt);
    const std::string& sWhat = aWords[1];
    auto Add = [&](UINT nMessage, WPARAM w, LPARAM l) {
        pOut->push_back({uint32_t(nAt), nMessage, w, l});
    };
    if (SameName(sWhat, "CLOSE")) {
        if (aWords.size() != 2)
            return false;
        Add(WM_CLOSE, 0, 0);
        return true;
    }
    if (SameName(sWhat, "KEY") || SameName(sWhat, "KEYDOWN") || SameName(sWhat, "KEYUP")) {
        int nKey = aWords.size() == 3 ? KeyOf(aWords[2]) : 0;
        if (nKey == 0)
            return false;
        // KEY gives a down and an up with the same time; KEYDOWN and KEYUP each give their own
        // half only.
        if (!SameName(sWhat, "KEYUP"))
            Add(WM_KEYDOWN, WPARAM(nKey), 0);
        if (!SameName(sWhat, "KEYDOWN"))
            Add(WM_KEYUP, WPARAM(nKey), 0);
        return true;
    }
    // The words left all take exactly two coordinates, so the shape is checked once before the
    // word itself is looked at.
    long x = 0, y = 0;
    if (aWords.size() != 4 || !ReadNumber(aWords[2], MAX_COORDINATE, &x) ||
        !ReadNumber(aWords[3], MAX_COORDINATE, &y))
        return false;
    if (SameName(sWhat, "TAP")) {
        // The wParam of 1 is the Win32 flag for a left button held down, so presses and moves
        // carry it and releases carry 0.
        Add(WM_LBUTTONDOWN, 1, Point(x, y));
        Add(WM_LBUTTONUP, 0, Point(x, y));
    } else if (SameName(sWhat, "PENDOWN")) {
        Add(WM_LBUTTONDOWN, 1, Point(x, y));
    } else if (SameName(sWhat, "PENMOVE")) {
        Add(WM_MOUSEMOVE, 1, Point(x, y));
    } else if (SameName(sWhat, "PENUP")) {
        Add(WM_LBUTTONUP, 0, Point(x, y));
    } else {
        return false;
    }
    return true;
}

// Reads into a list of its own and swaps it in only when the whole text is good, so a bad line
// leaves *pEvents as it was. *pBadLine counts from 1 and stays 0 on success. An empty text is good
// and gives no events.
int ZQOSParseInputScript(const char* pText, size_t nSize, std::vector<ZQOSINPUTEVENT>* pEvents,
                         int* pBadLine)
{
    std::vector<ZQOSINPUTEVENT> aEvents;
    uint32_t nLastTime = 0;
    int nLine = 0;
    size_t nAt = 0;
    *pBadLine = 0;
    while (nAt < nSize) {
        size_t nEnd = nAt;
        while (nEnd < nSize && pText[nEnd] != '\n')
            nEnd++;
        nLine++;
        std::string sLine(pText + nAt, nEnd - nAt);
        // Steps over the newline; after a last line without one this passes nSize, which also ends
        // the loop.
        nAt = nEnd + 1;
        // A zero byte has no place in a text line.
        std::vector<std::string> aWords = Words(sLine);
        bool bOk = sLine.find('\0') == std::string::npos &&
                   (aWords.empty() || ParseLine(aWords, &nLastTime, &aEvents)) &&
                   aEvents.size() <= size_t(ZQOS_INPUTSCRIPT_MAX_EVENTS);
        if (!bOk) {
            *pBadLine = nLine;
            return 0;
        }
    }
    pEvents->swap(aEvents);
    return 1;
}

// ---- The running script ------------------------------------------------------------------

static std::vector<ZQOSINPUTEVENT> aScript;
static size_t nNextEvent = 0;
static uint32_t nScriptStart = 0;
static ZQHWND hScriptWindow = nullptr;
static bool bHeld = false;
static uint32_t nHeldSince = 0;

// Posts the events that are due at each timer tick and ends the script after the last one.
static LRESULT InputScriptProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage != WM_TIMER || wParam != INPUTSCRIPT_TIMER)
        return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
    if (bHeld)
        return 0;
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps past zero.
    const uint32_t nElapsed = ZQOSGetTickCount() - nScriptStart;
    // Catches up in one go after a late tick: with events at 100, 105 and 130 and an elapsed time
    // of 110, the first two are posted in order now. An event due while there is no main window is
    // passed over, not kept.
    while (nNextEvent < aScript.size() && aScript[nNextEvent].nAt <= nElapsed) {
        const ZQOSINPUTEVENT& e = aScript[nNextEvent++];
        if (ZQHWND hMain = ZQGetMainWindow())
            ZQOSPostMessage(hMain, e.nMessage, e.wParam, e.lParam);
    }
    if (nNextEvent >= aScript.size())
        ZQOSStopInputScript();
    return 0;
}

// Also run at the start of each new script, so it must cope with none running. It lifts a hold
// too, so a hold has to be set after the start to have effect.
void ZQOSStopInputScript()
{
    aScript.clear();
    nNextEvent = 0;
    bHeld = false;
    ZQHWND hWnd = hScriptWindow;
    // Cleared before the window is destroyed, so a stop that comes in during the destruction finds
    // no window to destroy again.
    hScriptWindow = nullptr;
    if (hWnd)
        ZQOSDestroyWindow(hWnd);
}

int ZQOSIsInputScriptRunning()
{
    return hScriptWindow != nullptr;
}

void ZQOSHoldInputScript(int bHold)
{
    // Only a change of state counts, so a repeated hold keeps its first time. With a start at 1000
    // and a hold from 1500 to 3500, the start moves to 3000 and the elapsed time goes on from 500.
    if (bHold && !bHeld)
        nHeldSince = ZQOSGetTickCount();
    else if (!bHold && bHeld)
        nScriptStart += ZQOSGetTickCount() - nHeldSince; // the held time does not count
    bHeld = bHold != 0;
}

// On a result of 0, *pBadLine names the faulty line, or is 0 when the file could not be read or
// the window not made. A script without events returns 1 but leaves nothing running.
int ZQOSStartInputScript(const char* szPath, int* pBadLine)
{
    ZQOSStopInputScript();
    *pBadLine = 0;
    FILE* pFile = szPath ? fopen(szPath, "rb") : nullptr;
    if (!pFile)
        return 0;
    std::string sText;
    char aBuffer[4096];
    size_t n;
    while ((n = fread(aBuffer, 1, sizeof aBuffer, pFile)) > 0)
        sText.append(aBuffer, n);
    // Asked before fclose, since the stream cannot be used afterwards. A read error refuses the
    // script instead of running its first part.
    const bool bRead = !ferror(pFile);
    fclose(pFile);
    std::vector<ZQOSINPUTEVENT> aEvents;
    if (!bRead || !ZQOSParseInputScript(sText.data(), sText.size(), &aEvents, pBadLine))
        return 0;
    if (aEvents.empty())
        return 1; // nothing to post
    hScriptWindow = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"input script", InputScriptProc, 1, 1);
    if (!hScriptWindow)
        return 0;
    aScript.swap(aEvents);
    nNextEvent = 0;
    nScriptStart = ZQOSGetTickCount();
    nHeldSince = nScriptStart;
    ZQOSSetTimer(hScriptWindow, INPUTSCRIPT_TIMER, INPUTSCRIPT_PERIOD);
    return 1;
}
