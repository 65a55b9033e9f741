// The colour scheme, language, voice and alternative-name language lists.
#include "gpslib/visuals/model/packlistmodels.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <string>
#include <vector>

namespace packlistmodels_impl
{

// One setting shared by every language and voice list. FlagOf passes it to LoadBmpA at the moment
// a flag is read, so changing it leaves pictures already handed out as they were.
int bDoubleIcons = 0;

// The name doubles as the dictionary key that GetItemText translates, and Apply stores it
// untranslated.
const char* const DEFAULT_SCHEME = "Default Colors";
const char* const SCHEME_ICONS = "uicommon/schemetype.bmp#3";
const DWORD SCHEME_ICON_FLAGS = 2;

// A narrow copy of a wide text, each unit cut to its low byte, at most nChars - 1 of them.
char* NarrowDup(const char16_t* p, int nChars)
{
    std::string s;
    // Room is kept for a terminator, so 256 allows 255 characters. A unit such as 0x0141 becomes
    // 0x41, the letter A. A null text skips the loop and yields an owned empty string, so the
    // result can be freed like any other.
    for (; p && *p && int(s.size()) < nChars - 1; p++)
        s += char(*p & 0xFF);
    return StrDup(s.c_str());
}

void CollectZipName(const char* szName, void* pContext)
{
    // Called once per folder entry; pContext must point to the vector of names. The length test
    // refuses a bare ".zip", so the shortest accepted name has five characters, as in "a.zip".
    // Case does not matter.
    size_t n = strlen(szName);
    if (n > 4 && ZQStrICmpA(szName + n - 4, ".zip") == 0)
        static_cast<std::vector<std::string>*>(pContext)->push_back(szName);
}

// The text of a key of the sections "INFO" (the last one that has it wins); null when none.
const ZQUNIVALUE* InfoValue(const ZQUNIREAD& ini, const char16_t* pKey)
{
    const ZQUNIGROUP* pGroup = ini.FindGroup(u"INFO");
    const ZQUNIVALUE* pFound = nullptr;
    // The loop runs on after a hit, which is what lets a later section override an earlier one. A
    // file without an INFO group gives null.
    for (int i = 0; pGroup && i < pGroup->lSections.GetCount(); i++)
        if (const ZQUNIVALUE* pValue = pGroup->lSections[i]->GetValue(pKey, 0))
            pFound = pValue;
    return pFound;
}

const char16_t* InfoText(const ZQUNIREAD& ini, const char16_t* pKey)
{
    const ZQUNIVALUE* p = InfoValue(ini, pKey);
    // The kind is checked on the winning value only: if the last section holds a non-text value,
    // the result is null even when an earlier one had text.
    return p && p->nKind == UNIVAL_TEXT ? p->pText : nullptr;
}

// A flag picture of a pack, read while the pack is mounted for a moment; null when the pack
// names none or it cannot be read.
template <class PACK> ZQSPRITE* FlagOf(PACK* pPack, int (*pfnMount)(PACK*))
{
    // The mount comes last in the test, so a pack without a flag name is never mounted and a
    // failed mount needs no unmount.
    if (!pPack || !pPack->szFlag[0] || !pfnMount(pPack))
        return nullptr;
    // The picture must be read between mount and unmount, because szFlag is looked up while the
    // pack is mounted. Both a good and a failed read reach UnmountTemporary, which keeps the
    // mounts balanced.
    ZQSPRITE* pIcon = new ZQSPRITE;
    if (!pIcon->LoadBmpA(pPack->szFlag, 0, bDoubleIcons)) {
        delete pIcon;
        pIcon = nullptr;
    }
    pPack->UnmountTemporary();
    return pIcon;
}

// Gives FlagOf one function shape for both pack types, whose MountTemporarily calls take different
// arguments.
int MountLanguage(LANGUAGEPACK* p)
{
    return p->MountTemporarily();
}

int MountVoice(VOICEPACK* p)
{
    return p->MountTemporarily(1);
}

} // namespace packlistmodels_impl
using namespace packlistmodels_impl;

