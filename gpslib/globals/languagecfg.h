#pragma once
// The language and voice packs. The interface language and the guidance voice are zip
// archives, each with an "info.ini" (section "INFO") that describes it, found in the
// program's pack folders ("lang", "voice") and on the storage card (whose packs win).
// theLanguageCfg lists them, chooses the current language and voice ("sys.txt", the
// registry, the device's locale, the device settings row, then the defaults), mounts the
// chosen archives into theFileSystem, so that the dictionary, the prompts and the guidance
// tables are read from them, and loads the language's dictionary. It is made by the
// application start (or a tool) and lives until the application's exit. Main thread only:
// theFileSystem's backends change here.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <cstddef>

class INDEXER;
class ZQUNIREAD;
class ZQZIPFS;

enum {
    LANGUAGECFG_KEY_CHARS = 64,     // keys, terminator included; longer keys are cut
    LANGUAGECFG_FOLDER_CHARS = 256, // the pack folders and archive paths
};

// The texts the device firm's edition replaces in every dictionary text: the product's
// name and web address, and what stands for them.
constexpr const char16_t* PRODUCT_NAME = u"Zerv";
constexpr const char16_t* PRODUCT_NAME_EDITION = u"Pemo Map";
constexpr const char16_t* PRODUCT_WEB_ADDRESS = u"www.zerv-navigation.example";
constexpr const char16_t* PRODUCT_WEB_ADDRESS_EDITION = u"www.pemomap.example";

// The built-in choices when nothing else names one.
constexpr const char* DEFAULT_LANGUAGE_KEY = "english US";
constexpr const char* DEFAULT_VOICE_KEY = "english_m1_us";

// One pack's archive and how it is mounted: for real while it is the current pack, or for a
// moment to read a file of a pack that is not (previews in the lists).
class PACKARCHIVE
{
public:
    explicit PACKARCHIVE(const char16_t* pPath);
    virtual ~PACKARCHIVE();
    PACKARCHIVE(const PACKARCHIVE&) = delete;
    PACKARCHIVE& operator=(const PACKARCHIVE&) = delete;

    // Opens the archive and, with bAddToFileSystem, appends it to theFileSystem; 1, or 0
    // when it cannot be opened (nothing changes then).
    int Mount();
    // Takes the archive out of theFileSystem (when it was added), closes and deletes it.
    void Unmount();
    int IsMounted() const { return pArchive != nullptr; }
    int IsMountedForReal() const { return pArchive != nullptr && !fTemporaryZipUsed; }

    char16_t* pArchivePath = nullptr;        // owned; the zip file's full engine name
    ZQZIPFS* pArchive = nullptr;             // owned while mounted
    int bValid = 0;                          // the description was read and accepted
    char szFlag[LANGUAGECFG_KEY_CHARS] = {}; // "flag", handed to the language lists
    int fTemporaryZipUsed = 0;               // mounted only for a moment
    int bAddToFileSystem = 0;                // while mounted, also one of theFileSystem's backends
    DWORD* pSortKey = nullptr;               // owned (ZQMalloc); the display name's collation codes

protected:
    int DoMountTemporarily(int bAdd);
    void DoUnmountTemporary();
};

// One language archive.
class LANGUAGEPACK : public PACKARCHIVE
{
public:
    using PACKARCHIVE::PACKARCHIVE;
    ~LANGUAGEPACK() override;

    // Reads "info.ini"; 1 when the pack is usable (bValid). ParseDescription takes the
    // bytes of an "info.ini" read elsewhere.
    int ReadDescription(const INDEXER* pIndexer);
    int ParseDescription(const void* pInfo, size_t nSize, const INDEXER* pIndexer);
    // Mounts for a moment (always into theFileSystem) unless mounted for real; being mounted
    // for a moment already is fatal. 1 when the pack's files can be read now.
    int MountTemporarily() { return DoMountTemporarily(1); }
    void UnmountTemporary() { DoUnmountTemporary(); }

    char szLanguageKey[LANGUAGECFG_KEY_CHARS] = {}; // "languagekey"
    char16_t* pName = nullptr;                      // owned; "name", shown in lists

private:
    int TakeDescription(ZQUNIREAD* pReader, const INDEXER* pIndexer); // takes the reader
};

class VOICEPACK;

// Reads single files out of one voice pack on demand.
class VOICEPACKREADER
{
public:
    explicit VOICEPACKREADER(VOICEPACK* pPack) : pPack(pPack) {}
    // The whole member (a block as theFileSystem hands out, delete[] by the caller); 1 when
    // it was read, else 0 with nothing owned.
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize);

private:
    VOICEPACK* pPack;
};

// The unit systems a voice speaks: bit n stands for the unit setting n.
enum {
    VOICEUNIT_MILES_YARDS = 1,
    VOICEUNIT_KILOMETRES = 2,
    VOICEUNIT_MILES_FEET = 4,
};

// One voice archive.
class VOICEPACK : public PACKARCHIVE
{
public:
    explicit VOICEPACK(const char16_t* pPath) : PACKARCHIVE(pPath), FileReader(this) {}
    ~VOICEPACK() override;

