/*
 * Maps hardware key codes to feature indices and counts how many bound keys of a feature are down.
 * The constructor sets up three arrays and then loads the bindings: the names are given to the
 * reader as flags, the file is parsed, and Bind fills the key table. After that GetFeature takes
 * the key events, looks each code up in that table and updates the key states and held counts that
 * GetHeldCount reports.
 */
#include "src/view/hwkeyhandler.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/shell/zqmachine.h"
#include "lumora/platform/zqmemory.h"

#include <cstdlib>
#include <cstring>

struct HWKEYNAME {
    const char* name;
    int nCode;
};

// KeyByName walks the rows until the null name, so that row must stay last; its -1 is not what a
// failed search returns.
static const HWKEYNAME str2key[] = {
    {"C1", 193},   {"C2", 194},  {"C3", 195},      {"C4", 196},    {"C5", 197},
    {"C6", 198},   {"C7", 199},  {"C8", 200},      {"C9", 201},    {"C10", 202},
    {"UP", 38},    {"DOWN", 40}, {"LEFT", 37},     {"RIGHT", 39},  {"ENTER", 13},
    {"DIAL", 114}, {"END", 115}, {"JOGDOWN", 118}, {"JOGUP", 117}, {nullptr, -1},
};

// The position is the feature's index, so the order must match the FEATURE_ constants: "ZOOMIN"
// stands at 6, as FEATURE_ZOOMIN does. The null ends the search in FeatureByName.
static const char* const str2feature[] = {
    "TILTDOWN",    "TILTUP",    "ROUTEINFO",  "SWITCH_MAP_COCKPIT", "FIND_ADDRESS",
    "PUTPINTOGPS", "ZOOMIN",    "ZOOMOUT",    "ROTATELEFT",         "ROTATERIGHT",
    "MOVELEFT",    "MOVERIGHT", "MOVEUP",     "MOVEDOWN",           "FOLLOW_OR_ANNOUNCE",
    "MINIMIZE",    "VOLUMEUP",  "VOLUMEDOWN", "BRINGMAPTOTOP",      nullptr,
};

// A feature written as a bare word in the file is read as a flag of the .ini reader: each
// feature name is a flag whose value leads back to its index.
enum { FEATURE_FLAG_BASE = 0x46450000 };

HwKeyHandler::HwKeyHandler()
    : pKeyTable(static_cast<int32_t*>(ZQMalloc(HWKEY_CODES * sizeof(int32_t)))),
      pKeyState(static_cast<int32_t*>(ZQMalloc(HWKEY_CODES * sizeof(int32_t)))),
      pHeldCounts(static_cast<int32_t*>(ZQMalloc(HWKEY_FEATURES * sizeof(int32_t))))
{
    ZQASSERT(pKeyTable && pKeyState && pHeldCounts);
    // Bind writes only the keys it finds in the file, so the rest must be unbound beforehand. The
    // mark is -1 because 0 is a real feature, FEATURE_TILTDOWN.
    for (int i = 0; i < HWKEY_CODES; i++) {
        pKeyTable[i] = -1;
        pKeyState[i] = 0;
    }
    for (int i = 0; i < HWKEY_FEATURES; i++)
        pHeldCounts[i] = 0;
    Load();
}

HwKeyHandler::~HwKeyHandler()
{
    ZQFree(pKeyTable);
    ZQFree(pKeyState);
    ZQFree(pHeldCounts);
}

int HwKeyHandler::KeyByName(const char* szName)
{
    for (const HWKEYNAME* p = str2key; p->name; p++)
        if (ZQStrICmpA(p->name, szName) == 0)
            return p->nCode;
    return -1;
}

int HwKeyHandler::FeatureByName(const char* szName)
{
    for (int i = 0; str2feature[i]; i++)
        if (ZQStrICmpA(str2feature[i], szName) == 0)
            return i;
    return -1;
}

void HwKeyHandler::UseFeatureNames(ZQINIREAD* pFile)
{
    // Nineteen names and a closing null entry, hence the + 2. The table is static and filled on
    // the first call, which the still null first name shows.
    static ZQINIFLAG aFlags[FEATURE_BRINGMAPTOTOP + 2];
    if (!aFlags[0].szName) {
        for (int i = 0; i <= FEATURE_BRINGMAPTOTOP; i++)
            aFlags[i] = ZQINIFLAG{str2feature[i], DWORD(FEATURE_FLAG_BASE + i), 0xFFFFFFFFu};
        aFlags[FEATURE_BRINGMAPTOTOP + 1] = ZQINIFLAG{nullptr, 0, 0};
    }
    pFile->SetFlagTable(aFlags);
}

void HwKeyHandler::Load()
{
    ZQINIREAD file;
    UseFeatureNames(&file);
    // Without the file no key is bound, not even the map-to-top key.
    if (!file.LoadA("config/keybind.txt"))
        return;
    Bind(file, ZQGetIdentifiedDevice());
}

