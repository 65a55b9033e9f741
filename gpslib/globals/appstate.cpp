/*
 * Keeps the application's settings: a table of named variables, each with a value and a default,
 * and the object that finds, resets and watches them. Loops over the table stop at the entry
 * without a name. RegisterSettings makes the state a listener of the variables, and their changes
 * then arrive in OnVarChanged, which marks the state as modified with the tick of the first
 * change; NotifyAll clears that mark. Most integer getters look their variable up by name on first
 * use and keep the pointer, which relies on the table's entries staying where they are.
 */
#include "gpslib/globals/appstate.h"

#include "gpslib/globals/appservices.h"
#include "gpslib/gpslibutils/crc32table.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

APPSTATE* theState = nullptr;

// The table is built before the program starts, so its CRC table must exist by then too,
// whatever the order in which files are initialised.
static const CRC32TABLE& HashTable()
{
    // A static inside a function is built at the first call, so a variable constructed during
    // start-up in another file finds the table ready.
    static const CRC32TABLE table;
    return table;
}

// ---- APPSTATEVAR ------------------------------------------------------------------------

APPSTATEVAR::APPSTATEVAR() : szName(nullptr), nHash(0)
{
    // No hash is computed here, since ComputeHash takes the length of the name and this entry has
    // none.
    value.SetInteger(0);
    defaultValue.SetInteger(0);
}

APPSTATEVAR::APPSTATEVAR(const char* _szName, int nDefault) : szName(_szName), nHash(0)
{
    // Value and default start equal but are stored apart, so later changes to the value leave
    // Reset something to return to.
    value.SetInteger(nDefault);
    defaultValue.SetInteger(nDefault);
    ComputeHash();
}

APPSTATEVAR::APPSTATEVAR(const char* _szName, const char* szDefault) : szName(_szName), nHash(0)
{
    value.SetString(szDefault);
    defaultValue.SetString(szDefault);
    ComputeHash();
}

APPSTATEVAR::APPSTATEVAR(const char* _szName, const char16_t* pDefault) : szName(_szName), nHash(0)
{
    value.SetWString(pDefault);
    defaultValue.SetWString(pDefault);
    ComputeHash();
}

APPSTATEVAR::~APPSTATEVAR()
{
    value.Clear();
}

void APPSTATEVAR::Reset()
{
    value.Assign(&defaultValue);
}

void APPSTATEVAR::ComputeHash()
{
    DWORD nCrc = 0; // the stored keys start from 0 and are not inverted
    HashTable().Update(szName, strlen(szName), &nCrc);
    nHash = nCrc;
}

// ---- APPSTATE ---------------------------------------------------------------------------

static const CommandTableEntry aAppStateMembers[] = {
    {nullptr, -1},
};

APPSTATE::APPSTATE() : ZQUIOBJECT(UI_OBJECT_APPSTATE), vDefaultPoiSearchDistance(new ZQUIVAR)
{
    ZQASSERT(vDefaultPoiSearchDistance);
    vDefaultPoiSearchDistance->SetString(nullptr);
    sCurPoiBrand.SetWString(nullptr);
    // The order decides the result: ResetAllToDefaults comes last and puts the table's own
    // defaults over the group's values, while the "AutoRun" registry write remains.
    ResetSettingsGroup(1);
    ResetAllToDefaults();
}

APPSTATE::~APPSTATE()
{
    vDefaultPoiSearchDistance->Release();
    ZQFree(szLanguageKey);
    ZQFree(szVoiceKey);
}

ZQUIVAR* APPSTATE::FindVariable(const char* szName)
{
    if (!szName)
        return nullptr;
    // Names match without regard to case, and the first match wins. The result points into the
    // table itself, so callers may keep it and must not free it.
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        if (ZQStrICmpA(p->szName, szName) == 0)
            return &p->value;
    return nullptr;
}

