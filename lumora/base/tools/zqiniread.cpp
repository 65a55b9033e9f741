/*
 * Keeps ini data as a tree of groups, sections, keys and typed values, with lookup, insertion and
 * saving. Load and Parse hand text to the shared grammar, which calls back into the reader:
 * ChooseSection picks a section, FlagValue turns a name into a number, and the Store functions
 * build values that SetValue files in the tree. Flags therefore have to be known before a text
 * that uses them is parsed. The typed getters walk the same tree and fall back to the caller's
 * default. Group and key names live in one pool, so no part of the tree may outlive the reader.
 */
#include "lumora/base/tools/zqiniread.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqinigrammar.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/zqmemory.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

// Limits of the narrow syntax; the unknown-flag warning is built in 256 bytes.
static const ZQINILIMITS INI_LIMITS = {8191, 127, 8191, 239, false};
// Counts the first try too, so at most three waits lie between the attempts.
static const int SAVE_ATTEMPTS = 4;

// Static, so one setting serves all readers. At 1000, a Save that cannot open its file blocks the
// calling thread for at least 3 * 1000 ms before it gives up.
int ZQINIREAD::nSaveRetryDelay = 1000;

// Null names match only null names.
static bool NamesMatch(const char* a, const char* b)
{
    // Equal here means that both are null; a null name does not match an empty one.
    if (!a || !b)
        return a == b;
    return ZQStrICmpA(a, b) == 0;
}

// Multiplies by 13 and adds each character, modulo 2^32: "AB" gives 65 * 13 + 66 = 911. Letter
// case counts, unlike in group and key lookup. Bytes from 0x80 up are taken as negative, so 0xE9
// adds -23; a hash stored ready-made in a caller's table must follow the same rule.
static DWORD FlagHash(const char* p)
{
    DWORD h = 0;
    for (; *p; ++p)
        h = h * 13 + DWORD(int32_t(static_cast<signed char>(*p)));
    return h;
}

// A pooled copy of the name: equal names (with case) share one copy. Null stays null.
static const char* PoolName(const char* szName, valuelistof<char*>& lPool)
{
    if (!szName)
        return nullptr;
    // Linear search; comparing the first character saves most calls of strcmp when names differ
    // early. The returned pointer belongs to the pool, so groups and keys must not free it.
    for (int i = 0; i < lPool.GetCount(); ++i) {
        const char* szPooled = lPool[i];
        if (szPooled[0] == szName[0] && strcmp(szPooled, szName) == 0)
            return szPooled;
    }
    char* szCopy = StrDup(szName);
    ZQASSERT2(szCopy != nullptr, "Out of memory.", nullptr);
    lPool.Add(szCopy);
    return szCopy;
}

// Releases what a value owns. It is called once per value, because szText keeps its old address
// afterwards while pWide is reset.
static void FreeValue(ZQINIVALUE& value)
{
    // The union holds an owned pointer only for this kind; for the others the same bytes are a
    // number or a pointer that belongs to program code.
    if (value.nKind == INIVAL_TEXT)
        ZQFree(value.szText);
    ZQFree(value.pWide);
    value.pWide = nullptr;
}

// ---- Values and keys ---------------------------------------------------------------------

int ZQINIVALUE::GetInt(int nDefault) const
{
    // A fixed or text value is not converted; it gives the default.
    if ((nKind != INIVAL_INT && nKind != INIVAL_REFERENCE))
        return nDefault;
    return nValue;
}

const char* ZQINIVALUE::GetString(const char* szDefault) const
{
    if (nKind != INIVAL_TEXT)
        return szDefault;
    return szText;
}

// Makes a fresh wide copy on each call and stores it in the value, which is why this getter is not
// const. The copy from the previous call is freed first, so a caller that needs both must
// duplicate the earlier one.
const char16_t* ZQINIVALUE::GetWString(const char16_t* pDefault)
{
    if (nKind != INIVAL_TEXT)
        return pDefault;
    ZQFree(pWide);
    size_t nLength = strlen(szText);
    pWide = static_cast<char16_t*>(ZQMalloc((nLength + 1) * sizeof(char16_t)));
    // pWide is null here, so a later call or FreeValue finds no stale pointer.
    if (!pWide)
        return pDefault;
    // Runs up to and including nLength to copy the terminator. The cast to BYTE keeps high
    // characters in range: 0xE9 becomes 0x00E9, not the sign-extended 0xFFE9.
    for (size_t i = 0; i <= nLength; ++i)
        pWide[i] = char16_t(BYTE(szText[i]));
    return pWide;
}

