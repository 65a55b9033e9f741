#pragma once
// The file system's steps of the engine start and stop. Defined by the file-system code;
// main thread.

// Creates theFileSystem: the plain files of the program folder first, then "data.zip".
// Returns 1 when it exists afterwards.
int ZQFileSysStart();
// Deletes theFileSystem (its backends are unmounted in list order) and clears it.
void ZQFileSysStop();
