#pragma once
// ZQINIREAD: reads, queries and writes the engine's .ini files ("sys.txt", the machine
// profile, the key map, sprite and font descriptions, ...) as 8-bit text. A file is read
// whole through theFileSystem and parsed into groups (one per section name), their
// sections (one per occurrence, by index), keys and typed values. The reader owns
// everything it parsed; texts it hands out live as long as the reader (wide copies only
// until the next wide request on the same value). One thread at a time. A file that cannot
// be read gives 0; malformed lines are skipped or read as the integer 0; an unknown flag
// warns once and reads as 0. Save writes the whole file or nothing.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdio>

// Value kinds.
enum {
    INIVAL_NONE = 0,
    INIVAL_INT = 1,       // hexadecimal, colour, decimal, character and flag values
    INIVAL_TEXT = 3,      // narrow text owned by the value
    INIVAL_FIXED = 4,     // a 16.16 number, held as that value divided by 65536
    INIVAL_REFERENCE = 5, // stored by program code; read by the integer and pointer getters
};

#pragma pack(push, 1)
struct ZQINIVALUE {
    BYTE nIndex; // position in its key's comma-separated list
    BYTE nKind;  // INIVAL_*
    union {
        int32_t nValue;   // INIVAL_INT, INIVAL_REFERENCE
        char* szText;     // INIVAL_TEXT (engine memory, owned)
        double dValue;    // INIVAL_FIXED
        void* pReference; // INIVAL_REFERENCE stored as a pointer
    };
    char16_t* pWide; // wide copy of szText made by GetWString (engine memory, owned), or null

    int GetInt(int nDefault) const;
    const char* GetString(const char* szDefault) const;
    const char16_t* GetWString(const char16_t* pDefault);
    void* GetPointer(void* pDefault) const;
    void* GetReference(void* pDefault) const;
};
#pragma pack(pop)

// The getters of keys and values are called on a key or value that exists; the reader's
// getters take care of missing ones.
class ZQINIKEY
{
public:
    explicit ZQINIKEY(const char* szName) : szName(szName) {}
    ~ZQINIKEY(); // frees the values' texts
    ZQINIKEY(const ZQINIKEY&) = delete;
    ZQINIKEY& operator=(const ZQINIKEY&) = delete;

    // The value with that stored index byte, or null.
    ZQINIVALUE* GetValue(int nValueIndex) const;
    // By position in the value list; a position beyond it gives the default.
    int GetInt(int nDefault, int nPosition) const;
    const char* GetString(const char* szDefault, int nPosition) const;
    const char16_t* GetWString(const char16_t* pDefault, int nPosition);
    void* GetPointer(void* pDefault, int nPosition) const;
    void* GetReference(void* pDefault, int nPosition) const;

    const char* szName;              // pooled by the reader
    valuelistof<ZQINIVALUE> lValues; // in order of creation
};

class ZQINISECTION
{
public:
    explicit ZQINISECTION(int nIndex) : nIndex(nIndex) {}

    ZQINIKEY* GetKey(const char* szKeyName) const; // ignoring case
    ZQINIVALUE* GetValue(const char* szKeyName, int nValueIndex) const;
    // Takes the value and its text: appended unless the key already holds a value with the
    // same index byte, in which case the new one is dropped (and its text freed).
    void SetValue(const char* szKeyName, const ZQINIVALUE& value, valuelistof<char*>& lNamePool);
    ZQINIKEY* EnterKey(const char* szKeyName, valuelistof<char*>& lNamePool);
    void Clear() { lKeys.Clear(); }

    int nIndex;             // 0 for the first occurrence of its group, then 1, 2, ...
    listof<ZQINIKEY> lKeys; // owned, in order of creation
};

class ZQINIGROUP
{
public:
    explicit ZQINIGROUP(const char* szName) : szName(szName) {}

    ZQINISECTION* GetSection(int nSection) const;
    ZQINIKEY* GetKey(int nSection, const char* szKeyName) const;
    ZQINIVALUE* GetValue(int nSection, const char* szKeyName, int nValueIndex) const;

