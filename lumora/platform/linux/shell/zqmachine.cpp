/*
 * Works out which device the program plays and fills a profile of GPS, backlight and sound
 * settings for it. The device name is put in capitals and searched for known texts to get the
 * type; the same name then picks the profile group whose first section overwrites the fields it
 * mentions. Identification must therefore come before the choice of a group, and Load keeps that
 * order. The name and type are file statics, apart from the profile object, so deleting the
 * profile leaves them in place.
 */
#include "lumora/platform/linux/shell/zqmachine.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <new>

// Null before the first ZQMachineCreate and again after ZQMachineDestroy.
ZQMACHINE* theMachine = nullptr;

static char szDeviceName[DEVICE_NAME_LENGTH] = "PC_EMU";
static int nDeviceType = DEVICE_OTHER;
// The device's second identifier; this platform has none, so only profile groups without
// a second part can be chosen.
static const char szSecondIdentifier[] = "";

// A rule's text must be in capitals, because it is searched for in the capitalised device name. A
// more specific text has to stand after a general one that it contains, or the general type would
// win.
struct DEVICERULE {
    const char* szText;
    int nType;
};

// Every text found in the device name sets the type, so the last match wins.
static const DEVICERULE aDeviceRules[] = {
    {"ASUS", DEVICE_ASUS},
    {"DELL AXIM X5", DEVICE_DELL_AXIM_X5},
    {"DELL AXIM X30", DEVICE_DELL_AXIM_X30},
    {"POCKET LOOX", DEVICE_POCKET_LOOX},
    {"HP IPAQ RZ17", DEVICE_IPAQ_RZ17},
    {"HP IPAQ HX21", DEVICE_IPAQ_HX2},
    {"HP IPAQ HX24", DEVICE_IPAQ_HX2},
    {"HP IPAQ HX27", DEVICE_IPAQ_HX2},
    {"HP IPAQ RX37", DEVICE_IPAQ_RX37},
    {"HP IPAQ HX47", DEVICE_IPAQ_HX47},
    {"HP IPAQ HW65", DEVICE_IPAQ_HW65},
    {"PH20B", DEVICE_PH20B},
    {"PH10B", DEVICE_PH10B},
    {"QUANTA", DEVICE_QUANTA},
    {"ACER_D100", DEVICE_ACER_D100},
    {"ACER_D100_SERIES", DEVICE_ACER_D100},
    {"S3C2410", DEVICE_S3C2410},
    {"MDPNA350", DEVICE_MDPNA350},
    {"GPS550", DEVICE_MDPNA350},
    {"FUJITSU SIEMENS COMPUTERS POCKET LOOX 720", DEVICE_LOOX_720},
    {"DRAVIK, PEMO STROLLENT", DEVICE_STROLLENT},
    {"PM10A", DEVICE_PM10A},
    {"HOLUX GPSMILE 60", DEVICE_GPSMILE},
    {"ACER N35 HANDHELD", DEVICE_ACER_N35},
    {"HTC", DEVICE_HTC},
};

// Only the letters a to z change; other bytes are copied as they are. pDest must hold
// DEVICE_NAME_LENGTH bytes: at most 255 are copied, and the terminator follows.
static void CopyCapitals(char* pDest, const char* szSource)
{
    int n = 0;
    for (; szSource[n] && n < DEVICE_NAME_LENGTH - 1; ++n) {
        char c = szSource[n];
        pDest[n] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
    }
    pDest[n] = 0;
}

void ZQGetDeviceName(char* pBuffer, size_t nSize)
{
    if (pBuffer && nSize) {
        // strncpy writes no terminator when it cuts the text, so the last byte is set by hand: a
        // size of 4 gives "PC_". The test above also keeps nSize - 1 from wrapping at a size of 0.
        strncpy(pBuffer, "PC_EMU", nSize - 1);
        pBuffer[nSize - 1] = 0;
    }
}

