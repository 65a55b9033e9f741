#pragma once
// ZQUNIREAD: reads files of the engine's .ini syntax into 16-bit characters, so that
// names and texts in any script survive (the language dictionary, keyboard tables). The
// reader owns everything it parsed; texts it hands out live as long as the reader. One
// thread at a time. Files that cannot be read give 0; malformed lines are skipped or read
// as the integer 0; unknown flags warn once and read as 0. There is no writer.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <string>
#include <unordered_map>

// Value kinds.
enum {
    UNIVAL_NONE = 0,
    UNIVAL_INT = 1,       // hexadecimal, colour, decimal, character and flag values
    UNIVAL_TEXT = 3,      // wide text owned by the value
    UNIVAL_FIXED = 4,     // 16.16 value divided by 65536
    UNIVAL_REFERENCE = 5, // stored by program code, read by the integer getter
};

#pragma pack(push, 1)
struct ZQUNIVALUE {
    BYTE nIndex; // position in the key's comma-separated list
    BYTE nKind;
    union {
        int32_t nValue;
        char16_t* pText;
        double dValue;
    };

    int GetInt(int nDefault) const;
    const char16_t* GetString(const char16_t* pDefault) const;
};
#pragma pack(pop)

class ZQUNIKEY
{
public:
    explicit ZQUNIKEY(const char16_t* pName) : pName(pName) {}
    ~ZQUNIKEY();

    ZQUNIVALUE* GetValue(int nIndex) const;
    int GetInt(int nDefault, int nPosition) const;
    const char16_t* GetString(const char16_t* pDefault, int nPosition) const;

    const char16_t* pName;           // pooled by the reader
    valuelistof<ZQUNIVALUE> lValues; // in order of creation; texts owned
};

// Every group and key name of a reader once (owned), with an index by text.
struct ZQUNINAMEPOOL {
    ZQUNINAMEPOOL() = default;
    ~ZQUNINAMEPOOL();
    ZQUNINAMEPOOL(const ZQUNINAMEPOOL&) = delete;
    ZQUNINAMEPOOL& operator=(const ZQUNINAMEPOOL&) = delete;
    // The pooled copy of the name (null for null): equal names share one copy.
    const char16_t* Pool(const char16_t* pName);

    valuelistof<char16_t*> lNames;
    std::unordered_map<std::u16string, char16_t*> mIndex;
};

class ZQUNISECTION
{
public:
    explicit ZQUNISECTION(int nIndex) : nIndex(nIndex) {}

    ZQUNIKEY* GetKey(const char16_t* pKeyName) const;
    ZQUNIVALUE* GetValue(const char16_t* pKeyName, int nValueIndex) const;
    // Takes the value (and its text); a value of the same index is replaced.
    void SetValue(const char16_t* pKeyName, const ZQUNIVALUE& value, ZQUNINAMEPOOL& names,
                  int bCaseSensitive);
    ZQUNIKEY* EnterKey(const char16_t* pKeyName, ZQUNINAMEPOOL& names, int bCaseSensitive);
    void Clear()
    {
        lKeys.Clear();
        mFirstFolded.clear();
        mFirstExact.clear();
    }

    int nIndex;             // 0 for the first occurrence of the group, then 1, 2, ...
    listof<ZQUNIKEY> lKeys; // owned, in order of creation

private:
    // The first key of each name, ignoring case and exact, so that a dictionary of
    // thousands of keys loads in linear time; lKeys keeps the order.
    std::unordered_map<std::u16string, ZQUNIKEY*> mFirstFolded;
    std::unordered_map<std::u16string, ZQUNIKEY*> mFirstExact;
};

class ZQUNIGROUP
{
public:
    explicit ZQUNIGROUP(const char16_t* pName) : pName(pName) {}

    ZQUNISECTION* GetSection(int nIndex) const;
    ZQUNIKEY* GetKey(int nSection, const char16_t* pKeyName) const;
    ZQUNIVALUE* GetValue(int nSection, const char16_t* pKeyName, int nValueIndex) const;

    const char16_t* pName;          // pooled; null for the unnamed group
    listof<ZQUNISECTION> lSections; // owned, in order of creation
};

struct ZQUNIFLAG {
    char16_t* pName; // own copy
    DWORD nValue;
    DWORD nHash;
    ~ZQUNIFLAG();
};

class ZQUNIREAD
{
public:
    ZQUNIREAD() = default;
    ~ZQUNIREAD();
    ZQUNIREAD(const ZQUNIREAD&) = delete;
    ZQUNIREAD& operator=(const ZQUNIREAD&) = delete;

    // Reads the file through theFileSystem and parses it; 0 when it cannot be read.
    int Load(const char* pFileName);
    // Parses the bytes of a file (UTF-16 with its mark, UTF-8 with its mark, or 8-bit text)
    // into the reader, adding to what is there.
    int Parse(const void* pData, size_t nSize);

    int RegisterFlag(const char16_t* pName, DWORD nValue);
    DWORD FlagValue(const char16_t* pName, int nLine);

    ZQUNIGROUP* FindGroup(const char16_t* pGroupName) const;
    ZQUNISECTION* GetSection(const char16_t* pGroupName, int nSection) const;
    ZQUNIKEY* GetKey(const char16_t* pGroupName, int nSection, const char16_t* pKeyName) const;
    ZQUNIVALUE* GetValue(const char16_t* pGroupName, int nSection, const char16_t* pKeyName,
                         int nValueIndex) const;
    int HasValue(const char16_t* pKeyName, const char16_t* pGroupName, int nSection,
                 int nValueIndex) const;
    int GetInt(int nDefault, const char16_t* pKeyName, const char16_t* pGroupName, int nSection,
               int nValueIndex) const;
    const char16_t* GetString(const char16_t* pDefault, const char16_t* pKeyName,
                              const char16_t* pGroupName, int nSection, int nValueIndex) const;
    // Takes the value (and its text); creates the group and section when missing.
    void SetValue(const char16_t* pGroupName, int nSection, const char16_t* pKeyName,
                  const ZQUNIVALUE& value);

    // The grammar's callbacks.
    int ChooseSection(const char16_t* pGroup, const char16_t* pKey);
    void StoreInt(const char16_t* pGroup, int nSection, const char16_t* pKey, int nIndex,
                  int32_t n);
    void StoreFixed(const char16_t* pGroup, int nSection, const char16_t* pKey, int nIndex,
                    int32_t nFixed);
    void StoreText(const char16_t* pGroup, int nSection, const char16_t* pKey, int nIndex,
                   const char16_t* pText);
    void EnterKey(const char16_t* pGroup, int nSection, const char16_t* pKey);
    int32_t CharValue(char16_t c) const { return c; }
    int32_t StrToFixed(const char16_t* pText) const;

    listof<ZQUNIGROUP> lGroups; // owned, in order of creation
    listof<ZQUNIFLAG> lFlags;   // registered flags, owned
    ZQUNINAMEPOOL lNamePool;    // every group and key name once
    int bCaseSensitive = 0;     // 1: group names (and keys while storing) compare exactly

private:
    ZQUNISECTION* MakeSection(const char16_t* pGroupName, int nSection);
};

// Caseless comparison of the readers' names: folds ASCII and Latin-1 letters.
int ZQUniCompareNoCase(const char16_t* a, const char16_t* b);
