#pragma once
// The TrueType library's steps of the engine start and stop. Defined by the TrueType code;
// main thread. Defined in i_freetype.cpp.

// Initialises the font library and creates theTTFStock over theFileSystem.
void ZQTTFInit();
// Purges and deletes theTTFStock and closes the font library.
void ZQTTFDone();
