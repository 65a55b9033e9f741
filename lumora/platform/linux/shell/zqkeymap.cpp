/*
 * Turns key and pen messages into events for theScreen and then its current state. A key passes
 * through ZQMapDeviceKey, which uses the table loaded from the key map file or, when that is
 * empty, the built-in remap for the device; a result of 0 drops it. Several remaps remember
 * earlier keys and times, so each message must go through once and in order of arrival. Pen input
 * keeps the press point, which separates a tap from a drag.
 */
#include "lumora/platform/linux/shell/zqkeymap.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/shell/zqmachine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"

#include <cstdlib>
#include <cstring>

static const int KEYMAP_LIMIT = 64;       // entries of "ZQkeymap.txt" used
static const uint32_t KEYMAP_WINDOW = 10; // ms: an entry with an event kind needs a key this soon
static const int PEN_SLOP = 12;           // pixels a pen must move before moves count

// Device key codes.
enum {
    KEY_BACKSPACE = 8,
    KEY_ENTER = 13,
    KEY_SHIFT = 16,
    KEY_LEFT_WINDOWS = 91,
    KEY_F21 = 132,
    KEY_F23 = 134,
    KEY_F24 = 135,
};

static const LPARAM KEY_WAS_DOWN = LPARAM(1) << 30; // auto-repeat of a held key

struct KEYMAPENTRY {
    int nEventKind;   // 0 always, 1 right after a key-down, 2 right after a key-up
    int nPreviousKey; // 0 any
    int nKey;
    int nResult;
    int nAlternative; // delivered instead of nResult when non-zero
};

// Key state for the whole process.
static valuelistof<KEYMAPENTRY> lKeyMap;
// The last key, as it came in, that the lookup did not drop.
static int nMapPreviousKey = 0;
static int nMapPreviousEvent = 0;
static uint32_t nMapLastCall = 0;
// Needed because a tick count of 0 is a valid time and cannot mean "no call yet".
static bool bMapCalled = false;
// Codes that RemapAsus swallows when they come next; -1 or 0 means none is awaited.
static int aAsusPending[2] = {-1, -1};
static int nRz17LastCode = -1;
static UINT nPh10bLastMessage = 0;
static int nPh10bLastCode = 0;
static uint32_t nPh10bLastTick = 0;

// Pen state.
static int nPenDownX = 0, nPenDownY = 0;
static bool bPenMoved = false;

// Gives the press point while the pen is down and during the delivery of its release; after that
// both values are -1 until the next press.
void ZQGetPenDownPoint(int* pX, int* pY)
{
    *pX = nPenDownX;
    *pY = nPenDownY;
}

static const ZQINIGROUP* ChooseKeyMapGroup(const ZQINIREAD& keyMap)
{
    const char* szDevice = ZQGetIdentifiedDevice();
    for (int i = 0; i < keyMap.lGroups.GetCount(); ++i) {
        // The group's name need only occur somewhere in the device's name, and the first such
        // group wins, so a more specific name must stand earlier in the file.
        const char* szName = keyMap.lGroups[i]->szName;
        if (szName && strstr(szDevice, szName))
            return keyMap.lGroups[i];
    }
    return nullptr;
}

void ZQLoadKeyMap()
{
    // Emptied first, so that a missing file or group leaves no entries and the built-in remaps
    // apply.
    lKeyMap.Clear();
    ZQINIREAD keyMap;
    if (!keyMap.LoadA("ZQkeymap.txt"))
        return;
    const ZQINIGROUP* pGroup = ChooseKeyMapGroup(keyMap);
    if (!pGroup)
        return;
    // The n-th "key" line of the group is in its section n.
    for (int n = 0; n < KEYMAP_LIMIT; ++n) {
        // Reading ends at the first missing line, so entries after a gap are not loaded. The
        // numbers are copied out, because the group belongs to the local keyMap.
        ZQINIKEY* pKey = pGroup->GetKey(n, "key");
        if (!pKey)
            break;
        lKeyMap.Add(KEYMAPENTRY{pKey->GetInt(0, 0), pKey->GetInt(0, 1), pKey->GetInt(0, 2),
                                pKey->GetInt(0, 3), pKey->GetInt(0, 4)});
    }
}