void* ZQINIVALUE::GetPointer(void* pDefault) const
{
    if (nKind == INIVAL_REFERENCE)
        return pReference;
    // Going through intptr_t extends the sign, so -1 becomes a pointer with all bits set.
    if (nKind == INIVAL_INT)
        return reinterpret_cast<void*>(intptr_t(nValue));
    return pDefault;
}

// Stricter than GetPointer: an integer read from a file is refused, so the result can come only
// from a value stored with the reference kind.
void* ZQINIVALUE::GetReference(void* pDefault) const
{
    if (nKind != INIVAL_REFERENCE)
        return pDefault;
    return pReference;
}

ZQINIKEY::~ZQINIKEY()
{
    for (int i = 0; i < lValues.GetCount(); ++i)
        FreeValue(lValues[i]);
}

// Searches by the stored index byte, not by place in the list; an index outside 0 to 255 finds
// nothing. The getters below take a position instead, and the two differ when values were stored
// out of order.
ZQINIVALUE* ZQINIKEY::GetValue(int nValueIndex) const
{
    for (int i = 0; i < lValues.GetCount(); ++i) {
        if (lValues[i].nIndex == nValueIndex)
            return lValues.Get(i);
    }
    return nullptr;
}

// The position is checked here, the kind in ZQINIVALUE::GetInt; failing either gives the default.
// The other getters of the key work the same way.
int ZQINIKEY::GetInt(int nDefault, int nPosition) const
{
    if (nPosition < 0 || nPosition >= lValues.GetCount())
        return nDefault;
    return lValues[nPosition].GetInt(nDefault);
}

const char* ZQINIKEY::GetString(const char* szDefault, int nPosition) const
{
    if (nPosition < 0 || nPosition >= lValues.GetCount())
        return szDefault;
    return lValues[nPosition].GetString(szDefault);
}

const char16_t* ZQINIKEY::GetWString(const char16_t* pDefault, int nPosition)
{
    if (nPosition < 0 || nPosition >= lValues.GetCount())
        return pDefault;
    return lValues[nPosition].GetWString(pDefault);
}

void* ZQINIKEY::GetPointer(void* pDefault, int nPosition) const
{
    if (nPosition < 0 || nPosition >= lValues.GetCount())
        return pDefault;
    return lValues[nPosition].GetPointer(pDefault);
}

void* ZQINIKEY::GetReference(void* pDefault, int nPosition) const
{
    if (nPosition < 0 || nPosition >= lValues.GetCount())
        return pDefault;
    return lValues[nPosition].GetReference(pDefault);
}

// ---- Sections and groups -----------------------------------------------------------------

ZQINIKEY* ZQINISECTION::GetKey(const char* szKeyName) const
{
    if (!szKeyName)
        return nullptr;
    for (int i = 0; i < lKeys.GetCount(); ++i) {
        if (ZQStrICmpA(lKeys[i]->szName, szKeyName) == 0)
            return lKeys[i];
    }
    return nullptr;
}

ZQINIVALUE* ZQINISECTION::GetValue(const char* szKeyName, int nValueIndex) const
{
    ZQINIKEY* pKey = GetKey(szKeyName);
    return pKey ? pKey->GetValue(nValueIndex) : nullptr;
}

// Returns the existing key or appends a new one. The spelling used first is kept, since a later
// name that differs only in case finds the same key.
ZQINIKEY* ZQINISECTION::EnterKey(const char* szKeyName, valuelistof<char*>& lNamePool)
{
    ZQINIKEY* pKey = GetKey(szKeyName);
    if (!pKey) {
        pKey = new (std::nothrow) ZQINIKEY(PoolName(szKeyName, lNamePool));
        ZQASSERT2(pKey != nullptr, "Out of memory.", nullptr);
        lKeys.Add(pKey);
    }
    return pKey;
}

// The first value stored under an index wins; a later one does not replace it.
void ZQINISECTION::SetValue(const char* szKeyName, const ZQINIVALUE& value,
                            valuelistof<char*>& lNamePool)
{
    ZQINIKEY* pKey = EnterKey(szKeyName, lNamePool);
    if (pKey->GetValue(value.nIndex)) {
        // The parameter is const, so a copy is passed to FreeValue. The text has to be freed here
        // because ownership passed to this call, and the caller will not free it.
        ZQINIVALUE dropped = value;
        FreeValue(dropped);
        return;
    }
    pKey->lValues.Add(value);
}

