#pragma once
// theSystemConfig: the tuning values of guidance, volume, safe mode and the map view,
// taken from their state variables (LoadFromState) and overridden by section "config" of
// "sys.txt" (LoadFromIni, applied once at start). Created and destroyed by the
// application; a plain record, main thread only.

struct SYSTEMCONFIG {
    int nSafeModeMinSpeed;             // "vcf_nSafeModeMinSpeed"; safe mode above this speed
    int bDynamicVolume;                // "vcf_bDynamicVolume"
    int nDynamicVolumeMinSpeed;        // "vcf_nDynamicVolumeMinSpeed"
    int nDynamicVolumeMaxSpeed;        // "vcf_nDynamicVolumeMaxSpeed"
    int nVoiceRarity;                  // "vcf_nVoiceRarity"; percent of the announcement distances
    int bHideRoadAltName;              // "vcf_bHideRoadAltName"
    int bAutoSet2DOnMap;               // "vcf_bAutoSet2DOnMap"
    int bAutoSet3DOnCockpit;           // "vcf_bAutoSet3DOnCockpit"
    int nOverspeedDelayBetweenWarning; // seconds; always 30 from the state
    int nOverspeedRewarnBelow;         // "vcf_nOverspeedRewarnBelow"
    int nMaxStrapDistance;             // "vcf_nMaxStrapDistance"
    int bAutoFollowModeOn;             // "vcf_bAutoFollowModeOn"
    int bRestoreSmartZoom;             // "vcf_bRestoreSmartZoom"
    int nAutoFollowTime;               // "vcf_nAutoFollowTime"; seconds

    // Every field from its state variable; the overspeed delay becomes 30.
    void LoadFromState();
    // Every key of section "config" that is present and not -1 replaces its field.
    void LoadFromIni();
};

extern SYSTEMCONFIG* theSystemConfig;
// Creating it twice, or destroying it when there is none, is fatal.
void CreateSystemConfig();
void DestroySystemConfig();