// The first entry that fits decides, so order in the file matters; a key with no entry passes
// unchanged. An entry with event kind 1 fits only if the previous call was a key-down less than 10
// ms ago: after one at tick 1000 it fits at 1009 but not at 1010.
int ZQKeyMapLookup(UINT nMessage, int nKey)
{
    uint32_t nNow = ZQOSGetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFE to 3 gives
    // 5.
    bool bRecent = bMapCalled && nNow - nMapLastCall < KEYMAP_WINDOW;
    int nResult = nKey;
    for (int i = 0; i < lKeyMap.GetCount(); ++i) {
        const KEYMAPENTRY& entry = lKeyMap[i];
        if (entry.nEventKind != 0 && (entry.nEventKind != nMapPreviousEvent || !bRecent))
            continue;
        if (entry.nPreviousKey != 0 && entry.nPreviousKey != nMapPreviousKey)
            continue;
        if (entry.nKey != nKey)
            continue;
        nResult = entry.nAlternative ? entry.nAlternative : entry.nResult;
        break;
    }
    // A dropped key does not become the previous key, but its event kind and time below still
    // count for the next call.
    if (nResult != 0)
        nMapPreviousKey = nKey;
    nMapPreviousEvent = nMessage == WM_KEYDOWN ? 1 : 2;
    nMapLastCall = nNow;
    bMapCalled = true;
    return nResult;
}

// ---- Per-device remaps: 0 drops the key ----------------------------------------------------

static int RemapAsus(int nKey)
{
    // Swallows the follow-up of a key already translated. 209 is delivered as 195 and 195 is
    // noted; the next 195 is dropped and the note cleared, so a later 195 passes. After 213 either
    // 193 or 197 is swallowed, whichever comes first.
    if (nKey == aAsusPending[0] || nKey == aAsusPending[1]) {
        aAsusPending[0] = aAsusPending[1] = 0;
        return 0;
    }
    switch (nKey) {
    case 198:
    case 199:
    case 200:
    case 211:
        return 0;
    case 201:
    case 203:
        return 197;
    case 209:
        return aAsusPending[0] = 195;
    case 210:
        return aAsusPending[0] = 196;
    case 212:
        return aAsusPending[0] = 194;
    case 213:
        aAsusPending[0] = 193;
        aAsusPending[1] = 197;
        return 193;
    }
    return nKey;
}

static int RemapRz17(int nKey)
{
    switch (nKey) {
    case 13:
    case 197:
    case 198:
    case 199:
    case 202:
    case 203:
    case 204:
        return 0;
    case 201:
        nRz17LastCode = -1;
        return 0;
    case 193:
        // The last code holds translated keys, and 200 is always delivered as 193, so this
        // never drops a key; kept as the device was tuned.
        if (nRz17LastCode == 200)
            return 0;
        break;
    case 200:
        nKey = 193;
        break;
    // The switch tests the incoming code, so this 13 is delivered although an incoming 13 is
    // dropped above.
    case 134:
        nKey = 13;
        break;
    }
    nRz17LastCode = nKey;
    return nKey;
}

static int RemapPh10b(UINT nMessage, int nKey)
{
    if (nKey == KEY_SHIFT)
        return 0;
    uint32_t nNow = ZQOSGetTickCount();
    int nResult = nKey;
    // The window runs from the last message, dropped or not. A press of 115 at tick 1000 passes,
    // one at 1004 is dropped, and one at 1012 is dropped too, being 8 ms after the second.
    if (nKey == 115 && nPh10bLastMessage == WM_KEYDOWN && nPh10bLastCode == 115 &&
        nNow - nPh10bLastTick < KEYMAP_WINDOW)
        nResult = 0; // the device sends this key twice
    else if (nKey == 196)
        nResult = 197;
    nPh10bLastMessage = nMessage;
    nPh10bLastTick = nNow;
    if (nResult != 0)
        nPh10bLastCode = nKey;
    return nResult;
}

