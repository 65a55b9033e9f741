#pragma once
// The process's FreeType library and the TrueType font stock. Both live from the engine
// start (ZQTTFInit) to the engine stop (ZQTTFDone); main thread only.
#include <ft2build.h>
#include FT_FREETYPE_H

class ZQTTFFONT;

// Null while the engine is not running.
extern FT_Library theFTLibrary;

void ZQTTFInit();
void ZQTTFDone();

// Users that keep glyph layouts beyond one call (the UI fonts' shared layouts) free them here:
// ZQTTFDone calls the hook before the library ends. One hook; null removes it.
void ZQTTFSetDoneHook(void (*pfnHook)());

// The font "fonts/<name>.ttf" of the program folder, shared through theTTFStock. Never null:
// a missing file ends the program with the fatal file report, a file FreeType cannot open
// with the fatal assertion "pFont".
ZQTTFFONT* ZQLoadSystemFont(const char* szName);
