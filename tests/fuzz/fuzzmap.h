#pragma once
// What the harnesses over a writer-built map share: the program state the map database
// reads, and the map file opened in a database of its own.
#include <cstddef>

class GEODB;

// Starts the engine with the math tables, the program state and the language settings;
// later calls do nothing.
void FuzzStartMapState();
// Puts the bytes into the program folder under the name and opens them in a new database
// with an 8 MB cache. The bytes are the harness's own fixture: a refusal aborts.
GEODB* FuzzOpenMap(const char* szName, const void* pBytes, size_t nSize);
