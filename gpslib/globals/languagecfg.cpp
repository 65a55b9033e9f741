/*
 * Finds language and voice archives, reads their descriptions, picks one of each kind and mounts
 * them for the rest of the program. Load runs the whole path: folders, language list, voice list,
 * keys, then Activate, which mounts the voice before the language and then loads the dictionary.
 * The two current keys tie the steps together, because packs are looked up by key and a fallback
 * rewrites the key to match the pack taken. Packs own their open archive and lend it to
 * theFileSystem, so a pack has to be unmounted before it is deleted or mounted another way.
 */
#include "gpslib/globals/languagecfg.h"

#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

LANGUAGECFG* theLanguageCfg = nullptr;

namespace
{

// Shared by the whole process and kept outside LANGUAGECFG, so the screen mode can be asked for
// before a configuration exists.
int (*pfnScreenModeSource)() = nullptr;

// Copies a key into a buffer of LANGUAGECFG_KEY_CHARS, cutting what does not fit.
void CopyKey(char* szOut, const char* szKey)
{
    size_t n = szKey ? strlen(szKey) : 0;
    // A key of 70 characters is stored as its first 63 and the terminator. A null key becomes the
    // empty text.
    if (n > LANGUAGECFG_KEY_CHARS - 1)
        n = LANGUAGECFG_KEY_CHARS - 1;
    if (n)
        memcpy(szOut, szKey, n);
    szOut[n] = 0;
}

// A name a pack may give to something the program looks up by name: it must stay what it
// is, never a path out of its folder.
bool IsPlainName(const char* sz)
{
    // The empty text passes, so a caller that needs a name tests for emptiness itself. Two dots
    // are refused in the middle of a name too, as in "a..b".
    return sz[0] != '.' && !strpbrk(sz, "/\\:") && !strstr(sz, "..");
}

// ---- The pack description ----------------------------------------------------------------

ZQUNIREAD* ParseInfo(const void* pData, size_t nSize)
{
    // The reader goes to the caller, who hands it to a PACKINFO that deletes it.
    ZQUNIREAD* pReader = new ZQUNIREAD;
    pReader->bCaseSensitive = 1; // only sections named exactly "INFO"
    pReader->Parse(pData, nSize);
    return pReader;
}

// "info.ini" of an archive, parsed; null when the archive or the member cannot be read.
ZQUNIREAD* ReadInfoFile(const char16_t* pArchivePath)
{
    ZQZIPFS zip;
    if (zip.OpenArchive(pArchivePath) != ZQFS_OK)
        return nullptr;
    BYTE* pData = nullptr;
    int nSize = 0;
    if (zip.ReadFile(u"info.ini", &pData, &nSize) != ZQFS_OK)
        return nullptr;
    ZQUNIREAD* pReader = ParseInfo(pData, size_t(nSize));
    // The block is released before the reader is used, so this relies on Parse keeping no pointer
    // into it.
    delete[] pData;
    return pReader;
}

// The values of the sections "INFO" of one description, read as texts; a key given in a
// later section wins.
class PACKINFO
{
public:
    explicit PACKINFO(ZQUNIREAD* pReader) : pReader(pReader) {}
    ~PACKINFO() { delete pReader; }
    PACKINFO(const PACKINFO&) = delete;
    PACKINFO& operator=(const PACKINFO&) = delete;

    // The wide text of the key (numbers in decimal); false when no section has the key.
    bool Text(const char16_t* pKey, std::u16string* pOut) const
    {
        const ZQUNIVALUE* pValue = Find(pKey);
        if (!pValue)
            return false;
        if (pValue->nKind == UNIVAL_TEXT) {
            *pOut = pValue->pText ? pValue->pText : u"";
        } else {
            // The longest number, -2147483648, takes 11 characters and the terminator, so 16 bytes
            // are enough.
            char aNumber[16];
            ZQSNPrintfA(aNumber, sizeof aNumber, "%d", pValue->GetInt(0));
            pOut->assign(aNumber, aNumber + strlen(aNumber));
        }
        return true;
    }
    // The key's text as 8-bit text cut to a key buffer; "" and false when absent.
    bool Narrow(const char16_t* pKey, char* szOut) const
    {
        std::u16string s;
        // Emptied before the lookup, so callers may ignore the result and simply test for an empty
        // text.
        szOut[0] = 0;
        if (!Text(pKey, &s))
            return false;
        char aNarrow[LANGUAGECFG_KEY_CHARS];
        size_t n = std::min(s.size(), size_t(LANGUAGECFG_KEY_CHARS - 1));
        // Each UTF-16 unit keeps its low byte only: U+0142 becomes 0x42, the letter B.
        // ReadPlainKey checks the narrowed text, so the name tested is the name later used.
        for (size_t i = 0; i < n; i++)
            aNarrow[i] = char(s[i] & 0xFF);
        aNarrow[n] = 0;
        CopyKey(szOut, aNarrow);
        return true;
    }
    // A new copy of the key's text (ZQMalloc), or null when absent.
    char16_t* Wide(const char16_t* pKey) const
    {
        std::u16string s;
        return Text(pKey, &s) ? WStrDup(s.c_str()) : nullptr;
    }
    // The key's number (its text read as a decimal number), or the default when absent.
    int Number(const char16_t* pKey, int nDefault) const
    {
        // The default applies to an absent key, not to a text without digits: strtol reads "2
        // beta" as 2 and an empty text as 0.
        const ZQUNIVALUE* pValue = Find(pKey);
        if (!pValue)
            return nDefault;
        if (pValue->nKind != UNIVAL_TEXT)
            return pValue->GetInt(nDefault);
        char aNarrow[LANGUAGECFG_KEY_CHARS];
        Narrow(pKey, aNarrow);
        return int(strtol(aNarrow, nullptr, 10));
    }

private:
    // The loop runs on after a hit, which is what lets the later section win. Stopping at the
    // first hit would turn that rule round.
    const ZQUNIVALUE* Find(const char16_t* pKey) const
    {
        const ZQUNIGROUP* pGroup = pReader->FindGroup(u"INFO");
        const ZQUNIVALUE* pFound = nullptr;
        for (int i = 0; pGroup && i < pGroup->lSections.GetCount(); i++) {
            if (const ZQUNIVALUE* pValue = pGroup->lSections[i]->GetValue(pKey, 0))
                pFound = pValue;
        }
        return pFound;
    }

