/*
 * Stores and fetches registry values and tests whether files exist on the host. The Ex functions
 * take a root and a key and convert between program types and the little-endian bytes that the
 * ZQOSReg calls carry. The shorter ones fix both to the program's own key, and those ending in A
 * add a conversion between 8-bit and wide text. No state is kept between calls.
 */
#include "lumora/base/tools/zqregistry.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstring>
#include <string>

// The functions without a root parameter use this key below ZQ_HKEY_LOCAL_MACHINE; changing it
// would cut them off from values already stored.
static const char16_t* const szProgramKey = u"SOFTWARE\\Zerv 2006";

// Counts 16-bit units, not bytes; null counts as empty.
static size_t WideLength(const char16_t* p)
{
    size_t n = 0;
    while (p && p[n])
        n++;
    return n;
}

// ---- Any key -----------------------------------------------------------------------------

int ZQRegSetDwordEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, DWORD nValue)
{
    // The bytes are laid out by hand, so the stored order does not depend on the processor:
    // 0x12345678 is stored as 78 56 34 12.
    BYTE aData[4] = {BYTE(nValue), BYTE(nValue >> 8), BYTE(nValue >> 16), BYTE(nValue >> 24)};
    return ZQOSRegSetValue(nRoot, pKey, pName, ZQOS_REG_DWORD, aData, 4);
}

int ZQRegSetStringEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName,
                     const char16_t* pText)
{
    const char16_t* p = pText ? pText : u"";
    size_t nChars = WideLength(p) + 1; // the terminator is stored with the text
    // Two bytes per unit: "ab" with its terminator takes 3 units, 6 bytes. A null text is stored
    // as an empty one.
    std::string sData(nChars * 2, '\0');
    for (size_t i = 0; i < nChars; i++) {
        sData[2 * i] = char(p[i] & 0xFF);
        sData[2 * i + 1] = char(p[i] >> 8);
    }
    return ZQOSRegSetValue(nRoot, pKey, pName, ZQOS_REG_SZ, sData.data(), uint32_t(sData.size()));
}

// On failure *pValue is left alone, so a caller can put its default there first. It should be
// initialised in any case, since its old bytes can remain in the result.
int ZQRegGetDwordEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, DWORD* pValue)
{
    BYTE aData[4];
    uint32_t nSize = 0;
    if (!pValue || !ZQOSRegGetValue(nRoot, pKey, pName, nullptr, aData, 4, &nSize))
        return 0;
    // A shorter value of another type overwrites only its own bytes, little-endian.
    DWORD nValue = *pValue;
    // With 0x11223344 in *pValue and a single stored byte 05, the result is 0x11223305.
    for (uint32_t i = 0; i < nSize; i++)
        nValue = (nValue & ~(DWORD(0xFF) << (8 * i))) | (DWORD(aData[i]) << (8 * i));
    *pValue = nValue;
    return 1;
}

// nCapacity does not count the terminator: pBuffer must have room for nCapacity + 1 units. When
// the value cannot be read, the buffer holds an empty text.
int ZQRegGetStringEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, char16_t* pBuffer,
                     int nCapacity)
{
    if (!pBuffer || nCapacity < 0)
        return 0;
    pBuffer[0] = 0;
    uint32_t nBytes = uint32_t(nCapacity + 1) * 2, nSize = 0;
    std::string sData(nBytes, '\0');
    if (!ZQOSRegGetValue(nRoot, pKey, pName, nullptr, &sData[0], nBytes, &nSize))
        return 0;
    // An odd last byte is ignored, as it makes no whole unit.
    size_t nChars = nSize / 2;
    for (size_t i = 0; i < nChars; i++)
        pBuffer[i] = char16_t(BYTE(sData[2 * i]) | (BYTE(sData[2 * i + 1]) << 8));
    // A value stored without its terminator still ends inside the buffer.
    pBuffer[nChars < size_t(nCapacity) ? nChars : size_t(nCapacity)] = 0;
    return 1;
}

// ---- The program's key -------------------------------------------------------------------

int ZQRegSetDword(const char16_t* pName, DWORD nValue)
{
    return ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, szProgramKey, pName, nValue);
}

int ZQRegSetString(const char16_t* pName, const char16_t* pText)
{
    return ZQRegSetStringEx(ZQ_HKEY_LOCAL_MACHINE, szProgramKey, pName, pText);
}

// A null text is stored as an empty one; 0 is also returned when the wide copy cannot be made.
int ZQRegSetStringA(const char16_t* pName, const char* szText)
{
    char16_t* pWide = ZQNarrowToWideDup(szText ? szText : "");
    if (!pWide)
        return 0;
    int nResult = ZQRegSetString(pName, pWide);
    ZQFree(pWide);
    return nResult;
}

int ZQRegGetDword(const char16_t* pName, DWORD* pValue)
{
    return ZQRegGetDwordEx(ZQ_HKEY_LOCAL_MACHINE, szProgramKey, pName, pValue);
}

int ZQRegGetString(const char16_t* pName, char16_t* pBuffer, int nCapacity)
{
    return ZQRegGetStringEx(ZQ_HKEY_LOCAL_MACHINE, szProgramKey, pName, pBuffer, nCapacity);
}

// Reads into a temporary wide buffer and narrows it on success. On failure szBuffer keeps its old
// content, whereas the wide version empties its buffer.
int ZQRegGetStringA(const char16_t* pName, char* szBuffer, int nCapacity)
{
    if (!szBuffer || nCapacity < 0)
        return 0;
    // The extra unit is the one ZQRegGetStringEx may need for the terminator.
    char16_t* pWide = static_cast<char16_t*>(ZQMalloc((size_t(nCapacity) + 1) * sizeof(char16_t)));
    if (!pWide)
        return 0;
    int nResult = ZQRegGetString(pName, pWide, nCapacity);
    if (nResult)
        ZQWideToNarrow(pWide, szBuffer);
    ZQFree(pWide);
    return nResult;
}

// ---- Files ---------------------------------------------------------------------------------

// Straight to the host's files (not the engine file system, so archive members do not
// count), through the program's one path rule like every other file access: relative and
// root names resolve in the program folder, letter case is forgiven, folders do not count.
int ZQFileExistsW(const char16_t* pFileName)
{
    // Existence is tested by opening for reading, so a file that is there but cannot be opened
    // counts as missing.
    FILE* pFile = ZQFileOpen(pFileName, "rb");
    if (!pFile)
        return 0;
    fclose(pFile);
    return 1;
}

int ZQFileExistsA(const char* szFileName)
{
    // A null name is answered with 0 before the conversion.
    if (!szFileName)
        return 0;
    char16_t* pWide = ZQNarrowToWideDup(szFileName);
    if (!pWide)
        return 0;
    int nResult = ZQFileExistsW(pWide);
    ZQFree(pWide);
    return nResult;
}
