#pragma once
// The application's start and shut-down as the engine calls them: the shell's hooks
// (lumora/platform/linux/shell/zqengine.h) and the base tools' cache purge, registered by
// AppRegisterHooks.
// FIXME: the least form the engine needs: a screen list holding the start screen ("ui/
// start_240_320.ui") and the main screen ("ui/main_240_320.ui") stands in for the application
// object.
#include "lumora/platform/linux/shell/zqengine.h"

class ZQDISPLAY;
class ZQSCREEN;
class ZQUISCREEN;
class MainView;
class ScreenApp;
class GpsDataModel;

// The display, the application's screen list and its first screen ("start"); null before
// AppStart and after AppExit.
extern ZQDISPLAY* theDisplay;
extern ScreenApp* theApp;
extern ZQUISCREEN* pStartScreen;
extern MainView* pMainScreen; // the map's screen ("main"), made by AppContinueStart
// The GPS driver (theGPSDriver), built and started by AppContinueStart once the settings are
// loaded, stopped and deleted by AppExit before they are saved.
extern GpsDataModel* pGpsDataModel;

// The screens a script may ask for: the map, or the start screen's about page (from whose
// start page the way leads back to the map). The switch runs after the asking screen's
// scripts have ticked (AppRunPendingScreen from its TickA); a later request replaces an
// earlier one.
enum {
    APPSCREEN_MAIN = 1,
    APPSCREEN_ABOUT = 2,
};
void AppRequestScreen(int nWhich);
void AppRunPendingScreen();

// Replaces the user database "Zerv.db" by a copy of its backup (GetUserDBBackupPath) and
// removes the old database's journal. 1 when restored; 0 changes nothing (no readable
// backup, or the copy failed). Runs while the database is closed (restart code 3).
int AppRestoreUserDatabase();
// Copies the user database over its backup; 1 when the backup was replaced, 0 when it is
// unchanged. The main screen's backup command saves the settings first.
int AppBackupUserDatabase();
// The main screen's "USERDB_RESTORE": when the database and its backup both exist, quits
// with restart code 3 (the copy runs after the database is closed) and answers 1; else 0,
// and the caller runs its script.
int AppUserDBRestoreCommand();

// Registers with the layers below every hook the application, the settings, the traffic
// receiver and the map view provide. The program calls it first, before the shell starts.
void AppRegisterHooks();

// The shell's hooks (see ZQAPPHOOKS for what each does).
int AppStart();
int AppContinueStart();
int AppExit();
int AppOnExitCode(int nCode);
void AppLog(const char* szText);
void AppOnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);
// Releases the application's cached memory: unreferenced stock entries for now.
void AppPurgeCaches();