// Compares the stored index, so sections may be created in any order and may leave gaps.
ZQINISECTION* ZQINIGROUP::GetSection(int nSection) const
{
    for (int i = 0; i < lSections.GetCount(); ++i) {
        if (lSections[i]->nIndex == nSection)
            return lSections[i];
    }
    return nullptr;
}

ZQINIKEY* ZQINIGROUP::GetKey(int nSection, const char* szKeyName) const
{
    ZQINISECTION* pSection = GetSection(nSection);
    return pSection ? pSection->GetKey(szKeyName) : nullptr;
}

ZQINIVALUE* ZQINIGROUP::GetValue(int nSection, const char* szKeyName, int nValueIndex) const
{
    ZQINISECTION* pSection = GetSection(nSection);
    return pSection ? pSection->GetValue(szKeyName, nValueIndex) : nullptr;
}

// ---- The reader --------------------------------------------------------------------------

ZQINIREAD::~ZQINIREAD()
{
    // Groups go first, since their keys still point into the name pool that is freed below. The
    // table in pFlagTable belongs to the caller and is left alone.
    lGroups.Clear();
    for (int i = 0; i < lFlags.GetCount(); ++i)
        ZQFree(const_cast<char*>(lFlags[i].szName));
    for (int i = 0; i < lNamePool.GetCount(); ++i)
        ZQFree(lNamePool[i]);
    ZQFree(pFileName);
}

// Adds to the present tree without clearing it. The return value tells whether the file was read;
// the result of Parse is not passed on.
int ZQINIREAD::Load(const char16_t* _pFileName)
{
    ZQASSERT(_pFileName);
    ZQFree(pFileName);
    // The name is stored before the read, so Save has a target even when the file could not be
    // read.
    pFileName = WStrDup(_pFileName);
    BYTE* pData = nullptr;
    int nSize = 0;
    if (!theFileSystem || theFileSystem->ReadFile(_pFileName, &pData, &nSize) != ZQFS_OK)
        return 0;
    Parse(reinterpret_cast<const char*>(pData)); // the buffer ends in two zero bytes
    // The buffer can go at once because StoreText and PoolName make their own copies.
    delete[] pData;
    return 1;
}

int ZQINIREAD::LoadA(const char* szFileName)
{
    ZQASSERT(szFileName);
    char16_t* pWide = ZQNarrowToWideDup(szFileName);
    ZQASSERT2(pWide != nullptr, "Out of memory.", nullptr);
    int nResult = Load(pWide);
    ZQFree(pWide);
    return nResult;
}

int ZQINIREAD::Parse(const char* szText)
{
    // The byte-order-mark test below compares from left to right and stops at the first mismatch,
    // so a text shorter than three bytes is not read past its terminator.
    ZQASSERT(szText);
    // Editors that save UTF-8 may put a byte-order mark in front of the first section.
    if (BYTE(szText[0]) == 0xEF && BYTE(szText[1]) == 0xBB && BYTE(szText[2]) == 0xBF)
        szText += 3;
    // The grammar keeps no tree of its own; its results arrive through the callbacks of this
    // object while Parse runs.
    ZQINIGRAMMAR<char, ZQINIREAD> grammar(*this, INI_LIMITS);
    return grammar.Parse(szText) ? 1 : 0;
}

// Copies the name, so the caller's string may go away. FlagValue searches from the front, so
// registering a name again does not change its value.
int ZQINIREAD::RegisterFlag(const char* pName, DWORD nValue)
{
    ZQASSERT(pName);
    char* szCopy = StrDup(pName);
    ZQASSERT2(szCopy != nullptr, "Out of memory.", nullptr);
    return lFlags.Add(ZQINIFLAG{szCopy, nValue, FlagHash(pName)});
}

// Keeps the pointer and writes missing hashes into the caller's records, so the table must be
// writable where hashes are left open and must stay alive as long as the reader uses it. Null
// removes the table.
void ZQINIREAD::SetFlagTable(ZQINIFLAG* pTable)
{
    pFlagTable = pTable;
    for (ZQINIFLAG* p = pTable; p && p->szName; ++p) {
        if (p->nHash == 0xFFFFFFFFu)
            p->nHash = FlagHash(p->szName);
    }
}