void PackListModelsSetDoubleIcons(int bDouble)
{
    bDoubleIcons = bDouble;
}

// ---- Colour schemes -----------------------------------------------------------------------

COLORSCHEMEREC::~COLORSCHEMEREC()
{
    // The strings come from StrDup and WStrDup, hence ZQFree and not delete. The default scheme
    // leaves pArchive and pIconFile null.
    ZQFree(szName);
    ZQFree(pArchive);
    ZQFree(pIconFile);
    ZQFree(szThemeFile);
}

COLORPROFILELISTMODEL::COLORPROFILELISTMODEL(int _bNight) : bNight(_bNight)
{
    ZQStrCpyNW(aFolder, PATH_CHARS, u"scheme\\");
    // Added before the folder is read, so row 0 exists even when there are no packs. Its night
    // value follows the half being chosen, whereas a pack brings its own; packs are listed
    // whatever that value is.
    COLORSCHEMEREC* pDefault = new COLORSCHEMEREC;
    pDefault->szName = StrDup(DEFAULT_SCHEME);
    pDefault->szThemeFile = StrDup("");
    pDefault->nNight = bNight;
    lSchemes.Add(pDefault);
    std::vector<std::string> aNames;
    ZQOSListFolder(ZQHostPath(aFolder).c_str(), CollectZipName, &aNames);
    for (const std::string& sName : aNames) {
        char16_t aName[PATH_CHARS], aPath[PATH_CHARS];
        // A length of 255 or more is refused, since a name that fills the buffer cannot be told
        // from one that was cut.
        if (ZQOSUtf8ToWide(sName.c_str(), aName, PATH_CHARS) + 1 >= PATH_CHARS)
            continue;
        if (size_t(ZQSNPrintfW(aPath, PATH_CHARS, u"%s%s", aFolder, aName)) + 1 >= PATH_CHARS)
            continue; // a path that long cannot be mounted
        ReadPack(aPath);
    }
}

void COLORPROFILELISTMODEL::ReadPack(const char16_t* pPath)
{
    BYTE* pData = nullptr;
    int nSize = 0;
    {
        // The inner scope closes the archive before the text is parsed. An archive that does not
        // open, or has no color.ini, returns here and adds no row.
        ZQZIPFS zip;
        if (zip.OpenArchive(pPath) != ZQFS_OK)
            return;
        if (zip.ReadFile(u"color.ini", &pData, &nSize) != ZQFS_OK)
            return;
    }
    ZQUNIREAD ini;
    // Set before Parse, so that it is in force while the keys are read.
    ini.bCaseSensitive = 1;
    ini.Parse(pData, size_t(nSize));
    delete[] pData;
    COLORSCHEMEREC* pRec = new COLORSCHEMEREC;
    // A pack without a name still gets a row, with an empty string as its key, because NarrowDup
    // turns null into "".
    pRec->szName = NarrowDup(InfoText(ini, u"name"), NAME_CHARS);
    pRec->pArchive = WStrDup(pPath);
    const char16_t* pIcon = InfoText(ini, u"iconfile");
    pRec->pIconFile = pIcon ? WStrDup(pIcon) : nullptr;
    pRec->szThemeFile = NarrowDup(InfoText(ini, u"themefile"), NAME_CHARS);
    const ZQUNIVALUE* pNight = InfoValue(ini, u"night");
    // Both a missing key and a value GetInt cannot use fall back to 2, day and night. Other
    // numbers are kept as read; IconPhase maps those outside 0 to 2 to phase 0.
    pRec->nNight = pNight ? pNight->GetInt(2) : 2;
    lSchemes.Add(pRec);
}

COLORPROFILELISTMODEL::~COLORPROFILELISTMODEL()
{
    delete pIcons;
}