    ZQUNIREAD* pReader; // owned
};

// A key that must be a plain name: false when it is given and is not one (the pack is
// dropped then). bRequired: an absent or empty key fails too.
bool ReadPlainKey(const PACKINFO& info, const char16_t* pKey, char* szOut, bool bRequired)
{
    // The result of Narrow is not needed: absent and empty keys both leave an empty buffer and are
    // treated alike.
    info.Narrow(pKey, szOut);
    if (!szOut[0])
        return !bRequired;
    return IsPlainName(szOut);
}

// Without an indexer the pack gets no sort key. A missing name is indexed as the empty text.
DWORD* SortKeyOf(const INDEXER* pIndexer, const char16_t* pName)
{
    return pIndexer ? pIndexer->MapString(pName ? pName : u"") : nullptr;
}

// ---- Listing -----------------------------------------------------------------------------

bool EndsWithZip(const char* szName)
{
    size_t n = strlen(szName);
    // More than four characters are required, so a file named just ".zip" is not taken, while
    // "A.ZIP" is, since case is ignored.
    return n > 4 && ZQStrICmpA(szName + n - 4, ".zip") == 0;
}

// Callback for ZQOSListFolder; pContext must be the vector of wide strings that ListArchives
// passes.
void CollectZip(const char* szName, void* pContext)
{
    if (!EndsWithZip(szName))
        return;
    char16_t aWide[LANGUAGECFG_FOLDER_CHARS];
    // With a limit of 256, a returned length of 254 still passes and 255 is refused.
    if (ZQOSUtf8ToWide(szName, aWide, LANGUAGECFG_FOLDER_CHARS) + 1 >= LANGUAGECFG_FOLDER_CHARS)
        return; // a name that long cannot form a path
    static_cast<std::vector<std::u16string>*>(pContext)->push_back(aWide);
}

// The archives of a folder as engine paths ("<folder>\<name>"), in name order; names whose
// path would not fit are left out.
std::vector<std::u16string> ListArchives(const char16_t* pFolder)
{
    // Nothing is sorted here: the order is the one in which ZQOSListFolder reports the names. It
    // matters, because of two packs with the same key the one listed first is kept.
    std::vector<std::u16string> aNames, aPaths;
    ZQOSListFolder(ZQHostPath(pFolder).c_str(), CollectZip, &aNames);
    for (const std::u16string& sName : aNames) {
        std::u16string sPath = std::u16string(pFolder) + u"\\" + sName;
        // At most 255 units pass, which leaves room for the terminator in a buffer of
        // LANGUAGECFG_FOLDER_CHARS.
        if (sPath.size() < LANGUAGECFG_FOLDER_CHARS)
            aPaths.push_back(sPath);
    }
    return aPaths;
}

// The folders to search for one kind of pack: "<card content folder><sub>" first when the
// storage card holds one, then the program's folder for the kind.
std::vector<std::u16string> PackFolders(const char16_t* pSub, const char16_t* pFolder)
{
    std::vector<std::u16string> aFolders;
    char16_t aCard[LANGUAGECFG_FOLDER_CHARS];
    // The card goes first because the listing keeps the first pack of a key, so a card pack
    // replaces the built-in one. The subfolder is appended without a separator, which counts on
    // the card folder ending in one.
    if (FindCardContentFolder(aCard, LANGUAGECFG_FOLDER_CHARS, 1))
        aFolders.push_back(std::u16string(aCard) + pSub);
    aFolders.push_back(pFolder);
    return aFolders;
}

// ---- Keys --------------------------------------------------------------------------------

// A non-empty key of section "interface" of "sys.txt" into a key buffer.
bool SysIniKey(const char* szName, char* szOut)
{
    const char* szValue =
        theSysIni ? theSysIni->GetString(nullptr, szName, "interface", 0, 0) : nullptr;
    // An empty entry counts as not set, so the search goes on to the next source. The same holds
    // for the registry and the settings row below.
    if (!szValue || !szValue[0])
        return false;
    CopyKey(szOut, szValue);
    return true;
}

// A non-empty narrow registry value into a key buffer (longer values are cut).
bool RegistryKey(const char16_t* pName, char* szOut)
{
    char aValue[512] = "";
    // One byte less than the buffer is offered, so the zeroed last byte remains as a terminator.
    if (!ZQRegGetStringA(pName, aValue, int(sizeof aValue) - 1) || !aValue[0])
        return false;
    CopyKey(szOut, aValue);
    return true;
}

// The key kept in the device settings row.
bool StateKey(const char* szKey, char* szOut)
{
    if (!szKey || !szKey[0])
        return false;
    CopyKey(szOut, szKey);
    return true;
}

bool IsDeviceModelMode(int nMode)
{
    // Wider than the test in ChooseKeys, where modes 4 and 5 take the language from the locale and
    // mode 3 does not.
    return nMode >= 3 && nMode <= 5;
}

// The device firm's edition: one of its screen models, or the edition flag of "sys.txt".
bool IsEditionInEffect()
{
    return IsDeviceModelMode(LANGUAGECFG::GetScreenMode()) || (theState && theState->bEdition);
}

// One row of the table that turns a POSIX locale name into an LCID.
struct LOCALENAME {
    const char* szLanguage;
    const char* szTerritory; // null: any
    DWORD nLcid;
};

// Scanned from the top, first match wins. Rows with a territory match that territory alone, so a
// bare "nl" or "en_US" finds no row and LocaleFromName answers 1033.
const LOCALENAME aLocaleNames[] = {
    {"cs", nullptr, 1029}, {"da", nullptr, 1030}, {"de", nullptr, 1031}, {"el", nullptr, 1032},
    {"fi", nullptr, 1035}, {"fr", nullptr, 1036}, {"it", nullptr, 1040}, {"nl", "NL", 1043},
    {"nl", "BE", 2067},    {"pl", nullptr, 1045}, {"sv", nullptr, 1053}, {"tr", nullptr, 1055},
    {"en", "GB", 2057},    {"nb", nullptr, 2068}, {"no", nullptr, 2068}, {"pt", nullptr, 2070},
    {"es", nullptr, 3082},
};

// One row of the table that turns an LCID into the language key of a pack.
struct LOCALELANGUAGE {
    DWORD nLcid;
    const char* szKey;
};

// The keys are compared exactly with those in the packs, so spelling and case must agree. For
// voices the comparison is with language and variant joined by a space, as in "dutch BE". 1033 has
// no row and therefore yields the default language.
const LOCALELANGUAGE aLocaleLanguages[] = {
    {1029, "czech"},    {1030, "danish"},    {1031, "german"},     {1032, "greek"},
    {1035, "finnish"},  {1036, "french"},    {1040, "italian"},    {1043, "dutch NE"},
    {1045, "polish"},   {1053, "swedish"},   {1055, "turkish"},    {2057, "english GB"},
    {2067, "dutch BE"}, {2068, "norwegian"}, {2070, "portuguese"}, {3082, "spanish"},
};

// Sorts an owning list by its packs' sort keys, keeping the order of equal keys.
template <class PACK> void SortByKey(listof<PACK>& list)
{
    std::vector<PACK*> aPacks;
    for (int i = 0; i < list.GetCount(); i++)
        aPacks.push_back(list[i]);
    // Stability matters for voices: those of one language share a sort key and would otherwise
    // change places between activations.
    std::stable_sort(aPacks.begin(), aPacks.end(), [](const PACK* a, const PACK* b) {
        return CompareCodes(a->pSortKey, b->pSortKey) < 0;
    });
    // Emptied item by item because RemoveItem lets go of a pack without deleting it, whereas Clear
    // would destroy the packs held in the vector.
    while (list.GetCount())
        list.RemoveItem(list[0]);
    for (PACK* p : aPacks)
        list.Add(p);
}

} // namespace

