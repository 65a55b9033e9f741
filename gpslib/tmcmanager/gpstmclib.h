#pragma once
// The binding to the outside GPS and traffic receiver library: its 30 entry points, all
// found or none. The library is "libgpstmc.so" in the program folder (absent in a normal
// install) unless SetGpsTmcLibraryPath names another. Bound and unbound on the main thread
// while no other thread calls the library; the GNS source then calls GpsTmc_ReadRawNMEA
// from the GPS poll thread. A missing library or entry point is no error of ours: the
// binding answers false and every pointer stays null.
#include "gpslib/tmcmanager/gpstmcapi.h"

// The entry points, named as the library exports them; the ones the program never calls
// are only bound, to make sure the library is the whole one.
struct GPSTMCLIBRARY {
    GPSTMC_INITV4 GpsTmc_InitV4;
    GPSTMC_VOID GpsTmc_ReInit;
    GPSTMC_VOID GpsTmc_Uninit;
    GPSTMC_VOID GpsTmc_SetParam;
    GPSTMC_VOID GpsTmc_GetParam;
    GPSTMC_CONTROLTUNER GpsTmc_ControlTuner;
    GPSTMC_VOID GpsTmc_GetTunerFrequency;
    GPSTMC_SETSTATIONFILTER GpsTmc_SetStationFilter;
    GPSTMC_GETRDSSTATION GpsTmc_GetRdsStation;
    GPSTMC_VOID GpsTmc_GetRdsAF;
    GPSTMC_GETHEALTH GpsTmc_GetRdsHealth;
    GPSTMC_GETRADIOTEXT GpsTmc_GetRadiotext;
    GPSTMC_VOID GpsTmc_GetRdsTime;
    GPSTMC_DEFINEVALIDLTNS GpsTmc_DefineValidLtns;
    GPSTMC_GETNEXTTMCHANDLE GpsTmc_GetNextTmcHandle;
    GPSTMC_READTMCDATA GpsTmc_ReadTmcData;
    GPSTMC_VOID GpsTmc_ClearTmc;
    GPSTMC_VOID GpsTmc_GetCountNew;
    GPSTMC_VOID GpsTmc_GetCountAll;
    GPSTMC_VOID GpsTmc_GetSvcProvider;
    GPSTMC_GETHEALTH GpsTmc_GetTmcHealth;
    GPSTMC_ALTERNATEGPSPORT GpsTmc_AlternateGpsPort;
    GPSTMC_VOID GpsTmc_ReadGGA;
    GPSTMC_VOID GpsTmc_ReadRawGGA;
    GPSTMC_VOID GpsTmc_ReadRawVTG;
    GPSTMC_VOID GpsTmc_ReadRawRMC;
    GPSTMC_VOID GpsTmc_ReadRawGSV;
    GPSTMC_VOID GpsTmc_DefineCaLightLtns;
    GPSTMC_VOID GpsTmc_SetAutoTmcFrqList;
    GPSTMC_READRAWNMEA GpsTmc_ReadRawNMEA;
};

// The bound entry points; all null while no library is bound.
extern GPSTMCLIBRARY theGpsTmc;

// Frees a library already held, loads the library and looks up every entry point. False,
// with nothing bound and the library freed, when it is missing or lacks one of them.
bool BindGpsTmcLibrary();
void UnbindGpsTmcLibrary();
bool IsGpsTmcLibraryBound();

// The library to load: a relative name is taken in the program folder. Null restores
// "libgpstmc.so".
void SetGpsTmcLibraryPath(const char* szPath);

// Length of a text the library wrote into a buffer of nCapacity characters: up to its
// terminator, and never past nCapacity - 1, where the caller then puts one (the library may
// have filled the buffer without one).
int GpsTmcTextLength(const char* pText, int nCapacity);
