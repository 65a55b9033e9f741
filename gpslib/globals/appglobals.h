#pragma once
// The settings subsystem's program-wide services that the engine reaches directly: the
// debug switches of section "debug" of "sys.txt", the power log and the language
// configuration's global text. Main thread only.
// FIXME: the least form the engine needs; the switches are read from "sys.txt" once the
// settings subsystem is built.

// The debug switches the engine tests. Every switch is 0 by default.
struct DebugOptions {
    int log_power; // "log_power": PowerLog writes "power.log"
};

// The switches in force (the defaults until "sys.txt" is read).
DebugOptions* GetDebugOptions();

// One line of "power.log" in the current folder when "log_power" is on: the tick count and
// a blank, the text, the argument, a line end. The texts are written as they stand, never
// used as a format. Nothing happens when the file cannot be opened.
void PowerLog(const char* szText, const char* szArgument);

// The language configuration's global copy of its current text; replaced on every change
// of language, freed at engine stop.
extern char* szLanguageCfgText;
void LanguageCfgFreeText();
