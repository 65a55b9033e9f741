#pragma once
// The file rules of the user database's backup and restore. Both directions copy the whole
// file into a temporary file in the target's folder, flush it to the disk and rename it
// over the target, so a copy that fails part way (a full disk, a read error) leaves the
// target byte for byte as it was. Main thread only; the connection to the database must
// be closed while it is restored.
#include <cstddef>

// Copies the engine file pFrom over pTo; 1 when pTo was replaced, 0 when nothing changed.
int CopyDatabaseFile(const char16_t* pFrom, const char16_t* pTo);
// Copies the backup over the database file and then removes the database's journal
// ("<name>-journal"), which belongs to the replaced file and would otherwise be rolled back
// into the restored one. 1 when restored, 0 when nothing changed.
int RestoreDatabaseFile(const char16_t* pBackup, const char16_t* pDatabase);