// ---- Pack archives -----------------------------------------------------------------------

PACKARCHIVE::PACKARCHIVE(const char16_t* pPath) : pArchivePath(WStrDup(pPath ? pPath : u""))
{
    szFlag[0] = 0;
}

// Unmounting comes first, so theFileSystem is not left with a pointer to a deleted archive.
PACKARCHIVE::~PACKARCHIVE()
{
    Unmount();
    ZQFree(pArchivePath);
    ZQFree(pSortKey);
}

int PACKARCHIVE::Mount()
{
    // A second mount would overwrite the pointer to the open archive. Callers end a temporary
    // mount or a real one before they come here.
    ZQASSERT(!pArchive);
    ZQZIPFS* pZip = new ZQZIPFS;
    if (pZip->OpenArchive(pArchivePath) != ZQFS_OK) {
        delete pZip;
        return 0;
    }
    // Set only after the archive has opened, so a failed mount leaves the pack unmounted and
    // theFileSystem untouched.
    pArchive = pZip;
    if (bAddToFileSystem && theFileSystem)
        theFileSystem->lBackends.Add(pArchive);
    return 1;
}

void PACKARCHIVE::Unmount()
{
    // Calling this on an unmounted pack does nothing, which lets the destructor call it
    // unconditionally.
    if (!pArchive)
        return;
    // Taken out before the archive is deleted below. The request is also made for archives mounted
    // without being added, such as those VOICEPACKREADER opens.
    if (theFileSystem)
        theFileSystem->lBackends.RemoveItem(pArchive);
    pArchive->Unmount();
    delete pArchive;
    pArchive = nullptr;
}