    const char* szName;             // pooled; null for the unnamed group
    listof<ZQINISECTION> lSections; // owned, in order of creation
};

// A flag name and its value. Callers' tables end with a record whose name is null; a hash
// of 0xFFFFFFFF is computed when the table is set.
struct ZQINIFLAG {
    const char* szName;
    DWORD nValue;
    DWORD nHash;
};

class ZQINIREAD
{
public:
    ZQINIREAD() = default;
    ~ZQINIREAD();
    ZQINIREAD(const ZQINIREAD&) = delete;
    ZQINIREAD& operator=(const ZQINIREAD&) = delete;

    // Reads the file through theFileSystem and parses it (adding to what is there); 1, or 0
    // when it cannot be read. The name is kept for Save.
    int Load(const char16_t* _pFileName);
    int LoadA(const char* szFileName); // 8-bit name
    int Parse(const char* szText);
    // Writes every group, section, key and value back to the loaded file's name; 1 when the
    // whole file was written, 0 when it could not be (the old file stays as it was).
    int Save();

    int RegisterFlag(const char* pName, DWORD nValue);
    void SetFlagTable(ZQINIFLAG* pTable);
    DWORD FlagValue(const char* pBuf);

    ZQINIGROUP* FindGroup(const char* szGroupName) const; // null finds the unnamed group
    ZQINISECTION* GetSection(const char* szGroupName, int nSection) const;
    ZQINIKEY* GetKey(const char* szGroupName, int nSection, const char* szKeyName) const;
    ZQINIVALUE* GetValue(const char* szGroupName, int nSection, const char* szKeyName,
                         int nValueIndex) const;
    int HasValue(const char* szKeyName, const char* szGroupName, int nSection,
                 int nValueIndex) const;
    // Typed getters: default first, then key, group, section index, value index.
    int GetInt(int nDefault, const char* szKeyName, const char* szGroupName, int nSection,
               int nValueIndex) const;
    const char* GetString(const char* szDefault, const char* szKeyName, const char* szGroupName,
                          int nSection, int nValueIndex) const;
    const char16_t* GetWString(const char16_t* pDefault, const char* szKeyName,
                               const char* szGroupName, int nSection, int nValueIndex);
    void* GetPointer(void* pDefault, const char* szKeyName, const char* szGroupName, int nSection,
                     int nValueIndex) const;
    void* GetReference(void* pDefault, const char* szKeyName, const char* szGroupName, int nSection,
                       int nValueIndex) const;
    // Creates the group and the section when missing; a null key name stops there. Takes
    // the value and its text (see ZQINISECTION::SetValue).
    void SetValue(const char* szGroupName, int nSection, const char* szKeyName,
                  const ZQINIVALUE& value);

    // Callbacks of the shared grammar (zqinigrammar.h).
    int ChooseSection(const char* szGroup, const char* szKey);
    void StoreInt(const char* szGroup, int nSection, const char* szKey, int nIndex, int32_t n);
    void StoreFixed(const char* szGroup, int nSection, const char* szKey, int nIndex,
                    int32_t nFixed);
    void StoreText(const char* szGroup, int nSection, const char* szKey, int nIndex,
                   const char* szText);
    void EnterKey(const char* szGroup, int nSection, const char* szKey);
    DWORD FlagValue(const char* pName, int nLine) { return (void)nLine, FlagValue(pName); }
    int32_t CharValue(char c) const { return int32_t(static_cast<signed char>(c)); }
    int32_t StrToFixed(const char* szText) const;

    static int nSaveRetryDelay; // ms between the attempts to open the file for saving

    listof<ZQINIGROUP> lGroups;      // owned, in order of creation
    valuelistof<ZQINIFLAG> lFlags;   // registered flags; names owned (engine memory)
    ZQINIFLAG* pFlagTable = nullptr; // the caller's, or null
    valuelistof<char*> lNamePool;    // every group and key name once; owned
    char16_t* pFileName = nullptr;   // as given to Load (engine memory), for Save

private:
    ZQINISECTION* MakeSection(const char* szGroupName, int nSection);
    bool WriteTo(FILE* pFile) const;
};
