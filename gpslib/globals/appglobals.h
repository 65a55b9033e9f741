#pragma once
// The settings subsystem's program-wide services that the engine reaches directly: the
// reader of "sys.txt", the debug switches of its section "debug", the power log and the
// language configuration's global text. Main thread only.
// FIXME: the least form the engine needs; the application state joins it later.
class ZQINIREAD;

// The debug switches the engine tests, read from section "debug" of "sys.txt" (0 when
// absent).
struct DebugOptions {
    int log_power;      // "log_power": PowerLog writes "power.log"
    int override_speed; // "override_speed": 1 maps always adjust routing speeds, 2 never,
                        // otherwise from map version 100 on
};

// The reader of "sys.txt"; null before CreateAppGlobals and after DestroyAppGlobals.
extern ZQINIREAD* theSysIni;
// Creates the empty "sys.txt" reader (the application loads the file into it).
void CreateAppGlobals();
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

// The language configuration's global copy of its current text; replaced on every change
// of language, freed at engine stop.
extern char* szLanguageCfgText;
void LanguageCfgFreeText();
