#pragma once
// The application state: every user setting as a named, typed state variable, and the
// values the program keeps between runs and shares between its screens. The variables
// live in one static table (APPSTATE_Variables) built before the program starts and
// destroyed at its exit; theState, the one APPSTATE, is made by CreateAppGlobals and
// deleted by DestroyAppGlobals, and never owns the table. Scripts reach the variables by
// name once RegisterSettings has put them into a screen's variable pool; program code
// through FindVariable or the cached getters. Every change through a variable's setter
// marks the state modified. Main thread only; nothing is locked.
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquivar.h"

class ZQUISCREEN;
class BITWRITER;
class RAWREADER;
class GEODBRAW;
class HISTORY;
class CITYHISTORY;
class COUNTRYHISTORY;
class MAPPINS;

enum { APPSTATE_VARIABLE_COUNT = 154 };

// One entry of the table: the variable's name, its live value, its declared default and the
// hash it is stored under. The kind of a variable is the kind of its default.
class APPSTATEVAR
{
public:
    APPSTATEVAR(); // the terminating entry: no name, an integer 0
    APPSTATEVAR(const char* szName, int nDefault);
    APPSTATEVAR(const char* szName, const char* szDefault);
    APPSTATEVAR(const char* szName, const char16_t* pDefault);
    ~APPSTATEVAR();
    APPSTATEVAR(const APPSTATEVAR&) = delete;
    APPSTATEVAR& operator=(const APPSTATEVAR&) = delete;

    // The live value takes the default again (texts copied); listeners are told.
    void Reset();

    const char* szName;   // as declared; null only in the terminating entry
    ZQUIVAR value;        // the live value; named after the variable once registered
    ZQUIVAR defaultValue; // never changed after construction
    DWORD nHash;          // CRC-32 of the name from 0, not inverted: the stored key

private:
    void ComputeHash();
};

// The 154 variables in their stored order, then the terminating entry.
extern APPSTATEVAR APPSTATE_Variables[APPSTATE_VARIABLE_COUNT + 1];

class APPSTATE : public ZQUIOBJECT
{
public:
    APPSTATE();

    // The live value of the first variable named so, ignoring ASCII case; null when none.
    static ZQUIVAR* FindVariable(const char* szName);
    // The integer of a live value; a script or a stored row may have given an integer
    // setting another kind, which then reads as the declared default.
    static int IntegerOf(const ZQUIVAR* pValue);

    // Cached getters: looked up once, then read directly. A missing variable is fatal.
    char16_t GetDateFormatDelim();
    int GetDateFormat();
    int GetTimeFormat();
    int GetUnitType();
    int GetUnitTypeGps();
    int GetOverspeedType();
    int GetOverspeedAltType();
    int GetVoiceUnitType();
    int GetAutoZoomMin();
    int GetAutoZoomMax();
    int GetAutoZoomNorthUp();
    int GetAutoZoomNorthUpDistance();
    int GetAutoZoomNorthOn();
    int GetGpsActiveMinimized();
    int GetVoiceActiveWhileMinimized();
    const char16_t* GetAltCityName();
    int GetTrackGpsSaveInterval();
    int GetTrackGpsAutoSaveFlag();
    int GetOverspeedAddPercentage();
    int GetOverspeedAddPercentage2();
    int GetOverspeed2Border();
    int GetAutoFollowModeOn();
    int GetRestoreSmartZoomOn();
    int GetAutoFollowRestoreTime();
    int GetForceQVGAMode(); // looked up on every call
    int IsModified() const { return bModified; }
    DWORD GetChangeTick() const { return nChangeTick; }
    // Copies the map centre into out and returns it.
    ZQPOINT* GetMapCentre(ZQPOINT* pOut) const;

    // Joins every variable to the screen's variable pool, with theState as their listener.
    // Registering twice is fatal.
    void RegisterSettings(ZQUISCREEN* pScreen);
    // Undoes RegisterSettings; nothing when not registered.
    void UnregisterSettings(ZQUISCREEN* pScreen);
    // Records the tick of the first unsaved change.
    void SetModified();
    // Tells every variable's listeners its value, then counts the state as saved now.
    void NotifyAll();
    void ResetAllToDefaults();
    void SetMapCentre(const ZQPOINT& pt) { ptMapCentre = pt; }

