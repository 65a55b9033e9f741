/*
 * Fills the tuning record through one table of member pointers, so both loaders walk the same
 * fields. LoadFromState must run before LoadFromIni, because it writes every field and would undo
 * the ini values. The record is reached through theSystemConfig, which is null outside the span
 * between CreateSystemConfig and DestroySystemConfig.
 */
#include "gpslib/globals/systemconfig.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/tools/zqiniread.h"

SYSTEMCONFIG* theSystemConfig = nullptr;

static const int OVERSPEED_DELAY = 30; // seconds between two overspeed warnings

// Each field, the state variable it is taken from (none for the overspeed delay) and its
// key in section "config", in the order LoadFromIni reads them.
struct CONFIGFIELD {
    int SYSTEMCONFIG::*pField;
    const char* szVariable;
    const char* szKey;
};
static const CONFIGFIELD aConfigFields[] = {
    {&SYSTEMCONFIG::nSafeModeMinSpeed, "vcf_nSafeModeMinSpeed", "SafeModeMinSpeed"},
    {&SYSTEMCONFIG::bDynamicVolume, "vcf_bDynamicVolume", "DynamicVolume"},
    {&SYSTEMCONFIG::nDynamicVolumeMinSpeed, "vcf_nDynamicVolumeMinSpeed", "DynamicVolumeMinSpeed"},
    {&SYSTEMCONFIG::nDynamicVolumeMaxSpeed, "vcf_nDynamicVolumeMaxSpeed", "DynamicVolumeMaxSpeed"},
    {&SYSTEMCONFIG::nVoiceRarity, "vcf_nVoiceRarity", "VoiceRarity"},
    {&SYSTEMCONFIG::bHideRoadAltName, "vcf_bHideRoadAltName", "HideRoadAltName"},
    {&SYSTEMCONFIG::bAutoSet2DOnMap, "vcf_bAutoSet2DOnMap", "AutoSet2DOnMap"},
    {&SYSTEMCONFIG::bAutoSet3DOnCockpit, "vcf_bAutoSet3DOnCockpit", "AutoSet3DOnCockpit"},
    {&SYSTEMCONFIG::nOverspeedRewarnBelow, "vcf_nOverspeedRewarnBelow", "OverspeedRewarnBelow"},
    {&SYSTEMCONFIG::nMaxStrapDistance, "vcf_nMaxStrapDistance", "nMaxStrapDistance"},
    {&SYSTEMCONFIG::bAutoFollowModeOn, "vcf_bAutoFollowModeOn", "vcf_bAutoFollowModeOn"},
    {&SYSTEMCONFIG::bRestoreSmartZoom, "vcf_bRestoreSmartZoom", "vcf_bRestoreSmartZoom"},
    {&SYSTEMCONFIG::nAutoFollowTime, "vcf_nAutoFollowTime", "vcf_nAutoFollowTime"},
    {&SYSTEMCONFIG::nOverspeedDelayBetweenWarning, nullptr, "OverspeedDelayBetweenWarning"},
};

void SYSTEMCONFIG::LoadFromState()
{
    for (const CONFIGFIELD& field : aConfigFields) {
        // A row without a variable has nothing to look up; its field gets the constant after the
        // loop.
        if (!field.szVariable)
            continue;
        ZQUIVAR* pValue = APPSTATE::FindVariable(field.szVariable);
        ZQASSERT(pValue);
        this->*field.pField = APPSTATE::IntegerOf(pValue);
    }
    nOverspeedDelayBetweenWarning = OVERSPEED_DELAY;
}

void SYSTEMCONFIG::LoadFromIni()
{
    // Without the system ini the fields keep the values they had.
    if (!theSysIni)
        return;
    for (const CONFIGFIELD& field : aConfigFields) {
        // A 0 in the ini does replace the field, so a flag can be switched off there.
        int n = theSysIni->GetInt(-1, field.szKey, "config", 0, 0);
        if (n != -1) // -1 counts as absent
            this->*field.pField = n;
    }
}

void CreateSystemConfig()
{
    ZQASSERT(!theSystemConfig);
    // The parentheses value-initialise the plain struct, so its fields read 0 until a loader has
    // run.
    theSystemConfig = new SYSTEMCONFIG();
    ZQASSERT(theSystemConfig);
}

void DestroySystemConfig()
{
    ZQASSERT(theSystemConfig);
    delete theSystemConfig;
    // Nulled so that a later CreateSystemConfig passes its first assertion.
    theSystemConfig = nullptr;
}
