/*
 * Keeps the debug console as texts in memory behind a hidden window. ZQDebugWndProc drives it:
 * WM_CREATE empties the texts and hooks the debug print to ZQConsoleAppendLine, each timer tick
 * rewrites the memory and sprite lines, and WM_DESTROY unhooks again. Appending does nothing
 * unless bFields is set, while the getters return whatever text is held.
 */
#include "lumora/platform/linux/shell/zqconsole_linux.h"

#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqerror.h"

#include <string>

namespace
{

// The three fields of the console; they exist while bFields is set.
struct CONSOLEFIELDS {
    std::u16string sMem;
    std::u16string sSprites;
    std::u16string sDump;
};

ZQHWND hConsole = nullptr;
bool bFields = false;
bool bVisible = false;
CONSOLEFIELDS fields;

const UINT nConsoleTimer = 275;
const UINT nConsolePeriod = 249; // ms
const size_t nDumpKeep = 30000;  // characters kept before the newest line
const size_t nDumpRead = 32767;  // what a read of the field can return

} // namespace

ZQHWND ZQConsoleCreate()
{
    if (!hConsole)
        hConsole = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"Lumora Debug", ZQDebugWndProc, 400, 600);
    return hConsole;
}

void ZQConsoleDestroy()
{
    if (hConsole)
        ZQOSDestroyWindow(hConsole);
    // These resets also run when there was no window. The texts stay readable until the next
    // WM_CREATE replaces them.
    hConsole = nullptr;
    bFields = false;
    ZQSetConsoleHook(nullptr);
    bVisible = false;
}

ZQHWND ZQConsoleWindow()
{
    return hConsole;
}

int ZQConsoleExists()
{
    return bFields;
}

void ZQConsoleClearDump()
{
    fields.sDump.clear();
}

void ZQConsoleAppendLine(const char16_t* pText)
{
    if (!bFields)
        return;
    std::u16string& s = fields.sDump;
    if (s.size() > nDumpRead)
        s.resize(nDumpRead);
    // The cut comes before the append, so the newest line is whole until the next one arrives.
    // With 29,990 characters held, a 20-character line makes 30,012; the next call cuts that line
    // to its first 10 characters.
    if (s.size() > nDumpKeep)
        s.resize(nDumpKeep);
    s += pText ? pText : u"(null)";
    s += u"\r\n";
}

const char16_t* ZQConsoleGetDump()
{
    return fields.sDump.c_str();
}

const char16_t* ZQConsoleGetMemLine()
{
    return fields.sMem.c_str();
}

const char16_t* ZQConsoleGetSpriteLine()
{
    return fields.sSprites.c_str();
}

void ZQConsoleToggle()
{
    if (!hConsole)
        return;
    bVisible = !bVisible;
    ZQOSShowWindow(hConsole, bVisible ? ZQOS_SHOW_NOACTIVATE : ZQOS_HIDE);
}

int ZQConsoleIsVisible()
{
    return bVisible;
}

LRESULT ZQDebugWndProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_CREATE:
        fields = CONSOLEFIELDS();
        bFields = true;
        ZQSetConsoleHook(ZQConsoleAppendLine); // the engine's debug print reaches the dump
        ZQOSSetTimer(hWnd, nConsoleTimer, nConsolePeriod);
        return 0;
    case WM_DESTROY:
        bFields = false;
        ZQSetConsoleHook(nullptr);
        return 0;
    case WM_TIMER: {
        fields.sMem = u"No SBH";
        std::string s = "Sprites: " + std::to_string(ZQGetSpriteCount());
        // Widening character by character is enough because the text is plain ASCII.
        fields.sSprites.assign(s.begin(), s.end());
        return 0;
    }
    }
    return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
}