    // The edition's own defaults, set before any saved setting is read: bSyncToGPSTime, and
    // bZoomBarOnOff on the device firm's screen models.
    void SetEditionDefaults();
    // The keys of the chosen language and voice packs (an empty key counts as none); kept as
    // copies and stored in the device settings row.
    void SetLanguageKey(const char* szKey);
    void SetVoiceKey(const char* szKey);
    const char* GetLanguageKey() const { return szLanguageKey; }
    const char* GetVoiceKey() const { return szVoiceKey; }
    // Sets the reset group of settings through their setters; the construction form also
    // writes the registry value "AutoRun" as 0.
    void ResetSettingsGroup(int bConstruction);

    // ---- Persistence in the user database (theUserDB) ----
    // The settings blob, one row of SETTINGS_V1 rewritten in one transaction. Nothing is
    // written before LoadSettings. 1 when saved; on failure the old row stays, the state
    // stays modified (auto-save tries again) and the failure is logged.
    int SaveSettings();
    // Reads the settings blob, or sets the first-start values when there is none (or it
    // cannot be read whole), then the Today values.
    void LoadSettings();
    // The blob's content; Deserialize applies a blob only when it is whole (1), else
    // nothing changes (0).
    void Serialize(BITWRITER* pWriter);
    int Deserialize(RAWREADER* pReader);
    // The device settings row of TAZZLE, in one transaction; 1 when saved.
    int SaveDeviceSettings();
    void LoadDeviceSettings();
    // A named blob row: the table's one row with the caller's F1; SQLite's result (0 saved).
    int SaveBlob(const char* szTable, int nF1, BITWRITER* pWriter);
    // The data of the table's first row when its F1 is the given one, as a new GEODBRAW
    // (the caller deletes it); null otherwise.
    GEODBRAW* LoadBlob(const char* szTable, int nF1);
    // The three lists in their tables; 1 when saved.
    int SaveHistory();
    int SaveCityHistory();
    int SaveCountryHistory();
    // Saves once more than 10,000 ms have passed since the first unsaved change.
    void AutoSave();
    int IsNightMode() const { return nNightMode; }
    // A new mode is applied and stored in the device row; the current one changes nothing.
    void SetNightMode(int nMode);
    // The map colours and the interface theme follow the night mode.
    void ApplyNightMode();
    // Mirrors the Today values ("Enabled", "DisplayStyle") and the variable: written from it
    // (bWrite) or read into it.
    void SyncTodayPlugin(ZQUIVAR* pVar, int bWrite);
    // The main screen's reset of the reset group (and, for the device firm's edition, of
    // the map look and colour schemes).
    void ResetSettings();
    // Removes every map pin of the map view from the view and the destination history and
    // empties PIN_V1; 0 (nothing changed) when the table could not be emptied.
    int ClearPins(MAPPINS* pMapView);
    // The main screen's "FINDCITY_SAVE_CITYDATA", "FINDCOUNTRY_SAVE_COUNTRYDATA" and
    // "CLEARCITYHISTORY": change the list, then save it; 1 when saved.
    int SaveCityData(int nMapId, int nSettlementIndex, const char16_t* pName);
    int SaveCountryData(const char* szCode);
    int ClearCityHistory();
    // Makes the three empty lists; DestroyHistories deletes them (without saving).
    void CreateHistories();
    void DestroyHistories();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~APPSTATE() override;
    void OnVarChanged(ZQUIVAR* pVar, int nReserved) override;