// Remaps by a table of {from, to} pairs; a "to" of 0 drops the key.
static int RemapByTable(int nKey, const int (*aPairs)[2], size_t nPairs)
{
    // One pass only: the result is not looked up again. Tables can therefore shift or swap codes,
    // as 195 to 194 and 194 to 193 in aDellX30.
    for (size_t i = 0; i < nPairs; ++i) {
        if (aPairs[i][0] == nKey)
            return aPairs[i][1];
    }
    return nKey;
}

// The table must be a real array, not a pointer, or sizeof would give a wrong count.
#define REMAP(key, table) RemapByTable(key, table, sizeof(table) / sizeof(table[0]))

static int RemapForDevice(UINT nMessage, int nKey)
{
    static const int aDellX5[][2] = {{202, 197}};
    static const int aDellX30[][2] = {{194, 193}, {195, 194}, {196, 195}, {197, 196}};
    static const int aLoox[][2] = {{200, 194}, {202, 196}, {203, 197}};
    static const int aHx2[][2] = {{193, 0},   {194, 0},   {195, 0},   {196, 0},
                                  {198, 0},   {199, 0},   {200, 0},   {201, 0},
                                  {203, 193}, {204, 194}, {205, 195}, {206, 196}};
    static const int aRx37[][2] = {{198, 193}, {199, 194}, {200, 195}, {201, 196}, {202, 197}};
    static const int aHx47[][2] = {{202, 196}, {203, 193}, {204, 194}, {205, 195}};
    static const int aHw65[][2] = {
        {16, 0},  {193, 0}, {194, 0}, {195, 0}, {196, 0},   {197, 0},   {198, 0},   {199, 0},
        {200, 0}, {201, 0}, {241, 0}, {242, 0}, {114, 193}, {202, 194}, {203, 195}, {115, 196}};
    static const int aPh20b[][2] = {{16, 0},    {112, 193}, {195, 194}, {194, 195},
                                    {196, 195}, {113, 196}, {193, 196}};
    static const int aQuanta[][2] = {{112, 193}, {113, 196}, {114, 194},
                                     {115, 195}, {193, 197}, {194, 197}};
    static const int aAcerD100[][2] = {{193, 194}, {194, 193}, {195, 117},
                                       {196, 118}, {197, 196}, {198, 195}};
    switch (ZQGetDeviceType()) {
    case DEVICE_ASUS:
        return RemapAsus(nKey);
    case DEVICE_DELL_AXIM_X5:
        return REMAP(nKey, aDellX5);
    case DEVICE_DELL_AXIM_X30:
        return REMAP(nKey, aDellX30);
    case DEVICE_POCKET_LOOX:
        return REMAP(nKey, aLoox);
    case DEVICE_IPAQ_RZ17:
        return RemapRz17(nKey);
    case DEVICE_IPAQ_HX2:
        return REMAP(nKey, aHx2);
    case DEVICE_IPAQ_RX37:
        return REMAP(nKey, aRx37);
    case DEVICE_IPAQ_HX47:
        return REMAP(nKey, aHx47);
    case DEVICE_IPAQ_HW65:
        return REMAP(nKey, aHw65);
    case DEVICE_PH20B:
        return REMAP(nKey, aPh20b);
    case DEVICE_PH10B:
        return RemapPh10b(nMessage, nKey);
    case DEVICE_QUANTA:
        return REMAP(nKey, aQuanta);
    case DEVICE_ACER_D100:
        return REMAP(nKey, aAcerD100);
    }
    return nKey;
}