// Looks in the caller's table first, then among the registered flags, so the table takes
// precedence. A match is decided by the hash, which requires flag names in use to have distinct
// hashes.
DWORD ZQINIREAD::FlagValue(const char* pBuf)
{
    ZQASSERT(pBuf);
    DWORD nHash = FlagHash(pBuf);
    for (ZQINIFLAG* p = pFlagTable; p && p->szName; ++p) {
        if (p->nHash == nHash)
            return p->nValue;
    }
    for (int i = 0; i < lFlags.GetCount(); ++i) {
        if (lFlags[i].nHash == nHash)
            return lFlags[i].nValue;
    }
    // The fixed words of the message take 16 characters, so a name of 239 characters plus the
    // terminator fills the 256 bytes exactly.
    char aText[256];
    ZQSNPrintfA(aText, sizeof(aText), "Flag '%s' unknown.", pBuf);
    char16_t aWide[256];
    ZQNarrowToWide(aWide, aText);
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, aWide, u"");
    RegisterFlag(pBuf, 0); // later uses of the name are 0 without a second warning
    return 0;
}

ZQINIGROUP* ZQINIREAD::FindGroup(const char* szGroupName) const
{
    for (int i = 0; i < lGroups.GetCount(); ++i) {
        if (NamesMatch(lGroups[i]->szName, szGroupName))
            return lGroups[i];
    }
    return nullptr;
}

ZQINISECTION* ZQINIREAD::GetSection(const char* szGroupName, int nSection) const
{
    ZQINIGROUP* pGroup = FindGroup(szGroupName);
    return pGroup ? pGroup->GetSection(nSection) : nullptr;
}

ZQINIKEY* ZQINIREAD::GetKey(const char* szGroupName, int nSection, const char* szKeyName) const
{
    ZQINISECTION* pSection = GetSection(szGroupName, nSection);
    return pSection ? pSection->GetKey(szKeyName) : nullptr;
}

ZQINIVALUE* ZQINIREAD::GetValue(const char* szGroupName, int nSection, const char* szKeyName,
                                int nValueIndex) const
{
    ZQINISECTION* pSection = GetSection(szGroupName, nSection);
    return pSection ? pSection->GetValue(szKeyName, nValueIndex) : nullptr;
}

// Tells that a value is present, whatever its kind; a typed getter may still return its default
// for it.
int ZQINIREAD::HasValue(const char* szKeyName, const char* szGroupName, int nSection,
                        int nValueIndex) const
{
    return GetValue(szGroupName, nSection, szKeyName, nValueIndex) ? 1 : 0;
}

// The default is returned in two cases: the value is missing, or it is there with a kind that
// ZQINIVALUE::GetInt refuses. The other typed getters of the reader follow this pattern.
int ZQINIREAD::GetInt(int nDefault, const char* szKeyName, const char* szGroupName, int nSection,
                      int nValueIndex) const
{
    ZQINIVALUE* pValue = GetValue(szGroupName, nSection, szKeyName, nValueIndex);
    return pValue ? pValue->GetInt(nDefault) : nDefault;
}

const char* ZQINIREAD::GetString(const char* szDefault, const char* szKeyName,
                                 const char* szGroupName, int nSection, int nValueIndex) const
{
    ZQINIVALUE* pValue = GetValue(szGroupName, nSection, szKeyName, nValueIndex);
    return pValue ? pValue->GetString(szDefault) : szDefault;
}

const char16_t* ZQINIREAD::GetWString(const char16_t* pDefault, const char* szKeyName,
                                      const char* szGroupName, int nSection, int nValueIndex)
{
    ZQINIVALUE* pValue = GetValue(szGroupName, nSection, szKeyName, nValueIndex);
    return pValue ? pValue->GetWString(pDefault) : pDefault;
}

void* ZQINIREAD::GetPointer(void* pDefault, const char* szKeyName, const char* szGroupName,
                            int nSection, int nValueIndex) const
{
    ZQINIVALUE* pValue = GetValue(szGroupName, nSection, szKeyName, nValueIndex);
    return pValue ? pValue->GetPointer(pDefault) : pDefault;
}