const char* ZQGetIdentifiedDevice()
{
    // This is the static buffer itself, so the next ZQIdentifyDevice changes the text under a
    // caller that kept the pointer.
    return szDeviceName;
}

int ZQGetDeviceType()
{
    return nDeviceType;
}

void ZQIdentifyDevice(const char* szName)
{
    ZQASSERT(szName);
    CopyCapitals(szDeviceName, szName);
    nDeviceType = DEVICE_OTHER;
    // The loop runs to the end even after a match. "Fujitsu Siemens Computers Pocket LOOX 720"
    // first matches "POCKET LOOX" (type 4) and later the full text, which leaves DEVICE_LOOX_720
    // (13).
    for (const DEVICERULE& rule : aDeviceRules) {
        if (!strstr(szDeviceName, rule.szText))
            continue;
        if (rule.nType == DEVICE_STROLLENT) {
            // This device tells its model through the hook; that name replaces the generic one.
            char aModel[DEVICE_NAME_LENGTH] = "";
            // The hook leaves the buffer alone on this platform, so aModel stays empty and the
            // name is kept. If a model were filled in, the rules after this one would be tested
            // against it, and one containing "HTC" would end as DEVICE_HTC.
            ZQGetDeviceModelName(aModel, sizeof(aModel));
            if (aModel[0])
                CopyCapitals(szDeviceName, aModel);
        }
        nDeviceType = rule.nType;
    }
}

// ---- The profile -------------------------------------------------------------------------

static char16_t* DupOrDie(const char16_t* pText)
{
    char16_t* pCopy = WStrDup(pText);
    ZQASSERT2(pCopy != nullptr, "Out of memory.", nullptr);
    return pCopy;
}

// These names equal the defaults in ApplySection, but are copied because the destructor frees
// every text field. The second pair of brightness names stays null until a profile sets it.
ZQMACHINE::ZQMACHINE()
    : pBrightnessBattery(DupOrDie(u"Brightness")), pBrightnessMains(DupOrDie(u"ACBrightness")),
      pTimeoutBattery(DupOrDie(u"BatteryTimeout")), pTimeoutMains(DupOrDie(u"ACTimeout")),
      pTapBattery(DupOrDie(u"BacklightOnTap")), pTapMains(DupOrDie(u"ACBacklightOnTap")),
      pOnOffBattery(DupOrDie(u"OnOff")), pOnOffMains(DupOrDie(u"ExtOnOff"))
{
}

// Each owned text has to be listed here; a new text field that is left out would leak.
ZQMACHINE::~ZQMACHINE()
{
    char16_t* aTexts[] = {pBrightnessBattery, pBrightnessMains, pBrightnessBattery2,
                          pBrightnessMains2,  pTimeoutBattery,  pTimeoutMains,
                          pTapBattery,        pTapMains,        pOnOffBattery,
                          pOnOffMains};
    for (char16_t* p : aTexts)
        ZQFree(p);
    ZQFree(szGpsProtocol);
    ZQFree(szProfileFile);
}

// Name part (before a colon) a prefix of the device name, second part (if any) a prefix of
// the second identifier; case counts.
static bool GroupFitsDevice(const char* szGroup)
{
    // Group "PC" fits device "PC_EMU", since only its two characters are compared, while "Pc" does
    // not. An empty group name fits every device.
    const char* pColon = strchr(szGroup, ':');
    size_t nNamePart = pColon ? size_t(pColon - szGroup) : strlen(szGroup);
    if (strncmp(szGroup, szDeviceName, nNamePart) != 0 || nNamePart > strlen(szDeviceName))
        return false;
    if (!pColon)
        return true;
    const char* szSecond = pColon + 1;
    return strncmp(szSecond, szSecondIdentifier, strlen(szSecond)) == 0 &&
           strlen(szSecond) <= strlen(szSecondIdentifier);
}