int PACKARCHIVE::DoMountTemporarily(int bAdd)
{
    // The flag stays 0 in this case, so the matching DoUnmountTemporary does nothing and the
    // current pack remains mounted.
    if (IsMountedForReal())
        return 1;
    // Temporary mounts do not nest: there is one flag and no count, so the first unmount would
    // close the archive under the outer user.
    ZQASSERT(!fTemporaryZipUsed);
    bAddToFileSystem = bAdd;
    if (!Mount())
        return 0;
    fTemporaryZipUsed = 1;
    return 1;
}

void PACKARCHIVE::DoUnmountTemporary()
{
    // Lets callers pair the calls blindly: a pack mounted for real, or not at all, is left as it
    // is.
    if (!fTemporaryZipUsed)
        return;
    Unmount();
    fTemporaryZipUsed = 0;
    bAddToFileSystem = 0;
}

// ---- Language packs ----------------------------------------------------------------------

LANGUAGEPACK::~LANGUAGEPACK()
{
    ZQFree(pName);
}

int LANGUAGEPACK::ReadDescription(const INDEXER* pIndexer)
{
    // Cleared before the archive is opened, so a pack whose file has become unreadable does not
    // keep an earlier 1.
    bValid = 0;
    ZQUNIREAD* pReader = ReadInfoFile(pArchivePath);
    return pReader ? TakeDescription(pReader, pIndexer) : 0;
}

int LANGUAGEPACK::ParseDescription(const void* pInfo, size_t nSize, const INDEXER* pIndexer)
{
    return TakeDescription(ParseInfo(pInfo, nSize), pIndexer);
}

int LANGUAGEPACK::TakeDescription(ZQUNIREAD* pReader, const INDEXER* pIndexer)
{
    // Owns the reader from here on, so it is deleted on the early return as well.
    PACKINFO info(pReader);
    szLanguageKey[0] = szFlag[0] = 0;
    bValid = 0;
    // A pack without a language key could never be chosen: it is dropped.
    if (!ReadPlainKey(info, u"languagekey", szLanguageKey, true) ||
        !ReadPlainKey(info, u"flag", szFlag, false))
        return 0;
    // The old texts are freed because a description can be read into the same pack again. A
    // refused description returns before this point.
    ZQFree(pName);
    pName = info.Wide(u"name");
    ZQFree(pSortKey);
    pSortKey = SortKeyOf(pIndexer, pName);
    bValid = 1;
    return 1;
}

// ---- Voice packs -------------------------------------------------------------------------

VOICEPACK::~VOICEPACK()
{
    ZQFree(pName);
    ZQFree(pLanguageName);
}

int VOICEPACK::ReadDescription(const INDEXER* pIndexer)
{
    bValid = 0;
    ZQUNIREAD* pReader = ReadInfoFile(pArchivePath);
    return pReader ? TakeDescription(pReader, pIndexer) : 0;
}

int VOICEPACK::ParseDescription(const void* pInfo, size_t nSize, const INDEXER* pIndexer)
{
    return TakeDescription(ParseInfo(pInfo, nSize), pIndexer);
}

int VOICEPACK::TakeDescription(ZQUNIREAD* pReader, const INDEXER* pIndexer)
{
    PACKINFO info(pReader);
    // Everything is reset first, so a second reading leaves no keys or unit bits of the first.
    szVoiceKey[0] = szLanguageKey[0] = szLanguageVariant[0] = szSex[0] = szTestSound[0] = 0;
    szFlag[0] = 0;
    bValid = 0;
    nUnitMask = 0;
    // A missing version reads as 0, so 0 and 1 are accepted and 2 is refused.
    if (info.Number(u"version", 0) > 1)
        return 0; // a newer pack than this program speaks
    // Only the voice key is required. The other three may be missing, but when given they must be
    // plain names.
    if (!ReadPlainKey(info, u"voicekey", szVoiceKey, true) ||
        !ReadPlainKey(info, u"languagekey", szLanguageKey, false) ||
        !ReadPlainKey(info, u"testsound", szTestSound, false) ||
        !ReadPlainKey(info, u"flag", szFlag, false))
        return 0;
    info.Narrow(u"lang_extention_flag", szLanguageVariant);
    info.Narrow(u"sex", szSex);
    ZQFree(pName);
    pName = info.Wide(u"name");
    ZQFree(pLanguageName);
    pLanguageName = info.Wide(u"languagename");
    // Kilometres are assumed unless the pack says otherwise, the other two units must be claimed.
    // A pack that gives just unitssup_mly=1 ends with 2 | 1 = 3.
    if (info.Number(u"unitssup_kmm", 1) == 1)
        nUnitMask |= VOICEUNIT_KILOMETRES;
    if (info.Number(u"unitssup_mly", 0) == 1)
        nUnitMask |= VOICEUNIT_MILES_YARDS;
    if (info.Number(u"unitssup_mlf", 0) == 1)
        nUnitMask |= VOICEUNIT_MILES_FEET;
    ZQFree(pSortKey);
    // Sorted by the language's name, not the voice's own, so voices of one language stand together
    // in the lists.
    pSortKey = SortKeyOf(pIndexer, pLanguageName);
    bValid = 1;
    return 1;
}

