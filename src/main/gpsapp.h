#pragma once
// The application's start and shut-down as the engine calls them (the hooks declared in
// lumora/platform/linux/zqengine.h, AppPurgeCaches, and the allocator's hooks).
// FIXME: the least form the engine needs: an empty 240 x 320 screen stands in for the
// application object, which comes with the application.
class ZQDISPLAY;
class ZQSCREEN;

// The display and the first screen of the interim start; null before AppStart and after
// AppExit.
extern ZQDISPLAY* theDisplay;
extern ZQSCREEN* pStartScreen;

// Replaces the user database "Zerv.db" by a copy of its backup (GetUserDBBackupPath) and
// removes the old database's journal. 1 when restored; 0 changes nothing (no readable
// backup, or the copy failed). Runs while the database is closed (restart code 3).
int AppRestoreUserDatabase();
// Copies the user database over its backup; 1 when the backup was replaced, 0 when it is
// unchanged. The main screen's backup command saves the settings first.
int AppBackupUserDatabase();