    // Reads "info.ini"; 1 when the pack is usable (bValid: read, version at most 1, a key).
    int ReadDescription(const INDEXER* pIndexer);
    int ParseDescription(const void* pInfo, size_t nSize, const INDEXER* pIndexer);
    // Mounts for a moment unless mounted for real; being mounted for a moment already is
    // fatal. 1 when the pack's files can be read now.
    int MountTemporarily(int bAdd) { return DoMountTemporarily(bAdd); }
    void UnmountTemporary() { DoUnmountTemporary(); }
    // The language the voice speaks with its variant ("english US"), or alone.
    void GetFullLanguageKey(char* szOut, int nCapacity) const;

    char szVoiceKey[LANGUAGECFG_KEY_CHARS] = {};        // "voicekey"
    char szLanguageKey[LANGUAGECFG_KEY_CHARS] = {};     // "languagekey", without the variant
    char szLanguageVariant[LANGUAGECFG_KEY_CHARS] = {}; // "lang_extention_flag" ("US")
    char szSex[LANGUAGECFG_KEY_CHARS] = {};             // "male" or "female"
    char16_t* pName = nullptr;                          // owned; "name"
    char16_t* pLanguageName = nullptr;                  // owned; "languagename", shown in lists
    DWORD nUnitMask = 0;                                // VOICEUNIT_*
    VOICEPACKREADER FileReader;
    char szTestSound[LANGUAGECFG_KEY_CHARS] = {}; // "testsound": the preview sample

private:
    int TakeDescription(ZQUNIREAD* pReader, const INDEXER* pIndexer); // takes the reader
};

class LANGUAGECFG
{
public:
    LANGUAGECFG();
    ~LANGUAGECFG();
    LANGUAGECFG(const LANGUAGECFG&) = delete;
    LANGUAGECFG& operator=(const LANGUAGECFG&) = delete;

    // Lists the packs, chooses the keys and activates them; 1, or 0 with GetErrorText set.
    int Load();
    // The current voice, then the current language: mounted, the dictionary loaded, the
    // lists named and sorted; 1, or 0 with the error text set.
    int Activate();
    // The voice half alone.
    int ActivateVoice();

    // Replace the current key by a copy; with bStore also into the registry ("language",
    // "voice") and the device settings. A null key is fatal.
    void SetLanguageKey(const char* szKey, int bStore = 0);
    void SetVoiceKey(const char* szKey, int bStore = 0);
    void SetKeys(const char* szLanguage, const char* szVoice);
    // "english US" when that pack exists, else the first pack's key (not stored).
    void SetDefaultLanguage();
    // "english_m1_us" when that voice exists, else the first voice's key (not stored).
    void SetDefaultVoice();
    // The current keys ("" when none was chosen).
    const char* GetLanguageKey() const;
    const char* GetVoiceKey() const;

    // The pack with exactly this key; null for none or a null key.
    LANGUAGEPACK* FindLanguage(const char* szKey) const;
    VOICEPACK* FindVoice(const char* szKey) const;
    VOICEPACK* GetCurrentVoice() const { return FindVoice(szVoiceKey); }
    // The current language pack's name (null when there is none).
    const char16_t* GetCurrentLanguageName() const;
    // "<language name> - <voice name>" of the current voice, in a buffer shared by all
    // callers; "" without a current voice.
    const char16_t* GetCurrentVoiceText() const;
    // The key of the first voice whose full language key is the given one, else
    // "english_m1_us".
    const char* VoiceForLanguage(const char* szLanguageKey) const;
    // The language key of a device locale (LCID); "english US" for any other.
    static const char* LanguageForLocale(DWORD nLcid);
    // The device's locale from the POSIX locale settings (LC_ALL, LC_MESSAGES, LANG);
    // 1033 when none names a known language.
    static DWORD GetDeviceLocale();
    static DWORD LocaleFromName(const char* szLocale);

    const char16_t* GetErrorText() const { return pErrorText ? pErrorText : u""; }
    const char16_t* GetLanguageFolder() const { return aLanguageFolder; }
    const char16_t* GetVoiceFolder() const { return aVoiceFolder; }

    listof<LANGUAGEPACK> lLanguages; // owned; sorted by name after activation
    listof<VOICEPACK> lVoices;       // owned; sorted by language name after activation
    int m_fCallLangDialog = 0;       // the user is to be asked for the language
    int m_fCallVoiceDialog = 0;      // the user is to be asked for the voice

    // The application's screen mode (3, 4 and 5 are the device firm's models); the start
    // registers its answer, tests their own. Null: a desktop screen (0).
    static void SetScreenModeSource(int (*pfnScreenMode)());
    static int GetScreenMode();

private:
    void SetError(const char16_t* pText);
    void ChooseFolders();
    void ListLanguagePacks(const INDEXER* pIndexer);
    void ListVoicePacks(const INDEXER* pIndexer);
    void ChooseKeys();
    LANGUAGEPACK* ChooseLanguagePack();
    VOICEPACK* ChooseVoicePack();
    void SortPacks();

    char* szLanguageKey = nullptr; // owned (ZQMalloc)
    char* szVoiceKey = nullptr;    // owned (ZQMalloc)
    char16_t aLanguageFolder[LANGUAGECFG_FOLDER_CHARS];
    char16_t aVoiceFolder[LANGUAGECFG_FOLDER_CHARS];
    char16_t* pErrorText = nullptr; // owned; the first failure's message
};

extern LANGUAGECFG* theLanguageCfg;
// The interface language key, "" while there is no language configuration.
const char* GetUILanguageKey();