// The first fitting group in file order wins, not the longest: with "PC" ahead of "PC_EMU", the
// latter is never reached. A DEFAULT group counts only after all groups have failed to fit,
// wherever it stands, and "DEFAULT" need only be the start of its name.
static ZQINIGROUP* ChooseGroup(const ZQINIREAD& profile)
{
    for (int i = 0; i < profile.lGroups.GetCount(); ++i) {
        const char* szName = profile.lGroups[i]->szName;
        if (szName && GroupFitsDevice(szName))
            return profile.lGroups[i];
    }
    for (int i = 0; i < profile.lGroups.GetCount(); ++i) {
        const char* szName = profile.lGroups[i]->szName;
        if (szName && strncmp(szName, "DEFAULT", 7) == 0)
            return profile.lGroups[i];
    }
    return nullptr;
}

// A key that is present sets its field, to the key's default when it has no usable value.
static void ApplyInt(ZQINISECTION* pSection, const char* szKey, int nDefault, int* pField)
{
    // An absent key and an unusable value differ: without "gps_internal" the field stays -1, while
    // a key with no usable number makes it 0.
    ZQINIKEY* pKey = pSection->GetKey(szKey);
    if (pKey)
        *pField = pKey->GetInt(nDefault, 0);
}

static void ApplyText(ZQINISECTION* pSection, const char* szKey, const char16_t* pDefault,
                      char16_t** ppField)
{
    ZQINIKEY* pKey = pSection->GetKey(szKey);
    if (!pKey)
        return;
    // The field gets a copy of its own, as it is later released with ZQFree, here or in the
    // destructor.
    char16_t* pNew = DupOrDie(pKey->GetWString(pDefault, 0));
    ZQFree(*ppField);
    *ppField = pNew;
}

static void ApplySection(ZQMACHINE* pMachine, ZQINISECTION* pSection)
{
    ApplyInt(pSection, "gps_internal", 0, &pMachine->nGpsInternal);
    if (ZQINIKEY* pKey = pSection->GetKey("gps_protocol")) {
        char* szNew = StrDup(pKey->GetString("NMEA", 0));
        ZQASSERT2(szNew != nullptr, "Out of memory.", nullptr);
        ZQFree(pMachine->szGpsProtocol);
        pMachine->szGpsProtocol = szNew;
    }
    ApplyInt(pSection, "gps_com_port", 0, &pMachine->nGpsPort);
    ApplyInt(pSection, "gps_com_port_speed", 0, &pMachine->nGpsPortSpeed);
    ApplyInt(pSection, "blight_min", 0, &pMachine->nBacklightMin);
    ApplyInt(pSection, "blight_max", 10, &pMachine->nBacklightMax);
    ApplyInt(pSection, "blight_reverse", 0, &pMachine->nBacklightReverse);
    char aKey[32];
    // Keys count from 1 and the array from 0, so "blight_useevent_1" goes to element 0. The
    // longest key takes 18 bytes with its terminator.
    for (int i = 0; i < 7; ++i) {
        snprintf(aKey, sizeof(aKey), "blight_useevent_%d", i + 1);
        ApplyInt(pSection, aKey, 0, &pMachine->aBacklightEvents[i]);
    }
    for (int i = 0; i < 6; ++i) {
        snprintf(aKey, sizeof(aKey), "blight_setmode%d", i + 1);
        ApplyInt(pSection, aKey, 0, &pMachine->aBacklightSetModes[i]);
    }
    ApplyText(pSection, "blight_key_BrightnessBA1", u"Brightness", &pMachine->pBrightnessBattery);
    ApplyText(pSection, "blight_key_BrightnessAC1", u"ACBrightness", &pMachine->pBrightnessMains);
    ApplyText(pSection, "blight_key_BrightnessBA2", u"Brightness", &pMachine->pBrightnessBattery2);
    ApplyText(pSection, "blight_key_BrightnessAC2", u"ACBrightness", &pMachine->pBrightnessMains2);
    ApplyText(pSection, "blight_key_BatteryTimeoutBA", u"BatteryTimeout",
              &pMachine->pTimeoutBattery);
    ApplyText(pSection, "blight_key_BatteryTimeoutAC", u"ACTimeout", &pMachine->pTimeoutMains);
    ApplyText(pSection, "blight_key_BacklightOnTapBA", u"BacklightOnTap", &pMachine->pTapBattery);
    ApplyText(pSection, "blight_key_BacklightOnTapAC", u"ACBacklightOnTap", &pMachine->pTapMains);
    ApplyText(pSection, "blight_key_OnOffBA", u"OnOff", &pMachine->pOnOffBattery);
    ApplyText(pSection, "blight_key_OnOffAC", u"ExtOnOff", &pMachine->pOnOffMains);
    ApplyInt(pSection, "sound_q_length", 0, &pMachine->nSoundQueueLength);
}