void* ZQINIREAD::GetReference(void* pDefault, const char* szKeyName, const char* szGroupName,
                              int nSection, int nValueIndex) const
{
    ZQINIVALUE* pValue = GetValue(szGroupName, nSection, szKeyName, nValueIndex);
    return pValue ? pValue->GetReference(pDefault) : pDefault;
}

// Finds or creates both levels, so the result can be used without a check. A null group name stays
// null in the pool and so creates the unnamed group.
ZQINISECTION* ZQINIREAD::MakeSection(const char* szGroupName, int nSection)
{
    ZQINIGROUP* pGroup = FindGroup(szGroupName);
    if (!pGroup) {
        pGroup = new (std::nothrow) ZQINIGROUP(PoolName(szGroupName, lNamePool));
        ZQASSERT2(pGroup != nullptr, "Out of memory.", nullptr);
        lGroups.Add(pGroup);
    }
    ZQINISECTION* pSection = pGroup->GetSection(nSection);
    if (!pSection) {
        pSection = new (std::nothrow) ZQINISECTION(nSection);
        ZQASSERT2(pSection != nullptr, "Out of memory.", nullptr);
        pGroup->lSections.Add(pSection);
    }
    return pSection;
}

void ZQINIREAD::SetValue(const char* szGroupName, int nSection, const char* szKeyName,
                         const ZQINIVALUE& value)
{
    ZQINISECTION* pSection = MakeSection(szGroupName, nSection);
    if (!szKeyName) {
        // The section stays, but the value has nowhere to go; its text was handed over with the
        // call and has to be freed here.
        ZQINIVALUE dropped = value;
        FreeValue(dropped);
        return;
    }
    pSection->SetValue(szKeyName, value, lNamePool);
}

// The first section of the group that has no first value for this key yet: repeated keys
// of a group fill sections 0, 1, 2, ...
int ZQINIREAD::ChooseSection(const char* szGroup, const char* szKey)
{
    // Value index 0 marks a section as taken, so a key entered without values does not. With "x"
    // filled in sections 0 and 1 the result is 2; that section need not exist yet, and SetValue
    // creates it.
    ZQINIGROUP* pGroup = FindGroup(szGroup);
    int nSection = 0;
    while (pGroup && pGroup->GetValue(nSection, szKey, 0))
        ++nSection;
    return nSection;
}

static ZQINIVALUE MakeValue(int nIndex, int nKind)
{
    ZQINIVALUE value;
    // Clearing the whole record leaves pWide null, which FreeValue and GetWString depend on, and
    // zeroes the union bytes that a 32-bit integer does not cover.
    memset(&value, 0, sizeof(value));
    value.nIndex = BYTE(nIndex); // the 257th value of a line repeats index 0 and is dropped
    value.nKind = BYTE(nKind);
    return value;
}

void ZQINIREAD::StoreInt(const char* szGroup, int nSection, const char* szKey, int nIndex,
                         int32_t n)
{
    ZQINIVALUE value = MakeValue(nIndex, INIVAL_INT);
    value.nValue = n;
    SetValue(szGroup, nSection, szKey, value);
}

void ZQINIREAD::StoreFixed(const char* szGroup, int nSection, const char* szKey, int nIndex,
                           int32_t nFixed)
{
    ZQINIVALUE value = MakeValue(nIndex, INIVAL_FIXED);
    // Dividing by a power of two is exact in a double: 98304 becomes 1.5, and WriteFixed gets the
    // same 98304 back.
    value.dValue = nFixed / 65536.0;
    SetValue(szGroup, nSection, szKey, value);
}

void ZQINIREAD::StoreText(const char* szGroup, int nSection, const char* szKey, int nIndex,
                          const char* szText)
{
    ZQINIVALUE value = MakeValue(nIndex, INIVAL_TEXT);
    // The value needs memory of its own, because FreeValue releases it with ZQFree.
    value.szText = StrDup(szText);
    ZQASSERT2(value.szText != nullptr, "Out of memory.", nullptr);
    SetValue(szGroup, nSection, szKey, value);
}

// Records a key that has no values, so that Save can write it out again.
void ZQINIREAD::EnterKey(const char* szGroup, int nSection, const char* szKey)
{
    MakeSection(szGroup, nSection)->EnterKey(szKey, lNamePool);
}

int32_t ZQINIREAD::StrToFixed(const char* szText) const
{
    return ZQStrToFixed(szText);
}