int APPSTATE::IntegerOf(const ZQUIVAR* pValue)
{
    // A variable that holds something other than an integer is answered by its integer default.
    // The default is found by comparing addresses, so such a value outside the table gives 0, as
    // does one whose default is no integer.
    if (pValue->isInteger())
        return pValue->nValue;
    for (const APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        if (&p->value == pValue && p->defaultValue.isInteger())
            return p->defaultValue.nValue;
    return 0;
}

// Looks a variable up once into its cached member; the assertion names the member.
#define CACHED_VARIABLE(member, szName)                                                            \
    ((member) ? (member) : ((member) = FindVariable(szName), ZQASSERT(member), (member)))

char16_t APPSTATE::GetDateFormatDelim()
{
    return char16_t(IntegerOf(CACHED_VARIABLE(pDateFormatDelim, "vDateDelimiter")));
}

// The cache is not checked against the name, so each member must serve a single name; two getters
// sharing one would both read whichever variable was looked up first.
#define INTEGER_GETTER(function, member, szName)                                                   \
    int APPSTATE::function()                                                                       \
    {                                                                                              \
        return IntegerOf(CACHED_VARIABLE(member, szName));                                         \
    }

INTEGER_GETTER(GetDateFormat, pDateFormat, "vDateFormat")
INTEGER_GETTER(GetTimeFormat, pTimeFormat, "vTimeFormat")
INTEGER_GETTER(GetUnitType, pUnitType, "bUnitType")
INTEGER_GETTER(GetUnitTypeGps, pUnitTypeGps, "nGeoPosDisplayFormat")
INTEGER_GETTER(GetOverspeedType, pOverspeedType, "vOverspeedType")
INTEGER_GETTER(GetOverspeedAltType, pOverspeedAltType, "vOverspeedAltType")
INTEGER_GETTER(GetVoiceUnitType, pVoiceUnitType, "vVoiceUnitsFormat")
INTEGER_GETTER(GetAutoZoomMin, pAutoZoomMin, "vMinAutoZoomValue")
INTEGER_GETTER(GetAutoZoomMax, pAutoZoomMax, "vMaxAutoZoomValue")
INTEGER_GETTER(GetAutoZoomNorthUp, pAutoZoomNorthUp, "vNorthUpAutoZoomValue")
INTEGER_GETTER(GetAutoZoomNorthUpDistance, pAutoZoomNorthUpDistance, "vNorthUpAutoZoomDistance")
INTEGER_GETTER(GetAutoZoomNorthOn, pAutoZoomNorthOn, "vMapNorthUpOnAutoZoom")
INTEGER_GETTER(GetGpsActiveMinimized, pGpsActiveMinimized, "vfGpsActive")
INTEGER_GETTER(GetVoiceActiveWhileMinimized, pVoiceActiveWhileMinimized, "vfVoiceGuidanceActive")
INTEGER_GETTER(GetTrackGpsSaveInterval, pTrackGpsSaveInterval, "vTrackGpsSaveInterval")
INTEGER_GETTER(GetTrackGpsAutoSaveFlag, pTrackGpsAutoSaveFlag, "vTrackAutoSaveEnable")
INTEGER_GETTER(GetOverspeedAddPercentage, pOverspeedAddPercentage, "vcf_nOverspeedAddPercentage")
INTEGER_GETTER(GetOverspeedAddPercentage2, pOverspeedAddPercentage2, "vcf_nOverspeedAddPercentage2")
INTEGER_GETTER(GetOverspeed2Border, pOverspeed2Border, "vcf_nOverspeed2Border")
INTEGER_GETTER(GetAutoFollowModeOn, pAutoFollowModeOn, "vcf_bAutoFollowModeOn")
INTEGER_GETTER(GetRestoreSmartZoomOn, pRestoreSmartZoomOn, "vcf_bRestoreSmartZoom")
INTEGER_GETTER(GetAutoFollowRestoreTime, pAutoFollowRestoreTime, "vcf_nAutoFollowTime")

const char16_t* APPSTATE::GetAltCityName()
{
    const ZQUIVAR* pValue = CACHED_VARIABLE(pAltCityName, "sAlternativeCityNameLang");
    // Callers get an empty text, not null, when the variable holds something else. Otherwise the
    // pointer is the variable's own text, not a copy.
    return pValue->isWString() && pValue->wValue ? pValue->wValue : u"";
}

int APPSTATE::GetForceQVGAMode()
{
    // Looked up afresh on each call, unlike the cached getters.
    pForceQVGAMode = FindVariable("vForceQVGAMode");
    ZQASSERT(pForceQVGAMode);
    return IntegerOf(pForceQVGAMode);
}

ZQPOINT* APPSTATE::GetMapCentre(ZQPOINT* pOut) const
{
    *pOut = ptMapCentre;
    return pOut;
}

void APPSTATE::RegisterSettings(ZQUISCREEN* pScreen)
{
    // A second registration without UnregisterSettings in between would add the listeners again.
    ZQASSERT(!bSettingsRegistered);
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++) {
        p->value.AddListener(this);
        p->value.SetName(p->szName);
        pScreen->RegisterVar(&p->value);
    }
    // This variable lives outside the table, so the loop above does not reach it.
    vDefaultPoiSearchDistance->AddListener(this);
    pAlternativeRoadNames = FindVariable("bAlternativeRoadNames");
    pNavigationFieldTypes[0] = FindVariable("nNavigationField1Type");
    pNavigationFieldTypes[1] = FindVariable("nNavigationField2Type");
    pNavigationFieldTypes[2] = FindVariable("nNavigationField3Type");
    bSettingsRegistered = 1;
}

void APPSTATE::UnregisterSettings(ZQUISCREEN* pScreen)
{
    // Before registration, or on a second call, there is nothing to undo.
    if (!bSettingsRegistered)
        return;
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++) {
        p->value.RemoveListener(this);
        pScreen->RemoveVar(&p->value);
    }
    vDefaultPoiSearchDistance->RemoveListener(this);
    bSettingsRegistered = 0;
}