    BYTE bLoaded = 0;             // the saved settings were read; saving waits for it
    BYTE bSettingsRead = 0;       // LoadSettings found saved settings (else a first start)
    BYTE bSettingsRegistered = 0; // the variables are in a screen's pool
    BYTE bModified = 0;           // a change has not been saved yet
    DWORD nChangeTick = 0;        // ms; first unsaved change, or the last save
    BYTE bToldNotSaved = 0;       // the user was told the settings could not be saved
    int nNightMode = -1;          // 0 day, 1 night colours; -1 until the device row is read
    int nNightModeLoaded = -1;    // as read from the device settings row
    int nScreenOrientationLoaded = 0;
    char* szLanguageKey = nullptr; // owned (engine memory), or none
    char* szVoiceKey = nullptr;    // owned (engine memory), or none
    int nScreenOrientation = 0;
    ZQPOINT ptMapCentre{0, 0};          // map units; where the map view starts
    ZQPOINT ptStartPosition{0, 0};      // route start while no GPS position is known
    ZQPOINT ptSavedStartPosition{0, 0}; // seeds the start position at load
    ZQPOINT ptMapCentreLoaded{0, 0};    // as the saved settings had them
    ZQPOINT ptSavedStartPositionLoaded{0, 0};
    // The first per-mode navigation record's two positions (the application's record).
    ZQPOINT ptNavRecordStart{0, 0};
    ZQPOINT ptNavRecordSecond{0, 0};
    int nLastFixMode = 0; // the application's last GPS fix mode
    // The current fix as the main screen's position processing copied it from the GPS driver.
    ZQPOINT ptGpsPosition{0, 0}; // map units
    double fGpsSpeed = 0;        // km/h
    double fGpsHeading = 0;      // degrees clockwise from north
    int bGpsFixValid = 0;
    int bGpsFixSeen = 0;                 // a valid fix came since the start
    ZQPOINT ptLastRealGpsPosition{0, 0}; // the last valid fix that was no replayed track's
    double fGpsHdop = 50;                // of the last valid fix; 50 when the receiver gave none
    int bSimulationActive = 0;           // the main screen's route simulation runs
    int bSimulationMode1 = 0;            // ... and runs in mode 1
    // Held counts of the hardware features "TILTDOWN" and "TILTUP", stored by the main screen's
    // key input; a held "TILTDOWN" keeps the debug test searches from starting.
    int nTiltDownHeld = 0, nTiltUpHeld = 0;
    int bOnRoute = 0; // set by the directions layer
    int32_t nBlobFlag = 0;
    int32_t nFirstStart = 1; // cleared once the map database chose a start centre
    int nSelectedMapIndex = 0;
    int aTrackValues[2] = {0, 0};
    ZQUIVAR* vDefaultPoiSearchDistance; // owned; a script variable outside the table
    // The POI search's script variables, outside the table and never saved; the main screen
    // names and registers them.
    ZQUIVAR nCurPoiCat, nCurPoiGroup, sCurPoiBrand, nActPOILevel, nCurPoiItemFileID, nCurPoiItemID;
    BYTE bEdition = 0; // "pemo" of section "interface" of "sys.txt"
    // The lists of recent choices; made by CreateAppGlobals, saved and deleted by
    // DestroyAppGlobals. Null in a state made alone.
    HISTORY* pHistory = nullptr;
    CITYHISTORY* pCityHistory = nullptr;
    COUNTRYHISTORY* pCountryHistory = nullptr;

    // Cached live values of the settings the program reads often; null until first asked.
    ZQUIVAR* pAlternativeRoadNames = nullptr;
    ZQUIVAR* pNavigationFieldTypes[3] = {nullptr, nullptr, nullptr};
    ZQUIVAR* pDateFormatDelim = nullptr;
    ZQUIVAR* pDateFormat = nullptr;
    ZQUIVAR* pTimeFormat = nullptr;
    ZQUIVAR* pUnitType = nullptr;
    ZQUIVAR* pUnitTypeGps = nullptr;
    ZQUIVAR* pVoiceUnitType = nullptr;
    ZQUIVAR* pAutoZoomMin = nullptr;
    ZQUIVAR* pAutoZoomMax = nullptr;
    ZQUIVAR* pAutoZoomNorthUp = nullptr;
    ZQUIVAR* pAutoZoomNorthUpDistance = nullptr;
    ZQUIVAR* pAutoZoomNorthOn = nullptr;
    ZQUIVAR* pGpsActiveMinimized = nullptr;
    ZQUIVAR* pVoiceActiveWhileMinimized = nullptr;
    ZQUIVAR* pTrackGpsSaveInterval = nullptr;
    ZQUIVAR* pAltCityName = nullptr;
    ZQUIVAR* pTrackGpsAutoSaveFlag = nullptr;
    ZQUIVAR* pOverspeedType = nullptr;
    ZQUIVAR* pOverspeedAltType = nullptr;
    ZQUIVAR* pOverspeedAddPercentage = nullptr;
    ZQUIVAR* pOverspeedAddPercentage2 = nullptr;
    ZQUIVAR* pOverspeed2Border = nullptr;
    ZQUIVAR* pAutoFollowModeOn = nullptr;
    ZQUIVAR* pRestoreSmartZoomOn = nullptr;
    ZQUIVAR* pAutoFollowRestoreTime = nullptr;
    ZQUIVAR* pForceQVGAMode = nullptr;
    ZQUIVAR* pBackLightCustomOff = nullptr;

private:
    int ReadBlob(RAWREADER* pReader, bool bApply);
};

extern APPSTATE* theState;

// Tells the user in a box in the window that something they made could not be saved, with the
// dictionary's text for szKey, and for lack of space (SQLITE_FULL in nResult) the text for
// szFullKey. Main thread only.
void TellNotSaved(const char* szKey, const char* szFullKey, int nResult);
// The same for a file written directly: bNoSpace for lack of space (ENOSPC).
void TellFileNotSaved(const char* szKey, const char* szFullKey, bool bNoSpace);
