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

// 1 when the file at the engine path opens read-only as SQLite, passes the quick check and
// holds the settings table SETTINGS_V1: a backup that may replace the user database.
int IsUsableUserDbBackup(const char16_t* pPath);

// How OpenOrRecoverUserDatabase found the user database.
enum USERDBOPEN {
    USERDB_OPENED = 0,   // opened as it was
    USERDB_RESTORED = 1, // it was damaged, set aside, and the backup was restored
    USERDB_CREATED = 2,  // it was damaged, set aside, and a new, empty one was created
    USERDB_FAILED = 3,   // it could not be opened (and nothing was changed) or set aside
};

// Opens theUserDB at pDatabase. A file SQLite cannot read as a database (truncated,
// overwritten, a wrong header) or one that opens but fails the quick check is never deleted:
// it is renamed to "<name>.broken", or "<name>.broken.1" and on when that is taken, with its
// journal beside it. Then the backup pBackup is restored when it is there and itself passes the
// check, else a new database is created. pAside receives the name it was given (an engine
// path; empty when nothing was set aside). Any other failure to open (a folder in its place,
// a file locked or unreadable) changes nothing and answers USERDB_FAILED.
int OpenOrRecoverUserDatabase(const char16_t* pDatabase, const char16_t* pBackup, char16_t* pAside,
                              int nAsideCapacity);
