/*
 * Turns a settings text in one of several encodings into a tree of groups, numbered sections, keys
 * and indexed values, and answers lookups in it. Load reads the file and hands it to Parse, which
 * decodes it to UTF-16 and runs the grammar with the reader as its receiver. The Store methods
 * build the tree through SetValue and MakeSection, creating what is missing. Group and key names
 * are pointers into the reader's name pool, while a text value is a block owned by its key.
 * Lookups create nothing and answer null or the caller's default when a step fails.
 */
#include "lumora/base/tools/zqunireader.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqinigrammar.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstring>

namespace
{

// Limits of the Unicode syntax; the flag warning is built in 256 characters.
const ZQINILIMITS UNI_LIMITS = {4095, 127, 2047, 219, true};

// Covers A to Z and the Latin-1 capitals, whose small letters lie 0x20 higher. 0xD7 is the
// multiplication sign and has no small form. Characters outside these ranges compare exactly.
char16_t FoldCase(char16_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char16_t(c + 0x20);
    return c;
}

// Null names match only null names.
bool NamesMatch(const char16_t* a, const char16_t* b, bool bExact)
{
    if (!a || !b)
        return a == b;
    return (bExact ? ZQStrCmpW(a, b) : ZQUniCompareNoCase(a, b)) == 0;
}

// Multiplies by 13 and adds each character, wrapping at 32 bits: "AB" gives 65 * 13 + 66 = 911.
// Case counts, as "ab" gives 1359.
DWORD FlagHash(const char16_t* p)
{
    DWORD h = 0;
    for (; *p; p++)
        h = h * 13 + *p;
    return h;
}

// The name as the caseless comparison sees it.
std::u16string Folded(const char16_t* pName)
{
    // Must use the same folding as ZQUniCompareNoCase, or the key index and the direct comparison
    // would disagree about which names are equal.
    std::u16string s;
    for (; *pName; pName++)
        s += FoldCase(*pName);
    return s;
}

// Only a text value owns memory. Resetting the kind makes a second call on the same value
// harmless.
void FreeValue(ZQUNIVALUE& v)
{
    if (v.nKind == UNIVAL_TEXT)
        ZQFree(v.pText);
    v.nKind = UNIVAL_NONE;
}

// ---- Encodings: every file becomes one zero-terminated UTF-16 text ----------------------

char16_t* DecodeUtf16(const BYTE* p, size_t nSize, bool bBigEndian)
{
    // An odd last byte is dropped.
    size_t n = nSize / 2;
    char16_t* pText = static_cast<char16_t*>(ZQMalloc((n + 1) * sizeof(char16_t)));
    if (!pText)
        return nullptr;
    // Building each character from its two bytes works for either byte order of the machine and
    // needs no alignment of p.
    for (size_t i = 0; i < n; i++)
        pText[i] = bBigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1])
                              : char16_t(p[2 * i + 1] << 8 | p[2 * i]);
    pText[n] = 0;
    return pText;
}

