#pragma once
// The program's values in the registry, and file-existence tests. The program's own values
// live under HKEY_LOCAL_MACHINE\SOFTWARE\Zerv 2006; the Ex forms take any root and key.
// Every call opens the store, does one read or write and closes it again; nothing is
// cached. No errors are shown: the result says what happened. Main thread only.
#include "lumora/base/tools/zqbase.h"

#include <cstddef>

enum : uint32_t {
    ZQ_HKEY_CURRENT_USER = 0x80000001u,
    ZQ_HKEY_LOCAL_MACHINE = 0x80000002u,
};

// Writes: 1 only when the value was stored (the key is created when needed), else 0.
int ZQRegSetDword(const char16_t* pName, DWORD nValue);
int ZQRegSetString(const char16_t* pName, const char16_t* pText);
int ZQRegSetStringA(const char16_t* pName, const char* szText);
int ZQRegSetDwordEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, DWORD nValue);
int ZQRegSetStringEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName,
                     const char16_t* pText);

// Reads: 1 when the value was read. A DWORD target keeps its content on failure. A text
// buffer has room for nCapacity characters plus the terminator; it holds "" when nothing was
// read (a value longer than the capacity is not read). ZQRegGetStringA leaves its buffer
// untouched when nothing was read.
int ZQRegGetDword(const char16_t* pName, DWORD* pValue);
int ZQRegGetString(const char16_t* pName, char16_t* pBuffer, int nCapacity);
int ZQRegGetStringA(const char16_t* pName, char* szBuffer, int nCapacity);
int ZQRegGetDwordEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, DWORD* pValue);
int ZQRegGetStringEx(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, char16_t* pBuffer,
                     int nCapacity);

// 1 when the file can be opened for reading (straight from the operating system, so files
// inside the data archives do not count).
int ZQFileExistsW(const char16_t* pFileName);
int ZQFileExistsA(const char* szFileName);