const char16_t* COLORPROFILELISTMODEL::GetItemLabel(int n)
{
    return GetItemText(n);
}

const char16_t* COLORPROFILELISTMODEL::GetItemText(int n)
{
    if (n < 0 || n >= lSchemes.GetCount())
        return u"";
    // The stored name is translated on each call, so the list holds keys and not texts in one
    // language.
    return theDictionary.Translate(lSchemes[n]->szName);
}

int COLORPROFILELISTMODEL::GetCount()
{
    return lSchemes.GetCount();
}

ZQSPRITE* COLORPROFILELISTMODEL::GetItemIcon(int n)
{
    if (n < 0 || n >= lSchemes.GetCount())
        return nullptr;
    // The picture is loaded on the first request and kept for all rows. Each row gets its own
    // copy, since the phase set below differs from row to row.
    if (!pIcons) {
        pIcons = new ZQUISPRITE(SCHEME_ICONS);
        pIcons->Load();
    }
    ZQSPRITE* pIcon = new ZQSPRITE(pIcons);
    pIcon->AddFlags(SCHEME_ICON_FLAGS);
    pIcon->SetPhase(IconPhase(lSchemes[n]->nNight));
    return pIcon;
}

bool COLORPROFILELISTMODEL::IsSchemeFileName(const char* szValue)
{
    if (!szValue)
        return false;
    // The test for ".." looks anywhere in the name, so "a..b.zip" is refused as well as
    // "../a.zip". An empty string passes and null does not.
    return !strpbrk(szValue, "/\\:") && !strstr(szValue, "..");
}

int COLORPROFILELISTMODEL::Apply(int nRow)
{
    if (nRow < 0 || nRow >= lSchemes.GetCount())
        return 0;
    const COLORSCHEMEREC* pRec = lSchemes[nRow];
    // bNight picks the pair of variables, so choosing a night scheme leaves the day choice
    // untouched.
    ZQUIVAR* pZip = APPSTATE::FindVariable(bNight ? "vColorSchemeNightZip" : "vColorSchemeDayZip");
    ZQUIVAR* pName =
        APPSTATE::FindVariable(bNight ? "vColorSchemeNightName" : "vColorSchemeDayName");
    // Only the pack's file name is kept: the program looks for it in "scheme" alone.
    std::string sFile;
    if (pRec->pArchive) {
        // Three bytes per UTF-16 unit is the most UTF-8 needs, so the converted path fits.
        char aPath[PATH_CHARS * 3];
        // The folder prefix is skipped by its length: "scheme\" has 7 characters, so
        // "scheme\blue.zip" is stored as "blue.zip". For the default row sFile stays empty, which
        // clears a pack chosen earlier.
        ZQOSWideToUtf8(pRec->pArchive + ZQStrLenW(aFolder), aPath, sizeof aPath);
        sFile = aPath;
    }
    if (pZip)
        pZip->SetString(sFile.c_str());
    if (pName)
        pName->SetString(pRec->szName);
    // Without a state the variables are set but nothing is saved or rebuilt, and the row still
    // counts as applied.
    if (!theState)
        return 1;
    // Saving comes after both variables are set, so the new choice is what gets stored.
    theState->SaveDeviceSettings();
    if (theGeoDB) {
        // The order matters: the active profile's lists are freed while it still exists, then both
        // pointers are cleared so that neither refers to a profile removed by Clear. Only then are
        // the profiles loaded again, and ApplyNightMode follows once they are there.
        if (theGeoDB->ColorConfig.pActive)
            theGeoDB->ColorConfig.pActive->FreeLists();
        theGeoDB->ColorConfig.pActive = nullptr;
        theGeoDB->ColorConfig.pCurrent = nullptr;
        theGeoDB->ColorConfig.lProfiles.Clear();
        theGeoDB->ColorConfig.LoadProfiles();
    }
    theState->ApplyNightMode();
    return 1;
}

// ---- Languages and voices -----------------------------------------------------------------