// One UTF-8 sequence at p (at most nLeft bytes); malformed input gives U+FFFD for a byte.
DWORD DecodeUtf8Char(const BYTE* p, size_t nLeft, size_t* pUsed)
{
    BYTE b = p[0];
    *pUsed = 1;
    if (b < 0x80)
        return b;
    // Number of bytes that follow the first one, or -1 when b cannot start a sequence: a stray
    // continuation byte, 0xC0, 0xC1, or 0xF5 and above.
    int nFollow = b >= 0xF5 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    if (nFollow < 0 || size_t(nFollow) >= nLeft)
        return 0xFFFD;
    // The mask leaves the payload bits of the first byte. For E2 82 AC it keeps 2; the two
    // following bytes add six bits each, giving 0x82 and then 0x20AC.
    DWORD c = b & (0x3F >> nFollow);
    for (int k = 1; k <= nFollow; k++) {
        // *pUsed is still 1 here, so only the first byte is consumed and decoding resumes at the
        // next one.
        if ((p[k] & 0xC0) != 0x80)
            return 0xFFFD;
        c = c << 6 | (p[k] & 0x3F);
    }
    // Smallest value that needs each length. E0 80 80 decodes to 0, below 0x800, and is refused as
    // overlong; surrogate values and those above 0x10FFFF are refused too.
    static const DWORD aMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (c < aMinimum[nFollow] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    *pUsed = size_t(nFollow) + 1;
    return c;
}

char16_t* DecodeUtf8(const BYTE* p, size_t nSize)
{
    // Two characters per byte is a generous upper bound: even a four-byte sequence yields only
    // two.
    char16_t* pText = static_cast<char16_t*>(ZQMalloc((2 * nSize + 1) * sizeof(char16_t)));
    if (!pText)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < nSize;) {
        size_t nUsed;
        DWORD c = DecodeUtf8Char(p + i, nSize - i, &nUsed);
        i += nUsed;
        if (c >= 0x10000) {
            // Values above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, which gives
            // 0xD83D and 0xDE00.
            pText[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            pText[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            pText[n++] = char16_t(c);
        }
    }
    pText[n] = 0;
    return pText;
}

char16_t* DecodeBytes(const BYTE* p, size_t nSize)
{
    char16_t* pText = static_cast<char16_t*>(ZQMalloc((nSize + 1) * sizeof(char16_t)));
    if (!pText)
        return nullptr;
    for (size_t i = 0; i < nSize; i++)
        pText[i] = p[i];
    pText[nSize] = 0;
    return pText;
}

// Picks the decoder by the byte order mark and leaves the mark out of the text. Data without a
// recognised mark is taken one byte per character, so UTF-8 without a mark is not decoded as such.
char16_t* DecodeFile(const BYTE* p, size_t nSize)
{
    if (nSize >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return DecodeUtf16(p + 2, nSize - 2, false);
    if (nSize >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return DecodeUtf16(p + 2, nSize - 2, true);
    // The UTF-8 mark counts only when a '[' follows directly; otherwise its three bytes stay in
    // the text as characters.
    if (nSize >= 4 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF && p[3] == '[')
        return DecodeUtf8(p + 3, nSize - 3);
    return DecodeBytes(p, nSize);
}

} // namespace

int ZQUniCompareNoCase(const char16_t* a, const char16_t* b)
{
    for (;; a++, b++) {
        char16_t ca = FoldCase(*a), cb = FoldCase(*b);
        // When the characters are equal, testing one for zero covers the end of both names.
        if (ca != cb || !ca)
            return int(ca) - int(cb);
    }
}

// ---- Values and keys ---------------------------------------------------------------------

int ZQUNIVALUE::GetInt(int nDefault) const
{
    // A fixed-point or text value answers the default here; nothing is converted.
    return nKind == UNIVAL_INT || nKind == UNIVAL_REFERENCE ? nValue : nDefault;
}

const char16_t* ZQUNIVALUE::GetString(const char16_t* pDefault) const
{
    return nKind == UNIVAL_TEXT ? pText : pDefault;
}

ZQUNIKEY::~ZQUNIKEY()
{
    for (int i = 0; i < lValues.GetCount(); i++)
        FreeValue(lValues[i]);
}

// Searches by the value's own index, whereas GetInt and GetString take a position in the list. A
// key whose only value has index 3 answers it at position 0.
ZQUNIVALUE* ZQUNIKEY::GetValue(int nIndex) const
{
    for (int i = 0; i < lValues.GetCount(); i++)
        if (lValues[i].nIndex == nIndex)
            return lValues.Get(i);
    return nullptr;
}

int ZQUNIKEY::GetInt(int nDefault, int nPosition) const
{
    if (nPosition < 0 || nPosition >= lValues.GetCount())
        return nDefault;
    return lValues[nPosition].GetInt(nDefault);
}

const char16_t* ZQUNIKEY::GetString(const char16_t* pDefault, int nPosition) const
{
    if (nPosition < 0 || nPosition >= lValues.GetCount())
        return pDefault;
    return lValues[nPosition].GetString(pDefault);
}

ZQUNIFLAG::~ZQUNIFLAG()
{
    ZQFree(pName);
}

// ---- Sections and groups -----------------------------------------------------------------

ZQUNINAMEPOOL::~ZQUNINAMEPOOL()
{
    for (int i = 0; i < lNames.GetCount(); i++)
        ZQFree(lNames[i]);
}

// Equal names, case included, share one copy, which stays valid until the pool is destroyed.
// Callers must not free it.
const char16_t* ZQUNINAMEPOOL::Pool(const char16_t* pName)
{
    if (!pName)
        return nullptr;
    std::u16string sName(pName);
    auto it = mIndex.find(sName);
    if (it != mIndex.end())
        return it->second;
    char16_t* pCopy = WStrDup(pName);
    ZQASSERT(pCopy);
    lNames.Add(pCopy);
    mIndex.emplace(std::move(sName), pCopy);
    return pCopy;
}

ZQUNIKEY* ZQUNISECTION::GetKey(const char16_t* pKeyName) const
{
    // The indexes hold no null names, so a null name is looked for in the list itself.
    if (!pKeyName) {
        for (int i = 0; i < lKeys.GetCount(); i++)
            if (NamesMatch(lKeys[i]->pName, pKeyName, false))
                return lKeys[i];
        return nullptr;
    }
    // Lookup ignores case even when keys were entered case-sensitively: with both "Size" and
    // "SIZE" present, the one entered first is found.
    auto it = mFirstFolded.find(Folded(pKeyName));
    return it == mFirstFolded.end() ? nullptr : it->second;
}

ZQUNIVALUE* ZQUNISECTION::GetValue(const char16_t* pKeyName, int nValueIndex) const
{
    ZQUNIKEY* pKey = GetKey(pKeyName);
    return pKey ? pKey->GetValue(nValueIndex) : nullptr;
}

// Returns the existing key or appends a new one. Only here does bCaseSensitive decide whether
// names differing in case are one key or two.
ZQUNIKEY* ZQUNISECTION::EnterKey(const char16_t* pKeyName, ZQUNINAMEPOOL& names, int bCaseSensitive)
{
    if (!pKeyName) {
        for (int i = 0; i < lKeys.GetCount(); i++)
            if (NamesMatch(lKeys[i]->pName, pKeyName, bCaseSensitive != 0))
                return lKeys[i];
    } else {
        const auto& mIndex = bCaseSensitive ? mFirstExact : mFirstFolded;
        auto it = mIndex.find(bCaseSensitive ? std::u16string(pKeyName) : Folded(pKeyName));
        if (it != mIndex.end())
            return it->second;
    }
    ZQUNIKEY* pKey = new ZQUNIKEY(names.Pool(pKeyName));
    ZQASSERT(pKey);
    lKeys.Add(pKey);
    if (pKeyName) {
        mFirstFolded.emplace(Folded(pKeyName), pKey); // an earlier key of the name stays first
        mFirstExact.emplace(std::u16string(pKeyName), pKey);
    }
    return pKey;
}

// Takes over the value's text. A value with the same index is replaced, so its old text must be
// freed before it is overwritten.
void ZQUNISECTION::SetValue(const char16_t* pKeyName, const ZQUNIVALUE& value, ZQUNINAMEPOOL& names,
                            int bCaseSensitive)
{
    ZQUNIKEY* pKey = EnterKey(pKeyName, names, bCaseSensitive);
    ZQUNIVALUE* pOld = pKey->GetValue(value.nIndex);
    if (pOld) {
        FreeValue(*pOld);
        *pOld = value;
    } else {
        pKey->lValues.Add(value);
    }
}

ZQUNISECTION* ZQUNIGROUP::GetSection(int nIndex) const
{
    // Compares the section's number, not its place in the list, so numbers may have gaps and come
    // in any order.
    for (int i = 0; i < lSections.GetCount(); i++)
        if (lSections[i]->nIndex == nIndex)
            return lSections[i];
    return nullptr;
}

ZQUNIKEY* ZQUNIGROUP::GetKey(int nSection, const char16_t* pKeyName) const
{
    ZQUNISECTION* pSection = GetSection(nSection);
    return pSection ? pSection->GetKey(pKeyName) : nullptr;
}

ZQUNIVALUE* ZQUNIGROUP::GetValue(int nSection, const char16_t* pKeyName, int nValueIndex) const
{
    ZQUNISECTION* pSection = GetSection(nSection);
    return pSection ? pSection->GetValue(pKeyName, nValueIndex) : nullptr;
}

// ---- The reader --------------------------------------------------------------------------

ZQUNIREAD::~ZQUNIREAD()
{
    // Groups and keys point into lNamePool, which as a member is destroyed only after this body
    // has run.
    lGroups.Clear();
    lFlags.Clear();
}

int ZQUNIREAD::Parse(const void* pData, size_t nSize)
{
    char16_t* pText = DecodeFile(static_cast<const BYTE*>(pData), nSize);
    ZQASSERT(pText);
    ZQINIGRAMMAR<char16_t, ZQUNIREAD> grammar(*this, UNI_LIMITS);
    bool bParsed = grammar.Parse(pText);
    // Freed before the result is checked, so a failed parse does not hold on to it. Whatever
    // outlives Parse must therefore be a copy, as StoreText and the name pool make.
    ZQFree(pText);
    ZQASSERT(bParsed);
    return 1;
}

int ZQUNIREAD::RegisterFlag(const char16_t* pName, DWORD nValue)
{
    ZQASSERT(pName);
    ZQUNIFLAG* pFlag = new ZQUNIFLAG{WStrDup(pName), nValue, FlagHash(pName)};
    ZQASSERT(pFlag && pFlag->pName);
    return lFlags.Add(pFlag);
}

DWORD ZQUNIREAD::FlagValue(const char16_t* pBuf, int nLine)
{
    ZQASSERT(pBuf);
    DWORD nHash = FlagHash(pBuf);
    // The first registered match wins, so registering a name again does not change its value.
    for (int i = 0; i < lFlags.GetCount(); i++)
        if (lFlags[i]->nHash == nHash)
            return lFlags[i]->nValue;
    // The warning is built in 256 characters; names are cut at 219.
    char16_t aName[220];
    ZQStrCpyNW(aName, sizeof(aName) / sizeof(aName[0]), pBuf);
    // The longest case fits exactly: 24 fixed characters before the number, 219 of name, 11 for
    // the number, the full stop and the terminator make 256.
    char16_t aText[256];
    ZQSNPrintfW(aText, 256, u"Flag '%s' unknown in line %d.", aName, nLine);
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, aText, u"");
    // Registering the unknown name with value 0 makes later uses find it, so the warning comes
    // once per name.
    RegisterFlag(pBuf, 0);
    return 0;
}

// Group names follow bCaseSensitive, unlike key lookup, which ignores case in either mode. A null
// name finds only a group without a name.
ZQUNIGROUP* ZQUNIREAD::FindGroup(const char16_t* pGroupName) const
{
    for (int i = 0; i < lGroups.GetCount(); i++)
        if (NamesMatch(lGroups[i]->pName, pGroupName, bCaseSensitive != 0))
            return lGroups[i];
    return nullptr;
}

ZQUNISECTION* ZQUNIREAD::GetSection(const char16_t* pGroupName, int nSection) const
{
    ZQUNIGROUP* pGroup = FindGroup(pGroupName);
    return pGroup ? pGroup->GetSection(nSection) : nullptr;
}

ZQUNIKEY* ZQUNIREAD::GetKey(const char16_t* pGroupName, int nSection,
                            const char16_t* pKeyName) const
{
    ZQUNISECTION* pSection = GetSection(pGroupName, nSection);
    return pSection ? pSection->GetKey(pKeyName) : nullptr;
}

ZQUNIVALUE* ZQUNIREAD::GetValue(const char16_t* pGroupName, int nSection, const char16_t* pKeyName,
                                int nValueIndex) const
{
    ZQUNISECTION* pSection = GetSection(pGroupName, nSection);
    return pSection ? pSection->GetValue(pKeyName, nValueIndex) : nullptr;
}

// The key name comes before the group name here and in GetInt and GetString, the reverse of
// GetValue. Both have the same type, so the compiler does not notice a swap.
int ZQUNIREAD::HasValue(const char16_t* pKeyName, const char16_t* pGroupName, int nSection,
                        int nValueIndex) const
{
    return GetValue(pGroupName, nSection, pKeyName, nValueIndex) != nullptr;
}

int ZQUNIREAD::GetInt(int nDefault, const char16_t* pKeyName, const char16_t* pGroupName,
                      int nSection, int nValueIndex) const
{
    ZQUNIVALUE* pValue = GetValue(pGroupName, nSection, pKeyName, nValueIndex);
    // The default covers both a missing value and one of another kind.
    return pValue ? pValue->GetInt(nDefault) : nDefault;
}

const char16_t* ZQUNIREAD::GetString(const char16_t* pDefault, const char16_t* pKeyName,
                                     const char16_t* pGroupName, int nSection,
                                     int nValueIndex) const
{
    ZQUNIVALUE* pValue = GetValue(pGroupName, nSection, pKeyName, nValueIndex);
    return pValue ? pValue->GetString(pDefault) : pDefault;
}

ZQUNISECTION* ZQUNIREAD::MakeSection(const char16_t* pGroupName, int nSection)
{
    ZQUNIGROUP* pGroup = FindGroup(pGroupName);
    if (!pGroup) {
        pGroup = new ZQUNIGROUP(lNamePool.Pool(pGroupName));
        ZQASSERT(pGroup);
        lGroups.Add(pGroup);
    }
    ZQUNISECTION* pSection = pGroup->GetSection(nSection);
    if (!pSection) {
        pSection = new ZQUNISECTION(nSection);
        ZQASSERT(pSection);
        pGroup->lSections.Add(pSection);
    }
    return pSection;
}

void ZQUNIREAD::SetValue(const char16_t* pGroupName, int nSection, const char16_t* pKeyName,
                         const ZQUNIVALUE& value)
{
    ZQUNISECTION* pSection = MakeSection(pGroupName, nSection);
    if (!pKeyName) {
        // A value without a key name is not stored, but its text was handed over and must be freed
        // here. The copy is needed because the parameter is const. The section made above stays.
        ZQUNIVALUE dropped = value;
        FreeValue(dropped);
        return;
    }
    pSection->SetValue(pKeyName, value, lNamePool, bCaseSensitive);
}

// The first section of the group that has no value 0 for this key (keys compared without
// case), so each repetition of a key opens the next section.
int ZQUNIREAD::ChooseSection(const char16_t* pGroup, const char16_t* pKey)
{
    ZQUNIGROUP* pFound = FindGroup(pGroup);
    int nSection = 0;
    // For the keys Name, Size, Name, Size, each stored with a value 0, the sections are 0, 0, 1,
    // 1. The loop ends at the latest at the first section number that does not exist; an unknown
    // group gives 0.
    while (pFound && pFound->GetValue(nSection, pKey, 0))
        nSection++;
    return nSection;
}

void ZQUNIREAD::StoreInt(const char16_t* pGroup, int nSection, const char16_t* pKey, int nIndex,
                         int32_t n)
{
    ZQUNIVALUE v;
    // Only the low 8 bits are kept, so stored indexes run from 0 to 255.
    v.nIndex = BYTE(nIndex);
    v.nKind = UNIVAL_INT;
    v.dValue = 0;
    v.nValue = n;
    SetValue(pGroup, nSection, pKey, v);
}

void ZQUNIREAD::StoreFixed(const char16_t* pGroup, int nSection, const char16_t* pKey, int nIndex,
                           int32_t nFixed)
{
    ZQUNIVALUE v;
    v.nIndex = BYTE(nIndex);
    v.nKind = UNIVAL_FIXED;
    // The division is exact in a double: 98304 becomes 1.5.
    v.dValue = nFixed / 65536.0;
    SetValue(pGroup, nSection, pKey, v);
}

void ZQUNIREAD::StoreText(const char16_t* pGroup, int nSection, const char16_t* pKey, int nIndex,
                          const char16_t* pText)
{
    ZQUNIVALUE v;
    v.nIndex = BYTE(nIndex);
    v.nKind = UNIVAL_TEXT;
    v.dValue = 0;
    // The copy passes to the key through SetValue, so it must not be freed here.
    v.pText = WStrDup(pText);
    ZQASSERT(v.pText);
    SetValue(pGroup, nSection, pKey, v);
}

// Records a key without a value. GetKey then finds it, but HasValue does not, and ChooseSection
// still regards the section as free for that key.
void ZQUNIREAD::EnterKey(const char16_t* pGroup, int nSection, const char16_t* pKey)
{
    MakeSection(pGroup, nSection)->EnterKey(pKey, lNamePool, bCaseSensitive);
}

int32_t ZQUNIREAD::StrToFixed(const char16_t* pText) const
{
    return ZQStrToFixedW(pText);
}

// Returns 0 when there is no file system or the file cannot be read; the tree is then unchanged.
int ZQUNIREAD::Load(const char* pFileName)
{
    ZQASSERT(pFileName);
    BYTE* pData = nullptr;
    int nSize = 0;
    if (!theFileSystem || theFileSystem->ReadFileA(pFileName, &pData, &nSize) != ZQFS_OK)
        return 0;
    // Neither Load nor Parse clears the tree first, so a second file adds to what is already
    // there.
    Parse(pData, size_t(nSize));
    // The file buffer is released with delete[], unlike the decoded text, which comes from
    // ZQMalloc.
    delete[] pData;
    return 1;
}
