#pragma once
// The application's start and shut-down as the engine calls them (the hooks declared in
// lumora/platform/linux/shell/zqengine.h, AppPurgeCaches, and the allocator's hooks).
// FIXME: the least form the engine needs: an empty 240 x 320 screen stands in for the
// application object, which comes with the application.
class ZQDISPLAY;
class ZQSCREEN;

// The display and the first screen of the interim start; null before AppStart and after
// AppExit.
extern ZQDISPLAY* theDisplay;
extern ZQSCREEN* pStartScreen;

// Replaces the user database "Zerv.db" of the program folder by a copy of its backup
// "Zerv_backup.db", written to a temporary file in the same folder and renamed over it.
// 1 when restored; 0 changes nothing (no readable backup, or the copy failed).
int AppRestoreUserDatabase();
