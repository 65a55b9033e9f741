#pragma once
// The services that the UI framework asks of the application and the main window, as the
// application registers them at start (AppRegisterUiHooks). Main thread only.

// Registers every hook; the display's size decides double-resolution mode (480 pixels wide
// or high: twice the size the description files are designed for).
void AppRegisterUiHooks(int nDisplayWidth, int nDisplayHeight);

// While set, only an "invalid" sound (type 4) plays, and playing it clears the flag.
extern int bSuppressUISound;

// The interface sound of a type: "!button", "!key", ... ; null when the type has none.
const char* AppUISoundName(int nType);
// Plays the named sound, or the type's sound when no name is given, through the sound system
// (and names it on the debug output).
void AppPlayUISound(int nType, const char* szName);