// ---- Saving ------------------------------------------------------------------------------

// A text between quotes, with "\" and line feeds escaped as the reader decodes them.
static void WriteQuoted(FILE* pFile, const char* szText)
{
    fputc('"', pFile);
    for (const char* p = szText; *p; ++p) {
        if (*p == '\\')
            fputs("\\\\", pFile);
        else if (*p == '\n')
            fputs("\\n", pFile);
        else
            fputc(*p, pFile);
    }
    fputc('"', pFile);
}

// A 16.16 number with six decimals, the magnitude rounded up so that reading it back (which
// truncates) gives the same 16.16 value.
static void WriteFixed(FILE* pFile, double dValue)
{
    // The cast truncates toward zero, so half a unit is added away from zero to round to the
    // nearest 16.16 step.
    int64_t nFixed = int64_t(dValue * 65536.0 + (dValue < 0 ? -0.5 : 0.5));
    uint64_t nMagnitude = uint64_t(nFixed < 0 ? -nFixed : nFixed);
    // Adding 0xFFFF before the shift rounds up. One step, 1/65536, gives 1065535 >> 16 = 16 and is
    // written as 0.000016, which reads back as 1; rounded down to 0.000015 it would read back as
    // 0. The largest fraction, 0xFFFF, gives 999985, so there is no carry into the whole part.
    uint64_t nMicro = ((nMagnitude & 0xFFFF) * 1000000 + 0xFFFF) >> 16;
    // The sign is written separately because the whole part of a number such as -0.5 is 0 and
    // would lose it.
    fprintf(pFile, "_%s%llu.%06llu", nFixed < 0 ? "-" : "", (unsigned long long)(nMagnitude >> 16),
            (unsigned long long)nMicro);
}

static void WriteValue(FILE* pFile, const ZQINIVALUE& value)
{
    switch (value.nKind) {
    case INIVAL_INT:
        // Written as unsigned, so -1 appears as 4294967295.
        fprintf(pFile, "%u", uint32_t(value.nValue));
        break;
    case INIVAL_TEXT:
        WriteQuoted(pFile, value.szText);
        break;
    case INIVAL_FIXED:
        WriteFixed(pFile, value.dValue);
        break;
    default:
        ZQASSERT(FALSE); // values stored by program code cannot be written
    }
}

bool ZQINIREAD::WriteTo(FILE* pFile) const
{
    for (int g = 0; g < lGroups.GetCount(); ++g) {
        const ZQINIGROUP* pGroup = lGroups[g];
        // Each section gets its own header line, so a group with three sections writes its name
        // three times, in order of creation.
        for (int s = 0; s < pGroup->lSections.GetCount(); ++s) {
            // "[]" reads back as the unnamed group.
            fprintf(pFile, "[%s]\n", pGroup->szName ? pGroup->szName : "");
            const ZQINISECTION* pSection = pGroup->lSections[s];
            for (int k = 0; k < pSection->lKeys.GetCount(); ++k) {
                const ZQINIKEY* pKey = pSection->lKeys[k];
                fprintf(pFile, "%s = ", pKey->szName);
                // A key without values reads back as such only with the comment mark.
                if (pKey->lValues.GetCount() == 0)
                    fputc(';', pFile);
                for (int v = 0; v < pKey->lValues.GetCount(); ++v) {
                    if (v > 0)
                        fputs(", ", pFile);
                    WriteValue(pFile, pKey->lValues[v]);
                }
                fputc('\n', pFile);
            }
            fputc('\n', pFile);
        }
    }
    // The stream remembers an earlier error, so this one test covers the unchecked writes above.
    return !ferror(pFile);
}

int ZQINIREAD::Save()
{
    // A reader filled by Parse alone has no name to save under.
    if (!pFileName)
        return 0;
    ZQATOMICFILE file;
    FILE* pFile = nullptr;
    // Only opening is retried; an error while writing ends the save at once.
    for (int nAttempt = 0; nAttempt < SAVE_ATTEMPTS && !pFile; ++nAttempt) {
        if (nAttempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(nSaveRetryDelay));
        pFile = file.Open(pFileName, "wt");
    }
    if (!pFile)
        return 0;
    if (!WriteTo(pFile)) {
        // Drops what was written so far, so that an incomplete text does not take the place of the
        // old file.
        file.Abort();
        return 0;
    }
    return file.Commit() ? 1 : 0;
}