int ZQMapDeviceKey(UINT nMessage, int nKey, LPARAM lParam)
{
    if (nKey == KEY_F24)
        return 0;
    // Repeats end here, before the remaps, so a held key does not disturb their remembered codes
    // and times.
    if (nMessage == WM_KEYDOWN && (lParam & KEY_WAS_DOWN))
        return 0; // one key-down per press
    // A loaded key map replaces the built-in remap and the filter below it, so its result is
    // delivered even if it is one of the system keys.
    if (lKeyMap.GetCount() > 0)
        return ZQKeyMapLookup(nMessage, nKey);
    nKey = RemapForDevice(nMessage, nKey);
    if (nKey == 0)
        return 0;
    if (nKey == KEY_LEFT_WINDOWS || nKey == KEY_F21 || nKey == KEY_F23 || nKey == KEY_F24)
        return 0;
    return nKey;
}

// ---- Delivery ----------------------------------------------------------------------------

static void DeliverKey(int nEvent, int nKey, int nDeviceKey)
{
    if (!theScreen)
        return;
    // The key state is set first, so the handlers below already see it.
    theScreen->SetKeyState(nEvent, nKey, nDeviceKey);
    theScreen->OnKey(nEvent, nKey, nDeviceKey);
    // theScreen is tested again because OnKey may have closed or replaced the screen.
    if (theScreen && theScreen->pCurrentState)
        theScreen->pCurrentState->OnKey(nEvent, nKey, nDeviceKey);
}

void ZQKeyInput(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    int nKey = int(wParam);
    // Control codes do not reach screens, except Enter and Backspace: both their press and
    // their release, so that the pressed-key mask is cleared again.
    if (nKey < 0x20 && nKey != KEY_ENTER && nKey != KEY_BACKSPACE)
        nKey = 0;
    int nDeviceKey = ZQMapDeviceKey(nMessage, nKey, lParam);
    if (nDeviceKey == 0)
        return;
    if (nMessage == WM_KEYDOWN)
        ZQDeviceKeyHook(WORD(nDeviceKey));
    int nEngineKey = ZQTranslateKey(nDeviceKey);
    ZQDebugHook();
    if (bMemoryLow)
        ZQRestoreReserve();
    // F21 can get this far only through a loaded key map; it then reaches the device key hook but
    // no screen.
    if (nDeviceKey != KEY_F21)
        DeliverKey(nMessage == WM_KEYDOWN ? 1 : 2, nEngineKey, nDeviceKey);
    ZQDebugHook();
}

static void DeliverPen(int nEvent, int x, int y)
{
    if (!theScreen)
        return;
    theScreen->OnMouse(nEvent, x, y);
    if (theScreen && theScreen->pCurrentState)
        theScreen->pCurrentState->OnMouse(nEvent, x, y);
}

void ZQPenInput(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM lParam)
{
    if (bMemoryLow)
        ZQRestoreReserve();
    int x = int(lParam & 0xFFFF);
    int y = int((lParam >> 16) & 0xFFFF);
    // Adjusts the point before anything uses it, so the slop test and the press point work in the
    // same coordinates.
    ZQPenCoordHook(&x, &y);
    switch (nMessage) {
    case WM_LBUTTONDOWN:
        ZQOSSetCapture(hWnd);
        nPenDownX = x;
        nPenDownY = y;
        bPenMoved = false;
        DeliverPen(4, x, y);
        break;
    case WM_MOUSEMOVE:
        // Small moves after a press are a shaking stylus, not a drag.
        if (!bPenMoved && abs(x - nPenDownX) < PEN_SLOP && abs(y - nPenDownY) < PEN_SLOP)
            return;
        // From here every move until the next press is delivered, even back near the start. After
        // a press at (100, 100), a move to (111, 105) is ignored and one to (112, 100) begins the
        // drag.
        bPenMoved = true;
        DeliverPen(3, x, y);
        break;
    case WM_LBUTTONUP:
        // A tap is released exactly where it was pressed, so a small slip cannot end it on a
        // neighbouring item.
        if (!bPenMoved) {
            x = nPenDownX;
            y = nPenDownY;
        }
        ZQOSReleaseCapture();
        DeliverPen(5, x, y);
        // Cleared only after the delivery, so that the screen's handler can still ask for the
        // press point.
        nPenDownX = nPenDownY = -1;
        break;
    }
}
