#pragma once
// The TrueType library's steps of the engine start and stop. Defined by the TrueType code;
// main thread. FIXME: interim bodies in zqttf_engine.cpp until it lands.

// Initialises the font library and creates theTTFStock over theFileSystem.
void ZQTTFInit();
// Purges and deletes theTTFStock and closes the font library.
void ZQTTFDone();