void VOICEPACK::GetFullLanguageKey(char* szOut, int nCapacity) const
{
    // Language "dutch" with variant "NE" gives "dutch NE", the form the locale table and
    // VoiceForLanguage use.
    if (szLanguageVariant[0])
        ZQSNPrintfA(szOut, size_t(nCapacity), "%s %s", szLanguageKey, szLanguageVariant);
    else
        ZQSNPrintfA(szOut, size_t(nCapacity), "%s", szLanguageKey);
}

int VOICEPACKREADER::ReadFile(const char16_t* pName, BYTE** ppData, int* pSize)
{
    ZQASSERT(pPack && pName && ppData && pSize);
    *ppData = nullptr;
    *pSize = 0;
    // Mounted with 0, so the pack's files do not show up in theFileSystem while one of them is
    // read.
    if (!pPack->MountTemporarily(0))
        return 0;
    int nResult = pPack->pArchive->ReadFile(pName, ppData, pSize);
    // Done before the result is looked at, so a failed read closes the archive too. For the
    // current voice this changes nothing.
    pPack->UnmountTemporary();
    if (nResult == ZQFS_OK)
        return 1;
    *ppData = nullptr;
    *pSize = 0;
    return 0;
}

// ---- The configuration -------------------------------------------------------------------

LANGUAGECFG::LANGUAGECFG()
{
    aLanguageFolder[0] = aVoiceFolder[0] = 0;
}

LANGUAGECFG::~LANGUAGECFG()
{
    // Deleting a mounted pack goes through theFileSystem, so that must still exist, or be null, at
    // this point.
    lVoices.Clear(); // which unmounts them
    lLanguages.Clear();
    ZQFree(szLanguageKey);
    ZQFree(szVoiceKey);
    ZQFree(pErrorText);
}

void LANGUAGECFG::SetScreenModeSource(int (*pfnScreenMode)())
{
    pfnScreenModeSource = pfnScreenMode;
}

int LANGUAGECFG::GetScreenMode()
{
    return pfnScreenModeSource ? pfnScreenModeSource() : 0;
}

void LANGUAGECFG::SetError(const char16_t* pText)
{
    // The former message is freed before the new one is copied, so pText must not be the text
    // GetErrorText returned.
    ZQFree(pErrorText);
    pErrorText = WStrDup(pText);
    DebugPrint(u"%s", pText);
}

int LANGUAGECFG::Load()
{
    ChooseFolders();
    // Needed only while the descriptions are read: each pack keeps its own sort codes, and later
    // sorting compares those.
    INDEXER indexer;
    if (theFileSystem)
        indexer.Load("config/charmap.txt", "config/separators.txt", "config/collation.txt");
    ListLanguagePacks(&indexer);
    // Either list being empty ends the start here, before any key is chosen or archive mounted.
    // The message names the program's folder, though the card was searched as well.
    if (!lLanguages.GetCount()) {
        char16_t aError[2 * LANGUAGECFG_FOLDER_CHARS];
        ZQSNPrintfW(aError, 2 * LANGUAGECFG_FOLDER_CHARS, u"no language files were found in %s",
                    aLanguageFolder);
        SetError(aError);
        return 0;
    }
    ListVoicePacks(&indexer);
    if (!lVoices.GetCount()) {
        char16_t aError[2 * LANGUAGECFG_FOLDER_CHARS];
        ZQSNPrintfW(aError, 2 * LANGUAGECFG_FOLDER_CHARS, u"no voice files were found in %s",
                    aVoiceFolder);
        SetError(aError);
        return 0;
    }
    ChooseKeys();
    if (Activate())
        return 1;
    // Keeps a more precise message that Activate has already set.
    if (!pErrorText)
        SetError(u"LoadLanguage failed");
    return 0;
}

// ".\<keylanguagedir>" of "sys.txt", else the registry's "LangDir", else ".\lang"; the
// voice folder likewise.
void LANGUAGECFG::ChooseFolders()
{
    struct FOLDER {
        const char* szIniKey;
        const char16_t* pRegistryName;
        const char16_t* pDefault;
        char16_t* pOut;
    };
    const FOLDER aFolders[] = {
        {"keylanguagedir", u"LangDir", u"lang", aLanguageFolder},
        {"keyvoicedir", u"VoiceDir", u"voice", aVoiceFolder},
    };
    for (const FOLDER& f : aFolders) {
        const char* szIni =
            theSysIni ? theSysIni->GetString(nullptr, f.szIniKey, "interface", 0, 0) : nullptr;
        if (szIni && szIni[0]) {
            // In these wide formats %S takes a narrow text and %s a wide one. An entry "packs"
            // becomes ".\packs".
            ZQSNPrintfW(f.pOut, LANGUAGECFG_FOLDER_CHARS, u".\\%S", szIni);
            continue;
        }
        // The registry value is used as it stands, without the ".\" prefix. An empty one falls
        // through to the default below.
        if (ZQRegGetString(f.pRegistryName, f.pOut, LANGUAGECFG_FOLDER_CHARS - 1) && f.pOut[0])
            continue;
        ZQSNPrintfW(f.pOut, LANGUAGECFG_FOLDER_CHARS, u".\\%s", f.pDefault);
    }
}