void APPSTATE::SetModified()
{
    if (bModified)
        return; // the tick stays that of the first unsaved change
    nChangeTick = ZQOSGetTickCount();
    bModified = 1;
}

void APPSTATE::NotifyAll()
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->value.Notify();
    // The mark is cleared after the loop, because a notification that reaches OnVarChanged sets it
    // again.
    nChangeTick = ZQOSGetTickCount();
    bModified = 0;
}

void APPSTATE::ResetAllToDefaults()
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
}

// The group of settings a reset sets, in the order it sets them; "AutoRun" is written to
// the registry at the marked place.
struct RESETVALUE {
    const char* szName; // null: write "AutoRun" here
    int nValue;
};
// The nameless row is a step here, not an end mark as in APPSTATE_Variables: the loop goes on to
// "nDingDing" after it. Each other name must exist in the variable table, or ResetSettingsGroup's
// assertion fails.
static const RESETVALUE aConstructionReset[] = {
    {"vForceQVGAMode", 0},
    {"vcf_bAutoSet2DOnMap", 0},
    {"vcf_bAutoSet3DOnCockpit", 0},
    {"vZoomAfterFind", 1},
    {"nGeoPosDisplayFormat", 0},
    {"nNavigationField1Type", 0},
    {"nNavigationField2Type", 1},
    {"nNavigationField3Type", 2},
    {"vFadeTransparencyValue", 2},
    {"vFadeTransparencyTime", 2},
    {"bMapAutoZoom", 1},
    {"vMinAutoZoomValue", 30},
    {"vMaxAutoZoomValue", 150},
    {"vMapNorthUpOnAutoZoom", 0},
    {"vNorthUpAutoZoomDistance", 3000},
    {"vNorthUpAutoZoomValue", 4000},
    {"vcf_bAutoFollowModeOn", 0},
    {"vcf_bRestoreSmartZoom", 0},
    {"vcf_nAutoFollowTime", 10},
    {"nBacklightOn", 1},
    {"vBackLightCustomOff", 0},
    {"vBackLightCustomValueDay", 4},
    {"vBackLightCustomValueNight", 4},
    {"nPlannedRouteWeight", 7},
    {"nAutoReplanDelay", 1},
    {"vUturn_penalty1", 1000},
    {"vUturn_penalty2", 2000},
    {"vUturn_penalty3", 3000},
    {"vGPSPositionToRoad", 1},
    {"vRememberRoute", 1},
    {"vRememberRouteNearDestination", 300},
    {"vCrossBorderRoutes", 1},
    {nullptr, 0},
    {"nDingDing", 1},
    {"vfGpsActive", 0},
    {"vfVoiceGuidanceActive", 0},
};

void APPSTATE::ResetSettingsGroup(int bConstruction)
{
    for (const RESETVALUE& reset : aConstructionReset) {
        if (!reset.szName) {
            // Only the constructor's kind of reset touches the registry; with bConstruction 0 the
            // stored "AutoRun" stays as it is.
            if (bConstruction)
                ZQRegSetDword(u"AutoRun", 0);
            continue;
        }
        ZQUIVAR* pValue = FindVariable(reset.szName);
        ZQASSERT(pValue);
        pValue->SetInteger(reset.nValue);
    }
}

void APPSTATE::SetEditionDefaults()
{
    ZQUIVAR* pSync = FindVariable("bSyncToGPSTime");
    ZQASSERT(pSync);
    pSync->SetInteger(1);
    if (AppIsDeviceModelScreen()) {
        ZQUIVAR* pZoomBar = FindVariable("bZoomBarOnOff");
        ZQASSERT(pZoomBar);
        pZoomBar->SetInteger(1);
    }
}

// An empty key counts as none; an equal key keeps the stored copy.
static void SetKey(char** pszStored, const char* szKey)
{
    if (szKey && !*szKey)
        szKey = nullptr;
    // This return also covers a caller that passes the stored key itself, which would otherwise be
    // freed below before it is copied.
    if (szKey && *pszStored && strcmp(szKey, *pszStored) == 0)
        return;
    ZQFree(*pszStored);
    *pszStored = szKey ? StrDup(szKey) : nullptr;
}

void APPSTATE::SetLanguageKey(const char* szKey)
{
    SetKey(&szLanguageKey, szKey);
}

void APPSTATE::SetVoiceKey(const char* szKey)
{
    SetKey(&szVoiceKey, szKey);
}

int APPSTATE::FindMember(const char* szName)
{
    // A negative id means the own table lacks the name, and then the base class is asked. That
    // table holds just its end row.
    int nId = FindMemberInTable(aAppStateMembers, szName);
    return nId >= 0 ? nId : ZQUIOBJECT::FindMember(szName);
}

int APPSTATE::Invoke(ZQUIOBJECT*, int, ZQUIARGS&)
{
    // Accepts the call and does nothing; the arguments are ignored.
    return ZQUI_OK;
}

void APPSTATE::OnVarChanged(ZQUIVAR*, int)
{
    // Which variable changed does not matter: one flag covers the whole state.
    SetModified();
}