int HwKeyHandler::FeatureOfValue(const ZQINIVALUE* pValue)
{
    if (pValue && pValue->nKind == INIVAL_TEXT && pValue->szText)
        return FeatureByName(pValue->szText);
    // A bare word arrives as its flag value: ZOOMIN is FEATURE_FLAG_BASE + 6, and taking the base
    // off gives 6. Integers outside the nineteen flag values name no feature.
    if (pValue && pValue->nKind == INIVAL_INT && pValue->nValue >= FEATURE_FLAG_BASE &&
        pValue->nValue <= FEATURE_FLAG_BASE + FEATURE_BRINGMAPTOTOP)
        return pValue->nValue - FEATURE_FLAG_BASE;
    return -1;
}

// The feature of a line's first value: a text, or a feature name read as a flag.
static int LineFeature(const ZQINIKEY* pKey)
{
    // A line without values passes null, which gives -1 and is reported like an unknown name.
    int c = HwKeyHandler::FeatureOfValue(pKey->lValues.GetCount() ? pKey->lValues.Get(0) : nullptr);
    if (c < 0)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"str2feature[c].name", "config/keybind.txt",
                       pKey->szName);
    return c;
}

// The key code of a line: its decimal number, else its key name.
static int LineKey(const ZQINIKEY* pKey)
{
    // "193" gives 193 at once, while "C1" gives 0 and goes on to the name table, which also yields
    // 193. A negative number is returned as it is and left for Bind to refuse.
    int nCode = atoi(pKey->szName);
    if (nCode != 0)
        return nCode;
    int nNamed = HwKeyHandler::KeyByName(pKey->szName);
    if (nNamed < 0)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"str2key[c].name", "config/keybind.txt",
                       pKey->szName);
    return nNamed;
}

// Applies the "default" groups and at most one device group, in the order of the file. A later
// line for the same key replaces an earlier one, so a device group overrides the defaults only
// when it stands after them.
void HwKeyHandler::Bind(const ZQINIREAD& file, const char* szDevice)
{
    int bDeviceApplied = 0;
    for (int g = 0; g < file.lGroups.GetCount(); g++) {
        const ZQINIGROUP* pGroup = file.lGroups[g];
        if (!pGroup->szName)
            continue;
        const int bDefault = strcmp(pGroup->szName, "default") == 0;
        if (!bDefault) {
            // The group name need only occur somewhere in the device name, with the same case. The
            // first group that fits is taken and later ones are skipped; with a null device name
            // just the defaults apply.
            if (bDeviceApplied || !szDevice || !strstr(szDevice, pGroup->szName))
                continue;
            bDeviceApplied = 1;
        }
        for (int s = 0; s < pGroup->lSections.GetCount(); s++) {
            const ZQINISECTION* pSection = pGroup->lSections[s];
            for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
                const ZQINIKEY* pKey = pSection->lKeys[k];
                const int nCode = LineKey(pKey);
                const int nFeature = LineFeature(pKey);
                // The code indexes the table, so it is checked before the write. The feature has
                // been read by then, so an unknown feature name is reported even on a line with a
                // bad code.
                if (nCode < 0 || nCode >= HWKEY_CODES) {
                    ZQSTRING sText =
                        ZQFormatW(u"Key code %d of \"config/keybind.txt\" is not 0..255.", nCode);
                    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, sText.GetChars(), u"");
                    continue;
                }
                pKeyTable[nCode] = nFeature;
            }
        }
    }
    // Set after the loops, so that it replaces whatever the file bound to this key.
    pKeyTable[HWKEY_MAPTOTOP] = FEATURE_BRINGMAPTOTOP;
}

// With key 199 bound to ZOOMIN, the first down returns 6 and raises its count to 1, repeated downs
// return -1, and the up returns 6 and lowers the count to 0.
int HwKeyHandler::GetFeature(int nEvent, int /*nKey*/, int k)
{
    if (k < 0 || k >= HWKEY_CODES)
        return -1;
    const int f = pKeyTable[k];
    if (nEvent == 1) {
        if (pKeyState[k])
            return -1;
        // The state is kept for unbound keys too, before the binding is looked at.
        pKeyState[k] = 1;
        if (f < 0)
            return -1;
        pHeldCounts[f]++;
        return f;
    }
    if (nEvent == 2) {
        // An up without a recorded down is dropped, otherwise the held count would fall below
        // zero.
        if (!pKeyState[k])
            return -1;
        pKeyState[k] = 0;
        if (f < 0)
            return -1;
        pHeldCounts[f]--;
        return f;
    }
    return -1;
}

// Two keys bound to one feature count as 2 while both are down, so releasing one leaves the
// feature held.
int HwKeyHandler::GetHeldCount(int nFeature) const
{
    return nFeature >= 0 && nFeature < HWKEY_FEATURES ? pHeldCounts[nFeature] : 0;
}

int HwKeyHandler::GetBinding(int nKeyCode) const
{
    return nKeyCode >= 0 && nKeyCode < HWKEY_CODES ? pKeyTable[nKeyCode] : -1;
}