void LANGUAGECFG::ListLanguagePacks(const INDEXER* pIndexer)
{
    for (const std::u16string& sFolder : PackFolders(u"lang", aLanguageFolder)) {
        for (const std::u16string& sPath : ListArchives(sFolder.c_str())) {
            LANGUAGEPACK* pPack = new LANGUAGEPACK(sPath.c_str());
            // The description must be read first, since it fills in the key that is then searched
            // for. Packs refused or already listed under that key are deleted at once, as the list
            // has not taken them.
            if (pPack->ReadDescription(pIndexer) && !FindLanguage(pPack->szLanguageKey))
                lLanguages.Add(pPack);
            else
                delete pPack;
        }
    }
}

void LANGUAGECFG::ListVoicePacks(const INDEXER* pIndexer)
{
    for (const std::u16string& sFolder : PackFolders(u"voice", aVoiceFolder)) {
        for (const std::u16string& sPath : ListArchives(sFolder.c_str())) {
            VOICEPACK* pPack = new VOICEPACK(sPath.c_str());
            // Duplicates are judged by voice key alone, so several voices of one language can be
            // listed together.
            if (pPack->ReadDescription(pIndexer) && !FindVoice(pPack->szVoiceKey))
                lVoices.Add(pPack);
            else
                delete pPack;
        }
    }
}

void LANGUAGECFG::ChooseKeys()
{
    m_fCallLangDialog = m_fCallVoiceDialog = 0;
    char aLanguage[LANGUAGECFG_KEY_CHARS] = "", aVoice[LANGUAGECFG_KEY_CHARS] = "";
    bool bVoiceFromLocale = false;
    int nMode = GetScreenMode();
    // The branch is empty because the condition has already written the key. The order of these
    // tests is the order of precedence: "sys.txt", registry, locale on modes 4 and 5, settings
    // row, default.
    if (SysIniKey("keylanguage", aLanguage) || RegistryKey(u"language", aLanguage)) {
    } else if (nMode == 4 || nMode == 5) {
        // With LANG set to "de_DE.UTF-8" the locale is 1031 and the language "german". The voice
        // is then the first with the full key "german", or the default voice.
        CopyKey(aLanguage, LanguageForLocale(GetDeviceLocale()));
        CopyKey(aVoice, VoiceForLanguage(aLanguage));
        bVoiceFromLocale = true;
    } else if (!StateKey(theState ? theState->szLanguageKey : nullptr, aLanguage)) {
        CopyKey(aLanguage, DEFAULT_LANGUAGE_KEY);
        m_fCallLangDialog = 1;
    }
    // Each test fills aVoice when it succeeds and stops the chain. After a choice by locale the
    // whole chain is skipped, so a voice entry in "sys.txt" or the registry does not override it.
    if (!bVoiceFromLocale && !SysIniKey("keyvoice", aVoice) && !RegistryKey(u"voice", aVoice) &&
        !StateKey(theState ? theState->szVoiceKey : nullptr, aVoice)) {
        CopyKey(aVoice, DEFAULT_VOICE_KEY);
        m_fCallVoiceDialog = 1;
    }
    // A key without a pack is still made current here. It raises the question to the user, and
    // Activate later falls back to a pack that exists.
    if (!FindLanguage(aLanguage))
        m_fCallLangDialog = 1;
    if (!FindVoice(aVoice))
        m_fCallVoiceDialog = 1;
    SetKeys(aLanguage, aVoice);
}

// The pack of the current voice key, else of "english_m1_us", else the first (the key
// follows, not stored); null when there is no voice.
VOICEPACK* LANGUAGECFG::ChooseVoicePack()
{
    // A null key finds nothing, so this also works before a voice was ever chosen.
    VOICEPACK* pPack = FindVoice(szVoiceKey);
    if (!pPack) {
        SetVoiceKey(DEFAULT_VOICE_KEY);
        pPack = FindVoice(szVoiceKey);
    }
    if (!pPack && lVoices.GetCount()) {
        // Before the first activation this is the first pack listed, afterwards the first in sort
        // order.
        pPack = lVoices[0];
        SetVoiceKey(pPack->szVoiceKey);
    }
    return pPack;
}

LANGUAGEPACK* LANGUAGECFG::ChooseLanguagePack()
{
    // The same three steps as for the voice. Because the key follows the pack, Activate can load
    // the dictionary by szLanguageKey after a fallback.
    LANGUAGEPACK* pPack = FindLanguage(szLanguageKey);
    if (!pPack) {
        SetLanguageKey(DEFAULT_LANGUAGE_KEY);
        pPack = FindLanguage(szLanguageKey);
    }
    if (!pPack && lLanguages.GetCount()) {
        pPack = lLanguages[0];
        SetLanguageKey(pPack->szLanguageKey);
    }
    return pPack;
}