// "sys.txt" decides which real device the desktop program plays.
static void IdentifyFromSystemSettings()
{
    // Without the file, or with an empty type, the name that Load set just before remains.
    ZQINIREAD system;
    if (!system.LoadA("sys.txt"))
        return;
    const char* szType = system.GetString(nullptr, "type", "device", 0, 0);
    if (szType && szType[0])
        ZQIdentifyDevice(szType);
}

int ZQMACHINE::Load(const char* szFileName)
{
    ZQASSERT(szFileName);
    // Starting from the platform's own name drops a device identified by an earlier load.
    ZQIdentifyDevice("PC_EMU");
    IdentifyFromSystemSettings();
    // The copy is made before the old name is freed, so szFileName may be the profile's own
    // szProfileFile.
    char* szCopy = StrDup(szFileName);
    ZQASSERT2(szCopy != nullptr, "Out of memory.", nullptr);
    ZQFree(szProfileFile);
    szProfileFile = szCopy;
    ZQINIREAD profile;
    // The result is not needed here: with no groups to choose from, ChooseGroup gives null and
    // Load returns 0 with the fields unchanged.
    profile.LoadA(szFileName);
    ZQINIGROUP* pGroup = ChooseGroup(profile);
    ZQINISECTION* pSection = pGroup ? pGroup->GetSection(0) : nullptr;
    if (!pSection)
        return 0;
    ApplySection(this, pSection);
    return 1;
}

int ZQMachineCreate(const char* szProfileFile)
{
    // The old profile goes first, so szProfileFile must not point into it.
    delete theMachine;
    theMachine = new (std::nothrow) ZQMACHINE();
    ZQASSERT2(theMachine != nullptr, "Out of memory.", nullptr);
    // A profile without a fitting group still counts as created: it keeps its initial values and
    // the return is 1.
    theMachine->Load(szProfileFile);
    if (theShell.bActive1 && theShell.bActive2) // the main window is active
        ZQDeviceProfileCreated();
    return 1;
}

int ZQMachineDestroy()
{
    // The hook is called while theMachine still exists. Clearing the pointer after the delete lets
    // a repeated destroy or a later create delete null, which does nothing.
    ZQDeviceProfileDestroyed();
    delete theMachine;
    theMachine = nullptr;
    return 1;
}

// ---- Device hooks: nothing to do on this platform ----------------------------------------

void ZQDeviceKeyHook(WORD) {}

void ZQPenCoordHook(int*, int*) {}

// Writes nothing, not even a terminator, so the caller must preset the buffer as ZQIdentifyDevice
// does.
void ZQGetDeviceModelName(char*, size_t) {}

void ZQDeviceProfileCreated() {}

void ZQDeviceProfileDestroyed() {}

void ZQDeviceRestore() {}

void ZQDeviceHook2(DWORD*, DWORD*) {}

int ZQDeviceCalibrate()
{
    return 1;
}
