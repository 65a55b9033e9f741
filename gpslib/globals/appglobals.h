#pragma once
// The settings subsystem's program-wide services that the engine reaches directly: the
// reader of "sys.txt" and the application state, the debug switches of section "debug",
// the power log, localised texts, time-stamp ids, the storage-card folder, the strict
// integer conversion and the language configuration's global text. Main thread only.
#include <cstddef>
#include <cstdint>

class ZQINIREAD;

// The debug switches, read from section "debug" of "sys.txt"; 0 when absent except
// builtupborder (1). The field order is fixed: other subsystems test them by name.
struct DebugOptions {
    int show_frc;          // "show_frc": road classes in descriptions and on roads
    int show_mapid;        // "show_mapid"
    int show_speed_limit;  // "show_speed_limit"
    int show_plural;       // "show_plural"
    int show_residentonly; // "show_residentonly"
    int smart_2d;          // "smart_2d": the map view flattens at far zooms
    int smart_2d_active;   // no key: the map view sets it while "smart_2d" flattens
    int show_oneway;       // "show_oneway"
    int show_uturn;        // "show_uturn"
    int builtupborder;     // "builtupborder" (default 1)
    int mapstat;           // "mapstat"
    int show_roadid;       // "show_roadid"
    int show_segmentid;    // "show_segmentid"
    int loop_sim;          // "loop_sim": the route simulation starts again at the end
    int log_power;         // "log_power": PowerLog writes "power.log"
    int override_speed;    // "override_speed": 1 maps always adjust routing speeds, 2 never,
                           // otherwise from map version 100 on
    int test_findpath;     // "test_findpath"
    int test_recalc;       // "test_recalc"
    int show_lights;       // "show_lights"
    int mute_os_key;       // "mute_os_key"
    int log_tmc;           // "log_tmc"
    int replay_tmc;        // "replay_tmc"
    int show_tmc;          // "show_tmc"
};

// Raised when the map view places the vehicle by hand (a tap that becomes a GPS fix); the map
// matcher's next update reads and clears it and counts that update as one second after the
// last one at 20 km/h. Main thread only.
extern int bVehiclePlacedByHand;

// The reader of "sys.txt"; null before CreateAppGlobals and after DestroyAppGlobals.
extern ZQINIREAD* theSysIni;
// Creates the empty "sys.txt" reader (the application loads the file into it) and
// theState.
void CreateAppGlobals();
// Deletes theState and the reader.
void DestroyAppGlobals();

// The switches in force. Before the reader exists: the defaults, without building anything.
// Once it exists: built from it on first use (also setting the shell's monkey-test flag from
// "monkeytest") and kept; never rebuilt.
DebugOptions* GetDebugOptions();
// Tests: forgets the built switches.
void ResetDebugOptions();

// One line of "power.log" in the current folder when "log_power" is on: the tick count and
// a blank, the text, the argument, a line end. The texts are written as they stand, never
// used as a format. Nothing happens when the file cannot be opened.
void PowerLog(const char* szText, const char* szArgument);

// The wide value of "sdcardpath", the key that stands in "sys.txt" before any section, or
// the empty text; nCapacity in characters with the terminator.
char16_t* GetStorageCardPath(char16_t* pOut, int nCapacity);
// The user database's backup: "Zerv_backup.db" in the storage-card folder, or the bare
// name when that setting is empty.
char16_t* GetUserDBBackupPath(char16_t* pOut, int nCapacity);
// "Zerv_backup.db" in the folder pFolder (null or empty: the bare name), with a "/" between
// them when the folder does not end in one.
char16_t* JoinBackupPath(char16_t* pOut, int nCapacity, const char16_t* pFolder);

// The key's dictionary text (with bTranslate) or the key itself, widened, in visual order,
// in pOut, which holds LOCALIZED_TEXT_CHARS characters. The wide form narrows its key by
// dropping the high byte of each character.
enum { LOCALIZED_TEXT_CHARS = 500 };
char16_t* GetLocalizedText(char16_t* pOut, const char* szKey, int bTranslate);
char16_t* GetLocalizedTextFromWide(char16_t* pOut, const char16_t* pKey, int bTranslate);

// The local time in seconds since 1970, or one more than that when it equals the value
// returned last (new tracks get distinct ids within one second).
int32_t GetUniqueTimeId();

// The number a text holds, when the text is exactly its "%d" form; anything else (leading
// zeros, a "+", blanks, other characters) ends the program with "atoi check failed on
// <text> (<hint>)". For the program's own tables, whose numbers must be plain.
int AtoiChecked(const char* szText, const char* szHint);

// The language configuration's global copy of its current text; replaced on every change
// of language, freed at engine stop.
extern char* szLanguageCfgText;
void LanguageCfgFreeText();

// One line of debug output: the message formatted into 500 wide characters (cut there), with
// "\n" added when it is not empty and does not end with one. The arguments are the
// formatter's (%s wide, %S narrow in this wide format).
template <class... ARGS> void DebugPrint(const char16_t* pFormat, ARGS... args);
void DebugPrintText(char16_t* pText, size_t nCapacity); // the worker: adds the line end, sends

#include "lumora/base/libc/zqformat.h"

template <class... ARGS> void DebugPrint(const char16_t* pFormat, ARGS... args)
{
    const size_t nCapacity = 500;
    char16_t aText[nCapacity + 1];
    ZQSNPrintfW(aText, nCapacity, pFormat, args...);
    DebugPrintText(aText, nCapacity + 1);
}