int LANGUAGECFG::ActivateVoice()
{
    // The current key may already name another voice, so the old one is found by its mount state
    // and not by key.
    for (int i = 0; i < lVoices.GetCount(); i++) {
        if (lVoices[i]->IsMountedForReal())
            lVoices[i]->Unmount();
    }
    // A pack that cannot be opened now (a card taken out since the packs were listed) is
    // dropped, and the next choice is taken.
    for (;;) {
        // The loop ends because each failed round removes one pack. The next round tries the
        // default voice, then whichever is first.
        VOICEPACK* pPack = ChooseVoicePack();
        if (!pPack) {
            SetError(u"Voice directory is empty!");
            return 0;
        }
        // A preview may still hold this pack open, and Mount does not accept a pack that is
        // already open. Mounting again also adds it to theFileSystem.
        pPack->UnmountTemporary();
        pPack->bAddToFileSystem = 1;
        if (pPack->Mount())
            return 1;
        DebugPrint(u"voice pack cannot be opened: %s", pPack->pArchivePath);
        lVoices.RemoveItem(pPack);
        delete pPack;
    }
}

int LANGUAGECFG::Activate()
{
    // When no voice can be mounted, the language packs and the dictionary stay as they were.
    if (!ActivateVoice())
        return 0;
    for (int i = 0; i < lLanguages.GetCount(); i++) {
        if (lLanguages[i]->IsMountedForReal())
            lLanguages[i]->Unmount();
    }
    LANGUAGEPACK* pPack = nullptr;
    for (;;) {
        pPack = ChooseLanguagePack();
        if (!pPack) {
            char16_t aError[2 * LANGUAGECFG_KEY_CHARS];
            ZQSNPrintfW(aError, 2 * LANGUAGECFG_KEY_CHARS, u"language not found: %S",
                        GetLanguageKey());
            SetError(aError);
            return 0;
        }
        pPack->UnmountTemporary();
        pPack->bAddToFileSystem = 1;
        if (pPack->Mount())
            break;
        DebugPrint(u"language pack cannot be opened: %s", pPack->pArchivePath);
        lLanguages.RemoveItem(pPack);
        delete pPack;
    }
    DebugPrint(u"Language \"%S\", voice \"%S\"", szLanguageKey, szVoiceKey);
    // A separate copy of the key activated last: a later SetLanguageKey does not change it until
    // the next activation.
    ZQFree(szLanguageCfgText);
    szLanguageCfgText = StrDup(szLanguageKey);

    // The dictionary outlives a change of language, so texts and replacements of the previous
    // activation go first. The edition's replacements are entered before Load so that they are in
    // place when the texts arrive.
    theDictionary.Clear();
    theDictionary.ClearReplacements();
    if (IsEditionInEffect()) {
        theDictionary.AddReplacement(PRODUCT_NAME, PRODUCT_NAME_EDITION);
        theDictionary.AddReplacement(PRODUCT_WEB_ADDRESS, PRODUCT_WEB_ADDRESS_EDITION);
    }
    // A pack without a dictionary does not fail the activation, it is only logged.
    if (!theDictionary.Load(szLanguageKey))
        DebugPrint(u"no dictionary in the language pack %s", pPack->pArchivePath);
    // The theme files of the day or night display may come with the language.
    if (theState)
        theState->ApplyNightMode();

    // Has to follow the loading of the dictionary, which supplies names for packs that bring none.
    for (int i = 0; i < lLanguages.GetCount(); i++) {
        LANGUAGEPACK* p = lLanguages[i];
        if (!p->pName || !p->pName[0]) {
            ZQFree(p->pName);
            p->pName = WStrDup(theDictionary.Translate(p->szLanguageKey));
        }
    }
    // Changes the positions in both lists, so an index taken before an activation may mean another
    // pack afterwards. The pointers stay good.
    SortPacks();
    return 1;
}

void LANGUAGECFG::SortPacks()
{
    SortByKey(lLanguages);
    SortByKey(lVoices);
}

void LANGUAGECFG::SetLanguageKey(const char* szKey, int bStore)
{
    ZQASSERT(szKey);
    char* szCopy = StrDup(szKey);
    ZQFree(szLanguageKey);
    szLanguageKey = szCopy;
    // Without bStore the choice lasts as long as this object. Fallbacks and defaults rely on that,
    // so they do not replace what the user stored.
    if (!bStore)
        return;
    ZQRegSetStringA(u"language", szKey);
    if (theState)
        theState->SetLanguageKey(szKey);
}

void LANGUAGECFG::SetVoiceKey(const char* szKey, int bStore)
{
    ZQASSERT(szKey);
    char* szCopy = StrDup(szKey);
    ZQFree(szVoiceKey);
    szVoiceKey = szCopy;
    if (!bStore)
        return;
    ZQRegSetStringA(u"voice", szKey);
    if (theState)
        theState->SetVoiceKey(szKey);
}

void LANGUAGECFG::SetKeys(const char* szLanguage, const char* szVoice)
{
    SetLanguageKey(szLanguage);
    SetVoiceKey(szVoice);
}