const char16_t* LANGUAGELISTMODEL::GetItemText(int n)
{
    // GetCount is 0 without theLanguageCfg, so the range test also guards the access to it. The
    // text sits in one buffer per model and the next call overwrites it.
    LANGUAGEPACK* pPack = n >= 0 && n < GetCount() ? theLanguageCfg->lLanguages[n] : nullptr;
    ZQStrCpyNW(aText, TEXT_CHARS, pPack && pPack->pName ? pPack->pName : u"?");
    return aText;
}

int LANGUAGELISTMODEL::GetCount()
{
    return theLanguageCfg ? theLanguageCfg->lLanguages.GetCount() : 0;
}

ZQSPRITE* LANGUAGELISTMODEL::GetItemIcon(int n)
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    // Nothing is cached: each call mounts the pack and reads the picture again, and the new sprite
    // is handed to the caller.
    return FlagOf<LANGUAGEPACK>(theLanguageCfg->lLanguages[n], MountLanguage);
}

const char16_t* VOICELISTMODEL::GetItemText(int n)
{
    // Emptied first, so that a row out of range returns an empty text and not the previous row's.
    aText[0] = 0;
    VOICEPACK* pPack = n >= 0 && n < GetCount() ? theLanguageCfg->lVoices[n] : nullptr;
    if (!pPack)
        return aText;
    // The sex key's text is copied first: the dictionary may hand out a shared buffer.
    std::u16string sKind = theDictionary.Translate(pPack->szSex);
    // Missing names become empty strings, but the line break and the dash stay, so the text has
    // two lines for every pack.
    ZQSNPrintfW(aText, TEXT_CHARS, u"%s\n%s - %s",
                pPack->pLanguageName ? pPack->pLanguageName : u"", sKind.c_str(),
                pPack->pName ? pPack->pName : u"");
    return aText;
}

int VOICELISTMODEL::GetCount()
{
    return theLanguageCfg ? theLanguageCfg->lVoices.GetCount() : 0;
}

ZQSPRITE* VOICELISTMODEL::GetItemIcon(int n)
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    return FlagOf<VOICEPACK>(theLanguageCfg->lVoices[n], MountVoice);
}

// ---- Alternative-name languages -----------------------------------------------------------

namespace packlistmodels_impl
{

// One row of the table below: the code is returned as the item's label, and the key is translated
// for its text.
struct ALTLANG {
    const char16_t* pCode;
    const char* szKey;
};

// The order here is the row order. ROWS must change together with the table: too many entries do
// not compile, and too few would leave null pointers at the end.
const ALTLANG aAltLanguages[ALTLANGLISTMODEL::ROWS] = {
    {u"CAT", "Catalan"},
    {u"DAN", "Danish"},
    {u"DUT", "Dutch"},
    {u"ENG", "English"},
    {u"FIN", "Finnish"},
    {u"FRE", "French"},
    {u"GER", "German"},
    {u"GLA", "Gaelic (Scots)"},
    {u"GLE", "Irish"},
    {u"ITA", "Italian"},
    {u"NOR", "Norwegian"},
    {u"POR", "Portuguese"},
    {u"RUL", "Russian (latin syntax)"},
    {u"RUS", "Russian"},
    {u"SCO", "Scots"},
    {u"SPA", "Spanish"},
    {u"SWE", "Swedish"},
    {u"WEL", "Welsh"},
    {u"", "don't show alternative names"},
};

} // namespace packlistmodels_impl

const char16_t* ALTLANGLISTMODEL::GetItemLabel(int n)
{
    // A row out of range gives the same empty code as the last row, so the label alone does not
    // tell them apart.
    return n >= 0 && n < ROWS ? aAltLanguages[n].pCode : u"";
}

const char16_t* ALTLANGLISTMODEL::GetItemText(int n)
{
    return n >= 0 && n < ROWS ? theDictionary.Translate(aAltLanguages[n].szKey) : u"";
}
