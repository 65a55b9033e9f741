#pragma once
// The small base tools shared by the engine and the application: engine key numbers, the
// memory reserve with its deferred purge, the busy cursor, narrow/wide conversions, in-place
// text replacement, decimal text to 16.16 fixed point, path joining and the base folder.
// Main thread only unless said otherwise.
#include "lumora/base/tools/zqbase.h"

#include <cstddef>

// ---- Engine state and queries -------------------------------------------------------------

// 1 after the memory reserve was given up; cleared by the next ZQRestoreReserve.
extern int bMemoryLow;

// Sets both tick chains of theScreen (which must exist) to start from now.
void ZQResetClock();
// Available physical memory in whole MB.
int ZQGetFreeMemMB();
// Battery level in percent; always 100 on this platform.
int ZQGetBatteryLevel();
// Backlight request; here only a line in the power log.
void ZQKeepBackLightOnMIP(int nMode, int nReset);
// The shell's minimised flag, and its permission to run the clock while minimised.
int ZQIsMinimized();
void ZQSetRunMinimized(int bRun);

// The engine key number (0..19) of a key code, or the code itself when it has none.
int ZQTranslateKey(int nCode);

// ---- Memory reserve and busy cursor ------------------------------------------------------

void ZQReleaseReserve();
// Purges deferred caches while bMemoryLow is set, then takes the 512 KB reserve again.
void ZQRestoreReserve();
void ZQCheckReserve();
void ZQSetBusyCursor(int bOn);
int ZQIsReserveHeld(); // tests

// ---- Conversions -------------------------------------------------------------------------

// Low byte of each character, and the terminator. pDest holds at least length + 1 bytes.
void ZQWideToNarrow(const char16_t* pSource, char* pDest);
// The same into a new block of ZQMalloc (caller frees); null gives null.
char* ZQWideToNarrowDup(const char16_t* pSource);
// Each byte zero-extended, terminator included; returns length + 1.
int ZQNarrowToWide(char16_t* pDest, const char* pSource);
char16_t* ZQNarrowToWideDup(const char* pSource);

// Replaces every occurrence of the pattern in the text (left to right, not overlapping) and
// returns the number of replacements. nCapacity is the text buffer's size in characters,
// terminator included: a result that would not fit is cut there (and still terminated). An
// empty or null pattern replaces nothing.
int ZQStrReplaceW(char16_t* pText, size_t nCapacity, const char16_t* pPattern,
                  const char16_t* pReplacement);
// The worker: copies nCount characters of the source into the destination (capacity in
// characters, terminator included), replacing occurrences; *pOutLength gets the length
// written. Source and destination must not overlap.
int ZQStrReplaceInto(const char16_t* pSource, size_t nCount, char16_t* pDest, size_t nCapacity,
                     size_t* pOutLength, const char16_t* pPattern, const char16_t* pReplacement);

// Decimal text to 16.16 fixed point: digits accumulate, the last '.' sets the point, a '-'
// anywhere negates, anything else is skipped. At most six decimals count.
int32_t ZQStrToFixed(const char* szText);
int32_t ZQStrToFixedW(const char16_t* pText);

// ---- Paths -------------------------------------------------------------------------------

// pOut = folder + "\" + name, or the name alone when the folder is null; cut to nCapacity
// characters (terminator included). Returns pOut.
char16_t* ZQMakePath(const char16_t* pName, const char16_t* pFolder, char16_t* pOut,
                     size_t nCapacity);
// The engine's base folder, always ending in "\" (".\" until set).
void ZQSetBaseFolder(const char16_t* pPath);
const char16_t* ZQGetBaseFolder();

// ---- Hooks of higher subsystems ------------------------------------------------------------
// A higher layer registers its function at start-up; nullptr restores the default.

// One line of the power log (the settings subsystem's PowerLog). Default: no log.
void ZQSetPowerLogHook(void (*pfnPowerLog)(const char* szText, const char* szArgument));
// Releases the application's cached memory: sound samples, screen caches (the
// application's AppPurgeCaches). Default: nothing to release.
void ZQSetPurgeCachesHook(void (*pfnPurgeCaches)());
// Drops the unreferenced entries of the sprite and bitmap stocks (ZQStocksSweep, set while
// the stocks exist). Default: no stocks, nothing to drop.
void ZQSetStocksSweepHook(void (*pfnSweep)());