void LANGUAGECFG::SetDefaultLanguage()
{
    // With no packs listed the current key is left alone. Nothing is mounted here: the choice
    // takes effect with the next Activate.
    if (FindLanguage(DEFAULT_LANGUAGE_KEY))
        SetLanguageKey(DEFAULT_LANGUAGE_KEY);
    else if (lLanguages.GetCount())
        SetLanguageKey(lLanguages[0]->szLanguageKey);
}

void LANGUAGECFG::SetDefaultVoice()
{
    if (FindVoice(DEFAULT_VOICE_KEY))
        SetVoiceKey(DEFAULT_VOICE_KEY);
    else if (lVoices.GetCount())
        SetVoiceKey(lVoices[0]->szVoiceKey);
}

const char* LANGUAGECFG::GetLanguageKey() const
{
    return szLanguageKey ? szLanguageKey : "";
}

const char* LANGUAGECFG::GetVoiceKey() const
{
    return szVoiceKey ? szVoiceKey : "";
}

LANGUAGEPACK* LANGUAGECFG::FindLanguage(const char* szKey) const
{
    // The null test sits in the loop condition, so a null key returns null. Case counts: "English
    // US" does not find "english US".
    for (int i = 0; szKey && i < lLanguages.GetCount(); i++) {
        if (strcmp(lLanguages[i]->szLanguageKey, szKey) == 0)
            return lLanguages[i];
    }
    return nullptr;
}

VOICEPACK* LANGUAGECFG::FindVoice(const char* szKey) const
{
    for (int i = 0; szKey && i < lVoices.GetCount(); i++) {
        if (strcmp(lVoices[i]->szVoiceKey, szKey) == 0)
            return lVoices[i];
    }
    return nullptr;
}

const char16_t* LANGUAGECFG::GetCurrentLanguageName() const
{
    LANGUAGEPACK* pPack = FindLanguage(szLanguageKey);
    // The text belongs to the pack and goes when the pack is deleted or named anew.
    return pPack ? pPack->pName : nullptr;
}

const char16_t* LANGUAGECFG::GetCurrentVoiceText() const
{
    static char16_t aText[2 * LANGUAGECFG_FOLDER_CHARS];
    // Emptied on each call, so the text of a voice that is gone is not returned again.
    aText[0] = 0;
    if (const VOICEPACK* pVoice = GetCurrentVoice())
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], u"%s - %s",
                    pVoice->pLanguageName ? pVoice->pLanguageName : u"",
                    pVoice->pName ? pVoice->pName : u"");
    return aText;
}

const char* LANGUAGECFG::VoiceForLanguage(const char* szLanguage) const
{
    for (int i = 0; szLanguage && i < lVoices.GetCount(); i++) {
        // Two keys of 63 characters, a space and the terminator make exactly 128, the size of this
        // buffer.
        char aFull[2 * LANGUAGECFG_KEY_CHARS];
        lVoices[i]->GetFullLanguageKey(aFull, int(sizeof aFull));
        if (strcmp(aFull, szLanguage) == 0)
            return lVoices[i]->szVoiceKey;
    }
    // The default voice need not be installed. ChooseKeys looks the key up afterwards and asks the
    // user when it is missing.
    return DEFAULT_VOICE_KEY;
}

const char* LANGUAGECFG::LanguageForLocale(DWORD nLcid)
{
    for (const LOCALELANGUAGE& l : aLocaleLanguages) {
        if (l.nLcid == nLcid)
            return l.szKey;
    }
    return DEFAULT_LANGUAGE_KEY;
}

DWORD LANGUAGECFG::LocaleFromName(const char* szLocale)
{
    // "language[_territory][.codeset][@modifier]"
    std::string sName = szLocale ? szLocale : "";
    // "nl_BE.UTF-8" is cut to "nl_BE", then split into "nl" and "BE", which gives 2067. Without a
    // dot or an at sign the whole name is kept.
    sName = sName.substr(0, sName.find_first_of(".@"));
    size_t nUnderscore = sName.find('_');
    std::string sLanguage = sName.substr(0, nUnderscore);
    // Without an underscore the territory is empty, which matches just the rows that accept any.
    std::string sTerritory = nUnderscore == std::string::npos ? "" : sName.substr(nUnderscore + 1);
    for (const LOCALENAME& l : aLocaleNames) {
        if (sLanguage == l.szLanguage && (!l.szTerritory || sTerritory == l.szTerritory))
            return l.nLcid;
    }
    return 1033;
}

DWORD LANGUAGECFG::GetDeviceLocale()
{
    // The first of these that is set decides, as for the C library's messages.
    for (const char* szName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* szValue = getenv(szName);
        // An empty variable counts as unset. One that is set but unknown still decides: LC_ALL "C"
        // gives 1033 even when LANG names German.
        if (szValue && szValue[0])
            return LocaleFromName(szValue);
    }
    return 1033;
}

const char* GetUILanguageKey()
{
    // The pointer is the configuration's own text, good until the language key is next replaced,
    // so callers that keep it need a copy.
    return theLanguageCfg ? theLanguageCfg->GetLanguageKey() : "";
}
